#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/layout/text_measurer.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/template/report.h"

#include "database/connection.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

namespace report_engine {
namespace {

QStringList CacheFiles() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("report-pages-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// A generated substation of that many breakers and one year, in dir, and a connection to it.
void OpenDemoSubstation(const QTemporaryDir& dir, int breakers, database::TConnection& connection) {
    const std::string path = dir.filePath(QStringLiteral("demo.db")).toStdString();
    report::demo::TDemoOptions options;
    options.Breakers = breakers;
    options.Years = 1;
    report::demo::WriteDemoDatabase(path, options);
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                   QString::fromStdString(path).toStdU16String());
    connection.Open();
}

struct Build {
    TrptReport Report;
    TrptPreparedReport Pages;
    int MostResident = 0;
    bool Ok = false;

    Build(database::TConnection& connection, int pagesInCache) {
        EXPECT_TRUE(report::loadRep28(Report));
        // The build takes the size of its page cache from the template's preview options.
        TrptPreviewOptions preview = Report.PreviewOptions();
        preview.SetPagesInCache(pagesInCache);
        Report.SetPreviewOptions(preview);
        TrptReportBuilder builder(Report, Pages);
        builder.setDefaultDatabase(&connection);
        builder.setOnProgress([this](int, int) {
            MostResident = std::max(MostResident, Pages.residentPageCount());
            // The cache file never shows under a name, even while pages are in it.
            EXPECT_TRUE(CacheFiles().isEmpty()) << CacheFiles().join(u' ').toStdString();
        });
        // Small steps, so that the progress handler sees the cache while it fills.
        Ok = builder.start();
        while (Ok && builder.step(20)) {
        }
        Ok = Ok && Pages.errors().isEmpty();
    }
};

// Page objects of a PDF ("/Type /Page", not "/Type /Pages"): each is written uncompressed.
int PdfPageCount(const QByteArray& pdf) {
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return static_cast<int>(page.globalMatch(QString::fromLatin1(pdf)).hasNext()
                                ? QString::fromLatin1(pdf).count(page)
                                : 0);
}

void ExpectSameStyle(const TrptPreparedStyle& a, const TrptPreparedStyle& b) {
    EXPECT_EQ(a.Band, b.Band);
    EXPECT_EQ(a.BandKind, b.BandKind);
    EXPECT_EQ(a.Object, b.Object);
    EXPECT_EQ(a.Font, b.Font);
    EXPECT_EQ(a.Rotation, b.Rotation);
    EXPECT_EQ(a.FrameTyp, b.FrameTyp);
}

void ExpectSamePage(const TrptPreparedPage& a, const TrptPreparedPage& b) {
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.Margins, b.Margins);
    EXPECT_EQ(a.PaperSize, b.PaperSize);
    ASSERT_EQ(a.Items.size(), b.Items.size());
    for (std::size_t i = 0; i < a.Items.size(); ++i) {
        const TrptPreparedItem& x = a.Items[i];
        const TrptPreparedItem& y = b.Items[i];
        ExpectSameStyle(*x.Style, *y.Style);
        EXPECT_EQ(x.Box, y.Box);
        EXPECT_EQ(x.Text, y.Text);
        EXPECT_EQ(x.drawn(), y.drawn());
        EXPECT_EQ(x.Number, y.Number);
        ASSERT_EQ(x.Lines.size(), y.Lines.size());
        for (std::size_t k = 0; k < x.Lines.size(); ++k) {
            const TrptPreparedLine& l = x.Lines[k];
            const TrptPreparedLine& m = y.Lines[k];
            EXPECT_EQ(l.Start, m.Start);
            EXPECT_EQ(l.Length, m.Length);
            EXPECT_EQ(l.Box, m.Box);
            EXPECT_EQ(l.Ascent, m.Ascent);
            ASSERT_EQ(l.Glyphs.size(), m.Glyphs.size());
            for (qsizetype g = 0; g < l.Glyphs.size(); ++g) {
                EXPECT_EQ(l.Glyphs[g].glyphIndexes(), m.Glyphs[g].glyphIndexes());
                EXPECT_EQ(l.Glyphs[g].positions(), m.Glyphs[g].positions());
                EXPECT_EQ(l.Glyphs[g].flags(), m.Glyphs[g].flags());
                EXPECT_EQ(l.Glyphs[g].boundingRect(), m.Glyphs[g].boundingRect());
                EXPECT_EQ(l.Glyphs[g].rawFont().familyName(), m.Glyphs[g].rawFont().familyName());
                EXPECT_EQ(l.Glyphs[g].rawFont().pixelSize(), m.Glyphs[g].rawFont().pixelSize());
                EXPECT_EQ(l.Glyphs[g].rawFont().weight(), m.Glyphs[g].rawFont().weight());
            }
        }
    }
}

// The numbers that items keep go through the cache file exactly, and an item without one comes
// back without one (not as zero). A cache of one page: the page being filled takes that place,
// and a page read back must still be handed out.
TEST(PageCache, ItemNumbersComeBackFromTheFile) {
    const auto style = std::make_shared<TrptPreparedStyle>();
    const std::optional<double> numbers[] = {std::nullopt, 0.0, -0.0, 1.0 / 3, -1e300, 12345.678};
    TrptPreparedReport pages;
    pages.setPagesInCache(1);
    for (int p = 0; p < 3; ++p) {
        TrptPreparedPage& page = pages.addPage(TrptPreparedPage{});
        for (const std::optional<double>& number : numbers) {
            TrptPreparedItem item;
            item.Style = style;
            item.Text = QStringLiteral("p%1").arg(p);
            item.Number = number;
            page.Items.push_back(std::move(item));
        }
    }
    ASSERT_LT(pages.residentPageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const auto page = pages.pageAt(p);
        ASSERT_EQ(page->Items.size(), std::size(numbers));
        for (std::size_t i = 0; i < page->Items.size(); ++i) {
            const std::optional<double>& back = page->Items[i].Number;
            ASSERT_EQ(back.has_value(), numbers[i].has_value()) << i;
            if (back) {
                // Bit for bit: -0 stays -0.
                EXPECT_EQ(std::signbit(*back), std::signbit(*numbers[i])) << i;
                EXPECT_EQ(*back, *numbers[i]) << i;
            }
            EXPECT_EQ(page->Items[i].Text, QStringLiteral("p%1").arg(p));
        }
    }
}

// Items of one text share their lines' glyph runs through the layout; a page read back from the
// file is the page laid out, and its items of one text share their runs again while items of
// other texts do not.
TEST(PageCache, ItemsOfOneTextComeBackEqualAndSharingTheirRuns) {
    TrptTextMeasurer measurer;
    auto style = std::make_shared<TrptPreparedStyle>();
    style->Font.Height = 14;
    style->WordWrap = true;
    style->RightToLeft = true;
    const QString texts[] = {
        QStringLiteral("کلید ۱۲"),
        QStringLiteral("ab 12"),
        QStringLiteral("کلید ۱۲"),
        QStringLiteral(
            "یک متن بلند که در چند سطر شکسته می‌شود ۳۴۵"),
        QStringLiteral("ab 12"),
        QStringLiteral(
            "یک متن بلند که در چند سطر شکسته می‌شود ۳۴۵")};
    std::vector<TrptPreparedPage> laid(3);
    for (TrptPreparedPage& page : laid) {
        page.Size = QSizeF(2100, 2970);
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            TrptPreparedItem item;
            item.Style = style;
            item.Box = QRectF(10, 10 + 80 * static_cast<double>(i), 200, 75);
            item.Text = texts[i];
            TrptTextMeasurer::Result measured =
                measurer.measure(*style, item.Text, item.Box.width(), item.Box.height());
            item.Lines = std::move(measured.Lines);
            item.Drawn = std::move(measured.Drawn);
            page.Items.push_back(std::move(item));
        }
    }
    ASSERT_GE(laid[0].Items[3].Lines.size(), 2u);
    TrptPreparedReport pages;
    pages.setPagesInCache(1);
    for (const TrptPreparedPage& page : laid) {
        pages.addPage(TrptPreparedPage(page));
    }
    ASSERT_LT(pages.residentPageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const auto page = pages.pageAt(p);
        ExpectSamePage(*page, laid[static_cast<std::size_t>(p)]);
        const auto runsOf = [&](std::size_t item, std::size_t line) {
            return page->Items[item].Lines[line].Glyphs.constData();
        };
        EXPECT_EQ(runsOf(0, 0), runsOf(2, 0));
        EXPECT_EQ(runsOf(1, 0), runsOf(4, 0));
        EXPECT_EQ(runsOf(3, 1), runsOf(5, 1));
        EXPECT_NE(runsOf(0, 0), runsOf(1, 0));
        EXPECT_NE(runsOf(3, 0), runsOf(3, 1));
    }
}

// A report of many pages built with a cache of three pages holds no more than that in memory
// (and the page being filled), and every page read back from the cache file is the page the
// layout made: the same items, lines and glyphs as a build that kept every page in memory, and
// the same picture.
TEST(PageCache, PagesReadBackAreThePagesLaidOutAndMemoryStaysBounded) {
    QTemporaryDir dir;
    database::TConnection connection;
    OpenDemoSubstation(dir, 120, connection);

    Build all(connection, 0);
    ASSERT_TRUE(all.Ok) << all.Pages.errors().join(u'\n').toStdString();
    Build cached(connection, 3);
    ASSERT_TRUE(cached.Ok) << cached.Pages.errors().join(u'\n').toStdString();
    ASSERT_GE(all.Pages.pageCount(), 8);
    ASSERT_EQ(cached.Pages.pageCount(), all.Pages.pageCount());
    EXPECT_LE(cached.MostResident, 4);
    EXPECT_LE(cached.Pages.residentPageCount(), 4);
    EXPECT_EQ(all.Pages.residentPageCount(), all.Pages.pageCount());

    // Out of order, twice over, so that pages go out to the file and come back more than once.
    const int n = all.Pages.pageCount();
    for (int round = 0; round < 2; ++round) {
        for (int p = n - 1; p >= 0; p -= 2) {
            SCOPED_TRACE(p);
            ExpectSamePage(*cached.Pages.pageAt(p), *all.Pages.pageAt(p));
        }
        for (int p = 0; p < n; p += 2) {
            SCOPED_TRACE(p);
            ExpectSamePage(*cached.Pages.pageAt(p), *all.Pages.pageAt(p));
        }
        EXPECT_LE(cached.Pages.residentPageCount(), 4);
    }
    const auto page = cached.Pages.pageAt(1);
    EXPECT_EQ(renderPageImage(*page, 96), renderPageImage(*all.Pages.pageAt(1), 96));

    // A page held by a reader stays valid while the cache moves on.
    const auto held = cached.Pages.pageAt(0);
    for (int p = 1; p < n; ++p) {
        cached.Pages.pageAt(p);
    }
    ExpectSamePage(*held, *all.Pages.pageAt(0));

    // Turning the cache off brings every page back into memory.
    cached.Pages.setPagesInCache(0);
    EXPECT_EQ(cached.Pages.residentPageCount(), n);
    EXPECT_TRUE(CacheFiles().isEmpty());
}

// Pages of one item each ("page 1", "page 2", ...) appended to pages, the way a build appends
// them; after each page, release (if given) is told how many pages are complete.
void AddNumberedPages(TrptPreparedReport& pages, int count,
                      const std::function<void(int complete)>& release = {}) {
    const auto style = std::make_shared<TrptPreparedStyle>();
    for (int p = 0; p < count; ++p) {
        TrptPreparedPage& page = pages.addPage(TrptPreparedPage{});
        page.Size = QSizeF(794, 1123);
        TrptPreparedItem item;
        item.Style = style;
        item.Box = QRectF(100, 100, 200, 30);
        item.Text = QStringLiteral("page %1").arg(pages.pageCount());
        page.Items.push_back(std::move(item));
        if (release) {
            release(pages.pageCount() - 1);
        }
    }
}

QString TextOf(const TrptPreparedReport& pages, int index) {
    return pages.pageAt(index)->Items.at(0).Text;
}

// Pages let go as soon as they are complete leave memory and never reach the cache file, where
// the same pages kept go to the file; what is still kept reads back as it was, and a page let go
// fails as a page the cache lost does: std::runtime_error, naming the page.
TEST(PageCache, PagesLetGoLeaveMemoryWithoutReachingTheFile) {
    constexpr int Pages = 12;
    TrptPreparedReport kept;
    kept.setPagesInCache(2);
    AddNumberedPages(kept, Pages);
    EXPECT_GT(kept.pageCacheBytes(), 0);  // the same pages, kept, do go to the file

    TrptPreparedReport released;
    released.setPagesInCache(2);
    int mostResident = 0;
    AddNumberedPages(released, Pages, [&](int complete) {
        released.releasePages(complete);
        mostResident = std::max(mostResident, released.residentPageCount());
    });
    EXPECT_EQ(released.pageCount(), Pages);
    EXPECT_EQ(released.pageCacheBytes(), 0);
    EXPECT_EQ(mostResident, 1);  // the page being filled alone
    for (int p = 0; p < Pages - 1; ++p) {
        SCOPED_TRACE(p);
        try {
            released.pageAt(p);
            ADD_FAILURE() << "a page let go was handed out";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("page %1 ").arg(p + 1)))
                << e.what();
        }
        EXPECT_THROW(static_cast<const TrptPreparedReport&>(released).page(p), std::runtime_error);
    }
    EXPECT_EQ(TextOf(released, Pages - 1), QStringLiteral("page %1").arg(Pages));
    // Turning the cache off brings back what is kept and passes over what was let go.
    released.setPagesInCache(0);
    EXPECT_EQ(released.residentPageCount(), 1);
}

// What releasePages() keeps: the page being filled, a page handed out by reference, and a page a
// reader holds (for that reader); pages already in the cache file are let go like the others; a
// report cleared lets pages go again from its first page.
TEST(PageCache, ReleasingKeepsThePagesStillInUse) {
    TrptPreparedReport pages;
    pages.setPagesInCache(1);
    AddNumberedPages(pages, 5);  // pages 1 to 4 in the file
    ASSERT_GT(pages.pageCacheBytes(), 0);
    const auto held = pages.pageAt(0);
    const TrptPreparedPage& byReference = pages.page(2);
    pages.releasePages(100);  // past the end: the last page stays
    EXPECT_EQ(held->Items.at(0).Text, QStringLiteral("page 1"));
    EXPECT_EQ(byReference.Items.at(0).Text, QStringLiteral("page 3"));
    EXPECT_EQ(TextOf(pages, 2), QStringLiteral("page 3"));
    EXPECT_EQ(TextOf(pages, 4), QStringLiteral("page 5"));
    for (const int p : {0, 1, 3}) {
        EXPECT_THROW(pages.pageAt(p), std::runtime_error) << p;
    }
    EXPECT_EQ(pages.residentPageCount(), 2);  // pages 3 and 5

    // Releasing again, or below what was let go, changes nothing.
    pages.releasePages(2);
    EXPECT_EQ(TextOf(pages, 2), QStringLiteral("page 3"));

    for (const bool wholly : {false, true}) {
        SCOPED_TRACE(wholly ? "clear" : "clearPages");
        wholly ? pages.clear() : pages.clearPages();
        pages.setPagesInCache(1);
        AddNumberedPages(pages, 3);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(TextOf(pages, p), QStringLiteral("page %1").arg(p + 1));
        }
        pages.releasePages(2);
        EXPECT_THROW(pages.pageAt(0), std::runtime_error);
        EXPECT_THROW(pages.pageAt(1), std::runtime_error);
        EXPECT_EQ(TextOf(pages, 2), QStringLiteral("page 3"));
    }
}

// The PDF and text outputs take pages while the report is built; the targets keep their old content
// until finish(), and a cancelled output leaves them as they were. What finish() makes equals what
// the whole-report writers make.
TEST(PageCache, StreamedOutputsReplaceTheirTargetsOnlyWhenFinished) {
    QTemporaryDir dir;
    database::TConnection connection;
    OpenDemoSubstation(dir, 40, connection);
    Build built(connection, 2);
    ASSERT_TRUE(built.Ok);
    const int n = built.Pages.pageCount();
    ASSERT_GE(n, 3);

    const QString pdfPath = dir.filePath(QStringLiteral("report.pdf"));
    const QString textPath = dir.filePath(QStringLiteral("report.txt"));
    auto contentOf = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    auto writeOld = [&](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    };
    writeOld(pdfPath);
    writeOld(textPath);

    // Each way of writing the PDF: on this thread, or made and written in the background (then
    // cancelled with pages still queued, or finished).
    struct Way {
        bool Background;
        bool Finish;
    };
    for (const Way way : {Way{false, false}, Way{true, false}, Way{false, true}, Way{true, true}}) {
        SCOPED_TRACE(way.Background ? "in the background" : "on this thread");
        const bool finish = way.Finish;
        TrptPdfOutput pdf(pdfPath);
        pdf.setBackgroundWriting(way.Background);
        TrptTextOutput text(textPath);
        ASSERT_TRUE(pdf.begin()) << pdf.errorString().toStdString();
        ASSERT_TRUE(text.begin()) << text.errorString().toStdString();
        for (int p = 0; p < n; ++p) {
            ASSERT_TRUE(pdf.addPage(built.Pages.pageAt(p))) << pdf.errorString().toStdString();
            ASSERT_TRUE(text.addPage(*built.Pages.pageAt(p), p + 1))
                << text.errorString().toStdString();
            EXPECT_EQ(contentOf(pdfPath), QByteArray("old"));
            EXPECT_EQ(contentOf(textPath), QByteArray("old"));
        }
        if (!finish) {
            pdf.cancel();
            text.cancel();
            EXPECT_EQ(contentOf(pdfPath), QByteArray("old"));
            EXPECT_EQ(contentOf(textPath), QByteArray("old"));
            continue;
        }
        ASSERT_TRUE(pdf.finish(built.Pages)) << pdf.errorString().toStdString();
        ASSERT_TRUE(text.finish()) << text.errorString().toStdString();
        EXPECT_EQ(contentOf(textPath), preparedText(built.Pages));
        EXPECT_TRUE(contentOf(pdfPath).startsWith("%PDF-"));
        EXPECT_EQ(PdfPageCount(contentOf(pdfPath)), n);
        // The whole-report writer, on this thread, writes the same bytes.
        QTemporaryDir other;
        const QString whole = other.filePath(QStringLiteral("whole.pdf"));
        QString error;
        ASSERT_TRUE(writePdf(built.Pages, whole, error)) << error.toStdString();
        EXPECT_TRUE(contentOf(whole) == contentOf(pdfPath));
        writeOld(pdfPath);
        writeOld(textPath);
    }
    // Only the targets are left in the folder: no temporary file of either output.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

}  // namespace
}  // namespace report_engine
