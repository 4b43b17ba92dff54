// The SQL Server provider over the real driver (unixODBC + FreeTDS) against the scripted TDS server
// of tests/support: what our connection and query objects put on the wire, and what they make of
// the replies, the faults included.
#include "database/connection.h"
#include "database/database_error.h"
#include "database/query.h"
#include "runtime/unicode.h"
#include "tests/support/scripted_tds_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace database;
using tests::json;
using tests::ScriptedTdsServer;
using tests::TdsEvent;

namespace {

const char16_t kUser[] = u"operator";
const char16_t kPassword[] = u"S3cret-Pass!";

// A batch and the steps of its reply, as the server's script has them.
std::string Batch(std::u16string_view sql, const std::string& steps) {
    return "{\"sql\": " + json(sql) + ", \"reply\": " + steps + "}";
}

std::string Script(const std::vector<std::string>& batches, const std::string& login = "") {
    std::string list;
    for (const auto& batch : batches)
        list += (list.empty() ? "" : ", ") + batch;
    return "{\"login\": {\"user\": " + json(std::u16string_view(kUser)) +
           ", \"password\": " + json(std::u16string_view(kPassword)) +
           ", \"databases\": [\"Sub\"]" + login + "}, \"batches\": [" + list + "]}";
}

// One INT column A with the given rows.
std::string IntRows(int count) {
    std::string rows;
    for (int i = 1; i <= count; ++i)
        rows += (i > 1 ? ", [" : "[") + std::to_string(i) + "]";
    return "{\"result\": {\"columns\": [{\"name\": \"A\", \"type\": \"int\"}], \"rows\": [" + rows +
           "]}}";
}

std::u16string ConnectionString(const std::u16string& dataSource,
                                const std::u16string& database = u"Sub",
                                const std::u16string& provider = u"SQLOLEDB") {
    return u"Provider = " + provider + u";Initial Catalog=" + database + u";Data Source=" +
           dataSource;
}

std::string Utf8(std::u16string_view text) {
    return runtime::Utf16ToUtf8(text);
}

// Opens connection on the server with the test's credentials.
void Open(TConnection& connection, const ScriptedTdsServer& server,
          const std::u16string& database = u"Sub") {
    connection.SetConnectionTimeout(10);
    connection.SetConnectionString(ConnectionString(server.dataSource(), database));
    connection.Open(kUser, kPassword);
}

// Everything the server recorded, and every file written beside its script (which holds the
// password it expects), is free of the password in either encoding it could take.
void ExpectNoPassword(const ScriptedTdsServer& server) {
    const std::string utf8 = Utf8(kPassword);
    const std::string utf16 = tests::utf16le(kPassword);
    for (const TdsEvent& event : server.events())
        for (const auto& [key, value] : event.values) {
            EXPECT_EQ(value.find(utf8), std::string::npos) << event.kind << " " << key;
            EXPECT_EQ(value.find(utf16), std::string::npos) << event.kind << " " << key;
        }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.directory())) {
        if (entry.path().filename() == "script.json")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content.find(utf8), std::string::npos) << entry.path();
    }
}

TEST(SqlServerWire, TheSettingsReachTheServerForEveryFormOfTheServerName) {
    ScriptedTdsServer server(Script({}));
    ASSERT_NE(server.port(), 0);
    const std::u16string port = runtime::Utf8ToUtf16(std::to_string(server.port()));
    // A given port wins over an instance name, "." and "(local)" are this machine.
    const std::u16string forms[] = {u"127.0.0.1," + port,   u"tcp:127.0.0.1," + port,
                                    u".," + port,           u"(local)," + port,
                                    u"localhost," + port,   u"127.0.0.1\\SUBSTATION," + port,
                                    u" 127.0.0.1 , " + port};
    int connections = 0;
    for (const auto& form : forms) {
        SCOPED_TRACE(Utf8(form));
        TConnection connection;
        connection.SetConnectionTimeout(10);
        connection.SetConnectionString(ConnectionString(form));
        ASSERT_NO_THROW(connection.Open(kUser, kPassword));
        EXPECT_TRUE(connection.Connected());
        ++connections;
        ASSERT_TRUE(server.waitFor("login", static_cast<std::size_t>(connections)));
        const TdsEvent login = server.events("login").back();
        EXPECT_EQ(login.at("user"), "operator");
        EXPECT_EQ(login.at("database"), "Sub");
        EXPECT_EQ(login.at("password_ok"), "1");
        EXPECT_EQ(login.at("integrated"), "0");
        EXPECT_EQ(login.at("tds_version"), "74000004");
    }
    // No encryption was asked for on the way in.
    for (const TdsEvent& prelogin : server.events("prelogin"))
        EXPECT_EQ(prelogin.at("encryption"), "0");
    ExpectNoPassword(server);
}

TEST(SqlServerWire, RefusedLoginsFailWithTheServersMessageAndNeverShowThePassword) {
    ScriptedTdsServer server(Script({}));
    ASSERT_NE(server.port(), 0);
    struct Case {
        const char16_t* User;
        const char16_t* Password;
        const char16_t* Database;
        const char16_t* Message;  // what the server said
    };
    const Case cases[] = {
        {kUser, u"wrong", u"Sub", u"Login failed for user 'operator'."},
        {u"intruder", kPassword, u"Sub", u"Login failed for user 'intruder'."},
        {kUser, kPassword, u"Other", u"Cannot open database \"Other\" requested by the login."},
        {kUser, u"", u"Sub", u"Login failed for user 'operator'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.User) + " " + Utf8(c.Database));
        TConnection connection;
        connection.SetConnectionTimeout(10);
        connection.SetConnectionString(ConnectionString(server.dataSource(), c.Database));
        std::u16string message;
        try {
            connection.Open(c.User, c.Password);
            ADD_FAILURE() << "the login was accepted";
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_FALSE(connection.Connected());
        EXPECT_NE(message.find(c.Message), std::u16string::npos) << Utf8(message);
        EXPECT_EQ(message.find(kPassword), std::u16string::npos) << Utf8(message);
    }
    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), std::size(cases));
    EXPECT_EQ(logins[0].at("password_ok"), "0");
    EXPECT_EQ(logins[1].at("user"), "intruder");
    EXPECT_EQ(logins[2].at("database"), "Other");
    ExpectNoPassword(server);
}

TEST(SqlServerWire, TheQueryTextArrivesUnchangedInsideATransactionThatIsRolledBack) {
    std::ifstream in(REPORT_SOURCE_DIR "/report/rep28/ADOQuery1.sql", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(file.size(), 2000u) << "the report's query is long enough to span packets";
    // The report's query, a Persian literal, a CR LF and a character beyond the BMP.
    const std::u16string texts[] = {
        runtime::Utf8ToUtf16(file),
        u"SELECT N'\u067E\u0633\u062A\r\n\u06F1\u06F2' AS [\u0646\u0627\u0645], "
        u"N'\U0001F50C' /* \t */"};
    for (const auto& sql : texts) {
        ScriptedTdsServer server(Script({Batch(sql, "[" + IntRows(2) + "]")}));
        ASSERT_NE(server.port(), 0);
        TConnection connection;
        Open(connection, server);
        TQuery query(&connection);
        query.SetSQL(sql);
        ASSERT_TRUE(query.ReadOnly());
        query.Open();
        EXPECT_EQ(query.Fields(0).AsLargeInt(), 1);
        query.Next();
        EXPECT_EQ(query.Fields(0).AsLargeInt(), 2);
        query.Next();
        EXPECT_TRUE(query.Eof());
        query.Close();

        const auto batches = server.events("batch");
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_TRUE(batches[0].at("sql") == tests::utf16le(sql)) << "the text changed on its way";
        // Auto-commit off: a transaction begins before the query, the query runs inside it and
        // it is rolled back when the query closes.
        const auto events = server.events();
        std::vector<std::string> order;
        for (const auto& e : events)
            if (e.kind == "transaction")
                order.push_back(e.at("request"));
            else if (e.kind == "batch")
                order.push_back("batch");
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(order[0], "begin");
        EXPECT_EQ(order[1], "batch");
        EXPECT_EQ(order[2], "rollback");
        EXPECT_NE(batches[0].at("descriptor"), "0") << "the query ran outside the transaction";
        const auto transactions = server.events("transaction");
        EXPECT_EQ(transactions[1].at("descriptor"), batches[0].at("descriptor"));
    }
}

}  // namespace
