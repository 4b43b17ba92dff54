// Reading dates and times of day from text under the calendar's own format settings.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "persian_calendar/MyPersianDate.h"
#include "persian_calendar/convert_errors.h"
#include "runtime/case_folding.h"
#include "runtime/sys_locale.h"

namespace persian_calendar {
namespace {

// Turns typed text into calendar dates and times of day. A scanner built for one call walks the
// text with a single shared position: the date step takes its numbers in the order the short date
// format implies, and the time step continues where the date step stopped, so the date must be
// scanned first. Range checks on day, month and clock values are left to the calendar's encoders.
// The Try methods write the caller's value only on success, and the StrTo methods built on them
// turn a failure into an exception or the given default.
enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// The first d, m or y of the short date format decides the order. The mask also clears the high
// byte, so any character whose low byte spells one of those letters counts as well.
DateOrder DateOrderOf(std::u16string_view shortDateFormat) {
    for (const char16_t c : shortDateFormat) {
        // Clearing bit 0x20 folds ASCII case, so one case label serves both forms: 'd' is 0x64,
        // and 0x64 & 0xDF is 0x44, 'D'.
        switch (c & 0xDF) {
            case u'D':
                return DateOrder::DayMonthYear;
            case u'M':
                return DateOrder::MonthDayYear;
            case u'Y':
                return DateOrder::YearMonthDay;
            default:
                break;
        }
    }
    // Reached for an empty format or one without any of the three letters.
    return DateOrder::YearMonthDay;
}

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// One pass over the input text. Every step only moves the position forward; a step that fails may
// still have moved past blanks, which the next step would skip anyway.
class DateTimeScanner {
public:
    // Keeps references to the calendar and its settings and a view of the text, so all three must
    // outlive the scanner.
    DateTimeScanner(const TMyPersianDate& calendar, std::u16string_view text)
        : FCalendar(calendar), FSettings(*calendar.FormatSettings()), FText(text) {}

    // Blanks still ahead count as unread text, which is why both scan steps skip blanks before
    // they report success.
    bool AtEnd() const { return FPos >= FText.size(); }

    bool ScanDate(TDateTime& date);
    bool ScanTime(TDateTime& time);

private:
    void SkipBlanks() {
        while (FPos < FText.size() && FText[FPos] == u' ') {
            ++FPos;
        }
    }

    // At most four significant digits: the value stops growing once it reaches 1000.
    bool ReadNumber(Word& value, int& digits) {
        // The limit is tested before each digit is added, so the result is at most 9999 and fits a
        // Word. "13995" yields 1399 and leaves the "5" unread. Leading zeros add to the digit
        // count but not to the value: "0099" is 99 with four digits, which ScanDate does not treat
        // as a two-digit year.
        SkipBlanks();
        unsigned v = 0;
        digits = 0;
        while (FPos < FText.size() && IsAsciiDigit(FText[FPos]) && v < 1000) {
            v = v * 10 + static_cast<unsigned>(FText[FPos] - u'0');
            ++FPos;
            ++digits;
        }
        value = static_cast<Word>(v);
        return digits > 0;
    }

    bool ReadNumber(Word& value) {
        int digits = 0;
        return ReadNumber(value, digits);
    }

    bool MatchMarker(std::u16string_view marker) {
        // An empty marker would fit at every position, and a blank AM setting would then put every
        // time on the 12-hour clock.
        if (marker.empty()) {
            return false;
        }
        SkipBlanks();
        // The subtraction cannot wrap because the position never passes the end of the text.
        if (FText.size() - FPos < marker.size() ||
            !runtime::SameTextIgnoringCase(FText.substr(FPos, marker.size()), marker)) {
            return false;
        }
        FPos += marker.size();
        return true;
    }

    bool MatchChar(char16_t c) {
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    void SkipToNumber() {
        while (FPos < FText.size() && !IsAsciiDigit(FText[FPos])) {
            // A lead character is stepped over together with its follower, so a follower that
            // looks like a digit does not end the search.
            FPos += runtime::IsLeadChar(FText[FPos]) ? 2 : 1;
        }
        // A lead character in last place moves the position one past the end; pulling it back
        // keeps later length subtractions from wrapping.
        if (FPos > FText.size()) {
            FPos = FText.size();
        }
    }

    // Only looks, unlike MatchMarker: the position stays before the marker so that ScanTime can
    // still read it.
    bool TextAtPositionIs(std::u16string_view marker) const {
        const std::size_t n = std::min(marker.size(), FText.size() - FPos);
        return runtime::SameTextIgnoringCase(FText.substr(FPos, n), marker);
    }

    void SkipFarEastDateSuffix();

    const TMyPersianDate& FCalendar;
    const TPersianFormatSettings& FSettings;
    std::u16string_view FText;
    std::size_t FPos = 0;
};

// Double-byte locales write the week day or era after the date; step over that to the time.
void DateTimeScanner::SkipFarEastDateSuffix() {
    const std::u16string& timeFormat = FSettings.ShortTimeFormat();
    // A short time format that starts with a digit sends the scan straight to the next digit;
    // otherwise whole words are skipped until an AM or PM text or the end is reached.
    if (!timeFormat.empty() && IsAsciiDigit(timeFormat.front())) {
        SkipToNumber();
        return;
    }
    do {
        while (FPos < FText.size() && FText[FPos] != u' ') {
            ++FPos;
        }
        SkipBlanks();
    } while (FPos < FText.size() && !TextAtPositionIs(FSettings.TimeAMString()) &&
             !TextAtPositionIs(FSettings.TimePMString()));
}

bool DateTimeScanner::ScanDate(TDateTime& date) {
    const DateOrder order = DateOrderOf(FSettings.ShortDateFormat());
    const char16_t separator = FSettings.DateSeparator();
    Word n1 = 0, n2 = 0, n3 = 0;
    int digits1 = 0, digits2 = 0, digits3 = 0;
    if (!ReadNumber(n1, digits1) || !MatchChar(separator) || !ReadNumber(n2, digits2)) {
        return false;
    }
    long year = 0;
    Word month = 0, day = 0;
    // The third number is optional, but a second separator makes it compulsory: with '/' as
    // separator, "5/3" is accepted and "5/3/" is refused.
    if (MatchChar(separator)) {
        if (!ReadNumber(n3, digits3)) {
            return false;
        }
        int yearDigits = digits3;
        switch (order) {
            case DateOrder::DayMonthYear:
                day = n1, month = n2, year = n3;
                break;
            case DateOrder::MonthDayYear:
                month = n1, day = n2, year = n3;
                break;
            case DateOrder::YearMonthDay:
                year = n1, month = n2, day = n3;
                yearDigits = digits1;
                break;
        }
        // The number of digits typed decides, not the value, so "05" is completed to a full year
        // while "0005" stays year 5.
        if (yearDigits <= 2) {
            // Two-digit years fall into the hundred years that end `window` years after today.
            const long window = FSettings.TwoDigitYearCenturyWindow();
            // With current year 1403 and window 50, base is 1353 and its century 1300. "99"
            // becomes 1399 and stays; "10" becomes 1310, lies below base and moves to 1410. A
            // window of 0 keeps the current century.
            const long base = static_cast<long>(FCalendar.CurrentYear()) - window;
            year += base / 100 * 100;
            if (window != 0 && year < base) {
                year += 100;
            }
        }
    } else {
        // Without a year the current one is used, and a year-first format reads the two numbers as
        // month then day, just like a month-first one.
        year = FCalendar.CurrentYear();
        if (order == DateOrder::DayMonthYear) {
            day = n1, month = n2;
        } else {
            month = n1, day = n2;
        }
    }
    // One separator after a complete date is tolerated, so the result is ignored on purpose.
    MatchChar(separator);
    SkipBlanks();
    if (runtime::SysLocale().FarEast &&
        FSettings.ShortDateFormat().find(u"ddd") != std::u16string::npos) {
        SkipFarEastDateSuffix();
    }
    // A year pushed past the 16-bit range by the window is refused rather than wrapped around.
    if (year < 0 || year > 0xFFFF) {
        return false;
    }
    return FCalendar.TryEncodeDate(static_cast<Word>(year), month, day, date);
}

bool DateTimeScanner::ScanTime(TDateTime& time) {
    int baseHour = -1;
    // The marker may stand before or after the time. The configured texts are tried ahead of the
    // plain English ones, and -1 means none has been found yet.
    if (MatchMarker(FSettings.TimeAMString()) || MatchMarker(u"AM")) {
        baseHour = 0;
    } else if (MatchMarker(FSettings.TimePMString()) || MatchMarker(u"PM")) {
        baseHour = 12;
    }
    if (baseHour >= 0) {
        SkipBlanks();
    }
    Word hour = 0, minute = 0, second = 0, milliSecond = 0;
    if (!ReadNumber(hour)) {
        return false;
    }
    // Minutes and seconds may be left out and stay 0, so "5" alone is five o'clock, but a
    // separator must be followed by a number.
    if (MatchChar(FSettings.TimeSeparator())) {
        if (!ReadNumber(minute)) {
            return false;
        }
        if (MatchChar(FSettings.TimeSeparator())) {
            if (!ReadNumber(second)) {
                return false;
            }
            // The digits after the decimal separator are a whole count of milliseconds:
            // "10:20:30.5" means 5 milliseconds.
            if (MatchChar(FSettings.DecimalSeparator()) && !ReadNumber(milliSecond)) {
                return false;
            }
        }
    }
    if (baseHour < 0) {
        if (MatchMarker(FSettings.TimeAMString()) || MatchMarker(u"AM")) {
            baseHour = 0;
        } else if (MatchMarker(FSettings.TimePMString()) || MatchMarker(u"PM")) {
            baseHour = 12;
        }
    }
    if (baseHour >= 0) {
        // With a marker the hour must be 1 to 12. Twelve becomes 0 before the base is added, so 12
        // AM gives 0, 12 PM gives 12 and 5 PM gives 17.
        if (hour == 0 || hour > 12) {
            return false;
        }
        if (hour == 12) {
            hour = 0;
        }
        hour = static_cast<Word>(hour + baseHour);
    }
    SkipBlanks();
    return FCalendar.TryEncodeTime(hour, minute, second, milliSecond, time);
}

}  // namespace

bool TMyPersianDate::TryStrToDate(const std::u16string& S, TDateTime& Value) const {
    DateTimeScanner scanner(*this, S);
    TDateTime date = 0;
    // Text left over after a valid date makes the whole string invalid.
    if (!scanner.ScanDate(date) || !scanner.AtEnd()) {
        return false;
    }
    Value = date;
    return true;
}

bool TMyPersianDate::TryStrToTime(const std::u16string& S, TDateTime& Value) const {
    DateTimeScanner scanner(*this, S);
    TDateTime time = 0;
    if (!scanner.ScanTime(time) || !scanner.AtEnd()) {
        return false;
    }
    Value = time;
    return true;
}

// Tries a date first, alone or followed by a time. If that fails, the text is read again from its
// start as a time alone, so "10:30" works when ':' is not the date separator.
bool TMyPersianDate::TryStrToDateTime(const std::u16string& S, TDateTime& Value) const {
    DateTimeScanner scanner(*this, S);
    TDateTime date = 0;
    if (scanner.ScanDate(date)) {
        TDateTime time = 0;
        if (scanner.AtEnd()) {
            Value = date;
            return true;
        }
        // For 06:00, a quarter of a day, day 2 gives 2.25 and day -2 gives -2.25.
        if (scanner.ScanTime(time)) {
            // A negative day counts its time forward from midnight, like every TDateTime.
            Value = date >= 0 ? date + time : date - time;
            return true;
        }
    }
    return TryStrToTime(S, Value);
}

TDateTime TMyPersianDate::StrToDate(const std::u16string& S) const {
    TDateTime value = 0;
    if (!TryStrToDate(S, value)) {
        throw InvalidDateError(S);
    }
    return value;
}

TDateTime TMyPersianDate::StrToDateDef(const std::u16string& S, TDateTime Default) const {
    TDateTime value = 0;
    return TryStrToDate(S, value) ? value : Default;
}

TDateTime TMyPersianDate::StrToTime(const std::u16string& S) const {
    TDateTime value = 0;
    if (!TryStrToTime(S, value)) {
        throw InvalidTimeError(S);
    }
    return value;
}

TDateTime TMyPersianDate::StrToTimeDef(const std::u16string& S, TDateTime Default) const {
    TDateTime value = 0;
    return TryStrToTime(S, value) ? value : Default;
}

TDateTime TMyPersianDate::StrToDateTime(const std::u16string& S) const {
    TDateTime value = 0;
    if (!TryStrToDateTime(S, value)) {
        throw InvalidDateTimeError(S);
    }
    return value;
}

TDateTime TMyPersianDate::StrToDateTimeDef(const std::u16string& S, TDateTime Default) const {
    TDateTime value = 0;
    return TryStrToDateTime(S, value) ? value : Default;
}

bool TMyPersianDate::IsValidStrDate(const std::u16string& Date) const {
    // Any std::exception raised during the conversion, not just the invalid-date error, is
    // reported as an invalid date.
    try {
        StrToDate(Date);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace persian_calendar
