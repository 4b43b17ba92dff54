// Weeks: offsets, the worked days of the three week rules, and properties over many years for
// every rule and start day, checked against a week layout built by walking the days one by one.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "persian_calendar/MyPersianDate.h"

namespace persian_calendar {
namespace {

using runtime::TDateTime;
using runtime::Word;

// The fraction of a day at 23:59:59.999. It is added to a day number from 0 up and subtracted from
// a negative one, where the time part counts away from zero.
constexpr double kLastMilliSecond = 86399999.0 / 86400000.0;
// 1/1/1 and 9999/12/29, the first and last days that can be decoded into a week form.
constexpr TDateTime kFirstDay = -466699;
constexpr TDateTime kLastDay = 3185359;

// The index into this array also selects the columns of the tables below, the names in
// RuleAndStartDayName and the first test parameter, so all of them must keep the order full,
// four-day, one-day.
constexpr std::array<TPersianWeekRule, 3> kRules = {WrFullWeek, WrFourDayWeek, WrOneDayWeek};

// The fewest days a cut first week needs inside its year or month to count as week 1 there. The 0
// after the switch is reached only by a value that is none of the three rules.
int MinDaysOf(TPersianWeekRule ARule) {
    switch (ARule) {
        case WrFullWeek:
            return 7;
        case WrFourDayWeek:
            return 4;
        case WrOneDayWeek:
            return 1;
    }
    return 0;
}

// Catches EConvertError only; another exception type escapes and fails the test. An action that
// raises nothing gives the marker text, so a missing error shows up as a plain mismatch.
std::u16string MessageOf(const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const runtime::EConvertError& error) {
        return error.Message();
    }
    return u"<no error>";
}

// The year is the one that owns the week, which near a turn of the year can differ from the
// calendar year of the day itself. The defaulted comparison covers all three fields.
struct YearWeek {
    Word year, week, dayOfWeek;
    bool operator==(const YearWeek&) const = default;
};

// Year and month are those that own the week: 45371 is 1403/01/01, yet under the full-week rule
// its form is (1402, 12, 4, 4).
struct MonthWeek {
    Word year, month, week, dayOfWeek;
    bool operator==(const MonthWeek&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failed comparison would print raw bytes.
void PrintTo(const YearWeek& AForm, std::ostream* AOut) {
    *AOut << "(" << AForm.year << ", " << AForm.week << ", " << AForm.dayOfWeek << ")";
}

void PrintTo(const MonthWeek& AForm, std::ostream* AOut) {
    *AOut << "(" << AForm.year << ", " << AForm.month << ", " << AForm.week << ", "
          << AForm.dayOfWeek << ")";
}

// GoogleTest builds a new fixture for each test, so a rule or start day set in one test does not
// reach the next. Tests that set neither rely on the defaults, full weeks starting on Saturday.
class WeeksTest : public ::testing::Test {
protected:
    TMyPersianDate cal{nullptr};

    void Use(TPersianWeekRule ARule, Word AStartDay) {
        cal.SetWeekRule(ARule);
        cal.SetWeekStartDay(AStartDay);
    }

    // Gathers the out parameters into one value, so that a whole form is compared and printed at
    // once. An error raised while decoding passes through to the caller.
    YearWeek DecodeWeek(TDateTime AValue) {
        YearWeek form{};
        cal.DecodeDateWeek(AValue, form.year, form.week, form.dayOfWeek);
        return form;
    }

    MonthWeek DecodeMonthWeek(TDateTime AValue) {
        MonthWeek form{};
        cal.DecodeDateMonthWeek(AValue, form.year, form.month, form.week, form.dayOfWeek);
        return form;
    }
};

TEST_F(WeeksTest, OffsetsFollowTheStartDay) {
    // Days are numbered from Sunday as 1 to Saturday as 7. With the default Saturday start, offset
    // 0 is therefore day 7 and offset 1 wraps round to day 1.
    EXPECT_EQ(cal.OffsetToDayOfWeek(0), 7);
    EXPECT_EQ(cal.OffsetToDayOfWeek(1), 1);
    EXPECT_EQ(cal.OffsetToDayOfWeek(6), 6);
    EXPECT_EQ(cal.DayOfWeekToOffset(7), 0);
    EXPECT_EQ(cal.DayOfWeekToOffset(6), 6);
    // The two conversions must be inverse for each start day. With start 4, offset 5 gives 9,
    // which wraps to day 2, and day 2 must lead back to offset 5.
    for (Word start = 1; start <= 7; ++start) {
        cal.SetWeekStartDay(start);
        EXPECT_EQ(cal.DayOfWeekToOffset(start), 0);
        for (Word offset = 0; offset < 7; ++offset) {
            const Word day = cal.OffsetToDayOfWeek(offset);
            EXPECT_GE(day, 1);
            EXPECT_LE(day, 7);
            EXPECT_EQ(cal.DayOfWeekToOffset(day), offset) << "start " << start;
        }
    }
}

TEST_F(WeeksTest, BoundariesAndTimeWithinTheWeek) {
    // 45371 is Wednesday 1403/01/01.
    EXPECT_EQ(cal.StartOfTheWeek(45371), 45367);
    // The time of day must not shift the result: 18:00 on Wednesday still gives Saturday 45367,
    // four days earlier, as a whole day number.
    EXPECT_EQ(cal.StartOfTheWeek(45371.75), 45367);
    EXPECT_EQ(cal.StartOfTheWeek(45367), 45367);
    EXPECT_DOUBLE_EQ(cal.EndOfTheWeek(45371), 45373 + kLastMilliSecond);
    // Noon on Wednesday is four whole days and twelve hours after the week began: 4 * 24 + 12 =
    // 108.
    EXPECT_EQ(cal.HourOfTheWeek(45371.5), 108);
    EXPECT_EQ(cal.MinuteOfTheWeek(45371.5), 108 * 60);
    EXPECT_EQ(cal.SecondOfTheWeek(45371.5), 108u * 3600);
    EXPECT_EQ(cal.MilliSecondOfTheWeek(45371.5), 108u * 3600000);
    const TDateTime lastMoment = cal.EndOfTheWeek(45371);
    // The last moment must still fall in the last unit of each size, one less than the week holds:
    // 7 * 24 - 1 = 167 hours, 7 * 1440 - 1 = 10079 minutes. Rounding up would give a full week
    // instead.
    EXPECT_EQ(cal.HourOfTheWeek(lastMoment), 167);
    EXPECT_EQ(cal.MinuteOfTheWeek(lastMoment), 10079);
    EXPECT_EQ(cal.SecondOfTheWeek(lastMoment), 604799u);
    EXPECT_EQ(cal.MilliSecondOfTheWeek(lastMoment), 604799999u);
    // Day -1 (Friday 1899-12-29) at 06:00: its week began on Saturday, day -7.
    EXPECT_EQ(cal.StartOfTheWeek(-1.25), -7);
    // Below zero the time part is subtracted, so the end of Friday, day -1, is -1 minus the
    // fraction and not -1 plus it.
    EXPECT_DOUBLE_EQ(cal.EndOfTheWeek(-1.25), -1 - kLastMilliSecond);
    EXPECT_EQ(cal.HourOfTheWeek(-1.25), 6 * 24 + 6);
    // Half a millisecond before midnight rounds onto the next day, weekday and week alike.
    EXPECT_EQ(cal.StartOfTheWeek(45373 + (86400000 - 0.25) / 86400000), 45374);
    // Once weeks start on Wednesday (4), 45371 is its own week start, and noon on that day is hour
    // 12 instead of 108.
    cal.SetWeekStartDay(4);
    EXPECT_EQ(cal.StartOfTheWeek(45371), 45371);
    EXPECT_EQ(cal.HourOfTheWeek(45371.5), 12);

    // The third argument picks a day of the week, and the result is the start of that day, not of
    // the whole week. From Wednesday, week 1 begins on 45371 and its Saturday is 45374; from
    // Saturday, week 1 begins on 45374 itself, so both calls agree.
    EXPECT_EQ(cal.StartOfAWeek(1403, 1, 7), 45374);
    cal.SetWeekStartDay(7);
    EXPECT_EQ(cal.StartOfAWeek(1403, 1, 7), 45374);
    EXPECT_DOUBLE_EQ(cal.EndOfAWeek(1403, 1, 6), 45380 + kLastMilliSecond);
    EXPECT_EQ(MessageOf([&] { cal.StartOfAWeek(1403, 53, 7); }),
              u"(1403, 53, 7) is not a valid DateWeek triplet");
    EXPECT_EQ(MessageOf([&] { cal.EndOfAWeek(1403, 1, 8); }),
              u"(1403, 1, 8) is not a valid DateWeek triplet");
}

TEST_F(WeeksTest, WorkedValuesUnderTheDefaultRule) {
    // 1403 opens with Wednesday, Thursday and Friday. Three days do not make a full week, so they
    // stay in week 52 of 1402, and week 1 of 1403 begins on Saturday 45374.
    EXPECT_EQ(DecodeWeek(45371), (YearWeek{1402, 52, 4}));
    EXPECT_EQ(DecodeWeek(45374), (YearWeek{1403, 1, 7}));
    // Friday 1403/01/03 half a millisecond before midnight is Saturday, in week 1.
    EXPECT_EQ(DecodeWeek(45373 + (86400000 - 0.25) / 86400000), (YearWeek{1403, 1, 7}));
    // Day numbers are not positions in the week. With a Saturday start, day 7 comes first, day 1
    // follows it on 45375, and day 6 closes the week on 45380.
    EXPECT_EQ(cal.EncodeDateWeek(1403, 1, 7), 45374);
    EXPECT_EQ(cal.EncodeDateWeek(1403, 1, 1), 45375);
    EXPECT_EQ(cal.EncodeDateWeek(1403, 1, 6), 45380);
    EXPECT_EQ(cal.WeeksInAYear(1403), 52);
    EXPECT_EQ(cal.WeeksInYear(45500), 52);
    // Week 52 starts at 45374 + 51 * 7 = 45731 and ends on 45737. That Friday is 1404/01/01, so
    // under the full-week rule the last week of a year can run into the next year.
    EXPECT_EQ(cal.EncodeDateWeek(1403, 52, 6), 45737);
    EXPECT_EQ(DecodeWeek(45737), (YearWeek{1403, 52, 6}));
    EXPECT_EQ(cal.WeekOf(45737), 52);
    Word year = 0;
    // The overload with an out parameter tells which year the number belongs to. Here 52 counts in
    // 1402, although the day itself lies in 1403.
    EXPECT_EQ(cal.WeekOfTheYear(45371, year), 52);
    EXPECT_EQ(year, 1402);
    EXPECT_EQ(cal.WeekOfTheYear(45371), 52);
    EXPECT_EQ(MessageOf([&] { cal.EncodeDateWeek(1403, 53, 7); }),
              u"(1403, 53, 7) is not a valid DateWeek triplet");

    // The month runs from 45371 to 45401. Its full weeks start on 45374, 45381, 45388 and 45395,
    // and the last of them ends exactly on 45401, which makes four.
    EXPECT_EQ(cal.WeeksInAMonth(1403, 1), 4);
    EXPECT_EQ(cal.WeeksInMonth(45371), 4);
    EXPECT_EQ(DecodeMonthWeek(45371), (MonthWeek{1402, 12, 4, 4}));
    Word month = 0;
    EXPECT_EQ(cal.WeekOfTheMonth(45371, year, month), 4);
    EXPECT_EQ(year, 1402);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(cal.WeekOfTheMonth(45374), 1);
    EXPECT_EQ(cal.EncodeDateMonthWeek(1403, 1, 1, 7), 45374);
    EXPECT_EQ(cal.EncodeDateMonthWeek(1402, 12, 4, 4), 45371);
}

TEST_F(WeeksTest, TheSameDaysUnderTheThreeRules) {
    struct Row {
        TDateTime value;
        std::array<YearWeek, 3> forms;  // full, four-day, one-day week
    };
    // The week 45003 to 45009 has three days in 1401 and four in 1402, since 1402 begins on 45006.
    // The four-day rule gives it wholly to 1402, the full-week rule wholly to 1401, and the
    // one-day rule numbers it in both years, each day by its own year.
    const Row rows[] = {
        {45003, {{{1401, 52, 7}, {1402, 1, 7}, {1401, 53, 7}}}},
        {45006, {{{1401, 52, 3}, {1402, 1, 3}, {1402, 1, 3}}}},
        {45370, {{{1402, 52, 3}, {1402, 53, 3}, {1402, 53, 3}}}},
        {45371, {{{1402, 52, 4}, {1402, 53, 4}, {1403, 1, 4}}}},
        {45374, {{{1403, 1, 7}, {1403, 1, 7}, {1403, 2, 7}}}},
        {45737, {{{1403, 52, 6}, {1403, 52, 6}, {1404, 1, 6}}}},
    };
    // One row for each rule, one column for each of the years 1401 to 1403. The four-day rule
    // gives 1402 a week 53 because that year holds four days, 45367 to 45370, of the week at its
    // end.
    const std::array<std::array<Word, 3>, 3> weeksInYears = {
        {{52, 52, 52}, {52, 53, 52}, {53, 53, 53}}};
    // The one-day rule counts the cut week of three days at the start of the month as week 1,
    // hence five weeks instead of four.
    const std::array<Word, 3> weeksInFarvardin1403 = {4, 4, 5};
    const std::array<MonthWeek, 3> monthForms = {
        {{1402, 12, 4, 4}, {1402, 12, 5, 4}, {1403, 1, 1, 4}}};
    for (std::size_t r = 0; r < kRules.size(); ++r) {
        cal.SetWeekRule(kRules[r]);
        for (const Row& row : rows) {
            EXPECT_EQ(DecodeWeek(row.value), row.forms[r]) << row.value << " rule " << r;
            // Every one of these forms encodes back to its day.
            const YearWeek& form = row.forms[r];
            EXPECT_EQ(cal.EncodeDateWeek(form.year, form.week, form.dayOfWeek), row.value);
        }
        for (Word year = 1401; year <= 1403; ++year) {
            EXPECT_EQ(cal.WeeksInAYear(year), weeksInYears[r][year - 1401]) << year;
        }
        EXPECT_EQ(cal.WeeksInAMonth(1403, 1), weeksInFarvardin1403[r]);
        EXPECT_EQ(DecodeMonthWeek(45371), monthForms[r]);
    }
    // Under the one-day rule a form may name a day of the neighbouring year.
    cal.SetWeekRule(WrOneDayWeek);
    // Week 1 of 1403 starts on 45367 here, so week 53 starts at 45367 + 52 * 7 = 45731 and its
    // Friday is 45737. Decoding names that day by its own year, 1404, so two forms encode to the
    // same day.
    EXPECT_EQ(cal.EncodeDateWeek(1403, 53, 6), 45737);
    EXPECT_EQ(DecodeWeek(45737), (YearWeek{1404, 1, 6}));
    EXPECT_EQ(cal.EncodeDateWeek(1403, 1, 7), 45367);
    EXPECT_EQ(DecodeWeek(45367), (YearWeek{1402, 53, 7}));
}

TEST_F(WeeksTest, ValidationAndErrors) {
    // An arbitrary value that a failed call must leave as it is, checked after the last refusal.
    // Mind the argument order: the result comes third in TryEncodeDateWeek but last in
    // TryEncodeDateMonthWeek.
    TDateTime value = 123.5;
    EXPECT_FALSE(cal.TryEncodeDateWeek(1403, 53, value, 7));
    EXPECT_FALSE(cal.TryEncodeDateWeek(1403, 0, value, 7));
    EXPECT_FALSE(cal.TryEncodeDateWeek(1403, 1, value, 0));
    EXPECT_FALSE(cal.TryEncodeDateWeek(0, 1, value, 7));
    EXPECT_FALSE(cal.TryEncodeDateWeek(10000, 1, value, 7));
    EXPECT_FALSE(cal.TryEncodeDateMonthWeek(1403, 13, 1, 7, value));
    EXPECT_FALSE(cal.TryEncodeDateMonthWeek(1403, 0, 1, 7, value));
    // The month has four weeks under the default rule, so week 5 is the first one refused.
    EXPECT_FALSE(cal.TryEncodeDateMonthWeek(1403, 1, 5, 7, value));
    EXPECT_FALSE(cal.TryEncodeDateMonthWeek(1403, 1, 1, 8, value));
    EXPECT_EQ(value, 123.5);
    EXPECT_TRUE(cal.IsValidDateWeek(1403, 52, 1));
    EXPECT_FALSE(cal.IsValidDateWeek(1403, 52, 8));
    EXPECT_TRUE(cal.IsValidDateMonthWeek(1403, 12, 1, 1));
    EXPECT_FALSE(cal.IsValidDateMonthWeek(65535, 1, 1, 1));

    EXPECT_EQ(MessageOf([&] { cal.EncodeDateMonthWeek(1403, 13, 1, 7); }),
              u"(1403, 13, 1, 7) is not a valid DateMonthWeek quad");
    // The message repeats the arguments as they were passed, even when all three are out of range.
    EXPECT_EQ(MessageOf([&] { cal.EncodeDateWeek(0, 65535, 9); }),
              u"(0, 65535, 9) is not a valid DateWeek triplet");

    const std::u16string encodeError = u"Invalid argument to date encode";
    // Counting the weeks of an impossible year or month raises the general date encode error, not
    // the triplet or quad message of the week encoders.
    EXPECT_EQ(MessageOf([&] { cal.WeeksInAYear(0); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.WeeksInAYear(10000); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.WeeksInAMonth(1403, 0); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.WeeksInAMonth(1403, 13); }), encodeError);
    Word year, week, month, dayOfWeek;
    // Before the first day of year 1, and after the last day of 9999.
    EXPECT_EQ(MessageOf([&] { cal.DecodeDateWeek(-466700, year, week, dayOfWeek); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.DecodeDateWeek(3185360, year, week, dayOfWeek); }), encodeError);
    EXPECT_EQ(MessageOf([&] { cal.DecodeDateMonthWeek(-466700, year, month, week, dayOfWeek); }),
              encodeError);
    EXPECT_EQ(MessageOf([&] { cal.WeekOfTheYear(-466700); }), encodeError);
    // 1/1/1 is a Thursday: with weeks from Saturday its first two days come before week 1,
    // whose week would belong to year 0.
    EXPECT_EQ(MessageOf([&] { cal.DecodeDateWeek(-466699, year, week, dayOfWeek); }), encodeError);
    // Two days after Thursday 1/1/1 comes the first Saturday, which opens week 1 of year 1 and is
    // the first day that decodes under the default rule.
    EXPECT_EQ(DecodeWeek(-466697), (YearWeek{1, 1, 7}));

    // The last days of 9999 (a Monday) may belong to week 1 of the year after it.
    cal.SetWeekRule(WrFourDayWeek);
    // The week from Saturday 3185357 has only three days in 9999, too few for the four-day rule,
    // so it becomes week 1 of 10000. Such a form can be decoded but not encoded, since the encoder
    // refuses year 10000.
    EXPECT_EQ(DecodeWeek(3185359), (YearWeek{10000, 1, 2}));
    EXPECT_EQ(DecodeMonthWeek(3185359), (MonthWeek{10000, 1, 1, 2}));
}

// ---- Properties over many years, for every rule and every start day ----

// Week numbers of every day of a span (a year or a month), found by walking its days and
// cutting them at each week start: 0 marks days that belong to the preceding span's last week,
// -1 days that belong to week 1 of the following span.
std::vector<int> WalkedWeekLabels(TMyPersianDate& ACal, TDateTime AFirst, int ALength,
                                  int AMinDays) {
    // The first run starts at index 0 whatever its weekday; later runs start on the week start
    // day. For 1403/01 with weeks from Saturday the runs are {0, 3}, {3, 7}, {10, 7}, {17, 7} and
    // {24, 7}.
    std::vector<std::pair<int, int>> runs;  // first index, length
    for (int i = 0; i < ALength; ++i) {
        if (i == 0 || ACal.DayOfWeek(AFirst + i) == ACal.WeekStartDay()) {
            runs.push_back({i, 0});
        }
        ++runs.back().second;
    }
    std::vector<int> labels(ALength);
    int week = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto [start, length] = runs[r];
        int label;
        // A first run of three days is too short for a minimum of 7 or 4 and goes to the preceding
        // span, but with a minimum of 1 it is week 1.
        if (r == 0 && length < 7 && length < AMinDays) {
            // Under the four-day rule a last run of three days or fewer leaves at least four to
            // the following span, which then owns the week. The full-week rule is excluded: there
            // the cut first week of a span does not count, so the span before it keeps the whole
            // week.
            label = 0;
        } else if (r + 1 == runs.size() && length < 7 && AMinDays != 7 && length < AMinDays) {
            label = -1;
        } else {
            // Only runs that this span owns advance the counter, so numbering starts at 1 with the
            // first owned run and has no gaps.
            label = ++week;
        }
        for (int i = start; i < start + length; ++i) {
            labels[i] = label;
        }
    }
    return labels;
}

// The owned weeks are numbered from 1 without gaps, so the highest label is their count. The
// labels 0 and -1 never raise it.
int WalkedWeekCount(const std::vector<int>& ALabels) {
    int count = 0;
    for (int label : ALabels) {
        count = std::max(count, label);
    }
    return count;
}

class WeekPropertiesTest : public WeeksTest,
                           public ::testing::WithParamInterface<std::tuple<int, Word>> {
protected:
    // The test parameter is a pair: an index into kRules and a start day from 1 to 7. The walked
    // layout later reads the start day back from the same calendar, so both sides use one setting.
    void SetUp() override { Use(kRules[std::get<0>(GetParam())], std::get<1>(GetParam())); }
    int MinDays() const { return MinDaysOf(kRules[std::get<0>(GetParam())]); }
    // Tells whether decoding an encoded form must give that same form. Under the one-day rule a
    // cut week has a number on both sides, so (1403, 53, 6) comes back as (1404, 1, 6).
    bool Converse() const { return MinDays() != 1; }

    // The first days of year 1 (week of year 0) cannot be decoded; they are left out.
    static std::vector<Word> SampleYears() {
        // Runs of 34 consecutive years at both ends of the range and around the present, with
        // every 731st year from 500 to 9272 between them. The full range would multiply the work
        // for each rule and start day.
        std::vector<Word> years;
        for (Word y = 1; y <= 34; ++y)
            years.push_back(y);
        for (Word y = 1390; y <= 1423; ++y)
            years.push_back(y);
        for (Word y = 500; y < 9900; y += 731)
            years.push_back(y);
        for (Word y = 9966; y <= 9999; ++y)
            years.push_back(y);
        return years;
    }
};

TEST_P(WeekPropertiesTest, YearWeeksMatchTheWalkedLayout) {
    for (Word year : SampleYears()) {
        const TDateTime first = cal.EncodeDate(year, 1, 1);
        const int length = cal.DaysInAYear(year);
        const std::vector<int> labels = WalkedWeekLabels(cal, first, length, MinDays());
        ASSERT_EQ(cal.WeeksInAYear(year), WalkedWeekCount(labels)) << "year " << year;
        std::set<std::pair<Word, Word>> weeksOfTheYear;
        for (int i = 0; i < length; ++i) {
            const TDateTime day = first + i;
            const Word dayOfWeek = cal.DayOfWeek(day);
            YearWeek expected{year, static_cast<Word>(labels[i]), dayOfWeek};
            if (labels[i] == 0) {
                // The days before week 1 of year 1 belong to a year 0 that does not exist, so
                // decoding has to raise instead of inventing a form.
                if (year == 1) {
                    Word y, w, d;
                    EXPECT_THROW(cal.DecodeDateWeek(day, y, w, d), runtime::EConvertError);
                    continue;
                }
                // The week belongs to the end of the preceding year, and its number is that year's
                // week count, found by walking that year in the same way instead of asking the
                // calendar.
                const int previous = cal.DaysInAYear(year - 1);
                expected = {static_cast<Word>(year - 1),
                            static_cast<Word>(WalkedWeekCount(
                                WalkedWeekLabels(cal, first - previous, previous, MinDays()))),
                            dayOfWeek};
            } else if (labels[i] == -1) {
                expected = {static_cast<Word>(year + 1), 1, dayOfWeek};
            }
            const YearWeek form = DecodeWeek(day);
            ASSERT_EQ(form, expected) << "day " << day;
            if (form.year == year) {
                weeksOfTheYear.insert({form.year, form.week});
            }
            // In 9999 the last days can decode to year 10000, which the encoder does not take, so
            // the way back is tried only up to 9999.
            if (form.year <= 9999) {
                // Decoding then encoding gives the day back.
                ASSERT_EQ(cal.EncodeDateWeek(form.year, form.week, form.dayOfWeek), day);
            }
        }
        // The distinct weeks that the year's own days carry are as many as the year has.
        EXPECT_EQ(weeksOfTheYear.size(), cal.WeeksInAYear(year)) << "year " << year;
    }
}

TEST_P(WeekPropertiesTest, EveryValidYearWeekFormDecodesToItself) {
    for (Word year : SampleYears()) {
        const Word weeks = cal.WeeksInAYear(year);
        // Week and day both run from one below to one above their valid range, so each limit is
        // tested on both sides. The check and the encoder must agree on every combination.
        for (Word week = 0; week <= weeks + 1; ++week) {
            for (Word dayOfWeek = 0; dayOfWeek <= 8; ++dayOfWeek) {
                const bool valid = week >= 1 && week <= weeks && dayOfWeek >= 1 && dayOfWeek <= 7;
                ASSERT_EQ(cal.IsValidDateWeek(year, week, dayOfWeek), valid);
                // A marker far outside the calendar's days, so that a refused call which still
                // wrote a result would be noticed.
                TDateTime value = -1e9;
                ASSERT_EQ(cal.TryEncodeDateWeek(year, week, value, dayOfWeek), valid);
                if (!valid) {
                    ASSERT_EQ(value, -1e9);
                    continue;
                }
                ASSERT_EQ(cal.DayOfWeek(value), dayOfWeek);
                // A valid form near the ends of the range can name a day before 1/1/1 or after
                // 9999/12/29, as when week 1 of year 1 begins before its first day. Such days
                // cannot be decoded and are left out.
                if (Converse() && value >= kFirstDay && value <= kLastDay) {
                    ASSERT_EQ(DecodeWeek(value), (YearWeek{year, week, dayOfWeek}))
                        << "encoded " << value;
                }
            }
        }
    }
}

TEST_P(WeekPropertiesTest, MonthWeeksMatchTheWalkedLayoutAndRoundTrip) {
    for (Word year : SampleYears()) {
        for (Word month = 1; month <= 12; ++month) {
            const TDateTime first = cal.EncodeDate(year, month, 1);
            const int length = cal.DaysInAMonth(year, month);
            const std::vector<int> labels = WalkedWeekLabels(cal, first, length, MinDays());
            const Word weeks = cal.WeeksInAMonth(year, month);
            ASSERT_EQ(weeks, WalkedWeekCount(labels)) << year << "/" << month;
            for (int i = 0; i < length; ++i) {
                const TDateTime day = first + i;
                const Word dayOfWeek = cal.DayOfWeek(day);
                MonthWeek expected{year, month, static_cast<Word>(labels[i]), dayOfWeek};
                if (labels[i] == 0) {
                    if (year == 1 && month == 1) {
                        continue;
                    }
                    Word py, pm, pd;
                    // Decoding the day before the first gives the preceding month, and its day
                    // number is also that month's length. This covers months of 29, 30 and 31 days
                    // and the turn of the year without a special case.
                    cal.DecodeDate(first - 1, py, pm, pd);
                    const TDateTime previousFirst = cal.EncodeDate(py, pm, 1);
                    expected = {py, pm,
                                static_cast<Word>(WalkedWeekCount(
                                    WalkedWeekLabels(cal, previousFirst, pd, MinDays()))),
                                dayOfWeek};
                } else if (labels[i] == -1) {
                    expected = month == 12
                                   ? MonthWeek{static_cast<Word>(year + 1), 1, 1, dayOfWeek}
                                   : MonthWeek{year, static_cast<Word>(month + 1), 1, dayOfWeek};
                }
                const MonthWeek form = DecodeMonthWeek(day);
                ASSERT_EQ(form, expected) << "day " << day;
                if (form.year <= 9999) {
                    ASSERT_EQ(
                        cal.EncodeDateMonthWeek(form.year, form.month, form.week, form.dayOfWeek),
                        day);
                }
            }
            for (Word week = 1; week <= weeks; ++week) {
                for (Word dayOfWeek = 1; dayOfWeek <= 7; ++dayOfWeek) {
                    TDateTime value = 0;
                    ASSERT_TRUE(cal.TryEncodeDateMonthWeek(year, month, week, dayOfWeek, value));
                    // Encoding must succeed for each week and day of the month under all three
                    // rules, while the way back is required only where a week has a single number.
                    if (Converse() && value >= kFirstDay && value <= kLastDay) {
                        ASSERT_EQ(DecodeMonthWeek(value), (MonthWeek{year, month, week, dayOfWeek}))
                            << "encoded " << value;
                    }
                }
            }
            EXPECT_FALSE(cal.IsValidDateMonthWeek(year, month, weeks + 1, 1));
        }
    }
}

// ICU numbers the weeks of its Persian calendar by the first-week rule alone; for the full-week
// and four-day rules this is the same layout, which makes ICU an independent oracle for them.
// (The one-day rule counts a cut week on both sides, which ICU does not.)
class IcuWeeksTest : public WeekPropertiesTest {};

TEST_P(IcuWeeksTest, FullAndFourDayWeeksAgreeWithIcu) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the time zone it is given, while getGMT returns an object
    // that ICU owns. Hence the clone.
    std::unique_ptr<icu::Calendar> icu(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale("en@calendar=persian"), status));
    ASSERT_TRUE(U_SUCCESS(status) && icu != nullptr);
    // The cast needs no conversion because ICU also numbers the days from Sunday as 1 to Saturday
    // as 7.
    icu->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(cal.WeekStartDay()));
    icu->setMinimalDaysInFirstWeek(static_cast<uint8_t>(MinDays()));
    auto check = [&](TDateTime ADay) {
        // 25569 is the day number of 1970-01-01, so this turns a day number into the milliseconds
        // since then that ICU expects: 45371 is 19802 days after it.
        icu->setTime((ADay - 25569) * 86400000.0, status);
        // UCAL_YEAR_WOY is the year that owns the week. UCAL_YEAR would give the calendar year and
        // differ around the turn.
        const YearWeek expected{static_cast<Word>(icu->get(UCAL_YEAR_WOY, status)),
                                static_cast<Word>(icu->get(UCAL_WEEK_OF_YEAR, status)),
                                static_cast<Word>(icu->get(UCAL_DAY_OF_WEEK, status))};
        EXPECT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(DecodeWeek(ADay), expected) << "day " << ADay;
        // The result is returned so that the caller can stop at the first mismatch; ASSERT macros
        // cannot be used in a function that returns a value.
        return DecodeWeek(ADay) == expected;
    };
    // Every day around the turns of forty consecutive years, and random days of the whole range.
    for (Word year = 1380; year < 1420; ++year) {
        const TDateTime first = cal.EncodeDate(year, 1, 1);
        // Ten days on each side cover the week that is cut by the turn of the year and at least
        // one whole week next to it, whatever the start day.
        for (int i = -10; i <= 10; ++i) {
            ASSERT_TRUE(check(first + i));
        }
    }
    // The seed comes from the parameters, for example 7 * 10 + 4 = 74, so each instance has its
    // own sequence and a failure can be repeated.
    std::mt19937 random(cal.WeekStartDay() * 10 + MinDays());
    std::uniform_int_distribution<int> days(-466333, 3184994);  // years 2 to 9998
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(check(days(random)));
    }
}

std::string RuleAndStartDayName(const ::testing::TestParamInfo<std::tuple<int, Word>>& AInfo) {
    // Indexed like kRules. GoogleTest accepts only letters, digits and underscores in these names,
    // for example FourDayWeek_StartDay7.
    static const char* const kNames[] = {"FullWeek", "FourDayWeek", "OneDayWeek"};
    return std::string(kNames[std::get<0>(AInfo.param)]) + "_StartDay" +
           std::to_string(std::get<1>(AInfo.param));
}

// Range leaves out its end, so the start days are 1 to 7 and the three rules give 21 instances.
INSTANTIATE_TEST_SUITE_P(AllRulesAndStartDays, WeekPropertiesTest,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Range<Word>(1, 8)),
                         RuleAndStartDayName);
// Index 2, the one-day rule, is left out because ICU numbers its cut weeks differently. Tests are
// registered under their suite's name, so those of the base class do not run again here.
INSTANTIATE_TEST_SUITE_P(FullAndFourDayRules, IcuWeeksTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range<Word>(1, 8)),
                         RuleAndStartDayName);

}  // namespace
}  // namespace persian_calendar
