#pragma once

#include <QString>

#include <thread>

namespace report_engine {

// The family of the report font that the program carries with it.
inline const QString ReportFontFamily = QStringLiteral("Vazir");

// Makes the embedded report fonts (regular and bold) known to the application's font database,
// so that a template's "Vazir" resolves to them whatever the machine has installed. Needs a
// running QGuiApplication; call it at start. Safe to call again; returns false and fills error
// when a font could not be registered.
bool registerReportResources(QString& error);

// Reads the system's font configuration (fontconfig's, which Qt's font database on Linux stands
// on) on a thread of its own, from construction on: the first font registration would otherwise
// read it then, some milliseconds of XML and caches, with the caller waiting. Create it as early
// as possible (it needs no application object) and wait() before the first use of Qt's fonts,
// registerReportResources included; destroying it waits too.
class TrptFontConfigPreload {
public:
    TrptFontConfigPreload();
    ~TrptFontConfigPreload() { wait(); }
    TrptFontConfigPreload(const TrptFontConfigPreload&) = delete;
    TrptFontConfigPreload& operator=(const TrptFontConfigPreload&) = delete;

    void wait() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::thread m_thread;
};

}  // namespace report_engine
