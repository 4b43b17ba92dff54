// The catalog that a translation asks through: every question reaches the database's catalog once,
// whatever the case of the names, each answer (an unknown table and a "no" included) comes back as
// the database gave it, and a translation through it is the translation without it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/tsql/catalog.h"
#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"

namespace {

using database::tsql::TCatalog;
using database::tsql::TColumnInfo;
using database::tsql::TRememberingCatalog;
using database::tsql::TValueType;

// Answers from a fixed schema and counts the questions, by kind and name as asked.
class TCountingCatalog : public TCatalog {
public:
    std::optional<std::vector<TColumnInfo>> TableColumns(std::string_view name) const override {
        // The count is raised before the name is looked up, so questions about unknown tables
        // count too. The prefix keeps the kinds of question apart for one name.
        ++Asked["columns " + std::string(name)];
        if (database::tsql::EqualNoCase(name, "Breakers")) {
            return std::vector<TColumnInfo>{{"Eq", TValueType::VtInteger},
                                            {"Name", TValueType::VtText}};
        }
        return std::nullopt;
    }
    bool HasFunction(std::string_view name) const override {
        ++Asked["function " + std::string(name)];
        return database::tsql::EqualNoCase(name, "Shift");
    }
    bool SelectsEveryColumn(std::string_view name) const override {
        ++Asked["every " + std::string(name)];
        return database::tsql::EqualNoCase(name, "Breakers");
    }
    // Says yes for one pair only, Breakers with Eq, in whatever case either is spelled.
    bool IndexLeadsWith(std::string_view table, std::string_view column) const override {
        ++Asked["index " + std::string(table) + "." + std::string(column)];
        return database::tsql::EqualNoCase(table, "Breakers") &&
               database::tsql::EqualNoCase(column, "Eq");
    }

    // Sums over every kind and spelling, so a comparison before and after a call also shows a
    // question of an unexpected kind.
    int total() const {
        int sum = 0;
        for (const auto& [question, count] : Asked) {
            sum += count;
        }
        return sum;
    }

    // Mutable because the catalog's methods are const and still have to count.
    mutable std::map<std::string, int> Asked;
};

// Each question is put to the counting catalog directly for the expected answer, then three times
// through the remembering one: as spelled, in upper case, and as spelled again. Only the first of
// those three may raise the count.
TEST(RememberingCatalog, AsksEachQuestionOnceWhateverTheCaseAndGivesTheSameAnswers) {
    const TCountingCatalog database;
    const TRememberingCatalog remembering(database);
    struct TQuestion {
        const char* Name;  // the first spelling; the second asks in upper case
        // Takes the base class, so the same callable serves the counting catalog and the
        // remembering one.
        std::function<std::string(const TCatalog&, std::string_view)> Ask;
    };
    // Flattens the answer into one string, so that names, types and their order are compared at
    // once. "none" keeps an unknown table distinct from a table with no columns, which would give
    // an empty string.
    const auto columns = [](const TCatalog& catalog, std::string_view name) {
        const auto found = catalog.TableColumns(name);
        if (!found) {
            return std::string("none");
        }
        std::string text;
        for (const TColumnInfo& column : *found) {
            text += column.Name + ":" + std::to_string(static_cast<int>(column.Type)) + " ";
        }
        return text;
    };
    const auto yesNo = [](bool answer) { return std::string(answer ? "yes" : "no"); };
    // One remembering catalog serves the whole list, so no two entries may ask the same thing: a
    // repeat would be answered from memory and miss the expected rise of one. The same name under
    // another kind of question is a new question.
    const std::vector<TQuestion> questions = {
        {"Breakers", columns},
        {"Missing", columns},  // an unknown table is remembered as unknown
        {"Shift", [&](const TCatalog& c, std::string_view n) { return yesNo(c.HasFunction(n)); }},
        {"Nothing", [&](const TCatalog& c, std::string_view n) { return yesNo(c.HasFunction(n)); }},
        {"Breakers",
         [&](const TCatalog& c, std::string_view n) { return yesNo(c.SelectsEveryColumn(n)); }},
        {"Missing",
         [&](const TCatalog& c, std::string_view n) { return yesNo(c.SelectsEveryColumn(n)); }},
        {"Breakers",
         [&](const TCatalog& c, std::string_view n) { return yesNo(c.IndexLeadsWith(n, "eq")); }},
        {"Breakers",
         [&](const TCatalog& c, std::string_view n) { return yesNo(c.IndexLeadsWith(n, "Name")); }},
    };
    for (const TQuestion& question : questions) {
        std::string upper(question.Name);
        for (char& c : upper) {
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string direct = question.Ask(database, question.Name);
        // Taken after the direct question, which raises the count as well.
        const int before = database.total();
        EXPECT_EQ(question.Ask(remembering, question.Name), direct) << question.Name;
        EXPECT_EQ(database.total(), before + 1) << question.Name << ": the first time is asked";
        EXPECT_EQ(question.Ask(remembering, upper), direct) << upper;
        EXPECT_EQ(question.Ask(remembering, question.Name), direct) << question.Name;
        EXPECT_EQ(database.total(), before + 1) << question.Name << ": asked again";
    }
    // The same table under another column, and another table under the same column, are other
    // questions.
    const int before = database.total();
    EXPECT_FALSE(remembering.IndexLeadsWith("Missing", "Eq"));
    // Joined without a separator, "BreakersE" and "q" read the same as "Breakers" and "Eq", which
    // was answered yes above. A memory keyed on the bare joined text would wrongly return true
    // here.
    EXPECT_FALSE(remembering.IndexLeadsWith("BreakersE", "q"));
    EXPECT_EQ(database.total(), before + 2);
}

// Translates each query twice, once straight through the connection's catalog and once through the
// remembering one, and compares the SQL, the result columns and the number of questions asked.
TEST(RememberingCatalog, TranslatesAsTheDatabasesCatalogDoesAndAsksItLess) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(database::tsql::RegisterRuntimeFunctions(db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE Breakers (Eq INTEGER, Name TEXT);"
                           "CREATE TABLE Readings (Eq INTEGER, Day TEXT, Value INTEGER);"
                           "CREATE INDEX ReadingsEq ON Readings (Eq);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Counts what reaches the connection's catalog.
    class TCounted : public database::tsql::TSqliteCatalog {
    public:
        using TSqliteCatalog::TSqliteCatalog;
        // Counts and then forwards to the real catalog, so the translation sees true answers.
        // HasFunction is not overridden, so its questions stay out of the count.
        std::optional<std::vector<TColumnInfo>> TableColumns(std::string_view n) const override {
            ++Questions;
            return TSqliteCatalog::TableColumns(n);
        }
        bool SelectsEveryColumn(std::string_view n) const override {
            ++Questions;
            return TSqliteCatalog::SelectsEveryColumn(n);
        }
        bool IndexLeadsWith(std::string_view t, std::string_view c) const override {
            ++Questions;
            return TSqliteCatalog::IndexLeadsWith(t, c);
        }
        mutable int Questions = 0;
    };
    // The first entry is used again by its index after the loop, so it has to remain the one that
    // repeats its questions about a table.
    const char* queries[] = {
        "SELECT b.*, (SELECT TOP 1 r.Value FROM Readings r WHERE r.Eq = b.Eq ORDER BY r.Day) "
        "AS First, (SELECT TOP 1 r.Value FROM Readings r WHERE r.Eq = b.Eq ORDER BY r.Day DESC) "
        "AS Last FROM Breakers b",
        "SELECT * FROM Breakers WHERE Eq IN (SELECT Eq FROM Readings) ORDER BY Name",
        "SELECT TOP 3 Name + N'-' + CAST(Eq AS NVARCHAR(10)) AS Label FROM dbo.Breakers",
    };
    for (const char* query : queries) {
        // Fresh catalogs for each query start both counts at zero and carry no remembered answers
        // over from the query before. The count in "asked" covers only what the remembering
        // catalog passes on.
        const TCounted direct(db);
        const TCounted asked(db);
        const TRememberingCatalog remembering(asked);
        const auto plain = database::tsql::Translate(query, &direct);
        const auto through = database::tsql::Translate(query, &remembering);
        EXPECT_EQ(through.Sql, plain.Sql) << query;
        // Stops the test on a difference in size, since the loop below indexes both lists by the
        // length of one.
        ASSERT_EQ(through.Columns.size(), plain.Columns.size()) << query;
        for (std::size_t i = 0; i < plain.Columns.size(); ++i) {
            EXPECT_EQ(through.Columns[i].Name, plain.Columns[i].Name) << query;
            EXPECT_EQ(through.Columns[i].Type, plain.Columns[i].Type) << query;
        }
        // Equality is allowed, because a query that asks nothing twice leaves nothing to save.
        EXPECT_LE(asked.Questions, direct.Questions) << query;
    }
    // The first query reads Readings twice over: its questions reach the connection once.
    const TCounted direct(db);
    const TCounted asked(db);
    const TRememberingCatalog remembering(asked);
    // The translations themselves are dropped here; only the two counts matter.
    database::tsql::Translate(queries[0], &direct);
    database::tsql::Translate(queries[0], &remembering);
    // Strictly fewer, unlike the check in the loop: a catalog that merely passed every question on
    // would satisfy that one but fail here.
    EXPECT_LT(asked.Questions, direct.Questions);
    sqlite3_close(db);
}

}  // namespace
