/*
 * Loads Qt's Persian texts into the caller's translator and installs it; Qt keeps only a pointer,
 * so the translator must outlive its use.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

bool installQtTranslation(QTranslator& translator) {
    if (!translator.load(QStringLiteral("qtbase_fa"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace app
