// Formatting of TDateTime values under the calendar's own format settings.
//
// The whole call writes into one fixed buffer on the stack; the only allocation is the final
// result text. A settings pattern named by a specifier ("c", "ddddd", "t", ...) is scanned in
// place, one level deep, so a pattern can never expand itself without end.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/sys_locale.h"

namespace persian_calendar {
namespace {

constexpr std::size_t kOutputCapacity = 256;
constexpr int kMaxNesting = 2;

// Collects the output; whatever does not fit is dropped, a longer text keeping its first part.
class FormatOutput {
public:
    void Append(char16_t c) {
        if (count_ < kOutputCapacity) {
            data_[count_++] = c;
        }
    }

    void Append(std::u16string_view text) {
        const std::size_t n = std::min(text.size(), kOutputCapacity - count_);
        std::copy_n(text.data(), n, data_ + count_);
        count_ += n;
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

    std::u16string_view View() const { return {data_, count_}; }

private:
    char16_t data_[kOutputCapacity];
    std::size_t count_ = 0;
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
        : calendar_(calendar), settings_(*calendar.FormatSettings()), value_(value), out_(out) {}

    void Scan(std::u16string_view pattern);

private:
    // What one pattern scan keeps: each settings pattern it expands starts with a fresh copy.
    struct ScanState {
        char16_t lastLetter = u' ';
        bool use12Hour = false;
        bool haveDate = false;
        bool haveTime = false;
        Word year = 0, month = 0, day = 0;
        Word hour = 0, minute = 0, second = 0, milliSecond = 0;
    };

    void NeedDate(ScanState& state) {
        if (!state.haveDate) {
            calendar_.DecodeDate(value_, state.year, state.month, state.day);
            state.haveDate = true;
        }
    }

    void NeedTime(ScanState& state) {
        if (!state.haveTime) {
            calendar_.DecodeTime(value_, state.hour, state.minute, state.second, state.milliSecond);
            state.haveTime = true;
        }
    }

    void AppendDayName(const TPersianStringList& names) {
        out_.Append(NameOrEmpty(names, static_cast<int>(calendar_.DayOfWeek(value_)) - 1));
    }

    static bool HourIsFollowedByAmPm(std::u16string_view pattern, std::size_t pos);
    void WriteQuoted(std::u16string_view pattern, std::size_t& pos);
    void WriteMarker(std::u16string_view pattern, std::size_t& pos, ScanState& state);

    const TMyPersianDate& calendar_;
    const TPersianFormatSettings& settings_;
    TDateTime value_;
    FormatOutput& out_;
    int level_ = 0;
};

// Decides, for an hour specifier met before any AM/PM marker, whether a marker later in the
// pattern puts that hour on the 12-hour clock. The look stops at the next hour specifier, so each
// hour takes the marker that belongs to it.
bool PatternFormatter::HourIsFollowedByAmPm(std::u16string_view pattern, std::size_t pos) {
    bool inQuotes = false;
    while (pos < pattern.size()) {
        const char16_t c = pattern[pos];
        if (runtime::IsLeadChar(c)) {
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
        pos += runtime::IsLeadChar(pattern[pos]) ? 2 : 1;
    }
    pos = std::min(pos, pattern.size());
    out_.Append(pattern.substr(start, pos - start));
    if (pos < pattern.size()) {
        ++pos;
    }
}

void PatternFormatter::WriteMarker(std::u16string_view pattern, std::size_t& pos,
                                   ScanState& state) {
    NeedTime(state);
    const bool morning = state.hour < 12;
    if (MarkerAt(pattern, pos, u"AM/PM")) {
        out_.Append(pattern.substr(morning ? pos : pos + 3, 2));
        pos += 5;
        state.use12Hour = true;
    } else if (MarkerAt(pattern, pos, u"A/P")) {
        out_.Append(pattern[morning ? pos : pos + 2]);
        pos += 3;
        state.use12Hour = true;
    } else if (MarkerAt(pattern, pos, u"AMPM")) {
        out_.Append(morning ? settings_.TimeAMString() : settings_.TimePMString());
        pos += 4;
        state.use12Hour = true;
    } else if (MarkerAt(pattern, pos, u"AAAA")) {
        AppendDayName(*settings_.LongDayNames());
        pos += 4;
    } else if (MarkerAt(pattern, pos, u"AAA")) {
        AppendDayName(*settings_.ShortDayNames());
        pos += 3;
    } else {
        out_.Append(pattern[pos]);
        pos += 1;
    }
}

void PatternFormatter::Scan(std::u16string_view pattern) {
    if (pattern.empty() || level_ >= kMaxNesting) {
        return;
    }
    ++level_;
    ScanState state;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const char16_t starter = pattern[pos];
        if (runtime::IsLeadChar(starter)) {
            pos += 2;
            state.lastLetter = u' ';
            continue;
        }
        char16_t c = AsciiUpper(starter);
        if (IsAsciiLetter(c)) {
            if (c == u'M' && state.lastLetter == u'H') {
                c = u'N';
            }
            state.lastLetter = c;
        }
        switch (c) {
            case u'Y': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                NeedDate(state);
                if (count <= 2) {
                    out_.AppendNumber(state.year % 100, 2);
                } else {
                    out_.AppendNumber(state.year, 4);
                }
                break;
            }
            case u'M': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                NeedDate(state);
                if (count <= 2) {
                    out_.AppendNumber(state.month, static_cast<unsigned>(count));
                } else {
                    const TPersianStringList& names =
                        count == 3 ? *settings_.ShortMonthNames() : *settings_.LongMonthNames();
                    out_.Append(NameOrEmpty(names, static_cast<int>(state.month) - 1));
                }
                break;
            }
            case u'D': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                switch (count) {
                    case 1:
                    case 2:
                        NeedDate(state);
                        out_.AppendNumber(state.day, static_cast<unsigned>(count));
                        break;
                    case 3:
                        AppendDayName(*settings_.ShortDayNames());
                        break;
                    case 4:
                        AppendDayName(*settings_.LongDayNames());
                        break;
                    case 5:
                        Scan(settings_.ShortDateFormat());
                        break;
                    default:
                        Scan(settings_.LongDateFormat());
                        break;
                }
                break;
            }
            case u'H': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                if (!state.use12Hour && HourIsFollowedByAmPm(pattern, pos)) {
                    state.use12Hour = true;
                }
                NeedTime(state);
                unsigned hour = state.hour;
                if (state.use12Hour) {
                    if (hour == 0) {
                        hour = 12;
                    } else if (hour > 12) {
                        hour -= 12;
                    }
                }
                out_.AppendNumber(hour, static_cast<unsigned>(std::min<std::size_t>(count, 2)));
                break;
            }
            case u'N': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                NeedTime(state);
                out_.AppendNumber(state.minute,
                                  static_cast<unsigned>(std::min<std::size_t>(count, 2)));
                break;
            }
            case u'S': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                NeedTime(state);
                out_.AppendNumber(state.second,
                                  static_cast<unsigned>(std::min<std::size_t>(count, 2)));
                break;
            }
            case u'Z': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                NeedTime(state);
                out_.AppendNumber(state.milliSecond,
                                  static_cast<unsigned>(std::min<std::size_t>(count, 3)));
                break;
            }
            case u'T': {
                const std::size_t count = RunLength(pattern, pos);
                pos += count;
                Scan(count == 1 ? settings_.ShortTimeFormat() : settings_.LongTimeFormat());
                break;
            }
            case u'C': {
                pos += RunLength(pattern, pos);
                if (level_ < kMaxNesting) {
                    NeedTime(state);
                    Scan(settings_.ShortDateFormat());
                    if (state.hour != 0 || state.minute != 0 || state.second != 0) {
                        out_.Append(u' ');
                        Scan(settings_.LongTimeFormat());
                    }
                }
                break;
            }
            case u'A':
                WriteMarker(pattern, pos, state);
                break;
            case u'/':
                ++pos;
                if (settings_.DateSeparator() != u'\0') {
                    out_.Append(settings_.DateSeparator());
                }
                break;
            case u':':
                ++pos;
                if (settings_.TimeSeparator() != u'\0') {
                    out_.Append(settings_.TimeSeparator());
                }
                break;
            case u'"':
            case u'\'':
                WriteQuoted(pattern, pos);
                break;
            default:
                out_.Append(starter);
                ++pos;
                break;
        }
    }
    --level_;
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
