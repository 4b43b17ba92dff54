// The look-ups that grouped joins become, in the parts of a derived table whose rows the
// statement sorts before its select list, are computed after the sort from the row's copy of the
// key. Each query of the table must give the rows of its translation without the cheaper forms,
// in the same order, with the same names and value types, on data with breakers that have no
// readings, NULL keys and days, days that differ only in case, and a breaker in both parts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "sqlite_rows.h"

namespace {

class LookUpAfterSort : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(FDb), SQLITE_OK);
        // Num is unique across both tables, so the order of the rows is defined.
        const char* data = R"(
            CREATE TABLE Breakers (Eq INTEGER, Name TEXT, Num INTEGER);
            INSERT INTO Breakers VALUES (7, 'bay', 4), (3, 'Cell', 1), (11, 'Ab', 9),
                                        (1, 'Bay', 2), (NULL, 'none', 6), (9, 'zed', 8);
            CREATE TABLE Spares (Eq INTEGER, Name TEXT, Num INTEGER);
            INSERT INTO Spares VALUES (20, 'BAY', 3), (7, 'bay', 5), (21, NULL, 7);
            CREATE TABLE Readings (Eq INTEGER, Day TEXT, Value INTEGER);
            INSERT INTO Readings VALUES (7, '1403/02/01', 4), (1, '1403/01/09', 2),
                                        (7, '1403/01/01', 3), (9, NULL, 6), (9, 'b', 1),
                                        (9, 'B', 5), (NULL, '1399/01/01', 1), (3, NULL, 7);
            CREATE INDEX Readings_Eq ON Readings (Eq, Day);
            CREATE TABLE Checks (Eq INTEGER, Day TEXT, Value INTEGER);
            INSERT INTO Checks VALUES (20, '1402/05/05', 1), (7, '1401/01/01', 2),
                                      (7, '1404/01/01', 3), (21, NULL, 4);
            CREATE INDEX Checks_Eq ON Checks (Eq);
        )";
        ASSERT_EQ(sqlite3_exec(FDb, data, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDb);
    }
    static void TearDownTestSuite() { sqlite3_close(FDb); }

    static std::string Translate(const std::string& query, bool cheaper) {
        database::tsql::TSqliteCatalog catalog(FDb);
        return database::tsql::TranslateToSqlite(query, &catalog, {cheaper});
    }

    static sqlite3* FDb;
};

sqlite3* LookUpAfterSort::FDb = nullptr;

struct TCase {
    const char* Name;
    const char* Query;
    bool AfterSort;  // no look-up is left in the rows that are sorted
};

class LookUpAfterSortCases : public LookUpAfterSort, public ::testing::WithParamInterface<TCase> {};

// The two parts of the report's shape, each with its own grouped table.
#define PARTS                                                                              \
    "SELECT b.Name, b.Num, g.First, g.Last, b.Eq FROM Breakers b LEFT JOIN (SELECT Eq, "   \
    "MIN(Day) First, MAX(Day) Last FROM Readings GROUP BY Eq) g ON b.Eq = g.Eq UNION ALL " \
    "SELECT s.Name, s.Num, c.First, c.Last, s.Eq FROM Spares s LEFT JOIN (SELECT Eq, "     \
    "MIN(Day) First, MAX(Day) Last FROM Checks GROUP BY Eq) c ON s.Eq = c.Eq"
#define COUNT_ITEM "(SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N"

const TCase kCases[] = {
    {"TwoPartsEachWithItsTable", "SELECT a.*, " COUNT_ITEM " FROM (" PARTS ") a ORDER BY a.Num",
     true},
    {"DescendingWithTop", "SELECT TOP 4 a.*, " COUNT_ITEM " FROM (" PARTS ") a ORDER BY a.Num DESC",
     true},
    {"OnePart",
     "SELECT a.*, " COUNT_ITEM " FROM (SELECT b.Eq, g.Low, b.Num FROM Breakers b LEFT JOIN "
     "(SELECT Eq, MIN(Value) Low FROM Readings GROUP BY Eq) g ON b.Eq = g.Eq) a ORDER BY a.Num",
     true},
    // The key under another name, the parts' columns by star, the first part without a
    // look-up.
    {"OnlyTheLastPartLooksUp",
     "SELECT *, " COUNT_ITEM " FROM (SELECT Eq, Name, Num, Name AS Last FROM Spares UNION ALL "
     "SELECT b.*, g.Last FROM Breakers b LEFT JOIN (SELECT Eq AS K, MAX(Day) Last FROM "
     "Readings GROUP BY Eq) g ON g.K = b.Eq) a ORDER BY a.Num",
     true},

    // What must keep the look-ups before the sort.
    {"SortedByTheLookedUpColumn",
     "SELECT a.*, " COUNT_ITEM " FROM (" PARTS ") a ORDER BY a.First, a.Num", false},
    {"SortedByItsName", "SELECT a.*, " COUNT_ITEM " FROM (" PARTS ") a ORDER BY Last DESC, a.Num",
     false},
    {"FilteredByIt",
     "SELECT a.*, " COUNT_ITEM " FROM (" PARTS ") a WHERE a.Last > '1402' ORDER BY a.Num", false},
    {"ReadByAnotherItem",
     "SELECT a.*, a.First AS Again, " COUNT_ITEM " FROM (" PARTS ") a ORDER BY a.Num", false},
    {"ReadByASubquery",
     "SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Day = a.First) AS N FROM (" PARTS
     ") a ORDER BY a.Num",
     false},
    {"ReadUnqualified",
     "SELECT a.*, (SELECT COUNT(*) FROM Checks r WHERE r.Eq = Last) AS N FROM (" PARTS
     ") a ORDER BY a.Num",
     false},
    // The column's declared type is the last part's: a look-up has none, a column has one.
    {"LastPartDoesNotLookUp",
     "SELECT *, " COUNT_ITEM " FROM (SELECT b.*, g.Last FROM Breakers b LEFT JOIN "
     "(SELECT Eq AS K, MAX(Day) Last FROM Readings GROUP BY Eq) g ON g.K = b.Eq UNION ALL "
     "SELECT Eq, Name, Num, Name FROM Spares) a ORDER BY a.Num",
     false},
    // UNION compares whole rows: a NULL and a part's number in them would change which go.
    {"UnionWithoutAll",
     "SELECT a.*, " COUNT_ITEM " FROM (SELECT b.Name, g.First, b.Eq FROM Breakers b LEFT JOIN "
     "(SELECT Eq, MIN(Day) First FROM Readings GROUP BY Eq) g ON b.Eq = g.Eq UNION "
     "SELECT s.Name, c.First, s.Eq FROM Spares s LEFT JOIN (SELECT Eq, MIN(Day) First "
     "FROM Checks GROUP BY Eq) c ON s.Eq = c.Eq) a ORDER BY a.Eq, a.Name",
     false},
    // The part does not give its key: the sorted rows have nothing to look up by.
    {"KeyNotGiven",
     "SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Value = a.Num) AS N FROM "
     "(SELECT b.Name, b.Num, g.Low FROM Breakers b LEFT JOIN (SELECT Eq, MIN(Value) Low "
     "FROM Readings GROUP BY Eq) g ON b.Eq = g.Eq) a ORDER BY a.Num",
     false},
};

#undef PARTS
#undef COUNT_ITEM

// The text of the rows that are sorted: the derived table that holds the ORDER BY.
std::string SortedPart(const std::string& sql) {
    const std::size_t end = sql.rfind(" ORDER BY ");
    const std::size_t start = sql.find(" FROM (SELECT * FROM (");
    return start == std::string::npos || end == std::string::npos || end < start
               ? std::string()
               : sql.substr(start, end - start);
}

TEST_P(LookUpAfterSortCases, GivesTheRowsOfThePlainForm) {
    const TCase& c = GetParam();
    const std::string plain = Translate(c.Query, false);
    const std::string cheaper = Translate(c.Query, true);
    const tsql_test::TTypedRows expected = tsql_test::TypedRowsOf(FDb, plain);
    ASSERT_GE(expected.Rows.size(), 4u) << "the plain form itself: " << plain;
    EXPECT_EQ(tsql_test::TypedRowsOf(FDb, cheaper), expected) << cheaper;
    const std::string sorted = SortedPart(cheaper);
    ASSERT_FALSE(sorted.empty()) << "the rows are sorted first: " << cheaper;
    const bool lookUpsInSortedRows = sorted.find("(SELECT min(") != std::string::npos ||
                                     sorted.find("(SELECT max(") != std::string::npos;
    EXPECT_EQ(lookUpsInSortedRows, !c.AfterSort) << cheaper;
}

INSTANTIATE_TEST_SUITE_P(Rewrite, LookUpAfterSortCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
