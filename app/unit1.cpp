#include "app/unit1.h"

#include "app/application_texts.h"
#include "app/connection_settings.h"
#include "platform/message_box.h"

#include <cstdlib>

namespace app {

namespace {

using namespace report_engine;

// Print, Save with the export menu, Find, Page setup, the two extra zoom buttons and Close; no
// file open or save of prepared pages, no navigator, no editing, no full-screen or e-mail button.
constexpr unsigned kPreviewButtons = PbPrint | PbExport | PbFind | PbPageSetup | PbTools |
                                     PbExportQuick | PbNoFullScreen | PbNoEmail | PbExtra;
static_assert(kPreviewButtons == 59817u);

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), FOnTerminate([](int code) { std::exit(code); }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(848, 459);

    ADOConnection1.SetLoginPrompt(false);

    rptADOComponents1.SetDefaultDatabase(&ADOConnection1);

    TrptPreviewOptions& preview = rptReport1.previewOptions();
    preview.SetModal(true);
    preview.SetMaximized(true);
    preview.SetAllowEdit(false);
    preview.SetButtons(kPreviewButtons);
    preview.SetShowCaptions(true);
    preview.SetZoom(1.0);
    preview.SetZoomMode(TrptZoomMode::zmDefault);
    preview.SetOutlineVisible(false);
    preview.SetThumbnailVisible(false);
    // NULL values converted, errors shown in the error box, a page even without data, one pass.
    TrptEngineOptions& engine = rptReport1.engineOptions();
    engine.SetConvertNulls(true);
    engine.SetShowErrors(true);
    engine.SetPrintIfEmpty(true);
    engine.SetDoublePass(false);
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    ConnectDatabase();
}

void TForm1::ConnectDatabase() {
    if (ConnectFromSettings(ADOConnection1))
        return;
    platform::showPlainMessage(QString::fromUtf16(kConnectionFailedMessage));
    FOnTerminate(0);
}

}  // namespace app
