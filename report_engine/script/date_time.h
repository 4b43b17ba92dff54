#pragma once

#include "report_engine/script/value.h"
#include "runtime/format_settings.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace report_engine {

// Conversions between TrptDateTime and Qt's calendar types; formatting and reading date-times
// with the runtime's settings (the process-wide ones unless given).
namespace date_time {

// Years 1 to 9999 only; throws TrptConvertError outside.
QDateTime decode(TrptDateTime value);
TrptDateTime encode(const QDate& date, const QTime& time = QTime(0, 0));
TrptDateTime encode(const QDateTime& dateTime);
TrptDateTime now();

// The runtime's formatter (its pattern letters); throws TrptConvertError outside years 1 to 9999.
QString format(const QString& format, TrptDateTime value);
QString format(const QString& format, TrptDateTime value, const runtime::TFormatSettings& settings);
// Date in ShortDateFormat, then the time in LongTimeFormat when it is not midnight.
QString toText(TrptDateTime value);
// Reads a date, a time, or a date and a time in the order of ShortDateFormat with its
// separators (also yyyy-mm-dd and an ISO "T" between date and time).
bool tryParse(const QString& text, TrptDateTime& value);
bool tryParse(const QString& text, TrptDateTime& value, const runtime::TFormatSettings& settings);

}  // namespace date_time
}  // namespace report_engine
