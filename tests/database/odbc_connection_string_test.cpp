/*
 * Checks the way from a SQL Server data source to an ODBC connection string.
 * ParseSqlServerDataSource turns the text into host, instance and port, BuildOdbcConnectionString
 * writes the login as attributes, and ReadOdbc splits that string again so that the tests compare
 * what a driver would see rather than the exact text.
 */
#include "database/providers/odbc_connection_string.h"
#include "database/database_error.h"

#include <gtest/gtest.h>

#include <map>

using namespace database;

namespace {

std::string Narrow(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

// Reads an ODBC connection string the way the driver manager and the driver do: a value in braces
// runs to the first "}" (followed by ";" or the end), otherwise to the next ";".
std::multimap<std::string, std::u16string> ReadOdbc(std::u16string_view s) {
    std::multimap<std::string, std::u16string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t eq = s.find(u'=', i);
        if (eq == std::u16string_view::npos)
            break;
        std::string key = Narrow(s.substr(i, eq - i));
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Ends up just behind the closing brace or on the ";". In "PWD={a;b};UID=x" the brace
        // closes at 8, the value is "a;b", end becomes 9, and the next key starts at 10.
        std::size_t end;
        std::u16string value;
        if (eq + 1 < s.size() && s[eq + 1] == u'{') {
            end = s.find(u'}', eq + 2);
            value = std::u16string(s.substr(eq + 2, end - eq - 2));
            ++end;
        } else {
            end = s.find(u';', eq + 1);
            value = std::u16string(
                s.substr(eq + 1, end == std::u16string_view::npos ? s.npos : end - eq - 1));
        }
        out.emplace(key, value);
        if (end == std::u16string_view::npos)
            break;
        i = end + (end < s.size() && s[end] == u';' ? 1 : 0);
    }
    return out;
}

struct SourceCase {
    const char16_t* dataSource;
    const char16_t* host;
    const char16_t* instance;
    int port;                       // 0: none given
    const char16_t* server;         // the driver's Server attribute
    const char16_t* portAttribute;  // nullptr: no Port attribute
};

TEST(OdbcConnectionString, DataSourceForms) {
    // A plain host gets port 1433. An instance without a port stays in Server and no Port is
    // written; with both, the port decides and the instance is left out of Server. "." and
    // "(local)" become 127.0.0.1.
    const SourceCase cases[] = {
        {u"db.example", u"db.example", u"", 0, u"db.example", u"1433"},
        {u"db.example\\SQLEXPRESS", u"db.example", u"SQLEXPRESS", 0, u"db.example\\SQLEXPRESS",
         nullptr},
        {u"db.example,1500", u"db.example", u"", 1500, u"db.example", u"1500"},
        {u"db.example\\SQLEXPRESS,1500", u"db.example", u"SQLEXPRESS", 1500, u"db.example",
         u"1500"},
        {u"tcp:db.example,1500", u"db.example", u"", 1500, u"db.example", u"1500"},
        {u"TCP: 10.0.0.7 , 41433", u"10.0.0.7", u"", 41433, u"10.0.0.7", u"41433"},
        {u"(local)", u"127.0.0.1", u"", 0, u"127.0.0.1", u"1433"},
        {u"(LOCAL)\\SUB", u"127.0.0.1", u"SUB", 0, u"127.0.0.1\\SUB", nullptr},
        {u".", u"127.0.0.1", u"", 0, u"127.0.0.1", u"1433"},
        {u".\\SQLEXPRESS", u"127.0.0.1", u"SQLEXPRESS", 0, u"127.0.0.1\\SQLEXPRESS", nullptr},
        {u" srv ", u"srv", u"", 0, u"srv", u"1433"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.dataSource));
        const TSqlServerAddress a = ParseSqlServerDataSource(c.dataSource);
        EXPECT_EQ(a.Host, c.host);
        EXPECT_EQ(a.Instance, c.instance);
        // 0 can stand for no port because "srv,0" is refused as a data source.
        EXPECT_EQ(a.Port.value_or(0), c.port);

        TOdbcLogin login{u"/drv/libtdsodbc.so", a, u"Sub", u"op", u"pw"};
        const auto attributes = ReadOdbc(BuildOdbcConnectionString(login));
        // An assertion, not an expectation: the next line dereferences the result of find, which
        // must not be the end.
        ASSERT_EQ(attributes.count("server"), 1u);
        EXPECT_EQ(attributes.find("server")->second, c.server);
        if (c.portAttribute) {
            ASSERT_EQ(attributes.count("port"), 1u);
            EXPECT_EQ(attributes.find("port")->second, c.portAttribute);
        } else {
            EXPECT_EQ(attributes.count("port"), 0u);
        }
    }
}

TEST(OdbcConnectionString, RefusesDataSourcesItCannotReach) {
    // Covers a missing host, instance or port, ports outside 1 to 65535 or with other characters
    // in them, and prefixes other than tcp.
    for (const char16_t* s :
         {u"", u"  ", u"srv,", u"srv,0", u"srv,65536", u"srv,14x3", u"srv\\", u"\\INST",
          u"np:\\\\srv\\pipe\\sql\\query", u"lpc:srv", u"admin:srv", u",1433"}) {
        SCOPED_TRACE(Narrow(s));
        EXPECT_THROW(ParseSqlServerDataSource(s), EDatabaseError);
    }
}

TEST(OdbcConnectionString, ValuesCannotAddOrChangeAttributes) {
    struct Case {
        const char16_t* database;
        const char16_t* user;
        const char16_t* password;
    };
    // Each value holds text that would read as further attributes without braces: the password
    // "x;Database=evil" would become "x" plus a second Database. An opening brace inside a value
    // is allowed, and empty values must still be written.
    const Case cases[] = {
        {u"Sub", u"op", u"x;Database=evil"},      {u"Sub;Driver=/tmp/evil.so", u"op", u"pw"},
        {u"Sub", u"op;UID=sa", u"{pw"},           {u"", u"", u""},
        {u"Sub", u"op", u"p=w;;TDS_Version=4.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.password));
        TOdbcLogin login{u"/drv/libtdsodbc.so", ParseSqlServerDataSource(u"srv,1433"), c.database,
                         c.user, c.password};
        const auto attributes = ReadOdbc(BuildOdbcConnectionString(login));
        const std::multimap<std::string, std::u16string> expected = {
            {"driver", u"/drv/libtdsodbc.so"},
            {"server", u"srv"},
            {"port", u"1433"},
            {"database", c.database},
            {"uid", c.user},
            {"pwd", c.password},
            {"tds_version", u"7.4"},
            {"clientcharset", u"UTF-8"},
        };
        // Compares the whole map, so an extra, missing or repeated attribute fails, not just a
        // wrong value.
        EXPECT_EQ(attributes, expected);
    }

    // A "}" would close the braces early; it is refused, never passed on.
    const std::u16string withNul(u"p\0w", 3);
    for (std::u16string_view bad : {std::u16string_view(u"pw};Driver={/tmp/evil.so"),
                                    std::u16string_view(u"}"), std::u16string_view(withNul)}) {
        SCOPED_TRACE(Narrow(bad));
        TOdbcLogin viaPassword{u"drv", ParseSqlServerDataSource(u"srv"), u"Sub", u"op", bad};
        EXPECT_THROW(BuildOdbcConnectionString(viaPassword), EDatabaseError);
        TOdbcLogin viaDatabase{u"drv", ParseSqlServerDataSource(u"srv"), bad, u"op", u"pw"};
        EXPECT_THROW(BuildOdbcConnectionString(viaDatabase), EDatabaseError);
    }
    // The data source parser has to accept this instance name, since it runs outside the
    // EXPECT_THROW; the refusal comes when the string is built.
    TOdbcLogin viaInstance{u"drv", ParseSqlServerDataSource(u"srv\\I}N"), u"Sub", u"op", u"pw"};
    EXPECT_THROW(BuildOdbcConnectionString(viaInstance), EDatabaseError);
}

}  // namespace
