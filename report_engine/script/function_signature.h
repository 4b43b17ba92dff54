#pragma once

#include "report_engine/script/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace report_engine {

enum class TrptParamType { Word, Integer, Int64, Double, Boolean, String, TDateTime, Variant };

struct TrptParameter {
    QString Name;
    TrptParamType Type = TrptParamType::Variant;
    bool HasDefault = false;
    TrptValue Default;
    friend bool operator==(const TrptParameter&, const TrptParameter&) = default;
};

// A function's declaration as registered, in the script language's own syntax:
//   function PersianDaysInAMonth(AYear, AMonth: Word): Integer
//   function PersianToday: String
//   function Copy(S: String; Index, Count: Integer): String
//   procedure Beep
// Parameter groups are separated by ";"; a group may start with const, var or out and may end
// with a default value (= 0, = 'text', = True). Type names are case-insensitive.
struct TrptFunctionSignature {
    QString Name;
    QList<TrptParameter> Parameters;
    bool HasResult = false;  // false for a procedure
    TrptParamType ResultType = TrptParamType::Variant;

    // Throws TrptParseError with the offset of the fault.
    static TrptFunctionSignature parse(const QString& text);
    static std::optional<TrptParamType> typeFromName(const QString& name);
    static QString typeName(TrptParamType type);

    qsizetype requiredCount() const;
    // Converts an argument to its parameter's type (Word and Integer range-checked). Throws
    // TrptConvertError.
    static TrptValue convert(const TrptValue& value, TrptParamType type);
};

}  // namespace report_engine
