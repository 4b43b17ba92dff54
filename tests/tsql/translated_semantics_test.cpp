// What translated queries return when SQLite runs them: SQL Server's answers for "+", the text
// functions, dates, LIKE, collation and PIVOT.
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

// Gives each test its own in-memory database with the same small tables. Run translates a query
// with a catalog built on that connection and executes the result there; Value does the same for
// one expression.
class TranslatedQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // The ASSERT macros end the set-up at the first failure, and GoogleTest then skips the
        // test body but still calls TearDown. Closing a null handle does nothing, so that path
        // needs no check.
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        // SQLite functions belong to a connection, so they are registered on this one before a
        // query can call them, for example tsql_replace below.
        ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(FDb), SQLITE_OK);
        // A and B of Mixed have no declared type, so SQLite applies no conversion on insert: 1
        // stays an integer and '2' stays text. The other rows are chosen for edge cases: 'b' and
        // 'B' differ only in case, and Ops has a NULL Code and a Typ of 5 that the pivot below
        // does not list.
        const char* ddl = R"(
            CREATE TABLE Mixed (Id INTEGER, A, B);
            INSERT INTO Mixed VALUES (1, 1, '2'), (2, 'a', 'b'), (3, 1.5, '2'), (4, NULL, 'x'),
                                     (5, 2, 'x');
            CREATE TABLE Names (N TEXT);
            INSERT INTO Names VALUES ('b'), ('C'), ('a'), ('B');
            CREATE TABLE Ints (V INTEGER);
            INSERT INTO Ints VALUES (1), (2), (-4);
            CREATE TABLE Ops (Eq INTEGER, Typ INTEGER, Code INTEGER, Kind TEXT);
            INSERT INTO Ops VALUES (1, 0, 10, 'x'), (1, 0, 11, 'X'), (1, 1, 12, 'y'), (2, 1, 13, 'y'),
                                   (2, 5, 14, 'z'), (3, 0, NULL, 'x');
        )";
        ASSERT_EQ(sqlite3_exec(FDb, ddl, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDb);
    }
    // sqlite3_close refuses to close while a statement is still open, so code that prepares one on
    // FDb must finalize it before the test ends.
    void TearDown() override { sqlite3_close(FDb); }

    // All rows as text (nullopt for NULL); an SQLite error becomes "error: message".
    std::vector<TRow> Run(const std::string& tsql) {
        const database::tsql::TSqliteCatalog catalog(FDb);
        const std::string sql = database::tsql::TranslateToSqlite(tsql, &catalog);
        std::vector<TRow> rows;
        std::string error;
        if (!tsql_test::ReadRows(FDb, sql, rows, error)) {
            // Rows read before the failure are dropped, so a failed query gives exactly one row
            // with one column, and a test can compare the message like any other value.
            rows = {{"error: " + error}};
        }
        return rows;
    }

    // The first column of the single row that SELECT with the expression returns. A NULL result
    // and a missing row both give nullopt, so the row count is checked separately to tell them
    // apart.
    std::optional<std::string> Value(const std::string& expression) {
        const auto rows = Run("SELECT " + expression);
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() || rows[0].empty() ? std::nullopt : rows[0][0];
    }

    sqlite3* FDb = nullptr;
};

// An Expected of nullopt stands for SQL NULL, and a text starting with "error: " for a query that
// fails with that message.
struct TValueCase {
    const char* Expression;
    std::optional<std::string> Expected;
};

TEST_F(TranslatedQuery, ExpressionsGiveSqlServersValues) {
    // Some results follow from less obvious rules. SUBSTRING counts positions from 1 but lets the
    // range start earlier: start -1 with length 4 covers -1 to 2, of which 1 and 2 exist, giving
    // "ab". DATEDIFF counts the boundaries crossed, so one day from 2023-12-31 to 2024-01-01 is
    // both 1 month and 1 year. DATEADD keeps to the last day of a shorter month: 31 January plus a
    // month is 29 February 2024.
    const TValueCase cases[] = {
        {"'ab' + N'CD'", "abCD"},
        {"1 + '2'", "3"},
        {"' 7 ' + 1", "8"},
        {"1.5 + '2'", "3.5"},
        {"'x' + 1",
         "error: Conversion failed when converting the nvarchar value 'x' to data type int."},
        {"NULL + 'x'", std::nullopt},
        {"CAST(N'123456789012345678901234567890XYZ' AS NVARCHAR)",
         "123456789012345678901234567890"},
        {"CAST('ab' AS CHAR(4)) + '|'", "ab  |"},
        {"CAST(NULL AS NCHAR(4))", std::nullopt},
        {"CAST(N'سلام دنیا' AS NVARCHAR(4))", "سلام"},
        {"CAST(2.675 AS DECIMAL(5,2))", "2.68"},
        // Numbers from text: the whole text or nothing; the type's range or an overflow.
        {"CAST(' 42 ' AS INT)", "42"},
        {"CAST('' AS INT)", "0"},
        {"CAST('-7' AS SMALLINT)", "-7"},
        {"CAST(12.9 AS INT)", "12"},
        {"CAST(-12.9 AS BIGINT)", "-12"},
        {"CAST(NULL AS INT)", std::nullopt},
        {"CAST('12abc' AS INT)",
         "error: Conversion failed when converting the nvarchar value '12abc' to data type int."},
        {"CAST('abc' AS BIGINT)",
         "error: Conversion failed when converting the nvarchar value 'abc' to data type bigint."},
        {"CAST('1.5' AS INT)",
         "error: Conversion failed when converting the nvarchar value '1.5' to data type int."},
        {"CONVERT(INT, '0x10')",
         "error: Conversion failed when converting the nvarchar value '0x10' to data type int."},
        {"CAST(3000000000 AS INT)",
         "error: Arithmetic overflow error converting expression to data type int."},
        {"CAST(2147483647 AS INT)", "2147483647"},
        {"CAST(-2147483648 AS INT)", "-2147483648"},
        {"CAST(256 AS TINYINT)",
         "error: Arithmetic overflow error converting expression to data type tinyint."},
        {"CAST(-1 AS TINYINT)",
         "error: Arithmetic overflow error converting expression to data type tinyint."},
        {"CAST(32768 AS SMALLINT)",
         "error: Arithmetic overflow error converting expression to data type smallint."},
        {"CAST(1e19 AS BIGINT)",
         "error: Arithmetic overflow error converting expression to data type bigint."},
        {"CAST('3000000000' AS INT)",
         "error: The conversion of the nvarchar value '3000000000' overflowed an int column."},
        {"CAST('99999999999999999999' AS BIGINT)",
         "error: The conversion of the nvarchar value '99999999999999999999' overflowed an "
         "bigint column."},
        {"CAST(' 2.5 ' AS FLOAT)", "2.5"},
        {"CAST('' AS FLOAT)", "0.0"},
        {"CAST('1e3' AS FLOAT)", "1000.0"},
        {"CAST('12abc' AS FLOAT)", "error: Error converting data type nvarchar to float."},
        {"CAST('inf' AS FLOAT)", "error: Error converting data type nvarchar to float."},
        {"CAST('0x1p3' AS REAL)", "error: Error converting data type nvarchar to float."},
        {"CAST('12.345' AS DECIMAL(5,2))", "12.35"},
        {"CAST('' AS DECIMAL(5,2))", "error: Error converting data type nvarchar to numeric."},
        {"CAST('1,5' AS MONEY)", "error: Error converting data type nvarchar to numeric."},
        {"LEN('ab  ')", "2"},
        {"LEN(N'سلام')", "4"},
        {"RIGHT('abc', 2)", "bc"},
        {"RIGHT('abc', 0)", ""},
        {"RIGHT('abc', 5)", "abc"},
        {"RIGHT('abc', -1)", "error: Invalid length parameter passed to the right function."},
        {"SUBSTRING('abcdef', 0, 3)", "ab"},
        {"SUBSTRING('abcdef', -1, 4)", "ab"},
        {"SUBSTRING('abcdef', 3, 2)", "cd"},
        {"SUBSTRING(N'سلام', 2, 2)", "لا"},
        {"CHAR(65)", "A"},
        {"CHAR(128)", "€"},
        {"CHAR(300)", std::nullopt},
        {"CHAR(13) + CHAR(10)", "\r\n"},
        {"REPLACE('aXbx', 'x', '-')", "a-b-"},
        {"UPPER('abc') + LOWER('DEF')", "ABCdef"},
        {"LTRIM('  a ') + '|' + RTRIM(' b  ') + '|'", "a | b|"},
        {"ISNULL(NULL, 'd')", "d"},
        {"COALESCE(NULL, NULL, 3)", "3"},
        {"DATEADD(day, 1, '2024-02-28')", "2024-02-29 00:00:00.000"},
        {"DATEADD(month, 1, '2024-01-31')", "2024-02-29 00:00:00.000"},
        {"DATEADD(yy, -1, '2024/02/29 10:30')", "2023-02-28 10:30:00.000"},
        {"DATEDIFF(day, '2024-01-01', '2024-03-01')", "60"},
        {"CONVERT(VARCHAR(10), DATEADD(day, 1, '2024-12-31'), 111)", "2025/01/01"},
        {"CONVERT(VARCHAR(19), CAST('2024-05-06 07:08:09.5' AS DATETIME), 120)",
         "2024-05-06 07:08:09"},
        {"DATEDIFF(month, '2023-12-31', '2024-01-01')", "1"},
        {"DATEDIFF(year, '2023-12-31', '2024-01-01')", "1"},
        {"DATEADD(day, 1, 'not a date')",
         "error: Conversion failed when converting date and/or time from character string."},
        {"CASE WHEN 'abc' = 'ABC' THEN 1 ELSE 0 END", "1"},
        {"CASE WHEN 'b' LIKE '[a-c]' AND 'd' LIKE '[^a-c]' AND '5%' LIKE '5[%]' "
         "AND 'A_b' LIKE 'a!_B' ESCAPE '!' THEN 1 ELSE 0 END",
         "1"},
        {"CASE WHEN 'abc' LIKE 'a[^b]c' THEN 1 ELSE 0 END", "0"},
        {"IIF(2 > 1, 'yes', 'no')", "yes"},
        {"7 / 2", "3"},
        {"7 % (3 - 3)", "error: Divide by zero error encountered."},
        {"1.0 / 0", "error: Divide by zero error encountered."},
    };
    for (const TValueCase& c : cases) {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the
        // streamed expression tells which row of the table failed.
        EXPECT_EQ(Value(c.Expression), c.Expected) << c.Expression;
    }
}

// No function makes a text longer than the connection's value limit: nine nested REPLACEs that
// would grow a text ten-fold each time fail, instead of taking all memory.
TEST_F(TranslatedQuery, TextsHaveALimitThatNoFunctionPasses) {
    // Ten characters grown ten-fold nine times would be 10^10 characters.
    std::string nested = "'xxxxxxxxxx'";
    for (int i = 0; i < 9; ++i)
        nested = "REPLACE(" + nested + ", 'x', 'xxxxxxxxxx')";
    // The failure of an inner REPLACE ends the whole statement, so LEN yields the message and no
    // number.
    EXPECT_EQ(Value("LEN(" + nested + ")"), "error: string or blob too big");
    // Matching ignores case and has to retry from the next character after a partial match: in
    // 'aaaab' the first three a's stay and the fourth pairs with b, giving "aaa-".
    EXPECT_EQ(Value("REPLACE('aaaab aAb ab', 'AB', '-')"), "aaa- a- -");
    // Matches do not overlap. After 'aba' at the start the search goes on at the following b, so
    // the match beginning at the third character is passed over and the last three characters form
    // the second one.
    EXPECT_EQ(Value("REPLACE('abababa', 'aba', 'x')"), "xbx");

    // Up to the limit the text is made, and the search is linear also for a pattern that almost
    // matches everywhere (SQLite's own SQL here, to make texts of millions of characters).
    const auto raw = [&](const std::string& sql) {
        // Runs the SQL untranslated and returns the first column of the first row, with a NULL
        // written as the text "NULL".
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        const unsigned char* text = nullptr;
        // Both the column text and the error message are copied into result before the statement
        // is finalized, because the column's pointer is valid only while the statement lives.
        std::string result =
            sqlite3_step(statement) == SQLITE_ROW
                ? ((text = sqlite3_column_text(statement, 0)) ? reinterpret_cast<const char*>(text)
                                                              : "NULL")
                : std::string("error: ") + sqlite3_errmsg(FDb);
        sqlite3_finalize(statement);
        return result;
    };
    // hex writes two characters for a byte, so a blob of half / 2 bytes becomes half zeros. With a
    // limit of 1000, half is 500, the blob has 250 bytes and the text 500 characters. The lengths
    // expected below are exact only if half is even.
    const int half = database::tsql::kMaxValueBytes / 2;
    const std::string zeros = "hex(zeroblob(" + std::to_string(half / 2) + "))";  // half the limit
    // Every pair of zeros becomes one character, so half zeros shrink to half / 2.
    EXPECT_EQ(raw("SELECT length(tsql_replace(" + zeros + ", '00', 'b'))"),
              std::to_string(half / 2));
    // The pattern is 4096 zeros and an x, which the text does not contain, so it comes back with
    // its length unchanged. A search that restarts at each position would compare about 4096
    // characters there before failing, which over a text this long takes far too much time.
    EXPECT_EQ(raw("SELECT length(tsql_replace(" + zeros + ", hex(zeroblob(2048)) || 'x', 'c'))"),
              std::to_string(half));
    // Tripling half the limit gives one and a half times the limit, so this must fail.
    EXPECT_EQ(raw("SELECT length(tsql_replace(" + zeros + ", '0', '000'))"),
              "error: string or blob too big");
    // The limit is the connection's: SQLite's own functions keep it too.
    EXPECT_EQ(raw("SELECT length(replace(" + zeros + ", '0', '000'))"),
              "error: string or blob too big");
}

TEST_F(TranslatedQuery, PlusOfUntypedColumnsFollowsTheRunTimeValues) {
    // Row 5 is left out because its 2 + 'x' would fail the whole query. In the others one number
    // is enough to make "+" an addition, 1 + '2' being 3, while two texts are joined and a NULL
    // operand gives NULL.
    const auto rows = Run("SELECT Id, A + B FROM Mixed WHERE Id < 5 ORDER BY Id");
    const std::vector<TRow> expected = {{"1", "3"}, {"2", "ab"}, {"3", "3.5"}, {"4", std::nullopt}};
    EXPECT_EQ(rows, expected);
    // A number with a text that is not a number fails the query, as on SQL Server.
    const auto failed = Run("SELECT A + B FROM Mixed WHERE Id = 5");
    // The row count is asserted first, since the next line indexes into the result.
    ASSERT_EQ(failed.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test that
    // leaves the rest of the message open.
    EXPECT_EQ(failed[0][0]->rfind("error: Conversion failed", 0), 0u);
}

TEST_F(TranslatedQuery, TextSortsAndGroupsWithoutCase) {
    // 'b' and 'B' are equal here and may come in either order, so just the two ends are checked. A
    // byte-wise sort would put 'b' first, because capitals have lower codes than small letters.
    const auto sorted = Run("SELECT N FROM Names ORDER BY N DESC, N");
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0][0], "C");
    EXPECT_EQ(sorted[3][0], "a");
    // Without case, 'B' is greater than 'a' and passes the filter; by bytes it would not. Either
    // spelling may then be the top row.
    const auto top = Run("SELECT TOP 1 N FROM Names WHERE N > 'a' ORDER BY N");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(top[0][0] == "b" || top[0][0] == "B");
    // The groups are a, C and the pair b and B, so the counts are 2, 1 and 1 and the pair sorts
    // first.
    const auto groups = Run("SELECT COUNT(*) FROM Names GROUP BY N ORDER BY COUNT(*) DESC");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0][0], "2");
    // By bytes the maximum would be 'b'.
    EXPECT_EQ(Run("SELECT MAX(N) FROM Names")[0][0], "C");
    EXPECT_EQ(Run("SELECT DISTINCT N FROM Names").size(), 3u);
    // 'A' equals the 'a' already in the table, so UNION adds no row.
    EXPECT_EQ(Run("SELECT N FROM Names UNION SELECT 'A'").size(), 3u);
    EXPECT_EQ(Run("SELECT COUNT(DISTINCT N) FROM Names")[0][0], "3");
}

TEST_F(TranslatedQuery, AggregatesOfIntegersStayIntegers) {
    // SUM 1 + 2 - 4 = -1; AVG -1/3 cut toward zero is 0, not the rounded -0.33.
    EXPECT_EQ(Run("SELECT SUM(V), AVG(V) FROM Ints")[0], (TRow{"-1", "0"}));
}

TEST_F(TranslatedQuery, TopInEachPartOfAUnion) {
    // Each part has its own TOP and ORDER BY: the largest V is 2, and the two smallest names are a
    // and then one of b and B. A single sort or limit over the whole union could not give these
    // three rows.
    const auto rows =
        Run("(SELECT TOP 1 V FROM Ints ORDER BY V DESC) UNION ALL "
            "(SELECT TOP 2 N FROM Names ORDER BY N)");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "2");
    EXPECT_EQ(rows[1][0], "a");
    EXPECT_TRUE(rows[2][0] == "b" || rows[2][0] == "B");
}

TEST_F(TranslatedQuery, PivotCountsPerGroupAndLeavesEmptyCellsNull) {
    // The inner query yields (Eq, Typ, cnt) as (1,0,2), (1,1,1), (2,1,1), (2,5,1) and (3,0,0).
    // PIVOT groups by Eq, the one column it does not name itself. The outer ORDER BY is needed
    // because the rows are compared in sequence.
    const auto rows =
        Run("SELECT pv.* FROM (SELECT Eq, Typ, COUNT(Code) cnt FROM Ops GROUP BY Eq, Typ) p "
            "PIVOT (SUM(cnt) FOR Typ IN ([0], [1])) pv ORDER BY pv.Eq");
    // A cell with no source row is NULL, since SUM of nothing is NULL, whereas the 0 of Eq 3 is a
    // real count passed through SUM.
    const std::vector<TRow> expected = {
        {"1", "2", "1"},
        {"2", std::nullopt, "1"},  // type 5 falls outside; the breaker still has its row
        {"3", "0", std::nullopt},  // a group whose codes are all NULL counts 0
    };
    EXPECT_EQ(rows, expected);
    // Two grouping columns; text pivot values compare without case.
    const auto byKind =
        Run("SELECT * FROM (SELECT Eq, Kind, Typ, Code FROM Ops) s "
            "PIVOT (COUNT(Code) FOR Kind IN ([x], [Y])) pv ORDER BY Eq, Typ");
    // Eq and Typ remain as the grouping columns. Codes 10 and 11 have the kinds 'x' and 'X' and
    // both count under [x], giving 2. COUNT makes an empty cell 0 instead of NULL, so the row for
    // Typ 5, whose kind z is not listed, stays with two zeros, and so does Eq 3, whose only Code
    // is NULL.
    const std::vector<TRow> expectedByKind = {{"1", "0", "2", "0"},
                                              {"1", "1", "0", "1"},
                                              {"2", "1", "0", "1"},
                                              {"2", "5", "0", "0"},
                                              {"3", "0", "0", "0"}};
    EXPECT_EQ(byKind, expectedByKind);
}

}  // namespace
