#include "app/application.h"

#include "report_engine/preview/preview_support.h"
#include "report_engine/resources/resources.h"
#include "report_functions/report_functions.h"

#include <QApplication>
#include <QMessageBox>

namespace app {

TApplication::TApplication(const char* programName)
    : FProgramName(programName != nullptr ? programName : "substation-report") {
    FArgv[0] = FProgramName.data();
    FApplication = std::make_unique<QApplication>(FArgc, FArgv);
}

TApplication::~TApplication() {
    // Forms go before the Qt application they live in.
    FMainForm = nullptr;
    FForms.clear();
}

void TApplication::Initialize() {
    // Qt's dialogs and buttons in Persian; without the file they stay English and the program
    // runs on.
    QString ignored;
    report_engine::installQtTranslations(*FApplication, ignored);
    // Every text of the program is Persian, whether or not Qt's translation was found.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // Without its font the report would be drawn in whatever the machine has; the preview would
    // still open, so a failure here is not fatal.
    report_engine::registerReportResources(ignored);
    report_functions::InstallReportFunctions();
}

QString TApplication::Title() const {
    return QCoreApplication::applicationName();
}

void TApplication::SetTitle(const QString& value) {
    QCoreApplication::setApplicationName(value);
}

void TApplication::Run() {
    if (FMainForm != nullptr) {
        FMainForm->show();
    }
    QApplication::exec();
}

QWidget* TApplication::DialogParent() const {
    if (FMainFormOnTaskBar && FMainForm != nullptr && FMainForm->isVisible()) {
        return FMainForm;
    }
    return nullptr;
}

void TApplication::ShowException(const std::exception& error) {
    ShowErrorMessage(QString::fromUtf8(error.what()));
}

void TApplication::HandleException(std::exception_ptr error) {
    ShowErrorMessage(ErrorMessage(error));
}

void TApplication::ShowErrorMessage(const QString& message) {
    QMessageBox box(QMessageBox::Critical, Title(), message, QMessageBox::Ok, DialogParent());
    box.exec();
}

QString ErrorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace app
