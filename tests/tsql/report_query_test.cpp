// The report's query through the SQLite provider, on small substations built here, against the
// rows that the report's rules give when computed in plain C++.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/field_type.h"
#include "database/query.h"
#include "report/demo/demo_database.h"
#include "runtime/unicode.h"

namespace {

using TCell = std::optional<std::string>;
using TInt = std::optional<std::int64_t>;

// --- the substation --------------------------------------------------------------------------

struct TPost {
    // When several posts are active the rules take the lowest Id, whatever order the posts are
    // listed in.
    std::int64_t Id;
    std::string Name;
    bool Active;
};

// Operations refer to equipment by Id alone, so a breaker may have operations and no row here; its
// Name and Number are then NULL in the report.
struct TEquipment {
    std::int64_t Id;
    TCell Name;
    TInt Number;
};

// One row of either operation sheet. The report gives one line for a breaker in each sheet where
// it has a live operation of the active post.
struct TOperation {
    bool TwentyKv;  // Operation20kSheet_Detail, else OperationSheet_Detail
    // A NULL code adds nothing to a count, yet it still turns a NULL count into 0.
    TInt Code;
    // The meaning depends on the sheet: 0 is manual in the main sheet and automatic in the 20k
    // sheet.
    TInt Type;
    std::int64_t Eq;
    TInt Post;
    // 0 marks a live row. Other values keep the operation out of the counts, but its date still
    // takes part in the first and last dates.
    std::int64_t DelRow;
    // Dates are compared as text. Year first and fixed width make text order the order of the
    // days, as "1402/01/05" before "1402/03/01".
    TCell Date;
};

// Ties readings to a breaker: a reading names a definition, and the definition names the breaker.
// A breaker may have several, and one with a nonzero DelRow takes its readings out of the report.
struct TDefinition {
    std::int64_t Id;
    std::int64_t Eq;
    std::int64_t DelRow;
};

struct TReading {  // a monthly counter reading (three phases) or a daily log number (A only)
    // Counter and log definitions are numbered apart: Def 1 in Counters points into CounterDefs,
    // Def 1 in Logs into LogDefs.
    std::int64_t Def;
    // A zero or NULL in a value that the reading needs disqualifies the whole reading. Logs leave
    // B and C NULL.
    TInt A, B, C;
    TCell Date;
    std::int64_t DelRow;
};

struct TSubstation {
    // Post 1 is active by default and is also the default post of Op(), so a test that does not
    // set Posts gets its operations counted.
    std::vector<TPost> Posts = {{1, "پست شهریار", true}, {2, "Post B", false}};
    std::vector<TEquipment> Equipments;
    std::vector<TOperation> Operations;
    std::vector<TDefinition> CounterDefs;
    std::vector<TReading> Counters;
    std::vector<TDefinition> LogDefs;
    std::vector<TReading> Logs;
};

// --- the rules, in C++ -----------------------------------------------------------------------

std::string Lower(std::string s) {
    // Bytes outside A to Z stay as they are, so the UTF-8 bytes of Persian names pass through
    // unchanged.
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return s;
}

// NULL first, then text without regard to ASCII case.
bool TextLess(const TCell& a, const TCell& b) {
    if (!a || !b) {
        // Two NULLs give false in both directions and so count as equal, which the strict ordering
        // needed by std::min_element and std::max_element requires.
        return !a && b;
    }
    return Lower(*a) < Lower(*b);
}

bool NumberLess(const TInt& a, const TInt& b) {
    if (!a || !b) {
        return !a && b;
    }
    return *a < *b;
}

TCell Text(const TInt& value) {
    return value ? TCell(std::to_string(*value)) : std::nullopt;
}

// CAST(x AS NVARCHAR): 30 characters at most.
std::string Cast30(std::int64_t value) {
    // A 64-bit integer has at most 20 characters with its sign, so the cut at 30 does not shorten
    // any value here; it keeps the rule of the cast visible.
    return std::to_string(value).substr(0, 30);
}

struct TExpectedRow {
    // Sets, because readings that share a date leave the query free to pick either one. A column
    // with one right answer has a set of one, and NULL is a member like any other value. The order
    // is that of kColumns.
    std::vector<std::set<TCell>> Cells;  // the values each column may take
};

// The first (or last) reading by [Date] of a breaker's live definitions: every candidate that
// shares that date is acceptable.
std::set<TCell> Reading(const std::vector<TDefinition>& defs, const std::vector<TReading>& readings,
                        std::int64_t eq, bool threePhases, bool last) {
    std::set<std::int64_t> live;
    for (const TDefinition& d : defs) {
        if (d.Eq == eq && d.DelRow == 0) {
            live.insert(d.Id);
        }
    }
    std::vector<const TReading*> candidates;
    for (const TReading& r : readings) {
        const auto nonZero = [](const TInt& v) { return v && *v != 0; };
        // The phases B and C are tested for counters alone; a log reading has NULL there and would
        // otherwise be dropped.
        if (live.count(r.Def) && r.DelRow == 0 && nonZero(r.A) &&
            (!threePhases || (nonZero(r.B) && nonZero(r.C)))) {
            candidates.push_back(&r);
        }
    }
    if (candidates.empty()) {
        // A set holding NULL, not an empty set: the column must be NULL when there is no reading,
        // and an empty set would match no value at all.
        return {std::nullopt};
    }
    // A NULL date is the smallest, so a reading without a date wins as the first one, and is the
    // last one just when no candidate has a date.
    const auto byDate = [](const TReading* x, const TReading* y) {
        return TextLess(x->Date, y->Date);
    };
    // The early return above guarantees a candidate here, so the iterator can be dereferenced.
    const TReading* extreme = last
                                  ? *std::max_element(candidates.begin(), candidates.end(), byDate)
                                  : *std::min_element(candidates.begin(), candidates.end(), byDate);
    std::set<TCell> values;
    for (const TReading* r : candidates) {
        // A date neither less nor greater than the extreme one is a tie, and its reading is
        // another acceptable answer.
        if (TextLess(r->Date, extreme->Date) || TextLess(extreme->Date, r->Date)) {
            continue;
        }
        if (!r->Date) {
            values.insert(std::nullopt);  // joined with a NULL date the whole text is NULL
        } else if (threePhases) {
            // Phases 10, 20 and 30 on 1402/01/01 give "10/20/30", a line break, then "1402/01/01".
            values.insert(Cast30(*r->A) + "/" + Cast30(*r->B) + "/" + Cast30(*r->C) + "\r\n" +
                          *r->Date);
        } else {
            values.insert(Cast30(*r->A) + "\r\n" + *r->Date);
        }
    }
    return values;
}

// Computes the report without SQL: picks the active post, groups its live operations by breaker
// within each sheet, then adds names, dates and readings from the whole substation. The rows come
// out by sheet and breaker code, not in the report's order, which ExpectRulesHold checks
// separately.
std::vector<TExpectedRow> ExpectedRows(const TSubstation& s) {
    std::optional<std::int64_t> active;
    for (const TPost& p : s.Posts) {
        if (p.Active && (!active || p.Id < *active)) {
            active = p.Id;
        }
    }
    std::vector<TExpectedRow> rows;
    if (!active) {
        return rows;
    }
    TCell postName;
    for (const TPost& p : s.Posts) {
        if (p.Id == *active) {
            postName = p.Name;
        }
    }
    // The sheets are grouped apart and not merged, so a breaker found in both gives two rows.
    for (const bool twentyKv : {false, true}) {
        std::map<std::int64_t, std::pair<TInt, TInt>> counts;  // manual [0], automatic [1]
        for (const TOperation& op : s.Operations) {
            // A NULL post differs from the active one, so such an operation is skipped as well.
            if (op.TwentyKv != twentyKv || op.DelRow != 0 || op.Post != active) {
                continue;
            }
            // The entry is created before the type is looked at. A breaker whose operations have
            // no counted type thus keeps its line, with both counts NULL.
            auto& cell = counts[op.Eq];
            std::optional<int> column;
            // In this sheet the stored type is already the column number: 0 manual, 1 automatic.
            if (op.Type && !twentyKv && (*op.Type == 0 || *op.Type == 1)) {
                column = static_cast<int>(*op.Type);
            }
            if (op.Type && twentyKv && *op.Type >= 0 && *op.Type <= 2) {
                column = *op.Type == 0 ? 1 : 0;  // stored 0 is automatic, 1 and 2 manual
            }
            if (column) {
                TInt& count = *column == 0 ? cell.first : cell.second;
                // The first operation of a kind turns NULL into a number. With codes 1 and NULL
                // the count goes from NULL to 1 and stays 1; with a NULL code alone it becomes 0.
                count = count.value_or(0) + (op.Code ? 1 : 0);
            }
        }
        for (const auto& [eq, count] : counts) {
            TCell name;
            TInt number;
            for (const TEquipment& e : s.Equipments) {
                if (e.Id == eq) {
                    name = e.Name;
                    number = e.Number;
                }
            }
            TCell first, last;
            // Unlike the counts, the dates come from the breaker's operations in this sheet
            // whatever their post or DelRow. A deleted operation of 1401/01/01 therefore moves the
            // first date back though it is not counted.
            for (const TOperation& op : s.Operations) {
                if (op.TwentyKv == twentyKv && op.Eq == eq && op.Date) {
                    if (!first || TextLess(op.Date, first)) {
                        first = op.Date;
                    }
                    if (!last || TextLess(last, op.Date)) {
                        last = op.Date;
                    }
                }
            }
            TExpectedRow row;
            // The readings depend on the breaker and not on the sheet, so both lines of a breaker
            // found in both sheets carry the same four texts.
            row.Cells = {{name},
                         {Text(number)},
                         {first},
                         {last},
                         {std::to_string(eq)},
                         {Text(count.first)},
                         {Text(count.second)},
                         {postName},
                         Reading(s.CounterDefs, s.Counters, eq, true, false),
                         Reading(s.CounterDefs, s.Counters, eq, true, true),
                         Reading(s.LogDefs, s.Logs, eq, false, false),
                         Reading(s.LogDefs, s.Logs, eq, false, true)};
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// --- the database ----------------------------------------------------------------------------

void Exec(sqlite3* db, const std::string& sql) {
    // ASSERT_EQ returns from the function without a value, which is why Exec is void.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << " in " << sql;
}

// Owns one prepared statement from construction to destruction. Inserts chain Bind calls and end
// with Run, which makes the statement ready for the next row; reads call Step until it gives false
// and take the columns in between. Parameters count from 1, columns from 0.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &FStatement, nullptr);
    }
    ~TStatement() { sqlite3_finalize(FStatement); }
    TStatement& Bind(int i, const TInt& v) {
        v ? sqlite3_bind_int64(FStatement, i, *v) : sqlite3_bind_null(FStatement, i);
        return *this;
    }
    TStatement& Bind(int i, const TCell& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries such as
        // TCell(p.Name), while a binding outlives the call.
        v ? sqlite3_bind_text(FStatement, i, v->c_str(), -1, SQLITE_TRANSIENT)
          : sqlite3_bind_null(FStatement, i);
        return *this;
    }
    void Run() {
        EXPECT_EQ(sqlite3_step(FStatement), SQLITE_DONE);
        // SQLite refuses new bindings on a statement that was stepped and not reset. The old
        // values survive the reset, so callers bind every parameter again for each row.
        sqlite3_reset(FStatement);
    }
    bool Step() { return sqlite3_step(FStatement) == SQLITE_ROW; }
    TInt Int(int i) const {
        // The type is asked first because sqlite3_column_int64 gives 0 for NULL, and the rules
        // tell the two apart.
        return sqlite3_column_type(FStatement, i) == SQLITE_NULL
                   ? std::nullopt
                   : TInt(sqlite3_column_int64(FStatement, i));
    }
    TCell Str(int i) const {
        const auto* t = sqlite3_column_text(FStatement, i);
        // Copied into a string, since SQLite's pointer holds only until the next step or finalize.
        return t ? TCell(reinterpret_cast<const char*>(t)) : std::nullopt;
    }

private:
    sqlite3_stmt* FStatement = nullptr;
};

// Stores a substation in the tables of the demo schema. One transaction covers the inserts, and
// the inner block finalizes the statements before the COMMIT, so that the caller can close the
// database afterwards.
void Write(sqlite3* db, const TSubstation& s) {
    Exec(db, "BEGIN");
    {
        TStatement post(db, "INSERT INTO Posts (ID_Code, Name, IsActive) VALUES (?1, ?2, ?3)");
        for (const TPost& p : s.Posts) {
            post.Bind(1, TInt(p.Id)).Bind(2, TCell(p.Name)).Bind(3, TInt(p.Active ? 1 : 0)).Run();
        }
        TStatement equipment(
            db, "INSERT INTO Equipments (ID_Code, Name, Eq_Number) VALUES (?1, ?2, ?3)");
        for (const TEquipment& e : s.Equipments) {
            equipment.Bind(1, TInt(e.Id)).Bind(2, e.Name).Bind(3, e.Number).Run();
        }
        // The two sheets take the same six values in the same order, though the type column is
        // Out_Typ here and Opr_Typ in the 20k sheet. That lets one chain of binds serve both.
        TStatement sheet(db,
                         "INSERT INTO OperationSheet_Detail (Code, Out_Typ, Eq_Code, Post_ID_Code, "
                         "DelRow, Out_Date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        TStatement sheet20k(db,
                            "INSERT INTO Operation20kSheet_Detail (Code, Opr_Typ, Eq_Code, "
                            "Post_ID_Code, DelRow, Out_Date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const TOperation& o : s.Operations) {
            (o.TwentyKv ? sheet20k : sheet)
                .Bind(1, o.Code)
                .Bind(2, o.Type)
                .Bind(3, TInt(o.Eq))
                .Bind(4, o.Post)
                .Bind(5, TInt(o.DelRow))
                .Bind(6, o.Date)
                .Run();
        }
        // Without a column list the values follow the table's own column order: id, breaker,
        // DelRow. Def_LogNumber below relies on the same order.
        TStatement counterDef(db, "INSERT INTO Def_Counter_Sheet VALUES (?1, ?2, ?3)");
        for (const TDefinition& d : s.CounterDefs) {
            counterDef.Bind(1, TInt(d.Id)).Bind(2, TInt(d.Eq)).Bind(3, TInt(d.DelRow)).Run();
        }
        TStatement counter(db,
                           "INSERT INTO Counter_Sheet_Detail (Def_Counter_Sheet, Phase_A, Phase_B, "
                           "Phase_C, Date, DelRow) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const TReading& r : s.Counters) {
            counter.Bind(1, TInt(r.Def))
                .Bind(2, r.A)
                .Bind(3, r.B)
                .Bind(4, r.C)
                .Bind(5, r.Date)
                .Bind(6, TInt(r.DelRow))
                .Run();
        }
        TStatement logDef(db, "INSERT INTO Def_LogNumber VALUES (?1, ?2, ?3)");
        for (const TDefinition& d : s.LogDefs) {
            logDef.Bind(1, TInt(d.Id)).Bind(2, TInt(d.Eq)).Bind(3, TInt(d.DelRow)).Run();
        }
        TStatement log(db,
                       "INSERT INTO LogNumber_Detail (Def_LogNumber, Value, Date, DelRow) "
                       "VALUES (?1, ?2, ?3, ?4)");
        for (const TReading& r : s.Logs) {
            // A alone is stored, as the table has a single Value; B and C of a log reading are
            // ignored.
            log.Bind(1, TInt(r.Def)).Bind(2, r.A).Bind(3, r.Date).Bind(4, TInt(r.DelRow)).Run();
        }
    }
    Exec(db, "COMMIT");
}

// Reads back what a generator wrote, table by table (plain reads, no computing in SQL).
TSubstation Read(sqlite3* db) {
    TSubstation s;
    // A new TSubstation already holds the two default posts, which would otherwise mix with those
    // read from the table.
    s.Posts.clear();
    // The statement lives in the loop header, so it is finalized when the loop ends and does not
    // hold the database open.
    for (TStatement q(db, "SELECT ID_Code, Name, IsActive FROM Posts"); q.Step();) {
        // Id and Name are dereferenced, so they must not be NULL in the table. A NULL IsActive
        // differs from 1 and reads as inactive.
        s.Posts.push_back({*q.Int(0), *q.Str(1), q.Int(2) == 1});
    }
    for (TStatement q(db, "SELECT ID_Code, Name, Eq_Number FROM Equipments"); q.Step();) {
        s.Equipments.push_back({*q.Int(0), q.Str(1), q.Int(2)});
    }
    for (const bool twentyKv : {false, true}) {
        // Both queries put the columns in the same positions, so the loop below serves either
        // sheet.
        TStatement q(db, twentyKv ? "SELECT Code, Opr_Typ, Eq_Code, Post_ID_Code, DelRow, Out_Date "
                                    "FROM Operation20kSheet_Detail"
                                  : "SELECT Code, Out_Typ, Eq_Code, Post_ID_Code, DelRow, Out_Date "
                                    "FROM OperationSheet_Detail");
        while (q.Step()) {
            s.Operations.push_back(
                {twentyKv, q.Int(0), q.Int(1), *q.Int(2), q.Int(3), *q.Int(4), q.Str(5)});
        }
    }
    for (TStatement q(db, "SELECT ID_Code, Eq_Code, DelRow FROM Def_Counter_Sheet"); q.Step();) {
        s.CounterDefs.push_back({*q.Int(0), *q.Int(1), *q.Int(2)});
    }
    for (TStatement q(db,
                      "SELECT Def_Counter_Sheet, Phase_A, Phase_B, Phase_C, Date, DelRow "
                      "FROM Counter_Sheet_Detail");
         q.Step();) {
        s.Counters.push_back({*q.Int(0), q.Int(1), q.Int(2), q.Int(3), q.Str(4), *q.Int(5)});
    }
    for (TStatement q(db, "SELECT ID_Code, Eq_Code, DelRow FROM Def_LogNumber"); q.Step();) {
        s.LogDefs.push_back({*q.Int(0), *q.Int(1), *q.Int(2)});
    }
    for (TStatement q(db, "SELECT Def_LogNumber, Value, Date, DelRow FROM LogNumber_Detail");
         q.Step();) {
        // The value goes into A, and B and C stay NULL, the same shape that Log() builds.
        s.Logs.push_back({*q.Int(0), q.Int(1), std::nullopt, std::nullopt, q.Str(2), *q.Int(3)});
    }
    return s;
}

std::string QueryText() {
    // Binary mode hands the query to the provider with its bytes and line ends as they are in the
    // file.
    std::ifstream in(std::string(REPORT_SOURCE_DIR) + "/report/rep28/ADOQuery1.sql",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The column order shared by the query, ExpectedRows and the indexes used in the tests: 5 and 6
// are the manual and automatic counts, 8 and 9 the first and last counter reading, 10 and 11 the
// first and last log number.
const char* const kColumns[] = {"Name", "Eq_Number", "Min_Out_Date", "Max_Out_Date", "Eq_Code",
                                "0",    "1",         "ActivePost",   "Cnt1",         "Cnt2",
                                "Nmb1", "Nmb2"};

// Each test builds a TSubstation or generates one, stores it in a file made by CreateDatabase,
// closes that handle and calls ExpectRulesHold, which opens the file again through the provider.
// The file is the one thing the two connections share.
class ReportQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // directories.
        FDir = std::filesystem::temp_directory_path() /
               ("tsql_report_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id and test name may have left.
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        FFile = FDir / "substation.db";
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // The caller owns the handle and closes it. A test that needs a second database removes FFile
    // first, so that the schema is created in an empty file.
    sqlite3* CreateDatabase() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(FFile.c_str(), &db), SQLITE_OK);
        report::demo::CreateDemoSchema(db);
        report::demo::CreateDemoIndexes(db);
        return db;
    }

    // The template's query through the SQLite provider: every row as text cells.
    std::vector<std::vector<TCell>> RunReportQuery() {
        database::TConnection connection;
        connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                       runtime::Utf8ToUtf16(FFile.string()));
        connection.Open();
        database::TQuery query(&connection);
        query.SetCommandTimeout(30);
        query.SetSQL(runtime::Utf8ToUtf16(QueryText()));
        query.Open();
        EXPECT_EQ(query.FieldCount(), 12);
        // EXPECT does not stop the function, so the bound also respects the real field count: a
        // query with fewer columns fails the check above without reading past its fields.
        for (int i = 0; i < std::min(query.FieldCount(), 12); ++i) {
            EXPECT_EQ(runtime::Utf16ToUtf8(query.Fields(i).FieldName()), kColumns[i]);
        }
        // The counts are whole numbers even where the first row holds NULL.
        EXPECT_TRUE(database::IsIntegerType(query.Fields(5).DataType()));
        EXPECT_TRUE(database::IsIntegerType(query.Fields(6).DataType()));
        EXPECT_TRUE(database::IsTextType(query.Fields(8).DataType()));
        std::vector<std::vector<TCell>> rows;
        for (; !query.Eof(); query.Next()) {
            std::vector<TCell> row;
            for (int i = 0; i < query.FieldCount(); ++i) {
                const database::TField& f = query.Fields(i);
                // NULL is kept apart from empty text, because the expected sets tell them apart.
                row.push_back(f.IsNull() ? std::nullopt
                                         : TCell(runtime::Utf16ToUtf8(f.AsString())));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    static std::string Show(const std::vector<TCell>& row) {
        std::string out;
        for (const TCell& c : row) {
            out += (c ? "'" + *c + "'" : std::string("NULL")) + " | ";
        }
        return out;
    }

    // Same rows as the rules give, in the order of breaker number then name.
    std::vector<std::vector<TCell>> ExpectRulesHold(const TSubstation& s) {
        // Checks the order of the neighbouring rows first, then the content without regard to
        // position, as the expected rows are not sorted. The rows are returned so that tests can
        // also compare them with literal values, independently of ExpectedRows.
        const auto actual = RunReportQuery();
        std::vector<TExpectedRow> expected = ExpectedRows(s);
        EXPECT_EQ(actual.size(), expected.size());
        for (std::size_t i = 1; i < actual.size(); ++i) {
            // Compared as numbers: as text, "10" would come before "9".
            const TInt previous =
                actual[i - 1][1] ? TInt(std::stoll(*actual[i - 1][1])) : std::nullopt;
            const TInt current = actual[i][1] ? TInt(std::stoll(*actual[i][1])) : std::nullopt;
            // A smaller number before a larger one passes. With equal numbers, NULLs included, the
            // name must not be less than the one before it; rows equal in both, such as a
            // breaker's two lines, pass in either order.
            const bool inOrder =
                NumberLess(previous, current) ||
                (!NumberLess(current, previous) && !TextLess(actual[i][0], actual[i - 1][0]));
            EXPECT_TRUE(inOrder) << "row " << i << " out of order: " << Show(actual[i]);
        }
        // An expected row can be matched once. Together with the equal row counts, this makes a
        // repeated row fail in place of hiding a lost one.
        std::vector<bool> used(expected.size(), false);
        for (const auto& row : actual) {
            bool matched = false;
            for (std::size_t e = 0; e < expected.size() && !matched; ++e) {
                if (used[e] || row.size() != expected[e].Cells.size()) {
                    continue;
                }
                bool all = true;
                for (std::size_t c = 0; c < row.size() && all; ++c) {
                    // The value must be one of those accepted for its column; a set of several
                    // appears where readings tie on the date.
                    all = expected[e].Cells[c].count(row[c]) > 0;
                }
                if (all) {
                    used[e] = matched = true;
                }
            }
            EXPECT_TRUE(matched) << "row not given by the rules: " << Show(row);
        }
        return actual;
    }

    std::filesystem::path FDir;
    std::filesystem::path FFile;
};

// By default an operation has a code, belongs to post 1 and is live. The arguments follow what the
// tests vary most, not the order of the fields in TOperation.
TOperation Op(bool twentyKv, std::int64_t eq, TInt type, const char* date, TInt code = 1,
              std::int64_t post = 1, std::int64_t delRow = 0) {
    return {twentyKv, code, type, eq, post, delRow, date ? TCell(date) : std::nullopt};
}

TReading Counter(std::int64_t def, std::int64_t a, std::int64_t b, std::int64_t c, const char* date,
                 std::int64_t delRow = 0) {
    return {def, a, b, c, date ? TCell(date) : std::nullopt, delRow};
}

TReading Log(std::int64_t def, std::int64_t value, const char* date, std::int64_t delRow = 0) {
    return {def, value, std::nullopt, std::nullopt, date ? TCell(date) : std::nullopt, delRow};
}

// The code alone does not identify a line, since a breaker may have one per sheet; the first date
// tells them apart. minDate must not be null, and the result points into rows, so it is valid
// while that vector lives unchanged.
const std::vector<TCell>* FindRow(const std::vector<std::vector<TCell>>& rows, std::int64_t eq,
                                  const char* minDate) {
    for (const auto& row : rows) {
        if (row[4] == std::to_string(eq) && row[2] == TCell(minDate)) {
            return &row;
        }
    }
    return nullptr;
}

TEST_F(ReportQuery, BreakerInBothSheetsGivesTwoLinesWithTheSameReadings) {
    TSubstation s;
    s.Equipments = {{100, "بریکر ورودی", 5}};
    s.Operations = {Op(false, 100, 0, "1402/01/05"), Op(false, 100, 1, "1402/03/01", 2),
                    Op(true, 100, 0, "1401/12/01", 3)};
    s.CounterDefs = {{1, 100, 0}};
    s.Counters = {Counter(1, 10, 20, 30, "1402/01/01"), Counter(1, 11, 21, 31, "1402/02/01")};
    s.LogDefs = {{1, 100, 0}};
    s.Logs = {Log(1, 500, "1402/01/01"), Log(1, 510, "1402/01/02")};
    sqlite3* db = CreateDatabase();
    Write(db, s);
    // Closed before the query runs, which opens the file on a connection of its own.
    sqlite3_close(db);
    const auto rows = ExpectRulesHold(s);
    ASSERT_EQ(rows.size(), 2u);
    const auto* main = FindRow(rows, 100, "1402/01/05");
    const auto* twentyKv = FindRow(rows, 100, "1401/12/01");
    // Stops the test here if a line is missing, as both pointers are dereferenced below.
    ASSERT_TRUE(main && twentyKv);
    EXPECT_EQ((*main)[5], "1");
    EXPECT_EQ((*main)[6], "1");
    EXPECT_EQ((*main)[3], "1402/03/01");
    EXPECT_EQ((*twentyKv)[5], std::nullopt);
    EXPECT_EQ((*twentyKv)[6], "1");  // stored 0 in the 20k sheet is automatic
    for (const auto* row : {main, twentyKv}) {
        EXPECT_EQ((*row)[0], "بریکر ورودی");
        EXPECT_EQ((*row)[7], "پست شهریار");
        EXPECT_EQ((*row)[8], "10/20/30\r\n1402/01/01");
        EXPECT_EQ((*row)[9], "11/21/31\r\n1402/02/01");
        EXPECT_EQ((*row)[10], "500\r\n1402/01/01");
        EXPECT_EQ((*row)[11], "510\r\n1402/01/02");
    }
}

TEST_F(ReportQuery, CountsOfOneKindLeaveTheOtherNull) {
    TSubstation s;
    s.Equipments = {{1, "a", 1}, {2, "b", 2}, {3, "c", 3}, {4, "d", 4}, {5, "e", 5}};
    s.Operations = {
        Op(false, 1, 0, "1402/01/01"),
        Op(false, 1, 0, "1402/01/02"),  // manual only
        Op(true, 2, 1, "1402/01/01"),
        Op(true, 2, 2, "1402/01/03"),  // 1 and 2: manual
        Op(true, 3, 0, "1402/01/01"),  // automatic only
        Op(false, 4, 3, "1402/01/01"),
        Op(false, 4, 7, "1402/01/02"),  // types not counted
        Op(false, 4, std::nullopt, "1402/01/03"),
        Op(true, 5, 6, "1402/01/01"),
        Op(false, 5, 0, "1402/01/04", std::nullopt),  // no code: counts 0
    };
    sqlite3* db = CreateDatabase();
    Write(db, s);
    sqlite3_close(db);
    const auto rows = ExpectRulesHold(s);
    // Breakers 1 to 4 give one line each, and breaker 5 gives one for each sheet: 4 + 2 = 6.
    ASSERT_EQ(rows.size(), 6u);
    // Keyed by breaker and first date, because the two lines of breaker 5 share a code and differ
    // in their counts: NULL for an uncounted type, 0 for an operation without a code.
    const std::map<std::pair<std::string, std::string>, std::pair<TCell, TCell>> counts = {
        {{"1", "1402/01/01"}, {"2", std::nullopt}},
        {{"2", "1402/01/01"}, {"2", std::nullopt}},
        {{"3", "1402/01/01"}, {std::nullopt, "1"}},
        {{"4", "1402/01/01"}, {std::nullopt, std::nullopt}},
        {{"5", "1402/01/01"}, {std::nullopt, std::nullopt}},
        {{"5", "1402/01/04"}, {"0", std::nullopt}},
    };
    for (const auto& row : rows) {
        const auto found = counts.find({*row[4], *row[2]});
        ASSERT_NE(found, counts.end()) << Show(row);
        EXPECT_EQ(row[5], found->second.first) << Show(row);
        EXPECT_EQ(row[6], found->second.second) << Show(row);
    }
}

TEST_F(ReportQuery, DeletedRowsAndOtherPostsDoNotCountButWidenTheDates) {
    TSubstation s;
    s.Equipments = {{1, "a", 1}, {2, "b", 2}};
    // The last three arguments are code, post and DelRow. For breaker 1 the deleted row supplies
    // the first date and the row of post 2 the last one, while the counts come from the other two
    // rows, one of which has no date.
    s.Operations = {Op(false, 1, 0, "1402/05/05"), Op(false, 1, 0, "1401/01/01", 2, 1, 1),
                    Op(false, 1, 1, "1403/01/01", 3, 2, 0), Op(false, 1, 1, nullptr, 4),
                    // only deleted rows and rows of another post: no line
                    Op(false, 2, 0, "1402/01/01", 5, 1, 1), Op(false, 2, 0, "1402/01/01", 6, 2, 0)};
    sqlite3* db = CreateDatabase();
    Write(db, s);
    sqlite3_close(db);
    const auto rows = ExpectRulesHold(s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "1401/01/01");
    EXPECT_EQ(rows[0][3], "1403/01/01");
    EXPECT_EQ(rows[0][5], "1");
    EXPECT_EQ(rows[0][6], "1");
}

TEST_F(ReportQuery, OrderIsByNumberThenNameIgnoringCaseWithMissingEquipmentFirst) {
    TSubstation s;
    s.Equipments = {{1, "b", 2}, {2, "B", 1}, {3, "a", 1}, {4, std::nullopt, 1}};
    for (std::int64_t eq = 1; eq <= 5; ++eq) {
        // Even breakers go to the 20k sheet and odd ones to the main sheet, so the expected order
        // 5, 4, 3, 2, 1 alternates between the sheets and shows that the sort covers both
        // together.
        s.Operations.push_back(Op(eq % 2 == 0, eq, 0, "1402/01/01"));
    }
    sqlite3* db = CreateDatabase();
    Write(db, s);
    sqlite3_close(db);
    const auto rows = ExpectRulesHold(s);
    ASSERT_EQ(rows.size(), 5u);
    std::vector<TCell> codes;
    for (const auto& row : rows) {
        codes.push_back(row[4]);
    }
    // 5 has no equipment row (NULL number and name), then number 1: NULL name, "a", "B"; then 2.
    EXPECT_EQ(codes, (std::vector<TCell>{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(rows[0][0], std::nullopt);
    EXPECT_EQ(rows[0][1], std::nullopt);
}

TEST_F(ReportQuery, ReadingsSkipZerosDeletionsAndTakeTheFirstAndLastDate) {
    TSubstation s;
    s.Equipments = {{1, "a", 1}, {2, "b", 2}, {3, "c", 3}};
    s.Operations = {Op(false, 1, 0, "1402/01/01"), Op(false, 2, 0, "1402/01/01"),
                    Op(false, 3, 0, "1402/01/01")};
    // Breaker 1 has a live definition 1 and a deleted definition 2; breakers 2 and 3 use
    // definitions 3 and 4.
    s.CounterDefs = {{1, 1, 0}, {2, 1, 1}, {3, 2, 0}, {4, 3, 0}};
    // Definition 1 has a zero in a different phase in three readings and one deleted reading. What
    // remains is 5/5/5 of 1401/02/01 and 7/7/7 of 1402/01/01, though rejected readings have
    // earlier and later dates.
    s.Counters = {Counter(1, 0, 5, 5, "1401/01/01"), Counter(1, 5, 5, 5, "1401/02/01"),
                  Counter(1, 6, 0, 6, "1403/01/01"), Counter(1, 9, 9, 0, "1403/02/01"),
                  Counter(1, 7, 7, 7, "1402/01/01"),
                  Counter(1, 8, 8, 8, "1403/06/01", 1),  // deleted reading
                  Counter(2, 1, 1, 1, "1400/01/01"),     // of a deleted definition
                  // breaker 2: two readings share the first date; either may be taken
                  Counter(3, 1, 1, 1, "1402/01/01"), Counter(3, 2, 2, 2, "1402/01/01"),
                  Counter(3, 3, 3, 3, "1402/02/01"),
                  // breaker 3: a reading without a date sorts first, and its text is NULL
                  Counter(4, 4, 4, 4, nullptr), Counter(4, 9, 9, 9, "1402/03/01")};
    s.LogDefs = {{1, 1, 0}, {2, 2, 1}};
    // The zeros lie on the outermost dates, so a query that chose the date before dropping zeros
    // would take them in place of 3 and 4.
    s.Logs = {Log(1, 0, "1401/01/01"), Log(1, 3, "1401/01/02"), Log(1, 4, "1403/12/29"),
              Log(1, 0, "1403/12/30"), Log(2, 9, "1402/01/01")};
    sqlite3* db = CreateDatabase();
    Write(db, s);
    sqlite3_close(db);
    const auto rows = ExpectRulesHold(s);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][8], "5/5/5\r\n1401/02/01");
    EXPECT_EQ(rows[0][9], "7/7/7\r\n1402/01/01");
    EXPECT_EQ(rows[0][10], "3\r\n1401/01/02");
    EXPECT_EQ(rows[0][11], "4\r\n1403/12/29");
    EXPECT_TRUE(rows[1][8] == "1/1/1\r\n1402/01/01" || rows[1][8] == "2/2/2\r\n1402/01/01");
    EXPECT_EQ(rows[1][10], std::nullopt);  // its only log definition is deleted
    EXPECT_EQ(rows[2][8], std::nullopt);
    EXPECT_EQ(rows[2][9], "9/9/9\r\n1402/03/01");
}

TEST_F(ReportQuery, EmptyWithoutActivePostOrCountedRows) {
    TSubstation s;
    s.Equipments = {{1, "a", 1}};
    s.Operations = {Op(false, 1, 0, "1402/01/01")};
    s.Posts = {{1, "Post A", false}, {2, "Post B", false}};
    sqlite3* db = CreateDatabase();
    Write(db, s);
    sqlite3_close(db);
    EXPECT_TRUE(ExpectRulesHold(s).empty());

    TSubstation deleted;
    // One operation is deleted and the other belongs to post 2, which is inactive by default. Post
    // 1 is active here, so the empty result comes from the operations and not from the posts.
    deleted.Operations = {Op(false, 1, 0, "1402/01/01", 1, 1, 1),
                          Op(true, 1, 0, "1402/01/01", 1, 2)};
    std::filesystem::remove(FFile);
    db = CreateDatabase();
    Write(db, deleted);
    sqlite3_close(db);
    EXPECT_TRUE(ExpectRulesHold(deleted).empty());
}

TEST_F(ReportQuery, GeneratedSubstationsFollowTheRules) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::filesystem::remove(FFile);
        sqlite3* db = CreateDatabase();
        report::demo::FillDemoDatabase(db, {60, 2, seed});
        // The expected rows are computed from what the generator really stored, read back before
        // the handle is closed.
        const TSubstation s = Read(db);
        sqlite3_close(db);
        ASSERT_FALSE(s.Operations.empty());
        const auto rows = ExpectRulesHold(s);
        // A lower bound, so that a nearly empty report cannot pass merely by agreeing with equally
        // few expected rows.
        EXPECT_GT(rows.size(), 30u);
    }
}

}  // namespace
