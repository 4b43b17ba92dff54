#include "app/unit1.h"

#include "app/application_texts.h"
#include "app/connection_settings.h"
#include "platform/message_box.h"

#include <cstdlib>

namespace app {

TForm1::TForm1(QWidget* parent) : QWidget(parent), FOnTerminate([](int code) { std::exit(code); }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(848, 459);
    ADOConnection1.SetLoginPrompt(false);
}

void TForm1::ConnectDatabase() {
    if (ConnectFromSettings(ADOConnection1))
        return;
    platform::showPlainMessage(QString::fromUtf16(kConnectionFailedMessage));
    FOnTerminate(0);
}

}  // namespace app
