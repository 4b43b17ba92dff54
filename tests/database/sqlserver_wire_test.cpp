// The SQL Server provider over the real driver (unixODBC + FreeTDS) against the scripted TDS server
// of tests/support: what our connection and query objects put on the wire, and what they make of
// the replies, the faults included.
#include "database/connection.h"
#include "database/database_error.h"
#include "database/providers/sqlserver_session.h"
#include "database/query.h"
#include "runtime/unicode.h"
#include "tests/support/scripted_tds_server.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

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
    // The packet size the server sets at login: the default, the smallest and the largest, so
    // the text crosses in one or in many packets.
    for (const int packetSize : {4096, 512, 32767})
        for (const auto& sql : texts) {
            SCOPED_TRACE(packetSize);
            ScriptedTdsServer server(Script({Batch(sql, "[" + IntRows(2) + "]")},
                                            ", \"packet_size\": " + std::to_string(packetSize)));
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
            EXPECT_TRUE(batches[0].at("sql") == tests::utf16le(sql))
                << "the text changed on its way";
            // The client keeps to the server's packet size: 22 bytes of headers, then the text,
            // in packets of 8 header bytes and the rest.
            const std::size_t bytes = 22 + 2 * sql.size();
            const std::size_t room = static_cast<std::size_t>(packetSize) - 8;
            EXPECT_EQ(batches[0].at("packets"), std::to_string((bytes + room - 1) / room));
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
            // Forward-only and read-only: a plain batch, no server cursor (whose requests this
            // server would refuse).
            EXPECT_TRUE(server.events("unsupported").empty());
            const auto transactions = server.events("transaction");
            EXPECT_EQ(transactions[1].at("descriptor"), batches[0].at("descriptor"));
        }
}

// A text of n code units in which no piece repeats another: numbered runs, Persian letters, CR LF
// and characters beyond the BMP, so a lost, doubled or split piece shows.
std::u16string LongText(std::size_t n) {
    std::u16string out;
    for (int i = 0; out.size() < n; ++i) {
        out += runtime::Utf8ToUtf16(std::to_string(i));
        out += (i % 7 == 0) ? u"\r\n" : u" ";
        out += (i % 5 == 0) ? u"\U0001F50C" : u"\u06A9\u0644\u06CC\u062F";
    }
    out.resize(n);
    if (out.back() >= 0xD800 && out.back() < 0xDC00)
        out.back() = u'x';
    return out;
}

TEST(SqlServerWire, EveryTypeIsFetchedRightNullsIncluded) {
    const std::u16string persian =
        u"\u067E\u0633\u062A \u06F1\u06F2\r\n\u062E\u0637 \u062F\u0648\u0645";
    const std::u16string arabicCodePage = u"\u067E\u0633\u062A \u06AF\u0686 \u064A";
    const std::u16string latin = u"Caf\u00E9 \u00C5";
    const std::u16string big = LongText(100000);  // 200 kB as UTF-16
    const std::string columns =
        "[{\"name\": \"I\", \"type\": \"int\"},"
        " {\"name\": \"B\", \"type\": \"bigint\"},"
        " {\"name\": \"S\", \"type\": \"smallint\"},"
        " {\"name\": \"Flag\", \"type\": \"bit\"},"
        " {\"name\": \"F\", \"type\": \"float\"},"
        " {\"name\": \"D\", \"type\": \"decimal\", \"precision\": 18, \"scale\": 4},"
        " {\"name\": \"T\", \"type\": \"datetime\"},"
        " {\"name\": \"\u0646\u0627\u0645\", \"type\": \"nvarchar\", \"length\": 100},"
        " {\"name\": \"M\", \"type\": \"nvarchar\", \"max\": true, \"chunk\": 8000},"
        " {\"name\": \"VA\", \"type\": \"varchar\", \"length\": 40,"
        "  \"collation\": [1, 4, 208, 0, 0], \"codec\": \"cp1256\"},"
        " {\"name\": \"VL\", \"type\": \"varchar\", \"length\": 40},"
        " {\"name\": \"K\", \"type\": \"int\", \"nullable\": false},"
        " {\"name\": \"KF\", \"type\": \"float\", \"nullable\": false},"
        " {\"name\": \"KT\", \"type\": \"datetime\", \"nullable\": false}]";
    const std::string values =
        "[2147483647, 9007199254740993, -32768, true, 0.1, \"-12345678901234.5678\","
        " \"2024-07-30 12:34:56.500\", " +
        json(std::u16string_view(persian)) + ", " + json(std::u16string_view(big)) + ", " +
        json(std::u16string_view(arabicCodePage)) + ", " + json(std::u16string_view(latin)) +
        ", -7, -2.5, \"1900-01-01 00:00:00\"]";
    const std::string nulls =
        "[null, null, null, null, null, null, null, null, null, null, null, 0, 0,"
        " \"1899-12-30 06:00:00\"]";
    const std::string second =
        "[-2147483648, -1, 32767, false, -1e300, \"0.0001\", \"1753-01-01 00:00:00\", \"\", \"\","
        " \"\", \"\", 1, 1, \"9999-12-31 23:59:59.997\"]";
    ScriptedTdsServer server(
        Script({Batch(u"SELECT *", "[{\"result\": {\"columns\": " + columns + ", \"rows\": [" +
                                       values + ", " + nulls + ", " + second + "]}}]")}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    TQuery query(&connection);
    query.SetSQL(u"SELECT *");
    query.Open();

    const TFieldType kinds[] = {
        TFieldType::FtInteger,  TFieldType::FtLargeint,   TFieldType::FtSmallint,
        TFieldType::FtBoolean,  TFieldType::FtFloat,      TFieldType::FtBCD,
        TFieldType::FtDateTime, TFieldType::FtWideString, TFieldType::FtWideMemo,
        TFieldType::FtString,   TFieldType::FtString,     TFieldType::FtInteger,
        TFieldType::FtFloat,    TFieldType::FtDateTime};
    ASSERT_EQ(query.FieldCount(), static_cast<int>(std::size(kinds)));
    for (int i = 0; i < query.FieldCount(); ++i)
        EXPECT_EQ(query.Fields(i).DataType(), kinds[i])
            << Utf8(query.Fields(i).FieldName()) << " is "
            << FieldTypeName(query.Fields(i).DataType());
    EXPECT_EQ(query.Fields(9).FieldName(), u"VA");

    // 2024-07-30 is day 45503 of the date-time type; 12:34:56.5 is 45296.5 s into the day.
    const double when = 45503 + 45296.5 / 86400;
    EXPECT_EQ(query.FieldByName(u"I").AsLargeInt(), 2147483647);
    EXPECT_EQ(query.FieldByName(u"B").AsLargeInt(), 9007199254740993LL);
    EXPECT_EQ(query.FieldByName(u"S").AsLargeInt(), -32768);
    EXPECT_TRUE(query.FieldByName(u"Flag").AsBoolean());
    EXPECT_EQ(query.FieldByName(u"F").AsFloat(), 0.1);
    EXPECT_EQ(query.FieldByName(u"D").AsString(), u"-12345678901234.5678");
    EXPECT_NEAR(query.FieldByName(u"T").AsDateTime(), when, 0.5 / 86400000);
    EXPECT_EQ(query.Fields(7).FieldName(), u"\u0646\u0627\u0645");  // a Persian column name
    EXPECT_EQ(query.FieldByName(u"\u0646\u0627\u0645").AsString(), persian);
    const std::u16string got = query.FieldByName(u"M").AsString();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big)
        << "the long text changed; first difference at "
        << std::distance(got.begin(),
                         std::mismatch(got.begin(), got.end(), big.begin(), big.end()).first);
    EXPECT_EQ(query.FieldByName(u"VA").AsString(), arabicCodePage);
    EXPECT_EQ(query.FieldByName(u"VL").AsString(), latin);
    EXPECT_EQ(query.FieldByName(u"K").AsLargeInt(), -7);
    EXPECT_EQ(query.FieldByName(u"KF").AsFloat(), -2.5);
    EXPECT_EQ(query.FieldByName(u"KT").AsDateTime(), 2.0);  // 1900-01-01 is day 2

    query.Next();
    ASSERT_FALSE(query.Eof());
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(query.Fields(i).IsNull()) << Utf8(query.Fields(i).FieldName());
    EXPECT_FALSE(query.FieldByName(u"K").IsNull());
    EXPECT_EQ(query.FieldByName(u"KT").AsDateTime(), 0.25);

    query.Next();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName(u"I").AsLargeInt(), -2147483648LL);
    EXPECT_EQ(query.FieldByName(u"B").AsLargeInt(), -1);
    EXPECT_EQ(query.FieldByName(u"S").AsLargeInt(), 32767);
    EXPECT_FALSE(query.FieldByName(u"Flag").AsBoolean());
    EXPECT_FALSE(query.FieldByName(u"Flag").IsNull());
    EXPECT_EQ(query.FieldByName(u"F").AsFloat(), -1e300);
    EXPECT_EQ(query.FieldByName(u"D").AsString(), u"0.0001");
    // 1753-01-01, the first day of the type, is 53688 days before 1899-12-30.
    EXPECT_EQ(query.FieldByName(u"T").AsDateTime(), -53688.0);
    for (const char16_t* name : {u"\u0646\u0627\u0645", u"M", u"VA", u"VL"}) {
        EXPECT_FALSE(query.FieldByName(name).IsNull()) << "an empty text is not NULL";
        EXPECT_EQ(query.FieldByName(name).AsString(), u"");
    }
    // 23:59:59.997 stays on its day.
    const double last = query.FieldByName(u"KT").AsDateTime();
    EXPECT_LT(last, 2958466.0);
    EXPECT_GT(last, 2958466.0 - 0.01 / 86400);

    query.Next();
    EXPECT_TRUE(query.Eof());
}

// Runs sql on the connection to its end; the rows read before a failure are counted.
int ReadAll(TConnection& connection, std::u16string_view sql, int timeout, int* rows = nullptr) {
    TQuery query(&connection);
    query.SetSQL(std::u16string(sql));
    query.SetCommandTimeout(timeout);
    int count = 0;
    if (!rows)
        rows = &count;
    *rows = 0;
    query.Open();
    for (; !query.Eof(); query.Next())
        ++*rows;
    return *rows;
}

TEST(SqlServerWire, AReplyPastTheCommandTimeOutEndsInECommandTimeoutAndTheConnectionGoesOn) {
    ScriptedTdsServer server(
        Script({Batch(u"WAITFOR DELAY '00:01'", "[{\"delay\": 30}, " + IntRows(1) + "]"),
                Batch(u"SELECT 1", "[" + IntRows(3) + "]")}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    std::u16string message;
    try {
        ReadAll(connection, u"WAITFOR DELAY '00:01'", 1);
        ADD_FAILURE() << "the reply came before the time-out";
    } catch (const ECommandTimeout& e) {
        message = e.Message();
    }
    EXPECT_NE(message.find(u"HYT00"), std::u16string::npos) << Utf8(message);
    // The driver cancelled the batch on the wire and the server took the cancel while it waited.
    ASSERT_TRUE(server.waitFor("attention", 1));
    EXPECT_EQ(server.events("attention")[0].at("during"), "delay");
    // The same connection runs the next query, inside a fresh transaction that is rolled back.
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(ReadAll(connection, u"SELECT 1", 5), 3);
    // The rollback after the time-out began the next transaction, in which the query ran.
    const auto batches = server.events("batch");
    const auto transactions = server.events("transaction");
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(transactions.size(), 3u);
    EXPECT_EQ(transactions[1].at("request"), "rollback");
    EXPECT_EQ(server.events("transaction_end")[0].at("begins_next"), "1");
    EXPECT_EQ(transactions[2].at("request"), "rollback");
    EXPECT_NE(batches[1].at("descriptor"), batches[0].at("descriptor"));
    EXPECT_EQ(batches[1].at("descriptor"), transactions[2].at("descriptor"));
}

TEST(SqlServerWire, AServerThatFailsMidReplyEndsTheQueryWithAnErrorNeverWithAShortResult) {
    std::string rows;
    for (int i = 1; i <= 300; ++i)
        rows += (i > 1 ? ", [" : "[") + std::to_string(i) + ", " +
                json(std::u16string_view(u"\u0631\u062F\u06CC\u0641 ")) + "]";
    const std::string result =
        "{\"columns\": [{\"name\": \"A\", \"type\": \"int\"}, {\"name\": "
        "\"T\", \"type\": \"nvarchar\", \"length\": 50}], \"rows\": [" +
        rows + "]";
    struct Case {
        const char* Name;
        std::string Steps;
        bool TimesOut;  // the server goes quiet: the command time-out ends the wait
    };
    const Case cases[] = {
        {"hang-up after 150 rows", "[{\"result\": " + result + ", \"close_after\": 150}}]", false},
        {"packet cut short, hang-up", "[{\"result\": " + result + "}}, {\"cut\": \"close\"}]",
         false},
        {"packet cut short, silence", "[{\"result\": " + result + "}}, {\"cut\": \"hold\"}]", true},
        {"no answer at all", "[{\"silent\": true}]", true},
        {"hang-up before any answer", "[{\"close\": true}]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedTdsServer server(Script(
            {Batch(u"SELECT A, T FROM R", c.Steps), Batch(u"SELECT 1", "[" + IntRows(2) + "]")}));
        ASSERT_NE(server.port(), 0);
        TConnection connection;
        Open(connection, server);
        int rows = 0;
        std::u16string message;
        bool timedOut = false;
        try {
            ReadAll(connection, u"SELECT A, T FROM R", 2, &rows);
            ADD_FAILURE() << "the broken reply was read as a result of " << rows << " rows";
        } catch (const ECommandTimeout& e) {
            timedOut = true;
            message = e.Message();
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_LT(rows, 300);
        EXPECT_EQ(timedOut, c.TimesOut) << Utf8(message);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find(kPassword), std::u16string::npos);
        // The link is gone: the next query fails with the link failure instead of waiting.
        std::u16string next;
        try {
            ReadAll(connection, u"SELECT 1", 2);
            ADD_FAILURE() << "a query ran over a lost connection";
        } catch (const EDatabaseError& e) {
            next = e.Message();
        }
        EXPECT_NE(next.find(u"08S01"), std::u16string::npos) << Utf8(next);
        connection.Close();
        EXPECT_FALSE(connection.Connected());
    }
}

TEST(SqlServerWire, ALoginThatIsNeverAnsweredFailsAfterTheLoginTimeOut) {
    // Past the TCP handshake and the pre-login: the server reads the login and then says nothing,
    // or hangs up.
    for (const char* fault : {"silent", "close"}) {
        SCOPED_TRACE(fault);
        ScriptedTdsServer server(Script({}, std::string(", \"fault\": \"") + fault + "\""));
        ASSERT_NE(server.port(), 0);
        TConnection connection;
        connection.SetConnectionTimeout(2);
        connection.SetConnectionString(ConnectionString(server.dataSource()));
        std::u16string message;
        try {
            connection.Open(kUser, kPassword);
            ADD_FAILURE() << "the open succeeded";
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_FALSE(connection.Connected());
        EXPECT_TRUE(server.waitFor("login", 1)) << "the login did not reach the server";
        EXPECT_EQ(message.find(kPassword), std::u16string::npos);
        if (std::string_view(fault) == "silent") {
            EXPECT_NE(message.find(u"HYT00"), std::u16string::npos) << Utf8(message);
        }
    }
}

TEST(SqlServerWire, ServerErrorsFailTheQueryWithTheServersMessage) {
    const std::string invalid =
        "{\"number\": 208, \"state\": 1, \"class\": 16, \"message\": \"Invalid object name "
        "'dbo.Posts'.\"}";
    const std::string divide =
        "{\"number\": 8134, \"state\": 1, \"class\": 16, \"message\": \"Divide by zero error "
        "encountered.\"}";
    const std::string rows =
        "\"columns\": [{\"name\": \"A\", \"type\": \"int\"}], \"rows\": "
        "[[1], [2], [3]]";
    struct Case {
        const char* Name;
        std::string Steps;
        const char16_t* Message;
    };
    const Case cases[] = {
        {"an error instead of a result", "[{\"error\": " + invalid + "}]",
         u"Invalid object name 'dbo.Posts'."},
        {"an error after the rows", "[{\"result\": {" + rows + ", \"error\": " + divide + "}}]",
         u"Divide by zero error encountered."},
        {"an error after a finished result",
         "[{\"result\": {" + rows + "}}, {\"error\": " + divide + "}]",
         u"Divide by zero error encountered."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedTdsServer server(Script(
            {Batch(u"SELECT A FROM T", c.Steps), Batch(u"SELECT 1", "[" + IntRows(2) + "]")}));
        ASSERT_NE(server.port(), 0);
        TConnection connection;
        Open(connection, server);
        int rows = 0;
        std::u16string message;
        try {
            ReadAll(connection, u"SELECT A FROM T", 5, &rows);
            ADD_FAILURE() << "the failed query read as " << rows << " rows";
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_NE(message.find(c.Message), std::u16string::npos) << Utf8(message);
        // A failed statement leaves the connection as it was.
        EXPECT_EQ(ReadAll(connection, u"SELECT 1", 5), 2);
    }
}

TEST(SqlServerWire, LeadingRowCountsAndMessagesComeBeforeTheRows) {
    ScriptedTdsServer server(Script({Batch(u"UPDATE T SET A = 1; SELECT A FROM T",
                                           "[{\"done\": 5}, {\"done\": 0}, " + IntRows(4) + "]")}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    EXPECT_EQ(ReadAll(connection, u"UPDATE T SET A = 1; SELECT A FROM T", 5), 4);
}

TEST(SqlServerWire, CredentialsAndDatabaseNamesArriveExactlyAsGiven) {
    // Characters that mean something in an ODBC connection string, blanks at the ends, and
    // Persian letters; the server checks each password, so a changed one fails the login.
    struct Case {
        const char16_t* User;
        const char16_t* Password;
        const char16_t* Database;
    };
    const Case cases[] = {
        {u"operator", u"a;b=c{d e", u"Sub"},
        {u"op;er=a{tor", u" S3cret ", u"Sub Station"},
        {u"\u0627\u067E\u0631\u0627\u062A\u0648\u0631", u"\u0631\u0645\u0632 \u06F1\u06F2\u06F3",
         u"\u067E\u0633\u062A \u06F1\u06F2"},
        {u"x", u"{", u"Sub=1"},
        {u"x", u"pass'word\"", u"[Sub]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.User) + " / " + Utf8(c.Database));
        const std::string script = "{\"login\": {\"user\": " + json(std::u16string_view(c.User)) +
                                   ", \"password\": " + json(std::u16string_view(c.Password)) +
                                   "}, \"batches\": []}";
        ScriptedTdsServer server(script);
        ASSERT_NE(server.port(), 0);
        TConnection connection;
        connection.SetConnectionTimeout(10);
        connection.SetConnectionString(ConnectionString(server.dataSource(), c.Database));
        std::u16string message;
        try {
            connection.Open(c.User, c.Password);
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_TRUE(connection.Connected()) << Utf8(message);
        const auto logins = server.events("login");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].at("user"), Utf8(c.User));
        EXPECT_EQ(logins[0].at("database"), Utf8(c.Database));
        EXPECT_EQ(logins[0].at("password_ok"), "1");
    }
    // A closing brace could end the password's braces early, for the driver or for the driver
    // manager (which would then load the driver it names): refused before anything goes on the
    // wire.
    ScriptedTdsServer server(Script({}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    connection.SetConnectionString(ConnectionString(server.dataSource()));
    EXPECT_THROW(connection.Open(kUser, u"x};Server={elsewhere"), EDatabaseError);
    EXPECT_THROW(connection.Open(kUser, u"x}Driver={/tmp/other.so}"), EDatabaseError);
    EXPECT_TRUE(server.events("connect").empty());
}

TEST(SqlServerWire, AWritableQueryRunsUnderAutoCommit) {
    ScriptedTdsServer server(Script({Batch(u"SELECT 1", "[" + IntRows(1) + "]")}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    TQuery query(&connection);
    query.SetSQL(u"SELECT 1");
    query.SetReadOnly(false);
    query.Open();
    query.Close();
    const auto batches = server.events("batch");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].at("descriptor"), "0");
    EXPECT_TRUE(server.events("transaction").empty());
}

TEST(SqlServerWire, WarningsAndAnEarlyCloseLeaveTheRowsAndTheConnectionAlone) {
    // A grouped query that counts a column with NULLs draws SQL Server's warning 8153 after its
    // rows; a warning may come before the columns too. Neither is an error.
    const std::string warning =
        "{\"number\": 8153, \"state\": 1, \"class\": 10, \"message\": \"Warning: Null value "
        "is eliminated by an aggregate or other SET operation.\"}";
    std::string many;
    for (int i = 1; i <= 3000; ++i)
        many += (i > 1 ? ", [" : "[") + std::to_string(i) + "]";
    const std::string column = "\"columns\": [{\"name\": \"A\", \"type\": \"int\"}]";
    ScriptedTdsServer server(Script(
        {Batch(u"SELECT COUNT(Code)", "[{\"result\": {" + column +
                                          ", \"rows\": [[4], [5]], \"info_before\": " + warning +
                                          ", \"info_after\": " + warning + "}}]"),
         Batch(u"SELECT A FROM Big", "[{\"result\": {" + column + ", \"rows\": [" + many + "]}}]"),
         Batch(u"SELECT 1", "[" + IntRows(2) + "]")}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    EXPECT_EQ(ReadAll(connection, u"SELECT COUNT(Code)", 5), 2);

    // Closed after its first row of many: the driver cancels the rest, the next query runs.
    {
        TQuery query(&connection);
        query.SetSQL(u"SELECT A FROM Big");
        query.Open();
        EXPECT_EQ(query.Fields(0).AsLargeInt(), 1);
    }
    EXPECT_EQ(ReadAll(connection, u"SELECT 1", 5), 2);
    EXPECT_EQ(server.events("batch").size(), 3u);
    EXPECT_FALSE(server.events("attention").empty()) << "the unread rows were not cancelled";
    const auto transactions = server.events("transaction");
    ASSERT_EQ(transactions.size(), 4u);  // begin, then a rollback at the end of each query
    for (std::size_t i = 1; i < transactions.size(); ++i)
        EXPECT_EQ(transactions[i].at("request"), "rollback");
}

TEST(SqlServerWire, AClientThatInsistsOnEncryptionIsTurnedAwayAfterThePreLogin) {
    // The scripted server has no TLS: it answers "not supported" to every request for it, so a
    // driver told to require encryption gives up before any login is sent.
    ScriptedTdsServer server(Script({}));
    ASSERT_NE(server.port(), 0);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    std::string text = "Driver={" + Utf8(TSqlServerSession::DriverName()) +
                       "};Server={127.0.0.1};Port={" + std::to_string(server.port()) +
                       "};UID={operator};PWD={x};TDS_Version={7.4};Encryption={require};";
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                          static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    EXPECT_FALSE(SQL_SUCCEEDED(rc));
    if (SQL_SUCCEEDED(rc))
        SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    const auto prelogins = server.events("prelogin");
    ASSERT_EQ(prelogins.size(), 1u);
    EXPECT_EQ(prelogins[0].at("encryption"), "1");  // ENCRYPT_ON
    EXPECT_TRUE(server.events("login").empty());
}

TEST(SqlServerWire, ClosingTheConnectionHangsUpEvenWithATransactionOpen) {
    ScriptedTdsServer server(Script({Batch(u"SELECT 1", "[" + IntRows(2) + "]")}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    EXPECT_EQ(ReadAll(connection, u"SELECT 1", 5), 2);
    // The query's rollback began the next transaction, still open when the connection closes.
    ASSERT_EQ(server.events("transaction_end").size(), 1u);
    EXPECT_EQ(server.events("transaction_end")[0].at("begins_next"), "1");
    connection.Close();
    EXPECT_TRUE(server.waitFor("disconnect", 1, 5)) << "the connection was left open";
}

TEST(SqlServerWire, AnInstanceNameIsMappedToItsPortByTheBrowserService) {
    ScriptedTdsServer server(Script({}).insert(1, "\"instances\": [\"SUBSTATION\"], "));
    ASSERT_NE(server.port(), 0);
    if (server.browserBusy())
        GTEST_SKIP() << "UDP port 1434 on 127.0.0.1 is taken";
    TConnection connection;
    connection.SetConnectionTimeout(3);
    connection.SetConnectionString(ConnectionString(u"127.0.0.1\\substation"));
    ASSERT_NO_THROW(connection.Open(kUser, kPassword));
    const auto asked = server.events("browser");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].at("instance"), "substation");
    EXPECT_EQ(server.events("login").size(), 1u);
    connection.Close();

    // An instance the service does not know: the open fails, without a login. (The driver asks
    // again and again, about once a second, before it gives up.)
    connection.SetConnectionString(ConnectionString(u".\\ELSEWHERE"));
    EXPECT_THROW(connection.Open(kUser, kPassword), EDatabaseError);
    EXPECT_GE(server.events("browser").size(), 2u);
    EXPECT_EQ(server.events("login").size(), 1u);
}

// A query of n rows 1..n in column A.
std::string Numbers(int n, const std::string& extra = "") {
    std::string rows;
    for (int i = 1; i <= n; ++i)
        rows += (i > 1 ? ", [" : "[") + std::to_string(i) + "]";
    return "[{\"result\": {\"columns\": [{\"name\": \"A\", \"type\": \"int\"}], \"rows\": [" +
           rows + "]" + extra + "}}]";
}

TEST(SqlServerWire, TwoQueriesOpenAtOnceOnOneConnectionBothReadToTheEnd) {
    ScriptedTdsServer server(Script(
        {Batch(u"SELECT A FROM Big", Numbers(3000)), Batch(u"SELECT A FROM Small", Numbers(2))}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    {
        TQuery first(&connection);
        first.SetSQL(u"SELECT A FROM Big");
        first.Open();
        ASSERT_EQ(first.Fields(0).AsLargeInt(), 1);
        // The second runs while the first's rows are still coming.
        EXPECT_EQ(ReadAll(connection, u"SELECT A FROM Small", 5), 2);
        // A writable query would end the read-only transaction under the first: refused.
        TQuery writer(&connection);
        writer.SetSQL(u"SELECT A FROM Small");
        writer.SetReadOnly(false);
        EXPECT_THROW(writer.Open(), EDatabaseError);
        int expected = 2;
        for (first.Next(); !first.Eof(); first.Next())
            ASSERT_EQ(first.Fields(0).AsLargeInt(), expected++);
        EXPECT_EQ(expected, 3001);
    }
    // Both ran in the one transaction, rolled back when the last of them closed.
    const auto batches = server.events("batch");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].at("descriptor"), batches[1].at("descriptor"));
    const auto transactions = server.events("transaction");
    ASSERT_EQ(transactions.size(), 2u);
    EXPECT_EQ(transactions[0].at("request"), "begin");
    EXPECT_EQ(transactions[1].at("request"), "rollback");
    // And the connection goes on.
    EXPECT_EQ(ReadAll(connection, u"SELECT A FROM Small", 5), 2);
}

TEST(SqlServerWire, AFailureWhileTheFirstQuerysRowsAreReadAheadReachesThatQuery) {
    ScriptedTdsServer server(
        Script({Batch(u"SELECT A FROM Big", Numbers(3000, ", \"close_after\": 2000")),
                Batch(u"SELECT A FROM Small", Numbers(2))}));
    ASSERT_NE(server.port(), 0);
    TConnection connection;
    Open(connection, server);
    TQuery first(&connection);
    first.SetSQL(u"SELECT A FROM Big");
    first.Open();
    // The server hangs up while the first's rows are read ahead: the second finds no connection.
    EXPECT_THROW(ReadAll(connection, u"SELECT A FROM Small", 5), EDatabaseError);
    int rows = 1;
    try {
        for (first.Next(); !first.Eof(); first.Next())
            ++rows;
        ADD_FAILURE() << "the cut result read as " << rows << " rows";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"Unexpected EOF"), std::u16string::npos) << Utf8(e.Message());
    }
    EXPECT_LE(rows, 2000);
    EXPECT_FALSE(first.Active());
}

}  // namespace
