#include "report_engine/export/xls_grid.h"
#include "report_engine/export/xls_file.h"
#include "tests/report_engine/export/rep28_fixture.h"
#include "tests/report_engine/export/xlrd_reader.h"
#include "tests/report_engine/layout/broken_page_cache.h"
#include "tests/report_engine/layout/gui_environment.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace report_engine {
namespace {

using report_engine_test::BuildRep28;
using report_engine_test::CellFormat;
using report_engine_test::CellTexts;
using report_engine_test::ReadWithXlrd;
using report_engine_test::XlrdResult;

const QString RowHeader = QStringLiteral("رديف");

QList<int> AllPages(const TrptPreparedReport& report) {
    QList<int> pages;
    for (int i = 0; i < report.pageCount(); ++i) {
        pages.append(i);
    }
    return pages;
}

XlrdResult Export(const TrptPreparedReport& report, const QList<int>& pages,
                  const TrptXlsGridOptions& options, TrptXlsGridResult* result = nullptr) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report28.xls"));
    QString error;
    EXPECT_TRUE(saveXlsFile(report, pages, options, path, error, {}, result))
        << error.toStdString();
    XlrdResult book = ReadWithXlrd(path);
    EXPECT_TRUE(book.Ok) << book.Error.toStdString();
    EXPECT_EQ(book.log(), QString()) << book.log().toStdString();
    return book;
}

// The non-empty texts of the exported items in reading order: page by page, top to bottom, and
// along a line from the right edge (the report is right-to-left).
QStringList TextsInReadingOrder(const TrptPreparedReport& report, const QList<int>& pages,
                                bool continuous, bool dataOnly) {
    QStringList texts;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const auto page = report.pageAt(pages[p]);
        std::vector<const TrptPreparedItem*> items;
        for (const TrptPreparedItem& item : page->Items) {
            const bool header = item.bandKind() == TrptPreparedBandKind::PageHeader;
            if (item.Text.isEmpty() ||
                (dataOnly && item.bandKind() != TrptPreparedBandKind::MasterData) ||
                (continuous && header && p > 0)) {
                continue;
            }
            items.push_back(&item);
        }
        std::stable_sort(items.begin(), items.end(), [](const auto* a, const auto* b) {
            return std::make_tuple(a->Box.top(), -a->Box.right()) <
                   std::make_tuple(b->Box.top(), -b->Box.right());
        });
        for (const TrptPreparedItem* item : items) {
            texts.append(item->Text);
        }
    }
    return texts;
}

QStringList SheetTexts(const QJsonObject& sheet) {
    QStringList texts;
    const auto cells = CellTexts(sheet);  // ordered by row, then column
    for (const QString& text : cells) {
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

QList<QPair<int, int>> Find(const QJsonObject& sheet, const QString& text) {
    QList<QPair<int, int>> found;
    const auto cells = CellTexts(sheet);
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (it.value() == text) {
            found.append(it.key());
        }
    }
    return found;
}

// The merged range (first row, last row + 1, first column, last column + 1) that starts at a cell.
QJsonArray RangeAt(const QJsonObject& sheet, QPair<int, int> cell) {
    for (const QJsonValue& value : sheet[QStringLiteral("merged")].toArray()) {
        const QJsonArray range = value.toArray();
        if (range[0].toInt() == cell.first && range[2].toInt() == cell.second) {
            return range;
        }
    }
    return QJsonArray{cell.first, cell.first + 1, cell.second, cell.second + 1};
}

class XlsGridRep28 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_report = BuildRep28(40).release(); }
    static void TearDownTestSuite() {
        delete s_report;
        s_report = nullptr;
    }
    static const TrptPreparedReport& pages() { return s_report->Pages; }
    static report_engine_test::Rep28* s_report;
};
report_engine_test::Rep28* XlsGridRep28::s_report = nullptr;

// The default export: one continuous table with one column header, every printed text in a
// cell in reading order, the header's merged cells, fonts, frames and sizes of the page.
TEST_F(XlsGridRep28, ContinuousTableReadsAsThePages) {
    ASSERT_GE(pages().pageCount(), 3);
    const TrptXlsGridOptions options;
    TrptXlsGridResult result;
    const XlrdResult book = Export(pages(), AllPages(pages()), options, &result);
    ASSERT_TRUE(book.Ok);
    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(result.Sheets, 1);
    const QJsonObject sheet = book.sheet(0);
    EXPECT_TRUE(sheet[QStringLiteral("rtl")].toBool());
    EXPECT_TRUE(sheet[QStringLiteral("grid")].toBool());
    EXPECT_EQ(SheetTexts(sheet), TextsInReadingOrder(pages(), AllPages(pages()), true, false));

    // One column header, at the top of the table, in column A.
    const auto headers = Find(sheet, RowHeader);
    ASSERT_EQ(headers.size(), 1);
    const QPair<int, int> header = headers[0];
    EXPECT_EQ(header.second, 0);
    // The row numbers stand under it in column A and run on across the pages.
    const auto cells = CellTexts(sheet);
    const int lines = static_cast<int>(
        std::count_if(cells.begin(), cells.end(), [](const QString&) { return true; }));
    ASSERT_GT(lines, 0);
    int expected = 1;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (it.key().second == 0 && it.key().first > header.first && !it.value().isEmpty()) {
            EXPECT_EQ(it.value(), QString::number(expected++));
        }
    }
    int numbered = 0;
    for (int p = 0; p < pages().pageCount(); ++p) {
        const auto page = pages().pageAt(p);
        numbered += static_cast<int>(
            std::count_if(page->Items.begin(), page->Items.end(),
                          [](const TrptPreparedItem& item) { return item.object() == u"Memo3"; }));
    }
    EXPECT_EQ(expected - 1, numbered);

    // The two-row column header: the full-height cells span both rows; a group's cell spans
    // exactly the columns of the cells below it.
    const QJsonArray rowRange = RangeAt(sheet, header);
    EXPECT_EQ(rowRange[1].toInt() - rowRange[0].toInt(), 2);
    auto below = [&](const QString& groupText, const QStringList& parts) {
        SCOPED_TRACE(groupText.toStdString());
        const auto group = Find(sheet, groupText);
        ASSERT_EQ(group.size(), 1);
        const QJsonArray range = RangeAt(sheet, group[0]);
        EXPECT_EQ(range[1].toInt() - range[0].toInt(), 1);
        int first = 1 << 30, last = -1;
        for (const QString& part : parts) {
            for (const auto& cell : Find(sheet, part)) {
                const QJsonArray partRange = RangeAt(sheet, cell);
                if (partRange[2].toInt() >= range[2].toInt() &&
                    partRange[3].toInt() <= range[3].toInt()) {
                    EXPECT_EQ(partRange[0].toInt(), range[1].toInt());  // the row below
                    first = std::min(first, partRange[2].toInt());
                    last = std::max(last, partRange[3].toInt());
                }
            }
        }
        EXPECT_EQ(first, range[2].toInt());
        EXPECT_EQ(last, range[3].toInt());
    };
    below(QStringLiteral("نمراتور های ماهیانه"),
          {QStringLiteral("اولین شماره/تاریخ ثبت"), QStringLiteral("آخرین شماره/تاریخ ثبت")});
    below(QStringLiteral("تعداد عملکرد"),
          {QStringLiteral("دستی"), QStringLiteral("خودکار"), QStringLiteral("مجموع")});

    // Fonts and frames as printed: the header's bold 15-unit font turned 90°, all four sides of
    // its frame; a line's regular 13-unit font with left, right and bottom lines; the group
    // "تعداد عملکرد" without its bottom line.
    const QJsonObject headerFormat = book.format(CellFormat(sheet, header.first, header.second));
    const QJsonObject headerFont = book.font(headerFormat[QStringLiteral("font")].toInt());
    EXPECT_EQ(headerFont[QStringLiteral("name")].toString(), QStringLiteral("Vazir"));
    EXPECT_EQ(headerFont[QStringLiteral("height")].toInt(), 15 * 15);
    EXPECT_TRUE(headerFont[QStringLiteral("bold")].toBool());
    EXPECT_EQ(headerFormat[QStringLiteral("rotation")].toInt(), 90);
    EXPECT_EQ(headerFormat[QStringLiteral("border")].toArray(), (QJsonArray{2, 2, 2, 2}));
    EXPECT_EQ(headerFormat[QStringLiteral("halign")].toInt(), 2);
    EXPECT_EQ(headerFormat[QStringLiteral("reading")].toInt(), 2);
    const auto group = Find(sheet, QStringLiteral("تعداد عملکرد"));
    EXPECT_EQ(
        book.format(CellFormat(sheet, group[0].first, group[0].second))[QStringLiteral("border")]
            .toArray(),
        (QJsonArray{2, 2, 2, 0}));
    const QPair<int, int> line = {header.first + 2,
                                  0};  // the first line, below the header's two rows
    ASSERT_EQ(cells.value(line), QStringLiteral("1"));
    const QJsonObject lineFormat = book.format(CellFormat(sheet, line.first, line.second));
    const QJsonObject lineFont = book.font(lineFormat[QStringLiteral("font")].toInt());
    EXPECT_EQ(lineFont[QStringLiteral("height")].toInt(), 13 * 15);
    EXPECT_FALSE(lineFont[QStringLiteral("bold")].toBool());
    EXPECT_EQ(lineFormat[QStringLiteral("border")].toArray(), (QJsonArray{2, 2, 0, 2}));
    EXPECT_EQ(lineFormat[QStringLiteral("valign")].toInt(), 1);
    // Every cell of a merged range carries the range's format, so its frame shows whole.
    const auto name = Find(sheet, report_engine_test::LongBreakerName);
    ASSERT_EQ(name.size(), 1);
    const QJsonArray nameRange = RangeAt(sheet, name[0]);
    const int nameFormat = CellFormat(sheet, name[0].first, name[0].second);
    for (int c = nameRange[2].toInt(); c < nameRange[3].toInt(); ++c) {
        EXPECT_EQ(CellFormat(sheet, name[0].first, c), nameFormat) << c;
    }

    // Row heights and column widths from the cuts: each line as high as its memos (the line
    // with the long name higher than the others), the name column as wide as its memo.
    const QJsonObject heights = sheet[QStringLiteral("row_heights")].toObject();
    const auto page = pages().pageAt(0);
    double nameWidth = 0;
    std::set<long> lineHeights;
    for (const TrptPreparedItem& item : page->Items) {
        if (item.Text == report_engine_test::LongBreakerName) {
            nameWidth = item.Box.width();
        }
        if (item.object() == u"Memo3") {
            int row = -1;
            for (const auto& at : Find(sheet, item.Text)) {
                row = at.second == 0 && at.first > header.first ? at.first : row;
            }
            ASSERT_GE(row, 0) << item.Text.toStdString();
            // A row runs from its cut to the next one; a line's top and the line above's bottom
            // may differ by a fraction of a unit and share a cut.
            EXPECT_NEAR(heights[QString::number(row)].toInt(), item.Box.height() * 15, 3)
                << item.Text.toStdString();
            lineHeights.insert(std::lround(item.Box.height() * 15));
        }
    }
    EXPECT_GE(lineHeights.size(), 2u);  // the long name's line stands out
    const QJsonObject widths = sheet[QStringLiteral("col_widths")].toObject();
    double width = 0;
    for (int c = nameRange[2].toInt(); c < nameRange[3].toInt(); ++c) {
        width += widths[QString::number(c)].toInt();
    }
    EXPECT_NEAR(width * 7 / 256, nameWidth, 1.0 * (nameRange[3].toInt() - nameRange[2].toInt()));
}

// Continuous or not, with page breaks or without: the column headers, the empty rows and the
// sheet's page breaks.
TEST_F(XlsGridRep28, ContinuousOrEveryPageWithItsHeader) {
    struct Case {
        const char* Name;
        bool Continuous;
        bool PageBreaks;
    };
    const Case cases[] = {{"continuous", true, false},
                          {"not continuous", false, false},
                          {"not continuous, page breaks", false, true}};
    const int pageCount = pages().pageCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TrptXlsGridOptions options;
        options.SuppressPageHeadersFooters = c.Continuous;
        options.EmptyLines = c.Continuous;
        options.PageBreaks = c.PageBreaks;
        const XlrdResult book = Export(pages(), AllPages(pages()), options);
        ASSERT_TRUE(book.Ok);
        const QJsonObject sheet = book.sheet(0);
        EXPECT_EQ(SheetTexts(sheet),
                  TextsInReadingOrder(pages(), AllPages(pages()), c.Continuous, false));
        const auto headers = Find(sheet, RowHeader);
        EXPECT_EQ(headers.size(), c.Continuous ? 1 : pageCount);
        // Rows that hold no cell at all: the gap between the title and the header is one.
        std::set<int> filled;
        for (const QJsonValue& cell : sheet[QStringLiteral("cells")].toArray()) {
            filled.insert(cell.toArray()[0].toInt());
        }
        const int emptyRows =
            sheet[QStringLiteral("nrows")].toInt() - static_cast<int>(filled.size());
        if (c.Continuous) {
            EXPECT_GT(emptyRows, 0);
        } else {
            EXPECT_EQ(emptyRows, 0);
        }
        QJsonArray expectedBreaks;
        if (c.PageBreaks) {
            for (qsizetype i = 1; i < headers.size(); ++i) {
                expectedBreaks.append(
                    headers[i].first);  // each page after the first starts at its header
            }
        }
        EXPECT_EQ(sheet[QStringLiteral("breaks")].toArray(), expectedBreaks);
    }
}

// REP28's memos have no display format: every cell it fills is a text, numbers and dates
// included, whatever AsText says.
TEST_F(XlsGridRep28, CellsAreTextsWithoutADisplayFormat) {
    for (const bool asText : {false, true}) {
        SCOPED_TRACE(asText);
        TrptXlsGridOptions options;
        options.AsText = asText;
        const XlrdResult book = Export(pages(), AllPages(pages()), options);
        ASSERT_TRUE(book.Ok);
        int texts = 0;
        for (const QJsonValue& value : book.sheet(0)[QStringLiteral("cells")].toArray()) {
            const int type = value.toArray()[2].toInt();
            EXPECT_TRUE(type == 1 || type == 6) << type;  // text, or a merged range's blank
            texts += type == 1 ? 1 : 0;
        }
        // Every printed text has its cell (empty memos make empty text cells besides).
        EXPECT_GE(texts, TextsInReadingOrder(pages(), AllPages(pages()), true, false).size());
    }
}

// A page range, the data bands only, no merging, no styles.
TEST_F(XlsGridRep28, RangesDataOnlyAndPlainCells) {
    {
        SCOPED_TRACE("second and last page");
        const QList<int> chosen = {1, pages().pageCount() - 1};
        const XlrdResult book = Export(pages(), chosen, {});
        ASSERT_TRUE(book.Ok);
        // The first page of the range brings the header.
        EXPECT_EQ(SheetTexts(book.sheet(0)), TextsInReadingOrder(pages(), chosen, true, false));
        EXPECT_EQ(Find(book.sheet(0), RowHeader).size(), 1);
    }
    {
        SCOPED_TRACE("data only");
        TrptXlsGridOptions options;
        options.DataOnly = true;
        const XlrdResult book = Export(pages(), AllPages(pages()), options);
        ASSERT_TRUE(book.Ok);
        EXPECT_EQ(SheetTexts(book.sheet(0)),
                  TextsInReadingOrder(pages(), AllPages(pages()), true, true));
        EXPECT_TRUE(Find(book.sheet(0), RowHeader).isEmpty());
    }
    {
        SCOPED_TRACE("no merges, no styles, no grid lines");
        TrptXlsGridOptions options;
        options.MergeCells = false;
        options.Styles = false;
        options.GridLines = false;
        const XlrdResult book = Export(pages(), {0}, options);
        ASSERT_TRUE(book.Ok);
        const QJsonObject sheet = book.sheet(0);
        EXPECT_TRUE(sheet[QStringLiteral("merged")].toArray().isEmpty());
        EXPECT_FALSE(sheet[QStringLiteral("grid")].toBool());
        EXPECT_EQ(SheetTexts(sheet), TextsInReadingOrder(pages(), {0}, true, false));
        const auto header = Find(sheet, RowHeader);
        ASSERT_EQ(header.size(), 1);
        const QJsonObject format =
            book.format(CellFormat(sheet, header[0].first, header[0].second));
        EXPECT_EQ(format[QStringLiteral("border")].toArray(), (QJsonArray{0, 0, 0, 0}));
        EXPECT_EQ(format[QStringLiteral("rotation")].toInt(), 0);
    }
}

// A report built by hand: one page, the pieces that a real report rarely shows.
std::shared_ptr<TrptPreparedStyle> Style(TrptPreparedBandKind kind) {
    auto style = std::make_shared<TrptPreparedStyle>();
    style->BandKind = kind;
    style->FrameTyp = 15;
    return style;
}

TEST(XlsGrid, LongTextsOverlapsAndTolerance) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x94\x8C");
    const QString longText = QString(899, u'ا') + pair + QString(200, u'ب');  // a pair at 899..900
    TrptPreparedReport report;
    TrptPreparedPage blank;
    blank.Size = {1122, 793};
    TrptPreparedPage& page = report.addPage(blank);
    auto data = Style(TrptPreparedBandKind::MasterData);
    page.Items.push_back({data, QRectF(500, 100, 300, 40), longText, {}, {}, {}});
    // Edges 4 units from the first item's: the same cuts at a tolerance of 10, others at 0.5.
    page.Items.push_back({data, QRectF(504, 144, 296, 40), QStringLiteral("near"), {}, {}, {}});
    // Falls on the first item's cell: its text joins that cell rather than being lost.
    page.Items.push_back({data, QRectF(502, 101, 290, 30), QStringLiteral("overlap"), {}, {}, {}});

    struct Case {
        const char* Name;
        bool Truncate, Wysiwyg;
        int Columns;
    };
    const Case cases[] = {{"whole texts, tolerance 10", false, false, 1},
                          {"cut at 900, WYSIWYG", true, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TrptXlsGridOptions options;
        options.TruncateLongTexts = c.Truncate;
        options.Wysiwyg = c.Wysiwyg;
        TrptXlsGridResult result;
        const XlrdResult book = Export(report, {0}, options, &result);
        ASSERT_TRUE(book.Ok);
        EXPECT_EQ(result.Columns, c.Columns);
        const auto cells = CellTexts(book.sheet(0));
        QString first;
        for (const QString& text : cells) {
            if (text.startsWith(u'ا')) {
                first = text;
            }
        }
        if (c.Truncate) {
            // 900 would split the pair. (The overlapping text may follow on a line of its own.)
            EXPECT_EQ(first.split(u'\n')[0], longText.left(899));
        } else {
            EXPECT_TRUE(first.startsWith(longText));
        }
        const QStringList texts = SheetTexts(book.sheet(0));
        EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("overlap"))) << "a text was lost";
        EXPECT_TRUE(texts.contains(QStringLiteral("near")));
    }
}

// A table longer than a sheet holds goes on in a further sheet that starts with the column
// header again; nothing is lost and the row numbers run on.
TEST(XlsGrid, SeventyThousandLinesGoOnInASecondSheet) {
    auto rep28 = BuildRep28(30);
    const TrptPreparedReport& source = rep28->Pages;
    ASSERT_GE(source.pageCount(), 2);
    // Pages of REP28's shape: the first page as built, then copies of the second, each line
    // numbered on, up to 70,000 lines. The glyphs are left out: the grid reads boxes and texts.
    TrptPreparedReport big;
    int line = 0;
    constexpr int Lines = 70000;
    for (int p = 0; line < Lines; ++p) {
        const auto from = source.pageAt(std::min(p, 1));
        TrptPreparedPage& page = big.addPage(TrptPreparedPage{from->Size, from->Margins, 9, {}});
        for (const TrptPreparedItem& item : from->Items) {
            if (item.object() == u"Memo3") {  // a line starts with its row number
                if (line == Lines) {
                    break;
                }
                ++line;
            }
            TrptPreparedItem copy{item.Style, item.Box, item.Text, {}, {}, {}};
            if (item.object() == u"Memo3") {
                copy.Text = QString::number(line);
            }
            page.Items.push_back(std::move(copy));
        }
    }
    TrptXlsGridOptions options;
    TrptXlsGridResult result;
    const XlrdResult book = Export(big, AllPages(big), options, &result);
    ASSERT_TRUE(book.Ok);
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(result.Sheets, 2);
    int expected = 1;
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const QJsonObject sheet = book.sheet(s);
        EXPECT_LE(sheet[QStringLiteral("nrows")].toInt(), 65536);
        const auto headers = Find(sheet, RowHeader);
        ASSERT_EQ(headers.size(), 1);
        const auto cells = CellTexts(sheet);
        // The second sheet opens with the header, the title stays on the first.
        EXPECT_EQ(Find(sheet, QStringLiteral("گزارش عملکرد کلیه بریکرها از ابتدا")).size(),
                  s == 0 ? 1 : 0);
        if (s == 1) {
            EXPECT_EQ(headers[0].first, 0);
            EXPECT_EQ(Find(sheet, QStringLiteral("نمراتور های ماهیانه")).size(), 1);
        }
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            if (it.key().second == 0 && it.key().first > headers[0].first &&
                !it.value().isEmpty()) {
                ASSERT_EQ(it.value(), QString::number(expected)) << "row " << it.key().first;
                ++expected;
            }
        }
    }
    EXPECT_EQ(expected - 1, Lines);
}

// With the file cache the cells wait in a temporary file, which never shows in the temporary
// folder (it is unlinked as soon as it is open), so nothing is left behind however the export
// ends; the workbook is the same as without the cache.
TEST_F(XlsGridRep28, FileCacheLeavesNothingBehind) {
    QTemporaryDir temporary;
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    QByteArray withCache, withoutCache;
    for (bool cache : {true, false}) {
        TrptXlsGridOptions options;
        options.UseFileCache = cache;
        QBuffer out(cache ? &withCache : &withoutCache);
        out.open(QIODevice::WriteOnly);
        int seen = 0;
        QString error;
        ASSERT_TRUE(TrptXlsGrid::write(
            pages(), AllPages(pages()), options, out, error,
            [&](int, int) {
                seen = std::max<int>(
                    seen, QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden).size());
                return true;
            }))
            << error.toStdString();
        EXPECT_EQ(seen, 0);
    }
    qputenv("TMPDIR", before);
    EXPECT_TRUE(QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(withCache, withoutCache);
    EXPECT_GT(withCache.size(), 4096);
}

// report-render writes the workbook without a window: a page range, not continuous.
TEST(XlsReportRender, WritesTheWorkbookHeadless) {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("demo.db"));
    report::demo::TDemoOptions demo;
    demo.Breakers = 40;
    demo.Years = 1;
    report::demo::WriteDemoDatabase(database.toStdString(), demo);
    const QString render = QStringLiteral(REPORT_BINARY_DIR "/bin/report-render");
    auto run = [&](const QStringList& extra) {
        QProcess process;
        process.start(render, QStringList{QStringLiteral("--provider"), QStringLiteral("SQLite"),
                                          QStringLiteral("--server"), database} +
                                  extra);
        EXPECT_TRUE(process.waitForFinished(120000));
        return process.exitCode();
    };
    const QString xls = dir.filePath(QStringLiteral("pages.xls"));
    ASSERT_EQ(run({QStringLiteral("--xls"), xls, QStringLiteral("--pages"), QStringLiteral("1-2"),
                   QStringLiteral("--not-continuous")}),
              0);
    const XlrdResult book = ReadWithXlrd(xls);
    ASSERT_TRUE(book.Ok) << book.Error.toStdString();
    EXPECT_EQ(book.log(), QString());
    EXPECT_EQ(Find(book.sheet(0), RowHeader).size(), 2);  // pages 1 and 2, each with its header
    // A bad list is refused before any work, and nothing is written.
    const QString bad = dir.filePath(QStringLiteral("bad.xls"));
    EXPECT_EQ(run({QStringLiteral("--xls"), bad, QStringLiteral("--pages"), QStringLiteral("2-1")}),
              2);
    EXPECT_EQ(run({QStringLiteral("--xls"), bad, QStringLiteral("--pages"), QStringLiteral("99")}),
              1);
    EXPECT_FALSE(QFileInfo::exists(bad));
}

// A page that the page cache cannot give back fails the export with the cache's reason, and the
// target keeps what it held; it never escapes the export as an exception.
TEST(XlsGrid, APageLostFromThePageCacheFailsTheExportAndLeavesTheTarget) {
    TrptPreparedReport report;
    report_engine_test::FillWithLostPages(report, 3);
    ASSERT_LT(report.residentPageCount(), 3);
    ASSERT_GE(report_engine_test::CutPageCacheFiles(), 1);

    for (const QList<int>& pages : {QList<int>{0, 1, 2}, QList<int>{2, 0}}) {
        SCOPED_TRACE(pages.size());
        QByteArray bytes;
        QBuffer out(&bytes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QString error;
        bool written = true;
        EXPECT_NO_THROW(written = TrptXlsGrid::write(report, pages, {}, out, error));
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(QStringLiteral("page cache"))) << error.toStdString();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report28.xls"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the workbook of yesterday");
    }
    QString error;
    bool written = true;
    EXPECT_NO_THROW(written = saveXlsFile(report, {0, 1, 2}, {}, path, error));
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the workbook of yesterday"));

    // The page still in memory exports as before.
    QByteArray bytes;
    QBuffer out(&bytes);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(TrptXlsGrid::write(report, {2}, {}, out, error)) << error.toStdString();
}

TEST(XlsGrid, CutsFromEdges) {
    struct Case {
        std::vector<double> Edges;
        double Tolerance;
        std::vector<double> Cuts;
    };
    const Case cases[] = {
        {{}, 10, {}},
        {{5, 1, 3}, 10, {1}},
        {{0, 10, 10.5, 20.4, 20.6}, 10, {0, 10.5, 20.6}},  // 10 within 10 of 0, 20.4 of 10.5
        {{0, 0.4, 0.6, 100}, 0.5, {0, 0.6, 100}},
        {{0, 9, 18, 27}, 10, {0, 18}},  // a run is measured from its first edge, not chained
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrptXlsGrid::cuts(c.Edges, c.Tolerance), c.Cuts);
    }
    const std::vector<double> cuts = {0, 10, 30};
    const std::pair<double, int> nearest[] = {{-5, 0}, {4, 0}, {6, 1}, {19, 1}, {21, 2}, {99, 2}};
    for (const auto& [value, index] : nearest) {
        EXPECT_EQ(TrptXlsGrid::nearestCut(cuts, value), index) << value;
    }
}

}  // namespace
}  // namespace report_engine
