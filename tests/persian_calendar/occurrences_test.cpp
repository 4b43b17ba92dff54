// Weekday occurrences: the worked values, and every month, weekday and count of many years
// checked against the weekdays found by walking the days.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "persian_calendar/MyPersianDate.h"

namespace persian_calendar {
namespace {

using runtime::TDateTime;
using runtime::Word;

// Checks a calendar's weekday arithmetic both ways: which occurrence of its weekday a date is
// within its month, and which date a signed count and a weekday lead to from a month or a starting
// date. Weekdays run from 1, Sunday, to 7, Saturday. Tables of worked values fix the edges; the
// last two tests step through the days and ask DayOfWeek, so their answers don't come from the
// occurrence methods. Calls that should fail run through MessageOf, which turns the conversion
// error into text to compare.
std::u16string MessageOf(const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const runtime::EConvertError& error) {
        return error.Message();
    }
    // Matches no expected error text, so an action that wrongly succeeds fails the comparison.
    return u"<no error>";
}

class OccurrencesTest : public ::testing::Test {
protected:
    TMyPersianDate cal{nullptr};
};

// 45371 is Wednesday 1403/01/01; the Saturdays of Farvardin 1403 are the 4th, 11th, 18th, 25th.
TEST_F(OccurrencesTest, OccurrenceWithinTheMonth) {
    // The day of the month alone decides the occurrence: days 1 to 7 are the first, 8 to 14 the
    // second. 45378 is day 8, hence 2; 45395 is day 25, hence (25 - 1) / 7 + 1 = 4.
    EXPECT_EQ(cal.NthDayOfWeek(45371), 1);
    EXPECT_EQ(cal.NthDayOfWeek(45377), 1);
    EXPECT_EQ(cal.NthDayOfWeek(45378), 2);
    EXPECT_EQ(cal.NthDayOfWeek(45395), 4);
    EXPECT_EQ(cal.NthDayOfWeek(45399.9), 5);
    EXPECT_EQ(cal.NthDayOfWeek(-466700), 1);  // before 1/1/1: day 0
    Word year, month, nth, dayOfWeek;
    cal.DecodeDayOfWeekInMonth(45371, year, month, nth, dayOfWeek);
    EXPECT_EQ(std::tie(year, month, nth, dayOfWeek),
              std::make_tuple(Word{1403}, Word{1}, Word{1}, Word{4}));
    cal.DecodeDayOfWeekInMonth(45399.5, year, month, nth, dayOfWeek);
    EXPECT_EQ(std::tie(year, month, nth, dayOfWeek),
              std::make_tuple(Word{1403}, Word{1}, Word{5}, Word{4}));
    cal.DecodeDayOfWeekInMonth(-466700, year, month, nth, dayOfWeek);
    // Before the calendar's first day the year and month decode as zeros while the occurrence is
    // still 1. The weekday is not compared here.
    EXPECT_EQ(std::tie(year, month, nth), std::make_tuple(Word{0}, Word{0}, Word{1}));
    // Neither depends on the week settings.
    cal.SetWeekStartDay(3);
    cal.SetWeekRule(WrOneDayWeek);
    EXPECT_EQ(cal.NthDayOfWeek(45395), 4);
}

TEST_F(OccurrencesTest, NthWeekdayOfAMonth) {
    struct Case {
        std::int16_t nth;
        Word dayOfWeek;
        TDateTime expected;  // 0: no such day
    };
    // Positive counts run from the start of the month and negative ones from its end. The
    // Wednesdays are days 1, 8, 15, 22 and 29, so 5 and -1 both give 45399, and -5 gives 45371.
    // With only four Saturdays, 5 and -5 have no day, and 0 never has one.
    const Case cases[] = {
        {1, 7, 45374},  {1, 4, 45371},  {5, 4, 45399}, {-1, 7, 45395}, {-1, 4, 45399},
        {-4, 7, 45374}, {-5, 4, 45371}, {2, 1, 45382}, {-1, 6, 45401}, {5, 7, 0},
        {0, 7, 0},      {-5, 7, 0},     {6, 4, 0},     {-6, 4, 0},     {32767, 4, 0},
        {-32768, 4, 0}, {18726, 4, 0},  // day 131076, which a 16-bit wrap would make day 4
    };
    for (const Case& c : cases) {
        // A value no case expects, to show that a refused request leaves the output as it was.
        TDateTime value = -5;
        const bool ok = cal.TryEncodeDayOfWeekInMonth(1403, 1, c.nth, c.dayOfWeek, value);
        EXPECT_EQ(ok, c.expected != 0) << c.nth << " " << c.dayOfWeek;
        EXPECT_EQ(value, ok ? c.expected : -5);
        if (ok) {
            EXPECT_EQ(cal.EncodeDayOfWeekInMonth(1403, 1, c.nth, c.dayOfWeek), c.expected);
        }
    }
    EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekInMonth(1403, 1, 5, 7); }),
              u"(1403, 1, 5, 7) is not a valid DayOfWeekInMonth quad");
    EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekInMonth(1403, 1, -5, 7); }),
              u"(1403, 1, -5, 7) is not a valid DayOfWeekInMonth quad");
    EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekInMonth(1403, 1, 1, 0); }),
              u"(1403, 1, 1, 0) is not a valid DayOfWeekInMonth quad");
    // The month is wrong too, but the weekday is checked first, so the quad message is the one
    // raised.
    EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekInMonth(1403, 20, -1, 8); }),
              u"(1403, 20, -1, 8) is not a valid DayOfWeekInMonth quad");
    // A valid weekday with a bad year or month is a date-encoding error, Try form included.
    TDateTime value = 0;
    const std::u16string encodeError = u"Invalid argument to date encode";
    EXPECT_EQ(MessageOf([&] { cal.TryEncodeDayOfWeekInMonth(1403, 13, -1, 7, value); }),
              encodeError);
    EXPECT_EQ(MessageOf([&] { cal.TryEncodeDayOfWeekInMonth(1403, 0, 1, 7, value); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekInMonth(10000, 1, 1, 7); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekInMonth(0, 1, -1, 7); }), encodeError);
}

TEST_F(OccurrencesTest, NthWeekdayAfterOrBeforeADate) {
    struct Case {
        // The time is cut off toward zero: -1.25 is day -1, a Friday, so count -1 with weekday 6
        // gives -1. Rounding down to -2 would give -8.
        TDateTime from;
        std::int16_t nth;
        Word dayOfWeek;
        TDateTime expected;
    };
    // Counts from 1 up start on the date itself, -1 is the latest match on or before it, and 0 is
    // the latest strictly before it. From Saturday 45374, counts 1 and -1 therefore both return
    // 45374, while 0 and -2 return 45367. From a Wednesday, 0 and -1 agree on 45367.
    const Case cases[] = {
        {45371, 1, 7, 45374},     {45371, 2, 7, 45381},     {45371, 0, 7, 45367},
        {45371, -1, 7, 45367},    {45371, -2, 7, 45360},    {45374, 1, 7, 45374},
        {45374, 0, 7, 45374 - 7}, {45374, -1, 7, 45374},    {45374, -2, 7, 45367},
        {45371.75, 1, 7, 45374},  {45371.75, -2, 7, 45360}, {-1.25, 1, 7, 0},
        {-1.25, -1, 6, -1},       {-1.25, 1, 1, 1},         {45371, 1, 4, 45371},
        {3185359, 2, 2, 3185366},  // the result may lie beyond the calendar's years
    };
    for (const Case& c : cases) {
        TDateTime value = 0;
        ASSERT_TRUE(cal.TryEncodeDayOfWeekAfterADate(c.from, c.nth, c.dayOfWeek, value));
        EXPECT_EQ(value, c.expected) << c.from << " " << c.nth << " " << c.dayOfWeek;
        EXPECT_EQ(cal.EncodeDayOfWeekAfterADate(c.from, c.nth, c.dayOfWeek), c.expected);
    }
}

TEST_F(OccurrencesTest, NearestWeekday) {
    struct Case {
        TDateTime date;
        Word dayOfWeek;
        TDateTime expected;
    };
    // Seven is odd, so two candidates never tie: the answer lies at most 3 days away. Whole days
    // are measured, not hours: from 45371.75 Sunday 45375 is only 3.25 away, yet 45368 is
    // expected, being 3 days from 45371 against 4.
    const Case cases[] = {
        {45371, 7, 45374},    {45371, 1, 45368},    {45371, 4, 45371}, {45371, 3, 45370},
        {45371.75, 7, 45374}, {45371.75, 1, 45368}, {-1.25, 7, 0},     {-1.25, 3, -4},
    };
    for (const Case& c : cases) {
        TDateTime value = 0;
        ASSERT_TRUE(cal.TryEncodeNearestDayOfWeekToADate(c.date, c.dayOfWeek, value));
        EXPECT_EQ(value, c.expected) << c.date << " " << c.dayOfWeek;
        EXPECT_EQ(cal.EncodeNearestDayOfWeekToADate(c.date, c.dayOfWeek), c.expected);
    }
}

TEST_F(OccurrencesTest, BadWeekdays) {
    for (Word bad : {Word{0}, Word{8}, Word{65535}}) {
        TDateTime value = 9;
        EXPECT_FALSE(cal.TryEncodeDayOfWeekInMonth(1403, 1, 1, bad, value));
        EXPECT_FALSE(cal.TryEncodeDayOfWeekAfterADate(45371, 1, bad, value));
        EXPECT_FALSE(cal.TryEncodeNearestDayOfWeekToADate(45371, bad, value));
        EXPECT_EQ(value, 9);
        // Starting from a string object makes + join text; the conditional yields a plain pointer,
        // which can't be added to a literal.
        const std::u16string expected = std::u16string(u"") +
                                        (bad == 0   ? u"0"
                                         : bad == 8 ? u"8"
                                                    : u"65535") +
                                        u" is not a valid DayOfWeek value";
        EXPECT_EQ(MessageOf([&] { cal.EncodeDayOfWeekAfterADate(45371, 1, bad); }), expected);
        EXPECT_EQ(MessageOf([&] { cal.EncodeNearestDayOfWeekToADate(45371, bad); }), expected);
    }
}

// Every weekday and count of every month of a few cycles of years, against the list of that
// weekday's days found by walking the month.
TEST_F(OccurrencesTest, EveryCountOfEveryMonthMatchesTheWalkedDays) {
    // A hundred years: both ends of the supported range and a stretch around the present.
    std::vector<Word> years;
    for (Word y = 1; y <= 33; ++y)
        years.push_back(y);
    for (Word y = 1390; y <= 1423; ++y)
        years.push_back(y);
    for (Word y = 9967; y <= 9999; ++y)
        years.push_back(y);
    for (Word year : years) {
        for (Word month = 1; month <= 12; ++month) {
            const TDateTime first = cal.EncodeDate(year, month, 1);
            const int length = cal.DaysInAMonth(year, month);
            for (Word dayOfWeek = 1; dayOfWeek <= 7; ++dayOfWeek) {
                std::vector<TDateTime> matches;
                for (int i = 0; i < length; ++i) {
                    if (cal.DayOfWeek(first + i) == dayOfWeek) {
                        matches.push_back(first + i);
                    }
                }
                const int count = static_cast<int>(matches.size());
                // A month of 29 to 31 days holds a weekday four or five times, so 6 and -6 must
                // always be refused.
                for (int nth = -6; nth <= 6; ++nth) {
                    TDateTime value = 0;
                    const bool ok = cal.TryEncodeDayOfWeekInMonth(
                        year, month, static_cast<std::int16_t>(nth), dayOfWeek, value);
                    // Maps the count to a position in the list: with four matches, -1 gives 3 and
                    // -4 gives 0, while 5 gives 4 and -5 gives -1, both outside it.
                    const int index = nth > 0 ? nth - 1 : count + nth;
                    const bool expected = nth != 0 && index >= 0 && index < count;
                    // Must stop the test on a mismatch, because the lookup below relies on the
                    // index being in range.
                    ASSERT_EQ(ok, expected)
                        << year << "/" << month << " " << nth << " " << dayOfWeek;
                    if (ok) {
                        ASSERT_EQ(value, matches[index]);
                        // NthDayOfWeek counts from the start of the month, so only positive counts
                        // can come back unchanged.
                        if (nth > 0) {
                            ASSERT_EQ(cal.NthDayOfWeek(value), nth);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(OccurrencesTest, AfterAndNearestMatchTheWalkedDays) {
    for (TDateTime from = 45300; from < 45340; from += 1) {
        for (Word dayOfWeek = 1; dayOfWeek <= 7; ++dayOfWeek) {
            // Walk outwards from the day and collect that weekday's days on both sides.
            std::vector<TDateTime> onOrAfter, before;
            // Forty days on either side hold at least five of a weekday, enough for the four that
            // the counts below index.
            for (int i = 0; i < 40; ++i) {
                if (cal.DayOfWeek(from + i) == dayOfWeek)
                    onOrAfter.push_back(from + i);
                if (cal.DayOfWeek(from - 1 - i) == dayOfWeek)
                    before.push_back(from - 1 - i);
            }
            for (int nth = -4; nth <= 4; ++nth) {
                TDateTime expected;
                if (nth >= 1) {
                    expected = onOrAfter[nth - 1];
                } else if (nth == 0) {
                    expected = before[0];
                } else {
                    // -1 is the latest on or before the day.
                    const bool onTheDay = cal.DayOfWeek(from) == dayOfWeek;
                    // When the day itself matches it takes count -1, so -2 moves to before[0];
                    // otherwise -1 is before[0].
                    expected = onTheDay ? (nth == -1 ? from : before[-nth - 2]) : before[-nth - 1];
                }
                EXPECT_EQ(cal.EncodeDayOfWeekAfterADate(from + 0.3, static_cast<std::int16_t>(nth),
                                                        dayOfWeek),
                          expected)
                    << from << " " << nth << " " << dayOfWeek;
            }
            const TDateTime nearest = cal.EncodeNearestDayOfWeekToADate(from + 0.9, dayOfWeek);
            EXPECT_EQ(cal.DayOfWeek(nearest), dayOfWeek);
            // With the right weekday, a distance of at most 3 leaves one possible answer. It is
            // measured from the whole day, so rounding the added 0.9 up would show as a distance
            // of 4.
            EXPECT_LE(std::abs(nearest - from), 3);
        }
    }
}

}  // namespace
}  // namespace persian_calendar
