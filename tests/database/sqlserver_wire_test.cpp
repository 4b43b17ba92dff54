// The SQL Server provider over the real driver (unixODBC + FreeTDS) against the scripted TDS server
// of tests/support: what our connection and query objects send, and what they make of the replies.
#include "database/connection.h"
#include "database/database_error.h"
#include "database/query.h"
#include "runtime/unicode.h"
#include "tests/support/scripted_tds_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace database;
using tests::json;
using tests::ScriptedTdsServer;

namespace {

const char16_t kUser[] = u"operator";
const char16_t kPassword[] = u"S3cret-Pass!";

std::string LoginScript(const std::string& batches = "[]", const std::string& extra = "") {
    return "{\"login\": {\"user\": " + json(std::u16string_view(kUser)) +
           ", \"password\": " + json(std::u16string_view(kPassword)) +
           ", \"databases\": [\"Sub\"]" + extra + "}, \"batches\": " + batches + "}";
}

std::u16string ConnectionString(const std::u16string& dataSource,
                                const std::u16string& database = u"Sub",
                                const std::u16string& provider = u"SQLOLEDB") {
    return u"Provider = " + provider + u";Initial Catalog=" + database +
           u";Data Source=" + dataSource;
}

TEST(SqlServerWire, Probe) {
    ScriptedTdsServer server(LoginScript(
        "[{\"sql\": \"SELECT 1\", \"reply\": [{\"result\": {\"columns\": [{\"name\": \"A\", "
        "\"type\": \"int\"}], \"rows\": [[7]]}}]}]"));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    connection.SetConnectionTimeout(5);
    connection.SetConnectionString(ConnectionString(server.dataSource()));
    connection.Open(kUser, kPassword);
    TQuery query(&connection);
    query.SetSQL(u"SELECT 1");
    query.SetCommandTimeout(5);
    query.Open();
    EXPECT_EQ(query.Fields(0).AsLargeInt(), 7);
    query.Close();
    connection.Close();
    for (const auto& e : server.events()) {
        std::cerr << e.connection << " " << e.kind;
        for (const auto& [k, v] : e.values)
            std::cerr << " " << k << "=" << v;
        std::cerr << "\n";
    }
}

}  // namespace
