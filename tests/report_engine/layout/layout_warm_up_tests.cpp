#include "report_engine/layout/layout_warm_up.h"

#include "report_engine/layout/report_builder.h"

#include "report_engine/template/band.h"
#include "report_engine/template/memo_view.h"
#include "tests/report_engine/layout/layout_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace report_engine {
namespace {

struct FixedTextCase {
    const char* Name;
    QString Text;
    bool AllowExpressions;
    bool DataBound;
    QString Expected;
};

// What a memo prints whatever the row: the literal parts as the memo's parser reads them.
TEST(LayoutWarmUp, TheFixedTextOfAMemoIsWhatNoRowChanges) {
    const FixedTextCase cases[] = {
        {"literal", QStringLiteral("گزارش عملکرد"), true, false, QStringLiteral("گزارش عملکرد")},
        {"expression inside", QStringLiteral("نام پست :[Q.\"Name\"] از [Line]"), true, false,
         QStringLiteral("نام پست : از ")},
        {"only an expression", QStringLiteral("[Line]"), true, false, QString()},
        {"a bracket in quotes stays inside", QStringLiteral("a[Copy('x]y', 1, 1)]b"), true, false,
         QStringLiteral("ab")},
        {"no expressions taken", QStringLiteral("[Line]"), false, false, QStringLiteral("[Line]")},
        {"unclosed bracket prints as written", QStringLiteral("a [b"), true, false,
         QStringLiteral("a [b")},
        {"line breaks as the pages keep them", QStringLiteral("one\r\ntwo\rthree"), true, false,
         QStringLiteral("one\ntwo\nthree")},
        {"data-bound", QStringLiteral("ignored"), true, true, QString()},
    };
    for (const FixedTextCase& c : cases) {
        TrptMemoView memo;
        memo.SetText(c.Text);
        memo.SetAllowExpressions(c.AllowExpressions);
        if (c.DataBound) {
            memo.SetDataSet(QStringLiteral("Q"));
            memo.SetDataField(QStringLiteral("Name"));
        }
        EXPECT_EQ(TrptLayoutWarmUp::fixedTextOf(memo), c.Expected) << c.Name;
    }
}

QByteArray warmUpTemplate() {
    // Fixed Persian texts in two fonts, a row's memos in a third and a fourth, a hidden memo and
    // a hidden band, whose texts are never printed.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1">
  <DataPage Name="Data">
    <ADOQuery Name="Q"><SQL>SELECT N, Name, Cnt FROM T ORDER BY N</SQL></ADOQuery>
  </DataPage>
  <ReportPage Name="P" PaperWidth="100" PaperHeight="100" LeftMargin="10" RightMargin="10"
      TopMargin="10" BottomMargin="10">
    <ReportTitle Name="Title" Height="20">
      <Memo Name="TitleText" Left="0" Top="0" Width="200" Height="20" Font.Name="Vazir"
          Font.Height="-16" Font.Style="fsBold" RTLReading="True" Text="گزارش عملکرد کلیه بریکرها"/>
      <Memo Name="Hidden" Left="0" Top="0" Width="200" Height="20" Visible="False" Text="پنهان"/>
    </ReportTitle>
    <PageHeader Name="Header" Height="10">
      <Memo Name="HeaderText" Left="0" Top="0" Width="200" Height="10" Font.Name="Vazir"
          Font.Height="-12" RTLReading="True" Text="نام پست :[Q.&quot;Name&quot;]"/>
    </PageHeader>
    <MasterData Name="Data1" Height="10" DataSet="Q" Stretched="True">
      <Memo Name="LineNo" Left="0" Top="0" Width="30" Height="10" Font.Name="Vazir"
          Font.Height="-13" Text="[Line]"/>
      <Memo Name="Bound" Left="30" Top="0" Width="60" Height="10" Font.Name="Vazir"
          Font.Height="-11" RTLReading="True" DataSet="Q" DataField="Name" WordWrap="True"/>
      <Memo Name="Cnt" Left="90" Top="0" Width="30" Height="10" Font.Name="Vazir"
          Font.Height="-13" Text="[Q.&quot;Cnt&quot;]"/>
    </MasterData>
    <PageFooter Name="Footer" Height="10" Visible="False">
      <Memo Name="FooterText" Left="0" Top="0" Width="100" Height="10" Text="پانویس"/>
    </PageFooter>
  </ReportPage>
</Report>)")
        .toUtf8();
}

// Texts measured: the title's and the header's fixed texts, then one text for each font of the
// memos that rows fill (the header's, the line number's and the bound name's; the count shares
// the line number's font). Hidden memos and bands print nothing and are not measured.
constexpr int WarmUpTexts = 2 + 3;

TEST(LayoutWarmUp, MeasuresEachFixedTextAndEachFontOfTheRowsUntilStopped) {
    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(warmUpTemplate()));
    {
        TrptLayoutWarmUp warmUp(report);
        EXPECT_TRUE(warmUp.run([] { return false; }));
        EXPECT_EQ(warmUp.measured(), WarmUpTexts);
    }
    // stop() is asked before the texts are gathered, then before each text.
    for (const int stopAfter : {0, 1, 2, WarmUpTexts}) {
        TrptLayoutWarmUp warmUp(report);
        int asked = 0;
        EXPECT_FALSE(warmUp.run([&] { return asked++ >= stopAfter; })) << stopAfter;
        EXPECT_EQ(warmUp.measured(), std::max(0, stopAfter - 1)) << stopAfter;
        EXPECT_EQ(asked, stopAfter + 1) << "asked again after it said stop";
    }
}

void expectSamePages(const TrptPreparedReport& expected, const TrptPreparedReport& actual) {
    ASSERT_EQ(actual.pageCount(), expected.pageCount());
    for (int p = 0; p < expected.pageCount(); ++p) {
        const auto a = expected.pageAt(p);
        const auto b = actual.pageAt(p);
        ASSERT_EQ(b->Items.size(), a->Items.size()) << "page " << p + 1;
        for (std::size_t i = 0; i < a->Items.size(); ++i) {
            const TrptPreparedItem& x = a->Items[i];
            const TrptPreparedItem& y = b->Items[i];
            const std::string where =
                x.object().toStdString() + " on page " + std::to_string(p + 1);
            EXPECT_EQ(y.Text, x.Text) << where;
            EXPECT_EQ(y.drawn(), x.drawn()) << where;
            EXPECT_EQ(y.Box, x.Box) << where;
            ASSERT_EQ(y.Lines.size(), x.Lines.size()) << where;
            for (std::size_t l = 0; l < x.Lines.size(); ++l) {
                EXPECT_EQ(y.Lines[l].Start, x.Lines[l].Start) << where;
                EXPECT_EQ(y.Lines[l].Length, x.Lines[l].Length) << where;
                EXPECT_EQ(y.Lines[l].Box, x.Lines[l].Box) << where;
                EXPECT_EQ(y.Lines[l].Glyphs, x.Lines[l].Glyphs) << where;
            }
        }
    }
}

// The warm-up fills caches only: a build after it, laying out with its measurer, lays out what a
// build before it did, line for line and glyph for glyph, with names that fit their boxes and
// names that wrap.
TEST(LayoutWarmUp, ABuildWithItsMeasurerLaysOutAsABuildBeforeIt) {
    Fixture db({{1, "فیدر خط 12", 3},
                {2, "بریکر ورودی ترانسفورماتور شماره دو با نامی بلند که می شکند", 5},
                {3, "Feeder 7", 0},
                {4, nullptr, std::nullopt},
                {5, "12/05/1401", 9}});
    const Built before = Build(db, warmUpTemplate());
    ASSERT_GT(before.Pages->pageCount(), 0);

    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(warmUpTemplate()));
    TrptLayoutWarmUp warmUp(report);
    ASSERT_TRUE(warmUp.run([] { return false; }));
    TrptPreparedReport after;
    TrptReportBuilder builder(report, after);
    builder.setDefaultDatabase(&db.connection());
    builder.setTextMeasurer(warmUp.takeMeasurer());
    ASSERT_TRUE(builder.run());
    expectSamePages(*before.Pages, after);
}

}  // namespace
}  // namespace report_engine
