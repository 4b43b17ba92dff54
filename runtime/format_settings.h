#pragma once

#include <array>
#include <string>

#include "runtime/types.h"

namespace runtime {

// Date, time and number conventions as the runtime's own date routines use them.
struct TFormatSettings {
    char16_t DecimalSeparator = u'.';
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    std::u16string ShortDateFormat;
    std::u16string LongDateFormat;
    std::u16string TimeAMString;
    std::u16string TimePMString;
    std::u16string ShortTimeFormat;
    std::u16string LongTimeFormat;
    // Entry i-1 names month i (1..12) and week day i (1 = Sunday ... 7 = Saturday).
    std::array<std::u16string, 12> ShortMonthNames;
    std::array<std::u16string, 12> LongMonthNames;
    std::array<std::u16string, 7> ShortDayNames;
    std::array<std::u16string, 7> LongDayNames;
    // Two-digit years are read within this many years before the current one and after it.
    Word TwoDigitYearCenturyWindow = 50;

    bool operator==(const TFormatSettings&) const = default;
};

// The process-wide settings. Filled from the user's locale (LC_TIME and LC_NUMERIC of the
// environment) on first use; readable and writable by anyone on the one thread that uses them.
TFormatSettings& FormatSettings();

// What the C/POSIX locale gives: "/", ":", ".", year-first formats, 24-hour times, English names.
TFormatSettings FallbackFormatSettings();

// The raw LC_TIME/LC_NUMERIC items of a locale, in UTF-8, in the C library's strftime notation.
struct TLocaleInfo {
    std::string DateFormat;                             // D_FMT
    std::string TimeFormat;                             // T_FMT
    std::string TimeFormatAmPm;                         // T_FMT_AMPM, used for %r
    std::string AmString;                               // AM_STR
    std::string PmString;                               // PM_STR
    std::string DecimalPoint;                           // RADIXCHAR
    std::array<std::string, 12> AbbreviatedMonthNames;  // ABMON_1..
    std::array<std::string, 12> MonthNames;             // MON_1..
    std::array<std::string, 7> AbbreviatedDayNames;     // ABDAY_1 (Sunday)..
    std::array<std::string, 7> DayNames;                // DAY_1 (Sunday)..
};

// Turns a locale's items into settings: strftime conversions become format letters, the first
// literal between the numeric fields becomes the separator. Items left empty keep the fallback.
TFormatSettings FormatSettingsFromLocaleInfo(const TLocaleInfo& Info);

// Settings of a named locale; "" means the user's environment. A C/POSIX locale, or one that
// is not installed, gives FallbackFormatSettings().
TFormatSettings FormatSettingsFromLocale(const char* LocaleName);

// Keeps a copy of the process-wide settings and puts it back on destruction (for tests).
class ScopedFormatSettings {
public:
    ScopedFormatSettings() : FSaved(FormatSettings()) {}
    explicit ScopedFormatSettings(const TFormatSettings& Replacement) : ScopedFormatSettings() {
        FormatSettings() = Replacement;
    }
    ~ScopedFormatSettings() { FormatSettings() = FSaved; }
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    TFormatSettings FSaved;
};

}  // namespace runtime
