#pragma once

#include <map>
#include <set>
#include <string>

#include "database/tsql/catalog.h"

namespace tsql_test {

// A fixed catalog for translation tables: a few typed tables, one without declared types, the
// one-row view Get_ActivePost and one function of the connection, Shift.
class TTestCatalog : public database::tsql::TCatalog {
public:
    TTestCatalog();

    std::optional<std::vector<database::tsql::TColumnInfo>> TableColumns(
        std::string_view name) const override;
    bool HasFunction(std::string_view name) const override;

    // The same objects as SQLite DDL, to prepare translated SQL against.
    static const char* Ddl();

private:
    std::map<std::string, std::vector<database::tsql::TColumnInfo>> FTables;  // lower-case names
};

}  // namespace tsql_test
