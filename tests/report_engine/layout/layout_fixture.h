/*
 * Turns a handful of rows into finished report pages that a test can inspect. The fixture writes
 * the rows to a temporary SQLite file and opens a connection to it; the template text names the
 * query and the memos; Build loads that text, runs the builder to its end and hands back report
 * and pages together. Printed items are then picked out by memo name. The fixture has to be alive
 * while a build runs, because the builder reads through its connection.
 */
#pragma once

// What the layout tests share: a small database, a template over it, a build.

#include "report_engine/layout/report_builder.h"
#include "report_engine/template/report.h"

#include "database/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace report_engine {

// Name is a bare pointer, so its text has to live until the fixture is constructed; string
// literals do. An empty Count is stored as NULL.
struct Row {
    int N = 0;
    const char* Name = nullptr;  // nullptr: NULL
    std::optional<int> Count;
};

// A database file with one table T(N, Name, Cnt), and a connection to it.
class Fixture {
public:
    // The file is written through SQLite directly and closed again before the tested connection
    // opens it.
    explicit Fixture(const std::vector<Row>& rows) {
        const std::string path = m_dir.filePath(QStringLiteral("fixture.db")).toStdString();
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE T (N INTEGER, Name NVARCHAR(200), Cnt INTEGER)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
        for (const Row& row : rows) {
            sqlite3_bind_int(insert, 1, row.N);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
            row.Name ? sqlite3_bind_text(insert, 2, row.Name, -1, SQLITE_TRANSIENT)
                     : sqlite3_bind_null(insert, 2);
            row.Count ? sqlite3_bind_int(insert, 3, *row.Count) : sqlite3_bind_null(insert, 3);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // A reset keeps the bound values. Since each row binds all three parameters, NULLs
            // included, nothing carries over from the row before.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
        m_connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                         QString::fromStdString(path).toStdU16String());
        m_connection.Open();
    }
    database::TConnection& connection() { return m_connection; }

private:
    // Declared before the connection and so destroyed after it: the connection is gone by the time
    // the directory and its file are removed.
    QTemporaryDir m_dir;
    database::TConnection m_connection;
};

// A 100 x 100 mm page, margins 10 mm: title 20, header 10, rows 10 high, footer 10.
inline QByteArray TemplateXml(const QString& sql, const QString& dataMemos) {
    // Paper size and margins are millimetres, while band and memo sizes are units. Both arguments
    // go in as they stand, so the SQL and the memos must already be escaped for XML. Passing them
    // in one arg call keeps a percent sign in the SQL from being taken for a placeholder.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1">
  <DataPage Name="Data">
    <ADOQuery Name="Q"><SQL>%1</SQL></ADOQuery>
  </DataPage>
  <ReportPage Name="P" PaperWidth="100" PaperHeight="100" LeftMargin="10" RightMargin="10"
      TopMargin="10" BottomMargin="10">
    <ReportTitle Name="Title" Height="20">
      <Memo Name="TitleText" Left="0" Top="0" Width="200" Height="20" Text="first [Q.&quot;Name&quot;]"/>
    </ReportTitle>
    <PageHeader Name="Header" Height="10">
      <Memo Name="HeaderText" Left="0" Top="0" Width="200" Height="10" Text="header"/>
    </PageHeader>
    <MasterData Name="Data1" Height="10" DataSet="Q" Stretched="True">
%2
    </MasterData>
    <ReportSummary Name="Summary" Height="10">
      <Memo Name="Total" Left="0" Top="0" Width="100" Height="10" Text="[SUM(&lt;Q.&quot;Cnt&quot;&gt;)]"/>
    </ReportSummary>
    <PageFooter Name="Footer" Height="10">
      <Memo Name="PageNo" Left="0" Top="0" Width="100" Height="10" Text="[Page]"/>
    </PageFooter>
  </ReportPage>
</Report>)")
        .arg(sql, dataMemos)
        .toUtf8();
}

// Three ways to get a value: a built-in variable, an expression over a field, and a memo bound to
// a field.
inline const QString LineMemos = QStringLiteral(R"(
      <Memo Name="LineNo" Left="0" Top="0" Width="30" Height="10" Text="[Line]"/>
      <Memo Name="Count" Left="30" Top="0" Width="30" Height="10" Text="[&lt;Q.&quot;Cnt&quot;&gt; + 1]"/>
      <Memo Name="Bound" Left="60" Top="0" Width="30" Height="10" DataSet="Q" DataField="Name"/>)");

// Held by pointer, so report and pages keep their addresses when the struct is moved out of Build.
struct Built {
    std::unique_ptr<TrptReport> Report = std::make_unique<TrptReport>();
    std::unique_ptr<TrptPreparedReport> Pages = std::make_unique<TrptPreparedReport>();
};

inline Built Build(Fixture& fixture, const QByteArray& xml, bool* ok = nullptr) {
    Built built;
    // A template that fails to load marks the test as failed but does not stop it here; the check
    // for an empty list protects the access to the first error.
    EXPECT_TRUE(built.Report->LoadFromData(xml))
        << (built.Report->Errors().isEmpty() ? ""
                                             : built.Report->Errors()[0].toText().toStdString());
    TrptReportBuilder builder(*built.Report, *built.Pages);
    builder.setDefaultDatabase(&fixture.connection());
    // The result reaches the test through ok alone. A caller that passes nothing does not learn of
    // a failed run from Build.
    const bool result = builder.run();
    if (ok != nullptr) {
        *ok = result;
    }
    return built;
}

// The pointers lead into page.Items, in its order, and hold only while that page stays in memory
// unchanged. A memo that printed nothing there gives an empty list.
inline std::vector<const TrptPreparedItem*> ItemsOf(const TrptPreparedPage& page,
                                                    const QString& object) {
    std::vector<const TrptPreparedItem*> items;
    for (const TrptPreparedItem& item : page.Items) {
        if (item.object() == object) {
            items.push_back(&item);
        }
    }
    return items;
}

}  // namespace report_engine
