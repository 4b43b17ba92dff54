#pragma once

#include "runtime/types.h"

#include <QString>

#include <cstdint>
#include <variant>

namespace report_engine {

// A date-time: days since 1899-12-30 00:00; the whole part is the day, the fraction the time.
using TrptDateTime = runtime::TDateTime;

// The value of an expression. Conversions follow the engine's rules and throw TrptConvertError
// with a message that names the value and the wanted type. Null converts to false, 0, 0.0, empty
// text and date-time 0.
class TrptValue {
public:
    enum class Type { Null, Boolean, Integer, Double, Text, DateTime };

    TrptValue() = default;
    TrptValue(bool value) : m_data(value) {}
    TrptValue(int value) : m_data(static_cast<std::int64_t>(value)) {}
    TrptValue(long value) : m_data(static_cast<std::int64_t>(value)) {}
    TrptValue(long long value) : m_data(static_cast<std::int64_t>(value)) {}
    TrptValue(double value) : m_data(value) {}
    TrptValue(const QString& value) : m_data(value) {}
    TrptValue(const char16_t* value) : m_data(QString::fromUtf16(value)) {}
    TrptValue(const char* utf8) : m_data(QString::fromUtf8(utf8)) {}
    static TrptValue fromDateTime(TrptDateTime value);

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumeric() const { return type() == Type::Integer || type() == Type::Double; }
    // What a memo's HideZeros blanks: a number equal to 0, or a text that is just "0".
    bool isZero() const {
        if (const auto* integer = std::get_if<std::int64_t>(&m_data)) {
            return *integer == 0;
        }
        if (const auto* real = std::get_if<double>(&m_data)) {
            return *real == 0.0;
        }
        const auto* text = std::get_if<QString>(&m_data);
        return text != nullptr && *text == u"0";
    }

    bool toBool() const;
    std::int64_t toInt64() const;
    // Range-checked to 32 bits.
    int toInt() const;
    double toDouble() const;
    TrptDateTime toDateTime() const;
    // The plain text of the value: how a memo prints it without a display format.
    QString toText() const;

    static QString typeName(Type type);

    // Same type and same value (for tests and caches, not the language's "=").
    friend bool operator==(const TrptValue&, const TrptValue&) = default;

private:
    struct DateTimeBox {
        double days;
        friend bool operator==(const DateTimeBox&, const DateTimeBox&) = default;
    };
    std::variant<std::monostate, bool, std::int64_t, double, QString, DateTimeBox> m_data;
};

// For test messages.
QString toDebugText(const TrptValue& value);

}  // namespace report_engine
