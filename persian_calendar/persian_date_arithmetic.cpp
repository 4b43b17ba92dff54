// Components, first and last moments, spans, increments, recoding and comparison of
// TMyPersianDate. Dates are reached only through the object's encoding and decoding.
#include <cmath>
#include <cstdint>
#include <string>

#include "persian_calendar/MyPersianDate.h"
#include "persian_calendar/persian_date_time_math.h"

namespace persian_calendar {

using detail::FromLinearTime;
using detail::kKeepComponent;
using detail::kOneMilliSecond;
using detail::LinearTime;
using detail::TruncSaturated;
using runtime::TDateTime;
using runtime::Word;

namespace {

// The time of day that an increment of whole months or years carries over. A value that
// decodes onto the next day (within half a millisecond of midnight) carries none, so that the
// result is not pushed a day further.
double CarriedTimeOfDay(TDateTime AValue) {
    // Truncation goes toward zero, which suits a value whose fraction is a magnitude on either
    // side of day 0: -2.25 has the whole part -2, and its fraction stands for 06:00 on day -2.
    const double whole = std::trunc(AValue);
    // SplitDayNumber gives the day that decoding lands on. For 10.999999999 that is 11 while the
    // truncated day is 10. The caller has already encoded a date derived from day 11, so adding
    // 0.999999999 to it would end just short of day 12.
    if (detail::SplitDayNumber(AValue) != whole) {
        return 0;
    }
    // The absolute value makes the result a plain fraction from 0 up to 1, whichever sign the
    // value had. WithTimeOfDay puts the sign back to suit the new date, which may lie on the other
    // side of day 0.
    return std::fabs(AValue - whole);
}

// Joins a whole day and an unsigned fraction. The fraction has to point away from zero: day -2 at
// 06:00 is -2.25, while -2 + 0.25 = -1.75 would read as day -1 at 18:00. ATime must not be
// negative.
TDateTime WithTimeOfDay(TDateTime ADate, double ATime) {
    return ADate >= 0 ? ADate + ATime : ADate - ATime;
}

}  // namespace

// ---- Components of a value ----

Word TMyPersianDate::YearOf(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    return year;
}

// The result is 0 for a value before the first day of year 1. Callers that use it as a starting
// point must allow for that, as IncAMonth and IncAYear do by refusing month 0.
Word TMyPersianDate::MonthOf(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    return month;
}

Word TMyPersianDate::MonthOfTheYear(TDateTime AValue) const {
    return MonthOf(AValue);
}

Word TMyPersianDate::DayOf(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    return day;
}

Word TMyPersianDate::DayOfTheMonth(TDateTime AValue) const {
    return DayOf(AValue);
}

// The clock parts come from DecodeTime, so the rounding to whole milliseconds is the decoder's.
// Taking the hour straight from the fraction of AValue could disagree with MinuteOf and SecondOf
// close to an hour boundary.
Word TMyPersianDate::HourOf(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return hour;
}

Word TMyPersianDate::HourOfTheDay(TDateTime AValue) const {
    return HourOf(AValue);
}

Word TMyPersianDate::MinuteOf(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return minute;
}

Word TMyPersianDate::MinuteOfTheHour(TDateTime AValue) const {
    return MinuteOf(AValue);
}

Word TMyPersianDate::SecondOf(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return second;
}

Word TMyPersianDate::SecondOfTheMinute(TDateTime AValue) const {
    return SecondOf(AValue);
}

Word TMyPersianDate::MilliSecondOf(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return milliSecond;
}

Word TMyPersianDate::MilliSecondOfTheSecond(TDateTime AValue) const {
    return MilliSecondOf(AValue);
}

// ---- Counts within the containing unit ----

Word TMyPersianDate::DayOfTheYear(TDateTime AValue) const {
    // Counted on the day that the value falls on, as DecodeDateDay counts: the raw difference
    // would lose a day for a time of day before 1899-12-30.
    Word year, dayOfYear;
    // The count is 1-based, so the first day of the year is 1. HourOfTheYear relies on this when
    // it subtracts one.
    DecodeDateDay(AValue, year, dayOfYear);
    return dayOfYear;
}

Word TMyPersianDate::HourOfTheYear(TDateTime AValue) const {
    // Full days before this one contribute 24 hours each. Day 32 at 05:00 gives 5 + 31 * 24 = 749.
    // A 366-day year ends at hour 8783, well within a Word.
    return static_cast<Word>(HourOf(AValue) + (DayOfTheYear(AValue) - 1) * 24);
}

std::uint32_t TMyPersianDate::MinuteOfTheYear(TDateTime AValue) const {
    // Widening the hour count first keeps the product unsigned and 32 bits wide. Continuing the
    // example, 05:30 on day 32 gives 30 + 749 * 60 = 44970; later in the year the count passes
    // 65535, so a Word would not hold it.
    return MinuteOf(AValue) + std::uint32_t{HourOfTheYear(AValue)} * 60;
}

std::uint32_t TMyPersianDate::SecondOfTheYear(TDateTime AValue) const {
    return SecondOf(AValue) + MinuteOfTheYear(AValue) * 60;
}

std::int64_t TMyPersianDate::MilliSecondOfTheYear(TDateTime AValue) const {
    // A 366-day year has 31,622,400 seconds, which fit in 32 bits, but 31,622,400,000
    // milliseconds, which do not. The widening therefore has to come before the multiplication.
    return MilliSecondOf(AValue) + std::int64_t{SecondOfTheYear(AValue)} * 1000;
}

// A value before the first day of year 1 decodes to day 0; its days then count nothing, so the
// counts of the month are those of its time of day instead of a wrapped negative day.
Word TMyPersianDate::HourOfTheMonth(TDateTime AValue) const {
    Word year, month, day, hour, minute, second, milliSecond;
    DecodeDateTime(AValue, year, month, day, hour, minute, second, milliSecond);
    // The day is 1-based, so the days already completed are one fewer. On day 3 at 04:00 the
    // result is 4 + 2 * 24 = 52.
    const unsigned daysBefore = day > 0 ? day - 1u : 0u;
    return static_cast<Word>(hour + daysBefore * 24);
}

Word TMyPersianDate::MinuteOfTheMonth(TDateTime AValue) const {
    // A Word is enough here: a 31-day month has 44,640 minutes. The seconds count below passes
    // 65535 within the first day, hence its wider type.
    return static_cast<Word>(MinuteOf(AValue) + unsigned{HourOfTheMonth(AValue)} * 60);
}

std::uint32_t TMyPersianDate::SecondOfTheMonth(TDateTime AValue) const {
    return SecondOf(AValue) + std::uint32_t{MinuteOfTheMonth(AValue)} * 60;
}

std::uint32_t TMyPersianDate::MilliSecondOfTheMonth(TDateTime AValue) const {
    // A 31-day month has 2,678,400,000 milliseconds. That exceeds a signed 32-bit integer but fits
    // the unsigned one, so the unsigned type must be kept.
    return MilliSecondOf(AValue) + SecondOfTheMonth(AValue) * 1000;
}

Word TMyPersianDate::MinuteOfTheDay(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    // The largest result is 23 * 60 + 59 = 1439.
    return static_cast<Word>(hour * 60 + minute);
}

std::uint32_t TMyPersianDate::SecondOfTheDay(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return (std::uint32_t{hour} * 60 + minute) * 60 + second;
}

std::uint32_t TMyPersianDate::MilliSecondOfTheDay(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    // Folds the parts from the largest unit down, so each step multiplies what has been gathered
    // so far. 01:02:03.004 becomes 62 minutes, then 3723 seconds, then 3,723,004. The maximum,
    // 86,399,999, fits easily in 32 bits.
    return ((std::uint32_t{hour} * 60 + minute) * 60 + second) * 1000 + milliSecond;
}

Word TMyPersianDate::SecondOfTheHour(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    // The hour is decoded but left out, so the count restarts each hour and reaches at most 59 *
    // 60 + 59 = 3599.
    return static_cast<Word>(minute * 60 + second);
}

std::uint32_t TMyPersianDate::MilliSecondOfTheHour(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return (std::uint32_t{minute} * 60 + second) * 1000 + milliSecond;
}

std::uint32_t TMyPersianDate::MilliSecondOfTheMinute(TDateTime AValue) const {
    Word hour, minute, second, milliSecond;
    DecodeTime(AValue, hour, minute, second, milliSecond);
    return std::uint32_t{second} * 1000 + milliSecond;
}

// ---- First and last moments ----

TDateTime TMyPersianDate::StartOfTheYear(TDateTime AValue) const {
    return StartOfAYear(YearOf(AValue));
}

TDateTime TMyPersianDate::EndOfTheYear(TDateTime AValue) const {
    const Word year = YearOf(AValue);
    // The last day is found through the month table: first the number of the last month, then its
    // length in this particular year. A leap year's extra day is thus picked up without a separate
    // test.
    const Word lastMonth = MonthsInAYear(year);
    return EndOfTheDay(EncodeDate(year, lastMonth, DaysInAMonth(year, lastMonth)));
}

TDateTime TMyPersianDate::StartOfAYear(Word AYear) const {
    return EncodeDate(AYear, 1, 1);
}

TDateTime TMyPersianDate::EndOfAYear(Word AYear) const {
    // The day number equal to the year's length is its last day, so the encoding by day of year
    // reaches it without looking at months.
    return EndOfTheDay(EncodeDateDay(AYear, DaysInAYear(AYear)));
}

TDateTime TMyPersianDate::StartOfTheMonth(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    // Encoding day 1 afresh also drops the time of day, so the result is midnight at the start of
    // the month.
    return EncodeDate(year, month, 1);
}

TDateTime TMyPersianDate::EndOfTheMonth(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    return EndOfAMonth(year, month);
}

TDateTime TMyPersianDate::StartOfAMonth(Word AYear, Word AMonth) const {
    return EncodeDate(AYear, AMonth, 1);
}

TDateTime TMyPersianDate::EndOfAMonth(Word AYear, Word AMonth) const {
    // The month length is looked up only for a month that exists.
    if (AMonth < 1 || AMonth > MonthsInAYear(AYear)) {
        throw InvalidDateEncodeError();
    }
    return EndOfTheDay(EncodeDate(AYear, AMonth, DaysInAMonth(AYear, AMonth)));
}

TDateTime TMyPersianDate::StartOfTheDay(TDateTime AValue) const {
    // The whole part is the day itself, also before day 0: -1.25 gives -1, the midnight that
    // starts day -1. Using floor would give -2, which is a different day.
    return std::trunc(AValue);
}

TDateTime TMyPersianDate::EndOfTheDay(TDateTime AValue) const {
    // The last moment is 23:59:59.999, the finest step the components can express, and not the
    // next midnight. The date is decoded and encoded again by RecodeDateTime, so a day that cannot
    // be encoded raises InvalidDateTimeError.
    return RecodeTime(AValue, 23, 59, 59, 999);
}

TDateTime TMyPersianDate::StartOfADay(Word AYear, Word AMonth, Word ADay) const {
    // Only the year and month go through EncodeDate. ADay is added as an offset and is not checked
    // against the month's length: day 32 of a 31-day month gives the first day of the next month,
    // and day 0 gives the last day of the previous one.
    return StartOfAMonth(AYear, AMonth) + ADay - 1;
}

TDateTime TMyPersianDate::StartOfADay(Word AYear, Word ADayOfYear) const {
    return EncodeDateDay(AYear, ADayOfYear);
}

TDateTime TMyPersianDate::EndOfADay(Word AYear, Word AMonth, Word ADay) const {
    // Uses the same unchecked day offset as StartOfADay, so both name the same day for the same
    // arguments.
    return EndOfTheDay(StartOfAMonth(AYear, AMonth) + ADay - 1);
}

TDateTime TMyPersianDate::EndOfADay(Word AYear, Word ADayOfYear) const {
    return EndOfTheDay(EncodeDateDay(AYear, ADayOfYear));
}

// ---- Spans, whole counts and within-past tests ----

double TMyPersianDate::DaySpan(TDateTime ANow, TDateTime AThen) const {
    // Stored values do not grow evenly with time before day 0, because the fraction there is
    // subtracted. Day -1 at 06:00 is -1.25 and day 0 at 06:00 is 0.25: the raw difference is 1.5,
    // though the moments are one day apart. LinearTime removes that distortion. The absolute value
    // makes the order of the arguments irrelevant, and every other span is scaled from this one.
    return std::fabs(LinearTime(ANow) - LinearTime(AThen));
}

double TMyPersianDate::HourSpan(TDateTime ANow, TDateTime AThen) const {
    return DaySpan(ANow, AThen) * 24;
}

double TMyPersianDate::MinuteSpan(TDateTime ANow, TDateTime AThen) const {
    return DaySpan(ANow, AThen) * 1440;
}

double TMyPersianDate::SecondSpan(TDateTime ANow, TDateTime AThen) const {
    return DaySpan(ANow, AThen) * 86400;
}

double TMyPersianDate::MilliSecondSpan(TDateTime ANow, TDateTime AThen) const {
    return DaySpan(ANow, AThen) * 86400000;
}

double TMyPersianDate::WeekSpan(TDateTime ANow, TDateTime AThen) const {
    return DaySpan(ANow, AThen) / 7;
}

double TMyPersianDate::MonthSpan(TDateTime ANow, TDateTime AThen) const {
    const double perMonth = ApproxDaysPerMonth();
    // This is elapsed days over an average month length, not a walk through the calendar. A full
    // month that is shorter than the average gives slightly less than 1, which MonthsBetween then
    // cuts to 0. An average of 0 would divide by zero, so the span is reported as 0 instead.
    return perMonth == 0 ? 0 : DaySpan(ANow, AThen) / perMonth;
}

double TMyPersianDate::YearSpan(TDateTime ANow, TDateTime AThen) const {
    const double perYear = ApproxDaysPerYear();
    return perYear == 0 ? 0 : DaySpan(ANow, AThen) / perYear;
}

// Counts saturate rather than overflow: a tiny approximate month length or values far outside
// the calendar would otherwise give an undefined conversion.
std::int32_t TMyPersianDate::YearsBetween(TDateTime ANow, TDateTime AThen) const {
    // The partial unit is dropped, not rounded: a span of 1.9 years counts as 1. The other whole
    // counts below work the same way on their own spans.
    return TruncSaturated<std::int32_t>(YearSpan(ANow, AThen));
}

std::int32_t TMyPersianDate::MonthsBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int32_t>(MonthSpan(ANow, AThen));
}

std::int32_t TMyPersianDate::WeeksBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int32_t>(WeekSpan(ANow, AThen));
}

std::int32_t TMyPersianDate::DaysBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int32_t>(DaySpan(ANow, AThen));
}

std::int64_t TMyPersianDate::HoursBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int64_t>(HourSpan(ANow, AThen));
}

std::int64_t TMyPersianDate::MinutesBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int64_t>(MinuteSpan(ANow, AThen));
}

std::int64_t TMyPersianDate::SecondsBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int64_t>(SecondSpan(ANow, AThen));
}

// A 64-bit count is needed here: a signed 32-bit number of milliseconds would run out after less
// than 25 days.
std::int64_t TMyPersianDate::MilliSecondsBetween(TDateTime ANow, TDateTime AThen) const {
    return TruncSaturated<std::int64_t>(MilliSecondSpan(ANow, AThen));
}

// Compares against the truncated count, so a span of 1.9 years is still within 1 year. The count
// ignores direction, so AThen may lie before or after ANow. The tests for the other units follow
// the same rule.
bool TMyPersianDate::WithinPastYears(TDateTime ANow, TDateTime AThen, std::int32_t AYears) const {
    return AYears >= YearsBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastMonths(TDateTime ANow, TDateTime AThen, std::int32_t AMonths) const {
    return AMonths >= MonthsBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastWeeks(TDateTime ANow, TDateTime AThen, std::int32_t AWeeks) const {
    return AWeeks >= WeeksBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastDays(TDateTime ANow, TDateTime AThen, std::int32_t ADays) const {
    // DaySpan is an absolute value, so a negative ADays gives false. With ADays equal to 0, any
    // two moments less than 24 hours apart pass, even when they fall on different calendar days.
    return ADays >= DaysBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastHours(TDateTime ANow, TDateTime AThen, std::int64_t AHours) const {
    return AHours >= HoursBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastMinutes(TDateTime ANow, TDateTime AThen,
                                       std::int64_t AMinutes) const {
    return AMinutes >= MinutesBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastSeconds(TDateTime ANow, TDateTime AThen,
                                       std::int64_t ASeconds) const {
    return ASeconds >= SecondsBetween(ANow, AThen);
}

bool TMyPersianDate::WithinPastMilliSeconds(TDateTime ANow, TDateTime AThen,
                                            std::int64_t AMilliSeconds) const {
    return AMilliSeconds >= MilliSecondsBetween(ANow, AThen);
}

// ---- Adding years and months ----

void TMyPersianDate::IncAMonth(Word& Year, Word& Month, Word& Day,
                               std::int32_t NumberOfMonths) const {
    // Month 0 (a value before the first day of year 1) has no place to count from, and a year
    // that leaves 16 bits would wrap into an unrelated one: both are refused, and the inputs
    // stay as they were. Wider arithmetic keeps every other count exact.
    if (Month == 0) {
        throw InvalidDateEncodeError();
    }
    std::int64_t year = Year;
    std::int64_t months = MonthsInAYear(Year);
    std::int64_t count = NumberOfMonths;
    for (;;) {
        // The target is the month counted from zero, so a valid one lies in 0 to months - 1. With
        // 12 months in each year, month 11 plus 3 gives 13, which carries: count becomes 3 - 12 =
        // -9 and the year goes up by one. The target is then 1, the loop ends, and the month is 11
        // - 9 = 2. Going back 3 from month 2 gives -2, count becomes 9, and the result is month 11
        // of the previous year.
        const std::int64_t target = Month + count - 1;
        std::int64_t step;
        if (target >= months) {
            step = 1;
        } else if (target < 0) {
            step = -1;
        } else {
            break;
        }
        // A carry counts the months of the year being left.
        count -= months * step;
        year += step;
        // Tested before the year is narrowed to a Word for the lookup below, so MonthsInAYear is
        // not asked about a wrapped year. Year 0 passes this test.
        if (year < 0 || year > 65535) {
            throw InvalidDateEncodeError();
        }
        months = MonthsInAYear(static_cast<Word>(year));
    }
    const auto newYear = static_cast<Word>(year);
    const auto newMonth = static_cast<Word>(Month + count);
    // Both lookups and the checks come before the first assignment to the reference parameters.
    // Keep that order, or a failure could leave the caller with a half-changed date.
    const Word length = DaysInAMonth(newYear, newMonth);
    Year = newYear;
    Month = newMonth;
    // A day that the new month lacks becomes its last day: day 31 moved into a 30-day month turns
    // into day 30. Stepping back afterwards does not restore the 31.
    if (Day > length) {
        Day = length;
    }
}

void TMyPersianDate::IncAYear(Word& Year, Word& Month, Word& Day,
                              std::int32_t NumberOfYears) const {
    if (Month == 0) {
        throw InvalidDateEncodeError();
    }
    // The sum is formed in 64 bits because the largest int32 increment added to a year would
    // overflow 32-bit arithmetic before the range test could reject it.
    const std::int64_t year = std::int64_t{Year} + NumberOfYears;
    if (year < 0 || year > 65535) {
        throw InvalidDateEncodeError();
    }
    const auto newYear = static_cast<Word>(year);
    Word newMonth = Month;
    const Word months = MonthsInAYear(newYear);
    // The month number is kept where the new year has it and otherwise lowered to that year's last
    // month. The day is then limited by the length of the month actually chosen, so this step has
    // to come first.
    if (newMonth > months) {
        newMonth = months;
    }
    // Month 0 was refused above, so a zero here means the new year has no months at all, and there
    // is no month whose length could be looked up.
    if (newMonth == 0) {
        throw InvalidDateEncodeError();
    }
    const Word length = DaysInAMonth(newYear, newMonth);
    Year = newYear;
    Month = newMonth;
    // Matters for the leap day: day 30 of month 12, moved to a year in which that month has 29
    // days, becomes day 29.
    if (Day > length) {
        Day = length;
    }
}

TDateTime TMyPersianDate::IncMonth(TDateTime DateTime, std::int32_t NumberOfMonths) const {
    Word year, month, day;
    DecodeDate(DateTime, year, month, day);
    IncAMonth(year, month, day, NumberOfMonths);
    // The date and the time of day travel separately. The date is decoded, shifted and encoded as
    // a whole day; the fraction is taken from the original value and attached with the sign that
    // the new day needs. Adding the fraction before encoding would lose it.
    return WithTimeOfDay(EncodeDate(year, month, day), CarriedTimeOfDay(DateTime));
}

TDateTime TMyPersianDate::IncYear(TDateTime AValue, std::int32_t ANumberOfYears) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    IncAYear(year, month, day, ANumberOfYears);
    return WithTimeOfDay(EncodeDate(year, month, day), CarriedTimeOfDay(AValue));
}

// ---- Adding days and smaller units ----

TDateTime TMyPersianDate::IncDay(TDateTime AValue, std::int32_t ANumberOfDays) const {
    return AValue + ANumberOfDays;
}

std::u16string TMyPersianDate::IncDay(const std::u16string& AValue,
                                      std::int32_t ANumberOfDays) const {
    // Text is parsed, shifted and formatted by this object's own conversions, so input that
    // StrToDate rejects fails there, before any arithmetic.
    return DateToStr(IncDay(StrToDate(AValue), ANumberOfDays));
}

TDateTime TMyPersianDate::IncWeek(TDateTime AValue, std::int32_t ANumberOfWeeks) const {
    // 64-bit product: a 32-bit one would overflow beyond about 300 million weeks.
    return AValue + static_cast<double>(std::int64_t{ANumberOfWeeks} * 7);
}

TDateTime TMyPersianDate::IncHour(TDateTime AValue, std::int64_t ANumberOfHours) const {
    // The sum is formed on the linear scale, where an hour has the same size and direction on both
    // sides of day 0. Day -1 at 18:00 is stored as -1.75 and is -0.25 in linear form. Adding 12
    // hours gives (-6 + 12) / 24 = 0.25, which is day 0 at 06:00. Adding 0.5 to the stored value
    // would give -1.25, an earlier time.
    return FromLinearTime((LinearTime(AValue) * 24 + static_cast<double>(ANumberOfHours)) / 24);
}

TDateTime TMyPersianDate::IncMinute(TDateTime AValue, std::int64_t ANumberOfMinutes) const {
    return FromLinearTime((LinearTime(AValue) * 1440 + static_cast<double>(ANumberOfMinutes)) /
                          1440);
}

TDateTime TMyPersianDate::IncSecond(TDateTime AValue, std::int64_t ANumberOfSeconds) const {
    return FromLinearTime((LinearTime(AValue) * 86400 + static_cast<double>(ANumberOfSeconds)) /
                          86400);
}

TDateTime TMyPersianDate::IncMilliSecond(TDateTime AValue,
                                         std::int64_t ANumberOfMilliSeconds) const {
    // The count is converted to double, which is exact for whole numbers up to 2^53. Larger counts
    // are rounded to the nearest representable value.
    return FromLinearTime(
        (LinearTime(AValue) * 86400000 + static_cast<double>(ANumberOfMilliSeconds)) / 86400000);
}

// ---- Recoding ----

bool TMyPersianDate::TryRecodeDateTime(TDateTime AValue, Word AYear, Word AMonth, Word ADay,
                                       Word AHour, Word AMinute, Word ASecond, Word AMilliSecond,
                                       TDateTime& AResult) const {
    Word year, month, day, hour, minute, second, milliSecond;
    // The value is split into all seven components, the requested ones replace their counterparts,
    // and the set is encoded again. Digits finer than a millisecond do not survive this, even when
    // every component is kept.
    DecodeDateTime(AValue, year, month, day, hour, minute, second, milliSecond);
    auto take = [](Word& component, Word requested) {
        // kKeepComponent is a reserved Word value meaning no change, so it cannot also be
        // requested as a component. Zero is an ordinary request, which is how a time can be
        // recoded to midnight.
        if (requested != kKeepComponent) {
            component = requested;
        }
    };
    take(year, AYear);
    take(month, AMonth);
    take(day, ADay);
    take(hour, AHour);
    take(minute, AMinute);
    take(second, ASecond);
    take(milliSecond, AMilliSecond);
    // Nothing is adjusted to fit here, unlike in IncAMonth: moving day 31 to a 30-day month by
    // changing just the month passes day 31 on, and the encoder decides whether the combination
    // exists.
    return TryEncodeDateTime(year, month, day, hour, minute, second, milliSecond, AResult);
}

TDateTime TMyPersianDate::RecodeDateTime(TDateTime AValue, Word AYear, Word AMonth, Word ADay,
                                         Word AHour, Word AMinute, Word ASecond,
                                         Word AMilliSecond) const {
    TDateTime result = 0;
    if (!TryRecodeDateTime(AValue, AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond,
                           result)) {
        // The message is composed from the requested components, including those marked as kept,
        // together with the original value; the merged components stay local to TryRecodeDateTime.
        throw InvalidDateTimeError(ComposeDateTimeText(AYear, AMonth, ADay, AHour, AMinute, ASecond,
                                                       AMilliSecond, AValue));
    }
    return result;
}

TDateTime TMyPersianDate::RecodeYear(TDateTime AValue, Word AYear) const {
    return RecodeDateTime(AValue, AYear, kKeepComponent, kKeepComponent, kKeepComponent,
                          kKeepComponent, kKeepComponent, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeMonth(TDateTime AValue, Word AMonth) const {
    return RecodeDateTime(AValue, kKeepComponent, AMonth, kKeepComponent, kKeepComponent,
                          kKeepComponent, kKeepComponent, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeDay(TDateTime AValue, Word ADay) const {
    return RecodeDateTime(AValue, kKeepComponent, kKeepComponent, ADay, kKeepComponent,
                          kKeepComponent, kKeepComponent, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeHour(TDateTime AValue, Word AHour) const {
    return RecodeDateTime(AValue, kKeepComponent, kKeepComponent, kKeepComponent, AHour,
                          kKeepComponent, kKeepComponent, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeMinute(TDateTime AValue, Word AMinute) const {
    return RecodeDateTime(AValue, kKeepComponent, kKeepComponent, kKeepComponent, kKeepComponent,
                          AMinute, kKeepComponent, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeSecond(TDateTime AValue, Word ASecond) const {
    return RecodeDateTime(AValue, kKeepComponent, kKeepComponent, kKeepComponent, kKeepComponent,
                          kKeepComponent, ASecond, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeMilliSecond(TDateTime AValue, Word AMilliSecond) const {
    return RecodeDateTime(AValue, kKeepComponent, kKeepComponent, kKeepComponent, kKeepComponent,
                          kKeepComponent, kKeepComponent, AMilliSecond);
}

TDateTime TMyPersianDate::RecodeDate(TDateTime AValue, Word AYear, Word AMonth, Word ADay) const {
    return RecodeDateTime(AValue, AYear, AMonth, ADay, kKeepComponent, kKeepComponent,
                          kKeepComponent, kKeepComponent);
}

TDateTime TMyPersianDate::RecodeTime(TDateTime AValue, Word AHour, Word AMinute, Word ASecond,
                                     Word AMilliSecond) const {
    return RecodeDateTime(AValue, kKeepComponent, kKeepComponent, kKeepComponent, AHour, AMinute,
                          ASecond, AMilliSecond);
}

// ---- Comparison ----

std::int32_t TMyPersianDate::CompareDateTime(TDateTime A, TDateTime B) const {
    const double a = LinearTime(A);
    const double b = LinearTime(B);
    // The equality test is not redundant: two equal infinities differ by NaN, which would fail the
    // tolerance test. Values closer than a millisecond count as equal, so equality does not chain:
    // A may equal B and B equal C while A and C differ. This makes the result unsuitable as a
    // strict ordering for sorting close values.
    if (a == b || std::fabs(a - b) < kOneMilliSecond) {
        return 0;
    }
    return a < b ? -1 : 1;
}

bool TMyPersianDate::SameDateTime(TDateTime A, TDateTime B) const {
    const double a = LinearTime(A);
    const double b = LinearTime(B);
    return a == b || std::fabs(a - b) < kOneMilliSecond;
}

std::int32_t TMyPersianDate::CompareDate(TDateTime A, TDateTime B) const {
    // Truncation removes the time of day on both sides of day 0, so -0.25 and 0.25 both belong to
    // day 0 and compare equal. Once the days differ, the raw values order the same way as the
    // days, whatever their fractions.
    if (std::trunc(A) == std::trunc(B)) {
        return 0;
    }
    return A < B ? -1 : 1;
}

bool TMyPersianDate::SameDate(TDateTime A, TDateTime B) const {
    return std::trunc(A) == std::trunc(B);
}

std::int32_t TMyPersianDate::CompareTime(TDateTime A, TDateTime B) const {
    // The time of day is the size of the fraction regardless of sign, so -1.25 and 3.25 both give
    // 0.25 and compare equal. The comparison does not wrap around midnight: 23:59:59.9999 is later
    // than 00:00, not close to it.
    const double a = std::fabs(A - std::trunc(A));
    const double b = std::fabs(B - std::trunc(B));
    if (std::fabs(a - b) < kOneMilliSecond) {
        return 0;
    }
    return a < b ? -1 : 1;
}

bool TMyPersianDate::SameTime(TDateTime A, TDateTime B) const {
    // Applies the same fractions and tolerance as CompareTime, so it is true where that returns 0.
    // A change to the tolerance has to be made in both.
    return std::fabs(std::fabs(A - std::trunc(A)) - std::fabs(B - std::trunc(B))) < kOneMilliSecond;
}

}  // namespace persian_calendar
