/*
 * Runs connections and queries against a real SQLite file and checks column kinds, values, refused
 * writes, time-outs, file naming and closing. The fixture builds the database with the plain
 * sqlite3 API before a test starts, so the classes under test read data they had no part in
 * writing. A typical test sets the connection string, opens the connection, attaches a query to
 * it, sets the SQL, opens the query and steps with Next until Eof. Failures are expected as
 * EDatabaseError, or as ECommandTimeout when the time limit ends a query, and the query must then
 * be inactive.
 */
#include "database/connection.h"
#include "database/database_error.h"
#include "database/date_time_text.h"
#include "database/query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using namespace database;

namespace {

class SQLiteProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel apart; NeverWrites in
        // process 4711 gets db_sqlite_4711_NeverWrites.
        FDir = std::filesystem::temp_directory_path() /
               ("db_sqlite_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by a killed run with the same process id would still hold demo.db, and
        // CREATE TABLE would then fail on the existing table.
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        FFile = FDir / "demo.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FFile.c_str(), &db), SQLITE_OK);
        // The declared types matter as much as the values, because a column's expected kind
        // follows from its declaration. Row 1 fills all columns but Note; row 2 is NULL in all but
        // Id.
        const char* script = R"(
            CREATE TABLE Breaker (Id INT PRIMARY KEY, Name NVARCHAR(50), Code VARCHAR(10), Big BIGINT,
                                  Small SMALLINT, Ratio FLOAT, Amount DECIMAL(10,2), Cost MONEY,
                                  Started DATETIME, Day DATE, Active BIT, Note NTEXT, Raw VARBINARY(4));
            INSERT INTO Breaker VALUES (1, 'کلید ۱', 'K1', 9007199254740993, 7, 0.5, '12.30', 4.25,
                                        '2024-03-20 13:45:10.250', '1899-12-29', 1, NULL, x'0aff');
            INSERT INTO Breaker VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        )";
        ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Runs after the test body has returned, when its local query and connection are already
    // destroyed and no longer hold the file.
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::u16string ConnectionString() const {
        const std::string path = FFile.string();
        return u"Provider=SQLite;Data Source=" + std::u16string(path.begin(), path.end());
    }

    std::filesystem::path FDir;
    std::filesystem::path FFile;
};

TEST_F(SQLiteProvider, ReportsKindsAndValuesOfEveryColumn) {
    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    connection.Open();
    TQuery query(&connection);
    query.SetSQL(u"SELECT * FROM Breaker ORDER BY Id");
    query.Open();
    ASSERT_FALSE(query.Eof());

    struct Column {
        const char16_t* name;
        TFieldType type;
    };
    const Column columns[] = {
        {u"Id", TFieldType::FtInteger},       {u"Name", TFieldType::FtWideString},
        {u"Code", TFieldType::FtString},      {u"Big", TFieldType::FtLargeint},
        {u"Small", TFieldType::FtSmallint},   {u"Ratio", TFieldType::FtFloat},
        {u"Amount", TFieldType::FtBCD},       {u"Cost", TFieldType::FtCurrency},
        {u"Started", TFieldType::FtDateTime}, {u"Day", TFieldType::FtDate},
        {u"Active", TFieldType::FtBoolean},   {u"Note", TFieldType::FtWideMemo},
        {u"Raw", TFieldType::FtBytes},
    };
    // An assertion that stops the test, because the loop below indexes columns by field number and
    // would run past the array if the query had more fields.
    ASSERT_EQ(query.FieldCount(), static_cast<int>(std::size(columns)));
    for (int i = 0; i < query.FieldCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(query.Fields(i).FieldName(), columns[i].name);
        EXPECT_EQ(query.Fields(i).DataType(), columns[i].type)
            << FieldTypeName(query.Fields(i).DataType());
    }

    // The column is declared as Name, so this lookup also shows that letter case is ignored.
    EXPECT_EQ(query.FieldByName(u"name").AsString(), u"کلید ۱");
    // The value is 2^53 + 1; a detour through double would give 9007199254740992.
    EXPECT_EQ(query.FieldByName(u"Big").AsLargeInt(),
              9007199254740993LL);  // beyond a double's exact range
    EXPECT_EQ(query.FieldByName(u"Small").AsString(), u"7");
    EXPECT_DOUBLE_EQ(query.FieldByName(u"Ratio").AsFloat(), 0.5);
    // DECIMAL has numeric affinity in SQLite, so the text '12.30' is stored as the number 12.3 and
    // its trailing zero is gone before the query reads it.
    EXPECT_EQ(query.FieldByName(u"Amount").AsString(), u"12.3");
    EXPECT_DOUBLE_EQ(query.FieldByName(u"Amount").AsFloat(), 12.3);
    EXPECT_EQ(query.FieldByName(u"Cost").AsString(), u"4.25");
    // 2024-03-20 is day 45371 after 1899-12-30.
    EXPECT_NEAR(query.FieldByName(u"Started").AsDateTime(),
                45371 + (13 * 3600 + 45 * 60 + 10.25) / 86400.0, 1e-9);
    EXPECT_EQ(query.FieldByName(u"Started").AsString(), u"2024-03-20 13:45:10.250");
    // Day zero is 1899-12-30, so the day before it is -1.
    EXPECT_DOUBLE_EQ(query.FieldByName(u"Day").AsDateTime(), -1.0);
    EXPECT_TRUE(query.FieldByName(u"Active").AsBoolean());
    EXPECT_TRUE(query.FieldByName(u"Note").IsNull());
    // Bytes read as text become two upper-case hex digits each: x'0aff' gives 0AFF.
    EXPECT_EQ(query.FieldByName(u"Raw").AsString(), u"0AFF");

    query.Next();
    ASSERT_FALSE(query.Eof());
    // Starts at 1 because Id, field 0, holds 2 in this row. A NULL must read as an empty text,
    // zero or false without throwing.
    for (int i = 1; i < query.FieldCount(); ++i) {
        SCOPED_TRACE(i);
        const TField& f = query.Fields(i);
        EXPECT_TRUE(f.IsNull());
        EXPECT_EQ(f.AsString(), u"");
        EXPECT_EQ(f.AsLargeInt(), 0);
        EXPECT_FALSE(f.AsBoolean());
    }
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_THROW(query.FieldByName(u"Missing"), EDatabaseError);
}

TEST_F(SQLiteProvider, ExpressionColumnsTakeTheirKindFromTheFirstValue) {
    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    connection.Open();
    TQuery query(&connection);
    query.SetSQL(u"SELECT COUNT(*) AS N, AVG(Ratio) AS A, MAX(Name) AS M FROM Breaker");
    query.Open();
    EXPECT_EQ(query.Fields(0).DataType(), TFieldType::FtLargeint);
    EXPECT_EQ(query.Fields(0).AsLargeInt(), 2);
    EXPECT_EQ(query.Fields(1).DataType(), TFieldType::FtFloat);
    EXPECT_EQ(query.Fields(2).DataType(), TFieldType::FtWideString);

    // The previous result is still open here: new SQL and another Open must work without a Close
    // between them.
    query.SetSQL(u"SELECT Id FROM Breaker WHERE Id < 0");
    query.Open();
    EXPECT_TRUE(query.Eof());
    // With no row there is no value to look at, yet the column itself must still be described.
    EXPECT_EQ(query.FieldCount(), 1);
}

TEST_F(SQLiteProvider, NeverWrites) {
    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    connection.Open();
    TQuery query(&connection);
    // The three statements change different things: rows, the schema and a field in the file's
    // header.
    for (const char16_t* sql :
         {u"DELETE FROM Breaker", u"CREATE TABLE X (A INT)", u"PRAGMA user_version = 5"}) {
        // Both views cover the same literal, so the two iterators form one range; the statements
        // are ASCII, so narrowing them loses nothing.
        SCOPED_TRACE(std::string(std::u16string_view(sql).begin(), std::u16string_view(sql).end()));
        query.SetSQL(sql);
        // Set anew on each pass, since the pass before left it false.
        query.SetReadOnly(true);
        EXPECT_THROW(query.Open(), EDatabaseError);
        // Even when the query allows it, the file is opened read-only.
        query.SetReadOnly(false);
        EXPECT_THROW(query.Open(), EDatabaseError);
        EXPECT_FALSE(query.Active());
    }
    query.SetSQL(u"SELECT COUNT(*) FROM Breaker");
    query.Open();
    // Still the two rows of the fixture, so no refused DELETE took effect.
    EXPECT_EQ(query.Fields(0).AsLargeInt(), 2);

    // SQLite compiles one statement at a time and hands back the rest of the text, so a second
    // statement has to be refused explicitly or it would be dropped unnoticed.
    query.SetSQL(u"SELECT 1; DELETE FROM Breaker");
    EXPECT_THROW(query.Open(), EDatabaseError);
}

TEST_F(SQLiteProvider, CommandTimeoutStopsALongQuery) {
    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    connection.Open();
    TQuery query(&connection);
    EXPECT_EQ(query.CommandTimeout(), 30);
    query.SetCommandTimeout(1);
    // The recursion has no end and MAX needs all its rows, so no first row ever arrives and the
    // limit has to strike inside Open.
    query.SetSQL(u"WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT MAX(i) FROM n");
    EXPECT_THROW(query.Open(), ECommandTimeout);
    EXPECT_FALSE(query.Active());
    // The connection stays usable.
    query.SetSQL(u"SELECT 1");
    // The limit of 1 still applies, so this passes only if the time used up by the previous query
    // is not counted.
    query.Open();
    EXPECT_EQ(query.Fields(0).AsLargeInt(), 1);
}

// Each row of this query is quick, but there are too many of them: the time-out counts from the
// query's start to its last row, not from the last row fetched.
TEST_F(SQLiteProvider, CommandTimeoutStopsAQueryWhoseRowsStreamOut) {
    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    connection.Open();
    TQuery query(&connection);
    query.SetCommandTimeout(1);
    // About a millisecond a row (a scan of m for each), for 100000 rows: far longer than the
    // time-out on any machine, while each row alone is far shorter.
    query.SetSQL(
        u"WITH m(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM m WHERE j < 20000), "
        u"n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        u"SELECT i, (SELECT COUNT(*) FROM m WHERE j > i) AS c FROM n");
    long rows = 0;
    // Open and the loop share one block because the limit may strike in either; rows lives outside
    // it to stay readable after the throw.
    EXPECT_THROW(
        {
            query.Open();
            for (; !query.Eof(); query.Next())
                ++rows;
        },
        ECommandTimeout);
    EXPECT_LT(rows, 100000);
    EXPECT_FALSE(query.Active());
}

// A name that starts with "file:" names the file of that name, not the one its URI reading
// would open.
TEST_F(SQLiteProvider, AFileNameIsNeverReadAsAUri) {
    // ASSERT_EQ returns from the function it stands in, so a failure here leaves only the lambda
    // and the test goes on.
    const auto make = [&](const std::filesystem::path& path, const char* table) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, (std::string("CREATE TABLE ") + table + " (x INT)").c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    // The differing tables tell which file was opened: a URI reading would reach listed.db, where
    // Listed does not exist.
    make(FDir / "file:listed.db", "Listed");
    make(FDir / "listed.db", "Other");
    const auto saved = std::filesystem::current_path();
    // The name must be relative to begin with "file:". The working directory belongs to the whole
    // process, hence the expectations below that do not stop the test: the line that restores it
    // must be reached.
    std::filesystem::current_path(FDir);
    TConnection connection;
    connection.SetConnectionString(u"Provider=SQLite;Data Source=file:listed.db");
    EXPECT_NO_THROW(connection.Open());
    TQuery query(&connection);
    query.SetSQL(u"SELECT COUNT(*) FROM Listed");
    EXPECT_NO_THROW(query.Open());
    query.Close();
    connection.Close();
    // A URI's parameters are part of the name, which then does not exist.
    connection.SetConnectionString(u"Provider=SQLite;Data Source=file:listed.db?mode=rwc");
    EXPECT_THROW(connection.Open(), EDatabaseError);
    std::filesystem::current_path(saved);
    // Read as a URI, mode=rwc would permit creating a database; as a plain name it must not leave
    // a file either.
    EXPECT_FALSE(std::filesystem::exists(FDir / "file:listed.db?mode=rwc"));
}

// Reading a database in write-ahead-log mode creates nothing beside it.
TEST_F(SQLiteProvider, AWalDatabaseIsReadWithoutFilesBesideIt) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FFile.c_str(), &db), SQLITE_OK);
    // The journal mode is stored in the file and outlasts this connection, so the provider later
    // meets a database still marked as WAL.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; INSERT INTO Breaker (Id) VALUES (3)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);  // the last connection folds the log back and removes it
    ASSERT_FALSE(std::filesystem::exists(FDir / "demo.db-wal"));

    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    connection.Open();
    TQuery query(&connection);
    query.SetSQL(u"SELECT COUNT(*) FROM Breaker");
    query.Open();
    EXPECT_EQ(query.Fields(0).AsLargeInt(), 3);
    // Checked while the query is open, since SQLite may delete such files again on closing.
    EXPECT_FALSE(std::filesystem::exists(FDir / "demo.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(FDir / "demo.db-shm"));
    query.Close();
    connection.Close();
    // Counts the whole directory, so a leftover under any other name would show as well; demo.db
    // is the one entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir), {}), 1);
}

TEST_F(SQLiteProvider, OpenFailsWithoutCreatingAnything) {
    const std::filesystem::path missing = FDir / "missing.db";
    const std::filesystem::path notDb = FDir / "text.db";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loop opens it.
    std::ofstream(notDb) << "this is not a database file, just some text that is long enough";
    for (const std::u16string& source :
         {missing.u16string(), notDb.u16string(), std::u16string(u":memory:"), std::u16string()}) {
        TConnection connection;
        connection.SetConnectionString(u"Provider=SQLite;Data Source=" + source);
        // SQLite itself would accept ":memory:" and does not read a file's header until first use,
        // so the failure has to be brought about during Open.
        EXPECT_THROW(connection.Open(), EDatabaseError);
        EXPECT_FALSE(connection.Connected());
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SQLiteProvider, ClosingTheConnectionClosesItsQueries) {
    TConnection connection;
    connection.SetConnectionString(ConnectionString());
    EXPECT_EQ(connection.ConnectionTimeout(), 15);
    EXPECT_FALSE(connection.LoginPrompt());
    // A SQLite file has no login, so a user and password given here must do no harm.
    connection.Open(u"ignored", u"ignored");
    TQuery query(&connection);
    query.SetSQL(u"SELECT Id FROM Breaker");
    query.Open();
    // The settings are locked while the connection is open; the refused change leaves it open for
    // the Close below.
    EXPECT_THROW(connection.SetConnectionString(u"Provider=SQLite"), EDatabaseError);
    connection.Close();
    EXPECT_FALSE(query.Active());
    // The query keeps its SQL but does not reopen the connection by itself.
    EXPECT_THROW(query.Open(), EDatabaseError);
}

}  // namespace
