#include "database/tsql/sqlite_catalog.h"

#include <sqlite3.h>

#include <cctype>

namespace database::tsql {

namespace {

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
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::vector<TColumnInfo> columns;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        TColumnInfo column;
        const auto* columnName = sqlite3_column_text(statement, 0);
        const auto* type = sqlite3_column_text(statement, 1);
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

}  // namespace database::tsql
