#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "database/tsql/catalog.h"
#include "database/tsql/syntax_tree.h"

namespace database::tsql {

// Turns a SQL Server syntax tree into one that the emitter can write as SQLite SQL: PIVOT
// becomes conditional aggregation, TOP a LIMIT, "+" is typed, CAST lengths are applied,
// functions are mapped, schema-qualified calls resolved, and text comparisons get the
// case-insensitive collation. The catalog may be null: then no table is known, every column's
// type is unknown and no schema-qualified function can be called.
// Returns the names and static types of the result's columns (empty when they are not known).
// cheaperForms: also the forms that give the same rows and that SQLite runs more cheaply.
// Throws ETranslateError for what cannot be run the same way on SQLite.
// Where the rewritten statement SELECT items FROM (SELECT * FROM A [WHERE w] ORDER BY k LIMIT -1
// OFFSET 0) AS A may give its rows in pieces, each the statement over the rows of A whose Key lies
// in a range, merged by k (see TSortedSplit in translator.h). Only for a statement in which nothing
// depends on the moment it runs or on the connection's own functions, whose parts look up their
// grouped joins by Key, and whose ORDER BY reads columns that the select list gives unchanged,
// each with a collation known.
struct TSplitPoint {
    TSelectCore* Sorted = nullptr;  // SELECT * FROM A [WHERE w]: a piece's range joins w
    TSelectCore* Outer = nullptr;   // the statement's core
    std::string Alias;              // A's name
    std::string Key;                // the column of A that the ranges are of
    std::string PartColumn;         // A's column with the number of the row's part, or empty
    // The tables and columns that the parts read the key from (each with an index that begins
    // with it), where the least and the greatest key are quickly found.
    std::vector<std::pair<std::string, std::string>> KeyTables;
    struct TOrderKey {
        std::size_t Column = 0;  // of the statement's result
        bool Descending = false;
        std::string Collation;  // BINARY, NOCASE or RTRIM
    };
    std::vector<TOrderKey> Order;
};

std::vector<TColumnInfo> RewriteQuery(TQuery& query, const TCatalog* catalog,
                                      bool cheaperForms = true, TSplitPoint* split = nullptr);

}  // namespace database::tsql
