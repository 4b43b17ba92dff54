// The runtime's Gregorian dates, times and the day-and-millisecond split.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iomanip>
#include <limits>

#include "runtime/date_time.h"
#include "runtime/date_time_format.h"
#include "runtime/e_convert_error.h"
#include "runtime/format_settings.h"
#include "runtime/unicode.h"

namespace runtime {
namespace {

// std::chrono's civil calendar is the oracle: every day of years 1 to 9999, both ways.
TEST(GregorianDate, EveryDayAgreesWithChrono) {
    using namespace std::chrono;
    // Day 0 of a TDateTime is 1899-12-30, so the count of days from this base is the expected
    // value: 2024-03-20 gives 45371.
    const sys_days base = sys_days{year{1899} / December / 30};
    int failures = 0;
    for (sys_days day = sys_days{year{1} / January / 1};
         day <= sys_days{year{9999} / December / 31}; day += days{1}) {
        const year_month_day ymd{day};
        const auto expected = static_cast<double>((day - base).count());
        const auto y = static_cast<Word>(static_cast<int>(ymd.year()));
        const auto m = static_cast<Word>(static_cast<unsigned>(ymd.month()));
        const auto d = static_cast<Word>(static_cast<unsigned>(ymd.day()));
        TDateTime encoded = 0;
        Word dy = 0, dm = 0, dd = 0, dow = 0;
        const bool leap = DecodeDateFully(expected, dy, dm, dd, dow);
        // chrono counts Sunday as 0 and the runtime counts it as 1, hence the added one. Saturday,
        // 6 in chrono, becomes 7.
        const auto weekday_expected = static_cast<Word>(weekday{day}.c_encoding() + 1);
        // TryEncodeDate has to stand first, since it fills encoded before the next operand
        // compares it.
        if (!TryEncodeDate(y, m, d, encoded) || encoded != expected || dy != y || dm != m ||
            dd != d || dow != weekday_expected || leap != ymd.year().is_leap()) {
            ADD_FAILURE() << static_cast<int>(y) << "-" << m << "-" << d;
            // Ten bad days are enough to show a pattern. Without the stop, a systematic error
            // would log a failure for up to 3.6 million days.
            if (++failures == 10)
                break;
        }
    }
}

TEST(GregorianDate, InvalidDatesAndTheDayBeforeTheFirst) {
    // The 7 is a marker: a rejected date must leave the output untouched, which is checked after
    // the loop and before the first successful encode overwrites it.
    TDateTime out = 7;
    struct Case {
        Word y, m, d;
    };
    // Years 0 and 10000 lie just outside the accepted range. 1900 is divisible by 100 but not by
    // 400, so it has no 29 February, while 2000 below has one.
    for (const auto& c :
         {Case{0, 1, 1}, Case{10000, 1, 1}, Case{2023, 2, 29}, Case{1900, 2, 29}, Case{2024, 13, 1},
          Case{2024, 0, 1}, Case{2024, 4, 31}, Case{2024, 1, 0}}) {
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
    }
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
    Word y = 9, m = 9, d = 9, dow = 9;
    // Unlike a failed encode, a failed decode does write its outputs: the nines must all become 0.
    EXPECT_FALSE(DecodeDateFully(-693594, y, m, d, dow));  // 0000-12-31
    EXPECT_EQ(y + m + d + dow, 0);
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2024, 13), 0);
}

TEST(DayAndMillisecond, SplitRoundsToTheNearestMillisecond) {
    struct Case {
        double value;
        std::int64_t day;
        std::int32_t ms;
    };
    // The milliseconds come from the size of the fraction, whatever the sign: -1.25 is day -1 plus
    // 0.25 * 86400000 = 21600000 ms, that is 06:00. In the fifth case 86399999.6 ms rounds up to a
    // full day, so the day must carry to 45504 and the milliseconds return to 0.
    const Case cases[] = {
        {0, 0, 0},
        {45503.75, 45503, 64800000},
        {-1.25, -1, 21600000},
        {-0.25, 0, 21600000},  // the sign of a day above -1 is lost, as with truncation
        {45503 + (86400000 - 0.4) / 86400000.0, 45504, 0},
        {45503 + 0.5 / 86400000.0, 45503, 0},  // a tie goes to the even millisecond
        {45503 + 1.5 / 86400000.0, 45503, 2},
        {-(1 + 1.5 / 86400000.0), -1, 2},
    };
    for (const auto& c : cases) {
        std::int64_t day = 99;
        std::int32_t ms = 99;
        EXPECT_TRUE(SplitDateTime(c.value, day, ms)) << std::setprecision(17) << c.value;
        EXPECT_EQ(day, c.day) << std::setprecision(17) << c.value;
        EXPECT_EQ(ms, c.ms) << std::setprecision(17) << c.value;
    }
    // None of these has a day that fits in 64 bits. The split returns false and sets both outputs
    // to 0 instead of leaving the 99s.
    for (double odd : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e200}) {
        std::int64_t day = 99;
        std::int32_t ms = 99;
        EXPECT_FALSE(SplitDateTime(odd, day, ms));
        EXPECT_EQ(day, 0);
        EXPECT_EQ(ms, 0);
    }
    EXPECT_EQ(DayOfWeek(0), 7);
    // The day is truncated toward zero to -1, Friday 1899-12-29. Rounding down to -2 would give
    // Thursday, 5.
    EXPECT_EQ(DayOfWeek(-1.25), 6);
    EXPECT_EQ(DayOfWeek(45371), 4);
}

TEST(TimeOfDay, EncodeAndDecode) {
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeTime(12, 34, 56, 789, t));
    Word h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(t, h, n, s, ms);
    // Each field gets its own decimal digits, hhnnsszzz, so one comparison checks all four.
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 123456789);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(h, 6);
    // Each entry puts one field at the first value past its range, so 24:00 and a second of 60 are
    // refused too.
    for (const auto& bad :
         {std::array<Word, 4>{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}}) {
        t = 5;
        EXPECT_FALSE(TryEncodeTime(bad[0], bad[1], bad[2], bad[3], t));
        EXPECT_EQ(t, 5);
        try {
            EncodeTime(bad[0], bad[1], bad[2], bad[3]);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), u"Invalid argument to time encode");
        }
    }
}

TEST(GregorianFormat, Patterns) {
    // The fallback settings keep the expected texts independent of the process-wide ones. This is
    // a local copy, so the separator change at the end stays in this test.
    TFormatSettings s = FallbackFormatSettings();
    const TDateTime v = 45371 + (13 * 3600 + 5 * 60 + 9.007) / 86400;  // 2024-03-20 13:05:09.007
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    };
    // A single letter prints without padding and a doubled one with it. An AM/PM marker also
    // changes an hour written before it to the 12-hour clock, so 13 prints as 1. Quoted text is
    // copied as it is, and an empty pattern acts as "c".
    const Case cases[] = {
        {u"d", u"20"},
        {u"m", u"3"},
        {u"yyyy", u"2024"},
        {u"yy/mm/dd", u"24/03/20"},
        {u"ddd dddd mmm mmmm", u"Wed Wednesday Mar March"},
        {u"h:n:s.z", u"13:5:9.7"},
        {u"hh:mm:ss.zzz", u"13:05:09.007"},  // m after h is minutes
        {u"h AM/PM a/p", u"1 PM p"},
        {u"hh ampm", u"01 PM"},
        {u"\"y\"'m'd", u"ym20"},
        {u"ddddd", u"2024/03/20"},
        {u"c", u"2024/03/20 13:05:09"},
        {u"", u"2024/03/20 13:05:09"},
        {u"t", u"13:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, v, s), c.expected) << Utf16ToUtf8(c.format);
    // At exactly midnight "c" leaves out the time.
    EXPECT_EQ(FormatDateTime(u"c", 45371, s), u"2024/03/20");
    // Unlike the calendar's "c", a time of milliseconds alone is shown, and a settings pattern
    // named inside an expanded one still expands (three levels).
    EXPECT_EQ(FormatDateTime(u"c", 45371 + 5.0 / 86400000, s), u"2024/03/20 00:00:00");
    {
        TFormatSettings nested = s;
        // This pattern names itself, so only the depth limit ends the expansion: two levels add
        // their brackets and the innermost ddddd prints nothing.
        nested.ShortDateFormat = u"[ddddd]";
        nested.LongDateFormat = u"<t>";
        EXPECT_EQ(FormatDateTime(u"dddddd", v, nested), u"<13:05>");
        EXPECT_EQ(FormatDateTime(u"ddddd", v, nested), u"[[]]");  // the third level is the last
    }
    // The slash in a pattern stands for DateSeparator and is not a literal character.
    s.DateSeparator = u'.';
    EXPECT_EQ(FormatDateTime(u"dd/mm/yyyy", v, s), u"20.03.2024");
}

}  // namespace
}  // namespace runtime

namespace runtime {
namespace {

// The one copy of the Gregorian month lengths, for any year: against the day counts of the
// closed-form civil calendar, which knows no month table, and a few years named by the rules.
TEST(GregorianCalendar, MonthLengthsForAnyYear) {
    for (std::int64_t year = -2000; year <= 10400; ++year) {
        for (unsigned month = 1; month <= 12; ++month) {
            // A month's length is the distance between two first days, so December needs January
            // of the following year.
            const std::int64_t next =
                month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
            ASSERT_EQ(DaysInGregorianMonth(year, month), next - DaysFromCivil(year, month, 1))
                << year << "-" << month;
        }
    }
    struct Case {
        std::int64_t Year;
        bool Leap;
    };
    // Years are counted with a year 0, which is divisible by 400 and so leap. The same rule holds
    // below zero: -100 is common, -400 is leap.
    for (const Case c : {Case{1900, false}, Case{2000, true}, Case{2024, true}, Case{2023, false},
                         Case{0, true}, Case{-4, true}, Case{-100, false}, Case{-400, true}}) {
        EXPECT_EQ(IsGregorianLeapYear(c.Year), c.Leap) << c.Year;
    }
    // A month outside 1 to 12 has length 0 and raises no error.
    EXPECT_EQ(DaysInGregorianMonth(2024, 0), 0u);
    EXPECT_EQ(DaysInGregorianMonth(2024, 13), 0u);
    EXPECT_EQ(DaysInAMonth(2100, 2), 28);
}

}  // namespace
}  // namespace runtime
