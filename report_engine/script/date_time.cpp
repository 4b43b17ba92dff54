#include "report_engine/script/date_time.h"

#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"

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

void split(TrptDateTime value, qint64& day, qint64& ms) {
    if (!std::isfinite(value) || value < kMinDay - 1.0 || value > kMaxDay + 1.0) {
        throw TrptConvertError(QStringLiteral("the date-time %1 is outside the years 1 to 9999")
                                   .arg(number_format::floatToText(value)));
    }
    day = static_cast<qint64>(std::trunc(value));
    ms = std::llround(std::fabs(value - static_cast<double>(day)) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms = 0;
        day += value >= 0 ? 1 : -1;
    }
    if (day < kMinDay || day > kMaxDay) {
        throw TrptConvertError(QStringLiteral("the date-time %1 is outside the years 1 to 9999")
                                   .arg(number_format::floatToText(value)));
    }
}

QString padded(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Whether an AM/PM specifier follows in the format, which makes h a 12-hour clock.
bool hasAmPm(const QString& format, qsizetype from) {
    QChar quote;
    for (qsizetype i = from; i < format.size(); ++i) {
        const QChar c = format[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'a' || c == u'A') {
            const QString rest = format.mid(i, 5);
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive) ||
                rest.startsWith(u"a/p", Qt::CaseInsensitive) ||
                rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

void formatInto(QString& out, const QString& format, const QDateTime& moment, bool hasTime,
                const TrptFormatSettings& settings, int depth) {
    const QDate date = moment.date();
    const QTime time = moment.time();
    bool lastWasHour = false;
    qsizetype i = 0;
    const auto count = [&](QChar letter) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toLower() == letter) {
            ++n;
        }
        return n;
    };
    while (i < format.size()) {
        const QChar c = format[i];
        const QChar lower = c.toLower();
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lower == u'c' && depth < 3) {
            formatInto(out, settings.ShortDateFormat, moment, hasTime, settings, depth + 1);
            if (hasTime) {
                out += u' ';
                formatInto(out, settings.LongTimeFormat, moment, hasTime, settings, depth + 1);
            }
            ++i;
            lastWasHour = false;
            continue;
        }
        if (lower == u'd') {
            const qsizetype n = count(u'd');
            if (n == 1) {
                out += QString::number(date.day());
            } else if (n == 2) {
                out += padded(date.day(), 2);
            } else if (n == 3) {
                out += settings.ShortDayNames.value(date.dayOfWeek() % 7);
            } else if (n == 4) {
                out += settings.LongDayNames.value(date.dayOfWeek() % 7);
            } else if (depth < 3) {
                formatInto(out, n == 5 ? settings.ShortDateFormat : settings.LongDateFormat, moment,
                           hasTime, settings, depth + 1);
            }
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lower == u'm') {
            const qsizetype n = count(u'm');
            if (lastWasHour && n <= 2) {
                out += n == 1 ? QString::number(time.minute()) : padded(time.minute(), 2);
            } else if (n == 1) {
                out += QString::number(date.month());
            } else if (n == 2) {
                out += padded(date.month(), 2);
            } else if (n == 3) {
                out += settings.ShortMonthNames.value(date.month() - 1);
            } else {
                out += settings.LongMonthNames.value(date.month() - 1);
            }
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lower == u'y') {
            const qsizetype n = count(u'y');
            out += n <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4);
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lower == u'h') {
            const qsizetype n = count(u'h');
            int hour = time.hour();
            if (hasAmPm(format, i + n)) {
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            out += n == 1 ? QString::number(hour) : padded(hour, 2);
            i += n;
            lastWasHour = true;
            continue;
        }
        if (lower == u'n' || lower == u's') {
            const qsizetype n = count(lower);
            const int part = lower == u'n' ? time.minute() : time.second();
            out += n == 1 ? QString::number(part) : padded(part, 2);
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lower == u'z') {
            const qsizetype n = count(u'z');
            out += n >= 3 ? padded(time.msec(), 3) : QString::number(time.msec());
            i += n;
            continue;
        }
        if (lower == u't' && depth < 3) {
            const qsizetype n = count(u't');
            formatInto(out, n == 1 ? settings.ShortTimeFormat : settings.LongTimeFormat, moment,
                       hasTime, settings, depth + 1);
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lower == u'a') {
            const QString rest = format.mid(i, 5);
            const bool pm = time.hour() >= 12;
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                const QString text = pm ? format.mid(i + 3, 2) : format.mid(i, 2);
                out += text;
                i += 5;
                continue;
            }
            if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                out += pm ? format[i + 2] : format[i];
                i += 3;
                continue;
            }
            if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                out += pm ? settings.TimePMString : settings.TimeAMString;
                i += 4;
                continue;
            }
        }
        if (c == u'/') {
            out += settings.DateSeparator;
        } else if (c == u':') {
            out += settings.TimeSeparator;
            // An m after "h:" is minutes; keep the hour context across the separator.
            ++i;
            continue;
        } else {
            out += c;
        }
        lastWasHour = false;
        ++i;
    }
}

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

bool parseTime(const QString& text, qsizetype& i, const TrptFormatSettings& settings, QTime& time) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ms = 0;
    if (!readNumber(text, i, 2, hour)) {
        return false;
    }
    const auto separator = [&] {
        if (i < text.size() && (text[i] == settings.TimeSeparator || text[i] == u':')) {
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
        if (i < text.size() && (text[i] == u'.' || text[i] == settings.DecimalSeparator)) {
            ++i;
            const qsizetype start = i;
            if (!readNumber(text, i, 3, ms)) {
                return false;
            }
            for (qsizetype d = i - start; d < 3; ++d) {
                ms *= 10;
            }
        }
    }
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    const QString rest = text.mid(i);
    const auto marker = [&](const QString& word, const char* fallback) {
        return (!word.isEmpty() && rest.compare(word, Qt::CaseInsensitive) == 0) ||
               rest.compare(QLatin1String(fallback), Qt::CaseInsensitive) == 0;
    };
    if (marker(settings.TimePMString, "PM")) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        hour = hour % 12 + 12;
        i = text.size();
    } else if (marker(settings.TimeAMString, "AM")) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        hour = hour % 12;
        i = text.size();
    }
    time = QTime(hour, minute, second, ms);
    return time.isValid();
}

bool parseDate(const QString& text, qsizetype& i, const TrptFormatSettings& settings, QDate& date) {
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    const bool iso = text.indexOf(u'-') == 4;
    const QChar separator = iso ? QChar(u'-') : settings.DateSeparator;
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
    int year = 0;
    int month = 0;
    int day = 0;
    int yearDigits = 0;
    if (iso) {
        year = parts[0], month = parts[1], day = parts[2], yearDigits = digits[0];
    } else {
        const QString order = settings.ShortDateFormat.toLower();
        const qsizetype y = order.indexOf(u'y');
        const qsizetype m = order.indexOf(u'm');
        const qsizetype d = order.indexOf(u'd');
        if (y < 0 || m < 0 || d < 0) {
            return false;
        }
        const auto rank = [&](qsizetype at) {
            return static_cast<int>((at > y) + (at > m) + (at > d));
        };
        year = parts[rank(y)];
        yearDigits = digits[rank(y)];
        month = parts[rank(m)];
        day = parts[rank(d)];
    }
    if (yearDigits <= 2) {
        year += year < 50 ? 2000 : 1900;
    }
    date = QDate(year, month, day);
    return date.isValid() && year >= 1;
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
    return day >= 0 ? day + fraction : day - fraction;
}

TrptDateTime encode(const QDateTime& dateTime) {
    return encode(dateTime.date(), dateTime.time());
}

TrptDateTime now() {
    return encode(QDateTime::currentDateTime());
}

QString format(const QString& format, TrptDateTime value, const TrptFormatSettings& settings) {
    qint64 day = 0;
    qint64 ms = 0;
    split(value, day, ms);
    const QDateTime moment = decode(value);
    QString out;
    formatInto(out, format.isEmpty() ? QStringLiteral("c") : format, moment, ms != 0, settings, 0);
    return out;
}

QString toText(TrptDateTime value, const TrptFormatSettings& settings) {
    return format(QStringLiteral("c"), value, settings);
}

bool tryParse(const QString& input, TrptDateTime& value, const TrptFormatSettings& settings) {
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    qsizetype i = 0;
    QDate date;
    QTime time(0, 0);
    const bool looksLikeTime = [&] {
        qsizetype j = 0;
        int ignored = 0;
        return readNumber(text, j, 2, ignored) && j < text.size() &&
               (text[j] == settings.TimeSeparator || text[j] == u':');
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
    value = encode(date, time);
    return true;
}

}  // namespace date_time
}  // namespace report_engine
