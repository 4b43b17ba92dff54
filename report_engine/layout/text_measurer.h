#pragma once

#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/prepared_report.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace report_engine {

// The font an item is measured and drawn with: pixel size in report units, hinting off so that
// advances scale exactly and a line breaks in the same place at every resolution.
QFont makeReportFont(const TrptPreparedFont& font);

// Breaks an item's text into lines inside its box, with the gaps, line spacing, alignment, reading
// direction and rotation of its style, and says how high the box must be to show every line.
// Breaks are kept per style, width and text, since the values of a column repeat a great deal.
class TrptTextMeasurer {
    struct Breaks;

public:
    struct Result {
        std::vector<TrptPreparedLine> Lines;
        // The text in the forms it is drawn in; empty when that is the text
        // (TrptPreparedItem::Drawn).
        QString Drawn;
        // Extent of the box across the lines (its height, unless turned) that shows every line.
        double NeededHeight = 0;
        // The breaks the lines were placed from.
        std::shared_ptr<const Breaks> Source;
    };

    // Lays text out in a box of the given size (as it stands on the page, before turning).
    Result measure(const TrptPreparedStyle& style, const QString& text, double boxWidth,
                   double boxHeight);
    // The same text as measured before, in a box of the same width and another height.
    Result measureAgain(const TrptPreparedStyle& style, const Result& measured, const QString& text,
                        double boxWidth, double boxHeight);

    // Measures as measure() does but places no lines (Lines stays empty): for a caller that
    // learns the box's final height only after measuring, and places the lines once, by
    // placeLines, when it knows it.
    Result measureBreaks(const TrptPreparedStyle& style, const QString& text, double boxWidth,
                         double boxHeight);
    // The lines of a text measured before (by measureBreaks or measure), placed in a box of the
    // same width and the given height: the Lines that measureAgain would give.
    std::vector<TrptPreparedLine> placeLines(const TrptPreparedStyle& style, const Result& measured,
                                             const QString& text, double boxWidth,
                                             double boxHeight);

    void clearCache() {
        m_cache.clear();
        m_older.clear();
        std::fill(m_seen.begin(), m_seen.end(), 0);
        std::fill(m_recent.begin(), m_recent.end(), Recent{});
    }
    // Distinct texts whose breaks are kept now (for tests).
    qsizetype cachedTexts() const { return m_cache.size() + m_older.size(); }
    // Groups of words before a number whose glyphs are kept, over every font (for tests).
    qsizetype learntWords() const;

private:
    struct FontInfo {
        QFont Font;
        QRawFont Raw;
        TrptFontForms Forms;
        // An empty run in Raw: a run made from it takes the font without a font of its own
        // made first and dropped.
        QGlyphRun EmptyRun;
        double Ascent = 0;
        double Height = 0;
        // Room to spare in a line, beyond the ink of its glyphs, for a line that the layout
        // surely does not break.
        double BreakMargin = 0;
        // Glyph and advance of the characters that simpleWidth handles, 0 when unknown yet.
        std::array<quint32, 128> Glyph{};
        std::array<double, 128> Advance{};
        std::array<double, 128> Overhang{};  // ink past the advance when the glyph ends a line
        std::array<QRectF, 128> Ink{};       // the glyph's box as QRawFont::boundingRect gives it
        std::array<bool, 128> Known{};
        // The advance of a digit and its ink past it as a text layout gives them (in its own
        // fixed-point steps), for the numbers after words; valid where Known.
        std::array<double, 128> LineAdvance{};
        std::array<double, 128> LineOverhang{};
        // Words read right to left, then a space and a number (a breaker's name): the words'
        // glyphs, learnt once from a layout of the words and one digit, by the words in the
        // forms they are drawn in, space included.
        struct WordsBeforeNumber {
            bool Usable = false;
            QGlyphRun Words;   // placed from x 0, box at x 0
            QGlyphRun Number;  // no glyphs: the font and flags of the number's run, and its box
        };
        QHash<QString, WordsBeforeNumber> Words;
        // Lines that simpleLine took lately, by the hash of their text, one per slot (made
        // when first needed): dates and states recur in texts that differ, as the second line
        // of a counter's cell. Lines of the same text share their glyphs.
        struct SimpleLine {
            std::size_t Hash = 0;
            QString Text;
            QList<QGlyphRun> Glyphs;
            double Width = 0;
        };
        std::vector<SimpleLine> SimpleLines;
    };
    // All that the breaks depend on: font, wrapping, direction, alignment, gap, spacing and
    // width (lengths in thousandths, so that equal boxes meet), then the text. Its hash is worked
    // out once, by seal(), when the key is made: the cache, the older generation and the recent
    // texts look the same key up in turn, and a probe that meets another text is told apart by
    // the hash without reading either string.
    struct Key {
        std::size_t Hash = 0;
        QString FontName;
        qint64 FontHeight = 0;
        qint64 GapX = 0;
        qint64 LineSpacing = 0;
        qint64 Available = 0;
        int Flags = 0;
        QString Text;

        void seal() {
            Hash = qHashMulti(0, Text, FontName, FontHeight, GapX, LineSpacing, Available, Flags);
        }
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) { return key.Hash ^ seed; }
    };
    // The lines, x placed, y from the first line's top. The first is kept in place, since most
    // texts (numbers above all) have one line and need no list of their own.
    struct Breaks {
        TrptPreparedLine First;
        std::vector<TrptPreparedLine> More;
        QString Drawn;
        int LineCount = 0;
        double FontHeight = 0;

        void add(const TrptPreparedLine& line) {
            if (LineCount == 0) {
                First = line;
            } else {
                More.push_back(line);
            }
            ++LineCount;
        }
        TrptPreparedLine& last() { return More.empty() ? First : More.back(); }
    };
    FontInfo& fontInfo(const TrptPreparedFont& font);
    std::shared_ptr<const Breaks> breaksFor(const TrptPreparedStyle& style, const QString& text,
                                            double frameWidth);
    Breaks breakText(const TrptPreparedStyle& style, const QString& text, double available);
    // The state of one text's breaking (text_measurer.cpp).
    class LineBreaker;
    // Numbers and dates (digits joined by / . , :) read left to right in either direction and need
    // no shaping: their glyphs and advances come straight from the font. False for other text.
    // Gives the width such a line takes.
    bool simpleLine(FontInfo& font, QStringView text, double& width);
    // The line of a text that simpleLine takes, from the lines kept with the font or made and
    // kept there; null for other text.
    const FontInfo::SimpleLine* simpleLineOf(FontInfo& font, QStringView text);
    // The glyphs of a text that simpleLine took.
    static QGlyphRun simpleRun(const FontInfo& font, QStringView text);
    // Words in a right-to-left paragraph, a space and a number ("فیدر خط 12"), one line in the
    // box: the glyphs the text layout gives them, from the words' glyphs learnt once and the
    // digits' advances. False for other text (and then the text layout breaks it). drawn is the
    // paragraph in the forms it is drawn in.
    bool wordsAndNumber(FontInfo& font, const TrptPreparedStyle& style, QStringView text,
                        QStringView drawn, double available, double& width,
                        QList<QGlyphRun>& glyphs);
    // The glyphs of words (drawn forms, the space after them included) before a number, learnt
    // now or before; not Usable when a number after them does not simply follow them.
    static const FontInfo::WordsBeforeNumber& learnWords(FontInfo& font, QStringView words);
    // The box of the ink of such glyphs at the given places.
    static QRectF inkOf(const FontInfo& font, QStringView text, const QList<QPointF>& positions);

    // Places the breaks in a frame (the box, turned with the text) of the given height.
    Result place(const TrptPreparedStyle& style, std::shared_ptr<const Breaks> breaks,
                 double frameHeight) const;
    // The top of the first line in a frame of the given height, and the height the lines need.
    static double blockHeight(const TrptPreparedStyle& style, const Breaks& breaks);
    static double firstTop(const TrptPreparedStyle& style, const Breaks& breaks,
                           double frameHeight);
    static std::vector<TrptPreparedLine> placedLines(const TrptPreparedStyle& style,
                                                     const Breaks& breaks, double frameHeight);

    std::vector<std::pair<TrptPreparedFont, std::unique_ptr<FontInfo>>> m_fonts;
    std::size_t m_lastFont = 0;
    // Two generations of the texts that came more than once: when the newer fills up it becomes
    // the older and the one before goes; a text found in the older moves to the newer. Texts that
    // keep coming stay however long the report is.
    QHash<Key, std::shared_ptr<const Breaks>> m_cache;
    QHash<Key, std::shared_ptr<const Breaks>> m_older;
    // Hashes of texts measured once lately (0: none), one per slot; a text whose hash is in its
    // slot when it comes again goes into the cache.
    static constexpr std::size_t SeenSlots = 8192;
    static constexpr std::size_t RecentSlots = 256;
    static_assert((SeenSlots & (SeenSlots - 1)) == 0 && (RecentSlots & (RecentSlots - 1)) == 0);
    std::vector<std::size_t> m_seen = std::vector<std::size_t>(SeenSlots);
    // The texts measured for the first time lately, with their breaks, one per slot: a text that
    // comes again soon after is kept without being broken again.
    struct Recent {
        std::size_t Hash = 0;
        Key Text;
        std::shared_ptr<const Breaks> Measured;
    };
    std::vector<Recent> m_recent = std::vector<Recent>(RecentSlots);
};

}  // namespace report_engine
