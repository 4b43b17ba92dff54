// The statement's rows are sorted before the sub-queries of its select list are computed. Each
// translated query must give the rows of the same query written for SQLite by hand in its plain
// form, in the same order, on rows inserted out of order, with ties in the sort keys (rows that
// tie may come in any order, as on SQL Server), NULL keys and keys that differ only in case.
// A probe function inside the sub-queries shows when they are computed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "report/demo/demo_database.h"
#include "sqlite_rows.h"

namespace {

using tsql_test::TRow;

int ProbeCalls = 0;

void Probe(sqlite3_context* context, int, sqlite3_value** argv) {
    ++ProbeCalls;
    sqlite3_result_value(context, argv[0]);
}

class SortBeforeSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(FDb), SQLITE_OK);
        // Not deterministic: SQLite must call it wherever the query says.
        ASSERT_EQ(
            sqlite3_create_function(FDb, "Probe", 1, SQLITE_UTF8, nullptr, Probe, nullptr, nullptr),
            SQLITE_OK);
        // Inserted neither in key order nor in row id order. Num ties (2: three breakers, two
        // of them named alike but for case), is NULL twice; Name has 'bay'/'Bay' and 'Ab'/'ab'.
        const char* data = R"(
            CREATE TABLE Breakers (Eq INTEGER, Name TEXT COLLATE NOCASE, Num INTEGER);
            INSERT INTO Breakers VALUES (7, 'bay', 2), (3, 'Cell', NULL), (11, 'Ab', 5),
                                        (1, 'Bay', 2), (9, 'zed', 1), (4, 'ab', NULL),
                                        (12, 'Mid', 2), (2, 'Ab', 9), (8, 'x', 5);
            CREATE TABLE Spares (Eq INTEGER, Name TEXT, Num INTEGER);
            INSERT INTO Spares VALUES (20, 'BAY', 2), (21, NULL, 1), (22, 'ab', NULL);
            CREATE TABLE Readings (Eq INTEGER, Day TEXT, Value INTEGER);
            INSERT INTO Readings VALUES (7, '1403/02/01', 4), (1, '1403/01/09', 2),
                                        (7, '1403/01/01', 3), (11, '1402/12/30', 8),
                                        (9, NULL, 6), (9, '1403/05/05', 1), (20, '1401/01/01', 5),
                                        (3, '1403/03/03', 7), (1, '1403/01/10', 9),
                                        (22, '1400/10/10', 2), (12, '1403/01/01', 0);
            CREATE VIEW Named AS SELECT Eq, Name, Num FROM Breakers WHERE Name IS NOT NULL;
            CREATE INDEX Readings_Eq ON Readings (Eq, Day);
            INSERT INTO Readings VALUES (NULL, '1399/01/01', 1), (4, NULL, 3), (4, 'b', 0),
                                        (4, 'C', 2), (4, 'a', 5);
            INSERT INTO Breakers VALUES (NULL, 'none', 7);
        )";
        ASSERT_EQ(sqlite3_exec(FDb, data, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDb);
    }
    static void TearDownTestSuite() { sqlite3_close(FDb); }

    static std::string Translate(const std::string& query) {
        database::tsql::TSqliteCatalog catalog(FDb);
        catalog.AddFunction("Probe");
        return database::tsql::TranslateToSqlite(query, &catalog);
    }

    static std::vector<TRow> Rows(const std::string& sql) { return tsql_test::RowsOf(FDb, sql); }

    static sqlite3* FDb;
};

sqlite3* SortBeforeSelect::FDb = nullptr;

// A grouped derived table joined by its whole-number key is read per row instead. The rows of
// the plain query, exactly; the derived table (grp) is gone from the plan where it is read so.
struct TGroupCase {
    const char* Name;
    const char* Query;
    const char* Reference;
    bool LookedUp;
};

class GroupedJoinCases : public SortBeforeSelect,
                         public ::testing::WithParamInterface<TGroupCase> {};

const TGroupCase kGroupCases[] = {
    // Breakers without readings, a NULL key on both sides, NULL and case-only different days.
    {"FirstAndLastDay",
     "SELECT b.Eq, grp.First, grp.Last FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Day) First, "
     "MAX(Day) Last FROM Readings GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     "SELECT b.Eq, grp.First, grp.Last FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Day COLLATE "
     "NOCASE) First, MAX(Day COLLATE NOCASE) Last FROM Readings GROUP BY Eq) grp "
     "ON b.Eq = grp.Eq ORDER BY b.Eq",
     true},
    {"KeyOnTheLeftOfTheOn",
     "SELECT b.Name, grp.Low FROM Breakers b LEFT JOIN (SELECT Eq AS K, MIN(Value) AS Low "
     "FROM Readings GROUP BY Eq) AS grp ON grp.K = b.Eq WHERE b.Num > 1 ORDER BY b.Name, b.Eq",
     "SELECT b.Name, grp.Low FROM Breakers b LEFT JOIN (SELECT Eq AS K, MIN(Value) AS Low "
     "FROM Readings GROUP BY Eq) AS grp ON grp.K = b.Eq WHERE b.Num > 1 "
     "ORDER BY b.Name COLLATE NOCASE, b.Eq",
     true},
    // COUNT of no rows is 0, the join's NULL is not.
    {"CountStays",
     "SELECT b.Eq, grp.N FROM Breakers b LEFT JOIN (SELECT Eq, COUNT(*) N FROM Readings "
     "GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     "SELECT b.Eq, grp.N FROM Breakers b LEFT JOIN (SELECT Eq, COUNT(*) N FROM Readings "
     "GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     false},
    {"InnerJoinStays",
     "SELECT b.Eq, grp.Low FROM Breakers b JOIN (SELECT Eq, MIN(Value) Low FROM Readings "
     "GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     "SELECT b.Eq, grp.Low FROM Breakers b JOIN (SELECT Eq, MIN(Value) Low FROM Readings "
     "GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     false},
    // The key itself is NULL where no group matches.
    {"KeyReadStays",
     "SELECT b.Eq, grp.Eq AS G, grp.Low FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low "
     "FROM Readings GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     "SELECT b.Eq, grp.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low "
     "FROM Readings GROUP BY Eq) grp ON b.Eq = grp.Eq ORDER BY b.Eq",
     false},
    {"ReadOutsideTheSelectListStays",
     "SELECT b.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low FROM Readings "
     "GROUP BY Eq) grp ON b.Eq = grp.Eq WHERE grp.Low IS NULL OR grp.Low > 1 ORDER BY b.Eq",
     "SELECT b.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low FROM Readings "
     "GROUP BY Eq) grp ON b.Eq = grp.Eq WHERE grp.Low IS NULL OR grp.Low > 1 ORDER BY b.Eq",
     false},
    // Text keys group without case: 'Ab' and 'ab' are one group.
    {"TextKeyStays",
     "SELECT b.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Name, MIN(Eq) Low FROM Breakers "
     "GROUP BY Name) grp ON b.Name = grp.Name ORDER BY b.Eq",
     "SELECT b.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Name, MIN(Eq) Low FROM Breakers "
     "GROUP BY Name COLLATE NOCASE) grp ON b.Name = grp.Name COLLATE NOCASE ORDER BY b.Eq",
     false},
    // grp.K is the first column named K: the maximum, not the key.
    {"DuplicateNameStays",
     "SELECT b.Eq, grp.K FROM Breakers b LEFT JOIN (SELECT MAX(Value) AS K, Eq AS K "
     "FROM Readings GROUP BY Eq) grp ON b.Eq = grp.K ORDER BY b.Eq",
     "SELECT b.Eq, grp.K FROM Breakers b LEFT JOIN (SELECT MAX(Value) AS K, Eq AS K "
     "FROM Readings GROUP BY Eq) grp ON b.Eq = grp.K ORDER BY b.Eq",
     false},
    // No index begins with the key: a search per row would read the whole table.
    {"WithoutIndexStays",
     "SELECT b.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Num, MIN(Eq) Low FROM Spares "
     "GROUP BY Num) grp ON b.Num = grp.Num ORDER BY b.Eq",
     "SELECT b.Eq, grp.Low FROM Breakers b LEFT JOIN (SELECT Num, MIN(Eq) Low FROM Spares "
     "GROUP BY Num) grp ON b.Num = grp.Num ORDER BY b.Eq",
     false},
    {"FilteredGroupsOrMoreInTheOnStay",
     "SELECT b.Eq, g1.Low, grp.High FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low "
     "FROM Readings WHERE Value > 2 GROUP BY Eq) g1 ON b.Eq = g1.Eq LEFT JOIN (SELECT Eq, "
     "MAX(Value) High FROM Readings GROUP BY Eq) grp ON b.Eq = grp.Eq AND b.Num > 2 "
     "ORDER BY b.Eq",
     "SELECT b.Eq, g1.Low, grp.High FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low "
     "FROM Readings WHERE Value > 2 GROUP BY Eq) g1 ON b.Eq = g1.Eq LEFT JOIN (SELECT Eq, "
     "MAX(Value) High FROM Readings GROUP BY Eq) grp ON b.Eq = grp.Eq AND b.Num > 2 "
     "ORDER BY b.Eq",
     false},
};

TEST_P(GroupedJoinCases, GivesTheRowsOfTheJoin) {
    const TGroupCase& c = GetParam();
    const std::string sql = Translate(c.Query);
    const std::vector<TRow> reference = Rows(c.Reference);
    ASSERT_GE(reference.size(), 3u) << "the reference query itself";
    EXPECT_EQ(Rows(sql), reference) << sql;
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(FDb, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr),
              SQLITE_OK);
    bool groupsTable = false;
    while (sqlite3_step(plan) == SQLITE_ROW) {
        const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        groupsTable = groupsTable || detail.find(" grp") != std::string::npos;
    }
    sqlite3_finalize(plan);
    EXPECT_EQ(groupsTable, !c.LookedUp) << sql;
}

INSTANTIATE_TEST_SUITE_P(Rewrite, GroupedJoinCases, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Rows that tie on the sort keys may come in any order: the runs of equal keys (the key
// columns are the first `keys` of each row, compared as text without case) are compared as
// sets, and the runs themselves in order.
std::vector<std::vector<TRow>> Runs(const std::vector<TRow>& rows, std::size_t keys) {
    auto lower = [](std::optional<std::string> value) {
        if (value) {
            std::transform(value->begin(), value->end(), value->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        return value;
    };
    std::vector<std::vector<TRow>> runs;
    TRow previous;
    for (const TRow& row : rows) {
        TRow key;
        for (std::size_t i = 0; i < keys && i < row.size(); ++i) {
            key.push_back(lower(row[i]));
        }
        if (runs.empty() || key != previous) {
            runs.emplace_back();
            previous = key;
        }
        runs.back().push_back(row);
    }
    for (std::vector<TRow>& run : runs) {
        std::sort(run.begin(), run.end());
    }
    return runs;
}

struct TCase {
    const char* Name;
    const char* Query;      // SQL Server's dialect; the sort keys are its first columns
    const char* Reference;  // the same for SQLite, by hand, in its plain form
    std::size_t Keys;
    bool Sorted;  // the rows are sorted before the select list is computed
};

class SortBeforeSelectCases : public SortBeforeSelect,
                              public ::testing::WithParamInterface<TCase> {};

const TCase kCases[] = {
    // The report's shape: a derived table of two parts, first and last reading of each.
    {"DerivedUnionWithFirstAndLastReading",
     "SELECT a.Num, a.Name, a.Eq, (SELECT TOP 1 CAST(Value AS NVARCHAR) + '@' + Day "
     "FROM Readings r WHERE r.Eq = a.Eq AND Value <> 0 ORDER BY Day) AS First, "
     "(SELECT TOP 1 CAST(Value AS NVARCHAR) + '@' + Day FROM Readings r WHERE r.Eq = a.Eq "
     "ORDER BY Day DESC) AS Last "
     "FROM (SELECT Eq, Name, Num FROM Breakers UNION ALL SELECT Eq, Name, Num FROM Spares) a "
     "ORDER BY a.Num, a.Name",
     "SELECT a.Num, a.Name, a.Eq, (SELECT CAST(Value AS TEXT) || '@' || Day FROM Readings r "
     "WHERE r.Eq = a.Eq AND Value <> 0 ORDER BY Day COLLATE NOCASE LIMIT 1), (SELECT CAST(Value AS "
     "TEXT) || "
     "'@' || Day FROM Readings r WHERE r.Eq = a.Eq ORDER BY Day COLLATE NOCASE DESC LIMIT 1) "
     "FROM (SELECT Eq, Name, Num FROM Breakers UNION ALL SELECT Eq, Name, Num FROM Spares) a "
     "ORDER BY a.Num, a.Name COLLATE NOCASE",
     2, true},
    {"StarOfTheDerivedTable",
     "SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N "
     "FROM (SELECT Num, Name, Eq FROM Spares UNION ALL SELECT Num, Name, Eq FROM Breakers) a "
     "ORDER BY a.Num DESC, a.Name DESC",
     "SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) "
     "FROM (SELECT Num, Name, Eq FROM Spares UNION ALL SELECT Num, Name, Eq FROM Breakers) a "
     "ORDER BY a.Num DESC, a.Name COLLATE NOCASE DESC",
     2, true},
    // A table, its WHERE, unqualified names, a column of the same name in the sub-query's table.
    {"TableWithWhere",
     "SELECT Name, Num, (SELECT TOP 1 Day FROM Readings WHERE Readings.Eq = Breakers.Eq "
     "ORDER BY Value DESC) AS Best FROM Breakers WHERE Eq > 2 ORDER BY Name DESC, Num",
     "SELECT Name, Num, (SELECT Day FROM Readings WHERE Readings.Eq = Breakers.Eq "
     "ORDER BY Value DESC LIMIT 1) FROM Breakers WHERE Eq > 2 ORDER BY Name DESC, Num",
     2, true},
    {"View",
     "SELECT n.Num, n.Eq, (SELECT TOP 1 Value FROM Readings r WHERE r.Eq = n.Eq ORDER BY Day) "
     "AS V FROM dbo.Named n ORDER BY n.Num DESC",
     "SELECT n.Num, n.Eq, (SELECT Value FROM Readings r WHERE r.Eq = n.Eq ORDER BY Day COLLATE "
     "NOCASE LIMIT 1) "
     "FROM Named n ORDER BY n.Num DESC",
     1, true},
    // TOP and OFFSET ... FETCH keep the rows they kept; no tie at their edges.
    {"Top",
     "SELECT TOP 4 b.Eq, (SELECT TOP 1 Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day) AS D "
     "FROM Breakers b ORDER BY b.Eq DESC",
     "SELECT b.Eq, (SELECT Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day COLLATE NOCASE LIMIT "
     "1) "
     "FROM Breakers b ORDER BY b.Eq DESC LIMIT 4",
     1, true},
    {"OffsetFetch",
     "SELECT b.Eq, (SELECT TOP 1 Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day) AS D "
     "FROM Breakers b ORDER BY b.Eq OFFSET 2 ROWS FETCH NEXT 3 ROWS ONLY",
     "SELECT b.Eq, (SELECT Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day COLLATE NOCASE LIMIT "
     "1) "
     "FROM Breakers b ORDER BY b.Eq LIMIT 3 OFFSET 2",
     1, true},
    // Shapes that stay as they are, and still give their rows.
    {"DistinctStays",
     "SELECT DISTINCT b.Num, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Num) AS N "
     "FROM Breakers b ORDER BY b.Num",
     "SELECT DISTINCT b.Num, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Num) "
     "FROM Breakers b ORDER BY b.Num",
     1, false},
    {"UnionAllStays",
     "SELECT b.Eq, (SELECT TOP 1 Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day) AS D "
     "FROM Breakers b UNION ALL SELECT s.Eq, (SELECT TOP 1 Day FROM Readings r "
     "WHERE r.Eq = s.Eq ORDER BY Day DESC) FROM Spares s ORDER BY 1",
     "SELECT b.Eq, (SELECT Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day COLLATE NOCASE LIMIT "
     "1) "
     "FROM Breakers b UNION ALL SELECT s.Eq, (SELECT Day FROM Readings r WHERE r.Eq = s.Eq "
     "ORDER BY Day COLLATE NOCASE DESC LIMIT 1) FROM Spares s ORDER BY 1",
     1, false},
    {"OrderByTheSubqueryStays",
     "SELECT (SELECT TOP 1 Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day) AS D, b.Eq "
     "FROM Breakers b ORDER BY D, b.Eq",
     "SELECT (SELECT Day FROM Readings r WHERE r.Eq = b.Eq ORDER BY Day COLLATE NOCASE LIMIT 1) AS "
     "D, b.Eq "
     "FROM Breakers b ORDER BY D COLLATE NOCASE, b.Eq",
     2, false},
    {"OrderByPositionStays",
     "SELECT b.Num, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Eq) AS N, b.Eq "
     "FROM Breakers b ORDER BY 2, 3",
     "SELECT b.Num, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Eq) AS N, b.Eq "
     "FROM Breakers b ORDER BY 2, 3",
     3, false},
    {"JoinStays",
     "SELECT b.Eq, s.Eq AS S, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Eq) AS N "
     "FROM Breakers b JOIN Spares s ON s.Num = b.Num ORDER BY b.Eq, s.Eq",
     "SELECT b.Eq, s.Eq, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Eq) "
     "FROM Breakers b JOIN Spares s ON s.Num = b.Num ORDER BY b.Eq, s.Eq",
     2, false},
    // Num is the alias of Eq here, not the column Num of the table.
    {"OrderByAliasOfAnotherColumnStays",
     "SELECT b.Eq AS Num, b.Num AS Other, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Eq) "
     "AS N FROM Breakers b ORDER BY Num DESC",
     "SELECT b.Eq, b.Num, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = b.Eq) "
     "FROM Breakers b ORDER BY 1 DESC",
     1, false},
    // The row id is no column of a derived table: SQLite would read it as NULL there.
    {"RowIdStays",
     "SELECT b.Eq, (SELECT COUNT(*) FROM Readings r WHERE r.Value = b.rowid) AS N "
     "FROM Breakers b ORDER BY b.Eq",
     "SELECT b.Eq, (SELECT COUNT(*) FROM Readings r WHERE r.Value = b.rowid) "
     "FROM Breakers b ORDER BY b.Eq",
     1, false},
    {"NoSubqueryStays", "SELECT b.Num, b.Name FROM Breakers b ORDER BY b.Num, b.Name",
     "SELECT b.Num, b.Name FROM Breakers b ORDER BY b.Num, b.Name", 2, false},
};

TEST_P(SortBeforeSelectCases, GivesTheRowsOfThePlainQueryInItsOrder) {
    const TCase& c = GetParam();
    const std::string sql = Translate(c.Query);
    const std::vector<TRow> reference = Rows(c.Reference);
    ASSERT_GE(reference.size(), 3u) << "the reference query itself";
    const std::vector<TRow> rows = Rows(sql);
    EXPECT_EQ(rows.size(), reference.size()) << sql;
    EXPECT_EQ(Runs(rows, c.Keys), Runs(reference, c.Keys)) << sql;
    // The statement's own rows need no sort of their own once they are sorted in the FROM.
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(FDb, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr),
              SQLITE_OK);
    bool statementSorts = false;
    while (sqlite3_step(plan) == SQLITE_ROW) {
        const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        statementSorts = statementSorts || (sqlite3_column_int(plan, 1) == 0 &&
                                            detail.find("ORDER BY") != std::string::npos);
    }
    sqlite3_finalize(plan);
    if (c.Sorted) {
        EXPECT_FALSE(statementSorts) << sql;
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrite, SortBeforeSelectCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The first row comes after the sort of the plain rows: the sub-queries have run for it alone,
// and for the rows that TOP keeps only.
TEST_F(SortBeforeSelect, SubqueriesRunForEachRowAsItIsRead) {
    struct TProbeCase {
        const char* Query;
        int RowsRead;
        int CallsAfterFirstRow;
        int CallsInAll;
    };
    const TProbeCase cases[] = {
        {"SELECT b.Eq, (SELECT dbo.Probe(MIN(Day)) FROM Readings r WHERE r.Eq = b.Eq) AS D "
         "FROM Breakers b ORDER BY b.Name, b.Eq",
         10, 1, 10},
        {"SELECT TOP 2 b.Eq, (SELECT dbo.Probe(COUNT(*)) FROM Readings r WHERE r.Eq = b.Eq) AS N "
         "FROM Breakers b ORDER BY b.Num DESC, b.Eq",
         2, 1, 2},
    };
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.Query);
        const std::string sql = Translate(c.Query);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDb);
        ProbeCalls = 0;
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(ProbeCalls, c.CallsAfterFirstRow) << sql;
        int rows = 1;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
        }
        sqlite3_finalize(statement);
        EXPECT_EQ(rows, c.RowsRead);
        EXPECT_EQ(ProbeCalls, c.CallsInAll) << sql;
    }
}

TEST_F(SortBeforeSelect, CatalogKnowsWhereStarGivesEveryColumn) {
    ASSERT_EQ(sqlite3_exec(FDb,
                           "CREATE TEMP TABLE Scratch (A INTEGER); "
                           "CREATE VIRTUAL TABLE temp.Words USING fts5(Word)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(FDb);
    const database::tsql::TSqliteCatalog catalog(FDb);
    const std::pair<const char*, bool> cases[] = {
        {"Breakers", true}, {"BREAKERS", true},   {"Named", true},
        {"Scratch", true},  {"Words", false},     {"pragma_database_list", false},
        {"Missing", false}, {"Words_data", true},
    };
    for (const auto& [name, every] : cases) {
        EXPECT_EQ(catalog.SelectsEveryColumn(name), every) << name;
    }
    ASSERT_EQ(sqlite3_exec(FDb, "DROP TABLE temp.Words; DROP TABLE temp.Scratch", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
}

// The report's query on generated substations, with and without the schema's indexes (the
// grouped joins are read per row only with them): the rows of the query written for SQLite by
// hand, in its order (Eq_Number, then Name without case; a breaker in both sheets ties).
TEST(SortBeforeSelectReport, GivesTheRowsOfTheHandWrittenQuery) {
    auto read = [](const std::string& path) {
        std::ifstream in(std::string(REPORT_SOURCE_DIR) + path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string report = read("/report/rep28/ADOQuery1.sql");
    const std::string hand = read("/bench/tsql/hand_written_query.sql");
    ASSERT_FALSE(report.empty());
    ASSERT_FALSE(hand.empty());
    for (const std::uint64_t seed : {5u, 6u}) {
        for (const bool indexes : {true, false}) {
            SCOPED_TRACE(std::to_string(seed) + (indexes ? " with indexes" : " without"));
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
            ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(db), SQLITE_OK);
            report::demo::CreateDemoSchema(db);
            // Without indexes each per-row reading scans its table: fewer breakers.
            report::demo::FillDemoDatabase(db, {indexes ? 400 : 25, 1, seed});
            if (indexes) {
                report::demo::CreateDemoIndexes(db);
            }
            const database::tsql::TSqliteCatalog catalog(db);
            const std::string sql = database::tsql::TranslateToSqlite(report, &catalog);
            auto rows = [&](const std::string& text) {
                std::vector<TRow> result;
                sqlite3_stmt* statement = nullptr;
                if (sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
                    ADD_FAILURE() << sqlite3_errmsg(db);
                    return result;
                }
                const int count = sqlite3_column_count(statement);
                // Eq_Number and Name first, the sort keys; then every column as it is.
                int number = -1;
                int name = -1;
                for (int i = 0; i < count; ++i) {
                    const std::string column = sqlite3_column_name(statement, i);
                    number = column == "Eq_Number" ? i : number;
                    name = column == "Name" ? i : name;
                }
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    TRow row;
                    for (int i : {number, name}) {
                        row.push_back(i < 0 ? std::nullopt : tsql_test::ColumnText(statement, i));
                    }
                    for (int i = 0; i < count; ++i) {
                        row.push_back(tsql_test::ColumnText(statement, i));
                    }
                    result.push_back(std::move(row));
                }
                sqlite3_finalize(statement);
                return result;
            };
            const std::vector<TRow> expected = rows(hand);
            ASSERT_GT(expected.size(), indexes ? 300u : 15u);
            const std::vector<TRow> got = rows(sql);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_EQ(Runs(got, 2), Runs(expected, 2));
            sqlite3_close(db);
        }
    }
}

}  // namespace
