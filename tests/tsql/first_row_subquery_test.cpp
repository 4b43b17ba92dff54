// Scalar sub-queries with TOP 1 are rewritten for speed (the IN list joined, the select list
// computed for the one row left). Each translated query must give the rows of the same query
// written for SQLite by hand in its plain form, on data made to catch a rewrite that is wrong:
// a definition listed twice, NULL keys and dates, deleted rows in both tables under the same
// column name, keys that differ only in case.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "sqlite_rows.h"

namespace {

using tsql_test::TRow;

struct TCase {
    const char* Name;
    const char* Query;      // SQL Server's dialect
    const char* Reference;  // the same for SQLite, by hand, with IN and the select list as is
    std::vector<TRow> Expected;
};

class FirstRowSubquery : public ::testing::TestWithParam<TCase> {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(FDb), SQLITE_OK);
        const char* data = R"(
            CREATE TABLE Breakers (Eq INTEGER, Name TEXT);
            INSERT INTO Breakers VALUES (10, 'A'), (20, 'B'), (30, 'z'), (40, 'w');
            CREATE TABLE Defs (Id INTEGER, Eq INTEGER, Del INTEGER, Tag TEXT);
            INSERT INTO Defs VALUES (1, 10, 0, 'a'), (2, 10, 0, 'b'), (2, 10, 0, 'b'),
                                    (3, 20, 1, 'A'), (4, 20, 0, NULL), (NULL, 30, 0, 'c');
            CREATE TABLE Readings (Def INTEGER, Day TEXT, Value INTEGER, Del INTEGER);
            INSERT INTO Readings VALUES (1, '1403/01/05', 5, 0), (1, '1403/01/02', 0, 0),
                                        (2, '1403/01/01', 7, 0), (2, '1403/02/01', 8, 0),
                                        (2, '1403/02/09', 9, 1), (3, '1402/12/29', 3, 0),
                                        (4, NULL, 4, 0), (4, '1403/03/03', 6, 0),
                                        (NULL, '1400/01/01', 1, 0);
        )";
        ASSERT_EQ(sqlite3_exec(FDb, data, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDb);
    }
    static void TearDownTestSuite() { sqlite3_close(FDb); }

    static std::vector<TRow> Rows(const std::string& sql) { return tsql_test::RowsOf(FDb, sql); }

    static sqlite3* FDb;
};

sqlite3* FirstRowSubquery::FDb = nullptr;

TEST_P(FirstRowSubquery, GivesTheRowsOfThePlainQuery) {
    const TCase& c = GetParam();
    const database::tsql::TSqliteCatalog catalog(FDb);
    const std::string sql = database::tsql::TranslateToSqlite(c.Query, &catalog);
    const std::vector<TRow> reference = Rows(c.Reference);
    EXPECT_EQ(reference, c.Expected) << "the reference query itself";
    EXPECT_EQ(Rows(sql), reference) << sql;
}

const std::optional<std::string> kNull;

const TCase kCases[] = {
    // Breaker 10 lists definition 2 twice; 20 has a deleted definition and a reading without a
    // date, which sorts first; 30 lists a NULL key; 40 has no definition.
    {"FirstReadingOfEachBreaker",
     "SELECT b.Eq, (SELECT TOP 1 CAST(Value AS NVARCHAR) + '@' + Day FROM Readings "
     "WHERE Del = 0 AND Value <> 0 AND Def IN (SELECT Id FROM Defs WHERE Eq = b.Eq AND Del = 0) "
     "ORDER BY Day) AS First FROM Breakers b ORDER BY b.Eq",
     "SELECT b.Eq, (SELECT CAST(Value AS TEXT) || '@' || Day FROM Readings "
     "WHERE Del = 0 AND Value <> 0 AND Def IN (SELECT Id FROM Defs WHERE Eq = b.Eq AND Del = 0) "
     "ORDER BY Day LIMIT 1) FROM Breakers b ORDER BY b.Eq",
     {{"10", "7@1403/01/01"}, {"20", kNull}, {"30", kNull}, {"40", kNull}}},
    {"LastReadingOfEachBreaker",
     "SELECT b.Eq, (SELECT TOP 1 CAST(Value AS NVARCHAR) + '@' + Day FROM Readings r "
     "WHERE r.Del = 0 AND r.Value <> 0 "
     "AND r.Def IN (SELECT d.Id FROM Defs d WHERE d.Eq = b.Eq AND d.Del = 0) "
     "ORDER BY r.Day DESC) AS Last FROM Breakers b ORDER BY b.Eq",
     "SELECT b.Eq, (SELECT CAST(Value AS TEXT) || '@' || Day FROM Readings r "
     "WHERE r.Del = 0 AND r.Value <> 0 "
     "AND r.Def IN (SELECT d.Id FROM Defs d WHERE d.Eq = b.Eq AND d.Del = 0) "
     "ORDER BY r.Day DESC LIMIT 1) FROM Breakers b ORDER BY b.Eq",
     {{"10", "8@1403/02/01"}, {"20", "6@1403/03/03"}, {"30", kNull}, {"40", kNull}}},
    // A count sees every row once: a join would count definition 2's readings twice.
    {"CountIsNotAFirstRow",
     "SELECT b.Eq, (SELECT COUNT(*) FROM Readings WHERE Def IN (SELECT Id FROM Defs "
     "WHERE Eq = b.Eq)) AS N FROM Breakers b ORDER BY b.Eq",
     "SELECT b.Eq, (SELECT COUNT(*) FROM Readings WHERE Def IN (SELECT Id FROM Defs "
     "WHERE Eq = b.Eq)) FROM Breakers b ORDER BY b.Eq",
     {{"10", "5"}, {"20", "3"}, {"30", "0"}, {"40", "0"}}},
    // Del names the outer reading's column; joined Defs has a Del of its own.
    {"OuterNameThatTheListTableAlsoHas",
     "SELECT r.Day, (SELECT TOP 1 Name + '!' FROM Breakers WHERE Del = 0 "
     "AND Eq IN (SELECT Eq FROM Defs WHERE Id = r.Def) ORDER BY Name) AS N "
     "FROM Readings r WHERE r.Day IS NOT NULL ORDER BY r.Day",
     "SELECT r.Day, (SELECT Name || '!' FROM Breakers WHERE r.Del = 0 "
     "AND Eq IN (SELECT Eq FROM Defs WHERE Id = r.Def) ORDER BY Name COLLATE NOCASE LIMIT 1) "
     "FROM Readings r WHERE r.Day IS NOT NULL ORDER BY r.Day",
     {{"1400/01/01", kNull},
      {"1402/12/29", "B!"},
      {"1403/01/01", "A!"},
      {"1403/01/02", "A!"},
      {"1403/01/05", "A!"},
      {"1403/02/01", "A!"},
      {"1403/02/09", kNull},
      {"1403/03/03", "B!"}}},
    // Text keys match without case, through the join as through the list.
    {"TextKeysWithoutCase",
     "SELECT (SELECT TOP 1 Name + '!' FROM Breakers WHERE Name IN (SELECT Tag FROM Defs "
     "WHERE Del = 0) ORDER BY Name DESC) AS N",
     "SELECT (SELECT Name || '!' FROM Breakers WHERE Name COLLATE NOCASE IN (SELECT Tag FROM "
     "Defs WHERE Del = 0) ORDER BY Name COLLATE NOCASE DESC LIMIT 1)",
     {{"B!"}}},
    {"NotInStaysAList",
     "SELECT (SELECT TOP 1 Name + '!' FROM Breakers WHERE Name NOT IN (SELECT Tag FROM Defs "
     "WHERE Tag IS NOT NULL) ORDER BY Name) AS N",
     "SELECT (SELECT Name || '!' FROM Breakers WHERE Name COLLATE NOCASE NOT IN (SELECT Tag "
     "FROM Defs WHERE Tag IS NOT NULL) ORDER BY Name COLLATE NOCASE LIMIT 1)",
     {{"w!"}}},
    // The list reads the sub-query's own table: each keeps its rows apart.
    {"ListOfTheSameTable",
     "SELECT b.Eq, (SELECT TOP 1 Tag + '!' FROM Defs WHERE Id IN (SELECT Id FROM Defs "
     "WHERE Eq = b.Eq) ORDER BY Tag DESC) AS T FROM Breakers b ORDER BY b.Eq",
     "SELECT b.Eq, (SELECT Tag || '!' FROM Defs WHERE Id IN (SELECT Id FROM Defs "
     "WHERE Eq = b.Eq) ORDER BY Tag COLLATE NOCASE DESC LIMIT 1) FROM Breakers b ORDER BY b.Eq",
     {{"10", "b!"}, {"20", "A!"}, {"30", kNull}, {"40", kNull}}},
    // The list's own TOP and GROUP BY decide which keys it holds.
    {"ListWithTopOrGroupsStaysAList",
     "SELECT (SELECT TOP 1 CAST(Value AS NVARCHAR) + '@' + Day FROM Readings WHERE Def IN "
     "(SELECT TOP 1 Id FROM Defs ORDER BY Id DESC) ORDER BY Day) AS A, "
     "(SELECT TOP 1 CAST(Value AS NVARCHAR) + '@' + Day FROM Readings WHERE Def IN "
     "(SELECT Id FROM Defs GROUP BY Id HAVING COUNT(*) > 1) ORDER BY Day DESC) AS B",
     "SELECT (SELECT CAST(Value AS TEXT) || '@' || Day FROM Readings WHERE Def IN "
     "(SELECT Id FROM Defs ORDER BY Id DESC LIMIT 1) ORDER BY Day LIMIT 1), "
     "(SELECT CAST(Value AS TEXT) || '@' || Day FROM Readings WHERE Def IN "
     "(SELECT Id FROM Defs GROUP BY Id HAVING COUNT(*) > 1) ORDER BY Day DESC LIMIT 1)",
     {{kNull, "9@1403/02/09"}}},
};

INSTANTIATE_TEST_SUITE_P(Rewrite, FirstRowSubquery, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
