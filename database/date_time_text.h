#pragma once

#include "database/date_time_type.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace database {

// Gregorian date and time as the databases hand them over, to and from TDateTime (days since
// 1899-12-30; before that day the time of day still counts forward from midnight).
TDateTime EncodeDateTimeValue(int year, int month, int day, int hour, int minute, int second,
                              int millisecond);
void DecodeDateTimeValue(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                         int& second, int& millisecond);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff...]]" (a "T" may stand for the blank), or
// "HH:MM[:SS[.fff]]" alone (a time on day 0). Fractions beyond milliseconds are rounded. False for
// anything else or an impossible date. The translated queries' date functions read the wider set of
// literals SQL Server accepts with their own reader (tsql/runtime_functions.cpp); this one reads
// stored values only.
bool TryParseDateTimeText(std::u16string_view text, TDateTime& value);
// "YYYY-MM-DD HH:MM:SS", with ".zzz" when the milliseconds are not zero.
std::u16string FormatDateTimeText(TDateTime value);

}  // namespace database
