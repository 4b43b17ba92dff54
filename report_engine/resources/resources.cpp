#include "report_engine/resources/resources.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace report_engine {

bool registerReportResources(QString& error) {
    static bool registered = false;
    if (registered) {
        return true;
    }
    if (QGuiApplication::instance() == nullptr) {
        error = QStringLiteral("The report fonts need a running application object.");
        return false;
    }
    for (const QString& file : {QStringLiteral(":/report_engine/fonts/Vazir-Regular.ttf"),
                                QStringLiteral(":/report_engine/fonts/Vazir-Bold.ttf")}) {
        if (QFontDatabase::addApplicationFont(file) < 0) {
            error = QStringLiteral("The embedded font %1 could not be registered.").arg(file);
            return false;
        }
    }
    registered = true;
    return true;
}

// The configuration that FcInit loads is the process's current one, the one Qt's font database
// then finds in place. A failure here is no failure: whoever needs fonts meets it again.
TrptFontConfigPreload::TrptFontConfigPreload() : m_thread([] { static_cast<void>(FcInit()); }) {}

}  // namespace report_engine
