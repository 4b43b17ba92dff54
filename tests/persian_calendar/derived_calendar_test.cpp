// A derived calendar that replaces the overridable operations changes every operation that uses
// them; and one that replaces them with the same rule gets exactly the base results.

#include <gtest/gtest.h>

#include <array>

#include "persian_calendar/MyPersianDate.h"

namespace persian_calendar {
namespace {

// Replaces IsLeapYear by the base rule, counting calls. Being a derived class, it takes the
// step-by-step path, so comparing it with the base class compares the two paths.
class CountingCalendar : public TMyPersianDate {
public:
    bool IsLeapYear(Word Year) const override {
        ++calls;
        return TMyPersianDate::IsLeapYear(Year);
    }
    mutable long calls = 0;
};

// Another 33-year arrangement: remainder 21 is leap instead of 22.
class ShiftedLeapCalendar : public TMyPersianDate {
public:
    bool IsLeapYear(Word Year) const override {
        const Word r = Year % 33;
        return r == 1 || r == 5 || r == 9 || r == 13 || r == 17 || r == 21 || r == 26 || r == 30;
    }
};

// Month 12 always has 29 days and a year has 13 months, asked only by the validity tests.
class OddMonthsCalendar : public TMyPersianDate {
public:
    Word DaysInAMonth(Word AYear, Word AMonth) const override {
        return AMonth == 12 ? 29 : AMonth == 13 ? 5 : TMyPersianDate::DaysInAMonth(AYear, AMonth);
    }
    Word MonthsInAYear(Word) const override { return 13; }
};

TEST(DerivedCalendar, SameRuleGivesExactlyTheBaseDecoding) {
    TMyPersianDate base;
    CountingCalendar derived;
    auto same = [&](double value) {
        Word y1 = 0, m1 = 0, d1 = 0, w1 = 0, y2 = 0, m2 = 0, d2 = 0, w2 = 0;
        const bool r1 = base.DecodeDateFully(value, y1, m1, d1, w1);
        const bool r2 = derived.DecodeDateFully(value, y2, m2, d2, w2);
        return r1 == r2 && y1 == y2 && m1 == m2 && d1 == d2 && w1 == w2;
    };
    int failures = 0;
    // Every served day and its neighbours, then a sample far beyond (16-bit years wrap there).
    for (int d = -466710; d <= 3185400 && failures < 10; ++d)
        if (!same(d))
            ADD_FAILURE() << "day " << d, ++failures;
    for (double d = 3185400; d < 40000000 && failures < 20; d += 997)
        if (!same(d))
            ADD_FAILURE() << "day " << d, ++failures;
    EXPECT_GT(derived.calls, 0);
}

TEST(DerivedCalendar, SameRuleGivesExactlyTheBaseEncoding) {
    TMyPersianDate base;
    CountingCalendar derived;
    int failures = 0;
    for (int y = 0; y <= 10000 && failures < 10; ++y)
        for (Word m = 0; m <= 13; ++m)
            for (Word d = 0; d <= 32; ++d) {
                TDateTime v1 = -1, v2 = -1;
                const bool r1 = base.TryEncodeDate(static_cast<Word>(y), m, d, v1);
                const bool r2 = derived.TryEncodeDate(static_cast<Word>(y), m, d, v2);
                if (r1 != r2 || v1 != v2)
                    ADD_FAILURE() << y << "/" << m << "/" << d, ++failures;
            }
    EXPECT_GT(derived.calls, 0);
}

TEST(DerivedCalendar, ReplacedLeapRuleChangesEncodingAndDecoding) {
    ShiftedLeapCalendar cal;
    TMyPersianDate base;
    // Day numbers counted year by year under the replaced rule, independently of the library.
    std::array<int, 200> first_day{};
    first_day[1] = -466699;
    for (Word y = 1; y + 1 < 200; ++y)
        first_day[y + 1] = first_day[y] + (cal.IsLeapYear(y) ? 366 : 365);

    TDateTime v = 0;
    EXPECT_TRUE(cal.TryEncodeDate(21, 12, 30, v));
    EXPECT_FALSE(base.TryEncodeDate(21, 12, 30, v));
    EXPECT_FALSE(cal.TryEncodeDate(22, 12, 30, v));
    EXPECT_EQ(cal.DaysInAYear(21), 366);
    EXPECT_EQ(cal.DaysInAMonth(22, 12), 29);
    EXPECT_TRUE(cal.IsValidDate(21, 12, 30));
    EXPECT_TRUE(cal.IsValidDateDay(21, 366));
    EXPECT_FALSE(cal.IsValidDateDay(22, 366));

    int failures = 0;
    for (Word y = 1; y + 1 < 200 && failures < 10; ++y) {
        int day_number = first_day[y];
        for (Word m = 1; m <= 12; ++m)
            for (Word d = 1; d <= cal.DaysInAMonth(y, m); ++d, ++day_number) {
                Word yy = 0, mm = 0, dd = 0, dow = 0;
                const bool leap = cal.DecodeDateFully(day_number, yy, mm, dd, dow);
                if (cal.EncodeDate(y, m, d) != day_number || yy != y || mm != m || dd != d ||
                    leap != cal.IsLeapYear(y))
                    ADD_FAILURE() << y << "/" << m << "/" << d, ++failures;
            }
        ASSERT_EQ(day_number, first_day[y + 1]);
    }
    // The operations built on the replaced ones follow: 22/1/1 is one day later than in base.
    EXPECT_EQ(cal.DayOfWeek(22, 1, 1), base.DayOfWeek(22, 1, 1) % 7 + 1);
    EXPECT_EQ(cal.EncodeDateDay(21, 366), first_day[22] - 1);
    EXPECT_TRUE(cal.IsInLeapYear(first_day[21]));
    EXPECT_EQ(cal.DaysInYear(first_day[22]), 365);
}

TEST(DerivedCalendar, ValidityAsksTheReplacedLengths) {
    OddMonthsCalendar cal;
    EXPECT_FALSE(cal.IsValidDate(1403, 12, 30));
    EXPECT_TRUE(cal.IsValidDate(1403, 13, 5));
    EXPECT_FALSE(cal.IsValidDate(1403, 13, 6));
    EXPECT_EQ(cal.MonthsInYear(45371), 13);
    EXPECT_EQ(cal.DaysInMonth(45736), 29);  // 1403/12/30 decodes by the fixed table
    // Encoding keeps its own month table.
    TDateTime v = 0;
    EXPECT_TRUE(cal.TryEncodeDate(1403, 12, 30, v));
    EXPECT_FALSE(cal.TryEncodeDate(1403, 13, 1, v));
}

}  // namespace
}  // namespace persian_calendar
