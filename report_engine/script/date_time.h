#pragma once

#include "report_engine/script/format_settings.h"
#include "report_engine/script/value.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace report_engine {

// Conversions between TrptDateTime and Qt's calendar types, and the format-text language of
// FormatDateTime (d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz
// am/pm a/p ampm c t tt, / and :, text in quotes).
namespace date_time {

// Years 1 to 9999 only; throws TrptConvertError outside.
QDateTime decode(TrptDateTime value);
TrptDateTime encode(const QDate& date, const QTime& time = QTime(0, 0));
TrptDateTime encode(const QDateTime& dateTime);
TrptDateTime now();

QString format(const QString& format, TrptDateTime value,
               const TrptFormatSettings& settings = TrptFormatSettings::global());
// Date in ShortDateFormat, then the time in LongTimeFormat when it is not midnight.
QString toText(TrptDateTime value,
               const TrptFormatSettings& settings = TrptFormatSettings::global());
// Reads a date, a time, or a date and a time in the order of ShortDateFormat with its
// separators (also yyyy-mm-dd and an ISO "T" between date and time).
bool tryParse(const QString& text, TrptDateTime& value,
              const TrptFormatSettings& settings = TrptFormatSettings::global());

}  // namespace date_time
}  // namespace report_engine
