// The demo that `scripts/dev run` opens: its substation's name must be readable in the report's
// title, where a name too long for the memo is clipped (as it is in the field).
#include "app/application_texts.h"
#include "app/connection_settings.h"
#include "database/connection.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/report.h"
#include "runtime/unicode.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace report_engine;

TEST(Demo, PostNameFitsTheTitleMemoOnOneLine) {
    static int argc = 1;
    static char name[] = "demo_test";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) {
        new QGuiApplication(argc, argv);
    }
    QString error;
    ASSERT_TRUE(registerReportResources(error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("demo.db")).toStdString();
    report::demo::TDemoOptions options;
    options.Breakers = 20;
    options.Years = 1;
    report::demo::WriteDemoDatabase(file, options);

    TrptReport report;
    ASSERT_TRUE(report::loadRep28(report));
    database::TConnection connection;
    connection.SetConnectionString(
        app::BuildConnectionString(u"SQLite", u"", runtime::Utf8ToUtf16(file)));
    connection.Open();
    TrptPreparedReport pages;
    TrptReportBuilder builder(report, pages);
    builder.setDefaultDatabase(&connection);
    ASSERT_TRUE(builder.run()) << pages.errors().join(u'\n').toStdString();
    ASSERT_GE(pages.pageCount(), 1);

    const auto page = pages.pageAt(0);
    const TrptPreparedItem* post = nullptr;
    for (const TrptPreparedItem& item : page->Items) {
        if (item.object() == u"Memo21") {
            post = &item;
        }
    }
    ASSERT_NE(post, nullptr);
    ASSERT_TRUE(post->Text.startsWith(QStringLiteral("نام پست :")));
    EXPECT_GT(post->Text.size(), QStringLiteral("نام پست :").size());  // a name is shown
    // One line, wholly inside the memo: nothing of the name is cut off.
    ASSERT_EQ(post->Lines.size(), 1u) << post->Text.toStdString();
    const QRectF box(QPointF(0, 0), post->Box.size());
    EXPECT_TRUE(box.contains(post->Lines.front().Box))
        << post->Lines.front().Box.width() << " x " << post->Lines.front().Box.height();
}

}  // namespace
