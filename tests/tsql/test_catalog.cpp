/*
 * Answers table and function lookups from a map that the constructor fills once, so no database
 * connection takes part. A lookup folds the asked name to lower case and compares it with keys
 * that must already be stored that way. The DDL text describes the same tables again in SQLite's
 * terms, so a change to a table's columns has to be made in both places.
 */
#include "test_catalog.h"

#include <cctype>

namespace tsql_test {

using database::tsql::TValueType;

namespace {

std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        // std::tolower is undefined for negative values, which a char above 127 can be; hence the
        // cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

TTestCatalog::TTestCatalog() {
    // A key must be lower case: "T" as a key would never be found, since the lookup searches for
    // "t". Column names keep the case given here.
    FTables["t"] = {{"Id", TValueType::VtInteger},
                    {"Name", TValueType::VtText},
                    {"Code", TValueType::VtText},
                    {"Amount", TValueType::VtNumber}};
    FTables["ops"] = {{"Eq", TValueType::VtInteger},
                      {"Typ", TValueType::VtInteger},
                      {"Cnt", TValueType::VtInteger},
                      {"Note", TValueType::VtText}};
    FTables["readings"] = {{"Eq", TValueType::VtInteger},
                           {"Kind", TValueType::VtText},
                           {"Value", TValueType::VtInteger},
                           {"Day", TValueType::VtText}};
    // VtUnknown mirrors the DDL, where A, B and C have no declared type.
    FTables["loose"] = {
        {"A", TValueType::VtUnknown}, {"B", TValueType::VtUnknown}, {"C", TValueType::VtUnknown}};
    // The view's single column bears the view's own name. Its base table Posts stands in the DDL
    // but not in this map, so a lookup of it gives nullopt.
    FTables["get_activepost"] = {{"Get_ActivePost", TValueType::VtInteger}};
}

std::optional<std::vector<database::tsql::TColumnInfo>> TTestCatalog::TableColumns(
    std::string_view name) const {
    const auto found = FTables.find(Lower(name));
    if (found == FTables.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool TTestCatalog::HasFunction(std::string_view name) const {
    return Lower(name) == "shift";
}

const char* TTestCatalog::Ddl() {
    return R"(
        CREATE TABLE T (Id INTEGER, Name NVARCHAR(50), Code TEXT, Amount REAL);
        CREATE TABLE Ops (Eq INTEGER, Typ INTEGER, Cnt INTEGER, Note TEXT);
        CREATE TABLE Readings (Eq INTEGER, Kind TEXT, Value INTEGER, Day TEXT);
        CREATE TABLE Loose (A, B, C);
        CREATE TABLE Posts (Id INTEGER, Active INTEGER);
        CREATE VIEW Get_ActivePost AS SELECT Id AS Get_ActivePost FROM Posts WHERE Active = 1;
    )";
}

}  // namespace tsql_test
