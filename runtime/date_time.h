#pragma once

#include <cstdint>

#include "runtime/types.h"

// The runtime's ordinary date and time routines: the proleptic Gregorian calendar and the time of
// day, on the shared TDateTime.
namespace runtime {

inline constexpr std::int64_t kMSecsPerDay = 86400000;
// Day number of 0001-01-01 is 1 - kDateDelta.
inline constexpr std::int64_t kDateDelta = 693594;

// A TDateTime brought to the nearest millisecond (halves to even) and split into a day number,
// truncated toward zero, and the millisecond of that day (0..86399999, counted forward from
// midnight also for negative values). A value less than half a millisecond before midnight falls
// on the next day. Values that are not finite or lie beyond about 10^11 days give false and
// zeros.
bool SplitDateTime(TDateTime Value, std::int64_t& Day, std::int32_t& MSecOfDay);

// 1 = Sunday ... 7 = Saturday, of the day number that SplitDateTime gives; day 0 is a Saturday.
Word DayOfWeek(TDateTime Value);
Word DayOfWeekOfDayNumber(std::int64_t Day);

// Days from 1970-01-01 to a proleptic Gregorian date and back, for any year (floor arithmetic,
// no loops); the month and day must be valid for the first.
std::int64_t DaysFromCivil(std::int64_t Year, unsigned Month, unsigned Day);
void CivilFromDays(std::int64_t Days, std::int64_t& Year, unsigned& Month, unsigned& Day);

// The proleptic Gregorian rules for any year (year 0 is leap, as 1 BC is); the one copy of them.
bool IsGregorianLeapYear(std::int64_t Year);
// 0 for a month outside 1..12.
unsigned DaysInGregorianMonth(std::int64_t Year, unsigned Month);

// Gregorian calendar, years 1 to 9999.
bool IsLeapYear(Word Year);
// 0 for a month outside 1..12.
Word DaysInAMonth(Word Year, Word Month);
bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date);
// Raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(Word Year, Word Month, Word Day);
// Values before 0001-01-01 give zeros (and false); otherwise returns whether the year is leap.
bool DecodeDateFully(TDateTime Value, Word& Year, Word& Month, Word& Day, Word& DOW);
void DecodeDate(TDateTime Value, Word& Year, Word& Month, Word& Day);

// Time of day: hour below 24, minute and second below 60, millisecond below 1000.
bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time);
// Raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec);
void DecodeTime(TDateTime Value, Word& Hour, Word& Min, Word& Sec, Word& MSec);

}  // namespace runtime
