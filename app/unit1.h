#pragma once

#include "database/connection.h"
#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/export/xls_export.h"
#include "report_engine/template/report.h"

#include <QWidget>

#include <functional>

class QObject;

namespace app {

// The program's only form. It holds the components and runs the whole job from its creation
// handler; it is shown only when start-up fails in an unexpected way (then as an empty window,
// caption "Form1", client area 848 x 459).
//
// The components are owned by the form for the life of the process and are created in the order
// they are declared, each with its settings, before the creation handler runs.
class TForm1 : public QWidget {
public:
    explicit TForm1(QWidget* parent = nullptr);

    // Login prompt off.
    database::TConnection ADOConnection1;
    // Every query of the template that names no database of its own runs over ADOConnection1.
    report_engine::TrptADOComponents rptADOComponents1;
    // The preview and engine settings of the breaker report; loading the template keeps them.
    report_engine::TrptReport rptReport1;
    // The .xls export that the preview offers in its Save menu while the form lives.
    report_engine::TrptXLSExport rptXLSExport1;

    // The creation handler (Sender is not used): ConnectDatabase, then ShowBreakerReport. Run by
    // the application object right after construction; an error that leaves it goes to the
    // default error display. In the normal course it does not return: the process ends in it.
    void FormCreate(QObject* Sender);

    // Returns only with ADOConnection1 open. On failure shows the fixed connection message in the
    // plain message box and, once confirmed, ends the process with exit code 0. A registry value of
    // a non-text type raises platform::ERegistryException before any connection attempt.
    void ConnectDatabase();

    // Loads the REP28 template compiled into the program into rptReport1 (errors of the load go to
    // the engine's error box, never further), shows it in the preview with the pages of any
    // earlier show cleared, and when the preview closes ends the process with exit code 0.
    // A template resource that cannot be opened raises std::runtime_error: like the registry's
    // error, it is for the application object's default error display, which shows what leaves
    // the creation handler.
    void ShowBreakerReport();

    // How the process ends after the connection message and after the preview; std::exit by
    // default, which runs the orderly shutdown of the runtime and saves nothing.
    const std::function<void(int)>& OnTerminate() const { return FOnTerminate; }
    void SetOnTerminate(std::function<void(int)> value) { FOnTerminate = std::move(value); }

private:
    std::function<void(int)> FOnTerminate;
};

}  // namespace app
