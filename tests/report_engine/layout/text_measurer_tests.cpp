#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/text_measurer.h"

#include <gtest/gtest.h>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// The cells the fast path serves: dates, counters, readings, amounts. Every digit and separator,
// short and long runs, in both reading directions.
std::vector<std::pair<QString, bool>> NumberCells() {
    std::vector<std::pair<QString, bool>> cells;
    for (const char* text : {"1399/01/01", "3384/949/4190", "7", "12.5", "0", "1,234,567.89",
                             "23:59:59", "1403/12/29"}) {
        cells.emplace_back(QString::fromLatin1(text), true);
        cells.emplace_back(QString::fromLatin1(text), false);
    }
    std::mt19937 random(20261221);
    const QString separators = QStringLiteral("/.,:");
    for (int n = 0; n < 400; ++n) {
        QString text;
        const int groups = 1 + static_cast<int>(random() % 4);
        for (int g = 0; g < groups; ++g) {
            if (g > 0) {
                text += separators[static_cast<qsizetype>(random() % 4)];
            }
            const int digits = 1 + static_cast<int>(random() % 6);
            for (int d = 0; d < digits; ++d) {
                text += QChar(u'0' + static_cast<char16_t>(random() % 10));
            }
        }
        cells.emplace_back(text, n % 2 == 0);
    }
    return cells;
}

TEST(TextMeasurer, NumbersMeasuredGlyphByGlyphAgreeWithTheTextLayout) {
    TrptTextMeasurer measurer;
    for (const auto& [text, rightToLeft] : NumberCells()) {
        SCOPED_TRACE(text.toStdString() + (rightToLeft ? " rtl" : " ltr"));
        const TrptPreparedStyle style = StyleOf(TrptTextHAlign::Left, rightToLeft);
        const auto result = measurer.measure(style, text, 300, 40);
        ASSERT_EQ(result.Lines.size(), 1u);
        const TrptPreparedLine& line = result.Lines[0];

        QTextLayout layout(text, makeReportFont(style.Font));
        QTextOption option;
        option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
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

TEST(TextMeasurer, JustifiedLinesFillTheWidthAndTheLastKeepsToTheReadingStart) {
    TrptTextMeasurer measurer;
    const TrptPreparedStyle style = StyleOf(TrptTextHAlign::Justify, true);
    const auto result = measurer.measure(
        style, QStringLiteral("نام بریکر بسیار بلند که در ستون جا نمی شود و باید بشکند"), 150, 30);
    ASSERT_GE(result.Lines.size(), 2u);
    auto inkSpan = [](const TrptPreparedLine& line) {
        double left = 1e9;
        double right = -1e9;
        for (const QGlyphRun& run : line.Glyphs) {
            const QList<QPointF> positions = run.positions();
            const QRectF bounds = run.boundingRect();
            left = std::min(left, bounds.left());
            right = std::max(right, bounds.right());
            EXPECT_FALSE(positions.isEmpty());
        }
        return std::make_pair(left, right);
    };
    for (std::size_t i = 0; i < result.Lines.size(); ++i) {
        const TrptPreparedLine& line = result.Lines[i];
        EXPECT_NEAR(line.Box.left(), 3, 1e-9);
        EXPECT_NEAR(line.Box.width(), 150 - 2 * 3, 1e-9);
        const auto [left, right] = inkSpan(line);
        // Right to left: every line reaches the right edge; all but the last the left one too.
        EXPECT_GT(right, line.Box.width() - 4) << i;
        if (i + 1 < result.Lines.size()) {
            EXPECT_LT(left, 4) << i;
        } else {
            EXPECT_GT(left, 10) << "the last line is not spread";
        }
    }
}

// A band stretches its memos after measuring them; the lines placed for the new height must be
// those that measuring in a box of that height gives, turned texts (broken across the height)
// included.
TEST(TextMeasurer, MeasuringAgainForAnotherHeightGivesTheLinesOfThatHeight) {
    struct Case {
        TrptTextVAlign VAlign;
        int Rotation;
        QString Text;
    };
    const Case cases[] = {
        {TrptTextVAlign::Top, 0, QStringLiteral("1403/01/07\n624")},
        {TrptTextVAlign::Center, 0, QStringLiteral("one two three four five six seven")},
        {TrptTextVAlign::Bottom, 180, QStringLiteral("12")},
        {TrptTextVAlign::Center, 90, QStringLiteral("one two three four five six seven")},
        {TrptTextVAlign::Bottom, 270, QStringLiteral("7")},
    };
    for (const Case& c : cases) {
        TrptPreparedStyle style = StyleOf(TrptTextHAlign::Right, false, c.Rotation);
        style.VAlign = c.VAlign;
        TrptTextMeasurer measurer;
        const auto first = measurer.measure(style, c.Text, 60, 30);
        const auto again = measurer.measureAgain(style, first, c.Text, 60, 140);
        TrptTextMeasurer fresh;
        const auto direct = fresh.measure(style, c.Text, 60, 140);
        EXPECT_EQ(again.NeededHeight, direct.NeededHeight) << c.Text.toStdString();
        ASSERT_EQ(again.Lines.size(), direct.Lines.size()) << c.Text.toStdString();
        for (std::size_t i = 0; i < direct.Lines.size(); ++i) {
            EXPECT_EQ(again.Lines[i].Box, direct.Lines[i].Box) << c.Text.toStdString() << " " << i;
            EXPECT_EQ(again.Lines[i].Start, direct.Lines[i].Start);
            EXPECT_EQ(again.Lines[i].Length, direct.Lines[i].Length);
        }
        if (c.VAlign != TrptTextVAlign::Top && (c.Rotation == 0 || c.Rotation == 180)) {
            EXPECT_NE(again.Lines[0].Box.top(), first.Lines[0].Box.top()) << c.Text.toStdString();
        }
    }
}

// The builder measures a band's memos, learns the band's height, and only then places their lines:
// lines placed later must be those that measuring at the final height gives, turned texts (broken
// across the height) included.
TEST(TextMeasurer, LinesPlacedAfterMeasuringAreThoseOfTheFinalHeight) {
    struct Case {
        TrptTextVAlign VAlign;
        int Rotation;
        QString Text;
        double FinalHeight;
    };
    const Case cases[] = {
        {TrptTextVAlign::Top, 0, QStringLiteral("1403/01/07\n624"), 30},
        {TrptTextVAlign::Center, 0, QStringLiteral("one two three four five six seven"), 140},
        {TrptTextVAlign::Bottom, 0, QStringLiteral("خودکار"), 90},
        {TrptTextVAlign::Bottom, 180, QStringLiteral("12"), 55},
        {TrptTextVAlign::Center, 90, QStringLiteral("one two three four five six seven"), 140},
        {TrptTextVAlign::Bottom, 270, QStringLiteral("7"), 30},
        {TrptTextVAlign::Center, 0, QString(), 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.toStdString() + " at " + std::to_string(c.Rotation));
        TrptPreparedStyle style = StyleOf(TrptTextHAlign::Right, true, c.Rotation);
        style.VAlign = c.VAlign;
        TrptTextMeasurer measurer;
        const auto breaks = measurer.measureBreaks(style, c.Text, 60, 30);
        TrptTextMeasurer fresh;
        const auto measuredFirst = fresh.measure(style, c.Text, 60, 30);
        EXPECT_TRUE(breaks.Lines.empty());
        EXPECT_EQ(breaks.NeededHeight, measuredFirst.NeededHeight);
        EXPECT_EQ(breaks.Drawn, measuredFirst.Drawn);

        const auto placed = measurer.placeLines(style, breaks, c.Text, 60, c.FinalHeight);
        const auto direct = fresh.measure(style, c.Text, 60, c.FinalHeight);
        ASSERT_EQ(placed.size(), direct.Lines.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].Box, direct.Lines[i].Box) << i;
            EXPECT_EQ(placed[i].Start, direct.Lines[i].Start);
            EXPECT_EQ(placed[i].Length, direct.Lines[i].Length);
            EXPECT_EQ(placed[i].Ascent, direct.Lines[i].Ascent);
            EXPECT_EQ(placed[i].Glyphs, direct.Lines[i].Glyphs);
        }
    }
}

// A long report measures far more distinct texts than the cache keeps. A text is kept from its
// second time on; its memory stays bounded, a text that keeps coming back stays kept through every
// turnover (its glyphs are shared, not made again), and a text measured again after it left gives
// the same lines.
TEST(TextMeasurer, TheCacheStaysBoundedAndKeepsTheTextsThatRepeat) {
    const TrptPreparedStyle style = StyleOf(TrptTextHAlign::Center, true);
    const QString repeated = QStringLiteral("نام بریکر");
    TrptTextMeasurer measurer;
    const auto once = measurer.measure(style, repeated, 120, 30);
    EXPECT_EQ(measurer.cachedTexts(), 0);  // not kept the first time
    const auto first = measurer.measure(style, repeated, 120, 30);
    ASSERT_EQ(first.Lines.size(), 1u);
    EXPECT_EQ(first.Lines[0].Glyphs, once.Lines[0].Glyphs);
    EXPECT_EQ(measurer.cachedTexts(), 1);
    const auto firstNumber = measurer.measure(style, QStringLiteral("100000"), 120, 30);
    measurer.measure(style, QStringLiteral("100000"), 120, 30);

    // Numbers that come once each take no room at all.
    for (int n = 1; n <= 5000; ++n) {
        measurer.measure(style, QString::number(200000 + n), 120, 30);
    }
    EXPECT_EQ(measurer.cachedTexts(), 2);

    // A text that comes back long after is kept from its second time on as well.
    const QString later = QStringLiteral("1403/12/29");
    measurer.measure(style, later, 120, 30);
    for (int n = 1; n <= 300; ++n) {
        measurer.measure(style, QString::number(300000 + n), 120, 30);
    }
    const auto second = measurer.measure(style, later, 120, 30);
    const auto third = measurer.measure(style, later, 120, 30);
    EXPECT_EQ(third.Lines[0].Glyphs.constData(), second.Lines[0].Glyphs.constData());
    EXPECT_EQ(measurer.cachedTexts(), 3);

    // Numbers that come twice each are kept, and turn the cache over many times.
    constexpr int Distinct = 30000;
    qsizetype most = 0;
    for (int n = 1; n <= Distinct; ++n) {
        const QString number = QString::number(100000 + n);
        measurer.measure(style, number, 120, 30);
        measurer.measure(style, number, 120, 30);
        if (n % 50 == 0) {
            const auto again = measurer.measure(style, repeated, 120, 30);
            ASSERT_EQ(again.Lines.size(), 1u);
            // The same list of runs: found in the cache, not broken again.
            ASSERT_EQ(again.Lines[0].Glyphs.constData(), first.Lines[0].Glyphs.constData()) << n;
        }
        most = std::max(most, measurer.cachedTexts());
    }
    EXPECT_LT(most, Distinct / 2);
    EXPECT_GT(most, 100);

    const auto number = measurer.measure(style, QStringLiteral("100000"), 120, 30);
    ASSERT_EQ(number.Lines.size(), 1u);
    EXPECT_NE(number.Lines[0].Glyphs.constData(), firstNumber.Lines[0].Glyphs.constData());
    EXPECT_EQ(number.Lines[0].Box, firstNumber.Lines[0].Box);
    EXPECT_EQ(number.Lines[0].Glyphs, firstNumber.Lines[0].Glyphs);
    EXPECT_EQ(number.Lines[0].Glyphs[0].boundingRect(),
              firstNumber.Lines[0].Glyphs[0].boundingRect());

    measurer.clearCache();
    EXPECT_EQ(measurer.cachedTexts(), 0);
}

// Runs of numbers carry the box of their glyphs' ink, as a run that works it out from its glyphs
// gives it.
TEST(TextMeasurer, NumberRunsCarryTheBoxOfTheirGlyphs) {
    TrptTextMeasurer measurer;
    for (const auto& [text, rightToLeft] : NumberCells()) {
        const auto result =
            measurer.measure(StyleOf(TrptTextHAlign::Left, rightToLeft), text, 300, 40);
        ASSERT_EQ(result.Lines.size(), 1u);
        ASSERT_EQ(result.Lines[0].Glyphs.size(), 1);
        const QGlyphRun& run = result.Lines[0].Glyphs[0];
        QGlyphRun plain;
        plain.setRawFont(run.rawFont());
        plain.setGlyphIndexes(run.glyphIndexes());
        plain.setPositions(run.positions());
        EXPECT_EQ(run.boundingRect(), plain.boundingRect()) << text.toStdString();
        EXPECT_FALSE(run.boundingRect().isEmpty()) << text.toStdString();
    }
}

// The lines of one text as one QTextLayout of the whole paragraph breaks it: the way every text
// was broken before long runs were laid out apart.
struct OracleLine {
    qsizetype Start = 0;
    qsizetype Length = 0;
    double Width = 0;
    std::vector<std::pair<long long, quint32>> Glyphs;  // x in thousandths, glyph; left to right
};

// What a line draws: each glyph at its place, in the order of the places (the runs of a line may
// come in another order when it was laid out in another piece).
std::vector<std::pair<long long, quint32>> Drawn(const QList<QGlyphRun>& runs, double x0) {
    std::vector<std::pair<long long, quint32>> glyphs;
    for (const QGlyphRun& run : runs) {
        for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i) {
            glyphs.emplace_back(std::llround((run.positions()[i].x() - x0) * 1000),
                                run.glyphIndexes()[i]);
        }
    }
    std::sort(glyphs.begin(), glyphs.end());
    return glyphs;
}

std::vector<OracleLine> WholeParagraphLines(const TrptPreparedStyle& style, const QString& text,
                                            double available) {
    const QFont font = makeReportFont(style.Font);
    QTextLayout layout(TrptFontForms(font).convert(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    option.setAlignment(style.HAlign == TrptTextHAlign::Justify
                            ? Qt::AlignJustify
                            : Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
    }
    layout.endLayout();
    std::vector<OracleLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth(),
                         Drawn(line.glyphRuns(), line.x())});
    }
    return lines;
}

TEST(TextMeasurer, RunsWithoutSpacesWiderThanTheBoxBreakAsTheWholeParagraphWould) {
    const QString persianRun = QStringLiteral("بریکرخط").repeated(300);
    struct Case {
        const char* Name;
        QString Text;
        TrptTextHAlign Align;
        bool RightToLeft;
        double BoxWidth;
    };
    const Case cases[] = {
        {"latin run between words",
         QStringLiteral("ab cd ") + QString(2000, u'x') + QStringLiteral(" ef gh ij"),
         TrptTextHAlign::Left, false, 120},
        {"persian run between words",
         QStringLiteral("نام بریکر ") + persianRun + QStringLiteral(" خط یک"),
         TrptTextHAlign::Right, true, 213},
        {"two runs side by side", persianRun + u' ' + persianRun, TrptTextHAlign::Center, true, 90},
        {"a run of digits and letters", QStringLiteral("12ab/").repeated(400),
         TrptTextHAlign::Right, true, 150},
        {"a run that is the paragraph", QString(3000, u'w'), TrptTextHAlign::Justify, false, 100},
        {"long runs that fit their box",
         QString(100, u'i') + u' ' + QString(100, u'j') + u' ' + QString(100, u'l'),
         TrptTextHAlign::Left, false, 400},
        // The line breaking rules allow no break before ')', even after a space; Qt does.
        {"a space before closing brackets",
         QStringLiteral("ab ") + QString(64, u')') + QStringLiteral("wi ") + QString(70, u'x') +
             QStringLiteral("\t") + QString(70, u']'),
         TrptTextHAlign::Left, false, 80},
        // Spaces hang past the line's end: the line before the run takes all of it, and no
        // empty line follows.
        {"a long run of spaces", QString(17, u' ') + QString(8, QChar(0x200B)) + QString(84, u' '),
         TrptTextHAlign::Left, true, 120},
        {"a box narrower than a letter", QString(300, u'm'), TrptTextHAlign::Left, false, 7},
        // The run's last word fits by its advances, and only the ink of its last letter (a final
        // reh) reaches past the box: the whole paragraph keeps that word in one line, where
        // breaking anywhere would put the letter on a line of its own.
        {"a run whose tail fits but for its ink",
         QStringLiteral("،،،،،!،،،،،،،،،ککککککککککککککککککککککbaaaaaa1،،،،،،!،،،،،،،،،،کر "),
         TrptTextHAlign::Right, true, 26},
        // The same with tabs after the run: its last word keeps to its line with the first tab,
        // and the second tab, which does not fit, starts the next line.
        {"a run whose tail fits but for its ink, then tabs",
         QStringLiteral("۲۲۲a") + QString(51, QChar(0x06CC)) + QStringLiteral("baaa") +
             QString(4, QChar(0x06CC)) + QStringLiteral("\t\t"),
         TrptTextHAlign::Right, true, 26},
        // The line breaking rules of a layout that starts inside a number read a break into
        // ".۲" that the whole paragraph has not: the run's tail is laid out again from a line
        // whose analysis agrees with the paragraph's.
        {"a run's tail that reads a break the paragraph has not",
         QStringLiteral("،،،aaaaa1کک") + QString(36, QChar(0x0631)) + QStringLiteral("aa") +
             QString(12, QChar(0x0631)) + QStringLiteral("۲۲۲ .۲"),
         TrptTextHAlign::Left, true, 26},
        {"the same before a run of its own",
         QStringLiteral("،،،aaaaa1کک") + QString(36, QChar(0x0631)) + QStringLiteral("aa") +
             QString(12, QChar(0x0631)) + QStringLiteral("۲۲۲ .۲ ") + QString(80, QChar(0x06A9)),
         TrptTextHAlign::Left, true, 26},
        {"latin digits, left to right", QString(70, u'w') + QStringLiteral("222 .2 ab"),
         TrptTextHAlign::Left, false, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TrptPreparedStyle style = StyleOf(c.Align, c.RightToLeft);
        TrptTextMeasurer measurer;
        const auto result = measurer.measure(style, c.Text, c.BoxWidth, 40);
        const double available = c.BoxWidth - 2 * style.GapX;
        const std::vector<OracleLine> expected = WholeParagraphLines(style, c.Text, available);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(result.Lines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const TrptPreparedLine& line = result.Lines[i];
            EXPECT_EQ(line.Start, expected[i].Start) << i;
            EXPECT_EQ(line.Length, expected[i].Length) << i;
            if (c.Align != TrptTextHAlign::Justify) {
                EXPECT_NEAR(line.Box.width(), expected[i].Width, 1e-3) << i;
            }
            EXPECT_EQ(Drawn(line.Glyphs, 0), expected[i].Glyphs) << i;
        }
    }
}

// Qt's line breaking rules read a number before a space and a separator ("۲ .۲" breaks before
// the last digit when the layout starts at the first, "۲۲ .۲" does not), so where the tail of a
// long run is laid out again from a line inside it, the line it starts at decides its breaks.
// Numbers of this kind at the end of a run, and between two runs, in boxes of every width that
// puts the line starts at another place in them, in both directions.
TEST(TextMeasurer, NumbersAfterALongRunBreakAsTheWholeParagraphWould) {
    const QString persianDigits = QStringLiteral("۲۱۳");
    const QString latinDigits = QStringLiteral("213");
    const QString persianRun = QString(70, QChar(0x0631));
    const QString latinRun = QString(70, u'w');
    for (const bool rightToLeft : {true, false}) {
        const QString& run = rightToLeft ? persianRun : latinRun;
        const QString& digits = rightToLeft ? persianDigits : latinDigits;
        // d stands for a digit; each shape after the run, then the same with a run after it.
        for (const char* shape : {"d .d", "dd .d", "ddd .d", "d ,d", "d /d", "d .dd", "d .d .d",
                                  "dd .d d .d", "d  .d"}) {
            QString number;
            for (const char* c = shape; *c != 0; ++c) {
                number += *c == 'd' ? digits[number.size() % digits.size()] : QChar(*c);
            }
            for (const QString& text : {run + number, run + number + u' ' + run}) {
                for (double boxWidth = 16; boxWidth <= 60; boxWidth += 2) {
                    const TrptPreparedStyle style = StyleOf(TrptTextHAlign::Left, rightToLeft);
                    TrptTextMeasurer measurer;
                    const auto result = measurer.measure(style, text, boxWidth, 40);
                    const std::vector<OracleLine> expected =
                        WholeParagraphLines(style, text, boxWidth - 2 * style.GapX);
                    std::string got;
                    std::string want;
                    for (const TrptPreparedLine& line : result.Lines) {
                        got += ' ' + std::to_string(line.Start) + '+' + std::to_string(line.Length);
                    }
                    for (const OracleLine& line : expected) {
                        want +=
                            ' ' + std::to_string(line.Start) + '+' + std::to_string(line.Length);
                    }
                    EXPECT_EQ(got, want)
                        << number.toStdString() << (text.size() > 80 ? " + run" : "") << ", box "
                        << boxWidth << (rightToLeft ? " rtl" : " ltr");
                }
            }
        }
    }
}

}  // namespace
}  // namespace report_engine

namespace report_engine {
namespace {

// Outputs never lay text out: every line that holds text comes with its glyphs, and the text as
// drawn (its presentation forms) comes with the lines, index for index.
TEST(TextMeasurer, EveryLineWithTextCarriesItsGlyphsAndTheDrawnText) {
    struct Case {
        QString Text;
        TrptTextHAlign Align;
        int Rotation;
        bool Shaped;  // the drawn text differs from the text
    };
    const Case cases[] = {
        {QStringLiteral("1399/01/02"), TrptTextHAlign::Left, 0, false},
        {QStringLiteral("نام بریکر / شماره بریکر"), TrptTextHAlign::Center, 0, true},
        {QStringLiteral("اولین/آخرین \nعملکرد ثبت شده"), TrptTextHAlign::Right, 0, true},
        {QStringLiteral("یک متن بلند که در ستون باریک چند خط می شود"), TrptTextHAlign::Justify, 0,
         true},
        {QStringLiteral("رديف"), TrptTextHAlign::Center, 90, true},
        {QStringLiteral("   \n\nab  cd"), TrptTextHAlign::Left, 0, false},
    };
    TrptTextMeasurer measurer;
    for (const Case& c : cases) {
        const TrptPreparedStyle style = StyleOf(c.Align, true, c.Rotation);
        for (const double height : {40.0, 120.0}) {
            const auto measured = measurer.measure(style, c.Text, 90, height);
            const auto again = measurer.measureAgain(style, measured, c.Text, 90, height + 30);
            for (const auto* result : {&measured, &again}) {
                // Kept only where it differs from the text, index for index.
                if (c.Shaped) {
                    EXPECT_EQ(result->Drawn.size(), c.Text.size()) << c.Text.toStdString();
                    EXPECT_NE(result->Drawn, c.Text) << c.Text.toStdString();
                } else {
                    EXPECT_TRUE(result->Drawn.isEmpty()) << c.Text.toStdString();
                }
                ASSERT_FALSE(result->Lines.empty());
                for (const TrptPreparedLine& line : result->Lines) {
                    if (line.Length > 0) {
                        EXPECT_FALSE(line.Glyphs.isEmpty())
                            << c.Text.toStdString() << " line at " << line.Start;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace report_engine

namespace report_engine {
namespace {

// The lines of a paragraph as one QTextLayout of it gives them, with the options the measurer
// breaks in, and the line's glyph runs as they are (their boxes and flags too).
struct LayoutLine {
    qsizetype Start = 0;
    qsizetype Length = 0;
    double Width = 0;
    QList<QGlyphRun> Glyphs;
};

std::vector<LayoutLine> ParagraphLines(const TrptPreparedStyle& style, const QString& text,
                                       qsizetype from, double available) {
    const QFont font = makeReportFont(style.Font);
    QTextLayout layout(TrptFontForms(font).convert(text), font);
    QTextOption option;
    option.setWrapMode(style.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(style.WordWrap ? available : 1e9);
    }
    layout.endLayout();
    std::vector<LayoutLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QList<QGlyphRun> runs = line.glyphRuns();
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& position : positions) {
                position -= QPointF(line.x(), line.y());
            }
            run.setPositions(positions);
        }
        lines.push_back(
            {from + line.textStart(), line.textLength(), line.naturalTextWidth(), runs});
    }
    return lines;
}

// Paragraphs end at line feeds; an empty one is an empty line.
std::vector<LayoutLine> LayoutLines(const TrptPreparedStyle& style, const QString& text,
                                    double available) {
    std::vector<LayoutLine> lines;
    qsizetype from = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        if (paragraph.isEmpty()) {
            lines.push_back({from, 0, 0, {}});
        }
        for (LayoutLine& line : ParagraphLines(style, paragraph, from, available)) {
            lines.push_back(std::move(line));
        }
        from += paragraph.size() + 1;
    }
    return lines;
}

// Every line of the text as the layout gives it, to the last bit: the pages, the PDF and the
// page cache must not tell a line built from learnt words from one the layout made.
void ExpectLayoutLines(TrptTextMeasurer& measurer, const TrptPreparedStyle& style,
                       const QString& text, double boxWidth) {
    SCOPED_TRACE(text.toStdString() + " in " + std::to_string(boxWidth) +
                 (style.WordWrap ? " wrapped" : " unwrapped"));
    const auto result = measurer.measure(style, text, boxWidth, 40);
    const double available = boxWidth - 2 * style.GapX;
    const std::vector<LayoutLine> expected = LayoutLines(style, text, available);
    ASSERT_EQ(result.Lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TrptPreparedLine& line = result.Lines[i];
        EXPECT_EQ(line.Start, expected[i].Start) << i;
        EXPECT_EQ(line.Length, expected[i].Length) << i;
        EXPECT_EQ(line.Box.width(), expected[i].Width) << i;
        ASSERT_EQ(line.Glyphs.size(), expected[i].Glyphs.size()) << i;
        for (qsizetype r = 0; r < line.Glyphs.size(); ++r) {
            const QGlyphRun& got = line.Glyphs[r];
            const QGlyphRun& want = expected[i].Glyphs[r];
            EXPECT_EQ(got.glyphIndexes(), want.glyphIndexes()) << i << " run " << r;
            EXPECT_EQ(got.positions(), want.positions()) << i << " run " << r;
            EXPECT_EQ(got.boundingRect(), want.boundingRect()) << i << " run " << r;
            EXPECT_EQ(got.flags(), want.flags()) << i << " run " << r;
            EXPECT_EQ(got.rawFont(), want.rawFont()) << i << " run " << r;
        }
    }
}

// Breaker names: a few words that repeat, then the breaker's number. Every kind and place of the
// demo substation, numbers of one to nine digits, in the report's column and in boxes where the
// name only just fits, or does not, in every alignment but justified.
TEST(TextMeasurer, WordsBeforeANumberGiveTheLinesOfTheTextLayout) {
    const QStringList kinds = {QStringLiteral("فیدر خروجی"), QStringLiteral("ورودی ترانس"),
                               QStringLiteral("کوپلاژ"),     QStringLiteral("بانک خازنی"),
                               QStringLiteral("ترانس زمین"), QStringLiteral("باس سکشن"),
                               QStringLiteral("فیدر خط"),    QStringLiteral("ترانس مصرف داخلی")};
    const QStringList places = {QStringLiteral("شهریار"),    QStringLiteral("اسلامشهر"),
                                QStringLiteral("رباط کریم"), QStringLiteral("کرج"),
                                QStringLiteral("ملارد"),     QStringLiteral("قدس")};
    const QStringList numbers = {QStringLiteral("0"),       QStringLiteral("7"),
                                 QStringLiteral("42"),      QStringLiteral("1234"),
                                 QStringLiteral("99999"),   QStringLiteral("123456789"),
                                 QStringLiteral("10203040")};
    // Sizes whose advances round differently to the layout's fixed-point steps.
    const double heights[] = {13, 9, 17.5};
    TrptTextMeasurer measurer;
    for (const TrptTextHAlign align :
         {TrptTextHAlign::Center, TrptTextHAlign::Right, TrptTextHAlign::Left}) {
        for (const double height : heights) {
            TrptPreparedStyle style = StyleOf(align, true);
            style.GapX = 1;
            style.Font.Height = height;
            for (const QString& kind : kinds) {
                for (const QString& place : places) {
                    for (const QString& number : numbers) {
                        const QString name = kind + u' ' + place + u' ' + number;
                        style.WordWrap = true;
                        // The report's column, boxes about the name's own width, a narrow one.
                        for (const double box : {213.35856826, 160.0, 135.0, 120.0, 60.0}) {
                            ExpectLayoutLines(measurer, style, name, box);
                        }
                        style.WordWrap = false;
                        ExpectLayoutLines(measurer, style, name, 60);
                    }
                }
            }
        }
    }
    // The glyphs of each group of words were learnt once per size and served every name after.
    EXPECT_EQ(measurer.learntWords(), kinds.size() * places.size() * std::size(heights));
}

// Words of random letters before random numbers: letters of every joining kind, hamzas, lam with
// alef, the kashida and marks on letters, in boxes wide and narrow, in every alignment but
// justified, wrapped and not.
TEST(TextMeasurer, RandomWordsBeforeANumberGiveTheLinesOfTheTextLayout) {
    const QString letters = QStringLiteral("ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهیءآأؤإئةكيىۀ");
    const QString marks = QStringLiteral("\u064B\u064E\u064F\u0650\u0651\u0652\u0670");
    std::mt19937 random(1403);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TrptTextMeasurer measurer;
    for (int n = 0; n < 600; ++n) {
        QString text;
        const int words = 1 + below(4);
        for (int w = 0; w < words; ++w) {
            if (w > 0) {
                text += u' ';
            }
            const int length = 1 + below(7);
            for (int l = 0; l < length; ++l) {
                switch (below(12)) {
                    case 0:
                        text += QStringLiteral("لا");
                        break;
                    case 1:
                        if (l > 0) {
                            text += QChar(0x0640);  // kashida
                        }
                        break;
                    case 2:
                        if (l > 0) {
                            text += marks[below(static_cast<int>(marks.size()))];
                        }
                        break;
                    default:
                        text += letters[below(static_cast<int>(letters.size()))];
                        break;
                }
            }
        }
        text += u' ';
        const int digits = 1 + below(12);
        for (int d = 0; d < digits; ++d) {
            text += QChar(u'0' + below(10));
        }
        const TrptTextHAlign aligns[] = {TrptTextHAlign::Center, TrptTextHAlign::Right,
                                         TrptTextHAlign::Left};
        TrptPreparedStyle style = StyleOf(aligns[below(3)], true);
        style.Font.Height = 9 + below(10);
        style.WordWrap = below(4) != 0;
        ExpectLayoutLines(measurer, style, text, 30 + below(240));
    }
    EXPECT_GT(measurer.learntWords(), 100);
}

// A line of numbers that recurs in texts that differ (a counter's cell: its count, then the
// date) is made once and its glyphs shared; it is the line that measuring it alone gives, and a
// box too narrow for it still breaks it.
TEST(TextMeasurer, ALineOfNumbersInTextsThatDifferIsMadeOnceAndShared) {
    struct Case {
        QString First;
        QString Second;
        double SecondBox;
        bool Shared;  // the second text's line of the date shares the first's glyphs
    };
    const Case cases[] = {
        {QStringLiteral("624\n1403/01/02"), QStringLiteral("1151\n1403/01/02"), 90, true},
        {QStringLiteral("1403/01/02"), QStringLiteral("7/8/9\n1403/01/02"), 90, true},
        {QStringLiteral("1403/01/02\n12"), QStringLiteral("1403/01/02\n13"), 90, true},
        // Too narrow for the date: broken anywhere, as it would be alone.
        {QStringLiteral("624\n1403/01/02"), QStringLiteral("1151\n1403/01/02"), 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Second.toStdString());
        const TrptPreparedStyle style = StyleOf(TrptTextHAlign::Right, true);
        TrptTextMeasurer measurer;
        const auto first = measurer.measure(style, c.First, 90, 60);
        const auto second = measurer.measure(style, c.Second, c.SecondBox, 60);
        TrptTextMeasurer fresh;
        const auto alone = fresh.measure(style, c.Second, c.SecondBox, 60);
        ASSERT_EQ(second.Lines.size(), alone.Lines.size());
        for (std::size_t i = 0; i < alone.Lines.size(); ++i) {
            EXPECT_EQ(second.Lines[i].Box, alone.Lines[i].Box) << i;
            EXPECT_EQ(second.Lines[i].Start, alone.Lines[i].Start) << i;
            EXPECT_EQ(second.Lines[i].Length, alone.Lines[i].Length) << i;
            EXPECT_EQ(second.Lines[i].Glyphs, alone.Lines[i].Glyphs) << i;
        }
        const QString date = QStringLiteral("1403/01/02");
        auto lineOf = [&date](const TrptTextMeasurer::Result& result, const QString& text) {
            const auto at = static_cast<std::uint32_t>(text.indexOf(date));
            for (const TrptPreparedLine& line : result.Lines) {
                if (line.Start == at) {
                    return &line;
                }
            }
            return static_cast<const TrptPreparedLine*>(nullptr);
        };
        const TrptPreparedLine* firstDate = lineOf(first, c.First);
        const TrptPreparedLine* secondDate = lineOf(second, c.Second);
        ASSERT_NE(firstDate, nullptr);
        ASSERT_NE(secondDate, nullptr);
        EXPECT_EQ(firstDate->Glyphs.constData() == secondDate->Glyphs.constData(), c.Shared);
        if (c.Shared) {
            EXPECT_EQ(secondDate->Length, date.size());
        } else {
            // The date (about 70 wide) cannot stand in one line of 34.
            EXPECT_LT(secondDate->Length, date.size());
            EXPECT_GT(second.Lines.size(), 2u);
        }
    }
    // Lines in another font are its own.
    TrptTextMeasurer measurer;
    TrptPreparedStyle style = StyleOf(TrptTextHAlign::Right, true);
    const auto small = measurer.measure(style, QStringLiteral("1\n1403/01/02"), 150, 60);
    style.Font.Height = 16;
    const auto large = measurer.measure(style, QStringLiteral("2\n1403/01/02"), 150, 60);
    ASSERT_EQ(small.Lines.size(), 2u);
    ASSERT_EQ(large.Lines.size(), 2u);
    EXPECT_NE(small.Lines[1].Glyphs.constData(), large.Lines[1].Glyphs.constData());
    EXPECT_GT(large.Lines[1].Box.width(), small.Lines[1].Box.width());
}

// Texts near a breaker name's shape that the learnt words must not serve, or must serve as the
// layout would: other digits, marks, joiners, doubled or leading spaces, Latin, a number first,
// lam with alef, a reading start on the left.
TEST(TextMeasurer, TextsLikeANameGiveTheLinesOfTheTextLayout) {
    struct Case {
        QString Text;
        bool RightToLeft;
    };
    const Case cases[] = {
        {QStringLiteral("فیدر خط ۱۲۳"), true},   {QStringLiteral("فیدر خط ١٢٣"), true},
        {QStringLiteral("فیدرِ خطّ 123"), true},   {QStringLiteral("مصرف\u200Cداخلی 12"), true},
        {QStringLiteral("فیدر  خط 12"), true},   {QStringLiteral(" فیدر خط 12"), true},
        {QStringLiteral("فیدر خط  12"), true},   {QStringLiteral("feeder 12"), true},
        {QStringLiteral("فیدر line 12"), true},  {QStringLiteral("12 فیدر خط"), true},
        {QStringLiteral("کلاس بالا 456"), true}, {QStringLiteral("فیدر خط 12"), false},
        {QStringLiteral("فیدر خط 12 "), true},   {QStringLiteral("فیدر خط 12.5"), true},
        {QStringLiteral("فیدر، خط 12"), true},   {QStringLiteral("فیدر خط 12\nکرج 7"), true},
        {QStringLiteral("ی 1"), true},
    };
    TrptTextMeasurer measurer;
    for (const Case& c : cases) {
        TrptPreparedStyle style = StyleOf(TrptTextHAlign::Center, c.RightToLeft);
        for (const bool wrap : {true, false}) {
            style.WordWrap = wrap;
            for (const double box : {213.0, 70.0, 40.0}) {
                ExpectLayoutLines(measurer, style, c.Text, box);
            }
        }
    }
}

}  // namespace
}  // namespace report_engine
