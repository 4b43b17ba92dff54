#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/tsql/syntax_tree.h"

namespace database::tsql {

struct TColumnInfo {
    std::string Name;
    TValueType Type = TValueType::VtUnknown;
};

// What the rewriter may ask of the database: the columns of a table or view, and what a
// schema-qualified call of a function without arguments stands for. Names are matched without
// regard to ASCII case.
class TCatalog {
public:
    virtual ~TCatalog() = default;

    // Columns of a table or view in their order; nullopt when there is no such object.
    virtual std::optional<std::vector<TColumnInfo>> TableColumns(std::string_view name) const = 0;

    // A function that the connection provides (a registered SQLite function).
    virtual bool HasFunction(std::string_view name) const = 0;

    // Whether SELECT * of the table or view gives every column that a name can read from it
    // (no hidden columns, as a virtual table can have). False when not known.
    virtual bool SelectsEveryColumn(std::string_view name) const {
        static_cast<void>(name);
        return false;
    }

    // Whether an index of the table (a whole one, not partial) begins with the column, so that
    // finding the rows of one value is a search. False when not known.
    virtual bool IndexLeadsWith(std::string_view table, std::string_view column) const {
        static_cast<void>(table);
        static_cast<void>(column);
        return false;
    }
    // The collation that the table's column compares its texts by (its declaration's, BINARY
    // when it names none), in upper case; nullopt when not known (a view, no such column).
    virtual std::optional<std::string> ColumnCollation(std::string_view table,
                                                       std::string_view column) const {
        static_cast<void>(table);
        static_cast<void>(column);
        return std::nullopt;
    }
};

// Answers of another catalog, each asked of it once: the rewriter asks about the same table again
// and again (every reference to it, every sub-query), and an answer of a database catalog is a
// statement run on the connection. Meant for one translation, so that a schema that changes
// between statements is seen by the next one. Does not own the catalog it asks.
class TRememberingCatalog : public TCatalog {
public:
    explicit TRememberingCatalog(const TCatalog& catalog) : FCatalog(catalog) {}

    std::optional<std::vector<TColumnInfo>> TableColumns(std::string_view name) const override;
    bool HasFunction(std::string_view name) const override;
    bool SelectsEveryColumn(std::string_view name) const override;
    bool IndexLeadsWith(std::string_view table, std::string_view column) const override;
    std::optional<std::string> ColumnCollation(std::string_view table,
                                               std::string_view column) const override;

private:
    const TCatalog& FCatalog;
    // By lower-case name (and, for indexes, "table\0column").
    mutable std::map<std::string, std::optional<std::vector<TColumnInfo>>, std::less<>> FColumns;
    mutable std::map<std::string, bool, std::less<>> FFunctions;
    mutable std::map<std::string, bool, std::less<>> FEveryColumn;
    mutable std::map<std::string, bool, std::less<>> FIndexes;
    mutable std::map<std::string, std::optional<std::string>, std::less<>> FCollations;
};

// The type that SQLite's rules give a declared column type (its affinity).
TValueType TypeOfDeclaration(std::string_view declaredType);

bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace database::tsql
