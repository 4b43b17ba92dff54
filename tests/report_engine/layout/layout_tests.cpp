/*
 * Runs whole reports, from database rows and an XML template to prepared pages, and checks what
 * was printed and where. Most tests fill a fixture, vary the shared template through their own
 * memos or by replacing pieces of its text, build it, and look up the printed items by memo name.
 * Expected positions are computed from the template's sizes, so a change to the template in the
 * fixture moves the expectations here. The last test steps the builder by hand to look at pages
 * during a build. The environment header included here supplies the application object and fonts
 * that measuring text needs.
 */
#include "report_engine/layout/report_builder.h"
#include "report_engine/template/report.h"
#include "tests/report_engine/layout/gui_environment.h"
#include "tests/report_engine/layout/layout_fixture.h"

#include "database/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QTemporaryDir>

#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace report_engine {
namespace {

constexpr double UnitsPerMm = TrptUnitsPerMm;

// Follows 40 rows over the page break and checks that lines join without gaps, that numbering goes
// on, and that title, header, footer and summary each come where they belong.
TEST(Layout, BandsRunOverPagesWithTheLineNumberContinuing) {
    std::vector<Row> rows;
    for (int i = 1; i <= 40; ++i) {
        rows.push_back({i, "n", i});
    }
    Fixture fixture(rows);
    bool ok = false;
    const Built built =
        Build(fixture,
              TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), LineMemos), &ok);
    ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();

    const double top = 10 * UnitsPerMm;
    const double limit = 90 * UnitsPerMm - 10;  // above the page footer
    // Page 1 loses 30 units to title and header, later pages 10 to the header alone, which gives
    // 26 and 28 lines of 10 units. The small addend keeps a quotient that is whole, but computed a
    // hair too low, from being rounded down by one.
    const int firstPageRows = static_cast<int>(std::floor((limit - top - 30) / 10 + 1e-9));
    const int otherPageRows = static_cast<int>(std::floor((limit - top - 10) / 10 + 1e-9));
    // 40.0 makes this a floating-point division: 14 remaining lines over 28 is 0.5, rounded up to
    // one more page. Integer division would give 0 and lose that page.
    const int pages = 1 + static_cast<int>(std::ceil((40.0 - firstPageRows) / otherPageRows));
    ASSERT_EQ(built.Pages->pageCount(), pages);

    // Kept outside the page loop, so a line number that started over on page 2 would fail.
    int expectedLine = 1;
    for (int p = 0; p < pages; ++p) {
        const TrptPreparedPage& page = built.Pages->page(p);
        EXPECT_NEAR(page.Size.width(), 100 * UnitsPerMm, 1e-9);
        EXPECT_EQ(ItemsOf(page, QStringLiteral("TitleText")).size(), p == 0 ? 1u : 0u);
        const auto header = ItemsOf(page, QStringLiteral("HeaderText"));
        ASSERT_EQ(header.size(), 1u);
        // On page 1 the header stands below the title, 20 units lower than on the pages after it.
        EXPECT_NEAR(header[0]->Box.top(), top + (p == 0 ? 20 : 0), 1e-9);
        const auto footer = ItemsOf(page, QStringLiteral("PageNo"));
        ASSERT_EQ(footer.size(), 1u);
        EXPECT_EQ(footer[0]->Text, QString::number(p + 1));
        EXPECT_NEAR(footer[0]->Box.top(), limit, 1e-9);
        // Each line must start exactly where the one before ended, beginning at the header's lower
        // edge.
        double y = header[0]->Box.bottom();
        for (const TrptPreparedItem* line : ItemsOf(page, QStringLiteral("LineNo"))) {
            EXPECT_EQ(line->Text, QString::number(expectedLine++));
            EXPECT_NEAR(line->Box.top(), y, 1e-9);
            EXPECT_LE(line->Box.bottom(), limit + 1e-9);
            EXPECT_NEAR(line->Box.left(), 10 * UnitsPerMm, 1e-9);
            y = line->Box.bottom();
        }
    }
    // The counter moves once per printed line, so 41 means that 40 lines were seen, none missing
    // and none twice.
    EXPECT_EQ(expectedLine, 41);
    // Every item knows the kind of band that printed it.
    const std::map<QString, TrptPreparedBandKind> kinds = {
        {QStringLiteral("Title"), TrptPreparedBandKind::Title},
        {QStringLiteral("Header"), TrptPreparedBandKind::PageHeader},
        {QStringLiteral("Data1"), TrptPreparedBandKind::MasterData},
        {QStringLiteral("Summary"), TrptPreparedBandKind::Summary},
        {QStringLiteral("Footer"), TrptPreparedBandKind::PageFooter}};
    for (int p = 0; p < pages; ++p) {
        for (const TrptPreparedItem& item : built.Pages->pageAt(p)->Items) {
            // Stops at an unknown band name before kinds.at would throw.
            ASSERT_EQ(kinds.count(item.band()), 1u) << item.band().toStdString();
            EXPECT_EQ(item.bandKind(), kinds.at(item.band())) << item.band().toStdString();
        }
    }
    EXPECT_EQ(ItemsOf(built.Pages->page(0), QStringLiteral("LineNo")).size(),
              static_cast<std::size_t>(firstPageRows));
    // The summary follows the last line, on the last page.
    const auto total = ItemsOf(built.Pages->page(pages - 1), QStringLiteral("Total"));
    ASSERT_EQ(total.size(), 1u);
    // Cnt runs from 1 to 40, and 40 * 41 / 2 = 820: the sum covers the rows of both pages.
    EXPECT_EQ(total[0]->Text, QStringLiteral("820"));
    EXPECT_NEAR(
        total[0]->Box.top(),
        ItemsOf(built.Pages->page(pages - 1), QStringLiteral("LineNo")).back()->Box.bottom(), 1e-9);
}

// The long name of row 2 wraps in its 60 unit column. Both memos with smMaxHeight must then take
// the height of that row's tallest memo, while the one without a stretch mode keeps its own.
TEST(Layout, TheTallestMemoSetsTheHeightOfEveryStretchingMemoOfTheLine) {
    Fixture fixture({{1, "short", 1},
                     {2, "a name much too long for its narrow column, so it wraps over lines", 2},
                     {3, "short", 3}});
    const QString memos = QStringLiteral(R"(
      <Memo Name="Name" Left="0" Top="0" Width="60" Height="10" Text="[Q.&quot;Name&quot;]"
          StretchMode="smMaxHeight" GapY="1" LineSpacing="2" Font.Height="-11"/>
      <Memo Name="Other" Left="60" Top="0" Width="40" Height="10" Text="[Line]" StretchMode="smMaxHeight"
          Font.Height="-11"/>
      <Memo Name="Fixed" Left="100" Top="2" Width="40" Height="6" Text="x"/>)");
    const Built built =
        Build(fixture, TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), memos));
    ASSERT_EQ(built.Pages->pageCount(), 1);
    const TrptPreparedPage& page = built.Pages->page(0);
    const auto names = ItemsOf(page, QStringLiteral("Name"));
    const auto others = ItemsOf(page, QStringLiteral("Other"));
    const auto fixed = ItemsOf(page, QStringLiteral("Fixed"));
    ASSERT_EQ(names.size(), 3u);
    const TrptPreparedItem& tall = *names[1];
    // Several lines are needed for the spacing between lines to count in the height checked next.
    ASSERT_GE(tall.Lines.size(), 3u);
    // As high as its lines with gaps and spacing, and every line inside the box.
    const double lineHeight = tall.Lines[0].Box.height();
    // For n lines of height h this is n * h, plus 2 between neighbours, plus a gap of 1 above and
    // below: three lines give 3h + 4 + 2.
    EXPECT_NEAR(tall.Box.height(),
                tall.Lines.size() * lineHeight + (tall.Lines.size() - 1) * 2 + 2 * 1, 1e-6);
    for (const TrptPreparedLine& line : tall.Lines) {
        // Line boxes are kept relative to their item, so they are converted to page coordinates
        // before the comparison. The box is widened by a tiny amount above and below to absorb
        // rounding.
        EXPECT_TRUE(tall.Box.adjusted(0, -1e-6, 0, 1e-6).contains(tall.lineBoxOnPage(line)));
        // Of the 60 units of width, 2 are left free at each side, so a line may take 56.
        EXPECT_LE(line.Box.width(), 60 - 2 * 2 + 1e-6);
    }
    EXPECT_DOUBLE_EQ(others[1]->Box.height(), tall.Box.height());
    // Neither the tall neighbour nor the stretched band changes this memo's 6 units.
    EXPECT_DOUBLE_EQ(fixed[1]->Box.height(), 6);
    // A short line keeps the band's height unless even one line needs more.
    const double oneLine = names[0]->Lines.size() * lineHeight + 2 * 1;
    EXPECT_EQ(names[0]->Lines.size(), 1u);
    // Whether one line needs more than the template's 10 units depends on the font's height, so
    // the larger of the two is expected.
    EXPECT_NEAR(names[0]->Box.height(), std::max(10.0, oneLine), 1e-6);
    EXPECT_DOUBLE_EQ(others[0]->Box.height(), names[0]->Box.height());
    // The next line starts below the stretched one.
    EXPECT_DOUBLE_EQ(names[2]->Box.top(), tall.Box.bottom());
}

// A NULL becomes whatever its use asks for: 0 in arithmetic, empty text in a string. A query
// without rows is no error and still gives one page.
TEST(Layout, NullsConvertByKindAndAnEmptyDatasetGivesTitleAndHeaderOnly) {
    Fixture fixture({{1, nullptr, std::nullopt}});
    const Built one =
        Build(fixture, TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T"), LineMemos));
    ASSERT_EQ(one.Pages->pageCount(), 1);
    const TrptPreparedPage& page = one.Pages->page(0);
    EXPECT_EQ(ItemsOf(page, QStringLiteral("Count"))[0]->Text, QStringLiteral("1"));  // 0 + 1
    EXPECT_EQ(ItemsOf(page, QStringLiteral("Bound"))[0]->Text, QString());
    // The title takes Name from the first row. It is NULL there, which leaves the fixed text with
    // its trailing blank.
    EXPECT_EQ(ItemsOf(page, QStringLiteral("TitleText"))[0]->Text, QStringLiteral("first "));

    // The same fixture serves a second build; the condition matches no row because N is 1 in the
    // single row stored.
    const Built empty = Build(
        fixture, TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T WHERE N = -1"), LineMemos));
    ASSERT_EQ(empty.Pages->pageCount(), 1);
    const TrptPreparedPage& only = empty.Pages->page(0);
    EXPECT_EQ(ItemsOf(only, QStringLiteral("TitleText"))[0]->Text, QStringLiteral("first "));
    EXPECT_EQ(ItemsOf(only, QStringLiteral("HeaderText")).size(), 1u);
    EXPECT_TRUE(ItemsOf(only, QStringLiteral("LineNo")).empty());
    EXPECT_TRUE(empty.Pages->errors().isEmpty());
}

// A format applies to a bound field, and to a text that consists of one expression and nothing
// else. With other text around the expression, the value prints as if there were no format.
TEST(Layout, DisplayFormatsApplyToFieldsAndToAMemoThatIsOneExpression) {
    Fixture fixture({{2, "a", 3}, {4, "b", 4}});
    const QString memos = QStringLiteral(R"(
      <Memo Name="Field" Left="0" Top="0" Width="30" Height="10" DataSet="Q" DataField="Cnt"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.00"/>
      <Memo Name="Single" Left="30" Top="0" Width="30" Height="10" Text="[&lt;Q.&quot;N&quot;&gt; / 4]"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.0" DisplayFormat.DecimalSeparator="/"/>
      <Memo Name="Flag" Left="60" Top="0" Width="30" Height="10" Text="[&lt;Q.&quot;N&quot;&gt; &gt; 3]"
          DisplayFormat.Kind="fkBoolean" DisplayFormat.FormatStr="big;small"/>
      <Memo Name="Mixed" Left="90" Top="0" Width="30" Height="10" Text="n [&lt;Q.&quot;N&quot;&gt;]"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.00"/>)");
    QByteArray xml = TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), memos);
    // Adds a format to the shared template's total. The searched text must match the template
    // character for character: without a match, replace changes nothing and the total would print
    // as 7 instead of 7.00.
    xml.replace("Text=\"[SUM(&lt;Q.&quot;Cnt&quot;&gt;)]\"",
                "Text=\"[SUM(&lt;Q.&quot;Cnt&quot;&gt;)]\" DisplayFormat.Kind=\"fkNumeric\" "
                "DisplayFormat.FormatStr=\"0.00\"");
    bool ok = false;
    const Built built = Build(fixture, xml, &ok);
    ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();
    const TrptPreparedPage& page = built.Pages->page(0);
    struct Case {
        const char* Memo;
        std::vector<QString> Texts;
    };
    // Single divides N by 4: 2 / 4 = 0.5 and 4 / 4 = 1, printed with "/" as the decimal separator.
    // Flag tests N > 3 and prints the first half of its format for true, the second for false, so
    // N = 2 gives "small".
    const Case cases[] = {
        {"Field", {QStringLiteral("3.00"), QStringLiteral("4.00")}},
        {"Single", {QStringLiteral("0/5"), QStringLiteral("1/0")}},
        {"Flag", {QStringLiteral("small"), QStringLiteral("big")}},
        {"Mixed", {QStringLiteral("n 2"), QStringLiteral("n 4")}},  // text around: no format
        {"Total", {QStringLiteral("7.00")}},
    };
    for (const Case& c : cases) {
        const auto items = ItemsOf(page, QString::fromLatin1(c.Memo));
        // The counts are compared first, so the loop cannot index past either list.
        ASSERT_EQ(items.size(), c.Texts.size()) << c.Memo;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->Text, c.Texts[i]) << c.Memo << " " << i;
        }
    }
}

// A memo with a numeric display format keeps the number it printed (for outputs that hold
// numbers, the spreadsheet), and its picture on its style; any other memo keeps no number.
TEST(Layout, NumericMemosKeepTheNumberTheyPrint) {
    // Zero, an ordinary number and NULL in one column, because the three part ways when a zero is
    // hidden or a number is kept.
    Fixture fixture({{1, "a", 0}, {2, "b", 3}, {3, nullptr, std::nullopt}});
    const QString memos = QStringLiteral(R"(
      <Memo Name="Field" Left="0" Top="0" Width="20" Height="10" DataSet="Q" DataField="Cnt"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="#,##0.00"/>
      <Memo Name="ZeroHidden" Left="20" Top="0" Width="20" Height="10" DataSet="Q" DataField="Cnt"
          HideZeros="True" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.00"/>
      <Memo Name="Single" Left="40" Top="0" Width="20" Height="10" Text="[&lt;Q.&quot;N&quot;&gt; / 4]"
          DisplayFormat.Kind="fkNumeric"/>
      <Memo Name="Plain" Left="60" Top="0" Width="20" Height="10" Text="[&lt;Q.&quot;N&quot;&gt;]"/>
      <Memo Name="Flag" Left="80" Top="0" Width="20" Height="10" Text="[&lt;Q.&quot;N&quot;&gt; &gt; 1]"
          DisplayFormat.Kind="fkBoolean" DisplayFormat.FormatStr="big;small"/>
      <Memo Name="Mixed" Left="100" Top="0" Width="20" Height="10" Text="n [&lt;Q.&quot;N&quot;&gt;]"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.00"/>)");
    bool ok = false;
    const Built built = Build(
        fixture, TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), memos), &ok);
    ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();
    ASSERT_EQ(built.Pages->pageCount(), 1);
    const TrptPreparedPage& page = built.Pages->page(0);
    using Number = std::optional<double>;
    struct Case {
        const char* Memo;
        std::vector<Number> Numbers;  // one per row
        QString Picture;
    };
    // A hidden zero keeps no number, like the NULL beside it. Single has the numeric kind without
    // a picture: it keeps 1 / 4, 2 / 4 and 3 / 4, and its picture is empty. Mixed is the reverse:
    // the text around the expression leaves it without a number, yet its style still has the
    // picture.
    const Case cases[] = {
        {"Field", {0.0, 3.0, std::nullopt}, QStringLiteral("#,##0.00")},  // NULL prints nothing
        {"ZeroHidden", {std::nullopt, 3.0, std::nullopt}, QStringLiteral("0.00")},
        {"Single", {0.25, 0.5, 0.75}, QString()},
        {"Plain", {std::nullopt, std::nullopt, std::nullopt}, QString()},
        {"Flag", {std::nullopt, std::nullopt, std::nullopt}, QString()},
        {"Mixed", {std::nullopt, std::nullopt, std::nullopt}, QStringLiteral("0.00")},
        {"HeaderText", {std::nullopt}, QString()},
    };
    for (const Case& c : cases) {
        const auto items = ItemsOf(page, QString::fromLatin1(c.Memo));
        ASSERT_EQ(items.size(), c.Numbers.size()) << c.Memo;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Exact comparison works here, since quarters and small whole numbers have exact
            // binary values. An empty optional equals only another empty one, so a stored 0 would
            // not pass for no number.
            EXPECT_EQ(items[i]->Number, c.Numbers[i]) << c.Memo << " " << i;
            EXPECT_EQ(items[i]->Style->NumberFormat, c.Picture) << c.Memo;
        }
    }
}

// A memo that is hidden, or sits on a hidden band, leaves no item at all. A hidden zero does leave
// an item, with empty text. The two are told apart by the item count and by the text.
TEST(Layout, VisibleAllowExpressionsAndHideZerosDecideWhatAMemoPrints) {
    Fixture fixture({{1, "a", 0}, {2, "b", 3}, {3, nullptr, std::nullopt}});
    const QString memos = QStringLiteral(R"(
      <Memo Name="Literal" Left="0" Top="0" Width="30" Height="10" AllowExpressions="False"
          Text="[Line] &lt;Q.&quot;Name&quot;&gt;"/>
      <Memo Name="Hidden" Left="0" Top="0" Width="30" Height="10" Visible="False" Text="[Line]"/>
      <Memo Name="ZeroField" Left="30" Top="0" Width="30" Height="10" DataSet="Q" DataField="Cnt"
          HideZeros="True"/>
      <Memo Name="ZeroFieldFormatted" Left="30" Top="0" Width="30" Height="10" DataSet="Q"
          DataField="Cnt" HideZeros="True" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.00"/>
      <Memo Name="ZeroExpression" Left="60" Top="0" Width="30" Height="10" HideZeros="True"
          Text="[&lt;Q.&quot;Cnt&quot;&gt;]"/>
      <Memo Name="ZeroFormatted" Left="60" Top="0" Width="30" Height="10" HideZeros="True"
          Text="[&lt;Q.&quot;Cnt&quot;&gt;]" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.00"/>
      <Memo Name="ZeroInText" Left="90" Top="0" Width="30" Height="10" HideZeros="True"
          Text="n [&lt;Q.&quot;Cnt&quot;&gt;] [&lt;Q.&quot;N&quot;&gt; - 1]"/>
      <Memo Name="ZeroShown" Left="90" Top="0" Width="30" Height="10" Text="[&lt;Q.&quot;Cnt&quot;&gt;]"/>)");
    QByteArray xml = TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), memos);
    // Hides the whole header band; its memo is not marked invisible itself and must vanish with
    // it.
    xml.replace(R"(<PageHeader Name="Header" Height="10">)",
                R"(<PageHeader Name="Header" Height="10" Visible="False">)");
    bool ok = false;
    const Built built = Build(fixture, xml, &ok);
    ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();
    ASSERT_EQ(built.Pages->pageCount(), 1);
    const TrptPreparedPage& page = built.Pages->page(0);
    struct Case {
        const char* Memo;
        std::vector<QString> Texts;  // one per row
    };
    // With expressions switched off the brackets print as typed. The XML entities are still
    // decoded, since the XML reader does that before the memo sees its text.
    const QString literal = QStringLiteral("[Line] <Q.\"Name\">");
    // ZeroInText hides each value by itself and keeps the text between. Row 1 has Cnt 0 and N - 1
    // = 0, leaving "n" and two blanks; row 2 gives 3 and 1; row 3 has a NULL and 3 - 1 = 2.
    // ZeroShown has no HideZeros and prints 0 for the NULL as well.
    const Case cases[] = {
        {"Literal", {literal, literal, literal}},
        {"Hidden", {}},
        {"HeaderText", {}},  // its band is invisible
        {"ZeroField", {QString(), QStringLiteral("3"), QString()}},
        {"ZeroFieldFormatted", {QString(), QStringLiteral("3.00"), QString()}},
        {"ZeroExpression", {QString(), QStringLiteral("3"), QString()}},
        {"ZeroFormatted", {QString(), QStringLiteral("3.00"), QString()}},
        {"ZeroInText", {QStringLiteral("n  "), QStringLiteral("n 3 1"), QStringLiteral("n  2")}},
        {"ZeroShown", {QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("0")}},
    };
    for (const Case& c : cases) {
        const auto items = ItemsOf(page, QString::fromLatin1(c.Memo));
        ASSERT_EQ(items.size(), c.Texts.size()) << c.Memo;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->Text, c.Texts[i]) << c.Memo << " " << i;
        }
    }
    // Without the header the first line follows the title directly.
    const auto first = ItemsOf(page, QStringLiteral("Literal"));
    // The title ends 20 units below the top margin, so a hidden header takes no room.
    EXPECT_NEAR(first.front()->Box.top(), 10 * UnitsPerMm + 20, 1e-9);

    // A hidden data band still runs over its rows, for the title and the totals.
    QByteArray hiddenRows =
        TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), LineMemos);
    // The data band is hidden this time and the header is back, as this template starts from the
    // shared text again.
    hiddenRows.replace(R"(<MasterData Name="Data1")",
                       R"(<MasterData Name="Data1" Visible="False")");
    const Built totals = Build(fixture, hiddenRows, &ok);
    ASSERT_TRUE(ok) << totals.Pages->errors().join(u'\n').toStdString();
    ASSERT_EQ(totals.Pages->pageCount(), 1);
    const TrptPreparedPage& only = totals.Pages->page(0);
    EXPECT_TRUE(ItemsOf(only, QStringLiteral("LineNo")).empty());
    ASSERT_EQ(ItemsOf(only, QStringLiteral("TitleText")).size(), 1u);
    // The title still finds the first row's name although no line is printed.
    EXPECT_EQ(ItemsOf(only, QStringLiteral("TitleText"))[0]->Text, QStringLiteral("first a"));
    const auto total = ItemsOf(only, QStringLiteral("Total"));
    ASSERT_EQ(total.size(), 1u);
    // 0 + 3, with the NULL of row 3 adding nothing.
    EXPECT_EQ(total[0]->Text, QStringLiteral("3"));
    // The summary moves up to the header's lower edge, so hidden lines take no height.
    EXPECT_NEAR(total[0]->Box.top(), ItemsOf(only, QStringLiteral("HeaderText"))[0]->Box.bottom(),
                1e-9);
}

// Line breaks of every kind print as '\n': "\r\n" and a lone '\r' alike, read from left to
// right, in fields, in expanded text and in literal text.
TEST(Layout, LineBreaksOfEveryKindPrintAsNewLines) {
    // The rows cover a pair, a lone '\r', a lone one before a pair, a value that is nothing but a
    // break, the reversed order "\n\r", two pairs in a row, and a text without breaks.
    Fixture fixture({{1, "a\r\nb", 1},
                     {2, "a\rb", 1},
                     {3, "a\r\r\nb", 1},
                     {4, "\r", 1},
                     {5, "a\n\rb\r", 1},
                     {6, "\r\n\r\n", 1},
                     {7, "plain", 1}});
    // The breaks are written as character references because an XML reader changes raw line ends
    // in an attribute before the program can see them.
    const QString memos = QStringLiteral(R"(
      <Memo Name="Field" Left="0" Top="0" Width="30" Height="10" DataSet="Q" DataField="Name"/>
      <Memo Name="Expanded" Left="30" Top="0" Width="30" Height="10"
          Text="[Q.&quot;Name&quot;]&#13;&#10;x&#13;y"/>
      <Memo Name="Literal" Left="60" Top="0" Width="30" Height="10" AllowExpressions="False"
          Text="p&#13;&#10;q&#13;&#13;&#10;r"/>)");
    const QByteArray xml =
        TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), memos);
    bool ok = false;
    const Built built = Build(fixture, xml, &ok);
    ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();
    std::vector<const TrptPreparedItem*> fields, expanded, literals;
    // Collected over however many pages there are, so that index i in each list stands for row i
    // whatever the page breaks.
    for (int p = 0; p < built.Pages->pageCount(); ++p) {
        const TrptPreparedPage& page = built.Pages->page(p);
        for (const auto* item : ItemsOf(page, QStringLiteral("Field"))) {
            fields.push_back(item);
        }
        for (const auto* item : ItemsOf(page, QStringLiteral("Expanded"))) {
            expanded.push_back(item);
        }
        for (const auto* item : ItemsOf(page, QStringLiteral("Literal"))) {
            literals.push_back(item);
        }
    }
    // Read from the left, "\r\r\n" is a lone '\r' and then a pair, which makes two breaks and not
    // three. "\n\r" is no pair, so it makes two as well.
    const QString want[] = {
        QStringLiteral("a\nb"),  QStringLiteral("a\nb"),     QStringLiteral("a\n\nb"),
        QStringLiteral("\n"),    QStringLiteral("a\n\nb\n"), QStringLiteral("\n\n"),
        QStringLiteral("plain"),
    };
    ASSERT_EQ(fields.size(), std::size(want));
    ASSERT_EQ(expanded.size(), std::size(want));
    ASSERT_EQ(literals.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(fields[i]->Text, want[i]) << i;
        // The field's breaks and the template's own are both converted. Row 4 is a lone '\r'
        // followed by the template's pair, which gives two breaks before the x.
        EXPECT_EQ(expanded[i]->Text, want[i] + QStringLiteral("\nx\ny")) << i;
        // The literal holds a pair after p, then a lone '\r' and a pair after q: one break and
        // two.
        EXPECT_EQ(literals[i]->Text, QStringLiteral("p\nq\n\nr")) << i;
    }
}

// The flag on the data band gives each row its own page; on the summary it moves just the summary.
// Title and header do not count as content: the first row stays with them on page 1 and no page
// without lines comes before it.
TEST(Layout, ABandThatStartsANewPageBreaksBeforeItUnlessThePageIsFresh) {
    Fixture fixture({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}});
    const QString sql = QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N");
    struct Case {
        const char* Band;
        // One entry per expected page, so the size of the list is also the page count. The 0 in
        // the second case is the page that holds the summary alone.
        std::vector<int> LinesPerPage;
        // Counted from 0, like the page index in the loop.
        int SummaryPage;
    };
    const Case cases[] = {
        {R"(<MasterData Name="Data1")", {1, 1, 1}, 2},
        {R"(<ReportSummary Name="Summary")", {3, 0}, 1},
    };
    for (const Case& c : cases) {
        QByteArray xml = TemplateXml(sql, LineMemos);
        const QByteArray band(c.Band);
        // The searched text ends after the Name attribute, so the new attribute lands inside the
        // same tag.
        xml.replace(band, band + " StartNewPage=\"True\"");
        bool ok = false;
        const Built built = Build(fixture, xml, &ok);
        ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();
        ASSERT_EQ(built.Pages->pageCount(), static_cast<int>(c.LinesPerPage.size())) << c.Band;
        int line = 1;
        for (int p = 0; p < built.Pages->pageCount(); ++p) {
            const TrptPreparedPage& page = built.Pages->page(p);
            const auto lines = ItemsOf(page, QStringLiteral("LineNo"));
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.LinesPerPage[p])) << c.Band << p;
            for (const TrptPreparedItem* item : lines) {
                EXPECT_EQ(item->Text, QString::number(line++));
            }
            // A page opened by the flag gets its header like one opened for lack of room.
            EXPECT_EQ(ItemsOf(page, QStringLiteral("HeaderText")).size(), 1u) << c.Band << p;
            EXPECT_EQ(ItemsOf(page, QStringLiteral("Total")).size(), p == c.SummaryPage ? 1u : 0u)
                << c.Band << p;
        }
    }
}

// Lines run down the first column, then down the next, and a new page starts once the last column
// is full. Each column holds as many lines as a page without columns would.
TEST(Layout, DataRowsFillThePageColumnsOneAfterTheOther) {
    const double top = 10 * UnitsPerMm;
    const double limit = 90 * UnitsPerMm - 10;
    const double left = 10 * UnitsPerMm;
    struct Case {
        const char* Columns;  // attributes of the report page
        std::vector<double> ColumnLefts;
        // Page 1 holds 26 lines per column: 2 * 26 + 20 = 72 and 3 * 26 + 20 = 98.
        int Rows;  // page 1 full, 20 on page 2
    };
    // Two columns share 80 - 4 = 76 mm, 38 each, so the second starts 38 + 4 = 42 mm further
    // right. With a width of 20 and a gap of 5 the step is 25 mm; three such columns take 70 mm,
    // and the remaining 10 stay empty.
    const Case cases[] = {
        // No width: the 80 mm less the gaps, shared equally.
        {R"(Columns="2" ColumnGap="4")", {left, left + 42 * UnitsPerMm}, 72},
        {R"(Columns="3" ColumnWidth="20" ColumnGap="5")",
         {left, left + 25 * UnitsPerMm, left + 50 * UnitsPerMm},
         98},
    };
    for (const Case& c : cases) {
        std::vector<Row> rows;
        for (int i = 1; i <= c.Rows; ++i) {
            rows.push_back({i, "n", i});
        }
        Fixture fixture(rows);
        QByteArray xml =
            TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), LineMemos);
        // The attributes are inserted into the opening tag, with a blank to separate them from the
        // name.
        xml.replace(R"(<ReportPage Name="P")", QByteArray(R"(<ReportPage Name="P" )") + c.Columns);
        bool ok = false;
        const Built built = Build(fixture, xml, &ok);
        ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();
        const std::size_t columns = c.ColumnLefts.size();
        const int firstPageRows = static_cast<int>(std::floor((limit - top - 30) / 10 + 1e-9));
        const int otherPageRows = static_cast<int>(std::floor((limit - top - 10) / 10 + 1e-9));
        int line = 1;
        for (int p = 0; p < built.Pages->pageCount(); ++p) {
            const TrptPreparedPage& page = built.Pages->page(p);
            const double headerBottom =
                ItemsOf(page, QStringLiteral("HeaderText"))[0]->Box.bottom();
            const int perColumn = p == 0 ? firstPageRows : otherPageRows;
            const auto lines = ItemsOf(page, QStringLiteral("LineNo"));
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // With 26 lines to a column, line index 25 is the last of column 0 and index 26
                // the first of column 1, back at the header's lower edge.
                const std::size_t column = i / perColumn;
                ASSERT_LT(column, columns) << c.Columns << " page " << p;
                EXPECT_EQ(lines[i]->Text, QString::number(line++));
                EXPECT_NEAR(lines[i]->Box.left(), c.ColumnLefts[column], 1e-9) << c.Columns;
                EXPECT_NEAR(lines[i]->Box.top(), headerBottom + 10 * (i % perColumn), 1e-9)
                    << c.Columns;
            }
            if (p + 1 < built.Pages->pageCount()) {
                // Every page but the last must be full, 52 or 78 lines here; a break that came too
                // early would show up in this count.
                EXPECT_EQ(lines.size(), columns * perColumn) << c.Columns << " page " << p;
            }
        }
        EXPECT_EQ(line, c.Rows + 1) << c.Columns;
        EXPECT_EQ(built.Pages->pageCount(), 2) << c.Columns;
        // The summary spans the page again, below the lines.
        const TrptPreparedPage& last = built.Pages->page(built.Pages->pageCount() - 1);
        const auto lastLines = ItemsOf(last, QStringLiteral("LineNo"));
        const auto total = ItemsOf(last, QStringLiteral("Total"));
        ASSERT_EQ(total.size(), 1u);
        EXPECT_NEAR(total[0]->Box.left(), left, 1e-9);
        // The 20 lines of page 2 fit into its first column, which has room for 28, so the summary
        // starts 200 units below the first of them.
        EXPECT_NEAR(total[0]->Box.top(), lastLines[0]->Box.top() + 10 * 20, 1e-9);
    }
}

// Two kinds of failure: a query that cannot run leaves no pages at all, while an expression that
// fails costs its own memo's text and nothing else.
TEST(Layout, ErrorsAreGatheredAndThePagesBuiltSoFarStay) {
    Fixture fixture({{1, "a", 1}, {2, "b", 2}});
    // A failing query: no pages, the database's message.
    bool ok = true;
    // The flag starts as true, so the false checked below must come from the build.
    const Built failed =
        Build(fixture, TemplateXml(QStringLiteral("SELECT N FROM NoSuchTable"), LineMemos), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(failed.Pages->pageCount(), 0);
    ASSERT_EQ(failed.Pages->errors().size(), 1);
    EXPECT_TRUE(failed.Pages->errors()[0].contains(QStringLiteral("NoSuchTable")))
        << failed.Pages->errors()[0].toStdString();

    // A failing expression: its memo prints empty on every row, reported once; the rest prints.
    const QString memos = LineMemos + QStringLiteral(R"(
      <Memo Name="Bad" Left="90" Top="0" Width="30" Height="10" Text="[StrToInt(&lt;Q.&quot;Name&quot;&gt;)]"/>)");
    // StrToInt fails on "a" and again on "b", yet one error is expected, with the memo's name in
    // front of the message.
    const Built partly = Build(
        fixture, TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), memos), &ok);
    // The run counts as failed even though its page is complete; callers that want the pages must
    // look at them and not at the result alone.
    EXPECT_FALSE(ok);
    ASSERT_EQ(partly.Pages->pageCount(), 1);
    EXPECT_EQ(partly.Pages->errors().size(), 1);
    EXPECT_TRUE(partly.Pages->errors()[0].startsWith(QStringLiteral("Bad: ")));
    for (const TrptPreparedItem* bad : ItemsOf(partly.Pages->page(0), QStringLiteral("Bad"))) {
        // The memo still leaves its item on each row, with empty text in place of a value.
        EXPECT_TRUE(bad->Text.isEmpty());
    }
    EXPECT_EQ(ItemsOf(partly.Pages->page(0), QStringLiteral("LineNo")).size(), 2u);
}

// Uses the builder directly, because Build runs to the end and could not show a half-built report.
// The steps are given a number of rows, and pages can be read between them.
TEST(Layout, PagesAreReadableWhileTheBuildRunsAndACancelKeepsThem) {
    std::vector<Row> rows;
    for (int i = 1; i <= 100; ++i) {
        rows.push_back({i, "n", i});
    }
    Fixture fixture(rows);
    TrptReport report;
    ASSERT_TRUE(report.LoadFromData(
        TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), LineMemos)));
    TrptPreparedReport pages;
    TrptReportBuilder builder(report, pages);
    builder.setDefaultDatabase(&fixture.connection());
    std::vector<std::pair<int, int>> progress;
    // The callback receives the rows done so far and the current page count; each call is kept,
    // and the newest entry is compared after the first step.
    builder.setOnProgress(
        [&](int rowsDone, int pageCount) { progress.emplace_back(rowsDone, pageCount); });
    ASSERT_TRUE(builder.start());
    ASSERT_TRUE(builder.step(3));
    // Page 1 is there at once, with its title, header and the first three lines.
    ASSERT_EQ(pages.pageCount(), 1);
    EXPECT_EQ(ItemsOf(pages.page(0), QStringLiteral("LineNo")).size(), 3u);
    EXPECT_EQ(progress.back(), std::make_pair(3, 1));
    // The step runs before the count is looked at, so the count goes 3, 10, 17, 24, 31, 38, 45 and
    // the loop ends at the first value that is not below 40.
    while (builder.step(7) && builder.rowCount() < 40) {
    }
    const int pagesAtCancel = pages.pageCount();
    builder.cancel();
    EXPECT_FALSE(builder.running());
    EXPECT_TRUE(builder.cancelled());
    // After a cancel a step does nothing and returns false; the page count taken before the cancel
    // must still hold.
    EXPECT_FALSE(builder.step());
    EXPECT_EQ(pages.pageCount(), pagesAtCancel);
    // 45 lines are more than the 26 that fit on page 1, so the cancel comes with a second page
    // already begun and that page must survive too.
    EXPECT_GT(pagesAtCancel, 1);
    EXPECT_EQ(builder.rowCount(), 45);  // 3, then steps of 7 up to 40 or more
    // Cancelled: no summary.
    for (int p = 0; p < pages.pageCount(); ++p) {
        // The summary follows the last row, which was never reached; a cancel must not print it
        // with a partial sum.
        EXPECT_TRUE(ItemsOf(pages.page(p), QStringLiteral("Total")).empty());
    }
}

}  // namespace
}  // namespace report_engine
