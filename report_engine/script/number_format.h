#pragma once

#include "report_engine/script/format_settings.h"

#include <QString>

#include <cstdint>

namespace report_engine {
namespace number_format {

// Decimal integer with optional leading blanks and sign; "$" or "0x" for hexadecimal.
bool tryParseInt64(const QString& text, std::int64_t& value);
// Decimal number with the settings' decimal separator and an optional exponent; blanks around
// it are allowed.
bool tryParseDouble(const QString& text, double& value,
                    const TrptFormatSettings& settings = TrptFormatSettings::current());
// Shortest text of up to 15 significant digits; exponent form for very large and small values.
QString floatToText(double value,
                    const TrptFormatSettings& settings = TrptFormatSettings::current());
// The picture language: 0 # . , E+ E- e+ e-, 'text' "text", and up to three sections
// (positive;negative;zero) separated by ";".
QString formatFloat(const QString& format, double value,
                    const TrptFormatSettings& settings = TrptFormatSettings::current());

}  // namespace number_format
}  // namespace report_engine
