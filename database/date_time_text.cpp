/*
 * Converts between calendar fields, text and a day number held as a double, whose whole part is
 * the day and whose fraction is the time. Parsing walks the text with a small forward-only reader
 * and accepts a date, a date with a time, or a time alone. Formatting decodes the number into
 * fields and prints them. Both directions count in whole milliseconds.
 */
#include "database/date_time_text.h"

#include "runtime/date_time.h"

#include <cmath>
#include <cstdio>

namespace database {

namespace {

constexpr std::int64_t kEpochOffset = 25569;  // 1970-01-01 as a day number
constexpr double kMsPerDay = 86400000.0;

int DaysInMonth(std::int64_t y, int m) {
    return static_cast<int>(runtime::DaysInGregorianMonth(y, static_cast<unsigned>(m)));
}

// A cursor over the text that never steps back: a failed Digits leaves it after the digits already
// taken, so callers give up on the first false.
class TReader {
public:
    explicit TReader(std::u16string_view text) : FText(text) {}
    bool AtEnd() const { return FPos >= FText.size(); }
    bool Take(char16_t c) {
        if (!AtEnd() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    bool Peek(char16_t c) const { return !AtEnd() && FText[FPos] == c; }
    // Exactly count digits.
    bool Digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (AtEnd() || FText[FPos] < u'0' || FText[FPos] > u'9')
                return false;
            value = value * 10 + (FText[FPos++] - u'0');
        }
        return true;
    }
    // Fraction digits after a point, rounded to milliseconds.
    bool Fraction(int& ms) {
        // The first digit weighs 100 ms and each later one a tenth of that: "5" gives 500, "1234"
        // gives 123. "9996" sums to 999.6 and rounds to 1000, so the result can be one past the
        // usual range.
        double scale = 100.0, acc = 0.0;
        int n = 0;
        while (!AtEnd() && FText[FPos] >= u'0' && FText[FPos] <= u'9') {
            acc += (FText[FPos++] - u'0') * scale;
            scale /= 10.0;
            ++n;
        }
        ms = static_cast<int>(std::lround(acc));
        return n > 0;
    }

private:
    std::u16string_view FText;
    std::size_t FPos = 0;
};

// Seconds may be left out, and a fraction is read only after seconds. Hour 24 is refused.
bool ReadTime(TReader& r, int& h, int& mi, int& s, int& ms) {
    s = 0, ms = 0;
    if (!r.Digits(2, h) || !r.Take(u':') || !r.Digits(2, mi))
        return false;
    if (r.Take(u':')) {
        if (!r.Digits(2, s))
            return false;
        if (r.Take(u'.') && !r.Fraction(ms))
            return false;
    }
    return h < 24 && mi < 60 && s < 60;
}

}  // namespace

TDateTime EncodeDateTimeValue(int year, int month, int day, int hour, int minute, int second,
                              int millisecond) {
    const double dayNumber = static_cast<double>(
        runtime::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kEpochOffset);
    const double fraction = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
    const double time = fraction / kMsPerDay;
    // Below day zero the time is subtracted, since the fraction counts away from zero whatever the
    // sign: day -1 at 06:00 is -1.25, not -0.75.
    return dayNumber >= 0 ? dayNumber + time : dayNumber - time;
}

void DecodeDateTimeValue(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                         int& second, int& millisecond) {
    // Cutting toward zero and taking the fraction without its sign matches the encoding: -1.25
    // splits into day -1 and 0.25, which is 21600000 ms or 06:00.
    double whole = std::trunc(value);
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
    if (ms >= static_cast<std::int64_t>(kMsPerDay)) {  // rounding reached the next midnight
        ms = 0;
        whole += value >= 0 ? 1 : -1;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    runtime::CivilFromDays(static_cast<std::int64_t>(whole) - kEpochOffset, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    millisecond = static_cast<int>(ms % 1000);
    second = static_cast<int>(ms / 1000 % 60);
    minute = static_cast<int>(ms / 60000 % 60);
    hour = static_cast<int>(ms / 3600000);
}

bool TryParseDateTimeText(std::u16string_view text, TDateTime& value) {
    TReader r(text);
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // A colon in third place means a time alone, stored as a bare fraction of a day: "06:00" gives
    // 0.25. The output is written only on success.
    if (text.size() >= 3 && text[2] == u':') {
        if (!ReadTime(r, h, mi, s, ms) || !r.AtEnd())
            return false;
        value = (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
        return true;
    }
    if (!r.Digits(4, y) || !r.Take(u'-') || !r.Digits(2, m) || !r.Take(u'-') || !r.Digits(2, d))
        return false;
    // The month is checked first, so DaysInMonth is never asked about a month outside 1 to 12.
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;
    // A separator commits to a time: a date with a trailing space fails, while a bare date means
    // midnight.
    if (r.Take(u' ') || r.Take(u'T')) {
        if (!ReadTime(r, h, mi, s, ms))
            return false;
    }
    if (!r.AtEnd())
        return false;
    if (ms >= 1000) {  // .9996 rounds up into the next second; keep it representable
        ms = 999;
    }
    value = EncodeDateTimeValue(y, m, d, h, mi, s, ms);
    return true;
}

std::u16string FormatDateTimeText(TDateTime value) {
    int y, m, d, h, mi, s, ms;
    DecodeDateTimeValue(value, y, m, d, h, mi, s, ms);
    char buffer[48];
    // The date is printed even for a bare time: 0.25 gives "1899-12-30 06:00:00", as day zero lies
    // 25569 days before 1970-01-01.
    int n = ms != 0 ? std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y,
                                    m, d, h, mi, s, ms)
                    : std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d,
                                    h, mi, s);
    return std::u16string(buffer, buffer + n);
}

}  // namespace database
