// TrptReport::ShowReport lives here, with the window it opens: the template module declares it
// and knows nothing of widgets, and a host that shows reports links this library.
#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/preview/preview_support.h"
#include "report_engine/preview/preview_window.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/report.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <exception>
#include <memory>
#include <vector>

namespace report_engine {

void TrptReport::ShowReport(bool ClearLastReport) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return;  // no window without a widgets application
    }
    // Both are done once at the host's start as a rule; here for a host that did not. Neither
    // failure keeps the preview from opening (the report is then drawn with what the machine has,
    // the dialogs stay English), so the reasons are dropped.
    QString ignored;
    registerReportResources(ignored);
    installQtTranslations(*application, ignored);

    std::vector<std::shared_ptr<const TrptPreparedPage>> previous;
    QString lost;
    if (!ClearLastReport && m_prepared != nullptr) {
        try {
            for (int i = 0; i < m_prepared->pageCount(); ++i) {
                previous.push_back(m_prepared->pageAt(i));
            }
        } catch (const std::exception& error) {
            // A page of the page cache's file that does not read back: the new report starts on
            // a page of its own rather than after a part of the last one, and the user is told.
            previous.clear();
            lost = QString::fromUtf8(error.what());
        }
    }
    // Fresh pages: whoever still holds the old ones (an export, say) keeps them intact.
    m_prepared = std::make_shared<TrptPreparedReport>();
    const TrptADOComponents* adapter = TrptADOComponents::Current();
    TrptPreviewWindow window(*this, *m_prepared,
                             adapter != nullptr ? adapter->DefaultDatabase() : nullptr,
                             QApplication::activeWindow());
    window.setLeadingPages(std::move(previous));
    m_prepared->setPagesInCache(PreviewOptions().PagesInCache());
    window.setWindowModality(PreviewOptions().Modal() ? Qt::ApplicationModal : Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    if (PreviewOptions().Maximized()) {
        // The whole work area at once, even where no window manager maximizes (a bare X server).
        if (const QScreen* screen = window.screen()) {
            window.setGeometry(screen->availableGeometry());
        }
        window.showMaximized();
    } else {
        window.show();
    }
    if (!lost.isEmpty()) {
        // Told from within the window's loop, over the window.
        QTimer::singleShot(0, &window, [&window, lost] {
            showErrorBox({uiText(QStringLiteral("PreviewLastPagesLost"),
                                 QStringLiteral("The pages of the last report could not be read "
                                                "back; the report is shown without them.")),
                          lost},
                         &window);
        });
    }
    loop.exec();
}

}  // namespace report_engine
