#pragma once

#include <set>
#include <string>

#include "database/tsql/catalog.h"

struct sqlite3;

namespace database::tsql {

// The catalog of an open SQLite connection: tables and views from its schema, and the functions
// that whoever owns the connection says it registered. Does not own the connection.
class TSqliteCatalog : public TCatalog {
public:
    explicit TSqliteCatalog(sqlite3* db) : FDb(db) {}

    void AddFunction(std::string name);

    std::optional<std::vector<TColumnInfo>> TableColumns(std::string_view name) const override;
    bool HasFunction(std::string_view name) const override;
    bool SelectsEveryColumn(std::string_view name) const override;
    bool IndexLeadsWith(std::string_view table, std::string_view column) const override;
    std::optional<std::string> ColumnCollation(std::string_view table,
                                               std::string_view column) const override;

private:
    sqlite3* FDb;
    std::set<std::string> FFunctions;  // lower case
};

}  // namespace database::tsql
