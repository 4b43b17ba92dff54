// The adapter from a table of SQL Server inputs to the SQLite SQL they must give, or the error.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/translator.h"
#include "test_catalog.h"

using database::tsql::ETranslateError;
using database::tsql::TranslateToSqlite;

namespace {

// One row of the translation table. The name generator below turns Name into the last part of the
// test's name, so it has to be unique in the table and may hold only ASCII letters, digits and
// underscores.
struct TCase {
    const char* Name;
    // T-SQL as a client would send it, line breaks and comments included. In a row that starts
    // with hex escapes, an escape swallows every hex digit that follows it. There the S of SELECT
    // ends it, but text starting with A to F would have to go into a separate string literal.
    const char* Input;
    // Compared byte for byte, so blanks, parentheses and names made by the translator, such as
    // "tsql_top_1", "tsql_in_1" or "_compound1", are part of the contract. A change in how the
    // translator numbers or brackets things shows up here even when the SQL means the same. Raw
    // string literals let the double quotes around names stand unescaped.
    const char* Expected;
};

// Every expected translation must also be accepted by SQLite on the same objects.
class TranslationTable : public ::testing::TestWithParam<TCase> {
protected:
    // Runs once before the first row, so all rows share one connection. That works because the
    // rows only prepare statements and never change the data or the schema. An ASSERT that fails
    // leaves this function at once, and the steps after it are skipped.
    static void SetUpTestSuite() {
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        // SQLite looks up function names when it prepares a statement, so expected texts with
        // tsql_add, tsql_like, tsql_int and the like would fail with "no such function" if this
        // had not run.
        ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(FDb), SQLITE_OK);
        // Stands for a function that the connection itself supplies: "[dbo].[Shift](Id)" has to
        // come out as "Shift"("Id") and still prepare. The two null pointers at the end are the
        // step and final callbacks, and leaving them out makes this a scalar function instead of
        // an aggregate. The lambda captures nothing, which is what lets it convert to the C
        // function pointer SQLite wants.
        ASSERT_EQ(sqlite3_create_function(
                      FDb, "Shift", 1, SQLITE_UTF8, nullptr,
                      [](sqlite3_context* c, int, sqlite3_value** v) {
                          // Reading v[0] needs no check of the count, because the function is
                          // registered for exactly one argument and SQLite rejects a call with any
                          // other number while preparing.
                          sqlite3_result_int64(c, sqlite3_value_int64(v[0]) + 1);
                      },
                      nullptr, nullptr),
                  SQLITE_OK);
        // The translator learns about tables from a TTestCatalog object, SQLite from this DDL.
        // Nothing else ties the two together, so a table or column known to the catalog but absent
        // here makes a row translate as expected and then fail to prepare.
        ASSERT_EQ(sqlite3_exec(FDb, tsql_test::TTestCatalog::Ddl(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // sqlite3_close refuses with SQLITE_BUSY while a statement is still open, so each test has to
    // finalize what it prepared. A null handle is accepted and does nothing.
    static void TearDownTestSuite() { sqlite3_close(FDb); }

    // Static because googletest builds a new fixture object for each row, while the connection has
    // to outlast them all and is filled in by a static function.
    static sqlite3* FDb;
};

sqlite3* TranslationTable::FDb = nullptr;

// Checks each row twice: the text must match, and SQLite must be able to compile it. Both checks
// are EXPECTs, so a row whose text differs still reports whether SQLite would take what was
// produced.
TEST_P(TranslationTable, GivesTheSqliteSql) {
    const TCase& c = GetParam();
    const tsql_test::TTestCatalog catalog;
    // An ETranslateError is not caught here. A row that is refused by mistake therefore fails as
    // an unexpected exception, without reaching the comparison.
    const std::string sql = TranslateToSqlite(c.Input, &catalog);
    EXPECT_EQ(sql, c.Expected);
    sqlite3_stmt* statement = nullptr;
    // Preparing resolves tables, columns and functions but runs nothing, so this shows that the
    // SQL is valid, not that it gives the right rows. The -1 makes SQLite read up to the
    // terminating zero.
    EXPECT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(FDb);
    // Needs no condition: after a failed prepare the pointer is null, and finalizing null does
    // nothing.
    sqlite3_finalize(statement);
}

// Names come out quoted without database or schema, and operators fully bracketed. Where SQL
// Server's result depends on a type, the catalog's column type picks the form: "Name + N'x'" joins
// with ||, "Id + Amount" adds, and a mixed or untyped pair goes to tsql_add. For CHAR(4) with Id
// 7, four blanks are appended to '7' and the first four characters kept, giving '7' and three
// blanks. A character type without a length is cut at 30, as in SQL Server.
const TCase
    kTranslations[] =
        {
            // TOP, also inside scalar sub-queries and in parts of a compound
            {"TopAfterOrderBy", "SELECT TOP 1 Name FROM dbo.T ORDER BY Id DESC",
             R"(SELECT "Name" AS "Name" FROM "T" ORDER BY "Id" DESC LIMIT 1)"},
            {"TopInParenthesesAndThreePartName", "SELECT TOP (2) [Name] FROM [Ops_db].[dbo].[T]",
             R"(SELECT "Name" AS "Name" FROM "T" LIMIT 2)"},
            {"TopInCorrelatedScalarSubquery",
             "SELECT (SELECT TOP 1 t2.Name FROM T t2 WHERE t2.Id > t.Id ORDER BY t2.Id) AS "
             "NextName "
             "FROM T t",
             R"(SELECT (SELECT "t2"."Name" AS "Name" FROM "T" AS "t2" WHERE ("t2"."Id" > "t"."Id") ORDER BY "t2"."Id" LIMIT 1) AS "NextName" FROM "T" AS "t")"},
            {"TopInOnePartOfAUnion",
             "SELECT TOP 1 Id FROM T UNION ALL SELECT Eq FROM Ops ORDER BY 1",
             R"(SELECT * FROM (SELECT "Id" AS "Id" FROM "T" LIMIT 1) AS "tsql_top_1" UNION ALL SELECT "Eq" AS "Eq" FROM "Ops" ORDER BY 1)"},
            {"OffsetFetch", "SELECT Id FROM T ORDER BY Id OFFSET 5 ROWS FETCH NEXT 10 ROWS ONLY",
             R"(SELECT "Id" AS "Id" FROM "T" ORDER BY "Id" LIMIT 10 OFFSET 5)"},

            // "+" by data type precedence
            {"PlusOfTextsJoins", "SELECT Name + N'x' FROM T", R"(SELECT ("Name" || 'x') FROM "T")"},
            {"PlusOfNumbersAdds", "SELECT Id + Amount FROM T",
             R"(SELECT ("Id" + "Amount") FROM "T")"},
            {"PlusOfTextAndNumberConvertsAtRunTime", "SELECT Name + Id FROM T",
             R"(SELECT tsql_add("Name", "Id") FROM "T")"},
            {"PlusOfUntypedColumnsDecidesAtRunTime", "SELECT A + B FROM Loose",
             R"(SELECT tsql_add("A", "B") FROM "Loose")"},
            {"PlusWithNullStaysNull", "SELECT NULL + Name FROM T",
             R"(SELECT (NULL || "Name") FROM "T")"},
            {"PlusOfCastAndCharacters",
             "SELECT CAST(Id AS NVARCHAR)+'/'+Code+CHAR(13)+CHAR(10) FROM T",
             R"(SELECT ((((substr(CAST("Id" AS TEXT), 1, 30) || '/') || "Code") || char(13)) || char(10)) FROM "T")"},
            {"PlusThroughDerivedTableKeepsTypes",
             "SELECT d.N + d.C FROM (SELECT Id N, Code C FROM T) d",
             R"(SELECT tsql_add("d"."N", "d"."C") FROM (SELECT "Id" AS "N", "Code" AS "C" FROM "T") AS "d")"},

            // CAST and CONVERT with character types and lengths
            {"CastWithLength", "SELECT CAST(Name AS NVARCHAR(5)) FROM T",
             R"(SELECT substr(CAST("Name" AS TEXT), 1, 5) FROM "T")"},
            {"CastToMaxIsNotCut", "SELECT CAST(Name AS VARCHAR(MAX)) FROM T",
             R"(SELECT CAST("Name" AS TEXT) FROM "T")"},
            {"CastToFixedLengthPads", "SELECT CAST(Id AS CHAR(4)) FROM T",
             R"(SELECT substr((CAST("Id" AS TEXT) || printf('%*s', 4, '')), 1, 4) FROM "T")"},
            {"ConvertWithLength", "SELECT CONVERT(NVARCHAR(3), Amount) FROM T",
             R"(SELECT substr(CAST("Amount" AS TEXT), 1, 3) FROM "T")"},
            {"ConvertWithoutLengthIs30", "SELECT CONVERT(varchar, Amount) FROM T",
             R"(SELECT substr(CAST("Amount" AS TEXT), 1, 30) FROM "T")"},
            {"ConvertStyleOfTextChangesNothing", "SELECT CONVERT(VARCHAR(10), Code, 111) FROM T",
             R"(SELECT substr(CAST("Code" AS TEXT), 1, 10) FROM "T")"},
            {"ConvertStyleOfADate", "SELECT CONVERT(NVARCHAR(10), GETDATE(), 111)",
             R"(SELECT substr(CAST(strftime('%Y/%m/%d', strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')) AS TEXT), 1, 10))"},
            {"CastToDecimalRounds", "SELECT CAST(Amount AS DECIMAL(10,2)) FROM T",
             R"(SELECT round(tsql_real("Amount", 1), 2) FROM "T")"},
            {"CastToInt", "SELECT CAST(Name AS INT) FROM T",
             R"(SELECT tsql_int("Name", 32) FROM "T")"},

            // Schema-qualified calls
            {"OneRowViewAsFunction", "SELECT [dbo].[Get_ActivePost]()",
             R"(SELECT (SELECT "Get_ActivePost" FROM "Get_ActivePost" LIMIT 1))"},
            {"OneRowViewWithBlankBeforeParenthesis",
             "SELECT Name FROM T WHERE Id = dbo.Get_ActivePost ()",
             R"(SELECT "Name" AS "Name" FROM "T" WHERE ("Id" = (SELECT "Get_ActivePost" FROM "Get_ActivePost" LIMIT 1)))"},
            {"FunctionOfTheConnection", "SELECT [dbo].[Shift](Id) FROM T",
             R"(SELECT "Shift"("Id") FROM "T")"},

            // PIVOT to conditional aggregation
            {"PivotWithOneGroupingColumn",
             "SELECT * FROM (SELECT Eq, Typ, Cnt FROM Ops) p PIVOT (SUM(Cnt) FOR Typ IN ([0], "
             "[1])) AS "
             "pv",
             R"(SELECT * FROM (SELECT "p"."Eq" AS "Eq", sum(CASE WHEN ("p"."Typ" = 0) THEN "p"."Cnt" END) AS "0", sum(CASE WHEN ("p"."Typ" = 1) THEN "p"."Cnt" END) AS "1" FROM (SELECT "Eq" AS "Eq", "Typ" AS "Typ", "Cnt" AS "Cnt" FROM "Ops") AS "p" GROUP BY "p"."Eq") AS "pv")"},
            {"PivotOverTableGroupsByEveryOtherColumn",
             "SELECT pv.* FROM Readings PIVOT (MAX(Value) FOR Kind IN ([A], [b])) pv",
             R"(SELECT "pv".* FROM (SELECT "Readings"."Eq" AS "Eq", "Readings"."Day" AS "Day", max(CASE WHEN (("Readings"."Kind" COLLATE NOCASE) = 'A') THEN "Readings"."Value" END) AS "A", max(CASE WHEN (("Readings"."Kind" COLLATE NOCASE) = 'b') THEN "Readings"."Value" END) AS "b" FROM "Readings" GROUP BY "Readings"."Eq", "Readings"."Day" COLLATE NOCASE) AS "pv")"},
            {"PivotOverMappedColumnUsesItsType",
             "SELECT * FROM (SELECT Eq, CASE Typ WHEN 0 THEN 1 ELSE 0 END Typ, Cnt FROM Ops) p "
             "PIVOT (SUM(Cnt) FOR Typ IN ([1])) pv",
             R"(SELECT * FROM (SELECT "p"."Eq" AS "Eq", sum(CASE WHEN ("p"."Typ" = 1) THEN "p"."Cnt" END) AS "1" FROM (SELECT "Eq" AS "Eq", CASE "Typ" WHEN 0 THEN 1 ELSE 0 END AS "Typ", "Cnt" AS "Cnt" FROM "Ops") AS "p" GROUP BY "p"."Eq") AS "pv")"},
            {"PivotOnUntypedColumnComparesByRunTimeType",
             "SELECT * FROM Loose PIVOT (COUNT(C) FOR A IN ([7])) x",
             R"(SELECT * FROM (SELECT "Loose"."B" AS "B", count(CASE WHEN CASE WHEN (typeof("Loose"."A") IN ('integer', 'real')) THEN ("Loose"."A" = 7) ELSE (("Loose"."A" COLLATE NOCASE) = '7') END THEN "Loose"."C" END) AS "7" FROM "Loose" GROUP BY "Loose"."B" COLLATE NOCASE) AS "x")"},

            // Text compares and sorts without regard to ASCII case; numbers keep plain comparisons
            {"TextComparisonAndOrder", "SELECT Id FROM T WHERE Name = N'abc' ORDER BY Name",
             R"(SELECT "Id" AS "Id" FROM "T" WHERE (("Name" COLLATE NOCASE) = 'abc') ORDER BY "Name" COLLATE NOCASE)"},
            {"NumbersInListAndLike", "SELECT Name FROM T WHERE Id IN (1, 2) AND Code NOT LIKE 'k%'",
             R"(SELECT "Name" AS "Name" FROM "T" WHERE (("Id" IN (1, 2)) AND ("Code" NOT LIKE 'k%')))"},
            {"LikeWithCharacterClass", "SELECT Id FROM T WHERE Code LIKE '[a-c]%'",
             R"(SELECT "Id" AS "Id" FROM "T" WHERE tsql_like("Code", '[a-c]%'))"},
            {"MinOfText", "SELECT MIN(Code), MAX(Id) FROM T",
             R"(SELECT min(("Code" COLLATE NOCASE)), max("Id") FROM "T")"},

            // Names, literals, aliases, joins
            {"QuotedNamesAndAliases",
             "SELECT [A] AS [the \"A\"], [l 2].B 'b', c = \"l 2\".C FROM [Loose] [l 2] ",
             R"(SELECT "A" AS "the ""A""", "l 2"."B" AS "b", "l 2"."C" AS "c" FROM "Loose" AS "l 2")"},
            {"NationalLiteralWithQuote", "SELECT N'it''s', 0x1F, .5",
             R"(SELECT 'it''s', X'1F', 0.5)"},
            {"EveryJoinKind",
             "SELECT t.Id FROM T t LEFT JOIN Ops o ON o.Eq = t.Id FULL OUTER JOIN Readings r ON "
             "r.Eq = "
             "t.Id INNER JOIN Loose ON 1 = 1 CROSS JOIN Ops o2",
             R"(SELECT "t"."Id" AS "Id" FROM "T" AS "t" LEFT OUTER JOIN "Ops" AS "o" ON ("o"."Eq" = "t"."Id") FULL OUTER JOIN "Readings" AS "r" ON ("r"."Eq" = "t"."Id") JOIN "Loose" ON (1 = 1) CROSS JOIN "Ops" AS "o2")"},
            {"GroupHavingDistinct",
             "SELECT DISTINCT Eq, COUNT(*) n FROM Ops GROUP BY Eq, Note HAVING COUNT(*) > 1",
             R"(SELECT DISTINCT "Eq" AS "Eq", count(*) AS "n" FROM "Ops" GROUP BY "Eq", "Note" COLLATE NOCASE HAVING (count(*) > 1))"},
            {"HavingOverTheWholeTable", "SELECT COUNT(*) FROM T HAVING MIN(Id) > 0",
             R"(SELECT count(*) FROM "T" HAVING (min("Id") > 0))"},
            {"DistinctTextIgnoresCase",
             "SELECT DISTINCT Note, COUNT(DISTINCT Note) FROM Ops GROUP BY Note",
             R"(SELECT DISTINCT ("Note" COLLATE NOCASE) AS "Note", count(DISTINCT ("Note" COLLATE NOCASE)) FROM "Ops" GROUP BY "Note" COLLATE NOCASE)"},
            {"ExistsBetweenIsNullCase",
             "SELECT CASE WHEN Id BETWEEN 1 AND 3 THEN 'low' ELSE NULL END FROM T WHERE EXISTS "
             "(SELECT 1 FROM Ops WHERE Ops.Eq = T.Id AND Note IS NOT NULL)",
             R"(SELECT CASE WHEN ("Id" BETWEEN 1 AND 3) THEN 'low' ELSE NULL END FROM "T" WHERE EXISTS (SELECT 1 FROM "Ops" WHERE (("Ops"."Eq" = "T"."Id") AND ("Note" IS NOT NULL))))"},
            {"InSubqueryOfText", "SELECT Id FROM T WHERE Code IN (SELECT Note FROM Ops)",
             R"(SELECT "Id" AS "Id" FROM "T" WHERE (("Code" COLLATE NOCASE) IN (SELECT "Note" AS "Note" FROM "Ops")))"},
            {"IntersectBindsTighterThanUnion",
             "SELECT Id FROM T UNION SELECT Eq FROM Ops INTERSECT SELECT Eq FROM Readings",
             R"(SELECT "Id" AS "Id" FROM "T" UNION SELECT * FROM (SELECT "Eq" AS "Eq" FROM "Ops" INTERSECT SELECT "Eq" AS "Eq" FROM "Readings") AS "_compound1")"},
            {"UnionOfTextIgnoresCase", "SELECT Name FROM T UNION SELECT Note FROM Ops",
             R"(SELECT ("Name" COLLATE NOCASE) AS "Name" FROM "T" UNION SELECT "Note" AS "Note" FROM "Ops")"},
            // The recursive table's columns are not typed before its body is read: "+" decides at
            // run time.
            {"CommonTableExpression",
             "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT MAX(i) FROM "
             "n",
             R"(WITH "n"("i") AS (SELECT 1 UNION ALL SELECT tsql_add("i", 1) FROM "n" WHERE ("i" < 3)) SELECT max("i") FROM "n")"},
            {"CommentsAndTrailingSemicolon",
             "\xEF\xBB\xBFSELECT /* a /* nested */ comment */ Id -- tail\r\nFROM T;",
             R"(SELECT "Id" AS "Id" FROM "T")"},
            {"Functions",
             "SELECT ISNULL(Name, ''), COALESCE(Code, Name, 'x'), LEN(Name), LEFT(Name, 2), "
             "RIGHT(Name, 2), SUBSTRING(Name, 2, 3), UPPER(Name), LTRIM(RTRIM(Name)), "
             "REPLACE(Name, 'a', 'b') FROM T",
             R"(SELECT ifnull("Name", ''), coalesce("Code", "Name", 'x'), length(rtrim("Name", ' ')), substr("Name", 1, 2), tsql_right("Name", 2), substr("Name", 2, 3), upper("Name"), ltrim(rtrim("Name", ' '), ' '), tsql_replace("Name", 'a', 'b') FROM "T")"},
            {"DateFunctions",
             "SELECT DATEADD(day, 1, Code), DATEDIFF(mm, Code, GETDATE()), YEAR(Code) FROM T",
             R"(SELECT tsql_dateadd('day', 1, "Code"), tsql_datediff('month', "Code", strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')), tsql_datepart('year', "Code") FROM "T")"},
            {"AverageOfIntegersStaysInteger", "SELECT AVG(Id), AVG(Amount) FROM T",
             R"(SELECT CAST(avg("Id") AS INTEGER), avg("Amount") FROM "T")"},

            // Renamed functions keep their arguments; their result types decide what "+" is.
            {"RenamedFunctionsAndTheirTypes",
             "SELECT NULLIF(Name, 'x') + Code, ABS(Amount) + Id, UNICODE(Name) + 1, "
             "LOWER(Code) + Name, ISNULL(NULL, Name) + Code, ABS(Name) + Id, "
             "COALESCE(NULL, Id, Amount) + 1 FROM T",
             R"(SELECT (nullif("Name", 'x') || "Code"), (abs("Amount") + "Id"), (unicode("Name") + 1), (lower("Code") || "Name"), (ifnull(NULL, "Name") || "Code"), tsql_add(abs("Name"), "Id"), (coalesce(NULL, "Id", "Amount") + 1) FROM "T")"},

            // A scalar sub-query with TOP 1: its IN list joins, its value is computed last
            {"TopOneSubqueryJoinsItsListAndComputesItsValueLast",
             "SELECT (SELECT TOP 1 CAST(Value AS NVARCHAR) + Day FROM Readings WHERE Value <> 0 "
             "AND Eq IN (SELECT Eq FROM Ops WHERE Typ = t.Id) ORDER BY Day DESC) AS Latest FROM T "
             "t",
             R"(SELECT (SELECT (substr(CAST("tsql_row_2"."tsql_c1" AS TEXT), 1, 30) || "tsql_row_2"."tsql_c2") FROM (SELECT "Readings"."Value" AS "tsql_c1", "Readings"."Day" AS "tsql_c2" FROM "Readings", "Ops" AS "tsql_in_1" WHERE (("Readings"."Value" <> 0) AND (("Readings"."Eq" = "tsql_in_1"."Eq") AND ("tsql_in_1"."Typ" = "t"."Id"))) ORDER BY "Readings"."Day" COLLATE NOCASE DESC LIMIT 1) AS "tsql_row_2") AS "Latest" FROM "T" AS "t")"},
            {"TopOneSubqueryRequalifiesTheListsAlias",
             "SELECT (SELECT TOP 1 Day FROM Readings r WHERE r.Eq IN (SELECT o.Eq FROM Ops o "
             "WHERE o.Typ = 1) ORDER BY r.Day) AS D",
             R"(SELECT (SELECT "r"."Day" AS "Day" FROM "Readings" AS "r", "Ops" AS "tsql_in_1" WHERE (("r"."Eq" = "tsql_in_1"."Eq") AND ("tsql_in_1"."Typ" = 1)) ORDER BY "r"."Day" COLLATE NOCASE LIMIT 1) AS "D")"},
            {"TopOneSubqueryKeepsAListWhoseTableWouldTakeAnOuterName",
             "SELECT (SELECT TOP 1 Name FROM T WHERE Id IN (SELECT Cnt FROM Ops WHERE Typ = 1) "
             "AND Id <> Eq ORDER BY Name) AS N FROM Readings",
             R"(SELECT (SELECT "Name" AS "Name" FROM "T" WHERE (("Id" IN (SELECT "Cnt" AS "Cnt" FROM "Ops" WHERE ("Typ" = 1))) AND ("Id" <> "Eq")) ORDER BY "Name" COLLATE NOCASE LIMIT 1) AS "N" FROM "Readings")"},
            {"TopOneSubqueryKeepsANotInList",
             "SELECT (SELECT TOP 1 Day FROM Readings WHERE Eq NOT IN (SELECT Eq FROM Ops) ORDER BY "
             "Day) AS D",
             R"(SELECT (SELECT "Day" AS "Day" FROM "Readings" WHERE ("Eq" NOT IN (SELECT "Eq" AS "Eq" FROM "Ops")) ORDER BY "Day" COLLATE NOCASE LIMIT 1) AS "D")"},
            {"TopOneSubqueryOrderedByItsValueComputesItInPlace",
             "SELECT (SELECT TOP 1 Value + 1 AS V FROM Readings ORDER BY V DESC) AS V",
             R"(SELECT (SELECT ("Value" + 1) AS "V" FROM "Readings" ORDER BY "V" DESC LIMIT 1) AS "V")"},
            {"TopTwoKeepsItsInList",
             "SELECT COUNT(*) FROM (SELECT TOP 2 Day FROM Readings WHERE Eq IN (SELECT Eq FROM "
             "Ops)) d",
             R"(SELECT count(*) FROM (SELECT "Day" AS "Day" FROM "Readings" WHERE ("Eq" IN (SELECT "Eq" AS "Eq" FROM "Ops")) LIMIT 2) AS "d")"},
};

// ValuesIn copies the rows, and the lambda replaces the default numbering, so a failure reads
// Adapter/TranslationTable.GivesTheSqliteSql/TopAfterOrderBy instead of ending in an index. Rows
// can then be inserted or moved without renaming the others.
INSTANTIATE_TEST_SUITE_P(Adapter, TranslationTable, ::testing::ValuesIn(kTranslations),
                         [](const auto& info) { return std::string(info.param.Name); });

// One input that has to be refused, with what the error says about it. Name follows the same rules
// as in TCase, because it also ends up in a test name.
struct TErrorCase {
    const char* Name;
    const char* Input;
    const char* Construct;  // the start of the construct named by the error
    int Line;
    // Counted from 1 within the line, blanks included: in "  WHERE Id = @p" the @ is character 14.
    // It points at the offending token, not at the start of the statement. For "SELECT Id FROM T;
    // DROP TABLE T" that is the D of DROP at 19, and for input that ends too early it is one past
    // the last character, 23 for the 22 characters of "SELECT Id FROM T WHERE".
    int Column;
};

// A fixture of its own, since TestWithParam is bound to one row type. It needs no connection, as a
// refused input leaves no SQL to prepare.
class RefusedTranslations : public ::testing::TestWithParam<TErrorCase> {};

// A row passes only if the translator throws ETranslateError and the construct, the position and
// the message all agree. Any other exception type escapes the handler and fails the test.
TEST_P(RefusedTranslations, NameTheConstructAndWhereItStands) {
    const TErrorCase& c = GetParam();
    const tsql_test::TTestCatalog catalog;
    try {
        const std::string sql = TranslateToSqlite(c.Input, &catalog);
        // Without this a row that suddenly translates would pass, because the checks stand in the
        // handler and would never run. The SQL is printed to show what the construct was turned
        // into.
        ADD_FAILURE() << "translated to " << sql;
    } catch (const ETranslateError& error) {
        // rfind with position 0 looks for a match at the very start only and gives 0 or npos, so
        // this is a "starts with" test. Rows may thus leave off the tail of a long construct, as
        // "derived table without" does.
        EXPECT_EQ(error.Construct().rfind(c.Construct, 0), 0u) << error.what();
        EXPECT_EQ(error.Line(), c.Line) << error.what();
        EXPECT_EQ(error.Column(), c.Column) << error.what();
        EXPECT_NE(std::string(error.what()).find("line " + std::to_string(c.Line)),
                  std::string::npos);
    }
}

// Several rows are the counterpart of an accepted one in kTranslations and mark where the border
// runs. Shift(Id) is refused but [dbo].[Shift](Id) is translated; style 111 passes for text
// converted to VARCHAR(10) but not to INT; HAVING without GROUP BY passes over aggregates but not
// for "SELECT 'x' HAVING 1 = 1". In that last row the position is that of the "=" at 21, not of
// the word HAVING at 12.
const TErrorCase kRefused[] = {
    {"Insert", "INSERT INTO T VALUES (1)", "statement that writes (INSERT)", 1, 1},
    {"SelectInto", "SELECT * INTO X FROM T", "statement that writes (SELECT ... INTO)", 1, 10},
    {"SecondStatement", "SELECT Id FROM T; DROP TABLE T", "more than one statement", 1, 19},
    {"Declare", "DECLARE @x INT", "statement DECLARE", 1, 1},
    {"Variable", "SELECT Id\nFROM T\n  WHERE Id = @p", "variable or parameter @p", 3, 14},
    {"CrossApply", "SELECT a.Id FROM T a CROSS APPLY Ops", "CROSS APPLY", 1, 22},
    {"WindowFunction", "SELECT ROW_NUMBER() OVER (ORDER BY Id) FROM T", "window function", 1, 21},
    {"TopPercent", "SELECT TOP 10 PERCENT Id FROM T", "TOP ... PERCENT", 1, 8},
    {"TopWithTies", "SELECT TOP 1 WITH TIES Id FROM T ORDER BY Id", "TOP ... WITH TIES", 1, 8},
    {"TableHint", "SELECT * FROM T WITH (NOLOCK)", "table hint", 1, 17},
    {"Unpivot", "SELECT * FROM Ops UNPIVOT (v FOR k IN (Eq)) u", "UNPIVOT", 1, 19},
    {"OrderByInSubqueryWithoutTop", "SELECT (SELECT Id FROM T ORDER BY Id)",
     "ORDER BY in a sub-query", 1, 9},
    {"ExclusiveOr", "SELECT 1 ^ 2", "operator ^", 1, 10},
    {"UnknownTable", "SELECT *\n FROM dbo.Nowhere", "unknown table or view Nowhere", 2, 7},
    {"UnknownBuiltIn", "SELECT SOUNDEX(Name) FROM T", "function SOUNDEX", 1, 8},
    {"UnqualifiedUserFunction", "SELECT Shift(Id) FROM T", "function Shift without a schema", 1, 8},
    {"UnknownSchemaFunction", "SELECT dbo.Nothing()", "unknown function dbo.Nothing", 1, 8},
    {"ViewCalledWithArguments", "SELECT dbo.Get_ActivePost(1)",
     "unknown function dbo.Get_ActivePost", 1, 8},
    {"PivotValueNotOfTheColumnsType", "SELECT * FROM Ops PIVOT (SUM(Cnt) FOR Typ IN ([x])) p",
     "PIVOT value x", 1, 47},
    {"PivotOfMissingColumn", "SELECT * FROM Ops PIVOT (SUM(Nope) FOR Typ IN ([1])) p",
     "unknown column Nope", 1, 30},
    {"ConvertStyleOfANumber", "SELECT CONVERT(VARCHAR(10), Amount, 1) FROM T",
     "CONVERT with the style 1", 1, 37},
    {"ConvertStyleToANumber", "SELECT CONVERT(INT, Code, 111) FROM T", "CONVERT with a style", 1,
     27},
    {"ConstantInGroupBy", "SELECT Eq FROM Ops GROUP BY 1", "constant in GROUP BY", 1, 29},
    {"UnterminatedString", "SELECT 'abc", "unterminated string", 1, 8},
    {"DerivedTableWithoutAlias", "SELECT * FROM (SELECT Id FROM T)", "derived table without", 1,
     15},
    {"PlusOnDateTime", "SELECT GETDATE() + 1", "+ on a date-time value", 1, 18},
    {"SyntaxError", "SELECT Id FROM T WHERE", "syntax error", 1, 23},
    {"HavingWithoutGroup", "SELECT 'x' HAVING 1 = 1", "HAVING without GROUP BY", 1, 21},
};

// The prefix Adapter can be used again because the suite behind it is a different one; prefix and
// suite together have to be unique.
INSTANTIATE_TEST_SUITE_P(Adapter, RefusedTranslations, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.Name); });

// Covers calls with too few, too many and no arguments. These are reported as syntax errors, so
// the function's name and the count it wants appear only in the message, not in the construct.
TEST(FunctionArguments, WrongCountsNameWhatTheFunctionTakes) {
    const tsql_test::TTestCatalog catalog;
    // Each pair is an input and the part of the message it must produce. COALESCE is the one with
    // a lower bound only, hence "at least 2"; GETDATE stands for functions that take nothing, and
    // SUM shows that aggregates are counted too.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT NULLIF(Name) FROM T", "NULLIF takes 2 arguments"},
        {"SELECT COALESCE(Name) FROM T", "COALESCE takes at least 2 arguments"},
        {"SELECT UPPER(Name, Code) FROM T", "UPPER takes 1 argument"},
        {"SELECT REPLACE(Name, 'a') FROM T", "REPLACE takes 3 arguments"},
        {"SELECT LEN() FROM T", "LEN takes 1 argument"},
        {"SELECT SUBSTRING(Name, 1) FROM T", "SUBSTRING takes 3 arguments"},
        {"SELECT GETDATE(1)", "GETDATE takes 0 arguments"},
        {"SELECT DATEADD(day, 1) FROM T", "DATEADD takes 3 arguments"},
        {"SELECT IIF(1 = 1, 2) FROM T", "IIF takes 3 arguments"},
        {"SELECT SUM(Id, Id) FROM T", "SUM takes 1 argument"},
    };
    // A plain loop, not a parameterized suite, so all the pairs run in one test. That is why each
    // check prints its input: the test's name does not tell which pair failed.
    for (const auto& [input, message] : cases) {
        try {
            // The returned SQL is dropped on purpose; only the exception matters.
            TranslateToSqlite(input, &catalog);
            ADD_FAILURE() << input << " was translated";
        } catch (const ETranslateError& error) {
            // Compared as a whole, unlike the prefix match in RefusedTranslations, since the
            // construct is the same two words for each pair.
            EXPECT_EQ(error.Construct(), "syntax error") << input;
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
                << input << ": " << error.what();
        }
    }
}

// Checks both sides of the limits: inputs that are too deep must end in an ETranslateError, and
// large but reasonable ones must still translate. Whoever changes a limit has to keep it between
// the sizes used here. No input names a table, so a null catalog is enough.
TEST(TranslationLimits, DeepTreesAreRefusedBeforeTheyExhaustTheStack) {
    std::string chain = "SELECT 1";
    // "+" groups to the left, so each further term puts the whole expression so far one level
    // deeper: "1 + 1 + 1" is ((1 + 1) + 1). The text looks flat, yet 5000 additions give a tree
    // 5000 levels deep.
    for (int i = 0; i < 5000; ++i) {
        chain += " + 1";
    }
    EXPECT_THROW(TranslateToSqlite(chain, nullptr), ETranslateError);
    // Depth made by brackets alone, with no operator in it. A limit that counted only the levels
    // of operators would miss these 300 pairs.
    const std::string nested = "SELECT " + std::string(300, '(') + "1" + std::string(300, ')');
    EXPECT_THROW(TranslateToSqlite(nested, nullptr), ETranslateError);
    std::string wide = "SELECT 1";
    // The same shape as the refused chain but with 990 additions, which must pass. Together the
    // two place the limit on a chain between 990 and 5000.
    for (int i = 0; i < 990; ++i) {
        wide += " + 1";
    }
    EXPECT_NO_THROW(TranslateToSqlite(wide, nullptr));
    std::string subqueries = "SELECT 1";
    // Each pass wraps the text so far in one more scalar sub-query and one more addition: the
    // first gives "SELECT (SELECT 1) + 1". Sixty such levels have to be accepted.
    for (int i = 0; i < 60; ++i) {
        subqueries = "SELECT (" + subqueries + ") + 1";
    }
    EXPECT_NO_THROW(TranslateToSqlite(subqueries, nullptr));
    // Goes on from the 60 levels already built, so the text tried next is nested 260 deep, not
    // 200.
    for (int i = 0; i < 200; ++i) {
        subqueries = "SELECT (" + subqueries + ") + 1";
    }
    EXPECT_THROW(TranslateToSqlite(subqueries, nullptr), ETranslateError);
}

// A null catalog is a valid argument, not an error. Table names then pass unchecked, whereas with
// a catalog an unknown one is refused, but whatever needs knowledge of the database cannot be
// translated.
TEST(TranslationWithoutCatalog, KnowsNoTableAndNoFunction) {
    // Without a database every column's type is unknown, so "+" is left to the runtime.
    EXPECT_EQ(TranslateToSqlite("SELECT a + b FROM t", nullptr),
              R"(SELECT tsql_add("a", "b") FROM "t")");
    // With a catalog a dbo call becomes either a read of a one-row view or a call of a function of
    // the connection. Without one there is nothing to choose by, so the call is refused.
    EXPECT_THROW(TranslateToSqlite("SELECT dbo.F()", nullptr), ETranslateError);
    // PIVOT turns into a GROUP BY over every source column it does not itself name, so the
    // source's full column list is needed. For a table only the catalog can supply it.
    EXPECT_THROW(TranslateToSqlite("SELECT * FROM t PIVOT (SUM(v) FOR k IN ([1])) p", nullptr),
                 ETranslateError);
}

// Checks that asking twice for one text gives one shared result, that another text gets its own,
// and that a refusal reaches the caller through the cache.
TEST(TranslationCache, KeepsOneTranslationPerText) {
    const tsql_test::TTestCatalog catalog;
    database::tsql::TTranslationCache cache;
    const auto first = cache.Translate("SELECT Id FROM T", &catalog);
    const auto again = cache.Translate("SELECT Id FROM T", &catalog);
    // Compares addresses, not contents: two separate translations of the same text would be equal
    // in content but would fail here.
    EXPECT_EQ(first.get(), again.get());
    // An ASSERT because the next lines read Columns[0], which must not happen on an empty list.
    ASSERT_EQ(first->Columns.size(), 1u);
    EXPECT_EQ(first->Columns[0].Name, "Id");
    // The type can only come from the catalog, as nothing in the text says that Id is an integer.
    // A cached result thus carries column types along with the names.
    EXPECT_EQ(first->Columns[0].Type, database::tsql::TValueType::VtInteger);
    EXPECT_NE(cache.Translate("SELECT Name FROM T", &catalog).get(), first.get());
    // The select list is missing, so translation fails. The exception has to come out as
    // ETranslateError and not be turned into an empty result.
    EXPECT_THROW(cache.Translate("SELECT FROM", &catalog), ETranslateError);
}

}  // namespace
