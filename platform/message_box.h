#pragma once

#include <QString>

class QWidget;

namespace platform {

// The framework's plain message box: no icon, one OK button, caption = the application's title
// (QGuiApplication::applicationDisplayName()). Blocks until the user confirms.
void showPlainMessage(const QString& text, QWidget* parent = nullptr);

}  // namespace platform
