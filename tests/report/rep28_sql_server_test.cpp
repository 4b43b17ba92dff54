// The breaker performance report built end to end over SQL Server: the rows of a generated demo
// database, replayed by the scripted TDS server through the real ODBC driver, print the same text
// as the same database read by the SQLite provider.
#include "database/connection.h"
#include "database/query.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"
#include "runtime/unicode.h"
#include "tests/support/scripted_tds_server.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// The columns of the report's query with the types SQL Server gives them over the operations
// database: the breaker's name and the dates are NVARCHAR columns of their tables, the pivot
// cells SUMs of COUNTs, and the readings a CAST(... AS NVARCHAR) (30 characters) joined with "/",
// CR LF and a ten-character date.
struct ReplayColumn {
    const char* Name;
    const char* Type;  // the server's column description
    bool Integer;
};
const ReplayColumn kColumns[] = {
    {"Name", R"("type": "nvarchar", "length": 400)", false},
    {"Eq_Number", R"("type": "int")", true},
    {"Min_Out_Date", R"("type": "nvarchar", "length": 10)", false},
    {"Max_Out_Date", R"("type": "nvarchar", "length": 10)", false},
    {"Eq_Code", R"("type": "int")", true},
    {"0", R"("type": "int")", true},
    {"1", R"("type": "int")", true},
    {"ActivePost", R"("type": "nvarchar", "length": 100)", false},
    {"Cnt1", R"("type": "nvarchar", "length": 104)", false},
    {"Cnt2", R"("type": "nvarchar", "length": 104)", false},
    {"Nmb1", R"("type": "nvarchar", "length": 42)", false},
    {"Nmb2", R"("type": "nvarchar", "length": 42)", false},
};

// The result of sql on the SQLite database, as a step of the scripted server's reply.
std::string ReplayOf(const std::string& databasePath, const std::u16string& sql, int* rowCount) {
    database::TConnection connection;
    connection.SetConnectionString(u"Provider = SQLite;Initial Catalog=;Data Source=" +
                                   runtime::Utf8ToUtf16(databasePath));
    connection.Open();
    database::TQuery query(&connection);
    query.SetSQL(sql);
    query.Open();
    EXPECT_EQ(query.FieldCount(), static_cast<int>(std::size(kColumns)));
    std::string columns;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        EXPECT_EQ(runtime::Utf16ToUtf8(query.Fields(static_cast<int>(i)).FieldName()),
                  kColumns[i].Name);
        columns += std::string(i ? ", " : "") + "{\"name\": " + tests::json(kColumns[i].Name) +
                   ", " + kColumns[i].Type + "}";
    }
    std::string rows;
    *rowCount = 0;
    for (; !query.Eof(); query.Next()) {
        std::string row;
        for (std::size_t i = 0; i < std::size(kColumns); ++i) {
            const database::TField& field = query.Fields(static_cast<int>(i));
            row += i ? ", " : "";
            if (field.IsNull())
                row += "null";
            else if (kColumns[i].Integer)
                row += std::to_string(field.AsLargeInt());
            else
                row += tests::json(std::u16string_view(field.AsString()));
        }
        rows += std::string(*rowCount ? ", [" : "[") + row + "]";
        ++*rowCount;
    }
    // The COUNT of a column with NULLs draws the server's warning after the rows.
    return "{\"result\": {\"columns\": [" + columns + "], \"rows\": [" + rows +
           "], \"info_after\": {\"number\": 8153, \"message\": \"Warning: Null value is "
           "eliminated by an aggregate or other SET operation.\"}}}";
}

QByteArray Render(const QStringList& arguments, const QString& output,
                  const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(REPORT_BINARY_DIR "/bin/report-render"),
                  arguments + QStringList{QStringLiteral("--text"), output});
    EXPECT_TRUE(process.waitForFinished(120000)) << "report-render did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(output);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << output.toStdString();
    return file.readAll();
}

TEST(Rep28OverSqlServer, PrintsTheSameTextAsOverSQLite) {
    QTemporaryDir dir;
    const std::string databasePath = dir.filePath(QStringLiteral("demo.db")).toStdString();
    report::demo::TDemoOptions options;
    options.Breakers = 40;
    options.Years = 2;
    options.Seed = 11;
    report::demo::WriteDemoDatabase(databasePath, options);

    report_engine::TrptReport report;
    ASSERT_TRUE(report::loadRep28(report));
    const auto* dataset = dynamic_cast<const report_engine::TrptADOQuery*>(
        report.FindDataSet(QStringLiteral("ADOQuery1")));
    ASSERT_NE(dataset, nullptr);
    const std::u16string sql = dataset->SQL().toStdU16String();

    int rowCount = 0;
    const std::string replay = ReplayOf(databasePath, sql, &rowCount);
    ASSERT_GT(rowCount, 40) << "the demo database gives a line per breaker and sheet table";
    tests::ScriptedTdsServer server(
        "{\"login\": {\"user\": \"operator\", \"password\": \"S3cret-Pass!\", \"databases\": "
        "[\"SubStation\"]}, \"batches\": [{\"sql\": " +
        tests::json(std::u16string_view(sql)) + ", \"reply\": [" + replay + "]}]}");
    ASSERT_NE(server.port(), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("REPORT_PASSWORD"));
    const QByteArray overSQLite =
        Render({QStringLiteral("--provider"), QStringLiteral("SQLite"), QStringLiteral("--server"),
                QString::fromStdString(databasePath)},
               dir.filePath(QStringLiteral("sqlite.txt")), environment);
    environment.insert(QStringLiteral("REPORT_PASSWORD"), QStringLiteral("S3cret-Pass!"));
    const QByteArray overSqlServer =
        Render({QStringLiteral("--provider"), QStringLiteral("SQLOLEDB"),
                QStringLiteral("--database"), QStringLiteral("SubStation"),
                QStringLiteral("--server"), QString::fromStdU16String(server.dataSource()),
                QStringLiteral("--user"), QStringLiteral("operator")},
               dir.filePath(QStringLiteral("sqlserver.txt")), environment);

    // Every line of the report came from the replayed rows: title, headers and one memo per
    // field of every line, over more than one page.
    ASSERT_FALSE(overSQLite.isEmpty());
    EXPECT_GT(overSQLite.count('\n'), rowCount * 11);
    EXPECT_TRUE(overSQLite.startsWith("1\t")) << overSQLite.left(200).toStdString();
    EXPECT_TRUE(overSQLite.contains("\n2\t")) << "one page only";
    EXPECT_EQ(overSqlServer, overSQLite);

    // The server was asked once, with the template's query as it stands in the source.
    const auto batches = server.events("batch");
    ASSERT_EQ(batches.size(), 1u);
    QFile source(QStringLiteral(REPORT_SOURCE_DIR "/report/rep28/ADOQuery1.sql"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const std::u16string written = QString::fromUtf8(source.readAll()).trimmed().toStdU16String();
    EXPECT_TRUE(batches[0].at("sql") == tests::utf16le(written))
        << "the query changed on its way to the server";
    // Read-only, as the template's lock type says: inside a transaction that is rolled back.
    EXPECT_NE(batches[0].at("descriptor"), "0");
    const auto transactions = server.events("transaction");
    ASSERT_EQ(transactions.size(), 2u);
    EXPECT_EQ(transactions[0].at("request"), "begin");
    EXPECT_EQ(transactions[1].at("request"), "rollback");
    const auto logins = server.events("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("database"), "SubStation");
    EXPECT_EQ(logins[0].at("password_ok"), "1");
}

}  // namespace
