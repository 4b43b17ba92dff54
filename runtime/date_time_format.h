#pragma once

#include <string>
#include <string_view>

#include "runtime/format_settings.h"
#include "runtime/types.h"

namespace runtime {

// The runtime's ordinary (Gregorian) date-time formatter. Pattern letters, case-insensitive:
// y (yy: two digits, yyyy: four), m (1 to 4: number, two digits, short name, long name; right
// after an h it means minutes), d (1 to 6: number, two digits, short day name, long day name,
// short date format, long date format), h, n, s (one or two digits), z (zzz: three digits),
// t / tt (short / long time format), c (short date, then the long time when there is one),
// am/pm, a/p, ampm (the last writes the settings' AM/PM texts and makes h a 12-hour clock),
// "/" and ":" (the settings' separators); text in double quotes or apostrophes is copied.
// An empty pattern means "c". Names and separators come from Settings.
std::u16string FormatDateTime(std::u16string_view Format, TDateTime DateTime,
                              const TFormatSettings& Settings);
std::u16string FormatDateTime(std::u16string_view Format, TDateTime DateTime);

}  // namespace runtime
