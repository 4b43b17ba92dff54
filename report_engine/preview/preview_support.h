#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QWidget;

namespace report_engine {

// The engine's interface text of key, or fallback (the English text) when it has none.
QString uiText(const QString& key, const QString& fallback);

// One of the icons that travel with the program (":/report_engine/icons/NAME.svg"), drawn through
// Qt SVG at every size and device pixel ratio asked for, in the palette's text colour. A null icon
// when the program carries no such icon.
QIcon previewIcon(const QString& name);

// Loads Qt's own Persian texts (print dialog, standard buttons) from Debian's qtbase_fa.qm and
// installs them into application; the translator stays installed for the life of the
// application. Call it once at start, after the application object exists. False (and the reason
// in error) when the file is missing or cannot be read; the dialogs then stay in English.
bool installQtTranslations(QCoreApplication& application, QString& error);

// The engine's error box: one modal box that lists every message, captioned with the engine's
// error caption. Used for build, print and export errors by the preview and for template load
// errors by hosts. Blocks until the user confirms; does nothing for an empty list.
void showErrorBox(const QStringList& messages, QWidget* parent = nullptr);

}  // namespace report_engine
