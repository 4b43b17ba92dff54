#include "report_engine/preview/text_search.h"

#include <gtest/gtest.h>

#include <memory>

namespace report_engine {
namespace {

TEST(TextSearch, PersianLettersDigitsAndJoinersMatchAsAUserTypes) {
    const struct {
        const char* Text;
        const char* Pattern;
        bool MatchCase;
        bool WholeWords;
        int Start;   // -1: no match
        int Length;  // in the text
    } cases[] = {
        // Arabic yeh and kaf in the text, Persian ones typed, and the other way round.
        {"كوپلاژ كرج", "کرج", false, false, 7, 3},
        {"ترانس زمين", "زمین", false, false, 6, 4},
        {"کرج", "كرج", false, false, 0, 3},
        // Tatweel and zero-width non-joiner are skipped on both sides; the match spans them.
        {"كـرج", "کرج", false, false, 0, 4},
        {"می\u200cخواهم", "میخواهم", false, false, 0, 8},
        {"میخواهم", "می\u200cخواهم", false, false, 0, 7},
        // Persian and Arabic-Indic digits match Latin digits.
        {"1403/12/29", "۱۴۰۳", false, false, 0, 4},
        {"شماره ٤٥", "45", false, false, 6, 2},
        {"page 12", "١٢", false, false, 5, 2},
        // Case: folded unless asked to match.
        {"Breaker A", "breaker", false, false, 0, 7},
        {"Breaker A", "breaker", true, false, -1, 0},
        {"Breaker A", "Breaker", true, false, 0, 7},
        // Whole words: letters on either side refuse a match; a joiner inside a word counts as
        // part of it.
        {"name 70", "name 7", false, true, -1, 0},
        {"name 70, name 7", "name 7", false, true, 9, 6},
        {"پست کرج", "کرج", false, true, 4, 3},
        {"کرجی", "کرج", false, true, -1, 0},
        {"می\u200cخواهم", "خواهم", false, true, -1, 0},
        {"(کرج)", "کرج", false, true, 1, 3},
        // Nothing to find in nothing; an empty pattern finds nothing.
        {"", "a", false, false, -1, 0},
        {"abc", "", false, false, -1, 0},
        // Only ignored characters typed: nothing to look for.
        {"abc", "\u0640", false, false, -1, 0},
    };
    for (const auto& c : cases) {
        int length = 0;
        const int start = findInText(QString::fromUtf8(c.Text), QString::fromUtf8(c.Pattern),
                                     TrptSearchOptions{c.MatchCase, c.WholeWords}, 0, &length);
        EXPECT_EQ(start, c.Start) << c.Text << " / " << c.Pattern;
        if (c.Start >= 0) {
            EXPECT_EQ(length, c.Length) << c.Text << " / " << c.Pattern;
        }
    }
    // From a position on: the second occurrence.
    int length = 0;
    EXPECT_EQ(findInText(QStringLiteral("ab ab"), QStringLiteral("ab"), {}, 1, &length), 3);
}

// A page of one-line items, each given as (left, top, text), 20 x 10 units.
std::shared_ptr<TrptPreparedPage> pageOf(
    std::initializer_list<std::tuple<double, double, const char*>> items) {
    auto style = std::make_shared<TrptPreparedStyle>();
    auto page = std::make_shared<TrptPreparedPage>();
    page->Size = QSizeF(400, 400);
    for (const auto& [left, top, text] : items) {
        TrptPreparedItem item;
        item.Style = style;
        item.Box = QRectF(left, top, 20, 10);
        item.Text = QString::fromUtf8(text);
        TrptPreparedLine line;
        line.Start = 0;
        line.Length = static_cast<std::uint32_t>(item.Text.size());
        line.Box = QRectF(1, 1, 18, 8);
        item.Lines.push_back(line);
        page->Items.push_back(item);
    }
    return page;
}

TEST(TextSearch, WalksThePagesInReadingOrderFromAPositionAndStopsAtTheEnd) {
    TrptPreparedReport report;
    // Page 1 is stored out of reading order: the reader goes top to bottom, right to left.
    report.addPage(*pageOf({{10, 50, "x3"}, {100, 10, "x1"}, {10, 10, "x2"}}));
    report.addPage(*pageOf({{10, 10, "none"}, {100, 30, "x4 x5"}}));
    const TrptSearchOptions options;
    std::vector<QString> found;
    TrptSearchHit hit;
    for (;;) {
        hit = findNext(report, report.pageCount(), QStringLiteral("x"), options, hit);
        if (!hit.valid()) {
            break;
        }
        const auto page = report.pageAt(hit.Page);
        found.push_back(page->Items[static_cast<std::size_t>(hit.Item)].Text.mid(hit.Start, 2));
    }
    EXPECT_EQ(found, (std::vector<QString>{"x1", "x2", "x3", "x4", "x5"}));

    // From page 2 on, pages before it are not searched.
    const TrptSearchHit fromPage2 = findNext(report, 2, QStringLiteral("x1"), options, {}, 1);
    EXPECT_FALSE(fromPage2.valid());
    // Pages not yet complete (beyond the count given) are not searched either.
    EXPECT_FALSE(findNext(report, 1, QStringLiteral("x4"), options, {}).valid());

    // The highlight covers the line that holds the match, on the page.
    const TrptSearchHit x5 = findNext(report, 2, QStringLiteral("x5"), options, {});
    ASSERT_TRUE(x5.valid());
    const QList<QRectF> rects = hitRects(*report.pageAt(x5.Page), x5);
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects[0], QRectF(101, 31, 18, 8));
}

}  // namespace
}  // namespace report_engine
