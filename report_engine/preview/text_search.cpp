#include "report_engine/preview/text_search.h"

#include "report_engine/layout/text_measurer.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace report_engine {

namespace {

// One character as the search sees it, or a null QChar for one it ignores.
QChar foldChar(QChar c, bool matchCase) {
    switch (c.unicode()) {
        case 0x0640:  // tatweel
        case 0x200C:  // zero-width non-joiner
            return QChar();
        case 0x064A:  // Arabic yeh
            return QChar(0x06CC);
        case 0x0643:  // Arabic kaf
            return QChar(0x06A9);
        default:
            break;
    }
    if (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9) {
        return QChar(u'0' + (c.unicode() - 0x06F0));
    }
    if (c.unicode() >= 0x0660 && c.unicode() <= 0x0669) {
        return QChar(u'0' + (c.unicode() - 0x0660));
    }
    return matchCase ? c : c.toCaseFolded();
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

}  // namespace

TrptFoldedText foldForSearch(const QString& text, bool matchCase) {
    TrptFoldedText folded;
    folded.Text.reserve(text.size());
    folded.Source.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = foldChar(text[i], matchCase);
        if (!c.isNull()) {
            folded.Text.append(c);
            folded.Source.push_back(static_cast<int>(i));
        }
    }
    return folded;
}

int findInText(const QString& text, const QString& pattern, const TrptSearchOptions& options,
               int from, int* length) {
    const QString needle = foldForSearch(pattern, options.MatchCase).Text;
    if (needle.isEmpty()) {
        return -1;
    }
    const TrptFoldedText hay = foldForSearch(text, options.MatchCase);
    // The first folded character at or after from.
    const auto begin = std::lower_bound(hay.Source.begin(), hay.Source.end(), from);
    qsizetype at = begin - hay.Source.begin();
    while (at < hay.Text.size()) {
        at = hay.Text.indexOf(needle, at);
        if (at < 0) {
            return -1;
        }
        const qsizetype end = at + needle.size();
        const int start = hay.Source[static_cast<std::size_t>(at)];
        const int last = hay.Source[static_cast<std::size_t>(end - 1)];
        bool accepted = true;
        if (options.WholeWords) {
            // Neighbours in the original text; the ignored characters (tatweel, ZWNJ) join the
            // parts of one word, so they count as inside it.
            const auto joins = [&text](qsizetype i) {
                return i >= 0 && i < text.size() &&
                       (isWordChar(text[i]) || text[i] == QChar(0x200C) ||
                        text[i] == QChar(0x0640));
            };
            const bool before = joins(start - 1);
            const bool after = joins(last + 1);
            accepted = !before && !after;
        }
        if (accepted) {
            if (length != nullptr) {
                *length = last + 1 - start;
            }
            return start;
        }
        ++at;
    }
    return -1;
}

std::vector<int> readingOrder(const TrptPreparedPage& page) {
    std::vector<int> order(page.Items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    std::stable_sort(order.begin(), order.end(), [&page](int a, int b) {
        const QRectF& ra = page.Items[static_cast<std::size_t>(a)].Box;
        const QRectF& rb = page.Items[static_cast<std::size_t>(b)].Box;
        if (std::abs(ra.top() - rb.top()) >= 1.0) {
            return ra.top() < rb.top();
        }
        return ra.right() > rb.right();
    });
    return order;
}

TrptSearchHit findNext(const TrptPreparedReport& report, int pageCount, const QString& pattern,
                       const TrptSearchOptions& options, const TrptSearchHit& after,
                       int startPage) {
    pageCount = std::min(pageCount, report.pageCount());
    int pageIndex = after.valid() ? after.Page : std::max(0, startPage);
    for (; pageIndex < pageCount; ++pageIndex) {
        std::shared_ptr<const TrptPreparedPage> page;
        try {
            page = report.pageAt(pageIndex);
        } catch (const std::exception&) {
            continue;  // lost from the page cache: blank paper in the view, nothing to find
        }
        const std::vector<int> order = readingOrder(*page);
        std::size_t position = 0;
        int from = 0;
        if (after.valid() && pageIndex == after.Page) {
            const auto it = std::find(order.begin(), order.end(), after.Item);
            position =
                it == order.end() ? order.size() : static_cast<std::size_t>(it - order.begin());
            from = after.Start + std::max(1, after.Length);
        }
        for (; position < order.size(); ++position) {
            const int item = order[position];
            int length = 0;
            const int at = findInText(page->Items[static_cast<std::size_t>(item)].Text, pattern,
                                      options, from, &length);
            if (at >= 0) {
                return TrptSearchHit{pageIndex, item, at, length};
            }
            from = 0;
        }
    }
    return {};
}

namespace {

// The extent along a line (x in the line's own layout, from its left end) of the line's glyphs.
bool glyphExtent(const QList<QGlyphRun>& runs, double& left, double& right) {
    bool any = false;
    for (const QGlyphRun& run : runs) {
        const QList<QPointF> positions = run.positions();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> advances =
            run.rawFont().advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
        for (qsizetype i = 0; i < positions.size(); ++i) {
            const double x = positions[i].x();
            const double advance = i < advances.size() ? advances[i].x() : 0.0;
            left = any ? std::min(left, x) : x;
            right = any ? std::max(right, x + advance) : x + advance;
            any = true;
        }
    }
    return any;
}

// The box in the item's text frame of characters [from, to) of the line (indexes of the line's
// text). The glyph runs carry no map from characters to glyphs, so the line's drawn text is laid
// out again alone, in the item's font and direction, which places each character's edges (bidi
// included); that layout is then put where the line's glyphs stand, which also takes in the
// alignment and the trailing spaces of a wrapped line.
std::optional<QRectF> charactersBox(const TrptPreparedItem& item, const TrptPreparedLine& line,
                                    int from, int to) {
    double drawnLeft = 0;
    double drawnRight = 0;
    if (to <= from || !glyphExtent(line.Glyphs, drawnLeft, drawnRight)) {
        return std::nullopt;
    }
    const TrptPreparedStyle& style = *item.Style;
    QTextLayout layout(item.drawn().mid(line.Start, line.Length), makeReportFont(style.Font));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (!textLine.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    textLine.setLineWidth(1e9);
    layout.endLayout();
    double laidLeft = 0;
    double laidRight = 0;
    if (!glyphExtent(textLine.glyphRuns(), laidLeft, laidRight)) {
        return std::nullopt;
    }
    // Justified lines stand wider than the text laid out alone: spread it to the same span.
    double scale = 1;
    if (style.HAlign == TrptTextHAlign::Justify && laidRight - laidLeft > 1 &&
        drawnRight - drawnLeft > 1) {
        scale = (drawnRight - drawnLeft) / (laidRight - laidLeft);
    }
    double left = 0;
    double right = 0;
    for (int i = from; i < to; ++i) {
        const double a = textLine.cursorToX(i, QTextLine::Leading);
        const double b = textLine.cursorToX(i, QTextLine::Trailing);
        left = i == from ? std::min(a, b) : std::min({left, a, b});
        right = i == from ? std::max(a, b) : std::max({right, a, b});
    }
    const auto place = [&](double x) { return drawnLeft + (x - laidLeft) * scale; };
    return QRectF(line.Box.left() + place(left), line.Box.top(), (right - left) * scale,
                  line.Box.height());
}

}  // namespace

QList<QRectF> hitRects(const TrptPreparedPage& page, const TrptSearchHit& hit) {
    QList<QRectF> rects;
    if (hit.Item < 0 || hit.Item >= static_cast<int>(page.Items.size())) {
        return rects;
    }
    const TrptPreparedItem& item = page.Items[static_cast<std::size_t>(hit.Item)];
    const auto start = static_cast<std::uint32_t>(hit.Start);
    const auto end = static_cast<std::uint32_t>(hit.Start + hit.Length);
    for (const TrptPreparedLine& line : item.Lines) {
        if (line.Start < end && line.Start + line.Length > start) {
            const int from = static_cast<int>(std::max(start, line.Start) - line.Start);
            const int to = static_cast<int>(std::min(end, line.Start + line.Length) - line.Start);
            // A line without glyphs has nothing drawn to measure: its whole box stands for it.
            const std::optional<QRectF> box = charactersBox(item, line, from, to);
            const QRectF onPage = box ? item.textFrame().mapRect(*box) : item.lineBoxOnPage(line);
            rects.append(onPage.intersected(item.Box));
        }
    }
    if (rects.isEmpty()) {
        rects.append(item.Box);
    }
    return rects;
}

}  // namespace report_engine
