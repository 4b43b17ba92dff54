// Weeks of TMyPersianDate: weekday offsets, the layout of a year or a month into numbered weeks
// under the three week rules, both week forms and the week's boundaries. The week settings are
// read at every call; nothing derived from them is kept.
#include <cstdint>

#include "persian_calendar/MyPersianDate.h"
#include "persian_calendar/persian_date_time_math.h"

namespace persian_calendar {

using runtime::TDateTime;
using runtime::Word;

// Counts the days from the week's first day to ADayOfWeek, 0 to 6 for weekdays 1 to 7. With a week
// that starts on day 7, day 1 gives 1 - 7 = -6, and adding 7 makes it offset 1.
Word TMyPersianDate::DayOfWeekToOffset(Word ADayOfWeek) const {
    int offset = int{ADayOfWeek} - int{WeekStartDay()};
    if (offset < 0) {
        offset += 7;
    }
    return static_cast<Word>(offset);
}

// Undoes DayOfWeekToOffset for offsets 0 to 6: with a week that starts on day 7, offset 1 gives 8,
// which wraps to day 1.
Word TMyPersianDate::OffsetToDayOfWeek(Word AOffset) const {
    int day = int{AOffset} + int{WeekStartDay()};
    if (day > 7) {
        day -= 7;
    }
    return static_cast<Word>(day);
}

namespace {

// Day index of the span's day D (1-based) in its own week numbering, counted so that day 1 of
// week 1 is 1; 0 or below means the day belongs to the preceding span's last week.
int WeekDayIndex(int ADay, int AHeadDays, int AMinWeekDays) {
    // Seven head days mean the span starts on the first day of a week, so its days need no shift
    // under any week rule.
    if (AHeadDays >= 7) {
        return ADay;
    }
    // A head long enough to be week 1 is counted as if its missing days were there; a shorter one
    // is taken off. With a minimum of 4, day 1 gets index 3 after a head of 5 and index -2 after a
    // head of 3.
    return AHeadDays >= AMinWeekDays ? ADay + (7 - AHeadDays) : ADay - AHeadDays;
}

Word WeekOfIndex(int AIndex) {
    // Rounds up, so index 7 is still week 1 and index 8 starts week 2; the callers pass indexes
    // above 0.
    return static_cast<Word>(AIndex / 7 + (AIndex % 7 != 0 ? 1 : 0));
}

Word WeeksInSpan(int ALength, int AHeadDays, int AMinWeekDays) {
    int n = ALength;
    if (AHeadDays < 7) {
        n = AHeadDays >= AMinWeekDays ? ALength + (7 - AHeadDays) : ALength - AHeadDays;
    }
    // n counts from the first day of week 1, so r is the length of an unfinished last week. 365
    // days with a head of 3 and a minimum of 4 give 362, that is 51 weeks and 5 days, hence 52
    // weeks.
    const int q = n / 7;
    const int r = n % 7;
    // A tail shorter than the minimum goes to the next span. Under the minimum of 7 it stays here,
    // because the next span then starts its week 1 after its own short head.
    if (r >= AMinWeekDays || (AMinWeekDays == 7 && r > 0)) {
        return static_cast<Word>(q + 1);
    }
    return static_cast<Word>(q);
}

}  // namespace

Word TMyPersianDate::WeeksInAYear(Word AYear) const {
    const TDateTime first = EncodeDate(AYear, 1, 1);
    // The head is the 1 to 7 days from the first day to the end of its week. The decoding and
    // encoding methods take it the same way, so their week numbers agree with this count.
    const int head = 7 - DayOfWeekToOffset(DayOfWeek(first));
    return WeeksInSpan(DaysInAYear(AYear), head, FMinWeekDays);
}

Word TMyPersianDate::WeeksInYear(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    return WeeksInAYear(year);
}

Word TMyPersianDate::WeeksInAMonth(Word AYear, Word AMonth) const {
    // Encoding the first day refuses a bad year or month before any month length is read.
    const TDateTime first = EncodeDate(AYear, AMonth, 1);
    const int head = 7 - DayOfWeekToOffset(DayOfWeek(first));
    return WeeksInSpan(DaysInAMonth(AYear, AMonth), head, FMinWeekDays);
}

Word TMyPersianDate::WeeksInMonth(TDateTime AValue) const {
    Word year, month, day;
    DecodeDate(AValue, year, month, day);
    return WeeksInAMonth(year, month);
}

// Finds the year that owns the week of AValue, which can be the year before or after the one the
// date lies in.
void TMyPersianDate::DecodeDateWeek(TDateTime AValue, Word& AYear, Word& AWeekOfYear,
                                    Word& ADayOfWeek) const {
    // The weekday and the day of the year come from the same (rounded) day number. Nothing is
    // written unless the whole form is found.
    const double dayNumber = detail::SplitDayNumber(AValue);
    Word year, month, day, dayOfWeek;
    DecodeDateFully(dayNumber, year, month, day, dayOfWeek);
    const TDateTime first = EncodeDate(year, 1, 1);
    const int dayOfYear = detail::TruncSaturated<int>(dayNumber - first) + 1;
    const int head = 7 - DayOfWeekToOffset(DayOfWeek(first));
    const int minDays = FMinWeekDays;
    const int index = WeekDayIndex(dayOfYear, head, minDays);
    if (index <= 0) {
        // Before week 1: the day belongs to the last week of the preceding year.
        Word unusedDayOfWeek;
        // The last day of a year has an index above 0, so this call does not recurse again.
        DecodeDateWeek(first - 1, AYear, AWeekOfYear, unusedDayOfWeek);
        // The inner call looked at the day before the year began, so the weekday of AValue itself
        // is taken here.
        ADayOfWeek = DayOfWeek(dayNumber);
        return;
    }
    Word weekYear = year;
    Word week = WeekOfIndex(index);
    if (minDays < 7) {
        const int length = DaysInAYear(year);
        // Counts the days in the week that holds the year's last day. With a tail of 2 and a
        // minimum of 4, days 364 and 365 of a 365-day year go to the next year.
        const int tailDays = DayOfWeekToOffset(DayOfWeek(first + length - 1)) + 1;
        if (tailDays < minDays && dayOfYear > length - tailDays) {
            // A short last week belongs to week 1 of the next year (10000 after 9999, unchecked).
            weekYear = static_cast<Word>(year + 1);
            week = 1;
        }
    }
    AYear = weekYear;
    AWeekOfYear = week;
    ADayOfWeek = DayOfWeek(dayNumber);
}

// The week can belong to a neighbouring year; the overload with AYear tells which.
Word TMyPersianDate::WeekOfTheYear(TDateTime AValue) const {
    Word year, week, dayOfWeek;
    DecodeDateWeek(AValue, year, week, dayOfWeek);
    return week;
}

Word TMyPersianDate::WeekOfTheYear(TDateTime AValue, Word& AYear) const {
    Word week, dayOfWeek;
    DecodeDateWeek(AValue, AYear, week, dayOfWeek);
    return week;
}

Word TMyPersianDate::WeekOf(TDateTime AValue) const {
    return WeekOfTheYear(AValue);
}

// Works as DecodeDateWeek does with the month as the span, so a day can land in a week of the
// month before or after its own.
void TMyPersianDate::DecodeDateMonthWeek(TDateTime AValue, Word& AYear, Word& AMonth,
                                         Word& AWeekOfMonth, Word& ADayOfWeek) const {
    const double dayNumber = detail::SplitDayNumber(AValue);
    Word year, month, day, dayOfWeek;
    DecodeDateFully(dayNumber, year, month, day, dayOfWeek);
    const TDateTime first = EncodeDate(year, month, 1);
    const int head = 7 - DayOfWeekToOffset(DayOfWeek(first));
    const int minDays = FMinWeekDays;
    const int index = WeekDayIndex(day, head, minDays);
    if (index <= 0) {
        // Before week 1: the last week of the preceding month, possibly of the preceding year.
        Word unusedDayOfWeek;
        DecodeDateMonthWeek(first - 1, AYear, AMonth, AWeekOfMonth, unusedDayOfWeek);
        ADayOfWeek = DayOfWeek(dayNumber);
        return;
    }
    Word weekYear = year;
    Word weekMonth = month;
    Word week = WeekOfIndex(index);
    if (minDays < 7) {
        const int length = DaysInAMonth(year, month);
        const int tailDays = DayOfWeekToOffset(DayOfWeek(first + length - 1)) + 1;
        if (tailDays < minDays && day > length - tailDays) {
            week = 1;
            // After the year's last month the short tail goes to month 1 of the next year.
            if (month + 1 > MonthsInAYear(year)) {
                weekMonth = 1;
                weekYear = static_cast<Word>(year + 1);
            } else {
                weekMonth = static_cast<Word>(month + 1);
            }
        }
    }
    AYear = weekYear;
    AMonth = weekMonth;
    AWeekOfMonth = week;
    ADayOfWeek = DayOfWeek(dayNumber);
}

Word TMyPersianDate::WeekOfTheMonth(TDateTime AValue) const {
    Word year, month, week, dayOfWeek;
    DecodeDateMonthWeek(AValue, year, month, week, dayOfWeek);
    return week;
}

Word TMyPersianDate::WeekOfTheMonth(TDateTime AValue, Word& AYear, Word& AMonth) const {
    Word week, dayOfWeek;
    DecodeDateMonthWeek(AValue, AYear, AMonth, week, dayOfWeek);
    return week;
}

bool TMyPersianDate::IsValidDateWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const {
    // The order matters: the year is checked before WeeksInAYear encodes its first day.
    return AYear >= FMinYear && AYear <= FMaxYear && AWeekOfYear >= 1 &&
           AWeekOfYear <= WeeksInAYear(AYear) && ADayOfWeek >= 1 && ADayOfWeek <= 7;
}

bool TMyPersianDate::IsValidDateMonthWeek(Word AYear, Word AMonth, Word AWeekOfMonth,
                                          Word ADayOfWeek) const {
    // The month is checked against its year before WeeksInAMonth encodes a date with it.
    return AYear >= FMinYear && AYear <= FMaxYear && AMonth >= 1 &&
           AMonth <= MonthsInAYear(AYear) && AWeekOfMonth >= 1 &&
           AWeekOfMonth <= WeeksInAMonth(AYear, AMonth) && ADayOfWeek >= 1 && ADayOfWeek <= 7;
}

namespace {

// Day offset from the span's first day of the given week form.
int WeekFormOffset(int ADayOffset, int AWeek, int AHeadDays, int AMinWeekDays) {
    // Turns WeekDayIndex round. With a minimum of 4, the first day of week 1 lies 3 days after the
    // span's first day for a head of 3, and 2 days before it for a head of 5.
    int n = ADayOffset + (AWeek - 1) * 7;
    if (AHeadDays < 7) {
        n = AHeadDays < AMinWeekDays ? n + AHeadDays : n - (7 - AHeadDays);
    }
    return n;
}

}  // namespace

// AValue is written only on success. The date can lie outside AYear, as week 1 can begin in the
// year before and the last week can end in the year after.
bool TMyPersianDate::TryEncodeDateWeek(Word AYear, Word AWeekOfYear, TDateTime& AValue,
                                       Word ADayOfWeek) const {
    if (!IsValidDateWeek(AYear, AWeekOfYear, ADayOfWeek)) {
        return false;
    }
    const TDateTime first = EncodeDate(AYear, 1, 1);
    const int head = 7 - DayOfWeekToOffset(DayOfWeek(first));
    AValue = first + WeekFormOffset(DayOfWeekToOffset(ADayOfWeek), AWeekOfYear, head, FMinWeekDays);
    return true;
}

TDateTime TMyPersianDate::EncodeDateWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const {
    TDateTime result = 0;
    if (!TryEncodeDateWeek(AYear, AWeekOfYear, result, ADayOfWeek)) {
        throw InvalidDateWeekError(AYear, AWeekOfYear, ADayOfWeek);
    }
    return result;
}

// The result comes last here, unlike in TryEncodeDateWeek, where the weekday does.
bool TMyPersianDate::TryEncodeDateMonthWeek(Word AYear, Word AMonth, Word AWeekOfMonth,
                                            Word ADayOfWeek, TDateTime& AValue) const {
    if (!IsValidDateMonthWeek(AYear, AMonth, AWeekOfMonth, ADayOfWeek)) {
        return false;
    }
    const TDateTime first = EncodeDate(AYear, AMonth, 1);
    const int head = 7 - DayOfWeekToOffset(DayOfWeek(first));
    AValue =
        first + WeekFormOffset(DayOfWeekToOffset(ADayOfWeek), AWeekOfMonth, head, FMinWeekDays);
    return true;
}

TDateTime TMyPersianDate::EncodeDateMonthWeek(Word AYear, Word AMonth, Word AWeekOfMonth,
                                              Word ADayOfWeek) const {
    TDateTime result = 0;
    if (!TryEncodeDateMonthWeek(AYear, AMonth, AWeekOfMonth, ADayOfWeek, result)) {
        throw InvalidDateMonthWeekError(AYear, AMonth, AWeekOfMonth, ADayOfWeek);
    }
    return result;
}

TDateTime TMyPersianDate::StartOfTheWeek(TDateTime AValue) const {
    // The weekday and the day are taken from the same (rounded) day number.
    const double dayNumber = detail::SplitDayNumber(AValue);
    return dayNumber - DayOfWeekToOffset(DayOfWeek(dayNumber));
}

TDateTime TMyPersianDate::EndOfTheWeek(TDateTime AValue) const {
    return EndOfTheDay(StartOfTheWeek(AValue) + 6);
}

TDateTime TMyPersianDate::StartOfAWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const {
    return EncodeDateWeek(AYear, AWeekOfYear, ADayOfWeek);
}

TDateTime TMyPersianDate::EndOfAWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const {
    return EndOfTheDay(EncodeDateWeek(AYear, AWeekOfYear, ADayOfWeek));
}

Word TMyPersianDate::HourOfTheWeek(TDateTime AValue) const {
    // Runs from 0 to 6 * 24 + 23 = 167.
    return static_cast<Word>(DayOfWeekToOffset(DayOfWeek(AValue)) * 24 + HourOf(AValue));
}

Word TMyPersianDate::MinuteOfTheWeek(TDateTime AValue) const {
    // At most 167 * 60 + 59 = 10079.
    return static_cast<Word>(HourOfTheWeek(AValue) * 60 + MinuteOf(AValue));
}

std::uint32_t TMyPersianDate::SecondOfTheWeek(TDateTime AValue) const {
    // At most 10079 * 60 + 59 = 604799, which no longer fits 16 bits.
    return std::uint32_t{MinuteOfTheWeek(AValue)} * 60 + SecondOf(AValue);
}

std::uint32_t TMyPersianDate::MilliSecondOfTheWeek(TDateTime AValue) const {
    // At most 604799999, which 32 bits hold.
    return SecondOfTheWeek(AValue) * 1000 + MilliSecondOf(AValue);
}

}  // namespace persian_calendar
