// Weekday occurrences of TMyPersianDate: which occurrence of its weekday a date is in its month,
// the n-th weekday of a month, the n-th weekday after or before a date and the nearest weekday.
// None of these depends on the week settings.
#include <cmath>
#include <cstdint>
#include <string>

#include "persian_calendar/MyPersianDate.h"
#include "persian_calendar/persian_date_time_math.h"

namespace persian_calendar {

using runtime::TDateTime;
using runtime::Word;

namespace {

bool IsWeekday(Word ADayOfWeek) {
    return ADayOfWeek >= 1 && ADayOfWeek <= 7;
}

}  // namespace

Word TMyPersianDate::NthDayOfWeek(TDateTime AValue) const {
    // Day 0 (a value before the first day of year 1) counts as the first occurrence.
    return static_cast<Word>((int{DayOfTheMonth(AValue)} - 1) / 7 + 1);
}

void TMyPersianDate::DecodeDayOfWeekInMonth(TDateTime AValue, Word& AYear, Word& AMonth,
                                            Word& ANthDayOfWeek, Word& ADayOfWeek) const {
    Word day;
    DecodeDate(AValue, AYear, AMonth, day);
    ANthDayOfWeek = static_cast<Word>((int{day} - 1) / 7 + 1);
    ADayOfWeek = DayOfWeek(AValue);
}

bool TMyPersianDate::TryEncodeDayOfWeekInMonth(Word AYear, Word AMonth, std::int16_t ANthDayOfWeek,
                                               Word ADayOfWeek, TDateTime& AValue) const {
    if (!IsWeekday(ADayOfWeek)) {
        return false;
    }
    // Encoding the first day refuses a bad year or month (with the date-encoding error) before
    // the month's length is looked up.
    const TDateTime first = EncodeDate(AYear, AMonth, 1);
    const int weekday = ADayOfWeek;
    int day;
    if (ANthDayOfWeek >= 0) {
        const int e = DayOfWeek(first);
        const int firstMatch = weekday >= e ? weekday - e + 1 : weekday - e + 8;
        day = firstMatch + (ANthDayOfWeek - 1) * 7;
    } else {
        const int length = DaysInAMonth(AYear, AMonth);
        const int e = DayOfWeek(first + length - 1);
        const int lastMatch = weekday <= e ? length - (e - weekday) : length - (e - weekday + 7);
        day = lastMatch + (ANthDayOfWeek + 1) * 7;
    }
    // A count far beyond the month must not wrap into a valid 16-bit day.
    if (day < 1 || day > 0xFFFF) {
        return false;
    }
    return TryEncodeDate(AYear, AMonth, static_cast<Word>(day), AValue);
}

TDateTime TMyPersianDate::EncodeDayOfWeekInMonth(Word AYear, Word AMonth,
                                                 std::int16_t ANthDayOfWeek,
                                                 Word ADayOfWeek) const {
    TDateTime result = 0;
    if (!TryEncodeDayOfWeekInMonth(AYear, AMonth, ANthDayOfWeek, ADayOfWeek, result)) {
        throw InvalidDayOfWeekInMonthError(AYear, AMonth, ANthDayOfWeek, ADayOfWeek);
    }
    return result;
}

bool TMyPersianDate::TryEncodeDayOfWeekAfterADate(TDateTime AFromDate, std::int16_t ANthDayOfWeek,
                                                  Word ADayOfWeek, TDateTime& AValue) const {
    if (!IsWeekday(ADayOfWeek)) {
        return false;
    }
    // The day and its weekday come from the same (rounded) day number.
    const double from = detail::SplitDayNumber(AFromDate);
    int back = int{DayOfWeek(from)} - int{ADayOfWeek};
    if (back < 0) {
        back += 7;
    }
    if (ANthDayOfWeek >= 0) {
        const int forward = back == 0 ? 0 : 7 - back;
        AValue = from + forward + (ANthDayOfWeek - 1) * 7;
    } else {
        AValue = from - back + (ANthDayOfWeek + 1) * 7;
    }
    return true;
}

TDateTime TMyPersianDate::EncodeDayOfWeekAfterADate(TDateTime AFromDate, std::int16_t ANthDayOfWeek,
                                                    Word ADayOfWeek) const {
    TDateTime result = 0;
    if (!TryEncodeDayOfWeekAfterADate(AFromDate, ANthDayOfWeek, ADayOfWeek, result)) {
        throw InvalidDayOfWeekError(ADayOfWeek);
    }
    return result;
}

bool TMyPersianDate::TryEncodeNearestDayOfWeekToADate(TDateTime ADate, Word ADayOfWeek,
                                                      TDateTime& AValue) const {
    if (!IsWeekday(ADayOfWeek)) {
        return false;
    }
    const double middle = detail::SplitDayNumber(ADate) + 3;
    int back = int{DayOfWeek(middle)} - int{ADayOfWeek};
    if (back < 0) {
        back += 7;
    }
    AValue = middle - back;
    return true;
}

TDateTime TMyPersianDate::EncodeNearestDayOfWeekToADate(TDateTime ADate, Word ADayOfWeek) const {
    TDateTime result = 0;
    if (!TryEncodeNearestDayOfWeekToADate(ADate, ADayOfWeek, result)) {
        throw InvalidDayOfWeekError(ADayOfWeek);
    }
    return result;
}

}  // namespace persian_calendar
