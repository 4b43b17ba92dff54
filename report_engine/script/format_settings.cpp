#include "report_engine/script/format_settings.h"

namespace report_engine {

TrptFormatSettings::TrptFormatSettings() {
    ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    LongMonthNames = {
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
        QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
        QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                     QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                     QStringLiteral("Sat")};
    LongDayNames = {QStringLiteral("Sunday"),   QStringLiteral("Monday"),
                    QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"),
                    QStringLiteral("Thursday"), QStringLiteral("Friday"),
                    QStringLiteral("Saturday")};
}

TrptFormatSettings& TrptFormatSettings::global() {
    static TrptFormatSettings settings;
    return settings;
}

}  // namespace report_engine
