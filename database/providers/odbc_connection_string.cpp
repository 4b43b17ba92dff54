/*
 * Turns an OLE DB server name into host, instance and port, and a login into the driver's
 * connection string. The parser peels the name in a fixed order, protocol, port, instance, each
 * step working on what the one before left over. The builder then uses the parsed address to
 * decide whether the server is reached by port, by instance or by the default port.
 */
#include "database/providers/odbc_connection_string.h"

#include "database/database_error.h"
#include "database/text_conversion.h"

namespace database {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The value is checked in full before anything is appended, so a refused one leaves out unchanged.
// The message names the value by what and does not quote it, as it may be the password.
void Append(std::u16string& out, std::u16string_view key, std::u16string_view value,
            const char* what) {
    for (char16_t c : value)
        if (c == u'}' || c == u'\0')
            throw EDatabaseError(std::string("The ") + what +
                                 " holds a character that cannot be passed to the driver");
    out.append(key);
    out.append(u"={");
    out.append(value);
    out.append(u"};");
}

}  // namespace

// For "tcp:db1\SALES,1500" the prefix goes first, then 1500 becomes the port, and "db1\SALES"
// splits into host db1 and instance SALES.
TSqlServerAddress ParseSqlServerDataSource(std::u16string_view dataSource) {
    std::u16string_view s = Trim(dataSource);
    // A prefix that matches none of the protocols below stays in s, so the colons of an IPv6
    // address such as "::1" remain part of the host.
    const std::size_t colon = s.find(u':');
    if (colon != std::u16string_view::npos) {
        const std::u16string_view protocol = Trim(s.substr(0, colon));
        if (AsciiEqualNoCase(protocol, u"tcp")) {
            s = Trim(s.substr(colon + 1));
        } else if (AsciiEqualNoCase(protocol, u"np") || AsciiEqualNoCase(protocol, u"lpc") ||
                   AsciiEqualNoCase(protocol, u"admin") || AsciiEqualNoCase(protocol, u"via")) {
            // Named pipes, shared memory and the admin connection do not exist for this driver.
            throw EDatabaseError(u"Only TCP connections are supported: '" +
                                 std::u16string(dataSource) + u"'");
        }
    }

    TSqlServerAddress address;
    const std::size_t comma = s.rfind(u',');
    if (comma != std::u16string_view::npos) {
        const std::u16string_view port = Trim(s.substr(comma + 1));
        int value = 0;
        bool ok = !port.empty() && port.size() <= 5;
        for (char16_t c : port) {
            if (c < u'0' || c > u'9') {
                ok = false;
                break;
            }
            value = value * 10 + (c - u'0');
        }
        if (!ok || value < 1 || value > 65535)
            throw EDatabaseError(u"Bad port in the server name: '" + std::u16string(dataSource) +
                                 u"'");
        address.Port = value;
        s = Trim(s.substr(0, comma));
    }
    const std::size_t slash = s.find(u'\\');
    std::u16string_view host = s;
    if (slash != std::u16string_view::npos) {
        host = Trim(s.substr(0, slash));
        // Kept even when a port was given; BuildOdbcConnectionString then leaves it out.
        address.Instance = std::u16string(Trim(s.substr(slash + 1)));
        if (address.Instance.empty())
            throw EDatabaseError(u"Empty instance name in the server name: '" +
                                 std::u16string(dataSource) + u"'");
    }
    if (host.empty())
        throw EDatabaseError(std::string("No server name given"));
    // Only these two spellings are replaced; "localhost" goes to the driver as written.
    if (host == u"." || AsciiEqualNoCase(host, u"(local)"))
        address.Host = u"127.0.0.1";
    else
        address.Host = std::u16string(host);
    return address;
}

std::u16string BuildOdbcConnectionString(const TOdbcLogin& login) {
    std::u16string out;
    try {
        Append(out, u"Driver", login.Driver, "driver name");
        // Port and instance are not sent together. Host db1 with port 1500 gives
        // "Server={db1};Port={1500};", while instance SALES without a port gives
        // "Server={db1\SALES};" and no Port pair.
        if (login.Address.Port) {
            Append(out, u"Server", login.Address.Host, "server name");
            Append(out, u"Port", Utf8ToUtf16(std::to_string(*login.Address.Port)), "port");
        } else if (!login.Address.Instance.empty()) {
            // The driver asks the server's browser service for the instance's port.
            Append(out, u"Server", login.Address.Host + u"\\" + login.Address.Instance,
                   "server name");
        } else {
            Append(out, u"Server", login.Address.Host, "server name");
            // 1433 is SQL Server's standard port for a default instance.
            Append(out, u"Port", u"1433", "port");
        }
        Append(out, u"Database", login.Database, "database name");
        Append(out, u"UID", login.UserID, "user name");
        Append(out, u"PWD", login.Password, "password");
        Append(out, u"TDS_Version", u"7.4", "protocol version");
        Append(out, u"ClientCharset", u"UTF-8", "character set");
    } catch (...) {
        // An append after the password can still fail for lack of memory, so the partial string is
        // wiped before the exception moves on.
        SecureWipe(out);
        throw;
    }
    return out;
}

}  // namespace database
