#pragma once

#include <QChar>

namespace report_engine {

// The number conventions that the expression language formats and parses with (number literals
// in expressions always use "."). Dates and times use the runtime's process-wide settings.
struct TrptFormatSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';

    // From the runtime's process-wide settings (the user's locale), read at each call.
    static TrptFormatSettings current();
};

}  // namespace report_engine
