#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <vector>

namespace report_engine {

// Searching the printed texts of prepared pages as a Persian user types: the Arabic and Persian
// forms of yeh and kaf are the same letter (ي/ی, ك/ک), tatweel and the zero-width non-joiner are
// ignored, Persian and Arabic-Indic digits match Latin digits. It reads the items' logical text,
// never the presentation forms that the layout draws.
struct TrptSearchOptions {
    bool MatchCase = false;
    bool WholeWords = false;
};

// A text folded for matching, with the position in the original text of every folded character.
struct TrptFoldedText {
    QString Text;
    std::vector<int> Source;  // Source[i]: index in the original of Text[i]
};
TrptFoldedText foldForSearch(const QString& text, bool matchCase);

// Where a match lies: page, item (index in the page's Items) and characters of the item's Text.
struct TrptSearchHit {
    int Page = -1;
    int Item = -1;
    int Start = 0;
    int Length = 0;
    bool valid() const { return Page >= 0; }
    friend bool operator==(const TrptSearchHit&, const TrptSearchHit&) = default;
};

// The first match in one text at or after position from (an index of the original text); -1 for
// none. length receives the matched length in the original text.
int findInText(const QString& text, const QString& pattern, const TrptSearchOptions& options,
               int from, int* length = nullptr);

// The order a reader takes through a page's items: top to bottom, and within a line from right to
// left (the report reads right to left); items whose tops lie within a unit share a line.
std::vector<int> readingOrder(const TrptPreparedPage& page);

// Searches pages [0, pageCount) of report for pattern, in reading order, starting just after
// `after` (or at the top of page startPage when after is not valid). Stops at the last page
// without going round; an invalid hit when nothing more was found. A page that the page cache
// cannot give back is passed over, as the page view shows it blank.
TrptSearchHit findNext(const TrptPreparedReport& report, int pageCount, const QString& pattern,
                       const TrptSearchOptions& options, const TrptSearchHit& after,
                       int startPage = 0);

// The boxes on the page (report units) of the hit's characters, one per line that holds some of
// them, each as wide as the characters it holds.
QList<QRectF> hitRects(const TrptPreparedPage& page, const TrptSearchHit& hit);

}  // namespace report_engine
