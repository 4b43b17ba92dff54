/*
 * Answers questions about tables, columns, indexes and functions by running small queries on a
 * borrowed SQLite connection, so the answers follow the schema as it stands at the time of the
 * call. Only function names are held in memory, and they must be added before they are asked for.
 * The statements made here are prepared, bound, stepped and finalized within one method. If a
 * statement cannot be prepared, the method answers with no value or with false.
 */
#include "database/tsql/sqlite_catalog.h"

#include <sqlite3.h>

#include <cctype>

namespace database::tsql {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
// Insertion and lookup both fold through here, which is what makes function names match in any
// case.
std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

}  // namespace

void TSqliteCatalog::AddFunction(std::string name) {
    FFunctions.insert(Lower(name));
}

bool TSqliteCatalog::HasFunction(std::string_view name) const {
    return FFunctions.count(Lower(name)) > 0;
}

std::optional<std::vector<TColumnInfo>> TSqliteCatalog::TableColumns(std::string_view name) const {
    // The name is bound, never spliced into the SQL.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, "SELECT name, type FROM pragma_table_info(?1)", -1, &statement,
                           nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    // The length is passed because a string_view need not end in NUL, and SQLITE_TRANSIENT makes
    // SQLite take its own copy of the bytes.
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::vector<TColumnInfo> columns;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        TColumnInfo column;
        const auto* columnName = sqlite3_column_text(statement, 0);
        const auto* type = sqlite3_column_text(statement, 1);
        // A NULL column comes back as a null pointer, which std::string must not be built from.
        // The text is copied at once because the next step invalidates it.
        column.Name = columnName ? reinterpret_cast<const char*>(columnName) : "";
        column.Type = TypeOfDeclaration(type ? reinterpret_cast<const char*>(type) : "");
        columns.push_back(std::move(column));
    }
    sqlite3_finalize(statement);
    if (columns.empty()) {
        return std::nullopt;
    }
    return columns;
}

bool TSqliteCatalog::SelectsEveryColumn(std::string_view name) const {
    // An ordinary table or a view of the schema; a virtual table (its DDL says so) may have
    // hidden columns, and the built-in ones (pragma_...) are in no schema table at all.
    static const char* const kSql =
        "SELECT count(*), total(type IN ('table', 'view') AND sql IS NOT NULL "
        "AND ltrim(sql) NOT LIKE 'CREATE VIRTUAL%') "
        "FROM (SELECT type, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE "
        "UNION ALL SELECT type, sql FROM sqlite_temp_schema WHERE name = ?1 COLLATE NOCASE)";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, kSql, -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    // Both halves of the UNION ALL share ?1, so one bind serves them. A plain table in the main
    // schema and a virtual one of the same name in temp give 2 and 1, hence false; an unknown name
    // gives 0 and 0, which the test for more than zero turns away.
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    // Every object of that name is plain, and there is one.
    const bool plain = sqlite3_step(statement) == SQLITE_ROW &&
                       sqlite3_column_int(statement, 0) > 0 &&
                       sqlite3_column_int(statement, 0) == sqlite3_column_int(statement, 1);
    sqlite3_finalize(statement);
    return plain;
}

// True if some index has the column in first place (seqno 0). Partial indexes are left out since
// they may lack rows of the table, and an indexed expression has a NULL name, which matches no
// column.
bool TSqliteCatalog::IndexLeadsWith(std::string_view table, std::string_view column) const {
    static const char* const kSql =
        "SELECT count(*) FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) AS i "
        "WHERE l.partial = 0 AND i.seqno = 0 AND i.name = ?2 COLLATE NOCASE";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, kSql, -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_bind_text(statement, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, column.data(), static_cast<int>(column.size()),
                      SQLITE_TRANSIENT);
    const bool found =
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) > 0;
    sqlite3_finalize(statement);
    return found;
}

std::optional<std::string> TSqliteCatalog::ColumnCollation(std::string_view table,
                                                           std::string_view column) const {
    // Tables of the main schema only: a view's column has no declaration of its own.
    const std::string tableName(table);
    const std::string columnName(column);
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(FDb, "main", tableName.c_str(), columnName.c_str(), nullptr,
                                      &collation, nullptr, nullptr, nullptr) != SQLITE_OK ||
        collation == nullptr) {
        return std::nullopt;
    }
    // SQLite takes collation names in any case; upper case gives callers one spelling to compare
    // with.
    std::string upper(collation);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

}  // namespace database::tsql
