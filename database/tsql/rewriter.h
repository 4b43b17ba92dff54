#pragma once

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
std::vector<TColumnInfo> RewriteQuery(TQuery& query, const TCatalog* catalog,
                                      bool cheaperForms = true);

}  // namespace database::tsql
