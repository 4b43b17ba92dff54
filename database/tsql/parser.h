#pragma once

#include <memory>
#include <string_view>

#include "database/tsql/syntax_tree.h"

namespace database::tsql {

// Parses one SQL Server SELECT statement (an optional trailing ";" allowed) into a syntax tree.
// Statements that would write, and constructs outside the supported set, are refused with an
// ETranslateError naming the construct and where it starts.
std::unique_ptr<TQuery> ParseQuery(std::string_view sql);

}  // namespace database::tsql
