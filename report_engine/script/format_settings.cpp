#include "report_engine/script/format_settings.h"

#include "runtime/format_settings.h"

namespace report_engine {

TrptFormatSettings TrptFormatSettings::current() {
    TrptFormatSettings settings;
    settings.DecimalSeparator = QChar(runtime::FormatSettings().DecimalSeparator);
    // The runtime keeps no thousands separator; take the one that cannot be the decimal point.
    settings.ThousandSeparator = settings.DecimalSeparator == u',' ? QChar(u'.') : QChar(u',');
    return settings;
}

}  // namespace report_engine
