#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace report_engine {

// The date, time and number settings that the expression language formats and parses with.
// In a format text "/" stands for DateSeparator and ":" for TimeSeparator.
struct TrptFormatSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QString ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    QString LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QStringList ShortMonthNames;  // 12 entries
    QStringList LongMonthNames;
    QStringList ShortDayNames;  // 7 entries, Sunday first
    QStringList LongDayNames;

    TrptFormatSettings();

    // The settings used where none are given. Not thread-safe: set them before building reports.
    static TrptFormatSettings& global();
};

}  // namespace report_engine
