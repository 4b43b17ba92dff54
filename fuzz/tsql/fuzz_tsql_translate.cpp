// Parse, rewrite and emit any text; whenever translation succeeds, SQLite must accept the SQL.
// The database holds the demo schema, so that names resolve and PIVOT finds its columns.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "report/demo/demo_database.h"

namespace {

struct TFixture {
    TFixture() {
        if (sqlite3_open(":memory:", &Db) != SQLITE_OK ||
            database::tsql::RegisterRuntimeFunctions(Db) != SQLITE_OK) {
            std::abort();
        }
        report::demo::CreateDemoSchema(Db);
        // The tables of the adapter's test table, so that its cases make good seeds.
        sqlite3_exec(Db,
                     "CREATE TABLE T (Id INTEGER, Name NVARCHAR(50), Code TEXT, Amount REAL);"
                     "CREATE TABLE Ops (Eq INTEGER, Typ INTEGER, Cnt INTEGER, Note TEXT);"
                     "CREATE TABLE Readings (Eq INTEGER, Kind TEXT, Value INTEGER, Day TEXT);"
                     "CREATE TABLE Loose (A, B, C);",
                     nullptr, nullptr, nullptr);
        sqlite3_create_function(
            Db, "Shift", 1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_value(c, v[0]); },
            nullptr, nullptr);
        Catalog = std::make_unique<database::tsql::TSqliteCatalog>(Db);
        Catalog->AddFunction("Shift");
    }
    sqlite3* Db = nullptr;
    std::unique_ptr<database::tsql::TSqliteCatalog> Catalog;
};

// Errors that only the binding of names and aggregates finds; SQL Server refuses such a query
// too, after parsing it. Any other failure to prepare is a fault of the emitted SQL.
bool IsBindingError(std::string_view message) {
    static constexpr std::string_view kBinding[] = {
        "no such column",
        "no such function",
        "ambiguous column name",
        "wrong number of arguments",
        "misuse of aggregate",
        "aggregate functions are not allowed",
        "misuse of window function",
        "sub-select returns",
        "row value misused",
        "ORDER BY term does not match any column",
        "ORDER BY term out of range",
        "GROUP BY term out of range",
        "do not have the same number of result columns",
        "a GROUP BY clause is required",
        "too many columns",
        "too many terms",
        "circular reference",
        "recursive aggregate queries not supported",
        "multiple references to recursive table",
        "recursive reference in a subquery",
        "table ",  // table n has 2 values for 1 columns
        "no tables specified",
        "Expression tree is too large",
        "parser stack overflow",
    };
    for (std::string_view known : kBinding) {
        if (message.find(known) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string sql;
    try {
        sql = database::tsql::TranslateToSqlite(input, fixture.Catalog.get());
    } catch (const database::tsql::ETranslateError& error) {
        if (error.Line() < 1 || error.Column() < 1) {
            std::abort();
        }
        return 0;
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(fixture.Db, sql.c_str(), static_cast<int>(sql.size()),
                                      &statement, &tail);
    if (rc != SQLITE_OK) {
        const char* message = sqlite3_errmsg(fixture.Db);
        if (!IsBindingError(message)) {
            std::fprintf(stderr, "SQLite refused the translation: %s\n  input: %.*s\n  sql: %s\n",
                         message, static_cast<int>(size), input.data(), sql.c_str());
            std::abort();
        }
        return 0;
    }
    // One statement, nothing after it, and nothing that writes.
    if (!statement || (tail && *tail != '\0') || !sqlite3_stmt_readonly(statement)) {
        std::fprintf(stderr, "translation is not one read-only statement: %s\n", sql.c_str());
        std::abort();
    }
    sqlite3_finalize(statement);
    return 0;
}
