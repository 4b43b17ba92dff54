/*
 * Shows a modal message box with the application's display name as caption and returns once it is
 * closed.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void showPlainMessage(const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace platform
