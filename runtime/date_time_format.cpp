#include "runtime/date_time_format.h"

#include "runtime/date_time.h"
#include "runtime/unicode.h"

namespace runtime {

namespace {

// Pattern letters and the AM/PM markers are ASCII; other characters are written as they are.
char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(text[i]) != AsciiUpper(prefix[i]))
            return false;
    return true;
}

class Formatter {
public:
    Formatter(TDateTime value, const TFormatSettings& settings) : FSettings(settings) {
        DecodeDateFully(value, FYear, FMonth, FDay, FDow);
        DecodeTime(value, FHour, FMin, FSec, FMSec);
    }

    // The calendar's formatter (persian_calendar/persian_date_format.cpp) scans the same pattern
    // letters by its own fixed rules; where the two differ, the difference is deliberate:
    // - nesting: three levels here, so that a settings pattern named by "c" may itself name
    //   "ddddd" or "t" and still expand; the calendar stops at two;
    // - "c": the time follows whenever the value has a time of day, milliseconds included, so that
    //   no stored time is hidden; the calendar looks at hours, minutes and seconds only;
    // - lead bytes: patterns here are UTF-16 text and every code unit stands for itself; the
    //   calendar honours the process's double-byte lead bytes;
    // - AM/PM: an hour takes any marker later in the pattern; the calendar's look-ahead ends at
    //   the next hour and skips quoted text;
    // - no cap on the length of the result; the calendar's is cut at 256 code units.
    void Append(std::u16string_view format, int depth) {
        if (depth >= 3)  // deliberate: see above
            return;
        char16_t last = u' ';
        bool twelve_hour = false;
        std::size_t i = 0;
        while (i < format.size()) {
            const char16_t starter = format[i];
            const char16_t c = AsciiUpper(starter);
            std::size_t count = 1;
            if (c >= u'A' && c <= u'Z' && c != u'A') {
                while (i + count < format.size() && format[i + count] == starter)
                    ++count;
            }
            switch (c) {
                case u'Y':
                    if (count <= 2)
                        Number(FYear % 100, 2);
                    else
                        Number(FYear, 4);
                    break;
                case u'M':
                    if (last == u'H') {
                        Number(FMin, count >= 2 ? 2 : 1);
                    } else if (count <= 2) {
                        Number(FMonth, static_cast<int>(count));
                    } else if (FMonth >= 1 && FMonth <= 12) {
                        FOut += count == 3 ? FSettings.ShortMonthNames[FMonth - 1]
                                           : FSettings.LongMonthNames[FMonth - 1];
                    }
                    break;
                case u'D':
                    if (count <= 2) {
                        Number(FDay, static_cast<int>(count));
                    } else if (count <= 4) {
                        if (FDow >= 1 && FDow <= 7)
                            FOut += count == 3 ? FSettings.ShortDayNames[FDow - 1]
                                               : FSettings.LongDayNames[FDow - 1];
                    } else {
                        Append(count == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat,
                               depth + 1);
                    }
                    break;
                case u'H': {
                    if (!twelve_hour)
                        twelve_hour = HasAmPmAfter(format, i + count);
                    Word hour = FHour;
                    if (twelve_hour)
                        hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
                    Number(hour, count >= 2 ? 2 : 1);
                    break;
                }
                case u'N':
                    Number(FMin, count >= 2 ? 2 : 1);
                    break;
                case u'S':
                    Number(FSec, count >= 2 ? 2 : 1);
                    break;
                case u'Z':
                    Number(FMSec, count >= 3 ? 3 : 1);
                    break;
                case u'T':
                    Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat,
                           depth + 1);
                    break;
                case u'C':
                    Append(FSettings.ShortDateFormat, depth + 1);
                    // Milliseconds count too (deliberate, unlike the calendar's "c").
                    if (FHour != 0 || FMin != 0 || FSec != 0 || FMSec != 0) {
                        FOut += u' ';
                        Append(FSettings.LongTimeFormat, depth + 1);
                    }
                    break;
                case u'A':
                    count = AmPm(format.substr(i));
                    break;
                case u'/':
                    if (FSettings.DateSeparator != 0)
                        FOut += FSettings.DateSeparator;
                    break;
                case u':':
                    if (FSettings.TimeSeparator != 0)
                        FOut += FSettings.TimeSeparator;
                    break;
                case u'"':
                case u'\'': {
                    const std::size_t close = format.find(starter, i + 1);
                    const std::size_t end =
                        close == std::u16string_view::npos ? format.size() : close;
                    FOut.append(format.substr(i + 1, end - i - 1));
                    count = (close == std::u16string_view::npos ? end : end + 1) - i;
                    break;
                }
                default:
                    FOut += starter;
                    break;
            }
            if (c >= u'A' && c <= u'Z')
                last = (c == u'M' && last == u'H') ? u'N' : c;
            i += count;
        }
    }

    std::u16string Result() && { return std::move(FOut); }

private:
    void Number(unsigned value, int digits) {
        std::u16string text = IntToStr(value);
        if (text.size() < static_cast<std::size_t>(digits))
            FOut.append(static_cast<std::size_t>(digits) - text.size(), u'0');
        FOut += text;
    }

    static bool HasAmPmAfter(std::u16string_view format, std::size_t from) {
        for (std::size_t i = from; i < format.size(); ++i) {
            const std::u16string_view rest = format.substr(i);
            if (StartsWithNoCase(rest, u"am/pm") || StartsWithNoCase(rest, u"a/p") ||
                StartsWithNoCase(rest, u"ampm"))
                return true;
        }
        return false;
    }

    // Writes an AM/PM marker at the start of rest; returns how many characters it took.
    std::size_t AmPm(std::u16string_view rest) {
        const bool pm = FHour >= 12;
        if (StartsWithNoCase(rest, u"am/pm")) {
            FOut.append(rest.substr(pm ? 3 : 0, 2));
            return 5;
        }
        if (StartsWithNoCase(rest, u"a/p")) {
            FOut.append(rest.substr(pm ? 2 : 0, 1));
            return 3;
        }
        if (StartsWithNoCase(rest, u"ampm")) {
            FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        FOut += rest.front();
        return 1;
    }

    const TFormatSettings& FSettings;
    Word FYear = 0, FMonth = 0, FDay = 0, FDow = 0;
    Word FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
    std::u16string FOut;
};

}  // namespace

std::u16string FormatDateTime(std::u16string_view Format, TDateTime DateTime,
                              const TFormatSettings& Settings) {
    Formatter formatter(DateTime, Settings);
    formatter.Append(Format.empty() ? std::u16string_view(u"c") : Format, 0);
    return std::move(formatter).Result();
}

std::u16string FormatDateTime(std::u16string_view Format, TDateTime DateTime) {
    return FormatDateTime(Format, DateTime, FormatSettings());
}

}  // namespace runtime
