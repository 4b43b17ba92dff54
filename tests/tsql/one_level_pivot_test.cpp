// A PIVOT of counts (or of minimums, maximums) per group over a grouped derived table is written
// as one grouping of the derived table's source. Each query of the table must give what the two
// groupings give (the translation without the cheaper forms): the same rows in the same order,
// with the same column names and value types, on data made to catch a wrong one-level form:
// counted values that are NULL, pivot values without rows, a NULL pivot column, NULL keys, a
// pivot column that is an expression mapping two raw values onto one, text that differs only in
// case, and rows that the derived table's WHERE leaves out.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "report/demo/demo_database.h"
#include "sqlite_rows.h"

namespace {

using TResult = tsql_test::TTypedRows;

TResult RowsOf(sqlite3* db, const std::string& sql) {
    return tsql_test::TypedRowsOf(db, sql);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class OneLevelPivot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(FDb), SQLITE_OK);
        // Breaker 1: type 0 twice (one code NULL), type 1 once, type 2 (mapped like 1) once.
        // Breaker 2: type 0 with NULL codes only, type 5 (outside every list), a deleted row.
        // Breaker 3: a NULL type only. A NULL breaker. Breaker 4: deleted rows only.
        // Kind holds 'x' and 'X'; Amount has NULLs; Name differs only in case for breaker 6.
        const char* data = R"(
            CREATE TABLE Sheet (Eq INTEGER, Bay INTEGER, Typ INTEGER, Code INTEGER,
                                Kind TEXT, Amount REAL, Del INTEGER, Name TEXT);
            INSERT INTO Sheet VALUES
                (1, 1, 0, 10, 'x', 1.5, 0, 'bay'), (1, 1, 0, NULL, 'X', NULL, 0, 'bay'),
                (1, 2, 1, 11, 'y', 4, 0, 'Bay'), (1, 2, 2, 12, 'Y', -2, 0, 'bay'),
                (2, 1, 0, NULL, 'x', NULL, 0, 'two'), (2, 1, 0, NULL, NULL, 3, 0, 'two'),
                (2, 1, 5, 20, 'z', 7, 0, 'two'), (2, 1, 1, 21, 'y', 9, 1, 'two'),
                (3, 2, NULL, 30, 'x', 0, 0, 'three'), (NULL, 1, 1, 40, 'Y', 5, 0, NULL),
                (NULL, 1, 1, 41, 'y', 6, 0, NULL), (4, 1, 0, 50, 'x', 1, 1, 'four'),
                (6, 1, 0, 60, 'x', 2, 0, 'six'), (6, 1, 1, 61, 'X', 8, 0, 'SIX');
            CREATE INDEX Sheet_Eq ON Sheet (Del, Eq, Typ, Code);
            CREATE TABLE Breakers (Eq INTEGER, Num INTEGER);
            INSERT INTO Breakers VALUES (1, 7), (2, 3), (3, 9), (5, 1), (6, 2);
        )";
        ASSERT_EQ(sqlite3_exec(FDb, data, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDb);
    }
    static void TearDownTestSuite() { sqlite3_close(FDb); }

    static database::tsql::TTranslation Translate(const std::string& query, bool cheaper) {
        database::tsql::TSqliteCatalog catalog(FDb);
        return database::tsql::Translate(query, &catalog, {cheaper});
    }

    static sqlite3* FDb;
};

sqlite3* OneLevelPivot::FDb = nullptr;

struct TCase {
    const char* Name;
    const char* Query;
    bool OneLevel;  // written as one grouping
};

class OneLevelPivotCases : public OneLevelPivot, public ::testing::WithParamInterface<TCase> {};

const TCase kCases[] = {
    // The report's first arm: NULL codes count 0, [7] has no rows, type 5 and a NULL type fall
    // outside, deleted rows neither count nor make a row.
    {"CountOfAColumn",
     "SELECT pv.* FROM (SELECT Eq, Typ, COUNT(Code) cnt FROM Sheet WHERE Del = 0 "
     "GROUP BY Eq, Typ) p PIVOT (SUM(cnt) FOR Typ IN ([0], [1], [7])) AS pv ORDER BY pv.Eq",
     true},
    {"CountOfRows",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(*) AS n FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(n) FOR Typ IN ([0], [1], [5])) pv ORDER BY Eq",
     true},
    {"CountBig",
     "SELECT * FROM (SELECT Eq, Typ, COUNT_BIG(Code) AS n FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(n) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     true},
    // The report's second arm: the pivot column an expression under the raw column's name,
    // grouped by the raw column; 1 and 2 both become 0, so two groups add into one cell.
    {"ExpressionUnderTheRawName",
     "SELECT * FROM (SELECT Eq, CASE Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 ELSE NULL "
     "END Typ, COUNT(Code) cnt FROM Sheet WHERE Del = 0 GROUP BY Eq, Typ) p "
     "PIVOT (SUM(cnt) FOR Typ IN ([0], [1])) AS pv ORDER BY Eq",
     true},
    {"ExpressionOfTwoGroupedColumns",
     "SELECT * FROM (SELECT Eq, Typ + Bay * 10 AS Slot, COUNT(Code) c FROM Sheet "
     "GROUP BY Eq, Typ, Bay) p PIVOT (SUM(c) FOR Slot IN ([10], [21], [22], [15])) pv "
     "ORDER BY Eq",
     true},
    // The keys after the pivot column, under another name, two of them.
    {"KeysInAnyPlace",
     "SELECT * FROM (SELECT Typ, COUNT(Code) AS c, Eq AS Breaker, Bay FROM Sheet "
     "GROUP BY Typ, Bay, Eq) p PIVOT (SUM(c) FOR Typ IN ([1], [0])) pv ORDER BY Breaker, Bay",
     true},
    // A text pivot column groups without case; its values match without case.
    {"TextPivotColumn",
     "SELECT * FROM (SELECT Eq, Kind, COUNT(Code) c FROM Sheet GROUP BY Eq, Kind) p "
     "PIVOT (SUM(c) FOR Kind IN ([x], [Y], [w])) pv ORDER BY Eq",
     true},
    {"MinOverMinMaxOverMax",
     "SELECT lo.Eq, lo.[0], lo.[1], hi.[0] AS h0, hi.[1] AS h1 FROM "
     "(SELECT Eq, Typ, MIN(Amount) a FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (MIN(a) FOR Typ IN ([0], [1])) lo JOIN "
     "(SELECT Eq, Typ, MAX(Amount) a FROM Sheet GROUP BY Eq, Typ) q "
     "PIVOT (MAX(a) FOR Typ IN ([0], [1])) hi ON lo.Eq = hi.Eq ORDER BY lo.Eq",
     true},
    // Without keys the whole source is one row, also where no row passes the WHERE.
    {"NoKeys",
     "SELECT * FROM (SELECT Typ, COUNT(Code) c FROM Sheet GROUP BY Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv UNION ALL "
     "SELECT * FROM (SELECT Typ, COUNT(Code) c FROM Sheet WHERE Del = 7 GROUP BY Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv",
     true},
    // The pivot joined and read in a sub-query of each row.
    {"JoinedAndInASubquery",
     "SELECT b.Num, pv.[0], (SELECT MAX(x.[1]) FROM (SELECT Eq, Typ, COUNT(*) n FROM Sheet "
     "GROUP BY Eq, Typ) p PIVOT (SUM(n) FOR Typ IN ([1])) x) AS Most FROM Breakers b LEFT JOIN "
     "(SELECT Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0])) pv ON pv.Eq = b.Eq ORDER BY b.Num",
     true},

    // The forms that keep the two groupings.
    {"SumOfAColumnNotGrouped",
     "SELECT * FROM (SELECT Eq, Typ, Code FROM Sheet) p PIVOT (SUM(Code) FOR Typ IN ([0], [1])) "
     "pv ORDER BY Eq",
     false},
    {"CountOfCounts",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (COUNT(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"SumOfSums",
     "SELECT * FROM (SELECT Eq, Typ, SUM(Code) s FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(s) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"MaxOverMin",
     "SELECT * FROM (SELECT Eq, Typ, MIN(Amount) a FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (MAX(a) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"MinOfText",
     "SELECT * FROM (SELECT Eq, Typ, MIN(Kind) k FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (MIN(k) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"Having",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ "
     "HAVING COUNT(*) > 1) p PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"Distinct",
     "SELECT * FROM (SELECT DISTINCT Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"TopOfTheGroups",
     "SELECT * FROM (SELECT TOP 4 Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ "
     "ORDER BY Eq DESC, Typ) p PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"CountDistinct",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(DISTINCT Kind) c FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    // 'six' and 'SIX' are one key: which spelling shows would depend on the grouping.
    {"TextKey",
     "SELECT * FROM (SELECT Name, Typ, COUNT(Code) c FROM Sheet GROUP BY Name, Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Name",
     false},
    // A key that is an aggregate, a grouping finer than the keys, an expression grouped as
    // such, an expression of a text column, a function of the pivot column.
    {"AggregateAsAKey",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(Code) c, MAX(Bay) b FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq, b",
     false},
    {"GroupedByMoreThanTheKeys",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ, Bay) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"ExpressionGroupedAsSuch",
     "SELECT * FROM (SELECT Eq, Typ % 2 AS Odd, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ % 2) "
     "p PIVOT (SUM(c) FOR Odd IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"ExpressionOfText",
     "SELECT * FROM (SELECT Eq, CASE Kind WHEN 'x' THEN 1 ELSE 0 END AS K, COUNT(Code) c "
     "FROM Sheet GROUP BY Eq, Kind) p PIVOT (SUM(c) FOR K IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"FunctionOfThePivotColumn",
     "SELECT * FROM (SELECT Eq, ABS(Typ - 1) AS T, COUNT(Code) c FROM Sheet "
     "GROUP BY Eq, Typ) p PIVOT (SUM(c) FOR T IN ([0], [1])) pv ORDER BY Eq",
     false},
    {"UnionOfGroupings",
     "SELECT * FROM (SELECT Eq, Typ, COUNT(Code) c FROM Sheet GROUP BY Eq, Typ UNION ALL "
     "SELECT Eq, Typ, COUNT(*) FROM Sheet GROUP BY Eq, Typ) p "
     "PIVOT (SUM(c) FOR Typ IN ([0], [1])) pv ORDER BY Eq",
     false},
};

TEST_P(OneLevelPivotCases, GivesTheRowsOfTheTwoGroupings) {
    const TCase& c = GetParam();
    const database::tsql::TTranslation plain = Translate(c.Query, false);
    const database::tsql::TTranslation cheaper = Translate(c.Query, true);
    const TResult expected = RowsOf(FDb, plain.Sql);
    ASSERT_GE(expected.Rows.size(), 2u) << "the two groupings themselves: " << plain.Sql;
    EXPECT_EQ(RowsOf(FDb, cheaper.Sql), expected) << cheaper.Sql;
    ASSERT_EQ(cheaper.Columns.size(), plain.Columns.size());
    for (std::size_t i = 0; i < plain.Columns.size(); ++i) {
        EXPECT_EQ(cheaper.Columns[i].Name, plain.Columns[i].Name);
        EXPECT_EQ(cheaper.Columns[i].Type, plain.Columns[i].Type) << plain.Columns[i].Name;
    }
    // One grouping less for each pivot written in one level.
    const std::size_t plainGroupings = Count(plain.Sql, "GROUP BY");
    const std::size_t groupings = Count(cheaper.Sql, "GROUP BY");
    if (c.OneLevel) {
        EXPECT_LT(groupings, plainGroupings) << cheaper.Sql;
    } else {
        EXPECT_EQ(cheaper.Sql, plain.Sql);
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrite, OneLevelPivotCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The cells by the rules of SQL Server's PIVOT, counted by hand from the rows above: NULL where
// no row of the breaker has the type, 0 where its codes are all NULL, whole numbers.
TEST_F(OneLevelPivot, CellsAreCountsOrNull) {
    const auto translation = Translate(
        "SELECT pv.* FROM (SELECT Eq, CASE Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 "
        "ELSE NULL END Typ, COUNT(Code) cnt FROM Sheet WHERE Del = 0 GROUP BY Eq, Typ) p "
        "PIVOT (SUM(cnt) FOR Typ IN ([0], [1])) AS pv ORDER BY pv.Eq",
        true);
    const TResult expected{{"Eq", "0", "1"},
                           {"INTEGER", "-", "-"},
                           {{"5:", "1:2", "5:"},
                            {"1:1", "1:2", "1:1"},
                            {"1:2", "5:", "1:0"},
                            {"1:3", "5:", "5:"},
                            {"1:6", "1:1", "1:1"}}};
    EXPECT_EQ(RowsOf(FDb, translation.Sql), expected) << translation.Sql;
}

// On the demo substation, the report's query groups each sheet once, streaming over its index:
// no grouping is sorted in a temporary b-tree, and the rows are those of the two groupings,
// in their order.
TEST(OneLevelPivotReport, GroupsEachSheetOnceOverItsIndex) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(db), SQLITE_OK);
    report::demo::CreateDemoSchema(db);
    report::demo::FillDemoDatabase(db, {60, 1, 7});
    report::demo::CreateDemoIndexes(db);
    const std::string query = R"(
        SELECT * FROM (
            SELECT Eq_Code, Out_Typ, COUNT(Code) cnt FROM [OperationSheet_Detail]
            WHERE DelRow = 0 AND Post_ID_Code = [dbo].[Get_ActivePost]()
            GROUP BY Eq_Code, Out_Typ) p
        PIVOT (SUM(cnt) FOR Out_Typ IN ([0], [1])) AS pv1
        UNION ALL
        SELECT * FROM (
            SELECT Eq_Code, CASE Opr_Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 ELSE NULL END
                   Opr_Typ, COUNT(Code) cnt FROM [Operation20kSheet_Detail]
            WHERE DelRow = 0 AND Post_ID_Code = [dbo].[Get_ActivePost]()
            GROUP BY Eq_Code, Opr_Typ) p
        PIVOT (SUM(cnt) FOR Opr_Typ IN ([0], [1])) AS pv1)";
    database::tsql::TSqliteCatalog catalog(db);
    const std::string plain = database::tsql::TranslateToSqlite(query, &catalog, {false});
    const std::string cheaper = database::tsql::TranslateToSqlite(query, &catalog);
    const TResult expected = RowsOf(db, plain);
    EXPECT_GE(expected.Rows.size(), 20u);
    EXPECT_EQ(RowsOf(db, cheaper), expected);
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + cheaper).c_str(), -1, &plan, nullptr),
              SQLITE_OK);
    int indexSearches = 0;
    while (sqlite3_step(plan) == SQLITE_ROW) {
        const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
        indexSearches += detail.find("Sheet_Detail USING COVERING INDEX") != std::string::npos;
    }
    sqlite3_finalize(plan);
    EXPECT_EQ(indexSearches, 2) << cheaper;
    sqlite3_close(db);
}

}  // namespace
