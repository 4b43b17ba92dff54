#pragma once

#include <QByteArray>
#include <QString>

namespace report_engine {
class TrptReport;
}

namespace report {

// Where the template lives among the program's resources.
inline const QString Rep28ResourcePath = QStringLiteral(":/REP28");

// The template's bytes (UTF-8 XML), as compiled into the program.
QByteArray rep28Template();

// Loads the template into the report, as the program does; false with the report's errors set
// when it does not load cleanly.
bool loadRep28(report_engine::TrptReport& report);

}  // namespace report
