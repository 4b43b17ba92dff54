#include "report_engine/resources/resources.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

namespace report_engine {

bool RegisterResources(std::u16string* error) {
    static bool registered = false;
    if (registered) {
        return true;
    }
    if (QGuiApplication::instance() == nullptr) {
        if (error != nullptr) {
            *error = u"The report fonts need a running application object.";
        }
        return false;
    }
    for (const char* file :
         {":/report_engine/fonts/Vazir-Regular.ttf", ":/report_engine/fonts/Vazir-Bold.ttf"}) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
            if (error != nullptr) {
                *error = u"The embedded font " + QString::fromLatin1(file).toStdU16String() +
                         u" could not be registered.";
            }
            return false;
        }
    }
    registered = true;
    return true;
}

}  // namespace report_engine
