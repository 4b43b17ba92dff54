#pragma once

#include <string_view>

struct sqlite3;

namespace database::tsql {

// Names of the SQL functions that translated queries call where SQLite has no built-in with
// SQL Server's behaviour. RegisterRuntimeFunctions puts them on a connection.
namespace runtime_names {
inline constexpr std::string_view kAdd = "tsql_add";    // "+" typed at run time
inline constexpr std::string_view kLike = "tsql_like";  // LIKE with [...] classes
inline constexpr std::string_view kRight = "tsql_right";
inline constexpr std::string_view kSubstring = "tsql_substring";
inline constexpr std::string_view kChar = "tsql_char";        // CHAR(n), code page 1252
inline constexpr std::string_view kReplace = "tsql_replace";  // case-insensitive REPLACE
inline constexpr std::string_view kDateAdd = "tsql_dateadd";
inline constexpr std::string_view kDateDiff = "tsql_datediff";
inline constexpr std::string_view kDatePart = "tsql_datepart";  // YEAR, MONTH, DAY
inline constexpr std::string_view kToDate = "tsql_date";        // CAST(x AS DATE)
inline constexpr std::string_view kToDateTime = "tsql_datetime";
}  // namespace runtime_names

// Registers the runtime functions on the connection; returns an SQLite result code.
int RegisterRuntimeFunctions(sqlite3* db);

// The character that CHAR(code) gives in SQL Server's default code page (1252), as UTF-8;
// empty for codes outside 0 to 255 (CHAR then yields NULL).
std::string_view Cp1252Char(long long code);

}  // namespace database::tsql
