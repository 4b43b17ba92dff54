#include "report_engine/layout/text_measurer.h"

#include "report_engine/layout/arabic_forms.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace report_engine {

namespace {

// Distinct texts in one generation of the cache: memory is bounded by this, not by the report's
// length, while the texts that repeat (names, states, dates) stay.
constexpr qsizetype MaxCachedTexts = 4096;

// Runs without a break shorter than this always took their share of a line cheaply.
constexpr qsizetype LongRunCharacters = 64;

// A space where Qt's line layout may end a line whatever the line breaking rules say.
bool breakableSpace(QChar c) {
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

}  // namespace

QFont makeReportFont(const TrptPreparedFont& font) {
    QFont q(font.Name);
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Height))));
    q.setBold(font.Bold);
    q.setItalic(font.Italic);
    q.setUnderline(font.Underline);
    q.setStrikeOut(font.StrikeOut);
    q.setHintingPreference(QFont::PreferNoHinting);
    // Shaping stays off: letters arrive in their presentation forms (see arabic_forms.h), and the
    // font's contextual substitutions would turn them into glyphs that a PDF cannot name.
    q.setStyleStrategy(QFont::PreferNoShaping);
    // Advances are the font's own, so that numbers can be measured glyph by glyph.
    q.setKerning(false);
    return q;
}

TrptTextMeasurer::FontInfo& TrptTextMeasurer::fontInfo(const TrptPreparedFont& font) {
    // The memos of a row mostly share one font: the one found last is tried first.
    if (m_lastFont < m_fonts.size() && m_fonts[m_lastFont].first == font) {
        return *m_fonts[m_lastFont].second;
    }
    for (std::size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts[i].first == font) {
            m_lastFont = i;
            return *m_fonts[i].second;
        }
    }
    auto info = std::make_unique<FontInfo>();
    info->Font = makeReportFont(font);
    info->Raw = QRawFont::fromFont(info->Font);
    info->Forms = TrptFontForms(info->Font);
    info->EmptyRun.setRawFont(info->Raw);
    const QFontMetricsF metrics(info->Font);
    info->Ascent = metrics.ascent();
    info->Height = metrics.ascent() + metrics.descent();
    info->BreakMargin = std::max(0.0, -metrics.minRightBearing()) + 1;
    m_fonts.emplace_back(font, std::move(info));
    m_lastFont = m_fonts.size() - 1;
    return *m_fonts.back().second;
}

bool TrptTextMeasurer::simpleLine(FontInfo& font, QStringView text, double& width) {
    if (text.isEmpty() || text.size() > 64 || !font.Raw.isValid()) {
        return false;
    }
    // Digits, with single separators between them: one left-to-right run in any paragraph.
    bool lastWasDigit = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        const bool separator = u == u'/' || u == u'.' || u == u',' || u == u':';
        if (!digit && !(separator && lastWasDigit)) {
            return false;
        }
        lastWasDigit = digit;
    }
    if (!lastWasDigit) {
        return false;
    }
    double x = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!font.Known[u]) {
            const QList<quint32> found = font.Raw.glyphIndexesForString(QString(c));
            if (found.size() != 1 || found[0] == 0) {
                return false;
            }
            const QList<QPointF> advance =
                font.Raw.advancesForGlyphIndexes(found, QRawFont::UseDesignMetrics);
            font.Glyph[u] = found[0];
            font.Advance[u] = advance.value(0).x();
            // A line's width as the text layout gives it takes in the ink of its last glyph past
            // the advance (a negative right bearing); the same character alone shows how much.
            QTextLayout alone(QString(c), font.Font);
            QTextOption option;
            option.setUseDesignMetrics(true);
            option.setWrapMode(QTextOption::NoWrap);
            alone.setTextOption(option);
            alone.setCacheEnabled(false);
            alone.beginLayout();
            QTextLine line = alone.createLine();
            alone.endLayout();
            font.Overhang[u] =
                line.isValid() ? std::max(0.0, line.naturalTextWidth() - font.Advance[u]) : 0.0;
            font.Ink[u] = font.Raw.boundingRect(found[0]);
            font.LineAdvance[u] = line.isValid() ? line.horizontalAdvance() : 0.0;
            font.LineOverhang[u] =
                line.isValid() ? std::max(0.0, line.naturalTextWidth() - font.LineAdvance[u]) : 0.0;
            font.Known[u] = true;
        }
        x += font.Advance[u];
    }
    // Digits run left to right in either direction: the last character is the rightmost glyph.
    width = x + font.Overhang[text.back().unicode()];
    return true;
}

namespace {

// Letters of Arabic script, their marks and presentation forms: one run read right to left,
// that a space and a number do not join. Not its digits, punctuation, number signs (which take
// the digits after them) or the marks of recitation.
bool arabicLetter(char16_t u) {
    return (u >= 0x0621 && u <= 0x065F) || (u >= 0x0670 && u <= 0x06D3) || u == 0x06D5 ||
           (u >= 0xFB50 && u <= 0xFBB1) || (u >= 0xFBD3 && u <= 0xFD3D) ||
           (u >= 0xFE70 && u <= 0xFE74) || (u >= 0xFE76 && u <= 0xFEFC);
}

}  // namespace

const TrptTextMeasurer::FontInfo::WordsBeforeNumber& TrptTextMeasurer::learnWords(
    FontInfo& font, QStringView words) {
    // Looked up without a copy of the words: almost every name finds its words learnt.
    const QString lookup = QString::fromRawData(words.data(), words.size());
    if (const auto found = font.Words.constFind(lookup); found != font.Words.constEnd()) {
        return *found;
    }
    // Names are made of a few words that repeat; a report of endless distinct words stops
    // learning them, before laying them out for nothing, and its texts take the layout.
    if (font.Words.size() >= 1024) {
        static const FontInfo::WordsBeforeNumber unusable;
        return unusable;
    }
    const QString key = words.toString();
    FontInfo::WordsBeforeNumber learnt;
    // The words with a digit after them, laid out as a whole paragraph would be: the digit's run
    // comes first (leftmost), then the words' run, one digit's advance on. Anything else (more
    // runs, another order, a width not made of the parts) and the words are left to the layout.
    QTextLayout layout(key + u'0', font.Font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::RightToLeft);
    option.setUseDesignMetrics(true);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e9);
    }
    const bool oneLine = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    if (oneLine && line.textLength() == key.size() + 1) {
        const QList<QGlyphRun> runs = line.glyphRuns();
        const double digit = font.LineAdvance[u'0'];
        if (runs.size() == 2 && runs[0].glyphIndexes() == QList<quint32>{font.Glyph[u'0']} &&
            !runs[0].flags().testFlag(QGlyphRun::RightToLeft) &&
            runs[1].flags().testFlag(QGlyphRun::RightToLeft) && line.x() == 0 &&
            runs[0].positions()[0].x() == 0 && runs[0].boundingRect().x() == 0 &&
            runs[0].boundingRect().width() == digit && runs[1].boundingRect().x() == digit &&
            line.naturalTextWidth() ==
                digit + runs[1].boundingRect().width() + font.LineOverhang[u'0']) {
            learnt.Words = runs[1];
            QList<QPointF> positions = learnt.Words.positions();
            for (QPointF& position : positions) {
                position.rx() -= digit;
            }
            learnt.Words.setPositions(positions);
            learnt.Words.setBoundingRect(runs[1].boundingRect().translated(-digit, 0));
            learnt.Number = runs[0];
            learnt.Number.setGlyphIndexes({});
            learnt.Number.setPositions({});
            learnt.Number.setBoundingRect(runs[0].boundingRect());
            learnt.Usable = true;
        }
    }
    return *font.Words.insert(key, std::move(learnt));
}

qsizetype TrptTextMeasurer::learntWords() const {
    qsizetype learnt = 0;
    for (const auto& [key, info] : m_fonts) {
        for (const FontInfo::WordsBeforeNumber& words : std::as_const(info->Words)) {
            learnt += words.Usable ? 1 : 0;
        }
    }
    return learnt;
}

bool TrptTextMeasurer::wordsAndNumber(FontInfo& font, const TrptPreparedStyle& style,
                                      QStringView text, QStringView drawn, double available,
                                      double& width, QList<QGlyphRun>& glyphs) {
    if (!style.RightToLeft || text.size() < 3 || text.size() > 64) {
        return false;
    }
    const qsizetype space = text.lastIndexOf(u' ');
    if (space < 1 || space + 1 == text.size() || space + 21 < text.size()) {
        return false;
    }
    const QStringView digits = text.mid(space + 1);
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    // Letters and single spaces between them: one run whose glyphs no space or digit changes.
    if (!arabicLetter(text[0].unicode()) || !arabicLetter(text[space - 1].unicode())) {
        return false;
    }
    for (qsizetype i = 1; i + 1 < space; ++i) {
        const char16_t u = text[i].unicode();
        if (!arabicLetter(u) && !(u == u' ' && text[i + 1] != u' ')) {
            return false;
        }
    }
    double raw = 0;
    if (!simpleLine(font, u"0", raw) || !simpleLine(font, digits, raw)) {
        return false;  // learns the digits' glyphs and advances
    }
    const FontInfo::WordsBeforeNumber& words = learnWords(font, drawn.first(space + 1));
    if (!words.Usable) {
        return false;
    }
    QList<quint32> numberGlyphs(digits.size());
    QList<QPointF> numberPositions(digits.size());
    const double y = words.Words.positions().value(0).y();
    double x = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const char16_t u = digits[i].unicode();
        numberGlyphs[i] = font.Glyph[u];
        numberPositions[i] = QPointF(x, y);
        x += font.LineAdvance[u];
    }
    const QRectF wordsBox = words.Words.boundingRect();
    width = x + wordsBox.width() + font.LineOverhang[digits.back().unicode()];
    // Well inside the box only: near its edge, where the layout would break is its own affair.
    if (style.WordWrap && width + font.BreakMargin > available) {
        return false;
    }
    QGlyphRun number = words.Number;
    number.setGlyphIndexes(numberGlyphs);
    number.setPositions(numberPositions);
    const QRectF numberBox = words.Number.boundingRect();
    number.setBoundingRect(QRectF(numberBox.x(), numberBox.y(), x, numberBox.height()));
    QGlyphRun letters = words.Words;
    QList<QPointF> positions = letters.positions();
    for (QPointF& position : positions) {
        position.rx() += x;
    }
    letters.setPositions(positions);
    letters.setBoundingRect(wordsBox.translated(x, 0));
    glyphs = {std::move(number), std::move(letters)};
    return true;
}

const TrptTextMeasurer::FontInfo::SimpleLine* TrptTextMeasurer::simpleLineOf(FontInfo& font,
                                                                             QStringView text) {
    constexpr std::size_t Slots = 2048;
    if (font.SimpleLines.empty()) {
        font.SimpleLines.resize(Slots);
    }
    const std::size_t textHash = qHash(text);
    const std::size_t hash = textHash | 1;  // 0 marks an empty slot
    FontInfo::SimpleLine& slot = font.SimpleLines[textHash & (Slots - 1)];
    if (slot.Hash == hash && slot.Text == text) {
        return &slot;
    }
    double width = 0;
    if (!simpleLine(font, text, width)) {
        return nullptr;
    }
    slot.Hash = hash;
    slot.Text = text.toString();
    slot.Glyphs = {simpleRun(font, text)};
    slot.Width = width;
    return &slot;
}

QRectF TrptTextMeasurer::inkOf(const FontInfo& font, QStringView text,
                               const QList<QPointF>& positions) {
    qreal minX = 0;
    qreal minY = 0;
    qreal maxX = 0;
    qreal maxY = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QRectF glyph = font.Ink[text[i].unicode()];
        glyph.translate(positions[i]);
        if (i == 0) {
            minX = glyph.left();
            minY = glyph.top();
            maxX = glyph.right();
            maxY = glyph.bottom();
        } else {
            minX = qMin(glyph.left(), minX);
            minY = qMin(glyph.top(), minY);
            maxX = qMax(glyph.right(), maxX);
            maxY = qMax(glyph.bottom(), maxY);
        }
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

QGlyphRun TrptTextMeasurer::simpleRun(const FontInfo& font, QStringView text) {
    QList<quint32> glyphs(text.size());
    QList<QPointF> positions(text.size());
    double x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        glyphs[i] = font.Glyph[u];
        positions[i] = QPointF(x, font.Ascent);
        x += font.Advance[u];
    }
    QGlyphRun run = font.EmptyRun;
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    // Worked out once here rather than from the glyphs at every reading of it, from the boxes
    // of the glyphs kept with the font: the union that QGlyphRun::boundingRect forms, step for
    // step, so that the box is the same to the last bit.
    run.setBoundingRect(inkOf(font, text, positions));
    return run;
}

namespace {

// The glyphs of a line, placed from its top-left corner, so that no output lays the text out again.
QList<QGlyphRun> glyphsFromLineCorner(const QTextLine& qline) {
    QList<QGlyphRun> runs = qline.glyphRuns();
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions) {
            position -= QPointF(qline.x(), qline.y());
        }
        run.setPositions(positions);
    }
    return runs;
}

}  // namespace

// Breaks one text into lines: the style, font and width it is broken in, the text in the forms it
// is drawn in, and the lines so far.
class TrptTextMeasurer::LineBreaker {
public:
    LineBreaker(const TrptPreparedStyle& style, const FontInfo& font, const QString& text,
                double available);

    // Lines start at x 0 in their layout and the alignment is applied to their boxes;
    // justified lines fill the width, the last line of a paragraph keeping to the reading start.
    bool justify() const { return m_justify; }
    void addLine(qsizetype start, qsizetype length, double width);
    TrptPreparedLine& lastLine() { return m_breaks.last(); }
    // Breaks the paragraph [from, to) (no line feed in it) as one layout of it would.
    void layOutParagraph(qsizetype from, qsizetype to);
    Breaks take() && { return std::move(m_breaks); }
    const QString& drawn() const { return m_drawn; }

private:
    // Lays out [from, to) of the text in one layout and adds its lines with their glyphs. Lines
    // are made until one reaches stopAt; with dropLast (a run laid out apart) the last one made
    // is left out, for the text after it to continue it, with the lines that linesOfRunKept
    // leaves out. Returns where the next line starts.
    qsizetype layOut(qsizetype from, qsizetype to, const QTextOption& textOption, qsizetype stopAt,
                     bool dropLast);
    // How many of the lines of a run laid out apart, [from, to), to keep: the text after the run
    // lays out the others again, as the whole paragraph goes on from them.
    int linesOfRunKept(const QTextLayout& layout, qsizetype from, qsizetype to) const;
    // Whether the end of a run, [from, to), is one line as the whole paragraph lays it out, but
    // for spaces at its end.
    bool restFitsOneLine(qsizetype from, qsizetype to) const;
    // Lays out a piece of the paragraph that Qt does not break, [runStart, runEnd), apart from
    // the rest when it is long and wider than the box, with the text from done before it; done
    // moves to where the lines laid out so far end. paragraph holds the paragraph's breaks.
    void layOutLongRun(const QFontMetricsF& metrics, QTextBoundaryFinder& paragraph,
                       qsizetype runStart, qsizetype runEnd, qsizetype& done);
    // Where a layout of the paragraph that goes on from the lines so far, which end at done, up to
    // to, is to start: done, or the start of a line before it when a layout from done would read
    // other places to break in [done, to) than the whole paragraph has (the lines from there on
    // are left out, for that layout to make them again).
    qsizetype restartAt(QTextBoundaryFinder& paragraph, qsizetype done, qsizetype to);
    // Whether a layout of [from, to) alone finds the places to break in it that the paragraph has.
    bool breaksAsInParagraph(QTextBoundaryFinder& paragraph, qsizetype from, qsizetype to) const;

    const TrptPreparedStyle& m_style;
    const FontInfo& m_font;
    const double m_available;
    const double m_step;
    const bool m_justify;
    QTextOption m_option;
    QTextOption m_anywhere;
    // Measured in the form it is drawn in; the forms keep every index.
    QString m_drawn;
    Breaks m_breaks;
    // The paragraph being broken: where it starts, and its first line.
    qsizetype m_paragraphStart = 0;
    int m_paragraphFirstLine = 0;
};

TrptTextMeasurer::LineBreaker::LineBreaker(const TrptPreparedStyle& style, const FontInfo& font,
                                           const QString& text, double available)
    : m_style(style),
      m_font(font),
      m_available(available),
      m_step(font.Height + style.LineSpacing),
      m_justify(style.HAlign == TrptTextHAlign::Justify && style.WordWrap && available > 0),
      m_drawn(font.Forms.convert(text)) {
    m_breaks.FontHeight = font.Height;
    m_option.setWrapMode(style.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                        : QTextOption::NoWrap);
    m_option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    m_option.setUseDesignMetrics(true);
    m_option.setAlignment(m_justify ? Qt::AlignJustify : Qt::AlignLeft | Qt::AlignAbsolute);
    m_anywhere = m_option;
    m_anywhere.setWrapMode(QTextOption::WrapAnywhere);
    if (m_drawn != text) {
        m_breaks.Drawn = m_drawn;
    }
}

void TrptTextMeasurer::LineBreaker::addLine(qsizetype start, qsizetype length, double width) {
    TrptPreparedLine line;
    line.Start = static_cast<std::uint32_t>(start);
    line.Length = static_cast<std::uint32_t>(length);
    double x = 0;
    switch (m_style.HAlign) {
        case TrptTextHAlign::Right:
            x = m_available - width;
            break;
        case TrptTextHAlign::Center:
            x = (m_available - width) / 2;
            break;
        case TrptTextHAlign::Justify:
            // The glyphs stand where the justified layout put them within the full width.
            if (m_justify) {
                width = m_available;
            }
            break;
        case TrptTextHAlign::Left:
            break;
    }
    line.Box = QRectF(m_style.GapX + x, m_breaks.LineCount * m_step, width, m_font.Height);
    line.Ascent = m_font.Ascent;
    m_breaks.add(line);
}

qsizetype TrptTextMeasurer::LineBreaker::layOut(qsizetype from, qsizetype to,
                                                const QTextOption& textOption, qsizetype stopAt,
                                                bool dropLast) {
    QTextLayout layout(m_drawn.mid(from, to - from), m_font.Font);
    layout.setTextOption(textOption);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    for (QTextLine qline = layout.createLine(); qline.isValid(); qline = layout.createLine()) {
        qline.setLineWidth(m_style.WordWrap ? std::max(0.0, m_available) : 1e9);
        if (from + qline.textStart() + qline.textLength() >= stopAt) {
            break;
        }
    }
    layout.endLayout();
    const int kept = dropLast ? linesOfRunKept(layout, from, to) : layout.lineCount();
    qsizetype next = from;
    for (int i = 0; i < kept; ++i) {
        const QTextLine qline = layout.lineAt(i);
        addLine(from + qline.textStart(), qline.textLength(), qline.naturalTextWidth());
        m_breaks.last().Glyphs = glyphsFromLineCorner(qline);
        next = from + qline.textStart() + qline.textLength();
    }
    return next;
}

int TrptTextMeasurer::LineBreaker::linesOfRunKept(const QTextLayout& layout, qsizetype from,
                                                  qsizetype to) const {
    int kept = layout.lineCount() > 0 ? layout.lineCount() - 1 : 0;
    // A line of the whole paragraph that starts in the run takes the rest of the run as a word
    // when it fits, and a word's end is measured without the ink of its last glyph past the
    // advance, which a line broken anywhere counts: the run's tail may be one line there and two
    // here. Such lines go too, for the text after the run to lay them out again.
    while (kept > 0 && restFitsOneLine(from + layout.lineAt(kept - 1).textStart(), to)) {
        --kept;
    }
    return kept;
}

bool TrptTextMeasurer::LineBreaker::restFitsOneLine(qsizetype from, qsizetype to) const {
    qsizetype end = to;
    while (end > from && breakableSpace(m_drawn[end - 1])) {
        --end;
    }
    // Ink past the advance only adds to the width: wider by the advances, it cannot fit.
    if (QFontMetricsF(m_font.Font).horizontalAdvance(m_drawn.mid(from, end - from), m_option) >
        m_available) {
        return false;
    }
    QTextLayout rest(m_drawn.mid(from, to - from), m_font.Font);
    rest.setTextOption(m_option);
    rest.setCacheEnabled(false);
    rest.beginLayout();
    QTextLine qline = rest.createLine();
    if (qline.isValid()) {
        qline.setLineWidth(std::max(0.0, m_available));
    }
    rest.endLayout();
    // Spaces after the word may go on to the next line (a tab that does not fit does).
    return qline.isValid() && qline.textLength() >= end - from;
}

qsizetype TrptTextMeasurer::LineBreaker::restartAt(QTextBoundaryFinder& paragraph, qsizetype done,
                                                   qsizetype to) {
    if (done == m_paragraphStart || breaksAsInParagraph(paragraph, done, to)) {
        return done;
    }
    // One line back is enough as a rule; further back, the lines to make again double at each
    // try, so that a text whose breaks differ far back costs a few tries rather than one per line.
    // The paragraph's own start reads what the paragraph reads.
    for (int back = 1;; back *= 2) {
        const int line = std::max(m_paragraphFirstLine, m_breaks.LineCount - back);
        const qsizetype start = line == 0 ? m_breaks.First.Start : m_breaks.More[line - 1].Start;
        if (line == m_paragraphFirstLine || breaksAsInParagraph(paragraph, start, to)) {
            m_breaks.LineCount = line;
            m_breaks.More.resize(static_cast<std::size_t>(std::max(0, line - 1)));
            return start;
        }
    }
}

bool TrptTextMeasurer::LineBreaker::breaksAsInParagraph(QTextBoundaryFinder& paragraph,
                                                        qsizetype from, qsizetype to) const {
    // The line breaking rules read the text before a place too (digits and separators before
    // it, spaces and what stands before them), and a layout sees nothing before its start.
    QTextBoundaryFinder alone(QTextBoundaryFinder::Line, m_drawn.constData() + from, to - from);
    const qsizetype resume = paragraph.position();
    paragraph.setPosition(from - m_paragraphStart);
    bool alike = true;
    while (true) {
        // The layout's last boundary is its end, to; the paragraph's next one may lie past it.
        const qsizetype own = alone.toNextBoundary();
        const qsizetype inParagraph = paragraph.toNextBoundary();
        const qsizetype at = own < 0 ? to : from + own;
        if (at >= to) {
            alike = inParagraph < 0 || m_paragraphStart + inParagraph >= to;
            break;
        }
        if (inParagraph < 0 || m_paragraphStart + inParagraph != at) {
            alike = false;
            break;
        }
    }
    paragraph.setPosition(resume);
    return alike;
}

void TrptTextMeasurer::LineBreaker::layOutLongRun(const QFontMetricsF& metrics,
                                                  QTextBoundaryFinder& paragraph,
                                                  qsizetype runStart, qsizetype runEnd,
                                                  qsizetype& done) {
    if (runEnd - runStart <= LongRunCharacters ||
        metrics.horizontalAdvance(m_drawn.mid(runStart, runEnd - runStart), m_option) <=
            m_available) {
        return;
    }
    // The text before the run, up to the line that the run does not fit in; that line's search
    // for the run's end is the one scan of it.
    if (runStart > done) {
        done = restartAt(paragraph, done, runEnd);
        done = layOut(done, runEnd, m_option, runStart, false);
    }
    if (done < runEnd) {
        done = layOut(done, runEnd, m_anywhere, runEnd, true);
    }
}

// Qt looks for the end of a word before it tries the word in a line, for every line: a run with
// no place to break, wider than the box, cost the square of its length. Such runs are laid out
// alone, broken anywhere, and their last line is continued by the text after them, as the whole
// paragraph would have been broken.
void TrptTextMeasurer::LineBreaker::layOutParagraph(qsizetype from, qsizetype to) {
    m_paragraphStart = from;
    m_paragraphFirstLine = m_breaks.LineCount;
    qsizetype done = from;
    if (m_style.WordWrap) {
        const QFontMetricsF metrics(m_font.Font);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, m_drawn.constData() + from,
                                   to - from);
        qsizetype runStart = from;
        for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary()) {
            const qsizetype runEnd = from + b;
            if (runEnd - runStart > LongRunCharacters) {
                // Qt also breaks after spaces where the line breaking rules do not (before a
                // closing bracket, for one).
                qsizetype piece = runStart;
                for (qsizetype i = runStart; i + 1 < runEnd; ++i) {
                    if (breakableSpace(m_drawn[i]) && !breakableSpace(m_drawn[i + 1])) {
                        layOutLongRun(metrics, finder, piece, i + 1, done);
                        piece = i + 1;
                    }
                }
                layOutLongRun(metrics, finder, piece, runEnd, done);
            }
            runStart = runEnd;
        }
        if (done < to) {
            done = restartAt(finder, done, to);
        }
    }
    // The rest: all of a paragraph without long runs, else the last one's last line on (none
    // when a line before a run took in the whole run, as trailing spaces are).
    if (done < to) {
        layOut(done, to, m_option, to, false);
    }
}

TrptTextMeasurer::Breaks TrptTextMeasurer::breakText(const TrptPreparedStyle& style,
                                                     const QString& text, double available) {
    FontInfo& font = fontInfo(style.Font);
    LineBreaker breaker(style, font, text, available);
    qsizetype paragraphStart = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', paragraphStart);
        const bool last = end < 0;
        if (last) {
            end = text.size();
        }
        const QStringView paragraph = QStringView(text).mid(paragraphStart, end - paragraphStart);
        double simpleWidth = 0;
        if (end == paragraphStart) {
            breaker.addLine(paragraphStart, 0, 0);
        } else if (const FontInfo::SimpleLine* simple =
                       breaker.justify() ? nullptr : simpleLineOf(font, paragraph);
                   simple != nullptr && (!style.WordWrap || simple->Width <= available)) {
            breaker.addLine(paragraphStart, end - paragraphStart, simple->Width);
            breaker.lastLine().Glyphs = simple->Glyphs;
        } else if (QList<QGlyphRun> glyphs;
                   !breaker.justify() &&
                   wordsAndNumber(
                       font, style, paragraph,
                       QStringView(breaker.drawn()).mid(paragraphStart, paragraph.size()),
                       available, simpleWidth, glyphs)) {
            breaker.addLine(paragraphStart, end - paragraphStart, simpleWidth);
            breaker.lastLine().Glyphs = std::move(glyphs);
        } else {
            breaker.layOutParagraph(paragraphStart, end);
        }
        if (last) {
            break;
        }
        paragraphStart = end + 1;
    }
    return std::move(breaker).take();
}

std::shared_ptr<const TrptTextMeasurer::Breaks> TrptTextMeasurer::breaksFor(
    const TrptPreparedStyle& style, const QString& text, double frameWidth) {
    const double available = frameWidth - 2 * style.GapX;
    const TrptPreparedFont& f = style.Font;
    Key key;
    key.FontName = f.Name;
    key.FontHeight = std::llround(f.Height * 1000);
    key.GapX = std::llround(style.GapX * 1000);
    key.LineSpacing = std::llround(style.LineSpacing * 1000);
    key.Available = std::llround(available * 1000);
    key.Flags = (f.Bold ? 1 : 0) + (f.Italic ? 2 : 0) + (style.WordWrap ? 4 : 0) +
                (style.RightToLeft ? 8 : 0) + 16 * static_cast<int>(style.HAlign);
    key.Text = text;
    key.seal();

    if (const auto found = m_cache.constFind(key); found != m_cache.constEnd()) {
        return *found;
    }
    std::shared_ptr<const Breaks> breaks;
    if (const auto older = m_older.constFind(key); older != m_older.constEnd()) {
        breaks = *older;
    } else {
        // A text is kept from the second time it comes: most texts of a long report are numbers
        // that never come back, and keeping them would cost more than breaking them did.
        // The slot from the hash's low bits (a mask, the counts being powers of two); the hash
        // kept in it is odd, since 0 marks an empty slot.
        const std::size_t hash = key.Hash | 1;
        Recent& recent = m_recent[key.Hash & (RecentSlots - 1)];
        if (recent.Hash == hash && recent.Text == key) {
            // Again within a few rows (the first and the last reading of a row, say).
            breaks = std::move(recent.Measured);
            recent = {};
        } else {
            breaks = std::make_shared<const Breaks>(breakText(style, text, available));
            std::size_t& seen = m_seen[key.Hash & (SeenSlots - 1)];
            if (seen != hash) {
                seen = hash;
                recent = Recent{hash, key, breaks};
                return breaks;
            }
        }
    }
    if (m_cache.isEmpty() || m_cache.size() >= MaxCachedTexts) {
        if (!m_cache.isEmpty()) {
            m_older = std::move(m_cache);
            m_cache = {};
        }
        // Room for a whole generation at once: growing by rehashing cost more than the lookups.
        m_cache.reserve(MaxCachedTexts);
    }
    m_cache.insert(std::move(key), breaks);
    return breaks;
}

TrptTextMeasurer::Result TrptTextMeasurer::measure(const TrptPreparedStyle& style,
                                                   const QString& text, double boxWidth,
                                                   double boxHeight) {
    const bool turned = style.Rotation == 90 || style.Rotation == 270;
    const double frameWidth = turned ? boxHeight : boxWidth;
    const double frameHeight = turned ? boxWidth : boxHeight;
    return place(style, breaksFor(style, text, frameWidth), frameHeight);
}

TrptTextMeasurer::Result TrptTextMeasurer::measureBreaks(const TrptPreparedStyle& style,
                                                         const QString& text, double boxWidth,
                                                         double boxHeight) {
    const bool turned = style.Rotation == 90 || style.Rotation == 270;
    Result result;
    result.Source = breaksFor(style, text, turned ? boxHeight : boxWidth);
    result.Drawn = result.Source->Drawn;
    result.NeededHeight = blockHeight(style, *result.Source) + 2 * style.GapY;
    return result;
}

TrptTextMeasurer::Result TrptTextMeasurer::measureAgain(const TrptPreparedStyle& style,
                                                        const Result& measured, const QString& text,
                                                        double boxWidth, double boxHeight) {
    const bool turned = style.Rotation == 90 || style.Rotation == 270;
    if (turned || measured.Source == nullptr) {
        return measure(style, text, boxWidth, boxHeight);  // the height is the width to break in
    }
    return place(style, measured.Source, boxHeight);
}

std::vector<TrptPreparedLine> TrptTextMeasurer::placeLines(const TrptPreparedStyle& style,
                                                           const Result& measured,
                                                           const QString& text, double boxWidth,
                                                           double boxHeight) {
    const bool turned = style.Rotation == 90 || style.Rotation == 270;
    if (turned || measured.Source == nullptr) {
        // The height is the width to break in.
        const auto breaks = breaksFor(style, text, turned ? boxHeight : boxWidth);
        return placedLines(style, *breaks, turned ? boxWidth : boxHeight);
    }
    return placedLines(style, *measured.Source, boxHeight);
}

double TrptTextMeasurer::blockHeight(const TrptPreparedStyle& style, const Breaks& breaks) {
    return breaks.LineCount * breaks.FontHeight +
           std::max(0, breaks.LineCount - 1) * style.LineSpacing;
}

double TrptTextMeasurer::firstTop(const TrptPreparedStyle& style, const Breaks& breaks,
                                  double frameHeight) {
    const double block = blockHeight(style, breaks);
    switch (style.VAlign) {
        case TrptTextVAlign::Center:
            return (frameHeight - block) / 2;
        case TrptTextVAlign::Bottom:
            return frameHeight - style.GapY - block;
        case TrptTextVAlign::Top:
            break;
    }
    return style.GapY;
}

std::vector<TrptPreparedLine> TrptTextMeasurer::placedLines(const TrptPreparedStyle& style,
                                                            const Breaks& breaks,
                                                            double frameHeight) {
    const double top = firstTop(style, breaks, frameHeight);
    std::vector<TrptPreparedLine> lines;
    lines.reserve(static_cast<std::size_t>(breaks.LineCount));
    if (breaks.LineCount > 0) {
        lines.push_back(breaks.First);
        lines.insert(lines.end(), breaks.More.begin(), breaks.More.end());
    }
    for (TrptPreparedLine& line : lines) {
        // The contract of the prepared pages: outputs draw these glyphs and lay nothing out.
        Q_ASSERT_X(line.Length == 0 || !line.Glyphs.isEmpty(), "TrptTextMeasurer::placedLines",
                   "a line with text but without glyphs");
        line.Box.translate(0, top);
    }
    return lines;
}

TrptTextMeasurer::Result TrptTextMeasurer::place(const TrptPreparedStyle& style,
                                                 std::shared_ptr<const Breaks> source,
                                                 double frameHeight) const {
    Result result;
    result.Lines = placedLines(style, *source, frameHeight);
    result.Drawn = source->Drawn;
    result.NeededHeight = blockHeight(style, *source) + 2 * style.GapY;
    result.Source = std::move(source);
    return result;
}

}  // namespace report_engine
