// Formatting of TDateTime values under the calendar's own format settings.
//
// The whole call writes into one fixed buffer on the stack; the only allocation is the final
// result text. A settings pattern named by a specifier ("c", "ddddd", "t", ...) is scanned in
// place, one level deep, so a pattern can never expand itself without end.

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/sys_locale.h"

namespace persian_calendar {
namespace {

// These rules are the calendar's own and fixed by its tests; they differ deliberately from the
// process-wide formatter (runtime/date_time_format.cpp), which nests three levels, adds the time
// to "c" when only milliseconds are set, ignores lead bytes and does not cap its result.
constexpr std::size_t kOutputCapacity = 256;
constexpr int kMaxNesting = 2;

// Collects the output; whatever does not fit is dropped, a longer text keeping its first part.
class FormatOutput {
public:
    void Append(char16_t c) {
        if (FCount < kOutputCapacity) {
            FData[FCount++] = c;
        }
    }

    void Append(std::u16string_view text) {
        const std::size_t n = std::min(text.size(), kOutputCapacity - FCount);
        std::copy_n(text.data(), n, FData + FCount);
        FCount += n;
    }

    // Decimal digits, left-padded with zeros to at least `width`; never cut.
    void AppendNumber(unsigned value, unsigned width) {
        char16_t digits[10];
        unsigned n = 0;
        do {
            digits[n++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (unsigned i = n; i < width; ++i) {
            Append(u'0');
        }
        while (n != 0) {
            Append(digits[--n]);
        }
    }

    std::u16string_view View() const { return {FData, FCount}; }

private:
    char16_t FData[kOutputCapacity];
    std::size_t FCount = 0;
};

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// True when `pattern` continues at `pos` with the ASCII `marker`, letter case ignored. The markers
// hold only ASCII letters and '/', and no other character folds onto those, so an ASCII fold is the
// full case-insensitive comparison here.
bool MarkerAt(std::u16string_view pattern, std::size_t pos, std::u16string_view marker) {
    if (pattern.size() - pos < marker.size()) {
        return false;
    }
    for (std::size_t i = 0; i < marker.size(); ++i) {
        if (AsciiUpper(pattern[pos + i]) != marker[i]) {
            return false;
        }
    }
    return true;
}

// The reading of TPersianStringList::ItemOrEmpty, without copying the name.
std::u16string_view NameOrEmpty(const TPersianStringList& names, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= names.Count()) {
        return {};
    }
    return names.Strings(static_cast<std::size_t>(index));
}

std::size_t RunLength(std::u16string_view pattern, std::size_t pos) {
    const char16_t starter = pattern[pos];
    std::size_t end = pos + 1;
    while (end < pattern.size() && pattern[end] == starter) {
        ++end;
    }
    return end - pos;
}

class PatternFormatter {
public:
    PatternFormatter(const TMyPersianDate& calendar, TDateTime value, FormatOutput& out)
        : FCalendar(calendar),
          FSettings(*calendar.FormatSettings()),
          FLeadBytes(runtime::SysLocale().LeadBytes),
          FValue(value),
          FOut(out) {}

    void Scan(std::u16string_view pattern);

private:
    // What one pattern scan keeps: each settings pattern it expands starts with a fresh copy.
    struct ScanState {
        char16_t LastLetter = u' ';
        bool Use12Hour = false;
        bool HaveDate = false;
        bool HaveTime = false;
        Word Year = 0, Month = 0, Day = 0;
        Word Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    };

    void NeedDate(ScanState& state) {
        if (!state.HaveDate) {
            FCalendar.DecodeDate(FValue, state.Year, state.Month, state.Day);
            state.HaveDate = true;
        }
    }

    void NeedTime(ScanState& state) {
        if (!state.HaveTime) {
            FCalendar.DecodeTime(FValue, state.Hour, state.Minute, state.Second, state.MilliSecond);
            state.HaveTime = true;
        }
    }

    void AppendDayName(const TPersianStringList& names) {
        FOut.Append(NameOrEmpty(names, static_cast<int>(FCalendar.DayOfWeek(FValue)) - 1));
    }

    // The process's lead-byte set, looked up once per call rather than once per character.
    bool IsLeadChar(char16_t c) const { return c <= 0xFF && FLeadBytes.test(c); }

    bool HourIsFollowedByAmPm(std::u16string_view pattern, std::size_t pos) const;
    void WriteQuoted(std::u16string_view pattern, std::size_t& pos);
    void WriteMarker(std::u16string_view pattern, std::size_t& pos, ScanState& state);

    // The steps of Scan: each Write... writes one specifier, its run of letters already taken
    // from the pattern unless it is given the pattern and position to take it itself. They are
    // defined inline: the scan calls one per specifier, and the calls cost it measurably.
    static char16_t SpecifierOf(char16_t starter, ScanState& state);
    static std::size_t TakeRun(std::u16string_view pattern, std::size_t& pos);
    void WriteYear(std::size_t count, ScanState& state);
    void WriteMonth(std::size_t count, ScanState& state);
    void WriteDay(std::size_t count, ScanState& state);
    void WriteHour(std::u16string_view pattern, std::size_t& pos, ScanState& state);
    // Minutes, seconds or milliseconds, padded to the run's length but no wider than maxWidth.
    void WriteTimeField(Word ScanState::*field, std::size_t count, std::size_t maxWidth,
                        ScanState& state);
    // "c": the short date, then the long time unless hours, minutes and seconds are all 0.
    void WriteDateAndTime(ScanState& state);
    void WriteSeparator(char16_t separator);

    const TMyPersianDate& FCalendar;
    const TPersianFormatSettings& FSettings;
    const std::bitset<256>& FLeadBytes;
    TDateTime FValue;
    FormatOutput& FOut;
    int FLevel = 0;
};

// Decides, for an hour specifier met before any AM/PM marker, whether a marker later in the
// pattern puts that hour on the 12-hour clock. The look stops at the next hour specifier, so each
// hour takes the marker that belongs to it.
bool PatternFormatter::HourIsFollowedByAmPm(std::u16string_view pattern, std::size_t pos) const {
    bool inQuotes = false;
    while (pos < pattern.size()) {
        const char16_t c = pattern[pos];
        if (IsLeadChar(c)) {
            pos += 2;
            continue;
        }
        if (c == u'H' || c == u'h') {
            return false;
        }
        if ((c == u'A' || c == u'a') && !inQuotes) {
            return MarkerAt(pattern, pos, u"AM/PM") || MarkerAt(pattern, pos, u"A/P") ||
                   MarkerAt(pattern, pos, u"AMPM");
        }
        if (c == u'"' || c == u'\'') {
            inQuotes = !inQuotes;
        }
        ++pos;
    }
    return false;
}

void PatternFormatter::WriteQuoted(std::u16string_view pattern, std::size_t& pos) {
    const char16_t quote = pattern[pos++];
    const std::size_t start = pos;
    while (pos < pattern.size() && pattern[pos] != quote) {
        // A lead character's follower belongs to it and can never close the quote.
        pos += IsLeadChar(pattern[pos]) ? 2 : 1;
    }
    pos = std::min(pos, pattern.size());
    FOut.Append(pattern.substr(start, pos - start));
    if (pos < pattern.size()) {
        ++pos;
    }
}

void PatternFormatter::WriteMarker(std::u16string_view pattern, std::size_t& pos,
                                   ScanState& state) {
    NeedTime(state);
    const bool morning = state.Hour < 12;
    if (MarkerAt(pattern, pos, u"AM/PM")) {
        FOut.Append(pattern.substr(morning ? pos : pos + 3, 2));
        pos += 5;
        state.Use12Hour = true;
    } else if (MarkerAt(pattern, pos, u"A/P")) {
        FOut.Append(pattern[morning ? pos : pos + 2]);
        pos += 3;
        state.Use12Hour = true;
    } else if (MarkerAt(pattern, pos, u"AMPM")) {
        FOut.Append(morning ? FSettings.TimeAMString() : FSettings.TimePMString());
        pos += 4;
        state.Use12Hour = true;
    } else if (MarkerAt(pattern, pos, u"AAAA")) {
        AppendDayName(*FSettings.LongDayNames());
        pos += 4;
    } else if (MarkerAt(pattern, pos, u"AAA")) {
        AppendDayName(*FSettings.ShortDayNames());
        pos += 3;
    } else {
        FOut.Append(pattern[pos]);
        pos += 1;
    }
}

// A letter starts the specifier of its upper case; an "m" right after an hour is the minutes.
inline char16_t PatternFormatter::SpecifierOf(char16_t starter, ScanState& state) {
    char16_t c = AsciiUpper(starter);
    if (IsAsciiLetter(c)) {
        if (c == u'M' && state.LastLetter == u'H') {
            c = u'N';
        }
        state.LastLetter = c;
    }
    return c;
}

inline std::size_t PatternFormatter::TakeRun(std::u16string_view pattern, std::size_t& pos) {
    const std::size_t count = RunLength(pattern, pos);
    pos += count;
    return count;
}

inline void PatternFormatter::WriteYear(std::size_t count, ScanState& state) {
    NeedDate(state);
    if (count <= 2) {
        FOut.AppendNumber(state.Year % 100, 2);
    } else {
        FOut.AppendNumber(state.Year, 4);
    }
}

inline void PatternFormatter::WriteMonth(std::size_t count, ScanState& state) {
    NeedDate(state);
    if (count <= 2) {
        FOut.AppendNumber(state.Month, static_cast<unsigned>(count));
    } else {
        const TPersianStringList& names =
            count == 3 ? *FSettings.ShortMonthNames() : *FSettings.LongMonthNames();
        FOut.Append(NameOrEmpty(names, static_cast<int>(state.Month) - 1));
    }
}

inline void PatternFormatter::WriteDay(std::size_t count, ScanState& state) {
    switch (count) {
        case 1:
        case 2:
            NeedDate(state);
            FOut.AppendNumber(state.Day, static_cast<unsigned>(count));
            break;
        case 3:
            AppendDayName(*FSettings.ShortDayNames());
            break;
        case 4:
            AppendDayName(*FSettings.LongDayNames());
            break;
        case 5:
            Scan(FSettings.ShortDateFormat());
            break;
        default:
            Scan(FSettings.LongDateFormat());
            break;
    }
}

inline void PatternFormatter::WriteHour(std::u16string_view pattern, std::size_t& pos,
                                        ScanState& state) {
    const std::size_t count = TakeRun(pattern, pos);
    if (!state.Use12Hour && HourIsFollowedByAmPm(pattern, pos)) {
        state.Use12Hour = true;
    }
    NeedTime(state);
    unsigned hour = state.Hour;
    if (state.Use12Hour) {
        if (hour == 0) {
            hour = 12;
        } else if (hour > 12) {
            hour -= 12;
        }
    }
    FOut.AppendNumber(hour, static_cast<unsigned>(std::min<std::size_t>(count, 2)));
}

inline void PatternFormatter::WriteTimeField(Word ScanState::*field, std::size_t count,
                                             std::size_t maxWidth, ScanState& state) {
    NeedTime(state);
    FOut.AppendNumber(state.*field, static_cast<unsigned>(std::min<std::size_t>(count, maxWidth)));
}

inline void PatternFormatter::WriteDateAndTime(ScanState& state) {
    if (FLevel < kMaxNesting) {
        NeedTime(state);
        Scan(FSettings.ShortDateFormat());
        // Milliseconds alone add no time (deliberate, unlike the runtime's "c").
        if (state.Hour != 0 || state.Minute != 0 || state.Second != 0) {
            FOut.Append(u' ');
            Scan(FSettings.LongTimeFormat());
        }
    }
}

inline void PatternFormatter::WriteSeparator(char16_t separator) {
    if (separator != u'\0') {
        FOut.Append(separator);
    }
}

void PatternFormatter::Scan(std::u16string_view pattern) {
    if (pattern.empty() || FLevel >= kMaxNesting) {
        return;
    }
    ++FLevel;
    ScanState state;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const char16_t starter = pattern[pos];
        if (IsLeadChar(starter)) {
            pos += 2;
            state.LastLetter = u' ';
            continue;
        }
        switch (SpecifierOf(starter, state)) {
            case u'Y':
                WriteYear(TakeRun(pattern, pos), state);
                break;
            case u'M':
                WriteMonth(TakeRun(pattern, pos), state);
                break;
            case u'D':
                WriteDay(TakeRun(pattern, pos), state);
                break;
            case u'H':
                WriteHour(pattern, pos, state);
                break;
            case u'N':
                WriteTimeField(&ScanState::Minute, TakeRun(pattern, pos), 2, state);
                break;
            case u'S':
                WriteTimeField(&ScanState::Second, TakeRun(pattern, pos), 2, state);
                break;
            case u'Z':
                WriteTimeField(&ScanState::MilliSecond, TakeRun(pattern, pos), 3, state);
                break;
            case u'T':
                Scan(TakeRun(pattern, pos) == 1 ? FSettings.ShortTimeFormat()
                                                : FSettings.LongTimeFormat());
                break;
            case u'C':
                pos += RunLength(pattern, pos);
                WriteDateAndTime(state);
                break;
            case u'A':
                WriteMarker(pattern, pos, state);
                break;
            case u'/':
                ++pos;
                WriteSeparator(FSettings.DateSeparator());
                break;
            case u':':
                ++pos;
                WriteSeparator(FSettings.TimeSeparator());
                break;
            case u'"':
            case u'\'':
                WriteQuoted(pattern, pos);
                break;
            default:
                FOut.Append(starter);
                ++pos;
                break;
        }
    }
    --FLevel;
}

}  // namespace

void TMyPersianDate::DateTimeToString(std::u16string& Result, const std::u16string& Format,
                                      TDateTime DateTime) const {
    FormatOutput out;
    PatternFormatter formatter(*this, DateTime, out);
    formatter.Scan(Format.empty() ? std::u16string_view(u"C") : std::u16string_view(Format));
    Result.assign(out.View());
}

std::u16string TMyPersianDate::FormatDateTime(const std::u16string& Format,
                                              TDateTime DateTime) const {
    std::u16string result;
    DateTimeToString(result, Format, DateTime);
    return result;
}

std::u16string TMyPersianDate::DateToStr(TDateTime DateTime) const {
    return FormatDateTime(FormatSettings()->ShortDateFormat(), DateTime);
}

std::u16string TMyPersianDate::TimeToStr(TDateTime DateTime) const {
    return FormatDateTime(FormatSettings()->LongTimeFormat(), DateTime);
}

std::u16string TMyPersianDate::DateTimeToStr(TDateTime DateTime) const {
    return FormatDateTime(u"C", DateTime);
}

std::u16string TMyPersianDate::TodayStr() const {
    return DateToStr(Today());
}

}  // namespace persian_calendar
