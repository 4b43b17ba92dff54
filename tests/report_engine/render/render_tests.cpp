/*
 * Builds small prepared reports in memory, runs them through the PDF, PNG and text writers, and
 * checks what lands on disk or in the rendered image. Drafts become measured items through
 * MakeItem and pages through MakeReport; the PDF is then read back with the poppler tools, while
 * pictures are probed pixel by pixel with Darkest and InkBox. The tests of failing targets put the
 * writers behind one function signature, so the same steps run against each. Those tests work in a
 * temporary folder, and the order of their steps matters because a target is replaced by one of
 * another kind as they go.
 */
#include "report_engine/layout/text_measurer.h"
#include "report_engine/render/report_writers.h"
#include "tests/report_engine/layout/broken_page_cache.h"
#include "tests/report_engine/layout/gui_environment.h"
#include "tests/report_engine/render/render_fixture.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace report_engine {
namespace {

// The pages are landscape, so the long side is the width: about 1122.52 by 793.70 units, at 96
// units to the inch. A picture at 96 dpi therefore has one pixel per unit.
constexpr double A4Width = A4Long;
constexpr double A4Height = A4Short;

// Holds just what varies between test items; MakeItem sets the rest. Drafts are written as
// positional braces, so the order of the fields is part of how the tests read and must not change.
struct ItemDraft {
    std::u16string Object;
    std::u16string Text;
    QRectF Box;
    // A sum of side bits: 1 left, 2 right, 4 top, 8 bottom. So 15 is a full frame, 11 (1+2+8)
    // lacks the top and 7 (1+2+4) lacks the bottom.
    int FrameTyp = 0;
    TrptTextHAlign HAlign = TrptTextHAlign::Center;
    // In degrees; the tests use 0 and 90.
    int Rotation = 0;
};

// Gives each item a style of its own, so drafts can differ freely. The style must be complete
// before MeasuredItem is called, because the lines are measured from it.
TrptPreparedItem MakeItem(TrptTextMeasurer& measurer, const ItemDraft& draft) {
    auto style = std::make_shared<TrptPreparedStyle>();
    // The text output prints this band name, so the expected strings in the TextOutput tests
    // depend on it.
    style->Band = QStringLiteral("Band1");
    style->Object = QString::fromStdU16String(draft.Object);
    style->Font.Height = 16;
    style->HAlign = draft.HAlign;
    style->VAlign = TrptTextVAlign::Center;
    // Set for Latin and digit texts too. It is what makes the left-aligned case in the ink test
    // meaningful: the direction is right-to-left, yet the text must go to the left edge.
    style->RightToLeft = true;
    style->Rotation = draft.Rotation;
    style->FrameTyp = draft.FrameTyp;
    return MeasuredItem(measurer, style, QString::fromStdU16String(draft.Text), draft.Box);
}

// Takes one inner list per page, in page order. An empty inner list still gives a page, one
// without items, and an empty outer list gives a report without pages.
std::unique_ptr<TrptPreparedReport> MakeReport(const std::vector<std::vector<ItemDraft>>& pages) {
    auto report = std::make_unique<TrptPreparedReport>();
    TrptTextMeasurer measurer;
    TrptPreparedPage blank;
    blank.Size = QSizeF(A4Width, A4Height);
    for (const auto& drafts : pages) {
        // The page is filled through the returned reference before the next one is added, so no
        // reference is kept across a call to addPage.
        TrptPreparedPage& page = report->addPage(blank);
        for (const ItemDraft& draft : drafts) {
            page.Items.push_back(MakeItem(measurer, draft));
        }
    }
    return report;
}

// What a reader of the PDF gets: pdftotext's text, with the presentation forms folded back to
// letters (NFKC) and the direction marks it adds removed.
std::u16string ExtractedText(const QString& pdf) {
    // The dash makes pdftotext write to standard output, which is what RunTool returns.
    const QString raw = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    EXPECT_TRUE(U_SUCCESS(status));
    const std::u16string text = raw.toStdU16String();
    // Presentation forms are separate code points for the joined shapes of a letter. Without
    // folding, a word drawn with them would not compare equal to the plain letters of the source
    // text.
    icu::UnicodeString normal =
        nfkc->normalize(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())), status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::u16string out(reinterpret_cast<const char16_t*>(normal.getBuffer()),
                       static_cast<std::size_t>(normal.length()));
    // Drops the embedding, override and pop marks U+202A to U+202E, the marks U+200E and U+200F,
    // and the byte order mark U+FEFF. Left inside or between letters they would break the plain
    // substring search of the caller.
    std::erase_if(out, [](char16_t c) {
        return (c >= 0x202A && c <= 0x202E) || c == 0x200E || c == 0x200F || c == 0xFEFF;
    });
    return out;
}

TEST(PdfOutput, PersianTextsReadBackInLogicalOrderFromA4LandscapePagesWithEmbeddedFonts) {
    // Letters whose joined forms the font reaches only by substitution (final waw, final yeh), a
    // lam-alef, a text that wraps, digits inside right-to-left text, and a second page.
    const std::vector<std::u16string> texts = {
        u"گزارش عملکرد کلیه بریکرها از ابتدا", u"نام پست :ایستگاه لاله",
        u"نام بریکر بسیار بلند که در ستون جا نمی شود", u"رديف"};
    // The first page has a wrapping text in a box 213 wide; the second has turned text and a
    // two-line item of digits and slashes. Together they cover the ways in which reading order
    // could be lost.
    const auto report = MakeReport({
        {{u"Memo1", texts[0], QRectF(200, 40, 510, 30)},
         {u"Memo21", texts[1], QRectF(820, 40, 215, 30), 0, TrptTextHAlign::Right},
         {u"Memo23", texts[2], QRectF(800, 120, 213, 60), 11}},
        {{u"Memo2", texts[3], QRectF(1000, 60, 40, 62), 15, TrptTextHAlign::Center, 90},
         {u"Memo12", u"12/13/14\n1399/01/02", QRectF(600, 60, 113, 60), 11}},
    });
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    ASSERT_TRUE(writePdf(*report, pdf, error)) << error.toStdString();

    const std::u16string extracted = ExtractedText(pdf);
    // A wrapped text comes back in two pieces; every word of each text must, in order.
    for (const std::u16string& text : texts) {
        // Starts again for each text, so order is checked between the words of one text and not
        // between texts, whose order depends on where pdftotext finds them on the page.
        std::size_t from = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            // For the last word find gives npos, which min turns into the text's length. With "ab
            // cd" the first pass takes "ab" and sets start to 3; the second takes "cd" and sets
            // start to 6, which is past the length 5 and ends the loop.
            const std::size_t space = std::min(text.find(u' ', start), text.size());
            const std::u16string word = text.substr(start, space - start);
            const std::size_t at = extracted.find(word, from);
            EXPECT_NE(at, std::u16string::npos)
                << "missing or out of order: " << QString::fromStdU16String(word).toStdString()
                << " in " << QString::fromStdU16String(extracted).toStdString();
            // Searching goes on after the word just found, which is what proves the order. After a
            // miss the position stays, so the later words are still looked for and reported on
            // their own.
            from = at == std::u16string::npos ? from : at + word.size();
            start = space + 1;
        }
    }
    // A date inside right-to-left text must keep its own left-to-right order; if its parts were
    // laid out in reverse, this string would not be found.
    EXPECT_NE(extracted.find(u"1399/01/02"), std::u16string::npos);

    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +2\n"))))
        << info.toStdString();
    // 297 by 210 mm is 841.89 by 595.28 points, which pdfinfo rounds. The long side comes first,
    // so this also proves the landscape orientation.
    EXPECT_TRUE(info.contains(QStringLiteral("842 x 595 pts (A4)"))) << info.toStdString();

    // The first two lines of pdffonts are the column titles and a row of dashes.
    const QStringList fonts = RunTool(QStringLiteral("pdffonts"), {pdf}).split(u'\n').mid(2);
    int vazir = 0;
    for (const QString& line : fonts) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        // A subset font carries a tag of six capitals and a plus sign before its name. A fallback
        // font, taken because a glyph was missing, would fail here by its name.
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+Vazir"))))
            << line.toStdString();
        const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 7);
        // Columns are counted from the end because the font type can hold spaces, as in "CID
        // TrueType". The line ends with emb, sub, uni and the two numbers of the object ID, so emb
        // is fifth from the end and sub fourth.
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "not embedded";
        EXPECT_EQ(columns[columns.size() - 4], QStringLiteral("yes")) << "not a subset";
        ++vazir;
    }
    // Without this the loop would pass on a list with no fonts at all.
    EXPECT_GT(vazir, 0);
}

TEST(PdfOutput, FailureLeavesNoFileAndCancellingRemovesTheUnfinishedOne) {
    const auto report = MakeReport(
        {{{u"M", u"متن", QRectF(10, 10, 100, 30)}}, {{u"M", u"متن", QRectF(10, 10, 100, 30)}}});
    QTemporaryDir dir;
    QString error;
    // The parent folders do not exist, and the PDF writer is expected to fail and not create them.
    EXPECT_FALSE(writePdf(*report, dir.filePath(QStringLiteral("missing/folder/x.pdf")), error));
    EXPECT_FALSE(error.isEmpty());

    const QString pdf = dir.filePath(QStringLiteral("cancelled.pdf"));
    // Cleared so that the message of the previous failure cannot satisfy the next check.
    error.clear();
    // The callback answers false once the page number reaches 1, which stops the writer. Stopping
    // counts as a failure with a message, and no partial file may remain.
    EXPECT_FALSE(writePdf(*report, pdf, error, [](int page, int) { return page < 1; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));

    // A report without pages is refused too.
    TrptPreparedReport empty;
    EXPECT_FALSE(writePdf(empty, pdf, error));
}

// Darkest value (0 black .. 255 white) of the pixels within reach of a point.
int Darkest(const QImage& image, double x, double y, int reach) {
    int darkest = 255;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p(static_cast<int>(x) + dx, static_cast<int>(y) + dy);
            if (image.rect().contains(p)) {
                darkest = std::min(darkest, qGray(image.pixel(p)));
            }
        }
    }
    return darkest;
}

TEST(PngOutput, FrameLinesStandOnTheSidesThatFrameTypNamesAtEveryScale) {
    // Text-free items, so that only frame lines can darken a pixel.
    const std::vector<ItemDraft> drafts = {
        {u"All", u"", QRectF(100.5, 100.25, 200, 50), 15},
        {u"NoTop", u"", QRectF(400, 100, 150, 60), 11},
        {u"NoBottom", u"", QRectF(700, 100, 150, 60), 7},
        {u"LeftOnly", u"", QRectF(100, 300, 150, 60), 1},
        {u"None", u"", QRectF(400, 300, 150, 60), 0},
        // Bottom lines in one row with a gap between them: the gap stays open.
        {u"GapA", u"", QRectF(100, 500, 100, 40), 8},
        {u"GapB", u"", QRectF(220, 500, 100, 40), 8},
    };
    // The first box has fractional corners, so its sides fall between whole pixels and its lines
    // must come out dark all the same.
    const auto report = MakeReport({drafts});
    // The scale is 1 at 96 dpi and about 2.083 at 200 dpi, so the second round also puts
    // whole-unit boxes at fractional pixels.
    for (double dpi : {96.0, 200.0}) {
        const QImage image = renderPageImage(report->page(0), dpi);
        const double s = dpi / 96;
        // A part of a pixel still needs a whole one: 1122.52 gives 1123 at 96 dpi, and 2338.58
        // gives 2339 at 200. The small subtraction keeps rounding noise just above a whole number
        // from adding a pixel.
        EXPECT_EQ(image.width(), static_cast<int>(std::ceil(A4Width * s - 1e-6)));
        for (const TrptPreparedItem& item : report->page(0).Items) {
            const QRectF b = item.Box;
            const int typ = item.Style->FrameTyp;
            struct Side {
                int Bit;
                QPointF Middle;
            };
            for (const Side& side :
                 {Side{1, {b.left(), b.center().y()}}, Side{2, {b.right(), b.center().y()}},
                  Side{4, {b.center().x(), b.top()}}, Side{8, {b.center().x(), b.bottom()}}}) {
                // Each side is probed at its middle, far from the corners, so that the end of a
                // neighbouring line cannot be taken for it. The reach of 1 allows for a line that
                // rounding moved by a pixel.
                const int darkest = Darkest(image, side.Middle.x() * s, side.Middle.y() * s, 1);
                // A drawn side must be below 80 and a missing one above 250. A grey in between
                // fails either way, so a faint or smeared line is not accepted.
                if ((typ & side.Bit) != 0) {
                    EXPECT_LT(darkest, 80)
                        << item.object().size() << " side " << side.Bit << " dpi " << dpi;
                } else {
                    EXPECT_GT(darkest, 250)
                        << "side " << side.Bit << " of frame " << typ << " dpi " << dpi;
                }
            }
            // Nothing inside the frame.
            EXPECT_GT(Darkest(image, b.center().x() * s, b.center().y() * s, 5), 250);
        }
        // GapA ends at x = 200 and GapB starts at 220, both with their bottom at 540, so this
        // point is the middle of the gap.
        EXPECT_GT(Darkest(image, 210 * s, 540 * s, 1), 250) << "dpi " << dpi;
    }
}

// The bounding box of the dark pixels inside a rectangle (in pixels).
QRect InkBox(const QImage& image, const QRect& area) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                // Uniting with an empty QRect gives the other rectangle, so the first dark pixel
                // needs no special case.
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

TEST(PngOutput, TextInkStaysWhereTheLayoutPutItsLines) {
    // Right-to-left text aligned left must sit at the left edge (alignment is physical); turned
    // text runs up the box.
    const auto report = MakeReport({{
        {u"Left", u"دستی", QRectF(100, 100, 300, 40), 0, TrptTextHAlign::Left},
        {u"Right", u"دستی", QRectF(100, 200, 300, 40), 0, TrptTextHAlign::Right},
        {u"Turned", u"رديف", QRectF(600, 100, 40, 120), 0, TrptTextHAlign::Center, 90},
    }});
    // At 96 dpi a unit is a pixel, so item boxes serve as pixel areas without scaling.
    const QImage image = renderPageImage(report->page(0), 96);
    for (const TrptPreparedItem& item : report->page(0).Items) {
        // The check below compares all the ink in the box with Lines[0], which holds only if the
        // text did not wrap.
        ASSERT_EQ(item.Lines.size(), 1u);
        const QRectF line = item.lineBoxOnPage(item.Lines[0]);
        const QRect ink = InkBox(image, item.Box.toAlignedRect());
        ASSERT_FALSE(ink.isEmpty()) << item.object().size();
        // Ink within the measured line box, give or take antialiasing and glyph overhang.
        EXPECT_TRUE(line.adjusted(-3, -3, 3, 3).contains(QRectF(ink))) << item.object().size();
    }
    const QRect left = InkBox(image, report->page(0).Items[0].Box.toAlignedRect());
    const QRect right = InkBox(image, report->page(0).Items[1].Box.toAlignedRect());
    // The boxes run from 100 to 400. Ink must start before 106 in the left-aligned one and reach
    // past 394 in the right-aligned one, so centred or swapped text fails.
    EXPECT_LT(left.left(), 100 + 2 + 4);
    EXPECT_GT(right.right(), 400 - 2 - 4);
    const QRect turned = InkBox(image, report->page(0).Items[2].Box.toAlignedRect());
    // The word is wider than it is tall, so once turned by 90 degrees its ink must be taller than
    // wide.
    EXPECT_GT(turned.height(), turned.width());
}

TEST(PngOutput, OneFilePerPageAtTheAskedResolution) {
    const auto report = MakeReport(
        {{{u"M", u"یک", QRectF(10, 10, 100, 30)}}, {{u"M", u"دو", QRectF(10, 10, 100, 30)}}});
    QTemporaryDir dir;
    QString error;
    // The folder "pages" does not exist yet; the picture writer makes it, unlike the PDF writer,
    // which needs its folder to be there.
    ASSERT_TRUE(writePngPages(*report, dir.filePath(QStringLiteral("pages")), 48, error));
    for (int page : {1, 2}) {
        const QImage image(dir.filePath(QStringLiteral("pages/") + pngPageFileName(page)));
        ASSERT_FALSE(image.isNull()) << page;
        // 48 dpi is half of 96, so the width is 561.26 rounded up to 562.
        EXPECT_EQ(image.width(), static_cast<int>(std::ceil(A4Width / 2 - 1e-6)));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pages/") + pngPageFileName(3))));
    // A resolution of zero is refused and not taken as a default.
    EXPECT_FALSE(writePngPages(*report, dir.path(), 0, error));
}

// The sizes fail for different reasons. 1e9 mm is about 3.78e9 pixels, more than an int holds;
// 40000 by 30000 fits an int on each side but is 1.2e9 pixels in all, above 2^30 (about 1.07e9).
// Zero, NaN and infinity must be caught before any conversion to int.
TEST(PngOutput, PagesNoPictureCanHoldAreRefusedNotShrunk) {
    struct Case {
        const char* Name;
        QSizeF Size;
        double Dpi;
    };
    // 1e9 mm at 96 dpi once became a 1 x 1 picture through an int overflow.
    const Case cases[] = {
        {"a sheet of 1e9 mm", QSizeF(1e9 * 96 / 25.4, A4Height), 96},
        {"past 2^30 pixels", QSizeF(40000, 30000), 96},
        {"an A4 page at 2400 dpi times four", QSizeF(A4Width * 2, A4Height * 2), 2400},
        {"no width", QSizeF(0, A4Height), 96},
        {"a width that is no number", QSizeF(std::nan(""), A4Height), 96},
        {"an endless height", QSizeF(A4Width, HUGE_VAL), 96},
    };
    for (const Case& c : cases) {
        // The first page is fine and the second is not, so the writer must fail midway. The second
        // needs no items, since its size alone is the reason.
        auto report = MakeReport({{{u"M", u"یک", QRectF(10, 10, 100, 30)}}, {}});
        report->page(0).Size = QSizeF(40, 40);  // cheap to draw at every resolution
        report->page(1).Size = c.Size;
        // The size, the rendered image and the writer must agree, so that a caller who asks for
        // the size first learns of the refusal without drawing.
        EXPECT_TRUE(pageImageSize(report->page(1), c.Dpi).isEmpty()) << c.Name;
        EXPECT_TRUE(renderPageImage(report->page(1), c.Dpi).isNull()) << c.Name;
        QTemporaryDir dir;
        QString error;
        EXPECT_FALSE(writePngPages(*report, dir.path(), c.Dpi, error)) << c.Name;
        EXPECT_TRUE(error.contains(QStringLiteral("Page 2 cannot be drawn")))
            << error.toStdString();
        // Pages are written one by one, so the first file is already there when the second is
        // refused; the message has to say so.
        EXPECT_TRUE(error.contains(QStringLiteral("page 1 was written"))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(pngPageFileName(2)))) << c.Name;
    }
    // The largest page a template may have, at a resolution that keeps it under the limit, and a
    // page far smaller than a pixel, which still gets one.
    TrptPreparedPage page;
    // 5080 mm is 200 inches, or 19200 units. At 150 dpi that is 30000 pixels a side and 9e8 in
    // all, just under 2^30.
    page.Size = QSizeF(5080 * 96 / 25.4, 5080 * 96 / 25.4);
    EXPECT_EQ(pageImageSize(page, 150), QSize(30000, 30000));
    page.Size = QSizeF(0.01, 0.01);
    EXPECT_EQ(pageImageSize(page, 1), QSize(1, 1));
}

TEST(PngOutput, PagesOfALongerEarlierReportAreRemovedAndOtherFilesKept) {
    const auto three = MakeReport({{{u"M", u"یک", QRectF(10, 10, 100, 30)}},
                                   {{u"M", u"دو", QRectF(10, 10, 100, 30)}},
                                   {{u"M", u"سه", QRectF(10, 10, 100, 30)}}});
    const auto one = MakeReport({{{u"M", u"تک", QRectF(10, 10, 100, 30)}}});
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writePngPages(*three, dir.path(), 24, error)) << error.toStdString();
    // Names that are not ours, though close to them, and a folder of our name.
    const QStringList foreign = {QStringLiteral("page-02.png"), QStringLiteral("page-0003.png"),
                                 QStringLiteral("page-004.png.bak"), QStringLiteral("notes.txt")};
    for (const QString& name : foreign) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder is kept even when its name is that of a page past the end of the report.
    ASSERT_TRUE(QDir(dir.path()).mkdir(pngPageFileName(9)));
    // The link points to a file that does not exist. Cleaning up by a plain existence check would
    // miss it, because such a check follows the link.
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(pngPageFileName(7))));

    ASSERT_TRUE(writePngPages(*one, dir.path(), 24, error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(pngPageFileName(1))));
    for (int page : {2, 3}) {
        EXPECT_FALSE(QFile::exists(dir.filePath(pngPageFileName(page)))) << page;
    }
    // Asks about the link itself; QFile::exists would be false for a broken link whether it was
    // removed or not.
    EXPECT_FALSE(QFileInfo(dir.filePath(pngPageFileName(7))).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(pngPageFileName(9))).isDir());
    for (const QString& name : foreign) {
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
    }
}

TEST(PngOutput, AFolderThatCannotBeMadeSaysWhy) {
    const auto report = MakeReport({{{u"M", u"یک", QRectF(10, 10, 100, 30)}}});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    {
        // Opening for writing creates the empty file, and the inner block closes it before the
        // writers meet it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString Folder;
        const char* Reason;
    };
    // The folder is itself a file, lies below a file, or lies below a device. The message must
    // name the folder asked for together with the system's reason.
    const Case cases[] = {
        {file, "Not a directory"},
        {file + QStringLiteral("/pages"), "Not a directory"},
        {QStringLiteral("/dev/null/pages"), "Not a directory"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(writePngPages(*report, c.Folder, 24, error)) << c.Folder.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Cannot create the folder ") + c.Folder))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason))) << error.toStdString();
    }
}

// The text is joined from pieces because a zero inside one literal would end the string there. The
// object name is escaped as well as the text.
TEST(TextOutput, ControlCharactersAreEscapedSoNoTerminalActsOnThem) {
    // ESC [ 2 J clears a terminal; CR rewrites the line; U+009B is the one-character CSI.
    const std::u16string text =
        std::u16string(u"a\x1b[2J\rb") + char16_t(0) + u"\x7f\x9b\x85\x07 \u00a0سه\u200f";
    const auto report = MakeReport({{{u"Memo\x1b", text, QRectF(0, 0, 10, 10)}}});
    // CR has a short form and the other controls become \x with two digits. The no-break space and
    // the mark U+200F are not controls, so they pass through unchanged.
    EXPECT_EQ(preparedText(*report),
              QStringLiteral("1\tBand1\tMemo\\x1b\t0.00\t0.00\t"
                             "a\\x1b[2J\\rb\\x00\\x7f\\x9b\\x85\\x07 \u00a0سه\u200f\n")
                  .toUtf8());
}

// Each writer's target: the file itself, or for the pictures the first page's file in its folder.
struct OutputWriter {
    const char* Name;
    std::function<bool(const QString& target, QString& error)> Write;
    QByteArray Starts;  // how the output begins
};

// The lambdas hold the report by reference, so it must outlive the returned list.
std::vector<OutputWriter> OutputWriters(const TrptPreparedReport& report) {
    return {
        {"PDF",
         [&](const QString& target, QString& error) { return writePdf(report, target, error); },
         "%PDF-"},
        {"text",
         [&](const QString& target, QString& error) { return writeText(report, target, error); },
         preparedText(report)},
        {"PNG",
         [&](const QString& target, QString& error) {
             // This writer takes a folder and picks the file names itself, so the target must bear
             // the first page's name for the checks to look at the right file.
             return writePngPages(report, QFileInfo(target).path(), 24, error);
         },
         "\x89PNG\r\n"},
    };
}

// Tells whether the path is still a device and has not been replaced by a regular file. stat
// follows links, and a path that cannot be examined counts as no device.
bool IsCharacterDevice(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(Outputs, DevicesAndFifosAreWrittenThroughWithTheirErrorsAndOtherKindsRefused) {
    const auto report = MakeReport({{{u"M", u"یک", QRectF(10, 10, 100, 30)}}});
    for (const OutputWriter& writer : OutputWriters(*report)) {
        SCOPED_TRACE(writer.Name);
        QTemporaryDir dir;
        // Named as the first page's picture so that one target suits all the writers.
        const QString target = dir.filePath(pngPageFileName(1));
        QString error;

        // A full disk: /dev/full once "succeeded" and became a regular file.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), target));
        EXPECT_FALSE(writer.Write(target, error));
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device")))
            << error.toStdString();
        EXPECT_TRUE(IsCharacterDevice("/dev/full"));
        // The link must survive too: a writer that renames a finished temporary file over the
        // target would replace it.
        EXPECT_TRUE(QFileInfo(target).isSymLink());

        // Removes the link and not the device behind it, which frees the name for the next kind of
        // target.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), target));
        error.clear();
        EXPECT_TRUE(writer.Write(target, error)) << error.toStdString();
        EXPECT_TRUE(IsCharacterDevice("/dev/null"));

        // A FIFO gets the whole output, and stays a FIFO.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        // Opening a FIFO for writing waits for a reader, so the reading needs its own thread; in
        // this one the test would hang. readAll ends when the writer closes its end, and the text
        // for a failed open matches none of the expected beginnings.
        auto read = std::async(std::launch::async, [&] {
            QFile fifo(target);
            return fifo.open(QIODevice::ReadOnly) ? fifo.readAll() : QByteArray("not opened");
        });
        EXPECT_TRUE(writer.Write(target, error)) << error.toStdString();
        const QByteArray got = read.get();
        EXPECT_TRUE(got.startsWith(writer.Starts)) << got.left(40).toStdString();
        struct stat st {};
        // lstat looks at the target itself, so a link put in its place would not pass for a FIFO.
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));

        // A folder is neither replaced nor written into.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QDir(dir.path()).mkdir(pngPageFileName(1)));
        error.clear();
        EXPECT_FALSE(writer.Write(target, error));
        EXPECT_TRUE(error.contains(QStringLiteral("is a folder, not a regular file")))
            << error.toStdString();
        EXPECT_TRUE(QFileInfo(target).isDir());
    }
    // The device itself, not a link to it.
    QString error;
    EXPECT_FALSE(writePdf(*report, QStringLiteral("/dev/full"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_TRUE(IsCharacterDevice("/dev/full"));
}

TEST(Outputs, AWriteThatFailsLeavesTheEarlierFileAsItWas) {
    const auto good = MakeReport({{{u"M", u"یک", QRectF(10, 10, 100, 30)}}});
    auto bad = MakeReport({{{u"M", u"دو", QRectF(10, 10, 100, 30)}}});
    bad->page(0).Size = QSizeF(1e9, 1e9);  // no picture can hold it
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    const QString png = dir.filePath(pngPageFileName(1));
    QString error;
    ASSERT_TRUE(writePdf(*good, pdf, error)) << error.toStdString();
    ASSERT_TRUE(writePngPages(*good, dir.path(), 24, error)) << error.toStdString();
    const auto contentOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray pdfBefore = contentOf(pdf);
    const QByteArray pngBefore = contentOf(png);
    // contentOf gives an empty array when a file cannot be read, so this makes sure that the later
    // comparison is not between two empty results.
    ASSERT_TRUE(pdfBefore.startsWith("%PDF-"));

    // The PDF is stopped by a callback that refuses from its first call, while the picture writer
    // fails on the page size.
    EXPECT_FALSE(writePdf(*bad, pdf, error, [](int, int) { return false; }));
    EXPECT_FALSE(writePngPages(*bad, dir.path(), 24, error));
    EXPECT_EQ(contentOf(pdf), pdfBefore);
    EXPECT_EQ(contentOf(png), pngBefore);
    // Nor is a temporary file left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A page that the page cache cannot give back fails the PDF, the pictures and the text with the
// cache's reason; the earlier files stay as they were and the process goes on.
TEST(Outputs, APageLostFromThePageCacheFailsTheWriterAndLeavesTheEarlierFile) {
    TrptPreparedReport report;
    report_engine_test::FillWithLostPages(report, 3);
    // At least one page must be out of memory and its cache file damaged afterwards. Otherwise the
    // writers could succeed from memory and the test would show nothing about lost pages.
    ASSERT_LT(report.residentPageCount(), 3);
    ASSERT_GE(report_engine_test::CutPageCacheFiles(), 1);
    QTemporaryDir dir;
    const auto contentOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto writeOld = [](const QString& path) {
        QFile file(path);
        // "yesterday's" is 11 bytes, so a short write counts as a failure to set up.
        return file.open(QIODevice::WriteOnly) && file.write("yesterday's") == 11;
    };
    struct Case {
        const char* What;
        QString Target;
        std::function<bool(QString&)> Write;
    };
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    const QString png = dir.filePath(pngPageFileName(1));
    const QString text = dir.filePath(QStringLiteral("report.txt"));
    const Case cases[] = {
        {"pdf", pdf, [&](QString& error) { return writePdf(report, pdf, error); }},
        {"png", png, [&](QString& error) { return writePngPages(report, dir.path(), 24, error); }},
        {"text", text, [&](QString& error) { return writeText(report, text, error); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(writeOld(c.Target));
        QString error;
        // Starts as true so that a call that throws before assigning also fails the check below.
        bool written = true;
        EXPECT_NO_THROW(written = c.Write(error));
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(QStringLiteral("page cache"))) << error.toStdString();
        // The message has to name the output file as well as the cause, so that a user can tell
        // which output was not written.
        EXPECT_TRUE(error.contains(QFileInfo(c.Target).fileName())) << error.toStdString();
        EXPECT_EQ(contentOf(c.Target), QByteArray("yesterday's"));
    }
    // Nor is a temporary file left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

TEST(TextOutput, OneEscapedLinePerMemoInPageOrder) {
    const auto report = MakeReport({{{u"Memo1", u"a\tb\\c\nd", QRectF(10.004, 20.5, 10, 10)},
                                     {u"Memo2", u"", QRectF(-0.001, 1.235, 10, 10)}},
                                    {{u"Memo3", u"سه", QRectF(1, 2, 10, 10)}}});
    // The columns are page, band, object, top, left and text, so the y of a box comes before its
    // x. Positions are rounded to two decimals: 10.004 gives 10.00, 1.235 gives 1.24, and -0.001
    // gives 0.00 without a minus sign. A backslash is doubled to keep it apart from an escape, and
    // an item without text still gets its line.
    EXPECT_EQ(preparedText(*report),
              "1\tBand1\tMemo1\t20.50\t10.00\ta\\tb\\\\c\\nd\n"
              "1\tBand1\tMemo2\t1.24\t0.00\t\n"
              "2\tBand1\tMemo3\t2.00\t1.00\tسه\n");
}

}  // namespace
}  // namespace report_engine
