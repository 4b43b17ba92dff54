#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/e_convert_error.h"
#include "runtime/types.h"

// The calendar's error messages. Every failure of the library is an EConvertError with one of
// these texts; throw what these functions return.
namespace persian_calendar {

runtime::EConvertError InvalidDateEncodeError();  // "Invalid argument to date encode"
runtime::EConvertError InvalidTimeEncodeError();  // "Invalid argument to time encode"
// "'%s' is not a valid date and time" / "... date" / "... time"
runtime::EConvertError InvalidDateTimeError(std::u16string_view Text);
runtime::EConvertError InvalidDateError(std::u16string_view Text);
runtime::EConvertError InvalidTimeError(std::u16string_view Text);
// "(%d, %d) is not a valid DateDay pair"
runtime::EConvertError InvalidDateDayError(runtime::Word AYear, runtime::Word ADayOfYear);
// "(%d, %d, %d) is not a valid DateWeek triplet"
runtime::EConvertError InvalidDateWeekError(runtime::Word AYear, runtime::Word AWeekOfYear,
                                            runtime::Word ADayOfWeek);
// "(%d, %d, %d, %d) is not a valid DateMonthWeek quad"
runtime::EConvertError InvalidDateMonthWeekError(runtime::Word AYear, runtime::Word AMonth,
                                                 runtime::Word AWeekOfMonth,
                                                 runtime::Word ADayOfWeek);
// "(%d, %d, %d, %d) is not a valid DayOfWeekInMonth quad"; the nth day is signed
runtime::EConvertError InvalidDayOfWeekInMonthError(runtime::Word AYear, runtime::Word AMonth,
                                                    std::int16_t ANthDayOfWeek,
                                                    runtime::Word ADayOfWeek);
// "%d is not a valid DayOfWeek value"
runtime::EConvertError InvalidDayOfWeekError(runtime::Word ADayOfWeek);

}  // namespace persian_calendar
