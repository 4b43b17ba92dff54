#pragma once

#include "report_engine/template/property.h"

#include <QString>

namespace report_engine {

enum class TrptFormatKind { fkText, fkNumeric, fkDateTime, fkBoolean };

// How a memo turns a value into text. Kind fkText with an empty FormatStr means "no format":
// values print as their plain text.
class TrptDisplayFormat {
    RPT_PROPERTY(TrptFormatKind, Kind, TrptFormatKind::fkText)
    RPT_PROPERTY(QString, FormatStr, QString())
    RPT_PROPERTY(QString, DecimalSeparator, QString())

public:
    bool isSet() const { return FKind != TrptFormatKind::fkText || !FFormatStr.isEmpty(); }
    friend bool operator==(const TrptDisplayFormat&, const TrptDisplayFormat&) = default;
};

}  // namespace report_engine
