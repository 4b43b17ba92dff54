#include "report_engine/layout/text_measurer.h"

#include <gtest/gtest.h>
#include <QTextLayout>

namespace report_engine {
namespace {

TrptPreparedStyle StyleOf(TrptTextHAlign align, bool rightToLeft, int rotation = 0) {
    TrptPreparedStyle style;
    style.Font.Height = 13;
    style.HAlign = align;
    style.RightToLeft = rightToLeft;
    style.Rotation = rotation;
    style.GapX = 3;
    style.GapY = 4;
    style.LineSpacing = 5;
    return style;
}

TEST(TextMeasurer, NumbersMeasuredGlyphByGlyphAgreeWithTheTextLayout) {
    for (const QString& text : {QStringLiteral("1399/01/01"), QStringLiteral("3384/949/4190"),
                                QStringLiteral("7"), QStringLiteral("12.5")}) {
        TrptTextMeasurer measurer;
        const TrptPreparedStyle style = StyleOf(TrptTextHAlign::Left, true);
        const auto result = measurer.measure(style, text, 300, 40);
        ASSERT_EQ(result.Lines.size(), 1u);
        const TrptPreparedLine& line = result.Lines[0];

        QTextLayout layout(text, makeReportFont(style.Font));
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        option.setUseDesignMetrics(true);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine qline = layout.createLine();
        qline.setLineWidth(294);
        layout.endLayout();
        EXPECT_NEAR(line.Box.width(), qline.naturalTextWidth(), 1e-3) << text.toStdString();
        ASSERT_EQ(line.Glyphs.size(), 1);
        const QList<QGlyphRun> expected = qline.glyphRuns();
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(line.Glyphs[0].glyphIndexes(), expected[0].glyphIndexes());
        const QList<QPointF> got = line.Glyphs[0].positions();
        const QList<QPointF> want = expected[0].positions();
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), want[i].x() - qline.x(), 1e-3)
                << text.toStdString() << " " << i;
            EXPECT_NEAR(got[i].y(), want[i].y() - qline.y(), 1e-3);
        }
    }
}

TEST(TextMeasurer, AlignmentIsPhysicalAndLinesStepByHeightAndSpacing) {
    struct Case {
        TrptTextHAlign Align;
        bool RightToLeft;
        int Rotation;
    };
    const Case cases[] = {
        {TrptTextHAlign::Left, true, 0},   {TrptTextHAlign::Left, false, 0},
        {TrptTextHAlign::Right, true, 0},  {TrptTextHAlign::Right, false, 0},
        {TrptTextHAlign::Center, true, 0}, {TrptTextHAlign::Right, true, 90},
    };
    for (const Case& c : cases) {
        TrptTextMeasurer measurer;
        const TrptPreparedStyle style = StyleOf(c.Align, c.RightToLeft, c.Rotation);
        // Box 200 x 100; turned, the text runs along the 100.
        const auto result = measurer.measure(style, QStringLiteral("دستی\nخودکار"), 200, 100);
        ASSERT_EQ(result.Lines.size(), 2u);
        const double frameWidth = c.Rotation == 90 ? 100 : 200;
        for (const TrptPreparedLine& line : result.Lines) {
            switch (c.Align) {
                case TrptTextHAlign::Left:
                    EXPECT_NEAR(line.Box.left(), 3, 1e-9);
                    break;
                case TrptTextHAlign::Right:
                    EXPECT_NEAR(line.Box.right(), frameWidth - 3, 1e-9);
                    break;
                default:
                    EXPECT_NEAR(line.Box.center().x(), frameWidth / 2, 1e-9);
                    break;
            }
        }
        EXPECT_NEAR(result.Lines[1].Box.top() - result.Lines[0].Box.top(),
                    result.Lines[0].Box.height() + 5, 1e-9);
        EXPECT_NEAR(result.Lines[0].Box.top(), 4, 1e-9);  // top-aligned below GapY
        EXPECT_NEAR(result.NeededHeight, 2 * result.Lines[0].Box.height() + 5 + 2 * 4, 1e-9);
    }
}

TEST(TextMeasurer, LongTextWrapsInsideTheGapsAndUnwrappedTextStaysOnOneLine) {
    TrptTextMeasurer measurer;
    TrptPreparedStyle style = StyleOf(TrptTextHAlign::Center, true);
    const QString text = QStringLiteral("نام بریکر بسیار بلند که در ستون جا نمی شود و باید بشکند");
    const auto wrapped = measurer.measure(style, text, 120, 30);
    ASSERT_GE(wrapped.Lines.size(), 3u);
    qsizetype covered = 0;
    for (const TrptPreparedLine& line : wrapped.Lines) {
        EXPECT_LE(line.Box.width(), 120 - 2 * 3 + 1e-6);
        EXPECT_EQ(line.Start, covered);  // lines follow each other through the text
        covered = line.Start + line.Length;
    }
    EXPECT_EQ(covered, text.size());
    style.WordWrap = false;
    EXPECT_EQ(measurer.measure(style, text, 120, 30).Lines.size(), 1u);
    // A number too wide for its box wraps too.
    style.WordWrap = true;
    EXPECT_GE(
        measurer.measure(style, QStringLiteral("123456789012345678901234"), 40, 30).Lines.size(),
        2u);
}

}  // namespace
}  // namespace report_engine
