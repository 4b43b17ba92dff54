/*
 * Checks the shared frame and fill rules first as plain geometry and values, then as pixels. Small
 * builders make styles and boxed items without text; the rule functions turn these into lines,
 * dash patterns and yes-or-no answers that are compared with literal tables. The last test sends
 * one framed page through both the PDF writer and the painter and probes the same pixels in each
 * picture, so a rule applied differently by either one fails.
 */
#include "report_engine/render/drawing_rules.h"
#include "report_engine/render/pdf_document_writer.h"
#include "report_engine/render/report_writers.h"
#include "tests/report_engine/render/render_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

namespace report_engine {
namespace {

// typ is a sum of side bits: 1 left, 2 right, 4 top, 8 bottom, so 11 is left, right and bottom.
// frameStyle 0 is solid and 5 is double.
std::shared_ptr<TrptPreparedStyle> FrameStyle(int typ, int frameStyle, double width = 2) {
    auto style = std::make_shared<TrptPreparedStyle>();
    style->FrameTyp = typ;
    style->FrameStyle = frameStyle;
    style->FrameWidth = width;
    return style;
}

TrptPreparedItem Framed(int typ, int frameStyle, const QRectF& box, double width = 2) {
    TrptPreparedItem item;
    item.Style = FrameStyle(typ, frameStyle, width);
    item.Box = box;
    return item;
}

// Puts lines in order by their coordinates, so that a comparison ignores the order in which they
// were produced. The direction of a line and repeated lines still count: a side drawn from bottom
// to top, or drawn twice, would not match.
std::vector<QLineF> Sorted(QList<QLineF> lines) {
    std::vector<QLineF> sorted(lines.begin(), lines.end());
    std::sort(sorted.begin(), sorted.end(), [](const QLineF& a, const QLineF& b) {
        return std::tuple(a.x1(), a.y1(), a.x2(), a.y2()) <
               std::tuple(b.x1(), b.y1(), b.x2(), b.y2());
    });
    return sorted;
}

TEST(DrawingRules, FrameLinesStandOnTheNamedSidesAndADoubleFrameDrawsTwo) {
    const QRectF box(10, 20, 100, 50);  // left 10, right 110, top 20, bottom 70
    const QLineF left(10, 20, 10, 70), right(110, 20, 110, 70), top(10, 20, 110, 20),
        bottom(10, 70, 110, 70);
    struct Case {
        int Typ;
        int Style;
        std::vector<QLineF> Lines;
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {left}},
        {2, 1, {right}},
        {4, 2, {top}},
        {8, 3, {bottom}},
        {11, 0, {left, right, bottom}},
        {7, 4, {left, right, top}},
        {15, 0, {left, right, top, bottom}},
        // Two lines of the width, their middles one width out and in from the edge.
        {1, 5, {QLineF(8, 20, 8, 70), QLineF(12, 20, 12, 70)}},
        {12,
         5,
         {QLineF(10, 18, 110, 18), QLineF(10, 22, 110, 22), QLineF(10, 68, 110, 68),
          QLineF(10, 72, 110, 72)}},
    };
    for (const Case& c : cases) {
        // A new list for each case, because appendFrameLines adds to what the list already holds.
        QList<QLineF> lines;
        drawing::appendFrameLines(Framed(c.Typ, c.Style, box), lines);
        EXPECT_EQ(Sorted(lines), Sorted(QList<QLineF>(c.Lines.begin(), c.Lines.end())))
            << "FrameTyp " << c.Typ << ", style " << c.Style;
    }
}

TEST(DrawingRules, PensDashesFillsAndMerging) {
    // The dash patterns are those of the painter's pen styles, in pen widths.
    EXPECT_TRUE(drawing::dashPatternOf(0).empty());
    EXPECT_EQ(drawing::dashPatternOf(1), (std::vector<double>{4, 2}));
    EXPECT_EQ(drawing::dashPatternOf(2), (std::vector<double>{1, 2}));
    EXPECT_EQ(drawing::dashPatternOf(3), (std::vector<double>{4, 2, 1, 2}));
    EXPECT_EQ(drawing::dashPatternOf(4), (std::vector<double>{4, 2, 1, 2, 1, 2}));
    // A double frame has no dashes, as its two lines are solid; the unknown number 99 also gets an
    // empty pattern.
    EXPECT_TRUE(drawing::dashPatternOf(5).empty());
    EXPECT_TRUE(drawing::dashPatternOf(99).empty());
    EXPECT_EQ(drawing::frameLineOf(-1), drawing::FrameLine::Solid);

    // The pen depends on style and width, not on the sides: 15 and 1 share one. The unknown style
    // 77 counts as solid, so it matches style 0.
    EXPECT_TRUE(drawing::sameFramePen(*FrameStyle(15, 0), *FrameStyle(1, 0)));
    EXPECT_TRUE(drawing::sameFramePen(*FrameStyle(15, 0), *FrameStyle(1, 77)));
    EXPECT_FALSE(drawing::sameFramePen(*FrameStyle(15, 0), *FrameStyle(15, 5)));
    EXPECT_FALSE(drawing::sameFramePen(*FrameStyle(15, 0), *FrameStyle(15, 0, 3)));
    // Four sides at width 0 make no frame, and neither does a width of 2 with no sides.
    EXPECT_FALSE(drawing::hasFrame(*FrameStyle(15, 0, 0)));
    EXPECT_FALSE(drawing::hasFrame(*FrameStyle(0, 0)));
    // Double lines are unbroken and can be joined like solid ones; joining dashed lines would
    // change where their dashes fall.
    EXPECT_TRUE(drawing::mergesLines(*FrameStyle(15, 5)));
    EXPECT_FALSE(drawing::mergesLines(*FrameStyle(15, 1)));

    TrptPreparedStyle fill;
    // The top byte is the opacity: white at 0 fills nothing, while black at 1 of 255 already
    // counts as a fill.
    fill.FillColor = 0x00FFFFFF;
    EXPECT_FALSE(drawing::hasFill(fill));
    fill.FillColor = 0x01000000;
    EXPECT_TRUE(drawing::hasFill(fill));

    // Touching and pen-wide gaps join; a wider gap stays open; other rows stay apart.
    const QList<QLineF> merged =
        drawing::mergedFrameLines({QLineF(0, 5, 10, 5), QLineF(10, 5, 20, 5), QLineF(22, 5, 30, 5),
                                   QLineF(33, 5, 40, 5), QLineF(0, 6, 10, 6)},
                                  2);
    // With a pen 2 wide, the gap from 20 to 22 closes and gives 0 to 30, but 30 to 33 is 3 and
    // stays open. The row at y 6 stays apart although it is nearer than a pen width.
    EXPECT_EQ(Sorted(merged),
              Sorted({QLineF(0, 5, 30, 5), QLineF(33, 5, 40, 5), QLineF(0, 6, 10, 6)}));
}

// Both renderers draw the rule the same way: a double frame shows two lines with a gap.
TEST(DrawingRules, ADoubleFrameShowsTwoLinesOnScreenAndInThePdf) {
    TrptPreparedPage page;
    page.Size = QSizeF(A4Long, A4Short);
    page.Items.push_back(Framed(15, 5, QRectF(100, 100, 200, 100)));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("double.pdf"));
    {
        // The inner scope closes the file, so its bytes are on disk before pdftoppm reads it.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        TrptPdfDocumentWriter writer;
        ASSERT_TRUE(writer.begin(file));
        ASSERT_TRUE(writer.addPage(page)) << writer.errorString().toStdString();
        ASSERT_TRUE(writer.finish()) << writer.errorString().toStdString();
    }
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("double"))});
    const QImage fromPdf(dir.filePath(QStringLiteral("double.png")));
    const QImage fromPainter = renderPageImage(page, 96);
    for (const QImage& image : {fromPainter, fromPdf}) {
        ASSERT_FALSE(image.isNull());
        // The left side at x 100: strokes over 97..99 and 101..103, the gap between them.
        const int y = 150;
        // Pixel 97 covers 97 to 98, so each stroke darkens two pixels and leaves 99 and 100 light.
        // The limits leave room for antialiasing.
        EXPECT_LT(qGray(image.pixel(97, y)), 100);
        EXPECT_LT(qGray(image.pixel(98, y)), 100);
        EXPECT_GT(qGray(image.pixel(99, y)), 200);
        EXPECT_GT(qGray(image.pixel(100, y)), 200);
        EXPECT_LT(qGray(image.pixel(101, y)), 100);
        EXPECT_LT(qGray(image.pixel(102, y)), 100);
        EXPECT_GT(qGray(image.pixel(150, y)), 250);  // nothing inside
    }
}

}  // namespace
}  // namespace report_engine
