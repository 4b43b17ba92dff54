/*
 * Generates a synthetic substation database in SQLite and the registry hive text that points to
 * it. WriteDemoDatabase applies the schema to a temporary file, fills it, builds the indexes and
 * closes the handle before the file takes its final name. Filling is one transaction in which
 * TGenerator walks the breakers and writes their equipment, operation, counter and log rows
 * through prepared TInsert statements. One seeded engine feeds the random choices, so the order of
 * draws is part of the result: adding or moving a draw changes the rows that follow for the same
 * seed.
 */
#include "report/demo/demo_database.h"

#include <sqlite3.h>

#include "platform/hive_document.h"
#include "runtime/output_file.h"
#include "runtime/unicode.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace report::demo {

namespace {

// The last year generated, in the Persian calendar; with Years = 5 the data covers 1399 to 1403.
constexpr int kLastYear = 1403;
// The ID_Code of the one row that Posts() marks with IsActive = 1.
constexpr int kActivePost = 1;

// Accepts the three codes that mean success for prepare and step. The message is read from the
// handle, so call this before any other SQLite call on it.
void Check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

// Runs a whole script, which may hold several statements, and discards any result rows.
void Exec(sqlite3* db, std::string_view sql) {
    char* message = nullptr;
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free below, because the message lives in memory that SQLite allocated.
        const std::string error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error("demo database: " + error);
    }
}

// One prepared INSERT, bound and stepped per row.
class TInsert {
public:
    TInsert(sqlite3* db, const char* sql) : FDb(db) {
        // If this throws, the destructor does not run; nothing leaks, since a failed prepare sets
        // the statement to null.
        Check(db, sqlite3_prepare_v2(db, sql, -1, &FStatement, nullptr), sql);
    }
    ~TInsert() { sqlite3_finalize(FStatement); }
    TInsert(const TInsert&) = delete;
    TInsert& operator=(const TInsert&) = delete;

    TInsert& Int(int index, long long value) {
        sqlite3_bind_int64(FStatement, index, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Operations passes a temporary date
    // that is gone by the time Run() steps the statement.
    TInsert& Text(int index, const std::string& value) {
        sqlite3_bind_text(FStatement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    TInsert& Null(int index) {
        sqlite3_bind_null(FStatement, index);
        return *this;
    }
    void Run() {
        Check(FDb, sqlite3_step(FStatement), "demo database insert");
        // A reset makes the statement ready for the next row but keeps its bindings, so a
        // parameter that is not bound again repeats its previous value.
        sqlite3_reset(FStatement);
    }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStatement = nullptr;
};

// Six months of 31 days, five of 30 and one of 29 make 365; the leap day of month 12 is left out.
int DaysInPersianMonth(int month) {
    return month <= 6 ? 31 : (month <= 11 ? 30 : 29);
}

// Zero padding makes text order equal date order for years of up to four digits, as in 1403/02/09.
std::string PersianDate(int year, int month, int day) {
    // Three ints of at most 11 characters, two slashes and the NUL need 36 bytes.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", year, month, day);
    return buffer;
}

// Holds the random engine and the id counters for one fill. The engine's sequence is fixed by the
// C++ standard but the distributions are not, so another standard library may give other rows for
// the same seed.
class TGenerator {
public:
    TGenerator(sqlite3* db, const TDemoOptions& options)
        : FDb(db), FOptions(options), FRandom(options.Seed) {}

    // The statements are locals, so they are finalized before the caller commits or, when an
    // insert throws, rolls back.
    void Run() {
        Posts();
        TInsert equipment(FDb,
                          "INSERT INTO Equipments (ID_Code, Name, Eq_Number, Post_ID_Code) "
                          "VALUES (?1, ?2, ?3, ?4)");
        TInsert operation(FDb,
                          "INSERT INTO OperationSheet_Detail (Code, Out_Typ, Eq_Code, "
                          "Post_ID_Code, DelRow, Out_Date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        TInsert operation20k(FDb,
                             "INSERT INTO Operation20kSheet_Detail (Code, Opr_Typ, Eq_Code, "
                             "Post_ID_Code, DelRow, Out_Date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        TInsert counterDef(FDb,
                           "INSERT INTO Def_Counter_Sheet (ID_Code, Eq_Code, DelRow) "
                           "VALUES (?1, ?2, ?3)");
        TInsert counter(FDb,
                        "INSERT INTO Counter_Sheet_Detail (Def_Counter_Sheet, Phase_A, Phase_B, "
                        "Phase_C, Date, DelRow) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        TInsert logDef(FDb,
                       "INSERT INTO Def_LogNumber (ID_Code, Eq_Code, DelRow) VALUES (?1, ?2, ?3)");
        TInsert log(FDb,
                    "INSERT INTO LogNumber_Detail (Def_LogNumber, Value, Date, DelRow) "
                    "VALUES (?1, ?2, ?3, ?4)");
        int number = 0;
        for (int i = 1; i <= FOptions.Breakers; ++i) {
            const int code = 1000 + i;
            // A few breaker numbers repeat, so that the name decides their order.
            if (i % 25 != 0) {
                // Breaker 25 skips this step and shares number 24 with breaker 24; breaker 26 then
                // gets 25.
                ++number;
            }
            // Some codes of the sheets have no equipment row: their lines show no name.
            if (!Chance(0.02)) {
                equipment.Int(1, code)
                    .Text(2, BreakerName(i))
                    .Int(3, number)
                    .Int(4, Chance(0.9) ? kActivePost : 2)
                    .Run();
            }
            // One draw decides both sheets: below 0.6 only the first, from 0.6 to 0.7 both, from
            // 0.7 only the 20k one. Each breaker thus has at least one sheet to draw operations
            // for.
            const double sheet = Uniform();
            if (sheet < 0.7) {
                Operations(operation, code, /*twentyKv=*/false);
            }
            if (sheet >= 0.6) {
                Operations(operation20k, code, /*twentyKv=*/true);
            }
            // Set before Counters and LogNumbers, which both read it; true for breakers 13, 53, 93
            // and so on.
            FNullDateDue = i % 40 == 13;
            if (!Chance(0.05)) {
                Counters(counterDef, counter, code);
            }
            if (!Chance(0.1)) {
                LogNumbers(logDef, log, code);
            }
        }
    }

private:
    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(FRandom); }
    bool Chance(double p) { return Uniform() < p; }
    // Both ends are included, so an array index must stop at size minus one.
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(FRandom);
    }

    void Posts() {
        TInsert post(FDb, "INSERT INTO Posts (ID_Code, Name, IsActive) VALUES (?1, ?2, ?3)");
        post.Int(1, kActivePost).Text(2, "پست 63/20 شهریار").Int(3, 1).Run();
        post.Int(1, 2).Text(2, "پست 230 کیلوولت کرج").Int(3, 0).Run();
        post.Int(1, 3).Text(2, "پست 63 کیلوولت اسلامشهر").Int(3, 0).Run();
    }

    // The breaker's index is part of the name, which keeps names distinct when kind and place
    // repeat.
    std::string BreakerName(int i) {
        static const std::array<const char*, 8> kKinds = {
            "فیدر خروجی", "ورودی ترانس", "کوپلاژ",  "بانک خازنی",
            "ترانس زمین", "باس سکشن",    "فیدر خط", "ترانس مصرف داخلی"};
        static const std::array<const char*, 6> kPlaces = {"شهریار", "اسلامشهر", "رباط کریم",
                                                           "کرج",    "ملارد",    "قدس"};
        std::string name = kKinds[static_cast<std::size_t>(Between(0, 7))];
        name += " ";
        name += kPlaces[static_cast<std::size_t>(Between(0, 5))];
        name += " " + std::to_string(i);
        if (i == 7) {
            // One name far longer than its column: the report line grows to hold it.
            name +=
                " - خط دو مداره هوایی با کابل زمینی در ورودی پست و تجهیزات حفاظتی "
                "دیستانس و اضافه جریان و رله بوخهلتس ترانس قدرت و سیستم کنترل از راه دور "
                "مرکز دیسپاچینگ منطقه ای و شمارنده عملکرد مکانیکی و الکتریکی";
        }
        return name;
    }

    std::string RandomDate(int year) {
        // The month is drawn in its own statement because the range of the day depends on it.
        const int month = Between(1, 12);
        return PersianDate(year, month, Between(1, DaysInPersianMonth(month)));
    }

    // Writes 0 to 24 rows per year for one breaker. Both operation tables come through here, with
    // the statement choosing the table, so their parameters must keep the same order.
    void Operations(TInsert& insert, int code, bool twentyKv) {
        const int firstYear = kLastYear - FOptions.Years + 1;
        for (int year = firstYear; year <= kLastYear; ++year) {
            const int count = Between(0, 24);
            for (int k = 0; k < count; ++k) {
                if (Chance(0.03)) {
                    insert.Null(1);  // not counted
                } else {
                    // The counter runs on across breakers and both tables, so no code occurs
                    // twice; a row with a null code uses up no number.
                    insert.Int(1, ++FOperationCode);
                }
                const double kind = Uniform();
                // The shares are 55% type 0, 30% type 1, 8% type 2 and 7% spread over types 3 to
                // 6.
                int type = kind < 0.55 ? 0 : (kind < 0.85 ? 1 : (kind < 0.93 ? 2 : Between(3, 6)));
                // Outside the 20k sheet half of type 2 turns into type 0, leaving about 4% and
                // 59%. The last draw happens only when the first two conditions hold.
                if (!twentyKv && type == 2 && Chance(0.5)) {
                    type = 0;
                }
                insert.Int(2, type).Int(3, code);
                // Drawn for each row, independently of the post in the breaker's equipment row.
                insert.Int(4, Chance(0.9) ? kActivePost : Between(2, 3));
                insert.Int(5, Chance(0.05) ? 1 : 0);
                if (Chance(0.02)) {
                    insert.Null(6);
                } else {
                    insert.Text(6, RandomDate(year));
                }
                insert.Run();
            }
        }
    }

    // Writes one definition and a monthly reading for each year, 60 readings with Years = 5.
    void Counters(TInsert& definition, TInsert& reading, int code) {
        const int id = ++FCounterDef;
        definition.Int(1, id).Int(2, code).Int(3, 0).Run();
        if (Chance(0.05)) {
            // A deleted definition whose readings must not count.
            definition.Int(1, ++FCounterDef).Int(2, code).Int(3, 1).Run();
            // Dated 1398/01/01 with Years = 5, a year before the real readings begin, so it would
            // show up as the earliest if it were counted. The reading itself is not marked
            // deleted; just its definition is.
            reading.Int(1, FCounterDef)
                .Int(2, 1)
                .Int(3, 1)
                .Int(4, 1)
                .Text(5, PersianDate(kLastYear - FOptions.Years, 1, 1))
                .Int(6, 0)
                .Run();
        }
        long long phases[3] = {Between(100, 5000), Between(100, 5000), Between(100, 5000)};
        const int firstYear = kLastYear - FOptions.Years + 1;
        for (int year = firstYear; year <= kLastYear; ++year) {
            for (int month = 1; month <= 12; ++month) {
                reading.Int(1, id);
                for (int p = 0; p < 3; ++p) {
                    phases[p] += Between(0, 6);
                    // A zero replaces the stored reading only; the running total is kept, so the
                    // next month continues from it.
                    reading.Int(2 + p, Chance(0.02) ? 0 : phases[p]);
                }
                if (FNullDateDue && year == firstYear && month == 2) {
                    reading.Null(
                        5);  // a reading without a date: its breaker shows no first reading
                } else {
                    // Day 28 exists in every month, so no month length is needed here.
                    reading.Text(5, PersianDate(year, month, Between(1, 28)));
                }
                reading.Int(6, Chance(0.02) ? 1 : 0).Run();
            }
        }
    }

    // Writes one row per day, 365 a year. With the default options that is 1825 rows per breaker
    // and roughly 490,000 in all, by far the largest table.
    void LogNumbers(TInsert& definition, TInsert& reading, int code) {
        const int id = ++FLogDef;
        definition.Int(1, id).Int(2, code).Int(3, 0).Run();
        long long value = Between(1, 2000);
        const int firstYear = kLastYear - FOptions.Years + 1;
        for (int year = firstYear; year <= kLastYear; ++year) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= DaysInPersianMonth(month); ++day) {
                    value += Between(0, 3);
                    reading.Int(1, id).Int(2, Chance(0.02) ? 0 : value);
                    // This is the final day of the final year, so the undated row is the last one
                    // written for the breaker.
                    if (FNullDateDue && year == kLastYear && month == 12 && day == 29) {
                        reading.Null(3);
                    } else {
                        reading.Text(3, PersianDate(year, month, day));
                    }
                    reading.Int(4, Chance(0.01) ? 1 : 0).Run();
                }
            }
        }
    }

    sqlite3* FDb;
    TDemoOptions FOptions;
    std::mt19937_64 FRandom;
    bool FNullDateDue = false;
    long long FOperationCode = 0;
    int FCounterDef = 0;
    int FLogDef = 0;
};

}  // namespace

void CreateDemoSchema(sqlite3* db) {
    Exec(db, DemoSchemaSql());
}

void CreateDemoIndexes(sqlite3* db) {
    Exec(db, DemoIndexesSql());
}

void FillDemoDatabase(sqlite3* db, const TDemoOptions& options) {
    // Tested before BEGIN, so a refusal leaves no transaction open. The upper limit keeps the
    // earliest date at year 403, still positive and four digits when padded. Zero breakers is
    // valid and writes only the posts.
    if (options.Breakers < 0 || options.Years < 1 || options.Years > 1000) {
        throw std::invalid_argument("demo database: breakers >= 0 and years 1 to 1000");
    }
    Exec(db, "BEGIN");
    try {
        TGenerator(db, options).Run();
        Exec(db, "COMMIT");
    } catch (...) {
        // Called directly and its result ignored, so that a failing rollback cannot replace the
        // exception being passed on.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void WriteDemoDatabase(const std::string& path, const TDemoOptions& options) {
    // SQLite writes the temporary file by name; the output file gives it a unique one, refuses a
    // folder or a device as the target and removes it again on every failure.
    runtime::OutputFileOptions fileOptions;
    fileOptions.allowDevices = false;
    runtime::OutputFile out(path, fileOptions);
    if (!out.open())
        throw std::runtime_error(out.errorString());
    const std::string& temporary = out.temporaryPath();
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE the file must already exist; out.open() has to come first. SQLite
    // takes an empty file as a new database.
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // On failure SQLite usually still returns a handle, which holds the message and must be
        // closed; it is null only when memory ran out. The text is copied before the close.
        const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + temporary + ": " + error);
    }
    try {
        // With the journal off SQLite cannot reliably roll back, which is acceptable because a
        // failed build discards the whole file. The page size must be set before the first table
        // is created.
        Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA page_size = 4096;");
        CreateDemoSchema(db);
        FillDemoDatabase(db, options);
        // Built after the rows, so each index is made in one pass instead of being updated by
        // every insert.
        CreateDemoIndexes(db);
    } catch (...) {
        sqlite3_close(db);
        throw;  // out removes the temporary file
    }
    // Must precede the commit, so that the file is complete and no longer open when it is renamed.
    // The close would report an error if a statement were still unfinalized.
    if (sqlite3_close(db) != SQLITE_OK)
        throw std::runtime_error("cannot close " + temporary);
    if (!out.commit())
        throw std::runtime_error(out.errorString());
}

std::string DemoHiveText(const std::string& databasePath) {
    // As the registry editor writes an export: UTF-16LE with a byte order mark, CRLF.
    platform::THiveDocument hive;
    const std::u16string key = u"Varda\\SubStation";
    hive.CreateKey(key);
    const std::u16string path = runtime::Utf8ToUtf16(databasePath);
    hive.SetValue(key, u"Provider", platform::TRegistryValue::String(u"SQLite"));
    hive.SetValue(key, u"DataBase", platform::TRegistryValue::String(path));
    // The path is stored under both names, so the two values have to change together.
    hive.SetValue(key, u"ServerName", platform::TRegistryValue::String(path));
    hive.SetValue(key, u"User", platform::TRegistryValue::String(u""));
    hive.SetValue(key, u"Password", platform::TRegistryValue::String(u""));
    return hive.Serialize();
}

void WriteDemoHive(const std::string& hivePath, const std::string& databasePath) {
    // The hive may hold a password: private from its first byte.
    runtime::OutputFileOptions options;
    options.newFileMode = 0600;
    options.allowDevices = false;
    std::string error;
    // The failure comes back as a result and a text, and is turned into an exception like the
    // other errors here.
    if (!runtime::writeOutputFile(hivePath, DemoHiveText(databasePath), error, options))
        throw std::runtime_error(error);
}

}  // namespace report::demo
