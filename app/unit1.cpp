#include "app/unit1.h"

#include "app/application_texts.h"
#include "app/connection_settings.h"
#include "platform/message_box.h"
#include "report/rep28/rep28.h"
#include "report_engine/preview/preview_support.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <stdexcept>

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

    TrptPreviewOptions& preview = rptReport1.PreviewOptions();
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
    TrptEngineOptions& engine = rptReport1.EngineOptions();
    engine.SetConvertNulls(true);
    engine.SetShowErrors(true);
    engine.SetPrintIfEmpty(true);
    engine.SetDoublePass(false);

    // The workbook proposed as report28.xls; every object of the pages, one continuous table
    // with the column header once, texts never cut.
    rptXLSExport1.SetFileName(QStringLiteral("report28"));
    rptXLSExport1.SetShowDialog(true);
    rptXLSExport1.SetOverwritePrompt(true);
    rptXLSExport1.SetShowProgress(true);
    rptXLSExport1.SetUseFileCache(true);
    rptXLSExport1.SetDataOnly(false);
    rptXLSExport1.SetExportEMF(true);
    rptXLSExport1.SetWysiwyg(false);
    rptXLSExport1.SetAsText(false);
    rptXLSExport1.SetBackground(true);
    rptXLSExport1.SetFastExport(true);
    rptXLSExport1.SetPageBreaks(false);
    rptXLSExport1.SetEmptyLines(true);
    rptXLSExport1.SetSuppressPageHeadersFooters(true);
    rptXLSExport1.SetTruncateLongTexts(false);
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    ConnectDatabase();
    ShowBreakerReport();
}

void TForm1::ConnectDatabase() {
    if (ConnectFromSettings(ADOConnection1))
        return;
    platform::showPlainMessage(QString::fromUtf16(kConnectionFailedMessage));
    FOnTerminate(0);
}

void TForm1::ShowBreakerReport() {
    // The template is compiled into the program as a Qt resource, as it was kept among the
    // executable's own resources: opened read-only, at its start.
    QFile stream(report::Rep28ResourcePath);
    if (!stream.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Resource REP28 not found");
    }
    if (!rptReport1.LoadFromStream(stream)) {
        QStringList messages;
        for (const auto& error : rptReport1.Errors()) {
            messages << error.toText();
        }
        showErrorBox(messages);
    }
    rptReport1.ShowReport(true);
    FOnTerminate(0);
}

}  // namespace app
