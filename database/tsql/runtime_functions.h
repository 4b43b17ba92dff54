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
inline constexpr std::string_view kDivisor = "tsql_divisor";  // fails on 0
inline constexpr std::string_view kToInteger = "tsql_int";    // CAST(x AS INT), (x, bits)
inline constexpr std::string_view kToReal = "tsql_real";      // CAST(x AS FLOAT), (x, 1 if numeric)
}  // namespace runtime_names

// The most bytes a text or binary value may hold on a connection (SQLITE_LIMIT_LENGTH): SQL
// Server allows 2 GB in a MAX type, far more than a report can show or this process should hold;
// a function whose result would be longer fails with "string or blob too big".
inline constexpr int kMaxValueBytes = 64 << 20;

// Registers the runtime functions on the connection, limits values to kMaxValueBytes and turns off
// SQLite's reading of a double-quoted name that matches no column as a string (translations quote
// every name, so a misspelt column must fail, not become text). Returns an SQLite result code.
int RegisterRuntimeFunctions(sqlite3* db);

// The character that CHAR(code) gives in SQL Server's default code page (1252), as UTF-8;
// empty for codes outside 0 to 255 (CHAR then yields NULL).
std::string_view Cp1252Char(long long code);

}  // namespace database::tsql
