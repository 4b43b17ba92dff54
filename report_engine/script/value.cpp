#include "report_engine/script/value.h"

#include "report_engine/script/date_time.h"
#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"

#include <cmath>
#include <limits>

namespace report_engine {
namespace {

// Keeps error messages short: a text of 61 or more UTF-16 units shows its first 60 and three dots.
QString quoted(const QString& text) {
    constexpr qsizetype kShown = 60;
    return u'"' + (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text) + u'"';
}

// Banker's rounding of a double to an integer, as variant conversions do.
std::int64_t roundToInt64(double value) {
    // In the default rounding mode nearbyint sends ties to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    const double rounded = std::nearbyint(value);
    // The range must be checked before the cast, which is undefined for values that do not fit.
    // -2^63 is a valid integer but 2^63 is one past the largest, hence < below and >= above. NaN
    // is false in both comparisons, so isfinite has to catch it.
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 ||
        rounded >= 9223372036854775808.0) {
        throw TrptConvertError(QStringLiteral("the number %1 is out of the integer range")
                                   .arg(number_format::floatToText(value)));
    }
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

// Boxing the days gives the variant a different alternative than a plain double. type() reads that
// index, so without the box a date-time would come back as Double.
TrptValue TrptValue::fromDateTime(TrptDateTime value) {
    TrptValue result;
    result.m_data = DateTimeBox{value};
    return result;
}

QString TrptValue::typeName(Type type) {
    switch (type) {
        case Type::Null:
            return QStringLiteral("Null");
        case Type::Boolean:
            return QStringLiteral("Boolean");
        case Type::Integer:
            return QStringLiteral("Integer");
        case Type::Double:
            return QStringLiteral("Double");
        case Type::Text:
            return QStringLiteral("String");
        case Type::DateTime:
            return QStringLiteral("TDateTime");
    }
    return {};
}

bool TrptValue::toBool() const {
    switch (type()) {
        case Type::Null:
            return false;
        case Type::Boolean:
            return std::get<bool>(m_data);
        case Type::Integer:
            return std::get<std::int64_t>(m_data) != 0;
        case Type::Double:
            return std::get<double>(m_data) != 0.0;
        case Type::DateTime:
            return std::get<DateTimeBox>(m_data).days != 0.0;
        case Type::Text: {
            const QString& text = std::get<QString>(m_data);
            const QString trimmed = text.trimmed();
            if (trimmed.compare(u"True", Qt::CaseInsensitive) == 0) {
                return true;
            }
            if (trimmed.compare(u"False", Qt::CaseInsensitive) == 0) {
                return false;
            }
            // Text other than the two words counts as a number: "0" gives false and "2" gives
            // true.
            double number = 0.0;
            if (number_format::tryParseDouble(trimmed, number)) {
                return number != 0.0;
            }
            throw TrptConvertError(
                QStringLiteral("cannot convert the text %1 to a Boolean").arg(quoted(text)));
        }
    }
    return false;
}

std::int64_t TrptValue::toInt64() const {
    switch (type()) {
        case Type::Null:
            return 0;
        case Type::Boolean:
            return std::get<bool>(m_data) ? 1 : 0;
        case Type::Integer:
            return std::get<std::int64_t>(m_data);
        case Type::Double:
            return roundToInt64(std::get<double>(m_data));
        case Type::DateTime:
            // Rounds to the nearest day instead of dropping the time: 2.75 gives 3.
            return roundToInt64(std::get<DateTimeBox>(m_data).days);
        case Type::Text: {
            const QString& text = std::get<QString>(m_data);
            std::int64_t integer = 0;
            // The integer parser goes first because a double has only 53 significant bits:
            // "9007199254740993" stays exact here but would become 9007199254740992 as a double.
            // Text such as "1E3" falls through to the second parser and is rounded.
            if (number_format::tryParseInt64(text, integer)) {
                return integer;
            }
            double number = 0.0;
            if (number_format::tryParseDouble(text, number)) {
                return roundToInt64(number);
            }
            throw TrptConvertError(
                QStringLiteral("cannot convert the text %1 to an integer").arg(quoted(text)));
        }
    }
    return 0;
}

int TrptValue::toInt() const {
    const std::int64_t value = toInt64();
    // Compared in 64 bits before narrowing, so 2147483648 throws instead of turning into some
    // other int.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw TrptConvertError(
            QStringLiteral("the number %1 is out of the range of Integer").arg(value));
    }
    return static_cast<int>(value);
}

double TrptValue::toDouble() const {
    switch (type()) {
        case Type::Null:
            return 0.0;
        case Type::Boolean:
            return std::get<bool>(m_data) ? 1.0 : 0.0;
        case Type::Integer:
            return static_cast<double>(std::get<std::int64_t>(m_data));
        case Type::Double:
            return std::get<double>(m_data);
        case Type::DateTime:
            return std::get<DateTimeBox>(m_data).days;
        case Type::Text: {
            const QString& text = std::get<QString>(m_data);
            double number = 0.0;
            // The reverse order of toInt64: decimal text is tried first, and the integer parser
            // then adds the hexadecimal forms, so "$1F" gives 31.0.
            if (number_format::tryParseDouble(text, number)) {
                return number;
            }
            std::int64_t integer = 0;
            if (number_format::tryParseInt64(text, integer)) {
                return static_cast<double>(integer);
            }
            throw TrptConvertError(
                QStringLiteral("cannot convert the text %1 to a number").arg(quoted(text)));
        }
    }
    return 0.0;
}

TrptDateTime TrptValue::toDateTime() const {
    switch (type()) {
        case Type::Null:
            return 0.0;
        case Type::Boolean:
            throw TrptConvertError(QStringLiteral("cannot convert a Boolean to a date-time"));
        case Type::Integer:
        case Type::Double:
        case Type::DateTime: {
            const double days = toDouble();
            // fromDateTime stores its days unchecked, so NaN or infinity can arrive from a
            // DateTime as well as from a Double.
            if (!std::isfinite(days)) {
                throw TrptConvertError(QStringLiteral("cannot convert %1 to a date-time")
                                           .arg(number_format::floatToText(days)));
            }
            return days;
        }
        case Type::Text: {
            const QString& text = std::get<QString>(m_data);
            TrptDateTime value = 0.0;
            if (date_time::tryParse(text, value)) {
                return value;
            }
            throw TrptConvertError(
                QStringLiteral("cannot convert the text %1 to a date-time").arg(quoted(text)));
        }
    }
    return 0.0;
}

QString TrptValue::toText() const {
    switch (type()) {
        case Type::Null:
            return {};
        case Type::Boolean:
            return std::get<bool>(m_data) ? QStringLiteral("True") : QStringLiteral("False");
        case Type::Integer:
            return QString::number(std::get<std::int64_t>(m_data));
        case Type::Double:
            return number_format::floatToText(std::get<double>(m_data));
        case Type::DateTime:
            return date_time::toText(std::get<DateTimeBox>(m_data).days);
        case Type::Text:
            return std::get<QString>(m_data);
    }
    return {};
}

QString toDebugText(const TrptValue& value) {
    if (value.isNull()) {
        return QStringLiteral("Null");
    }
    QString text;
    try {
        // A date-time is shown as its day count, for example TDateTime(1.5), not as formatted date
        // text.
        text = value.type() == TrptValue::Type::DateTime
                   ? number_format::floatToText(value.toDouble())
                   : value.toText();
    } catch (const TrptScriptError& error) {
        // A failed conversion puts its message between the brackets, so the caller still gets a
        // text.
        text = error.message();
    }
    return TrptValue::typeName(value.type()) + u'(' + text + u')';
}

}  // namespace report_engine
