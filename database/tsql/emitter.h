#pragma once

#include <string>

#include "database/tsql/syntax_tree.h"

namespace database::tsql {

// Writes a rewritten syntax tree as SQLite SQL: every name quoted, every operation in
// parentheses, so that no precedence or keyword of either dialect can change its meaning.
std::string EmitSqlite(const TQuery& query);

}  // namespace database::tsql
