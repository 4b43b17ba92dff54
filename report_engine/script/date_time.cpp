/*
 * Converts between calendar values, text and a date-time held as a double: whole days from
 * 1899-12-30 plus the time as a fraction of a day. For negative values the fraction still counts
 * forward within the day, so -1.25 is 06:00 on 1899-12-29. split() and encode() keep this rule in
 * the two directions. decode() and format() go through split() for its range check, and tryParse()
 * reads its parts with cursor helpers that share one index, then builds the value with encode().
 */
#include "report_engine/script/date_time.h"

#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"
#include "runtime/date_time_format.h"
#include "runtime/local_clock.h"

#include <cmath>

namespace report_engine {
namespace date_time {
namespace {

constexpr qint64 kMsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr qint64 kMinDay = -693593;
constexpr qint64 kMaxDay = 2958465;

qint64 baseJulianDay() {
    return QDate(1899, 12, 30).toJulianDay();
}

// Gives the day number and the milliseconds since midnight. For -1.25 the day is -1 and the rest
// 0.25 * 86400000 = 21600000 ms, which is 06:00.
void split(TrptDateTime value, qint64& day, qint64& ms) {
    const auto outside = [value] {
        return TrptConvertError(QStringLiteral("the date-time %1 is outside the years 1 to 9999")
                                    .arg(number_format::floatToText(value)));
    };
    // This test has to come before the cast: converting NaN or a huge double to an integer is
    // undefined. It allows a day more at both ends because the last day has fractions too, as in
    // 2958465.75.
    if (!std::isfinite(value) || value < kMinDay - 1.0 || value > kMaxDay + 1.0) {
        throw outside();
    }
    day = static_cast<qint64>(std::trunc(value));
    ms = std::llround(std::fabs(value - static_cast<double>(day)) * kMsPerDay);
    // Rounding can fill up the day: 1.999999999 leaves 86399999.9 ms, which rounds to 86400000.
    // That becomes midnight of day 2, since a QTime can't hold a full day.
    if (ms >= kMsPerDay) {
        ms = 0;
        day += value >= 0 ? 1 : -1;
    }
    // Needed after the first check, which lets 2958466.0 through, and after the rounding above,
    // which may step past the last day.
    if (day < kMinDay || day > kMaxDay) {
        throw outside();
    }
}

// Reads up to maxDigits ASCII digits from i and leaves i behind them; false means there was none.
// The small limits passed here also keep value from overflowing.
bool readNumber(const QString& text, qsizetype& i, int maxDigits, int& value) {
    const qsizetype start = i;
    value = 0;
    while (i < text.size() && i - start < maxDigits && text[i].unicode() >= u'0' &&
           text[i].unicode() <= u'9') {
        value = value * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    return i > start;
}

bool isTimeSeparator(QChar c, const runtime::TFormatSettings& settings) {
    return c == QChar(settings.TimeSeparator) || c == u':';
}

// Needs hours and minutes; seconds, a fraction of up to three digits and an AM or PM marker may
// follow. A rest that isn't a marker leaves i before it, and the callers refuse the text because i
// is not at the end.
bool parseTime(const QString& text, qsizetype& i, const runtime::TFormatSettings& settings,
               QTime& time) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ms = 0;
    if (!readNumber(text, i, 2, hour)) {
        return false;
    }
    const auto separator = [&] {
        if (i < text.size() && isTimeSeparator(text[i], settings)) {
            ++i;
            return true;
        }
        return false;
    };
    if (!separator() || !readNumber(text, i, 2, minute)) {
        return false;
    }
    if (separator()) {
        if (!readNumber(text, i, 2, second)) {
            return false;
        }
        if (i < text.size() && (text[i] == u'.' || text[i] == QChar(settings.DecimalSeparator))) {
            ++i;
            const qsizetype start = i;
            if (!readNumber(text, i, 3, ms)) {
                return false;
            }
            // The digits are a decimal fraction and not a count of milliseconds: .5 is read as 5
            // and becomes 500, .05 becomes 50.
            for (qsizetype d = i - start; d < 3; ++d) {
                ms *= 10;
            }
        }
    }
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    const QString rest = text.mid(i);
    // An empty marker in the settings is passed over. It would equal the empty rest of a plain
    // 24-hour time, and 10:30 would be taken for PM.
    const auto marker = [&](const std::u16string& own, const char* english) {
        return (!own.empty() &&
                rest.compare(QString::fromStdU16String(own), Qt::CaseInsensitive) == 0) ||
               rest.compare(QLatin1String(english), Qt::CaseInsensitive) == 0;
    };
    const bool pm = marker(settings.TimePMString, "PM");
    if (pm || marker(settings.TimeAMString, "AM")) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        // On the 12-hour clock 12 stands for 0, so 12 AM gives 0, 12 PM gives 12 and 3 PM gives
        // 15.
        hour = hour % 12 + (pm ? 12 : 0);
        i = text.size();
    }
    time = QTime(hour, minute, second, ms);
    return time.isValid();
}

bool parseDate(const QString& text, qsizetype& i, const runtime::TFormatSettings& settings,
               QDate& date) {
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    // A hyphen after four characters marks year-month-day, which is then read in that order
    // whatever the short date format says.
    const bool iso = text.indexOf(u'-') == 4;
    const QChar separator = iso ? QChar(u'-') : QChar(settings.DateSeparator);
    for (int p = 0; p < 3; ++p) {
        const qsizetype start = i;
        if (!readNumber(text, i, 4, parts[p])) {
            return false;
        }
        digits[p] = static_cast<int>(i - start);
        if (p < 2) {
            if (i >= text.size() || text[i] != separator) {
                return false;
            }
            ++i;
        }
    }
    // The order of year, month and day follows the short date format.
    int year = parts[0];
    int month = parts[1];
    int day = parts[2];
    int yearDigits = digits[0];
    if (!iso) {
        const QString order = QString::fromStdU16String(settings.ShortDateFormat).toLower();
        const qsizetype y = order.indexOf(u'y');
        const qsizetype m = order.indexOf(u'm');
        const qsizetype d = order.indexOf(u'd');
        if (y < 0 || m < 0 || d < 0) {
            return false;
        }
        // Counts how many of the three letters stand before this one. For dd/mm/yyyy they are at
        // 0, 3 and 6, so the day has rank 0, the month 1 and the year 2.
        const auto rank = [&](qsizetype at) {
            return static_cast<int>((at > y) + (at > m) + (at > d));
        };
        year = parts[rank(y)];
        yearDigits = digits[rank(y)];
        month = parts[rank(m)];
        day = parts[rank(d)];
    }
    // The digits as typed decide, so 0030 stays the year 30. With the current year 2024 and a
    // window of 50 the earliest year is 1974: 80 becomes 1980, while 30 becomes 1930 and then
    // 2030.
    if (yearDigits <= 2) {
        // Within the window of years around the current one.
        const int earliest = runtime::GetLocalTime().Year - settings.TwoDigitYearCenturyWindow;
        year += earliest / 100 * 100;
        if (year < earliest) {
            year += 100;
        }
    }
    date = QDate(year, month, day);
    return date.isValid() && year >= 1 && year <= 9999;
}

}  // namespace

QDateTime decode(TrptDateTime value) {
    qint64 day = 0;
    qint64 ms = 0;
    split(value, day, ms);
    return QDateTime(QDate::fromJulianDay(baseJulianDay() + day),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

TrptDateTime encode(const QDate& date, const QTime& time) {
    const double day = static_cast<double>(date.toJulianDay() - baseJulianDay());
    const double fraction =
        time.isValid() ? static_cast<double>(time.msecsSinceStartOfDay()) / kMsPerDay : 0.0;
    // Before day 0 the fraction is subtracted, as split() expects: 06:00 on 1899-12-29 is -1 -
    // 0.25 = -1.25.
    return day >= 0 ? day + fraction : day - fraction;
}

TrptDateTime encode(const QDateTime& dateTime) {
    return encode(dateTime.date(), dateTime.time());
}

TrptDateTime now() {
    return runtime::Now();
}

QString format(const QString& format, TrptDateTime value) {
    // The parameter called format hides the function of that name, hence the qualified call.
    return date_time::format(format, value, runtime::FormatSettings());
}

QString format(const QString& format, TrptDateTime value,
               const runtime::TFormatSettings& settings) {
    qint64 day = 0;
    qint64 ms = 0;
    split(value, day, ms);  // the range check, with the language's own message
    return QString::fromStdU16String(
        runtime::FormatDateTime(format.toStdU16String(), value, settings));
}

QString toText(TrptDateTime value) {
    return format(QStringLiteral("c"), value);
}

bool tryParse(const QString& text, TrptDateTime& value) {
    return tryParse(text, value, runtime::FormatSettings());
}

bool tryParse(const QString& input, TrptDateTime& value, const runtime::TFormatSettings& settings) {
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    qsizetype i = 0;
    QDate date;
    QTime time(0, 0);
    // One or two digits followed by a time separator mean a time without a date. It is placed on
    // day 0, so 10:30 gives 0.4375. This look-ahead uses its own index and leaves i at the start.
    const bool looksLikeTime = [&] {
        qsizetype j = 0;
        int ignored = 0;
        return readNumber(text, j, 2, ignored) && j < text.size() &&
               isTimeSeparator(text[j], settings);
    }();
    if (looksLikeTime) {
        if (!parseTime(text, i, settings, time) || i != text.size()) {
            return false;
        }
        value = encode(QDate(1899, 12, 30), time);
        return true;
    }
    if (!parseDate(text, i, settings, date)) {
        return false;
    }
    if (i < text.size()) {
        if (text[i] != u' ' && text[i] != u'T') {
            return false;
        }
        while (i < text.size() && (text[i] == u' ' || text[i] == u'T')) {
            ++i;
        }
        if (!parseTime(text, i, settings, time)) {
            return false;
        }
    }
    if (i != text.size()) {
        return false;
    }
    // value is written on success alone; a text that can't be read leaves the caller's value as it
    // was.
    value = encode(date, time);
    return true;
}

}  // namespace date_time
}  // namespace report_engine
