// Day numbers, encoding, decoding and validation of the calendar.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/format_settings.h"
#include "runtime/local_clock.h"

namespace persian_calendar {
namespace {

// Days of the week run from 1 to 7, and day 0 is a 7. Day 45503 is 6500 weeks and 3 days later,
// which gives 3.
struct WorkedPair {
    Word year, month, day;
    int day_number;
    Word day_of_week;
};

// Each pair also fixes the Gregorian date through the day number (day 0 is 1899-12-30).
constexpr WorkedPair kWorkedPairs[] = {
    {1, 1, 1, -466699, 5},      {1, 12, 30, -466334, 6},  {2, 1, 1, -466333, 7},
    {1278, 10, 8, -1, 6},       {1278, 10, 9, 0, 7},      {1300, 1, 1, 7751, 2},
    {1399, 1, 1, 43910, 6},     {1399, 12, 30, 44275, 7}, {1400, 1, 1, 44276, 1},
    {1403, 1, 1, 45371, 4},     {1403, 5, 9, 45503, 3},   {1403, 12, 30, 45736, 5},
    {9999, 12, 29, 3185359, 2},
};

// The pairs sit on the edges where an off-by-one would show: the first day, leap days and the days
// after them, the step from day -1 to day 0, and the last day of year 9999.
TEST(Encoding, WorkedPairsBothWays) {
    TMyPersianDate cal;
    for (const auto& p : kWorkedPairs) {
        SCOPED_TRACE(testing::Message() << p.year << "/" << p.month << "/" << p.day);
        EXPECT_EQ(cal.EncodeDate(p.year, p.month, p.day), p.day_number);
        Word y = 0, m = 0, d = 0, dow = 0;
        // The return value of the decoder tells whether the decoded year is leap, not whether
        // decoding worked.
        EXPECT_EQ(cal.DecodeDateFully(p.day_number, y, m, d, dow), cal.IsLeapYear(p.year));
        EXPECT_EQ(y, p.year);
        EXPECT_EQ(m, p.month);
        EXPECT_EQ(d, p.day);
        EXPECT_EQ(dow, p.day_of_week);
        EXPECT_EQ(cal.DayOfWeek(p.year, p.month, p.day), p.day_of_week);
        // A negative day's time of day lies below its day number.
        EXPECT_EQ(cal.DayOfWeek(p.day_number + (p.day_number < 0 ? -0.75 : 0.75)), p.day_of_week);
    }
}

TEST(Encoding, LeapYearsAndLengths) {
    TMyPersianDate cal;
    // A year is leap when its remainder by 33 is 1, 5, 9, 13, 17, 22, 26 or 30. For example, 1399
    // % 33 is 13 and 1403 % 33 is 17. The year range is not checked here, so 65535 gets an answer
    // although it cannot be encoded.
    for (Word y : {1, 5, 9, 13, 17, 22, 26, 30, 34, 1399, 1403, 65535})  // 65535 % 33 == 30
        EXPECT_TRUE(cal.IsLeapYear(y)) << y;
    for (Word y : {0, 2, 32, 33, 1400, 1401, 1402, 1404, 65534})
        EXPECT_FALSE(cal.IsLeapYear(y)) << y;
    EXPECT_EQ(cal.DaysInAYear(1403), 366);
    EXPECT_EQ(cal.DaysInAYear(1402), 365);
    EXPECT_EQ(cal.DaysInAMonth(1402, 12), 29);
    EXPECT_EQ(cal.DaysInAMonth(1403, 12), 30);
    EXPECT_EQ(cal.DaysInAMonth(1403, 7), 30);
    EXPECT_EQ(cal.DaysInAMonth(1403, 6), 31);
    // Outside 1..12 the table is not read.
    EXPECT_EQ(cal.DaysInAMonth(1403, 0), 0);
    EXPECT_EQ(cal.DaysInAMonth(1403, 13), 0);
    EXPECT_EQ(cal.MonthsInAYear(1), 12);
    EXPECT_EQ(cal.MonthsInAYear(9999), 12);
    // The value forms decode first: 45736 is 1403/12/30, 45371 is 1403/1/1.
    EXPECT_TRUE(cal.IsInLeapYear(45736.5));
    // One day before 1403/1/1 is 1402/12/29, so the answers for 45370 below are those of the
    // common year 1402.
    EXPECT_FALSE(cal.IsInLeapYear(45370));
    EXPECT_EQ(cal.DaysInYear(45371), 366);
    EXPECT_EQ(cal.DaysInMonth(45370), 29);
    EXPECT_EQ(cal.MonthsInYear(45370), 12);
    EXPECT_EQ(cal.DaysInMonth(-466700), 0);  // before 1/1/1 decodes to month 0
}

// Four entry points must agree on each bad date: TryEncodeDate returns false, IsValidDate returns
// false, and EncodeDate and the three-part DayOfWeek throw.
TEST(Encoding, InvalidDatesFailAndLeaveTheOutput) {
    TMyPersianDate cal;
    struct Case {
        Word y, m, d;
    };
    // The cases cover day 30 of month 12 in common years, years just outside 1..9999, months and
    // days just outside their ranges, and day 31 in a 30-day month.
    for (const auto& c : {Case{1400, 12, 30}, Case{1402, 12, 30}, Case{0, 1, 1}, Case{10000, 1, 1},
                          Case{1403, 0, 1}, Case{1403, 13, 1}, Case{1403, 1, 0}, Case{1403, 1, 32},
                          Case{1403, 7, 31}, Case{65535, 65535, 65535}}) {
        SCOPED_TRACE(testing::Message() << c.y << "/" << c.m << "/" << c.d);
        // A value no successful encoding of a date could give, since dates encode to whole
        // numbers. Finding it again proves the output was not written.
        TDateTime out = 123.5;
        EXPECT_FALSE(cal.TryEncodeDate(c.y, c.m, c.d, out));
        EXPECT_EQ(out, 123.5);
        EXPECT_FALSE(cal.IsValidDate(c.y, c.m, c.d));
        try {
            cal.EncodeDate(c.y, c.m, c.d);
            ADD_FAILURE() << "no error";
        } catch (const runtime::EConvertError& e) {
            EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
        }
        EXPECT_THROW(cal.DayOfWeek(c.y, c.m, c.d), runtime::EConvertError);
    }
    // The counterpart to the first two cases: 1399 is leap, so the same month and day are
    // accepted.
    TDateTime out = 0;
    EXPECT_TRUE(cal.TryEncodeDate(1399, 12, 30, out));
    EXPECT_EQ(out, 44275);
    EXPECT_TRUE(cal.IsValidDate(1399, 12, 30));
}

TEST(Decoding, BeforeTheFirstDayGivesZeros) {
    TMyPersianDate cal;
    // Starting from 9 shows that a failed decode writes zeros, unlike a failed TryEncodeDate,
    // which leaves its output alone.
    Word y = 9, m = 9, d = 9, dow = 9;
    EXPECT_FALSE(cal.DecodeDateFully(-466700, y, m, d, dow));
    // The words are unsigned, so their sum is 0 only when all four are 0.
    EXPECT_EQ(y + m + d + dow, 0);
    EXPECT_TRUE(cal.DecodeDateFully(-466699, y, m, d, dow));
    EXPECT_EQ(y, 1);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(dow, 5);
    // Not a number, or far beyond any 16-bit year: no date either.
    for (double odd : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        // Reset on each pass, or zeros left by the previous value would hide a decode that wrote
        // nothing.
        y = m = d = dow = 9;
        EXPECT_FALSE(cal.DecodeDateFully(odd, y, m, d, dow));
        EXPECT_EQ(y + m + d + dow, 0);
    }
}

// Decoding has no upper limit at year 9999, while encoding refuses year 10000. A value past
// 3185359 therefore decodes to a date that cannot be encoded back.
TEST(Decoding, PastTheLastYearKeepsCounting) {
    TMyPersianDate cal;
    Word y = 0, m = 0, d = 0;
    cal.DecodeDate(3185360, y, m, d);
    EXPECT_EQ(y, 10000);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
}

// The split of a value into a day and a time of day, through every operation that uses it.
TEST(Decoding, DayAndMillisecondSplit) {
    TMyPersianDate cal;
    struct Case {
        double value;
        Word y, m, d, hour, min, sec, msec, dow;
    };
    // This is 0.4 ms short of midnight, which rounds to a full 86400000 ms. The date must then
    // move on to 5/10 at 0:00; taking the day before rounding would give 5/9 at 0:00, a whole day
    // early.
    const double half_ms_before_midnight = 45503 + (86400000 - 0.4) / 86400000.0;
    // For negative values the whole part is the day and the size of the fraction is the time. So
    // -1.25 is day -1 at 6:00, not day -2 at 18:00, and -0.5 is noon of day 0, just like 0.5.
    const Case cases[] = {
        {45503.75, 1403, 5, 9, 18, 0, 0, 0, 3},
        {-1.25, 1278, 10, 8, 6, 0, 0, 0, 6},
        {half_ms_before_midnight, 1403, 5, 10, 0, 0, 0, 0, 4},
        {45503 + 0.0005 / 86400, 1403, 5, 9, 0, 0, 0, 0, 3},  // half a ms rounds to even
        {45503 + 0.0015 / 86400, 1403, 5, 9, 0, 0, 0, 2, 3},
        {-0.5, 1278, 10, 9, 12, 0, 0, 0, 7},
        {45503 + (12 * 3600 + 34 * 60 + 56.789) / 86400, 1403, 5, 9, 12, 34, 56, 789, 3},
    };
    for (const auto& c : cases) {
        // Seventeen digits tell any two doubles apart; the default precision would print several
        // of these cases alike.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.value);
        Word y = 0, m = 0, d = 0, dow = 0, hour = 0, min = 0, sec = 0, msec = 0;
        cal.DecodeDateFully(c.value, y, m, d, dow);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(dow, c.dow);
        // The day of the week must follow the same rounding as the date, so the value just before
        // midnight gives 4 and not 3.
        EXPECT_EQ(cal.DayOfWeek(c.value), c.dow);
        cal.DecodeTime(c.value, hour, min, sec, msec);
        EXPECT_EQ(hour, c.hour);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(sec, c.sec);
        EXPECT_EQ(msec, c.msec);
        cal.DecodeDateTime(c.value, y, m, d, hour, min, sec, msec);
        // Packing makes one comparison of three, for example 1403/5/9 into 14030509.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(hour * 60 + min, c.hour * 60 + c.min);
        // Noon itself counts as PM, and the value rounded up to midnight does not.
        EXPECT_EQ(cal.IsPM(c.value), c.hour >= 12);
    }
    EXPECT_EQ(cal.DayOfWeek(0), 7);
}

TEST(Times, EncodeAndValidity) {
    TMyPersianDate cal;
    TDateTime t = -7;
    EXPECT_TRUE(cal.TryEncodeTime(18, 0, 0, 0, t));
    EXPECT_EQ(t, 0.75);
    // The expected value is the millisecond count over the milliseconds of a day, compared
    // exactly.
    EXPECT_EQ(cal.EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    struct Case {
        Word h, m, s, ms;
        bool valid_time;  // IsValidTime; encoding refuses 24:00 besides
    };
    // 24:00:00.000 is a valid time as the end of a day, but one millisecond more is not. A caller
    // that validates first can therefore still see encoding fail for 24:00.
    for (const auto& c :
         {Case{24, 0, 0, 0, true}, Case{24, 0, 0, 1, false}, Case{23, 60, 0, 0, false},
          Case{0, 0, 60, 0, false}, Case{0, 0, 0, 1000, false}, Case{25, 0, 0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << "." << c.ms);
        EXPECT_EQ(cal.IsValidTime(c.h, c.m, c.s, c.ms), c.valid_time);
        t = -7;
        EXPECT_FALSE(cal.TryEncodeTime(c.h, c.m, c.s, c.ms, t));
        EXPECT_EQ(t, -7);
        try {
            cal.EncodeTime(c.h, c.m, c.s, c.ms);
            ADD_FAILURE() << "no error";
        } catch (const runtime::EConvertError& e) {
            EXPECT_EQ(e.Message(), u"Invalid argument to time encode");
        }
    }
    // The combined check also accepts 24:00, and needs both the date and the time to be valid.
    EXPECT_TRUE(cal.IsValidDateTime(1403, 12, 30, 24, 0, 0, 0));
    EXPECT_FALSE(cal.IsValidDateTime(1402, 12, 30, 0, 0, 0, 0));
    EXPECT_FALSE(cal.IsValidDateTime(1403, 1, 1, 0, 60, 0, 0));
}

TEST(DateTimes, EncodeKeepsTheTimeOfNegativeDays) {
    TMyPersianDate cal;
    TDateTime v = 0;
    EXPECT_TRUE(cal.TryEncodeDateTime(1403, 5, 9, 18, 0, 0, 0, v));
    EXPECT_EQ(v, 45503.75);
    // On a negative day the time is subtracted: 6:00 is 0.25, and -1 - 0.25 gives -1.25. Adding it
    // would give -0.75, which decodes as 18:00 on day 0.
    EXPECT_TRUE(cal.TryEncodeDateTime(1278, 10, 8, 6, 0, 0, 0, v));
    EXPECT_EQ(v, -1.25);
    EXPECT_EQ(cal.EncodeDateTime(1278, 10, 9, 12, 0, 0, 0), 0.5);
    // A bad time leaves the date alone in the output; a bad date leaves it untouched.
    v = 7;
    EXPECT_FALSE(cal.TryEncodeDateTime(1403, 5, 9, 24, 0, 0, 0, v));
    // The date is stored before the time is tried, so a false result does not mean the output is
    // unchanged.
    EXPECT_EQ(v, 45503);
    v = 7;
    EXPECT_FALSE(cal.TryEncodeDateTime(1402, 12, 30, 0, 0, 0, 0, v));
    EXPECT_EQ(v, 7);
}

TEST(DateTimes, EncodeErrorShowsTheRequestedValues) {
    runtime::ScopedFormatSettings keep;
    // The error text is built with these process-wide separators, so all three are set here to
    // keep the expected strings independent of the machine's locale.
    runtime::FormatSettings().DateSeparator = u'/';
    runtime::FormatSettings().TimeSeparator = u':';
    runtime::FormatSettings().DecimalSeparator = u'.';
    TMyPersianDate cal;
    struct Case {
        Word y, m, d, h, n, s, ms;
        const char16_t* text;
    };
    // Numbers appear without leading zeros, and 65535 stands for a missing component, shown as a
    // question mark. The values are printed as requested, even a month 13.
    const Case cases[] = {
        {1403, 13, 1, 10, 0, 0, 0, u"1403/13/1 10:0:0.0"},
        {1403, 1, 1, 24, 0, 0, 0, u"1403/1/1 24:0:0.0"},
        {1403, 65535, 1, 0, 0, 0, 0, u"1403/?/1 0:0:0.0"},
        {65535, 65535, 65535, 65535, 65535, 65535, 65535, u"?/?/? ?:?:?.?"},
    };
    for (const auto& c : cases) {
        try {
            cal.EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
            ADD_FAILURE() << "no error";
        } catch (const runtime::EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      std::u16string(u"'") + c.text + u"' is not a valid date and time");
        }
    }
    // The process-wide separators are used, not the calendar's own.
    runtime::FormatSettings().DateSeparator = u'-';
    runtime::FormatSettings().TimeSeparator = u'.';
    runtime::FormatSettings().DecimalSeparator = u',';
    // The last argument is the base value; with 0 it supplies nothing. In the call after this one
    // the base 45503.75 is 1403/5/9 18:00, and the given month 2 replaces its 5 while the year,
    // day and time are filled in.
    EXPECT_EQ(cal.ComposeDateTimeText(1403, 13, 1, 10, 5, 6, 7, 0), u"1403-13-1 10.5.6,7");
    // With a base value the missing components come from it.
    EXPECT_EQ(cal.ComposeDateTimeText(65535, 2, 65535, 65535, 65535, 65535, 65535, 45503.75),
              u"1403-2-9 18.0.0,0");
}

TEST(DayOfYear, EncodeDecodeAndErrors) {
    TMyPersianDate cal;
    TDateTime v = 0;
    // Day 1 is the first day of the year, so day 366 of 1403 is 45371 + 365 = 45736.
    EXPECT_TRUE(cal.TryEncodeDateDay(1403, 366, v));
    EXPECT_EQ(v, 45736);
    EXPECT_TRUE(cal.TryEncodeDateDay(1403, 1, v));
    EXPECT_EQ(v, 45371);
    v = 5;
    // 1402 has 365 days, so 366 is the first day number too high, and 0 is too low because
    // counting starts at 1.
    for (Word bad_day : {0, 366, 367})
        EXPECT_FALSE(cal.TryEncodeDateDay(1402, bad_day, v));
    EXPECT_FALSE(cal.TryEncodeDateDay(0, 1, v));
    EXPECT_FALSE(cal.TryEncodeDateDay(10000, 1, v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(cal.IsValidDateDay(1403, 366));
    EXPECT_FALSE(cal.IsValidDateDay(1402, 366));
    try {
        cal.EncodeDateDay(1402, 366);
        ADD_FAILURE() << "no error";
    } catch (const runtime::EConvertError& e) {
        EXPECT_EQ(e.Message(), u"(1402, 366) is not a valid DateDay pair");
    }
    Word y = 0, doy = 0;
    // The time of day is ignored, even this late in the day.
    cal.DecodeDateDay(45736.9, y, doy);
    EXPECT_EQ(y, 1403);
    EXPECT_EQ(doy, 366);
    // 1278/10/8 06:00: the time of a negative day does not cost it a day.
    cal.DecodeDateDay(-1.25, y, doy);
    EXPECT_EQ(y, 1278);
    // Six months of 31 days, three of 30 and 8 days make 284.
    EXPECT_EQ(doy, 6 * 31 + 3 * 30 + 8);
    cal.DecodeDateDay(-1, y, doy);
    EXPECT_EQ(doy, 6 * 31 + 3 * 30 + 8);
    // DecodeDateFully answers this value with zeros, but here it throws, so callers need to handle
    // the error.
    EXPECT_THROW(cal.DecodeDateDay(-466700, y, doy), runtime::EConvertError);  // year 0
}

TEST(WholeDays, DateOfTimeOfAndSameDay) {
    TMyPersianDate cal;
    EXPECT_EQ(cal.DateOf(-1.25), -1);
    // The time keeps the sign of the value, so DateOf plus TimeOf gives the value back: -1 + -0.25
    // = -1.25.
    EXPECT_EQ(cal.TimeOf(-1.25), -0.25);
    EXPECT_EQ(cal.DateOf(45503.75), 45503);
    EXPECT_EQ(cal.TimeOf(45503.75), 0.75);
    EXPECT_TRUE(cal.IsSameDay(45503.1, 45503.9));
    // Cutting toward zero puts both values on day 0, which therefore spans from just above -1 to
    // just below 1. By the same rule -1.5 falls on day -1.
    EXPECT_TRUE(cal.IsSameDay(-0.5, 0.5));
    EXPECT_FALSE(cal.IsSameDay(45503.9, 45504.0));
    EXPECT_FALSE(cal.IsSameDay(-1.5, -0.5));
}

TEST(WholeDays, TodayFollowsTheLocalClock) {
    // One millisecond before midnight is the hardest moment for Today: any rounding up would give
    // 45504.
    runtime::ScopedLocalClock clock(runtime::TSystemTime{2024, 7, 30, 23, 59, 59, 999});
    TMyPersianDate cal;
    EXPECT_EQ(cal.Today(), 45503);
    EXPECT_EQ(cal.Yesterday(), 45502);
    EXPECT_EQ(cal.Tomorrow(), 45504);
    EXPECT_TRUE(cal.IsToday(45503.99));
    EXPECT_FALSE(cal.IsToday(45504));
    EXPECT_EQ(cal.CurrentYear(), 1403);
}

TEST(WholeDays, CurrentYearChangesAtNowruz) {
    TMyPersianDate cal;
    {
        // Noon on the last day of 1402, day 45370. The block ends this clock's scope before the
        // next one is set up.
        runtime::ScopedLocalClock clock(runtime::TSystemTime{2024, 3, 19, 12, 0, 0, 0});
        EXPECT_EQ(cal.CurrentYear(), 1402);
    }
    // The year changes at local midnight, the very start of day 45371, which is 1403/1/1.
    runtime::ScopedLocalClock clock(runtime::TSystemTime{2024, 3, 20, 0, 0, 0, 0});
    EXPECT_EQ(cal.CurrentYear(), 1403);
}

}  // namespace
}  // namespace persian_calendar
