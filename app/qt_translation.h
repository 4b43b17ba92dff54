#pragma once

class QTranslator;

namespace app {

// Loads Qt's own Persian texts (qtbase_fa.qm, from the folder Qt was built to read translations
// from: Debian's qt6-translations-l10n puts it there) into translator and installs it, so that
// Qt's dialogs and buttons speak Persian. False when the file is missing or unreadable: Qt then
// keeps its English texts, and the program runs on.
bool installQtTranslation(QTranslator& translator);

}  // namespace app
