// The demo generator writes the substation that the report's edge cases need, and a hive that
// points at it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/query.h"
#include "platform/hive_document.h"
#include "report/demo/demo_database.h"
#include "runtime/unicode.h"

namespace {

// Gives the first column of the first row as a whole number. A query without a row leaves -1,
// which fails both the "more than 0" and the "equals 0" checks below, so it can't pass for a
// count. A statement that does not prepare is recorded as a failure with SQLite's message. A SUM
// over no rows still yields a row, whose NULL reads as 0.
std::int64_t Scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    // The statement has to go before the callers close the database: sqlite3_close refuses with
    // SQLITE_BUSY while one is open.
    sqlite3_finalize(statement);
    return value;
}

TEST(DemoDatabase, HoldsEveryCaseTheReportMustHandle) {
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tsql_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "demo.db").string();
    report::demo::WriteDemoDatabase(path, {120, 2, 7});
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    sqlite3* db = nullptr;
    // Read-only mode also means that a missing file is an error; the default mode would create an
    // empty database. ASSERT stops here because the checks below need the handle.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const struct {
        const char* What;
        const char* Sql;
    } checks[] = {
        {"an active post", "SELECT COUNT(*) FROM Get_ActivePost"},
        {"types 0, 1 and 2 and others in both sheets",
         "SELECT (SELECT COUNT(DISTINCT Out_Typ) FROM OperationSheet_Detail WHERE Out_Typ > 2) * "
         "(SELECT COUNT(DISTINCT Opr_Typ) FROM Operation20kSheet_Detail WHERE Opr_Typ IN (0, 1, "
         "2)) * "
         "(SELECT COUNT(DISTINCT Out_Typ) FROM OperationSheet_Detail WHERE Out_Typ IN (0, 1))"},
        {"deleted rows", "SELECT COUNT(*) FROM OperationSheet_Detail WHERE DelRow = 1"},
        {"rows of other posts",
         "SELECT COUNT(*) FROM Operation20kSheet_Detail WHERE Post_ID_Code <> 1"},
        {"uncounted NULL codes", "SELECT COUNT(*) FROM OperationSheet_Detail WHERE Code IS NULL"},
        {"NULL operation dates",
         "SELECT COUNT(*) FROM Operation20kSheet_Detail WHERE Out_Date IS NULL"},
        {"zero phases", "SELECT COUNT(*) FROM Counter_Sheet_Detail WHERE Phase_B = 0"},
        {"zero log numbers", "SELECT COUNT(*) FROM LogNumber_Detail WHERE Value = 0"},
        {"readings without a date", "SELECT COUNT(*) FROM LogNumber_Detail WHERE Date IS NULL"},
        {"codes missing from Equipments",
         "SELECT COUNT(*) FROM OperationSheet_Detail WHERE Eq_Code NOT IN (SELECT ID_Code FROM "
         "Equipments)"},
        {"a very long name", "SELECT COUNT(*) FROM Equipments WHERE length(Name) > 200"},
        {"dates written yyyy/mm/dd",
         "SELECT COUNT(*) FROM Counter_Sheet_Detail WHERE Date GLOB "
         "'14[0-9][0-9]/[01][0-9]/[0-3][0-9]'"},
    };
    // Each query must count at least one row, and EXPECT lets the loop go on to report every
    // missing case. The types check multiplies three counts, so one empty factor fails it: 3 * 0 *
    // 2 is 0. The NOT IN check also needs Equipments without a NULL ID_Code, since a NULL in the
    // list leaves no row that passes.
    for (const auto& check : checks) {
        EXPECT_GT(Scalar(db, check.Sql), 0) << check.What;
    }
    // GLOB is case-sensitive, hence both letter ranges. One Latin letter anywhere in a name is
    // enough to be counted.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM Equipments WHERE Name GLOB '*[a-zA-Z]*'"), 0)
        << "breaker names are Persian";
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
}

TEST(DemoDatabase, SameSeedSameDatabase) {
    // Reduces a freshly filled in-memory database to two numbers. Each call has its own database,
    // so nothing carries over from one seed to the next.
    const auto dump = [](std::uint64_t seed) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        report::demo::CreateDemoSchema(db);
        report::demo::FillDemoDatabase(db, {20, 1, seed});
        // COUNT(*) makes rows with the value 0 matter: values 5 and 0 give 5 + 2 = 7, a lone 5
        // gives 6.
        const std::int64_t sum = Scalar(db, "SELECT SUM(Value) + COUNT(*) FROM LogNumber_Detail");
        // The factor 7 keeps type and code from trading places unnoticed: type 1 with code 3 gives
        // 10, type 0 with code 4 gives 4, though both add up to 4 unweighted.
        const std::int64_t ops =
            Scalar(db, "SELECT SUM(Out_Typ * 7 + Eq_Code) FROM OperationSheet_Detail");
        sqlite3_close(db);
        return std::make_pair(sum, ops);
    };
    EXPECT_EQ(dump(5), dump(5));
    // One differing number of the pair is enough here, while the line above needs both to agree.
    EXPECT_NE(dump(5), dump(6));
}

// The hive reads back as the program reads its settings, and the connection string built from
// them opens the generated database, where the report's query finds its rows.
TEST(DemoHive, OpensTheGeneratedDatabaseThroughTheSqliteProvider) {
    // The path has a space, Persian letters and, in the file name, double quotes, so the hive's
    // escaping and the connection string must both carry them unchanged.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tsql_hive_" + std::to_string(::getpid()) + " دمو");
    std::filesystem::create_directories(dir);
    const std::string database = (dir / "demo \"1\".db").string();
    const std::string hiveFile = (dir / "hive.reg").string();
    report::demo::WriteDemoDatabase(database, {30, 1, 3});
    report::demo::WriteDemoHive(hiveFile, database);

    std::ifstream in(hiveFile, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    platform::THiveDocument hive;
    std::u16string error;
    ASSERT_TRUE(platform::THiveDocument::TryParse(bytes.str(), hive, error));
    // A missing value is recorded as a failure and read as empty text. That tells an absent User
    // or Password from one that is present but empty, as expected below.
    const auto text = [&hive](const char16_t* name) {
        const platform::TRegistryValue* value = hive.FindValue(u"Varda\\SubStation", name);
        EXPECT_NE(value, nullptr) << runtime::Utf16ToUtf8(name);
        return value ? value->Text() : std::u16string();
    };
    EXPECT_EQ(text(u"Provider"), u"SQLite");
    EXPECT_EQ(text(u"DataBase"), runtime::Utf8ToUtf16(database));
    EXPECT_EQ(text(u"ServerName"), runtime::Utf8ToUtf16(database));
    EXPECT_EQ(text(u"User"), u"");
    EXPECT_EQ(text(u"Password"), u"");

    database::TConnection connection;
    // The first pair has spaces around its equals sign and the others have none, so both spellings
    // must be understood.
    connection.SetConnectionString(u"Provider = " + text(u"Provider") + u";Initial Catalog=" +
                                   text(u"DataBase") + u";Data Source=" + text(u"ServerName"));
    connection.Open(text(u"User"), text(u"Password"));
    database::TQuery query(&connection);
    // Runs the report's own SQL file from the source tree, so a change to that query is tested
    // here too.
    std::ifstream sql(std::string(REPORT_SOURCE_DIR) + "/report/rep28/ADOQuery1.sql",
                      std::ios::binary);
    std::stringstream sqlText;
    sqlText << sql.rdbuf();
    query.SetSQL(runtime::Utf8ToUtf16(sqlText.str()));
    query.Open();
    EXPECT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName(u"ActivePost").AsString(), u"پست 63/20 شهریار");
    query.Close();
    connection.Close();
    std::filesystem::remove_all(dir);
}

// The demo writer's files are private and atomic, and a failure leaves nothing behind: no
// temporary database beside the target, no write through a planted link.
TEST(DemoFiles, NoPlantedLinkIsFollowedAndNoFailureLeavesAFile) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("tsql_demo_files_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same number may have left; create_symlink throws if
    // the name exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "precious";
    // The names the writers once used for their temporary files.
    fs::create_symlink(victim, dir / "hive.reg.tmp");
    // A writer that opened either name for writing would go through the link and overwrite
    // "precious" in the victim file.
    fs::create_symlink(victim, dir / "demo.db.tmp");

    report::demo::WriteDemoHive((dir / "hive.reg").string(), "/x/demo.db");
    report::demo::WriteDemoDatabase((dir / "demo.db").string(), {5, 1, 1});
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "precious");
    // Masking with perms::all leaves out the file type and keeps the mode bits, which must be
    // exactly 0600: nothing for group or others.
    EXPECT_EQ(fs::status(dir / "hive.reg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Directory order is unspecified, so the names are sorted to be comparable. Only the top level
    // is listed, which is why "folder" gets its own check at the end.
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the successful writes, so that only what the failing calls add or remove can
    // make a difference.
    const std::vector<std::string> before = entries();
    const auto bytes = fs::file_size(dir / "demo.db");
    struct Case {
        std::string Path;
        report::demo::TDemoOptions Options;
        const char* Reason;
    };
    // The last case aims at the existing database with 0 years, so it also shows that a failed
    // write keeps the old file.
    const Case cases[] = {
        {"", {5, 1, 1}, "no output file name"},
        {(dir / "folder").string(), {5, 1, 1}, "a folder"},
        {(dir / "folder").string() + "/", {5, 1, 1}, "a folder"},
        {"/dev/null", {5, 1, 1}, "not a regular file"},
        {(dir / "demo.db").string(), {5, 0, 1}, "years 1 to 1000"},  // fails once half written
    };
    for (const Case& c : cases) {
        try {
            report::demo::WriteDemoDatabase(c.Path, c.Options);
            ADD_FAILURE() << "written: " << c.Path;
        } catch (const std::exception& error) {
            // Matching part of the message proves that the call failed for the expected reason and
            // not for some other one.
            EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos)
                << c.Path << ": " << error.what();
        }
    }
    // Comparing the whole listing finds a leftover temporary file whatever its name.
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(fs::file_size(dir / "demo.db"), bytes);
    fs::remove_all(dir);
}

}  // namespace
