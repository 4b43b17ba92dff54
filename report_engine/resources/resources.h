#pragma once

#include <string>

namespace report_engine {

// The family of the report font that the program carries with it.
inline constexpr char16_t ReportFontFamily[] = u"Vazir";

// Makes the embedded report fonts (regular and bold) known to the application's font database so
// that a template's "Vazir" resolves to them whatever the machine has installed. Needs a running
// QGuiApplication. Safe to call more than once; returns false and fills error when a font could not
// be registered.
bool RegisterResources(std::u16string* error = nullptr);

}  // namespace report_engine
