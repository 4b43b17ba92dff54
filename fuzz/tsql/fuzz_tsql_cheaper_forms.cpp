// Whatever translates, translated with and without the cheaper forms (rows sorted before the
// select list, grouped joins read per row and after that sort, a scalar sub-query's first row,
// a PIVOT of counts grouped once) must give the same rows on a small substation. Rows are
// compared as multisets: rows that tie on an ORDER BY have no order of their own. Text with TOP
// or FETCH is left out, since which of several tied rows a TOP keeps is not defined; so is text
// whose value depends on the moment (GETDATE).
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
        report::demo::FillDemoDatabase(Db, {4, 1, 11});
        report::demo::CreateDemoIndexes(Db);
        // The tables of the other tsql target, with NULLs, duplicates and case-only differences.
        const char* tables = R"(
            CREATE TABLE T (Id INTEGER, Name NVARCHAR(50), Code TEXT, Amount REAL);
            INSERT INTO T VALUES (1, 'a', 'x', 1.5), (2, 'A', 'X', NULL), (3, NULL, 'y', 2),
                                 (3, 'b', NULL, 0), (NULL, 'c', 'z', -1);
            CREATE TABLE Ops (Eq INTEGER, Typ INTEGER, Cnt INTEGER, Note TEXT);
            INSERT INTO Ops VALUES (1, 0, 5, 'n'), (1, 1, 2, 'N'), (2, 0, NULL, NULL),
                                   (3, 1, 7, 'm'), (NULL, 0, 1, 'o'), (1, 0, 5, 'n');
            CREATE INDEX Ops_Eq ON Ops (Eq);
            CREATE TABLE Readings (Eq INTEGER, Kind TEXT, Value INTEGER, Day TEXT);
            INSERT INTO Readings VALUES (1, 'k', 3, '1403/01/02'), (1, 'K', 4, '1403/01/01'),
                                        (2, NULL, 0, NULL), (3, 'j', 9, '1402/12/01'),
                                        (NULL, 'k', 1, '1401/01/01'), (3, 'j', 8, 'b'),
                                        (3, 'J', 2, 'B');
            CREATE INDEX Readings_Eq ON Readings (Eq);
            CREATE TABLE Loose (A, B, C);
            INSERT INTO Loose VALUES (1, 'x', NULL), ('2', 2.5, 'X'), (NULL, NULL, 3);
        )";
        if (sqlite3_exec(Db, tables, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::abort();
        }
        sqlite3_create_function(
            Db, "Shift", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_value(c, v[0]); },
            nullptr, nullptr);
        Catalog = std::make_unique<database::tsql::TSqliteCatalog>(Db);
        Catalog->AddFunction("Shift");
    }
    sqlite3* Db = nullptr;
    std::unique_ptr<database::tsql::TSqliteCatalog> Catalog;
};

struct TResult {
    enum { Rows, Failed, TooLong } Kind = Failed;
    std::vector<std::string> Values;  // each row as text with its types, sorted
};

TResult Run(sqlite3* db, const std::string& sql) {
    TResult result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return result;
    }
    int steps = 0;
    sqlite3_progress_handler(
        db, 1000, [](void* count) { return ++*static_cast<int*>(count) > 2000 ? 1 : 0; }, &steps);
    std::vector<std::string>& rows = result.Values;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW && rows.size() < 5000) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const int type = sqlite3_column_type(statement, i);
            row += std::to_string(type) + ':';
            if (type != SQLITE_NULL) {
                const auto* text = sqlite3_column_blob(statement, i);
                row.append(static_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
            }
            row += '\x1f';
        }
        rows.push_back(std::move(row));
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_finalize(statement);
    if (rc == SQLITE_ROW || rc == SQLITE_INTERRUPT || steps > 2000) {
        result.Kind = TResult::TooLong;  // too many rows or too long to compare cheaply
    } else if (rc == SQLITE_DONE) {
        result.Kind = TResult::Rows;
        std::sort(rows.begin(), rows.end());
    }
    return result;
}

bool ContainsWord(std::string_view text, std::string_view word) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < word.size() && match; ++j) {
            match = upper(text[i + j]) == word[j];
        }
        if (match) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFixture fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (ContainsWord(input, "TOP") || ContainsWord(input, "FETCH") ||
        ContainsWord(input, "GETDATE") || ContainsWord(input, "SYSDATETIME") ||
        ContainsWord(input, "CURRENT_TIMESTAMP")) {
        return 0;
    }
    std::string cheaper;
    std::string plain;
    try {
        cheaper = database::tsql::TranslateToSqlite(input, fixture.Catalog.get());
        plain = database::tsql::TranslateToSqlite(input, fixture.Catalog.get(), {false});
    } catch (const database::tsql::ETranslateError&) {
        return 0;
    }
    if (cheaper == plain) {
        return 0;
    }
    const TResult expected = Run(fixture.Db, plain);
    if (expected.Kind != TResult::Rows) {
        return 0;
    }
    const TResult got = Run(fixture.Db, cheaper);
    // The cheaper form may fail no more than the plain one (it may fail less: a value that is
    // not computed for a row that is not kept cannot fail).
    if (got.Kind == TResult::TooLong) {
        return 0;
    }
    if (got.Kind == TResult::Failed || got.Values != expected.Values) {
        std::fprintf(stderr,
                     "the cheaper form gives other rows\n  input: %.*s\n  plain: %s\n  cheaper: "
                     "%s\n  rows: %zu against %zu\n",
                     static_cast<int>(size), input.data(), plain.c_str(), cheaper.c_str(),
                     got.Values.size(), expected.Values.size());
        std::abort();
    }
    return 0;
}
