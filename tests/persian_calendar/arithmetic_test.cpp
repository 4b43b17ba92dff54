// Components, first and last moments, spans, increments, recoding and comparison. Increments of
// months are checked against ICU's Persian calendar; the order of the comparisons against
// elapsed milliseconds counted independently of the TDateTime encoding.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/format_settings.h"

namespace persian_calendar {
namespace {

using runtime::TDateTime;
using runtime::Word;

// The day fraction of 23:59:59.999. Added to a whole day from 0 upwards it gives that day's last
// moment; for a negative day it is subtracted, because the fraction counts forward in time
// whatever the sign of the day.
constexpr double kLastMilliSecond = 86399999.0 / 86400000.0;
// The largest Word, passed to the recode methods in place of a component that should stay as it is
// in the value.
constexpr Word kKeep = 65535;

// Turns an expected failure into a comparable string. An action that doesn't throw yields "<no
// error>", so a missing exception shows up as a readable mismatch; an exception of another type
// passes through and fails the test.
std::u16string MessageOf(const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const runtime::EConvertError& error) {
        return error.Message();
    }
    return u"<no error>";
}

const std::u16string kEncodeError = u"Invalid argument to date encode";

class ArithmeticTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the settings a test changes on this
    // calendar (approximate lengths, date format, separators) start afresh in the next one.
    TMyPersianDate cal{nullptr};

    TDateTime Date(Word AYear, Word AMonth, Word ADay) {
        return cal.EncodeDate(AYear, AMonth, ADay);
    }
    TDateTime At(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute = 0, Word ASecond = 0,
                 Word AMilliSecond = 0) {
        return cal.EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond);
    }
};

TEST_F(ArithmeticTest, ComponentsAndCountsWithinTheirUnits) {
    const TDateTime v = At(1403, 5, 9, 13, 47, 25, 123);
    EXPECT_EQ(cal.YearOf(v), 1403);
    EXPECT_EQ(cal.MonthOf(v), 5);
    EXPECT_EQ(cal.MonthOfTheYear(v), 5);
    EXPECT_EQ(cal.DayOf(v), 9);
    EXPECT_EQ(cal.DayOfTheMonth(v), 9);
    EXPECT_EQ(cal.HourOf(v), 13);
    EXPECT_EQ(cal.HourOfTheDay(v), 13);
    EXPECT_EQ(cal.MinuteOf(v), 47);
    EXPECT_EQ(cal.MinuteOfTheHour(v), 47);
    EXPECT_EQ(cal.SecondOf(v), 25);
    EXPECT_EQ(cal.SecondOfTheMinute(v), 25);
    EXPECT_EQ(cal.MilliSecondOf(v), 123);
    EXPECT_EQ(cal.MilliSecondOfTheSecond(v), 123);

    // Months 1 to 5 have 31 days, so 1403/5/9 is day 4 * 31 + 9 = 133. The day number is 1-based,
    // while the hour count below uses the 132 whole days already past.
    EXPECT_EQ(cal.DayOfTheYear(v), 133);
    EXPECT_EQ(cal.HourOfTheYear(v), 13 + 132 * 24);
    EXPECT_EQ(cal.HourOfTheMonth(v), 13 + 8 * 24);
    // Each constant carries the total of the larger units: 205 = 8 * 24 + 13 hours, 12347 = 205 *
    // 60 + 47 minutes, 740845 = 12347 * 60 + 25 seconds.
    EXPECT_EQ(cal.MinuteOfTheMonth(v), 47 + 205 * 60);
    EXPECT_EQ(cal.SecondOfTheMonth(v), 25 + 12347u * 60);
    EXPECT_EQ(cal.MilliSecondOfTheMonth(v), 123 + 740845u * 1000);
    EXPECT_EQ(cal.MinuteOfTheDay(v), 13 * 60 + 47);
    // The same chain from the start of the day: 827 = 13 * 60 + 47 minutes, then 49645 = 827 * 60
    // + 25 seconds. The hour-based counts further down start from 2845 = 47 * 60 + 25 seconds.
    EXPECT_EQ(cal.SecondOfTheDay(v), 827u * 60 + 25);
    EXPECT_EQ(cal.MilliSecondOfTheDay(v), 49645u * 1000 + 123);
    EXPECT_EQ(cal.SecondOfTheHour(v), 47 * 60 + 25);
    EXPECT_EQ(cal.MilliSecondOfTheHour(v), 2845u * 1000 + 123);
    EXPECT_EQ(cal.MilliSecondOfTheMinute(v), 25123u);

    // The last day of a leap year, whose millisecond count needs more than 32 bits.
    EXPECT_EQ(cal.DayOfTheYear(45736.5), 366);
    // Noon on day 366 is 365 * 24 + 12 = 8772 hours into the year; the minutes, seconds and
    // milliseconds that follow are this figure multiplied up.
    EXPECT_EQ(cal.HourOfTheYear(45736.5), 8772);
    EXPECT_EQ(cal.MinuteOfTheYear(45736.5), 526320u);
    EXPECT_EQ(cal.SecondOfTheYear(45736.5), 31579200u);
    EXPECT_EQ(cal.MilliSecondOfTheYear(45736.5), 31579200000);
    EXPECT_EQ(cal.MilliSecondOfTheYear(cal.EndOfTheDay(45736)), 31622399999);
    EXPECT_EQ(cal.MilliSecondOfTheDay(45503.75), 64800000u);
    EXPECT_EQ(cal.MinuteOfTheDay(45503.75), 1080);
    EXPECT_EQ(cal.SecondOfTheHour(45503.75), 0);
    // 31 * 86400000 is 2678400000, above the signed 32-bit maximum, so the unsigned literal is
    // what keeps the expected value itself from overflowing.
    EXPECT_EQ(cal.MilliSecondOfTheMonth(cal.EndOfTheMonth(45371)), 31u * 86400000 - 1);

    // -0.25 is 1278/10/9 06:00, the 285th day (the raw difference from the year's start would
    // give 284); the hours follow the same day.
    EXPECT_EQ(cal.DayOfTheYear(-0.25), 285);
    EXPECT_EQ(cal.HourOfTheYear(-0.25), 6 + 284 * 24);
    Word year, dayOfYear;
    cal.DecodeDateDay(-0.25, year, dayOfYear);
    EXPECT_EQ(dayOfYear, cal.DayOfTheYear(-0.25));
    // Before 1/1/1 the date decodes to zeros; the month counts are those of the time of day.
    EXPECT_EQ(cal.YearOf(-466700.5), 0);
    EXPECT_EQ(cal.DayOf(-466700.5), 0);
    EXPECT_EQ(cal.HourOfTheMonth(-466700.5), 12);
    EXPECT_EQ(cal.MilliSecondOfTheMonth(-466700.5), 12u * 3600000);
    // Unlike the month counts just above, the year counts have no fallback for a date that decodes
    // to zeros: they raise the encode error.
    EXPECT_EQ(MessageOf([&] { cal.DayOfTheYear(-466700.5); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.HourOfTheYear(-466700.5); }), kEncodeError);
}

TEST_F(ArithmeticTest, FirstAndLastMoments) {
    struct Case {
        const char* what;
        TDateTime actual, expected;
    };
    // Day 45371 is 1403/1/1. 1403 is a leap year, so it ends on 45371 + 365 = 45736, while the
    // common year 1402 ends on 45370. Day 40 of month 5 is accepted and runs on: 45503 is the 9th,
    // so the 40th is 45503 + 31 = 45534.
    const Case cases[] = {
        {"StartOfTheYear", cal.StartOfTheYear(45500.3), 45371},
        {"EndOfTheYear leap", cal.EndOfTheYear(45500.3), 45736 + kLastMilliSecond},
        {"EndOfTheYear common", cal.EndOfTheYear(Date(1402, 5, 5)), 45370 + kLastMilliSecond},
        {"StartOfAYear", cal.StartOfAYear(1400), 44276},
        {"EndOfAYear", cal.EndOfAYear(1399), 44275 + kLastMilliSecond},
        {"StartOfTheMonth", cal.StartOfTheMonth(45503.75), Date(1403, 5, 1)},
        {"EndOfTheMonth leap", cal.EndOfTheMonth(Date(1403, 12, 5)), 45736 + kLastMilliSecond},
        {"EndOfTheMonth common", cal.EndOfTheMonth(Date(1402, 12, 5)), 45370 + kLastMilliSecond},
        {"StartOfAMonth", cal.StartOfAMonth(1403, 7), Date(1403, 7, 1)},
        {"EndOfAMonth", cal.EndOfAMonth(1403, 7), Date(1403, 7, 30) + kLastMilliSecond},
        {"StartOfTheDay", cal.StartOfTheDay(45503.75), 45503},
        {"StartOfTheDay negative", cal.StartOfTheDay(-1.25), -1},
        {"EndOfTheDay", cal.EndOfTheDay(45503.25), 45503 + kLastMilliSecond},
        {"EndOfTheDay negative", cal.EndOfTheDay(-1.25), -1 - kLastMilliSecond},
        {"StartOfADay", cal.StartOfADay(1403, 5, 9), 45503},
        {"StartOfADay beyond the month", cal.StartOfADay(1403, 5, 40), 45534},
        {"StartOfADay of the year", cal.StartOfADay(1403, 366), 45736},
        {"EndOfADay", cal.EndOfADay(1403, 5, 9), 45503 + kLastMilliSecond},
        {"EndOfADay of the year", cal.EndOfADay(1403, 133), 45503 + kLastMilliSecond},
    };
    for (const Case& c : cases) {
        // The tolerance is four units in the last place, about 2.5 microseconds for values near
        // 45503, so an error of a single millisecond would still fail.
        EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.what;
    }
    // Month 5 has 31 days, so its 40th day is the 9th of month 6.
    EXPECT_EQ(cal.DayOf(cal.StartOfADay(1403, 5, 40)), 9);

    EXPECT_EQ(MessageOf([&] { cal.EndOfAMonth(1403, 13); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.EndOfAMonth(1403, 0); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.StartOfAMonth(10000, 1); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.StartOfTheYear(-466700); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.EndOfTheMonth(-466700); }), kEncodeError);
    // The end of a year is reported as a year and day-of-year pair, so the error text differs from
    // the one for months. 10000 % 33 is 1, a leap remainder, which is why the day shown is 366.
    EXPECT_EQ(MessageOf([&] { cal.EndOfAYear(10000); }),
              u"(10000, 366) is not a valid DateDay pair");
    // 1402 is a common year with 365 days. A day of the year is checked against the length of its
    // year, in contrast to the day of the month above, which may run past the end of its month.
    EXPECT_EQ(MessageOf([&] { cal.StartOfADay(1402, 366); }),
              u"(1402, 366) is not a valid DateDay pair");
    EXPECT_THROW(cal.EndOfTheDay(-466700.5), runtime::EConvertError);
}

TEST_F(ArithmeticTest, SpansCountsAndWithinPastTests) {
    // Both values are at 06:00, on day -1 and day 0, so one day has elapsed although the plain
    // difference of the numbers is 1.5. Spans have no sign: swapping the arguments gives the same
    // result.
    EXPECT_DOUBLE_EQ(cal.DaySpan(-1.25, 0.25), 1);
    EXPECT_DOUBLE_EQ(cal.DaySpan(0.25, -1.25), 1);
    // Counts are truncated to whole units: 0.75 of a day gives 0, and the 1.25 days of the next
    // line give 1.
    EXPECT_EQ(cal.DaysBetween(45503.75, 45504.5), 0);
    EXPECT_EQ(cal.DaysBetween(45504.5, 45503.25), 1);
    // 36 hours, across 1899-12-30: day -1 at 12:00 to day 0 at 00:00 is 12 hours.
    EXPECT_EQ(cal.HoursBetween(0, 1.5), 36);
    EXPECT_EQ(cal.HoursBetween(-1.5, 0), 12);
    EXPECT_EQ(cal.MinutesBetween(0, 1.5), 2160);
    EXPECT_EQ(cal.SecondsBetween(1.5, 0), 129600);
    EXPECT_EQ(cal.MilliSecondsBetween(0, 1.5), 129600000);
    EXPECT_EQ(cal.WeeksBetween(45371, 45371 + 20), 2);
    EXPECT_DOUBLE_EQ(cal.WeekSpan(45371, 45371 + 21), 3);
    // Years are counted with an approximate length, not by the calendar. The 365 days of 1402 fall
    // short of it and give 0, while the 366 days of 1403 reach it and give 1.
    EXPECT_EQ(cal.YearsBetween(Date(1402, 1, 1), Date(1403, 1, 1)), 0);
    EXPECT_EQ(cal.YearsBetween(Date(1403, 1, 1), Date(1404, 1, 1)), 1);
    // The same holds for months: 31 days make up one approximate month, and the 30 days of month 7
    // on the next line do not.
    EXPECT_EQ(cal.MonthsBetween(Date(1403, 1, 1), Date(1403, 2, 1)), 1);
    EXPECT_EQ(cal.MonthsBetween(Date(1403, 7, 1), Date(1403, 8, 1)), 0);  // 30 days
    // The WithinPast tests compare the truncated count with the limit, inclusively. Here the count
    // is 0 and passes a limit of 0; the 366 days on the next line count as 1 year and fail it.
    EXPECT_TRUE(cal.WithinPastMonths(Date(1403, 7, 1), Date(1403, 8, 1), 0));
    EXPECT_FALSE(cal.WithinPastYears(Date(1403, 1, 1), Date(1404, 1, 1), 0));
    EXPECT_TRUE(cal.WithinPastHours(0, 1.5, 36));
    EXPECT_FALSE(cal.WithinPastHours(0, 1.5, 35));
    EXPECT_TRUE(cal.WithinPastMilliSeconds(0, 1.5, 129600000));
    EXPECT_FALSE(cal.WithinPastMinutes(0, 1.5, 2159));
    EXPECT_TRUE(cal.WithinPastSeconds(0, 1.5, 129600));
    EXPECT_TRUE(cal.WithinPastWeeks(45371, 45371 + 20, 2));
    EXPECT_FALSE(cal.WithinPastWeeks(45371, 45371 + 20, 1));

    struct Pair {
        TDateTime now, then;
        bool withinADay;
    };
    // With a limit of 0, anything under one full day passes and exactly one day fails. Across day
    // 0 it is elapsed time that matters: -1.25 to 0.2 is 0.95 of a day, and -0.9, which is day 0
    // at 21:36, to 0.05 is 0.85.
    const Pair pairs[] = {{45503.75, 45504.5, true}, {45503.0, 45504.0, false},
                          {-1.25, 0.25, false},      {-1.25, 0.2, true},
                          {-0.9, 0.05, true},        {45503.5, 45503.5, true}};
    for (const Pair& p : pairs) {
        EXPECT_EQ(cal.WithinPastDays(p.now, p.then, 0), p.withinADay) << p.now << " " << p.then;
        EXPECT_EQ(cal.WithinPastDays(p.then, p.now, 0), p.withinADay);
    }

    // A unit length of zero would mean a division by zero; the spans and counts are expected to be
    // 0 instead.
    cal.SetApproxDaysPerYear(0);
    cal.SetApproxDaysPerMonth(0);
    EXPECT_EQ(cal.YearSpan(0, 1e6), 0);
    EXPECT_EQ(cal.MonthSpan(0, 1e6), 0);
    EXPECT_EQ(cal.YearsBetween(0, 1e6), 0);
    // A tiny month length saturates the count instead of overflowing it.
    cal.SetApproxDaysPerMonth(1e-300);
    EXPECT_EQ(cal.MonthsBetween(0, 1), std::numeric_limits<std::int32_t>::max());
    EXPECT_FALSE(cal.WithinPastMonths(0, 1, 1000));
    // An empty span stays 0 even with the tiny month length, so saturation depends on the quotient
    // and not on the setting alone.
    EXPECT_EQ(cal.MonthsBetween(0, 0), 0);
}

TEST_F(ArithmeticTest, AddingMonthsAndYears) {
    struct Case {
        const char* what;
        TDateTime actual, expected;
    };
    // The month is stepped first and the day then clamped to the length of the target month. Time
    // of day is carried over as a clock time: -1.25 is day -1 at 06:00, and a month of 30 days
    // later is day 29 at 06:00, or 29.25, where adding 30 to the number would give 28.75.
    const Case cases[] = {
        {"day clamped to a shorter month", cal.IncMonth(Date(1403, 6, 31), 1), Date(1403, 7, 30)},
        {"back across a year, time kept", cal.IncMonth(At(1403, 3, 15, 10), -5),
         At(1402, 10, 15, 10)},
        {"a whole year forward", cal.IncMonth(Date(1403, 1, 1), 12), Date(1404, 1, 1)},
        {"a whole year back", cal.IncMonth(Date(1403, 1, 1), -12), Date(1402, 1, 1)},
        {"month 12 to 1", cal.IncMonth(Date(1402, 12, 29), 1), Date(1403, 1, 29)},
        {"month 1 to 12", cal.IncMonth(Date(1403, 1, 31), -1), Date(1402, 12, 29)},
        {"zero", cal.IncMonth(At(1403, 5, 9, 18), 0), At(1403, 5, 9, 18)},
        {"from year 1 to 9999", cal.IncMonth(Date(1, 1, 1), 9998 * 12 + 11), Date(9999, 12, 1)},
        // 1278/10/8 06:00 (day -1) to 1278/11/8, a positive day that keeps the time of day.
        {"across 1899-12-30", cal.IncMonth(-1.25, 1), 29.25},
        {"back across 1899-12-30", cal.IncMonth(29.25, -1), -1.25},
        // Half a millisecond before midnight decodes as the next day, which then has no time.
        {"rounded onto the next day", cal.IncMonth(45503 + (86400000 - 0.25) / 86400000, 1),
         Date(1403, 6, 10)},
        {"leap day to a common year", cal.IncYear(Date(1403, 12, 30), 1), Date(1404, 12, 29)},
        {"years back", cal.IncYear(At(1403, 5, 9, 6), -100), At(1303, 5, 9, 6)},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.what;
    }
    // Results must land in years 1 to 9999. These two steps would reach year 10000 and year 0; the
    // two after them start from a value that decodes to zeros, so there is no month to step from.
    EXPECT_EQ(MessageOf([&] { cal.IncYear(Date(9999, 1, 1), 1); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.IncMonth(Date(1, 1, 1), -1); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.IncMonth(-466700, 1); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.IncYear(-466700, 1); }), kEncodeError);

    // IncAMonth and IncAYear change the caller's components in place, without encoding them as a
    // TDateTime. The variables are reused from step to step, so the order of these checks matters.
    Word year = 1403, month = 6, day = 31;
    cal.IncAMonth(year, month, day, 1);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1403}, Word{7}, Word{30}));
    year = 1, month = 1, day = 1;
    cal.IncAMonth(year, month, day, -1);  // year 0 is representable, though not encodable
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{0}, Word{12}, Word{1}));
    // From year 0, month 12, another twelve months back would be year -1, which a Word can't hold.
    EXPECT_EQ(MessageOf([&] { cal.IncAMonth(year, month, day, -12); }), kEncodeError);
    year = 1403, month = 1, day = 1;
    // 65524 = 5460 * 12 + 4, so month 1 of 1403 becomes month 5 of 6863. Day 1 exists in every
    // month, is not clamped, and lets the opposite step restore the starting date exactly.
    cal.IncAMonth(year, month, day, 65524);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{6863}, Word{5}, Word{1}));
    cal.IncAMonth(year, month, day, -65524);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1403}, Word{1}, Word{1}));
    // Beyond the 16-bit year, and from month 0, nothing is changed.
    EXPECT_EQ(MessageOf([&] { cal.IncAMonth(year, month, day, 2147483647); }), kEncodeError);
    // The smallest 32-bit integer, written as a subtraction because 2147483648 doesn't fit an int
    // and so can't simply be negated.
    EXPECT_EQ(MessageOf([&] { cal.IncAMonth(year, month, day, -2147483647 - 1); }), kEncodeError);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1403}, Word{1}, Word{1}));
    Word zeroMonth = 0, zeroDay = 0;
    EXPECT_EQ(MessageOf([&] { cal.IncAMonth(year, zeroMonth, zeroDay, 1); }), kEncodeError);
    EXPECT_EQ(MessageOf([&] { cal.IncAYear(year, zeroMonth, zeroDay, 1); }), kEncodeError);
    EXPECT_EQ(zeroMonth, 0);
    EXPECT_EQ(year, 1403);

    year = 1403, month = 12, day = 30;
    cal.IncAYear(year, month, day, 1);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1404}, Word{12}, Word{29}));
    year = 65535, month = 5, day = 5;
    // One more year would wrap a 16-bit year to 0. The step has to fail and leave the year as it
    // was.
    EXPECT_EQ(MessageOf([&] { cal.IncAYear(year, month, day, 1); }), kEncodeError);
    EXPECT_EQ(year, 65535);
}

// ICU's Persian calendar as an independent oracle for whole-month steps.
class IcuPersianCalendar {
public:
    IcuPersianCalendar() {
        UErrorCode status = U_ZERO_ERROR;
        // createInstance takes ownership of the time zone it is given, while getGMT returns a
        // shared object, hence the clone. GMT has no daylight saving, so each TDateTime day
        // matches one calendar day.
        calendar_.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                      icu::Locale("en@calendar=persian"), status));
        // A constructor can't use the ASSERT macros, so the outcome is stored and the test asserts
        // Ok() before its first use of the calendar.
        ok_ = U_SUCCESS(status) && calendar_ != nullptr;
    }
    bool Ok() const { return ok_; }

    // Persian year, month (1-based) and day of a whole TDateTime day, some months on.
    std::tuple<int, int, int> AddMonths(TDateTime ADay, int AMonths) {
        UErrorCode status = U_ZERO_ERROR;
        // Day 25569 is 1970-01-01, where ICU's clock of milliseconds starts. ICU calls do nothing
        // once the status holds a failure, so the single check at the end covers the whole
        // sequence.
        calendar_->setTime((ADay - 25569) * 86400000.0, status);
        calendar_->add(UCAL_MONTH, AMonths, status);
        const int year = calendar_->get(UCAL_EXTENDED_YEAR, status);
        // ICU numbers months from 0, the calendar under test from 1.
        const int month = calendar_->get(UCAL_MONTH, status) + 1;
        const int day = calendar_->get(UCAL_DATE, status);
        EXPECT_TRUE(U_SUCCESS(status));
        return {year, month, day};
    }

private:
    std::unique_ptr<icu::Calendar> calendar_;
    bool ok_ = false;
};

TEST_F(ArithmeticTest, MonthStepsAgreeWithIcuAndReturnToTheSameMonth) {
    IcuPersianCalendar icu;
    ASSERT_TRUE(icu.Ok());
    std::mt19937 random(20241403);
    // Steps of up to 1200 months move a date by at most 100 years, so from this range the results
    // stay inside years 1 to 9999 and no step should raise an error.
    std::uniform_int_distribution<int> days(-400000, 3100000);  // years 183 to 9769
    std::uniform_int_distribution<int> months(-1200, 1200);
    std::uniform_int_distribution<int> milliSeconds(0, 86399999);
    for (int i = 0; i < 20000; ++i) {
        const TDateTime day = days(random);
        const int count = months(random);
        Word y, m, d;
        cal.DecodeDate(cal.IncMonth(day, count), y, m, d);
        ASSERT_EQ(std::make_tuple(int{y}, int{m}, int{d}), icu.AddMonths(day, count))
            << "day " << day << " + " << count << " months";

        // n months there and n back: the same month, the day clamped at most.
        const TDateTime value = day + milliSeconds(random) / 86400000.0;
        Word y0, m0, d0;
        cal.DecodeDate(value, y0, m0, d0);
        const TDateTime back = cal.IncMonth(cal.IncMonth(value, count), -count);
        Word y1, m1, d1;
        cal.DecodeDate(back, y1, m1, d1);
        ASSERT_EQ(y1, y0);
        ASSERT_EQ(m1, m0);
        // The day may shrink but not grow: the 31st of month 1 moved on six months becomes the
        // 30th of month 7, and comes back as the 30th of month 1.
        ASSERT_LE(d1, d0);
        ASSERT_EQ(cal.MilliSecondOfTheDay(back), cal.MilliSecondOfTheDay(value));
    }
}

TEST_F(ArithmeticTest, AddingDaysAndSmallerUnits) {
    // Raw addition: across 1899-12-30 the time of day is not kept.
    EXPECT_DOUBLE_EQ(cal.IncDay(0.25, -1), -0.75);
    EXPECT_DOUBLE_EQ(cal.IncDay(-1.25, 2), 0.75);
    EXPECT_DOUBLE_EQ(cal.IncWeek(-1.25, 1), 5.75);
    EXPECT_DOUBLE_EQ(cal.IncDay(45371.5, 3), 45374.5);
    // The text form reads and writes the calendar's own short date format.
    EXPECT_EQ(cal.IncDay(u"1403/12/30", 1), u"1404/01/01");
    EXPECT_EQ(cal.IncDay(u"1403/01/01", -1), u"1402/12/29");
    EXPECT_EQ(MessageOf([&] { cal.IncDay(u"1402/12/30", 1); }),
              u"'1402/12/30' is not a valid date");
    // These settings belong to the calendar object and apply to both directions: the same format
    // parses the argument and writes the result.
    cal.FormatSettings()->SetDateSeparator(u'-');
    cal.FormatSettings()->SetShortDateFormat(u"dd/MM/yyyy");
    EXPECT_EQ(cal.IncDay(u"29-12-1402", 1), u"01-01-1403");
    EXPECT_DOUBLE_EQ(cal.IncWeek(45371.5, -2), 45357.5);
    // The product is about 1.5e10 days, beyond 32 bits, so the weeks must be multiplied by 7 in a
    // wider type.
    EXPECT_DOUBLE_EQ(cal.IncWeek(0, 2147483647), 2147483647.0 * 7);
    // From hours downwards the units follow elapsed time, unlike the raw addition of days and
    // weeks: day -1 at 06:00 plus 24 hours is day 0 at 06:00, where adding 1 to the number would
    // give -0.25.
    EXPECT_DOUBLE_EQ(cal.IncHour(-1.25, 24), 0.25);
    EXPECT_DOUBLE_EQ(cal.IncHour(0.25, -24), -1.25);
    EXPECT_DOUBLE_EQ(cal.IncHour(-1.25, -18), -2.5);  // day -2 at 12:00
    EXPECT_NEAR(cal.IncMinute(-1.25, 1440), 0.25, 1e-9);
    EXPECT_NEAR(cal.IncSecond(0.25, -86400), -1.25, 1e-9);
    // One millisecond before 1899-12-30 00:00 is day -1 at 23:59:59.999.
    const TDateTime before = cal.IncMilliSecond(0, -1);
    // Day -1 is 1278/10/8, so the step back from day 0 must change the date as well as the time.
    EXPECT_EQ(cal.DayOf(before), 8);
    EXPECT_EQ(cal.MilliSecondOfTheDay(before), 86399999u);
    EXPECT_EQ(cal.MilliSecondOfTheDay(cal.IncMilliSecond(45503.75, 1)), 64800001u);
    EXPECT_DOUBLE_EQ(cal.IncMilliSecond(-1.75, 86400000), 0.75);  // day -1 to day 0, at 18:00
}

class RecodeTest : public ArithmeticTest {
protected:
    void SetUp() override {
        // A reference, so the assignments reach the shared settings and not a copy. The failure
        // texts compared in these tests are written with these three separators.
        auto& global = runtime::FormatSettings();
        global.DateSeparator = u'/';
        global.TimeSeparator = u':';
        global.DecimalSeparator = u'.';
    }

private:
    // Constructed with the fixture, before SetUp changes the global settings, and destroyed after
    // the test body, so its lifetime encloses the change.
    runtime::ScopedFormatSettings saved_;
};

TEST_F(RecodeTest, EachMemberReplacesItsComponents) {
    const TDateTime v = At(1403, 5, 9, 13, 47, 25, 123);
    struct Case {
        const char* what;
        TDateTime actual, expected;
    };
    // Replacing one component must leave the other six alone, down to the millisecond. In the last
    // case the new hour is applied to day -1, so 18:00 there is -1.75.
    const Case cases[] = {
        {"year", cal.RecodeYear(v, 1400), At(1400, 5, 9, 13, 47, 25, 123)},
        {"month", cal.RecodeMonth(v, 12), At(1403, 12, 9, 13, 47, 25, 123)},
        {"day", cal.RecodeDay(v, 31), At(1403, 5, 31, 13, 47, 25, 123)},
        {"hour", cal.RecodeHour(v, 0), At(1403, 5, 9, 0, 47, 25, 123)},
        {"minute", cal.RecodeMinute(v, 59), At(1403, 5, 9, 13, 59, 25, 123)},
        {"second", cal.RecodeSecond(v, 1), At(1403, 5, 9, 13, 47, 1, 123)},
        {"millisecond", cal.RecodeMilliSecond(v, 999), At(1403, 5, 9, 13, 47, 25, 999)},
        {"date", cal.RecodeDate(v, 1278, 10, 8), At(1278, 10, 8, 13, 47, 25, 123)},
        {"time", cal.RecodeTime(v, 1, 2, 3, 4), At(1403, 5, 9, 1, 2, 3, 4)},
        {"only the minute", cal.RecodeTime(v, kKeep, 30, kKeep, kKeep),
         At(1403, 5, 9, 13, 30, 25, 123)},
        {"all kept", cal.RecodeDateTime(v, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep), v},
        {"negative day keeps its time", cal.RecodeHour(-1.25, 18), -1.75},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.what;
    }
}

TEST_F(RecodeTest, InvalidCombinationsFailWithTheComposedText) {
    const TDateTime lastOfShahrivar = Date(1403, 6, 31);
    // An arbitrary marker: still finding 77 after the first failed call shows that an invalid date
    // writes nothing to the result.
    TDateTime result = 77;
    EXPECT_FALSE(cal.TryRecodeDateTime(lastOfShahrivar, kKeep, 7, kKeep, kKeep, kKeep, kKeep, kKeep,
                                       result));
    EXPECT_EQ(result, 77);
    // Month 7 has 30 days, and recoding doesn't clamp the way IncMonth does: the 31st is refused.
    // The message shows the composed components, without zero padding.
    EXPECT_EQ(MessageOf([&] { cal.RecodeMonth(lastOfShahrivar, 7); }),
              u"'1403/7/31 0:0:0.0' is not a valid date and time");
    // Hour and second are replaced while minute 47 and millisecond 123 are kept, so the text mixes
    // old and new components.
    EXPECT_EQ(
        MessageOf([&] { cal.RecodeTime(At(1403, 5, 9, 13, 47, 25, 123), 24, kKeep, 0, kKeep); }),
        u"'1403/5/9 24:47:0.123' is not a valid date and time");
    EXPECT_EQ(MessageOf([&] { cal.RecodeYear(lastOfShahrivar, 0); }),
              u"'0/6/31 0:0:0.0' is not a valid date and time");
    // A valid date with an invalid time leaves the date alone in the result.
    EXPECT_FALSE(cal.TryRecodeDateTime(At(1403, 5, 9, 13), kKeep, kKeep, kKeep, 24, kKeep, kKeep,
                                       kKeep, result));
    EXPECT_EQ(result, 45503);
}

TEST_F(ArithmeticTest, Comparisons) {
    const double halfMs = 0.5 / 86400000;
    const double oneMs = 1.0 / 86400000;
    EXPECT_EQ(cal.CompareDateTime(45503.5, 45503.5 + halfMs), 0);
    EXPECT_TRUE(cal.SameDateTime(45503.5, 45503.5 + halfMs));
    EXPECT_EQ(cal.CompareDateTime(0, oneMs), -1);  // exactly one millisecond is not the same
    EXPECT_FALSE(cal.SameDateTime(0, oneMs));
    EXPECT_EQ(cal.CompareDateTime(-1.25, -0.75), -1);  // day -1 at 06:00, day 0 at 18:00
    EXPECT_EQ(cal.CompareDateTime(-0.75, -1.25), 1);
    EXPECT_EQ(cal.CompareDateTime(-1.75, -1.25), 1);  // same day, 18:00 after 06:00
    // -0.5 and 0.5 are both day 0 at noon: the date is the number truncated towards zero. Likewise
    // -1.9 and -0.1 below are days -1 and 0.
    EXPECT_EQ(cal.CompareDate(-0.5, 0.5), 0);
    EXPECT_TRUE(cal.SameDate(-0.5, 0.5));
    EXPECT_EQ(cal.CompareDate(45503.9, 45504.1), -1);
    EXPECT_EQ(cal.CompareDate(-1.9, -0.1), -1);
    EXPECT_FALSE(cal.SameDate(-1.9, -0.1));
    // The time of day is the size of the fraction without its sign, so 0.25 and -1.25 are both
    // 06:00.
    EXPECT_TRUE(cal.SameTime(0.25, -1.25));
    EXPECT_EQ(cal.CompareTime(0.25, -1.25), 0);
    EXPECT_EQ(cal.CompareTime(45503.75, -3.5), 1);
    EXPECT_EQ(cal.CompareTime(-2.0, oneMs), -1);
    EXPECT_FALSE(cal.SameTime(oneMs, 0));
}

TEST_F(ArithmeticTest, CompareDateTimeFollowsElapsedTime) {
    // Values are built from a day and a millisecond of the day through the encoder; their
    // elapsed-time order is that of day * 86400000 + millisecond.
    std::mt19937 random(1403);
    // The range lies on both sides of day 0, where the numbers stop rising with elapsed time: on a
    // negative day a later hour is a smaller number.
    std::uniform_int_distribution<int> days(-800, 800);
    std::uniform_int_distribution<int> milliSeconds(0, 86399999);
    auto make = [&](int ADay, int AMilliSecond, std::int64_t& AElapsed) {
        Word y, m, d;
        cal.DecodeDate(ADay, y, m, d);
        // 800 days are about 6.9e10 milliseconds, so the multiplication has to be done in 64 bits.
        AElapsed = std::int64_t{ADay} * 86400000 + AMilliSecond;
        return cal.EncodeDateTime(y, m, d, static_cast<Word>(AMilliSecond / 3600000),
                                  static_cast<Word>(AMilliSecond / 60000 % 60),
                                  static_cast<Word>(AMilliSecond / 1000 % 60),
                                  static_cast<Word>(AMilliSecond % 1000));
    };
    for (int i = 0; i < 20000; ++i) {
        const int dayA = days(random);
        // Half of the pairs lie within a few milliseconds of each other, across midnight too.
        const int dayB = i % 2 ? dayA + (i % 3) - 1 : days(random);
        const int msA = milliSeconds(random);
        // On odd rounds the millisecond shifts by -3 to 3 and the day by -1 to 1; the clamp keeps
        // the time within its day. For i = 7 the offsets are 0 days and -3 milliseconds.
        const int msB = i % 2 ? std::clamp(msA + (i % 7) - 3, 0, 86399999) : milliSeconds(random);
        std::int64_t elapsedA, elapsedB;
        const TDateTime a = make(dayA, msA, elapsedA);
        const TDateTime b = make(dayB, msB, elapsedB);
        if (std::llabs(elapsedA - elapsedB) == 1) {
            continue;  // exactly one millisecond apart sits on the tolerance, below the rounding
        }
        const int expected = elapsedA < elapsedB ? -1 : elapsedA > elapsedB ? 1 : 0;
        ASSERT_EQ(cal.CompareDateTime(a, b), expected) << a << " vs " << b;
        ASSERT_EQ(cal.SameDateTime(a, b), expected == 0);
    }
}

// A derived calendar's replaced rules reach the arithmetic and the weeks too.
class ShiftedLeapCalendar : public TMyPersianDate {
public:
    // Remainder 21 is leap instead of 22: 1374 becomes leap, 1375 common.
    bool IsLeapYear(Word Year) const override {
        // 1374 = 41 * 33 + 21, so it has the remainder 21 and 1375 has 22.
        const Word r = Year % 33;
        return r == 1 || r == 5 || r == 9 || r == 13 || r == 17 || r == 21 || r == 26 || r == 30;
    }
};

class ThirteenMonthCalendar : public TMyPersianDate {
public:
    Word MonthsInAYear(Word) const override { return 13; }
    Word DaysInAMonth(Word AYear, Word AMonth) const override {
        // Month 13 has five days in each year; the other months keep the base class's lengths.
        return AMonth == 13 ? 5 : TMyPersianDate::DaysInAMonth(AYear, AMonth);
    }
};

TEST(DerivedCalendarArithmetic, ReplacedRulesAreFollowed) {
    ShiftedLeapCalendar shifted;
    TMyPersianDate base;
    // The 30th survives the step into month 12 if 1374 is leap there, and is clamped to 29
    // otherwise, so the pair shows that IncMonth uses the overridden leap rule.
    EXPECT_EQ(shifted.DayOf(shifted.IncMonth(shifted.EncodeDate(1374, 11, 30), 1)), 30);
    EXPECT_EQ(base.DayOf(base.IncMonth(base.EncodeDate(1374, 11, 30), 1)), 29);
    EXPECT_EQ(shifted.DayOfTheYear(shifted.EndOfTheYear(shifted.EncodeDate(1374, 5, 5))), 366);
    EXPECT_EQ(shifted.DayOf(shifted.EndOfTheMonth(shifted.EncodeDate(1375, 12, 1))), 29);
    Word year = 1374, month = 12, day = 30;
    shifted.IncAYear(year, month, day, 1);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1375}, Word{12}, Word{29}));
    shifted.SetWeekRule(WrFourDayWeek);
    // The range takes in the starts of 1374, 1375 and 1376, the year boundaries around the two
    // changed years. On each day the week must exist in its week year, and encoding it must return
    // the same day.
    for (TDateTime d = shifted.EncodeDate(1373, 12, 1); d < shifted.EncodeDate(1376, 2, 1); ++d) {
        Word y, w, dow;
        shifted.DecodeDateWeek(d, y, w, dow);
        ASSERT_LE(w, shifted.WeeksInAYear(y));
        ASSERT_EQ(shifted.EncodeDateWeek(y, w, dow), d);
    }

    ThirteenMonthCalendar thirteen;
    year = 1403, month = 12, day = 30;
    thirteen.IncAMonth(year, month, day, 1);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1403}, Word{13}, Word{5}));
    thirteen.IncAMonth(year, month, day, 1);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1404}, Word{1}, Word{5}));
    // With 13 months to a year, 27 months back is two years and one month: from month 1 of 1404 to
    // month 13 of 1401. Day 5 fits that month and stays.
    thirteen.IncAMonth(year, month, day, -27);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(Word{1401}, Word{13}, Word{5}));
}

// Values no calendar date has: every operation either refuses them with the conversion error or
// gives a bounded answer (the sanitizer builds watch for undefined arithmetic on the way).
TEST_F(ArithmeticTest, ValuesOutsideTheCalendar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double v : {nan, inf, -inf, 1e300, -1e300, 1e15, 2e9, 3185360.5}) {
        SCOPED_TRACE(v);
        Word y, m, w, d;
        EXPECT_THROW(cal.DayOfTheYear(v), runtime::EConvertError);
        EXPECT_THROW(cal.EndOfTheMonth(v), runtime::EConvertError);
        EXPECT_THROW(cal.IncMonth(v, 1), runtime::EConvertError);
        EXPECT_THROW(cal.IncYear(v, 1), runtime::EConvertError);
        EXPECT_THROW(cal.RecodeHour(v, 1), runtime::EConvertError);
        EXPECT_THROW(cal.DecodeDateWeek(v, y, w, d), runtime::EConvertError);
        EXPECT_THROW(cal.DecodeDateMonthWeek(v, y, m, w, d), runtime::EConvertError);
        EXPECT_THROW(cal.WeeksInYear(v), runtime::EConvertError);
        // Upper bounds that hold for any answer: 744 hours in a 31-day month, 167 as the last hour
        // of a week, and a fifth weekday at most, since 31 days are under five full weeks.
        EXPECT_LE(cal.HourOfTheMonth(v), 31 * 24);
        EXPECT_LE(cal.HourOfTheWeek(v), 167);
        EXPECT_LE(cal.NthDayOfWeek(v), 5);
        const std::int32_t days = cal.DaysBetween(0, v);
        // Out-of-range counts may be 0 or saturate; otherwise they must be the truncated span. The
        // order of the alternatives matters: converting a double too large for 32 bits is
        // undefined, and the earlier matches keep that cast from being evaluated.
        EXPECT_TRUE(days == 0 || days == std::numeric_limits<std::int32_t>::max() ||
                    days == static_cast<std::int32_t>(std::fabs(v)));
        EXPECT_GE(cal.MilliSecondsBetween(v, 0), 0);
        // NaN is not equal even to itself and compares as 1. An infinity must compare equal to
        // itself, although the difference of two equal infinities is NaN.
        EXPECT_EQ(cal.CompareDateTime(v, v), std::isnan(v) ? 1 : 0);
    }
}

}  // namespace
}  // namespace persian_calendar
