#include "report_engine/layout/report_builder.h"
#include "report_engine/preview/report_printer.h"
#include "report_engine/render/report_writers.h"
#include "tests/report_engine/layout/broken_page_cache.h"
#include "tests/report_engine/preview/preview_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace report_engine {
namespace {

TEST(PrintPages, PageListsReadAsTheDialogsWriteThem) {
    const struct {
        const char* Text;
        int Count;
        std::optional<std::vector<int>> Pages;
    } cases[] = {
        {"", 3, std::vector<int>{1, 2, 3}},
        {"1,3,5-7", 9, std::vector<int>{1, 3, 5, 6, 7}},
        {" 2 - 4 , 1 ", 4, std::vector<int>{2, 3, 4, 1}},
        {"5", 5, std::vector<int>{5}},
        {"6", 5, std::nullopt},     // past the last page
        {"0", 5, std::nullopt},     // pages count from 1
        {"4-2", 5, std::nullopt},   // a range backwards
        {"1,,2", 5, std::nullopt},  // an empty part
        {"1-", 5, std::nullopt},
        {"a", 5, std::nullopt},
        {"-3", 5, std::nullopt},
        {"99999999999", 5, std::nullopt},  // too long to be a page number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsePageList(QString::fromUtf8(c.Text), c.Count), c.Pages) << c.Text;
    }
}

TEST(PrintPages, ParityOrderCopiesAndCollationMakeTheSheets) {
    using V = std::vector<int>;
    const struct {
        TrptPrintJob Job;
        V Sheets;  // 0-based page indexes
    } cases[] = {
        {{{1, 2, 3}, TrptPrintPages::ppAll, false, 1, true}, V{0, 1, 2}},
        {{{1, 2, 3, 4, 5}, TrptPrintPages::ppOdd, false, 1, true}, V{0, 2, 4}},
        {{{1, 2, 3, 4, 5}, TrptPrintPages::ppEven, false, 1, true}, V{1, 3}},
        {{{1, 2, 3}, TrptPrintPages::ppAll, true, 1, true}, V{2, 1, 0}},
        {{{1, 2}, TrptPrintPages::ppAll, false, 2, true}, V{0, 1, 0, 1}},
        {{{1, 2}, TrptPrintPages::ppAll, false, 2, false}, V{0, 0, 1, 1}},
        {{{1, 2, 3, 4}, TrptPrintPages::ppEven, true, 2, false}, V{3, 3, 1, 1}},
        {{{3, 1}, TrptPrintPages::ppAll, false, 0, true}, V{2, 0}},  // no copies asked: one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printSequence(c.Job), c.Sheets);
    }
}

// Mean absolute difference of two grey pictures after averaging blocks of 4 x 4 pixels, so that
// two rasterizers' antialiasing of the same drawing comes out alike; 255 for different sizes.
double blockDifference(const QImage& a, const QImage& b) {
    if (std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1) {
        return 255;
    }
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    const int w = std::min(ga.width(), gb.width()) / 4, h = std::min(ga.height(), gb.height()) / 4;
    double total = 0;
    for (int by = 0; by < h; ++by) {
        for (int bx = 0; bx < w; ++bx) {
            int sa = 0, sb = 0;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    sa += qGray(ga.pixel(bx * 4 + x, by * 4 + y));
                    sb += qGray(gb.pixel(bx * 4 + x, by * 4 + y));
                }
            }
            total += std::abs(sa - sb) / 16.0;
        }
    }
    return total / (w * h);
}

TEST(PrintPages, APrintedPdfShowsThePagesAsThePngRendererDoesEachInItsOrientation) {
    preview_test::Database db(preview_test::numberedRows(40));
    // A landscape page: the sheet must come out landscape.
    auto report = preview_test::loadReport(preview_test::templateXml(
        QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N"), QString(),
        QStringLiteral(
            R"(PaperWidth="148" PaperHeight="105" Orientation="poLandscape" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10")")));
    TrptPreparedReport pages;
    TrptReportBuilder builder(*report, pages);
    builder.setDefaultDatabase(&db.connection());
    ASSERT_TRUE(builder.run()) << pages.errors().join(u'\n').toStdString();
    ASSERT_GE(pages.pageCount(), 2);
    ASSERT_TRUE(pages.pageAt(0)->landscape());

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    TrptPrintJob job;
    job.Pages = {2, 1};  // printed in this order
    QString error;
    ASSERT_TRUE(printPages(pages, printer, job, error)) << error.toStdString();

    const QString prefix = dir.filePath(QStringLiteral("sheet"));
    QProcess poppler;
    poppler.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"),
                                               QStringLiteral("-png"), pdf, prefix});
    ASSERT_TRUE(poppler.waitForFinished(60000));
    ASSERT_EQ(poppler.exitCode(), 0) << poppler.readAllStandardError().toStdString();
    const QStringList sheets =
        QDir(dir.path()).entryList({QStringLiteral("sheet-*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(sheets.size(), 2);

    const QImage first(dir.filePath(sheets[0]));
    const QImage second(dir.filePath(sheets[1]));
    const QImage page1 = renderPageImage(*pages.pageAt(0), 96);
    const QImage page2 = renderPageImage(*pages.pageAt(1), 96);
    // Each sheet in its page's size and orientation (148 x 105 mm at 96 dpi: 559 x 397).
    EXPECT_GT(first.width(), first.height());
    EXPECT_NEAR(first.width(), page2.width(), 1);
    EXPECT_NEAR(first.height(), page2.height(), 1);
    // The first sheet is page 2, the second page 1; each is far closer to its own page than to
    // the other one (which shows that the comparison tells pages apart).
    const double same2 = blockDifference(first, page2), other2 = blockDifference(first, page1);
    const double same1 = blockDifference(second, page1), other1 = blockDifference(second, page2);
    // (Measured here: about 1 grey level against its own page, 5 against the other.)
    EXPECT_LT(same2, 2.0);
    EXPECT_LT(same1, 2.0);
    EXPECT_GT(other2, 2 * same2);
    EXPECT_GT(other1, 2 * same1);
}

// Pages that cannot be had fail the job with a reason, as a failing printer does; nothing escapes
// printPages as an exception. Page 3 of 3 is the one still in memory.
TEST(PrintPages, APageOutsideTheReportOrLostFromTheCacheFailsTheJob) {
    TrptPreparedReport report;
    report_engine_test::FillWithLostPages(report, 3);
    ASSERT_GE(report_engine_test::CutPageCacheFiles(), 1);
    const struct {
        std::vector<int> Pages;  // 1-based
        bool Printed;
    } cases[] = {
        {{3}, true},
        {{4}, false},     // beyond the last page
        {{1}, false},     // lost from the cache, first sheet
        {{3, 2}, false},  // lost after a sheet went out
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pages.size() == 1 ? c.Pages[0] : 10 * c.Pages[0] + c.Pages[1]);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        TrptPrintJob job;
        job.Pages = c.Pages;
        QString error;
        bool printed = !c.Printed;
        EXPECT_NO_THROW(printed = printPages(report, printer, job, error));
        EXPECT_EQ(printed, c.Printed);
        EXPECT_EQ(error.isEmpty(), c.Printed) << error.toStdString();
    }
}

TEST(PrintPages, TheTemplatesPrinterIsTakenWhenItExistsElseTheDefault) {
    // No printer of that name exists here: the default printer (possibly none) is chosen.
    EXPECT_EQ(choosePrinterName(QString::fromUtf8("پيش فرض")), QPrinterInfo::defaultPrinterName());
    EXPECT_EQ(choosePrinterName(QString()), QPrinterInfo::defaultPrinterName());
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        EXPECT_EQ(choosePrinterName(name), name);
    }
}

}  // namespace
}  // namespace report_engine
