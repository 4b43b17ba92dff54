#include "report_engine/preview/text_search.h"

#include "report_engine/layout/text_measurer.h"
#include "tests/report_engine/layout/broken_page_cache.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>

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

// Pages lost from the page cache are passed over, as the view shows them blank; the search goes on
// to the pages that can be read and never throws.
TEST(TextSearch, PassesOverPagesLostFromThePageCache) {
    TrptPreparedReport report;
    report_engine_test::FillWithLostPages(report, 3);
    ASSERT_GE(report_engine_test::CutPageCacheFiles(), 1);
    const TrptSearchOptions options;
    TrptSearchHit hit;
    EXPECT_NO_THROW(hit = findNext(report, 3, QStringLiteral("page"), options, {}));
    EXPECT_EQ(hit.Page, 2);
    EXPECT_NO_THROW(hit = findNext(report, 3, QStringLiteral("page 1"), options, {}));
    EXPECT_FALSE(hit.valid());
}

// A match in the middle of a printed line is boxed alone: the box spans the matched characters'
// advance, past the advance of the characters that precede them in reading order (from the right
// of a right-to-left line, from the left of a left-to-right one or of a number).
TEST(TextSearch, HighlightsOnlyTheMatchedCharactersOfALine) {
    struct Case {
        const char* Text;
        const char* Pattern;
        bool RightToLeft;
        TrptTextHAlign HAlign;
        bool ReadsFromRight;  // where the text's first character stands
    };
    const Case cases[] = {
        {"سلام دنیای خوب", "دنیای", true, TrptTextHAlign::Right, true},
        {"گزارش روزانه پست", "روزانه", true, TrptTextHAlign::Center, true},
        {"alpha beta gamma", "beta", false, TrptTextHAlign::Left, false},
        {"1403/05/12", "05", true, TrptTextHAlign::Right, false},
        {"Feeder 2048 kV", "2048", false, TrptTextHAlign::Center, false},
    };
    TrptTextMeasurer measurer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        auto style = std::make_shared<TrptPreparedStyle>();
        style->Font.Height = 16;
        style->RightToLeft = c.RightToLeft;
        style->HAlign = c.HAlign;
        style->WordWrap = false;
        TrptPreparedPage page;
        page.Size = QSizeF(800, 400);
        TrptPreparedItem item;
        item.Style = style;
        item.Box = QRectF(50, 40, 400, 30);
        item.Text = QString::fromUtf8(c.Text);
        TrptTextMeasurer::Result measured =
            measurer.measure(*style, item.Text, item.Box.width(), item.Box.height());
        item.Lines = std::move(measured.Lines);
        item.Drawn = std::move(measured.Drawn);
        ASSERT_EQ(item.Lines.size(), 1u);
        page.Items.push_back(item);

        const QString pattern = QString::fromUtf8(c.Pattern);
        const int start = static_cast<int>(item.Text.indexOf(pattern));
        ASSERT_GT(start, 0);
        const TrptSearchHit hit{0, 0, start, static_cast<int>(pattern.size())};
        const QList<QRectF> rects = hitRects(page, hit);
        ASSERT_EQ(rects.size(), 1);
        const QRectF line = item.lineBoxOnPage(item.Lines[0]);
        const QRectF& box = rects[0];

        // Measured apart, in the forms the line draws.
        const QFontMetricsF metrics(makeReportFont(style->Font));
        const double before = metrics.horizontalAdvance(item.drawn().left(start));
        const double width = metrics.horizontalAdvance(item.drawn().mid(start, pattern.size()));
        const double expectedLeft =
            c.ReadsFromRight ? line.right() - before - width : line.left() + before;
        EXPECT_NEAR(box.left(), expectedLeft, 0.75);
        EXPECT_NEAR(box.width(), width, 0.75);
        EXPECT_LT(box.width(), line.width() - 1);
        EXPECT_GE(box.left(), line.left() - 0.01);
        EXPECT_LE(box.right(), line.right() + 0.01);
        EXPECT_EQ(box.top(), line.top());
        EXPECT_EQ(box.height(), line.height());
    }
}

// A match that runs over a line break gets a box on each line, each within its line.
TEST(TextSearch, HighlightsAMatchOverTwoLinesOnEach) {
    TrptTextMeasurer measurer;
    auto style = std::make_shared<TrptPreparedStyle>();
    style->Font.Height = 16;
    style->RightToLeft = true;
    style->HAlign = TrptTextHAlign::Right;
    TrptPreparedPage page;
    page.Size = QSizeF(800, 400);
    TrptPreparedItem item;
    item.Style = style;
    item.Box = QRectF(50, 40, 300, 60);
    item.Text = QString::fromUtf8("ولتاژ شینه یک\nجریان فیدر دو");
    TrptTextMeasurer::Result measured =
        measurer.measure(*style, item.Text, item.Box.width(), item.Box.height());
    item.Lines = std::move(measured.Lines);
    item.Drawn = std::move(measured.Drawn);
    ASSERT_EQ(item.Lines.size(), 2u);
    page.Items.push_back(item);
    // "یک" at the end of line 1, then the break, then "جریان" at the start of line 2.
    const int start = static_cast<int>(item.Text.indexOf(QString::fromUtf8("یک")));
    const int length = static_cast<int>(item.Text.indexOf(QString::fromUtf8(" فیدر"))) - start;
    const QList<QRectF> rects = hitRects(page, TrptSearchHit{0, 0, start, length});
    ASSERT_EQ(rects.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QRectF line = item.lineBoxOnPage(item.Lines[static_cast<std::size_t>(i)]);
        EXPECT_LT(rects[i].width(), line.width() - 1) << i;
        EXPECT_GE(rects[i].left(), line.left() - 0.01) << i;
        EXPECT_LE(rects[i].right(), line.right() + 0.01) << i;
        EXPECT_EQ(rects[i].top(), line.top()) << i;
    }
    // The end of a right-to-left line is its left end, the start of the next its right end.
    const QRectF first = item.lineBoxOnPage(item.Lines[0]);
    const QRectF second = item.lineBoxOnPage(item.Lines[1]);
    EXPECT_NEAR(rects[0].left(), first.left(), 0.75);
    EXPECT_NEAR(rects[1].right(), second.right(), 0.75);
}

}  // namespace
}  // namespace report_engine
