/*
 * Loads templates from memory and compares what the getters return with what the XML says, then
 * saves reports and loads them again to see that nothing is lost. Most tests share kFullTemplate,
 * whose values are repeated in the expectations, so a change to the literal has to be made in both
 * places. Small templates written inside the tests cover defaults, the split of options between
 * host and template, and the reuse of a report for a second load. The save tests compare bytes as
 * well as objects, and also write to a device that refuses the data.
 */
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"
#include "report_engine/template/template_writer.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFile>

#include <functional>

namespace report_engine {
namespace {

// Every memo property set away from its default, so that a property that is not read back
// (or read into the wrong field) shows.
const char* const kFullTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<Report Version="1">
  <ReportOptions Name="Breakers" Author="Ops" Description="All breakers"/>
  <PrintOptions Printer="پيش فرض" PrintOnSheet="9" Copies="2" Collate="False" PageNumbers="1,3-5" PrintPages="ppOdd" Reverse="True" ShowDialog="False" PagesOnSheet="2"/>
  <PreviewOptions OutlineVisible="True" OutlineWidth="200" OutlineExpand="False" PagesInCache="7" ThumbnailVisible="True"/>
  <EngineOptions ConvertNulls="False" ZeroDivisionGivesZero="True" DoublePass="True"/>
  <DataSets><DataSet Name="ADOQuery1"/></DataSets>
  <Variables><Variable Name="Title" Value="'x'"/></Variables>
  <Script>begin&#13;
end.</Script>
  <DataPage Name="Data">
    <ADOQuery Name="ADOQuery1" UserName="Breakers" Database="Other" CommandTimeout="45" LockType="ltPessimistic" CloseDataSource="False" BCDToCurrency="True" IgnoreDupParams="True">
      <SQL>SELECT 1 AS [0]&#13;
FROM t WHERE a &lt; 2</SQL>
      <Parameters><Parameter Name="Post" DataType="ftInteger" Expression="1+1"/></Parameters>
      <FieldAliases><Alias Field="0" Alias="Man"/><Alias Field="1" Alias="Auto"/></FieldAliases>
    </ADOQuery>
  </DataPage>
  <ReportPage Name="Page1" PaperSize="256" Orientation="poLandscape" PaperWidth="297.5" PaperHeight="210.25" LeftMargin="11" RightMargin="12" TopMargin="13" BottomMargin="14" Columns="2" ColumnWidth="130" ColumnGap="5">
    <ReportTitle Name="ReportTitle1" Top="1" Height="44.27551"/>
    <PageHeader Name="PageHeader1" Height="73.91455163" PrintOnFirstPage="False"/>
    <MasterData Name="MasterData1" Left="2" Top="3" Width="1046.92981" Height="37.79527559" Stretched="True" StartNewPage="True" PrintOnLastPage="False" DataSet="ADOQuery1" RowCount="4" Visible="False">
      <Memo Name="Memo12" Left="616.06339" Top="0.5" Width="113.38582677" Height="37.79527559"
            Text="[ADOQuery1.&quot;Cnt1&quot;]&#13;&#10;second line" DataSet="ADOQuery1" DataField="Cnt1"
            Font.Name="Vazir" Font.Charset="178" Font.Height="-16" Font.Style="fsBold,fsItalic,fsUnderline,fsStrikeOut" Font.Color="clWindowText" ParentFont="True"
            Frame.Typ="11" Frame.Width="2" Frame.Color="#102030" Frame.Style="fsDash" Color="clYellow"
            HAlign="haCenter" VAlign="vaCenter" GapX="1" GapY="-2" LineSpacing="3" RTLReading="True"
            StretchMode="smMaxHeight" Rotation="90" WordWrap="False" Clipped="False"
            DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.DecimalSeparator="/"
            Wysiwyg="True" AllowExpressions="False" HideZeros="True" Visible="False"/>
    </MasterData>
    <MasterHeader Name="MasterHeader1" MasterBand="MasterData1" ReprintOnNewPage="True"/>
    <MasterFooter Name="MasterFooter1" MasterBand="MasterData1"/>
    <PageFooter Name="PageFooter1"/>
    <ReportSummary Name="ReportSummary1"/>
  </ReportPage>
</Report>
)";

// Follows the attributes of Memo12 in kFullTemplate one by one; a property added to the memo needs
// an attribute there and a check here.
TEST(TemplateLoad, ReadsEveryMemoProperty) {
    TrptReport report;
    // value(0) returns a default-built error when the list is empty, so the message can be put
    // together even if the load fails without giving an error.
    ASSERT_TRUE(report.LoadFromData(kFullTemplate))
        << report.Errors().value(0).toText().toStdString();
    ASSERT_EQ(report.Pages().size(), 1u);
    const TrptMemoView* memo = report.Pages()[0]
                                   ->findBand(QStringLiteral("MasterData1"))
                                   ->findMemo(QStringLiteral("Memo12"));
    ASSERT_NE(memo, nullptr);
    const TrptMemoView& m = *memo;
    EXPECT_EQ(m.Name(), u"Memo12");
    EXPECT_DOUBLE_EQ(m.Left(), 616.06339);
    EXPECT_DOUBLE_EQ(m.Top(), 0.5);
    EXPECT_DOUBLE_EQ(m.Width(), 113.38582677);
    EXPECT_DOUBLE_EQ(m.Height(), 37.79527559);
    // The template writes the line break as &#13;&#10; because an XML parser turns a literal line
    // break inside an attribute into a space.
    EXPECT_EQ(m.Text(), QStringLiteral("[ADOQuery1.\"Cnt1\"]\r\nsecond line"));
    EXPECT_EQ(m.DataSet(), u"ADOQuery1");
    EXPECT_EQ(m.DataField(), u"Cnt1");
    EXPECT_EQ(m.Font().Name(), u"Vazir");
    EXPECT_EQ(m.Font().Charset(), 178);
    EXPECT_EQ(m.Font().Height(), -16);
    // The comma-separated names become one set of bits, so their order in the template does not
    // matter.
    EXPECT_EQ(m.Font().Style(), unsigned(fsBold | fsItalic | fsUnderline | fsStrikeOut));
    // A system colour keeps its kind and is not turned into fixed RGB values; clYellow further
    // down does become plain RGB.
    EXPECT_EQ(m.Font().Color(), TrptColor::system(TrptColor::Kind::WindowText));
    EXPECT_TRUE(m.ParentFont());
    // 11 is 1011 in binary, that is 8 + 2 + 1: three sides are on, and the missing bit of value 4
    // is the top, as the next check confirms.
    EXPECT_EQ(m.Frame().Typ(), 11);
    EXPECT_TRUE(m.Frame().hasSide(ftLeft) && m.Frame().hasSide(ftRight) &&
                m.Frame().hasSide(ftBottom) && !m.Frame().hasSide(ftTop));
    EXPECT_DOUBLE_EQ(m.Frame().Width(), 2.0);
    // The hex digits are read red first: #102030 gives red 0x10, green 0x20 and blue 0x30. Three
    // different parts make a swapped order show.
    EXPECT_EQ(m.Frame().Color(), TrptColor::rgb(QColor(0x10, 0x20, 0x30)));
    EXPECT_EQ(m.Frame().Style(), TrptFrameStyle::fsDash);
    EXPECT_EQ(m.Color(), TrptColor::rgb(QColor(255, 255, 0)));
    EXPECT_EQ(m.HAlign(), TrptHAlign::haCenter);
    EXPECT_EQ(m.VAlign(), TrptVAlign::vaCenter);
    EXPECT_DOUBLE_EQ(m.GapX(), 1.0);
    // A gap may be negative, while a negative memo width is an error.
    EXPECT_DOUBLE_EQ(m.GapY(), -2.0);
    EXPECT_DOUBLE_EQ(m.LineSpacing(), 3.0);
    EXPECT_TRUE(m.RTLReading());
    EXPECT_EQ(m.StretchMode(), TrptStretchMode::SmMaxHeight);
    EXPECT_EQ(m.Rotation(), 90);
    EXPECT_FALSE(m.WordWrap());
    EXPECT_FALSE(m.Clipped());
    EXPECT_EQ(m.DisplayFormat().Kind(), TrptFormatKind::fkNumeric);
    EXPECT_EQ(m.DisplayFormat().FormatStr(), u"#,##0.00");
    EXPECT_EQ(m.DisplayFormat().DecimalSeparator(), u"/");
    EXPECT_TRUE(m.Wysiwyg());
    EXPECT_FALSE(m.AllowExpressions());
    EXPECT_TRUE(m.HideZeros());
    EXPECT_FALSE(m.Visible());
}

// Covers what lies around the memo in kFullTemplate: options, variables, script, data page, page
// setup and bands.
TEST(TemplateLoad, ReadsPagesBandsDataSetsAndOptions) {
    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(kFullTemplate));
    EXPECT_EQ(report.ReportOptions().Name(), u"Breakers");
    EXPECT_EQ(report.ReportOptions().Author(), u"Ops");
    EXPECT_EQ(report.ReportOptions().Description(), u"All breakers");
    const TrptPrintOptions& print = report.PrintOptions();
    // A name outside ASCII shows that the UTF-8 bytes of the template are decoded correctly.
    EXPECT_EQ(print.Printer(), QStringLiteral("پيش فرض"));
    EXPECT_EQ(print.PrintOnSheet(), 9);
    EXPECT_EQ(print.Copies(), 2);
    EXPECT_FALSE(print.Collate());
    EXPECT_EQ(print.PageNumbers(), u"1,3-5");
    EXPECT_EQ(print.PrintPages(), TrptPrintPages::ppOdd);
    EXPECT_TRUE(print.Reverse());
    EXPECT_FALSE(print.ShowDialog());
    EXPECT_EQ(print.PagesOnSheet(), 2);
    // This is the report's own list of names, kept apart from the query object that the data page
    // defines and that is checked below.
    EXPECT_EQ(report.DataSets(), QStringList{QStringLiteral("ADOQuery1")});
    ASSERT_EQ(report.Variables().size(), 1);
    EXPECT_EQ(report.Variables()[0],
              (TrptVariable{QStringLiteral("Title"), QStringLiteral("'x'")}));
    // The carriage return survives only because the template writes it as &#13;; an XML parser
    // reduces a literal CR LF pair to a single LF.
    EXPECT_EQ(report.Script(), QStringLiteral("begin\r\nend."));

    EXPECT_EQ(report.DataPage().Name(), u"Data");
    ASSERT_EQ(report.DataPage().dataSets().size(), 1u);
    // The lookup ignores case: "adoquery1" finds ADOQuery1. The cast is needed for the query's own
    // properties, and it gives null both for a missing dataset and for one of another type, which
    // the ASSERT below catches.
    const auto* query =
        dynamic_cast<const TrptADOQuery*>(report.FindDataSet(QStringLiteral("adoquery1")));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(report.FindDataSet(QStringLiteral("Breakers")), query);  // by user name
    EXPECT_EQ(query->UserName(), u"Breakers");
    EXPECT_EQ(query->Database(), u"Other");
    // &lt; has to come back as a plain < or the statement would be useless to a database.
    EXPECT_EQ(query->SQL(), QStringLiteral("SELECT 1 AS [0]\r\nFROM t WHERE a < 2"));
    EXPECT_EQ(query->CommandTimeout(), 45);
    EXPECT_EQ(query->LockType(), TrptLockType::ltPessimistic);
    EXPECT_FALSE(query->CloseDataSource());
    EXPECT_TRUE(query->BCDToCurrency());
    EXPECT_TRUE(query->IgnoreDupParams());
    ASSERT_EQ(query->Parameters().size(), 1);
    EXPECT_EQ(query->Parameters()[0],
              (TrptQueryParameter{QStringLiteral("Post"), QStringLiteral("ftInteger"),
                                  QStringLiteral("1+1")}));
    EXPECT_EQ(query->aliasOf(QStringLiteral("0")), u"Man");
    // The reverse lookup also ignores case: "auto" finds the alias "Auto" and returns its field
    // "1".
    EXPECT_EQ(query->fieldOf(QStringLiteral("auto")), u"1");
    // A name that is no alias comes back unchanged, so callers can pass either an alias or a real
    // field name.
    EXPECT_EQ(query->fieldOf(QStringLiteral("Name")), u"Name");

    const TrptReportPage& page = *report.Pages()[0];
    EXPECT_EQ(page.Name(), u"Page1");
    EXPECT_EQ(page.PaperSize(), 256);
    EXPECT_EQ(page.Orientation(), TrptOrientation::poLandscape);
    // Landscape does not swap the sides: width and height are returned as the template gives them,
    // with the width already the larger.
    EXPECT_DOUBLE_EQ(page.PaperWidth(), 297.5);
    EXPECT_DOUBLE_EQ(page.PaperHeight(), 210.25);
    EXPECT_DOUBLE_EQ(page.LeftMargin(), 11);
    EXPECT_DOUBLE_EQ(page.RightMargin(), 12);
    EXPECT_DOUBLE_EQ(page.TopMargin(), 13);
    EXPECT_DOUBLE_EQ(page.BottomMargin(), 14);
    EXPECT_EQ(page.Columns(), 2);
    EXPECT_DOUBLE_EQ(page.ColumnWidth(), 130);
    EXPECT_DOUBLE_EQ(page.ColumnGap(), 5);

    // Bands keep the template's order and their kinds.
    const std::vector<std::pair<const char16_t*, TrptBandType>> bands{
        {u"ReportTitle1", TrptBandType::btReportTitle},
        {u"PageHeader1", TrptBandType::btPageHeader},
        {u"MasterData1", TrptBandType::btMasterData},
        {u"MasterHeader1", TrptBandType::btMasterHeader},
        {u"MasterFooter1", TrptBandType::btMasterFooter},
        {u"PageFooter1", TrptBandType::btPageFooter},
        {u"ReportSummary1", TrptBandType::btReportSummary}};
    // Stops here if a band is missing, since the loop and the checks after it reach bands by their
    // position.
    ASSERT_EQ(page.bands().size(), bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(page.bands()[i]->Name(), QString::fromUtf16(bands[i].first));
        EXPECT_EQ(page.bands()[i]->type(), bands[i].second);
    }
    // Positions follow the table above: 1 is PageHeader1, 2 is MasterData1 and 3 is MasterHeader1.
    EXPECT_FALSE(page.bands()[1]->PrintOnFirstPage());
    const TrptBand& data = *page.bands()[2];
    EXPECT_DOUBLE_EQ(data.Left(), 2);
    EXPECT_DOUBLE_EQ(data.Top(), 3);
    EXPECT_DOUBLE_EQ(data.Width(), 1046.92981);
    EXPECT_DOUBLE_EQ(data.Height(), 37.79527559);
    EXPECT_TRUE(data.Stretched());
    EXPECT_TRUE(data.StartNewPage());
    EXPECT_FALSE(data.PrintOnLastPage());
    EXPECT_EQ(data.DataSet(), u"ADOQuery1");
    EXPECT_EQ(data.RowCount(), 4);
    EXPECT_FALSE(data.Visible());
    EXPECT_EQ(page.bands()[3]->MasterBand(), u"MasterData1");
    EXPECT_TRUE(page.bands()[3]->ReprintOnNewPage());
}

// The template gives nothing but names, so each value checked here comes from the constructors.
// Saved templates that leave a property out depend on these values, and changing one changes how
// such templates look.
TEST(TemplateLoad, MemoDefaults) {
    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(R"(<Report><ReportPage Name="P"><ReportTitle Name="T">
        <Memo Name="M"/></ReportTitle></ReportPage></Report>)"));
    const TrptMemoView& m = *report.Pages()[0]->bands()[0]->memos()[0];
    EXPECT_DOUBLE_EQ(m.GapX(), 2.0);
    EXPECT_DOUBLE_EQ(m.GapY(), 1.0);
    EXPECT_DOUBLE_EQ(m.LineSpacing(), 2.0);
    EXPECT_EQ(m.HAlign(), TrptHAlign::haLeft);
    EXPECT_EQ(m.VAlign(), TrptVAlign::vaTop);
    EXPECT_FALSE(m.RTLReading());
    EXPECT_EQ(m.StretchMode(), TrptStretchMode::SmDontStretch);
    EXPECT_EQ(m.Rotation(), 0);
    EXPECT_EQ(m.Frame().Typ(), 0);
    // Wrapping and clipping are on by default, which is why kFullTemplate turns them off to show
    // that they are read.
    EXPECT_TRUE(m.WordWrap());
    EXPECT_TRUE(m.Clipped());
    EXPECT_FALSE(m.Wysiwyg());
    EXPECT_FALSE(m.DisplayFormat().isSet());
    EXPECT_EQ(m.Font().Charset(), 1);
    EXPECT_EQ(m.Font().Color(), TrptColor::black());
    EXPECT_FALSE(m.ParentFont());
    // The page was given just a name too, so its paper size and column count are defaults as well.
    const TrptReportPage& page = *report.Pages()[0];
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.Columns(), 1);
}

// An option can end in three ways. One that belongs to the host keeps the host's value even if the
// template names it; one that belongs to the template takes the template's value; and one that
// belongs to the template but is not named there returns to the engine's default, not to what the
// host had set.
TEST(TemplateLoad, TemplateSetsOnlyItsShareOfPreviewAndEngineOptions) {
    TrptReport report;
    // The host's settings, as a form would set them.
    report.PreviewOptions().SetButtons(59817);
    report.PreviewOptions().SetAllowEdit(false);
    // This and the page cache belong to the template. They are set away from their defaults so
    // that the reset during loading can be seen.
    report.PreviewOptions().SetOutlineVisible(true);
    report.PreviewOptions().SetPagesInCache(3);
    report.EngineOptions().SetConvertNulls(false);
    report.EngineOptions().SetDoublePass(true);
    // The host's own again: the template below asks for True and must not get it.
    report.EngineOptions().SetShowErrors(false);

    // Naming a host option is no error: the load succeeds although Buttons, AllowEdit, Zoom and
    // ShowErrors are passed over.
    ASSERT_TRUE(report.LoadFromData(R"(<Report>
        <PreviewOptions Buttons="1" AllowEdit="True" Zoom="2" ThumbnailVisible="True" OutlineWidth="99"/>
        <EngineOptions ShowErrors="True" ZeroDivisionGivesZero="True"/>
      </Report>)"));
    const TrptPreviewOptions& preview = report.PreviewOptions();
    EXPECT_EQ(preview.Buttons(), 59817u);     // host's
    EXPECT_FALSE(preview.AllowEdit());        // host's
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.0);    // host's (its default)
    EXPECT_TRUE(preview.ThumbnailVisible());  // template's
    EXPECT_EQ(preview.OutlineWidth(), 99);    // template's
    EXPECT_FALSE(preview.OutlineVisible());   // template silent: engine default, not host's
    // Measured against newly built options, so the test does not fix the number; the host's 3 must
    // be gone.
    EXPECT_EQ(preview.PagesInCache(), TrptPreviewOptions().PagesInCache());
    const TrptEngineOptions& engine = report.EngineOptions();
    EXPECT_TRUE(engine.ConvertNulls());  // template silent: engine default
    EXPECT_FALSE(engine.DoublePass());
    EXPECT_TRUE(engine.ZeroDivisionGivesZero());
    EXPECT_FALSE(engine.ShowErrors());  // host's
}

// One report is loaded twice. The second template has a single empty page, so whatever else is
// still there afterwards would be left over from the first.
TEST(TemplateLoad, LoadingClearsThePreviousTemplate) {
    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(kFullTemplate));
    ASSERT_TRUE(report.LoadFromData(R"(<Report><ReportPage Name="Other"/></Report>)"));
    ASSERT_EQ(report.Pages().size(), 1u);
    EXPECT_EQ(report.Pages()[0]->Name(), u"Other");
    EXPECT_TRUE(report.DataPage().dataSets().empty());
    EXPECT_TRUE(report.Script().isEmpty());
    EXPECT_TRUE(report.DataSets().isEmpty());
    // Print options go back to their defaults as a whole, unlike preview and engine options, where
    // the host's share survives a load.
    EXPECT_EQ(report.PrintOptions(), TrptPrintOptions());
}

// Goes from template to report to bytes to a second report, then compares the two reports part by
// part.
TEST(TemplateSave, RoundTripsEveryObject) {
    TrptReport first;
    ASSERT_TRUE(first.LoadFromData(kFullTemplate));
    const QByteArray saved = first.SaveToData();
    TrptReport second;
    ASSERT_TRUE(second.LoadFromData(saved)) << second.Errors().value(0).toText().toStdString();
    // Equal bytes show that saving is repeatable, but a property that the writer left out would be
    // missing both times and go unnoticed. The comparisons with the first report below are there
    // to catch that.
    EXPECT_EQ(second.SaveToData(), saved);

    EXPECT_EQ(second.ReportOptions(), first.ReportOptions());
    EXPECT_EQ(second.PrintOptions(), first.PrintOptions());
    EXPECT_EQ(second.PreviewOptions(), first.PreviewOptions());
    EXPECT_EQ(second.EngineOptions(), first.EngineOptions());
    EXPECT_EQ(second.Script(), first.Script());
    EXPECT_EQ(second.Variables(), first.Variables());
    const auto* a =
        dynamic_cast<const TrptADOQuery*>(first.FindDataSet(QStringLiteral("ADOQuery1")));
    const auto* b =
        dynamic_cast<const TrptADOQuery*>(second.FindDataSet(QStringLiteral("ADOQuery1")));
    // Both pointers are dereferenced below, and either is null if its query was lost or came back
    // as another type.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->SQL(), a->SQL());
    EXPECT_EQ(b->FieldAliases(), a->FieldAliases());
    EXPECT_EQ(b->Parameters(), a->Parameters());
    EXPECT_EQ(b->LockType(), a->LockType());
    // Position 2 is MasterData1, the one band of kFullTemplate that holds a memo.
    const TrptBand& bandA = *first.Pages()[0]->bands()[2];
    const TrptBand& bandB = *second.Pages()[0]->bands()[2];
    ASSERT_EQ(bandB.memos().size(), 1u);
    // Compares the memos' values through operator==, not the two pointers.
    EXPECT_EQ(*bandB.memos()[0], *bandA.memos()[0]);
}

// Builds the report through setters instead of XML, so that the values reach the writer without
// having been read by the loader first.
TEST(TemplateSave, KeepsDoublesAndTextsExactly) {
    TrptReport report;
    auto page = std::make_unique<TrptReportPage>();
    page->SetName(QStringLiteral("P"));
    auto band = std::make_unique<TrptBand>(TrptBandType::btPageHeader);
    band->SetName(QStringLiteral("B"));
    auto memo = std::make_unique<TrptMemoView>();
    memo->SetName(QStringLiteral("M"));
    memo->SetLeft(0.1 + 0.2);  // not the shortest decimal of itself
    // One third has no finite binary or decimal form, so a writer that rounds to a few digits
    // would change it.
    memo->SetWidth(1.0 / 3.0);
    // Gathers what XML tends to alter: a tab, a CR LF pair, a lone CR at the end, quotes, markup
    // characters, "]]" and letters outside ASCII. Unless written as character references, the tab
    // and line breaks would come back from an attribute as spaces.
    memo->SetText(QStringLiteral("a\tb\r\nc \"q\" <&> ]] \u0627\u06CC\r"));
    // Ownership passes upwards, memo to band to page to report. The local pointers are empty after
    // each move, so all values have to be set before it.
    band->addMemo(std::move(memo));
    page->addBand(std::move(band));
    report.AddPage(std::move(page));

    TrptReport copy;
    ASSERT_TRUE(copy.LoadFromData(report.SaveToData()));
    const TrptMemoView& read = *copy.Pages()[0]->bands()[0]->memos()[0];
    // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ accepts values a few units in the last place apart
    // and would hide a lost digit.
    EXPECT_EQ(read.Left(), 0.1 + 0.2);
    EXPECT_EQ(read.Width(), 1.0 / 3.0);
    EXPECT_EQ(read.Text(), QStringLiteral("a\tb\r\nc \"q\" <&> ]] \u0627\u06CC\r"));
}

// Needs a system with /dev/full, the Linux device that can be opened normally but fails each write
// as if no space were left.
TEST(TemplateSave, AFailingStreamIsReportedWithTheStreamsReason) {
    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(kFullTemplate));
    // A full disk: unbuffered, so that the first write already fails.
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QString error;
    EXPECT_FALSE(TrptTemplateWriter::write(report, full, error));
    EXPECT_FALSE(error.isEmpty());
    // Compared with the device's own text, because the wording of the reason depends on the system
    // and its language.
    EXPECT_EQ(error, full.errorString());
    // The same failure through the report's own method, which tells only success or failure.
    EXPECT_FALSE(report.SaveToStream(full));

    // A stream that takes the template leaves the error as it was.
    QByteArray data;
    // The buffer writes straight into data, so data has to be declared first and can be compared
    // below without closing the buffer.
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QString untouched = QStringLiteral("before");
    EXPECT_TRUE(TrptTemplateWriter::write(report, buffer, untouched));
    EXPECT_EQ(untouched, QStringLiteral("before"));
    // Writing to a stream and saving to memory must give the same bytes.
    EXPECT_EQ(data, report.SaveToData());
}

}  // namespace
}  // namespace report_engine
