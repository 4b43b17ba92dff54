#include "report_engine/export/xls_file.h"
#include "report_engine/export/xls_grid.h"
#include "tests/report_engine/export/xlrd_reader.h"
#include "tests/report_engine/layout/layout_fixture.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QTemporaryDir>

#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace report_engine {
namespace {

using report_engine_test::ReadWithXlrd;
using report_engine_test::XlrdResult;

// xlrd's cell types.
constexpr int XlText = 1;
constexpr int XlNumber = 2;
constexpr int XlBlank = 6;

XlrdResult Export(const TrptPreparedReport& report, const TrptXlsGridOptions& options) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbers.xls"));
    QList<int> pages;
    for (int i = 0; i < report.pageCount(); ++i) {
        pages.append(i);
    }
    QString error;
    EXPECT_TRUE(saveXlsFile(report, pages, options, path, error)) << error.toStdString();
    XlrdResult book = ReadWithXlrd(path);
    EXPECT_TRUE(book.Ok) << book.Error.toStdString();
    EXPECT_EQ(book.log(), QString()) << book.log().toStdString();
    return book;
}

struct SheetCell {
    int Type = 0;
    QJsonValue Value;
    QString NumberFormat;
};

// The cells of the first sheet by their text as the report prints it: for a number cell, the
// text is looked up through the prepared items (each number below prints differently).
std::multimap<int, SheetCell> CellsByType(const XlrdResult& book) {
    std::multimap<int, SheetCell> cells;
    for (const QJsonValue& value : book.sheet(0)[QStringLiteral("cells")].toArray()) {
        const QJsonArray cell = value.toArray();
        const int type = cell[2].toInt();
        cells.emplace(
            type,
            SheetCell{type, cell[3],
                      book.format(cell[4].toInt())[QStringLiteral("number_format")].toString()});
    }
    return cells;
}

const QString NumericMemos = QStringLiteral(R"(
      <Memo Name="Amount" Left="0" Top="0" Width="30" Height="10" DataSet="Q" DataField="Cnt"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="#,##0.00"/>
      <Memo Name="Quarter" Left="30" Top="0" Width="30" Height="10" Text="[&lt;Q.&quot;N&quot;&gt; / 4]"
          DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="0.000"/>
      <Memo Name="Unformatted" Left="60" Top="0" Width="30" Height="10" Text="[&lt;Q.&quot;N&quot;&gt; * 10]"
          DisplayFormat.Kind="fkNumeric"/>
      <Memo Name="Name" Left="90" Top="0" Width="30" Height="10" DataSet="Q" DataField="Name"/>)");

// A memo with a numeric display format becomes a number cell holding its value, shown through
// the format's picture where the sheet's picture means the same; every other memo stays text.
// With AsText every cell is the text the report prints.
TEST(XlsNumberCells, NumericMemosAreNumberCellsUnlessAsText) {
    Fixture fixture({{1, "a", 1234}, {2, "b", 5}});
    bool ok = false;
    const Built built = Build(
        fixture, TemplateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), NumericMemos),
        &ok);
    ASSERT_TRUE(ok) << built.Pages->errors().join(u'\n').toStdString();

    {
        SCOPED_TRACE("number cells");
        // The template's rows are 10 units high: only the fine tolerance keeps them apart.
        TrptXlsGridOptions options;
        options.Wysiwyg = true;
        const XlrdResult book = Export(*built.Pages, options);
        ASSERT_TRUE(book.Ok);
        const auto cells = CellsByType(book);
        struct Expected {
            double Value;
            const char* Format;
        };
        // The rows' values; the fixture's totals memo has no display format and stays text.
        const Expected expected[] = {
            {1234, "#,##0.00"}, {5, "#,##0.00"}, {0.25, "0.000"},
            {0.5, "0.000"},     {10, "General"}, {20, "General"},
        };
        const auto [first, last] = cells.equal_range(XlNumber);
        std::multimap<double, QString> numbers;
        for (auto it = first; it != last; ++it) {
            numbers.emplace(it->second.Value.toDouble(), it->second.NumberFormat);
        }
        ASSERT_EQ(numbers.size(), std::size(expected));
        for (const Expected& e : expected) {
            const auto found = numbers.find(e.Value);
            ASSERT_NE(found, numbers.end()) << e.Value;
            EXPECT_EQ(found->second, QString::fromLatin1(e.Format)) << e.Value;
            numbers.erase(found);
        }
        std::set<QString> texts;
        for (auto [it, end] = cells.equal_range(XlText); it != end; ++it) {
            texts.insert(it->second.Value.toString());
        }
        EXPECT_TRUE(texts.count(QStringLiteral("a")) == 1 && texts.count(QStringLiteral("b")) == 1);
        EXPECT_EQ(texts.count(QStringLiteral("1,234.00")), 0u);
        // The rest are the blanks of merged ranges.
        EXPECT_EQ(cells.size(), cells.count(XlNumber) + cells.count(XlText) + cells.count(XlBlank));
    }
    {
        SCOPED_TRACE("as text");
        TrptXlsGridOptions options;
        options.Wysiwyg = true;
        options.AsText = true;
        const XlrdResult book = Export(*built.Pages, options);
        ASSERT_TRUE(book.Ok);
        const auto cells = CellsByType(book);
        EXPECT_EQ(cells.count(XlNumber), 0u);
        std::set<QString> texts;
        for (auto [it, end] = cells.equal_range(XlText); it != end; ++it) {
            texts.insert(it->second.Value.toString());
            EXPECT_EQ(it->second.NumberFormat, QStringLiteral("General"));
        }
        for (const char* printed : {"1,234.00", "5.00", "0.250", "0.500", "10", "20", "a", "b"}) {
            EXPECT_EQ(texts.count(QString::fromLatin1(printed)), 1u) << printed;
        }
    }
}

// Pictures the sheet reads the same way are kept; any other becomes General rather than show a
// number otherwise than the report does. Two numbers that fall on one cell join as text.
TEST(XlsNumberCells, PicturesAndNumbersThatShareACell) {
    struct Case {
        QString Picture;
        QString Sheet;
    };
    const Case cases[] = {
        {QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("#,##0"), QStringLiteral("#,##0")},
        {QStringLiteral("0.00"), QStringLiteral("0.00")},
        {QStringLiteral("#,##0.0#"), QStringLiteral("#,##0.0#")},
        {QString(), QStringLiteral("General")},
        {QStringLiteral("0.00 kV"), QStringLiteral("General")},
        {QStringLiteral("0.0%"), QStringLiteral("General")},
        {QStringLiteral("0.00;-0.00"), QStringLiteral("General")},
        {QStringLiteral("#.##"), QStringLiteral("General")},  // no digit that always shows
    };
    TrptPreparedReport report;
    TrptPreparedPage blank;
    blank.Size = {1000, 2000};
    TrptPreparedPage& page = report.addPage(blank);
    double top = 0;
    for (const Case& c : cases) {
        auto style = std::make_shared<TrptPreparedStyle>();
        style->NumberFormat = c.Picture;
        TrptPreparedItem item;
        item.Style = style;
        item.Box = QRectF(0, top, 100, 40);
        item.Text = QStringLiteral("printed");
        item.Number = 1.5 + top;
        page.Items.push_back(std::move(item));
        top += 40;
    }
    auto style = std::make_shared<TrptPreparedStyle>();
    for (double number : {7.0, 8.0}) {
        TrptPreparedItem item;
        item.Style = style;
        item.Box = QRectF(0, top, 100, 40);
        item.Text = QString::number(number);
        item.Number = number;
        page.Items.push_back(std::move(item));
    }

    const XlrdResult book = Export(report, {});
    ASSERT_TRUE(book.Ok);
    std::map<double, QString> formats;
    QStringList texts;
    for (const QJsonValue& value : book.sheet(0)[QStringLiteral("cells")].toArray()) {
        const QJsonArray cell = value.toArray();
        if (cell[2].toInt() == XlNumber) {
            formats[cell[3].toDouble()] =
                book.format(cell[4].toInt())[QStringLiteral("number_format")].toString();
        } else if (cell[2].toInt() == XlText) {
            texts.append(cell[3].toString());
        }
    }
    ASSERT_EQ(formats.size(), std::size(cases));
    top = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(formats[1.5 + top], c.Sheet) << c.Picture.toStdString();
        top += 40;
    }
    EXPECT_EQ(texts, QStringList{QStringLiteral("7\n8")});
}

}  // namespace
}  // namespace report_engine
