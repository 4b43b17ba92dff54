#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace database {

// Where a SQL Server lives, read from an OLE DB Data Source: HOST, HOST\INSTANCE, HOST,PORT,
// HOST\INSTANCE,PORT, each with an optional "tcp:" prefix; "(local)" and "." stand for this
// machine.
struct TSqlServerAddress {
    std::u16string Host;
    std::u16string Instance;  // empty for the default instance
    std::optional<int> Port;  // a given port wins over the instance, as with the native clients
};

// Raises EDatabaseError for an empty server, a bad port or a protocol other than TCP.
TSqlServerAddress ParseSqlServerDataSource(std::u16string_view dataSource);

struct TOdbcLogin {
    std::u16string_view Driver;
    TSqlServerAddress Address;
    std::u16string_view Database;
    std::u16string_view UserID;
    std::u16string_view Password;
};

// The DSN-less ODBC string for the driver: every value braced, every pair closed by ";". A value
// that holds "}" or NUL could end its braces early. No form of "}" reads alike to both readers of
// the string: the driver manager takes a doubled brace for one and ends a value at a single one,
// where the driver ends it at "};" only and keeps doubled braces doubled; a password
// "x}Driver={...}" would name another driver to the manager. Such a value is refused
// (EDatabaseError) rather than passed on. The result holds the password: wipe it after use.
std::u16string BuildOdbcConnectionString(const TOdbcLogin& login);

}  // namespace database
