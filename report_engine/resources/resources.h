#pragma once

#include <QString>

namespace report_engine {

// The family of the report font that the program carries with it.
inline const QString ReportFontFamily = QStringLiteral("Vazir");

// Makes the embedded report fonts (regular and bold) known to the application's font database,
// so that a template's "Vazir" resolves to them whatever the machine has installed. Needs a
// running QGuiApplication; call it at start. Safe to call again; returns false and fills error
// when a font could not be registered.
bool registerReportResources(QString& error);

}  // namespace report_engine
