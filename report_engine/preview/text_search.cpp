#include "report_engine/preview/text_search.h"

#include <algorithm>
#include <cmath>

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
        const std::shared_ptr<const TrptPreparedPage> page = report.pageAt(pageIndex);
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
            rects.append(item.lineBoxOnPage(line).intersected(item.Box));
        }
    }
    if (rects.isEmpty()) {
        rects.append(item.Box);
    }
    return rects;
}

}  // namespace report_engine
