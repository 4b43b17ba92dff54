/*
 * Runs the preview dialog: it starts a build job, lays out pages in short slices on the interface
 * thread and passes the number of complete pages to the page view. Rows come from a fetch thread,
 * which only queues a call to onBuildNews(); that arms a single-shot timer, and tick() re-arms it
 * while there is work at hand. building() stays true until onBuildFinished() has run, and
 * printing, export and closing depend on it. Whatever changes the design pages or clears the
 * prepared ones must first stop the job, since its worker reads the one and writes the other.
 */
#include "report_engine/preview/preview_window.h"

#include "report_engine/export/export_filter.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_build_job.h"
#include "report_engine/preview/find_dialog.h"
#include "report_engine/preview/page_setup_dialog.h"
#include "report_engine/preview/page_view.h"
#include "report_engine/preview/preview_support.h"
#include "report_engine/preview/report_printer.h"
#include "report_engine/template/report.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace report_engine {

namespace {

// printf-style %d placeholders of the engine's texts, filled in order.
QString fillNumbers(QString text, std::initializer_list<int> numbers) {
    // Each search starts at the beginning, since a filled placeholder is gone: "Page %d of %d"
    // with 3 and 5 becomes "Page 3 of %d", then "Page 3 of 5". Numbers beyond the last placeholder
    // are dropped, and placeholders beyond the last number stay in the text.
    for (const int n : numbers) {
        const qsizetype at = text.indexOf(QStringLiteral("%d"));
        if (at < 0) {
            break;
        }
        text.replace(at, 2, QString::number(n));
    }
    return text;
}

// The view has no mode for several pages side by side, so zmManyPages is shown as a whole page.
// The default mode, like a value outside the enum, gives Fixed, where the zoom number counts.
TrptPageView::ZoomMode viewMode(TrptZoomMode mode) {
    switch (mode) {
        case TrptZoomMode::zmWholePage:
        case TrptZoomMode::zmManyPages:
            return TrptPageView::ZoomMode::WholePage;
        case TrptZoomMode::zmPageWidth:
            return TrptPageView::ZoomMode::PageWidth;
        case TrptZoomMode::zmDefault:
            break;
    }
    return TrptPageView::ZoomMode::Fixed;
}

}  // namespace

TrptPreviewWindow::TrptPreviewWindow(TrptReport& report, TrptPreparedReport& pages,
                                     database::TConnection* connection, QWidget* parent)
    : QDialog(parent), m_report(report), m_pages(pages), m_connection(connection) {
    setObjectName(QStringLiteral("rptPreviewWindow"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    const QString name = report.ReportOptions().Name();
    setWindowTitle(!name.isEmpty()
                       ? name
                       : uiText(QStringLiteral("PreviewCaption"), QStringLiteral("Preview")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("rptPreviewToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(24, 24));
    layout->addWidget(m_toolBar);

    m_view = new TrptPageView(this);
    m_view->setObjectName(QStringLiteral("rptPageView"));
    layout->addWidget(m_view, 1);

    auto* status = new QStatusBar(this);
    // The dialog shows a size grip of its own; the status bar's would be a second one.
    status->setSizeGripEnabled(false);
    m_pageLabel = new QLabel(status);
    m_pageLabel->setObjectName(QStringLiteral("rptPageLabel"));
    status->addWidget(m_pageLabel, 1);
    m_progressLabel = new QLabel(status);
    m_progressLabel->setObjectName(QStringLiteral("rptProgressLabel"));
    m_progress = new QProgressBar(status);
    m_progress->setObjectName(QStringLiteral("rptProgress"));
    m_progress->setRange(0, 0);  // the row count is not known before the end
    m_progress->setMaximumWidth(160);
    m_progress->setTextVisible(false);
    status->addPermanentWidget(m_progressLabel);
    status->addPermanentWidget(m_progress);
    m_progressLabel->hide();
    m_progress->hide();
    layout->addWidget(status);

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        updateStatus();
        onBuildNews();  // in case news were coalesced away
    });
    // The layout's slices: one per turn of the event loop while rows are at hand.
    m_tickTimer = new QTimer(this);
    m_tickTimer->setSingleShot(true);
    m_tickTimer->setInterval(0);
    connect(m_tickTimer, &QTimer::timeout, this, [this] { tick(); });

    const TrptPreviewOptions& options = report.PreviewOptions();
    m_view->setReport(&m_pages, m_pages.pageCount());
    // A zoom of zero or less in the options counts as not set and gives 100 %.
    m_view->setZoom(options.Zoom() > 0 ? options.Zoom() : 1.0);
    m_view->setZoomMode(viewMode(options.ZoomMode()));
    m_view->setOnCurrentPageChanged([this](int, int) { updateStatus(); });
    m_view->setFocus();
    buildToolBar();
    // Called by hand because the handler was connected only after the report was set, so the
    // labels would otherwise stay empty until the page in sight changes.
    updateStatus();
}

TrptPreviewWindow::~TrptPreviewWindow() {
    // The worker reads the report and writes the pages: it stops before either may go.
    m_job.reset();
}

// Finds an action by its object name, which works because buildToolBar() makes its actions
// children of the window. Null when the report's options left that button out, so callers must
// check.
QAction* TrptPreviewWindow::action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

// Builds the bar once from the report's button flags; later changes to the flags do not add or
// remove buttons. PbNoClose and PbNoFullScreen work the other way round from the rest: setting
// them takes a button away.
void TrptPreviewWindow::buildToolBar() {
    const unsigned buttons = m_report.PreviewOptions().Buttons();
    const bool captions = m_report.PreviewOptions().ShowCaptions();
    m_toolBar->setToolButtonStyle(captions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    const auto has = [buttons](unsigned flag) { return (buttons & flag) != 0; };
    const auto add = [this](const char* name, const char* icon, const QString& text,
                            const QString& hint, auto slot) {
        auto* action = new QAction(previewIcon(QString::fromLatin1(icon)), text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        connect(action, &QAction::triggered, this, slot);
        m_toolBar->addAction(action);
        return action;
    };
    const auto text = [](const char* key, const char* fallback) {
        return uiText(QString::fromLatin1(key), QString::fromLatin1(fallback));
    };

    if (has(PbPrint)) {
        // The lambda needs this->print(), since the local variable of the same name hides the
        // method. The action is also added to the window itself, so that its shortcut belongs to
        // the window and not just to the tool bar.
        QAction* print =
            add("rptPrint", "printer", text("PreviewPrint", "Print"),
                text("PreviewPrintHint", "Print the report"), [this] { this->print(); });
        print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        print->setShortcutContext(Qt::WindowShortcut);
        addAction(print);
    }
    if (has(PbExport)) {
        m_saveMenu = new QMenu(this);
        m_saveMenu->setObjectName(QStringLiteral("rptSaveMenu"));
        m_saveButton = new QToolButton(m_toolBar);
        m_saveButton->setObjectName(QStringLiteral("rptSaveButton"));
        m_saveButton->setToolButtonStyle(m_toolBar->toolButtonStyle());
        auto* save =
            new QAction(previewIcon(QStringLiteral("save")), text("PreviewSave", "Save"), this);
        save->setObjectName(QStringLiteral("rptSave"));
        save->setToolTip(text("PreviewSaveHint", "Save the report"));
        save->setMenu(m_saveMenu);
        m_saveButton->setDefaultAction(save);
        // After the default action, which makes a button with a menu a split button: the whole
        // button opens the menu, since Save does nothing of its own.
        m_saveButton->setPopupMode(QToolButton::InstantPopup);
        m_saveButton->setIconSize(m_toolBar->iconSize());
        m_toolBar->addWidget(m_saveButton);
        connect(m_saveMenu, &QMenu::aboutToShow, this, [this] { fillSaveMenu(); });
        fillSaveMenu();
    }
    if (has(PbFind)) {
        QAction* find = add("rptFind", "search", text("PreviewFind", "Find"),
                            text("PreviewFindHint", "Find text"), [this] { openFind(); });
        find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        addAction(find);
        auto* next = new QAction(text("PreviewFindNext", "Find next"), this);
        next->setObjectName(QStringLiteral("rptFindNext"));
        next->setShortcut(QKeySequence(Qt::Key_F3));
        connect(next, &QAction::triggered, this, [this] { findNext(); });
        addAction(next);  // a key only, no button
    }
    // The second group: what changes the page and the view, then Close.
    const bool zoomGroup = has(PbZoom);
    // The separator needs a button on both sides: without Print, Save and Find the bar would begin
    // with it, and without a second group it would end with it.
    const bool secondGroup =
        zoomGroup || has(PbPageSetup) || has(PbExtra) || has(PbNavigator) || !has(PbNoClose);
    if (!m_toolBar->actions().isEmpty() && secondGroup) {
        m_toolBar->addSeparator()->setObjectName(QStringLiteral("rptSeparator"));
    }
    if (zoomGroup) {
        // Zooming in and out use the same factor, so the steps undo each other: 1.0 goes to 1.25
        // and back to 1.0. They multiply the zoom the view has now, whichever way it was reached.
        add("rptZoomIn", "zoom-in", text("PreviewZoomIn", "Zoom in"),
            text("PreviewZoomIn", "Zoom in"), [this] { m_view->setZoom(m_view->zoom() * 1.25); });
        add("rptZoomOut", "zoom-out", text("PreviewZoomOut", "Zoom out"),
            text("PreviewZoomOut", "Zoom out"), [this] { m_view->setZoom(m_view->zoom() / 1.25); });
        // With PbExtra the whole-page button is added further down, beside the page-width one.
        // Adding it here too would show it twice and give two actions the same object name, which
        // action() looks up.
        if (!has(PbExtra)) {
            add("rptWholePage", "file", text("PreviewWholePage", "Whole page"),
                text("PreviewWholePageHint", "Whole page"), [this] { zoomToWholePage(); });
        }
        if (!has(PbNoFullScreen)) {
            add("rptFullScreen", "maximize", text("PreviewFullScreen", "Full screen"),
                text("PreviewFullScreen", "Full screen"), [this] { toggleFullScreen(); });
        }
    }
    if (has(PbPageSetup)) {
        add("rptPageSetup", "layout", text("PreviewPageSetup", "Page setup"),
            text("PreviewPageSetupHint", "Page setup"), [this] { pageSetup(); });
    }
    if (has(PbExtra)) {
        add("rptPageWidth", "maximize-2", text("PreviewPageWidth", "Page width"),
            text("PreviewPageWidthHint", "Zoom to the page width"), [this] { zoomToPageWidth(); });
        add("rptWholePage", "file", text("PreviewWholePage", "Whole page"),
            text("PreviewWholePageHint", "Whole page"), [this] { zoomToWholePage(); });
    }
    if (has(PbNavigator)) {
        // The arrows follow right-to-left reading: first and previous point right, next and last
        // point left.
        add("rptFirstPage", "chevrons-right", text("PreviewFirstPage", "First page"),
            text("PreviewFirstPage", "First page"), [this] { m_view->scrollToPage(0); });
        add("rptPriorPage", "chevron-right", text("PreviewPriorPage", "Previous page"),
            text("PreviewPriorPage", "Previous page"),
            [this] { m_view->scrollToPage(std::max(0, m_view->currentPage() - 1)); });
        add("rptNextPage", "chevron-left", text("PreviewNextPage", "Next page"),
            text("PreviewNextPage", "Next page"), [this] {
                // Stops at the last page: with 3 pages and index 2 in sight, the smaller of 2 and
                // 3 is 2. The previous button stops at 0 in the same way.
                m_view->scrollToPage(std::min(m_view->pageCount() - 1, m_view->currentPage() + 1));
            });
        add("rptLastPage", "chevrons-left", text("PreviewLastPage", "Last page"),
            text("PreviewLastPage", "Last page"),
            [this] { m_view->scrollToPage(m_view->pageCount() - 1); });
    }
    if (!has(PbNoClose)) {
        add("rptClose", "x", text("PreviewClose", "Close"),
            text("PreviewCloseHint", "Close the preview"), [this] { closeOrCancel(); });
    }
    // F11 switches full screen whatever the buttons say.
    auto* fullScreen = new QAction(this);
    fullScreen->setObjectName(QStringLiteral("rptFullScreenKey"));
    fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    connect(fullScreen, &QAction::triggered, this, [this] { toggleFullScreen(); });
    addAction(fullScreen);
}

// Fills the menu anew from the registered export filters, so filters added or removed since the
// last time are taken into account. Does nothing when the options gave no Save button. Called when
// the window shows, when the menu opens and when a build ends.
void TrptPreviewWindow::fillSaveMenu() {
    if (m_saveMenu == nullptr) {
        return;
    }
    m_saveMenu->clear();
    const QList<TrptExportFilter*> filters = TrptExportFilter::Filters();
    for (TrptExportFilter* filter : filters) {
        QAction* entry = m_saveMenu->addAction(filter->MenuText());
        // The filter may go away while the menu is open; look it up again when chosen.
        connect(entry, &QAction::triggered, this, [this, filter] {
            // contains() compares addresses only, so a filter that has been deleted is not touched
            // by the check. A build may also have started since the menu was filled, and the pages
            // must not be exported while it writes them.
            if (!TrptExportFilter::Filters().contains(filter) || building()) {
                return;
            }
            if (!filter->ExportReport(m_pages, std::max(0, m_view->currentPage()), this)) {
                showErrorBox({filter->ErrorString()}, this);
            }
        });
    }
    // The button's state has to be set outside the menu's own opening too: startBuild() disables
    // the button, and a disabled button never opens its menu, so aboutToShow alone could not bring
    // it back.
    m_saveButton->setEnabled(!filters.isEmpty() && !building());
}

void TrptPreviewWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fillSaveMenu();
    // A window may be hidden and shown again; only the first showing may start a build, or the
    // query would run again each time.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (m_buildOnShow) {
            // Once the events of the showing are handled. The query runs on the fetch thread and
            // a tick without rows returns at once, so the window still paints while it waits;
            // waiting longer here would only hold the query back.
            QTimer::singleShot(0, this, [this] { startBuild(); });
        }
    }
}

// Starts a build unless one is running; to replace a running one, go through rebuild(), which
// stops it first. The job is new each time, so leading pages, data sets and row sources are handed
// over again from the members.
void TrptPreviewWindow::startBuild() {
    if (m_job && m_job->running()) {
        return;
    }
    m_job.reset();
    // The last match points into pages that are about to be cleared. The pattern itself stays, so
    // F3 searches for it again in the new pages.
    m_lastHit = {};
    // The build clears the pages first thing: the view lets go of them before it starts.
    m_view->reset(0);
    m_job = std::make_unique<TrptReportBuildJob>(m_report, m_pages, m_connection);
    m_job->setLeadingPages(m_leading);
    for (const auto& [name, dataSet] : m_dataSets) {
        m_job->setDataSet(name, dataSet);
    }
    for (const auto& [name, source] : m_sources) {
        m_job->setRowSource(name, source);
    }
    m_finishHandled = false;
    m_progressLabel->setText(
        uiText(QStringLiteral("PreviewBuilding"), QStringLiteral("Building the report...")));
    m_progressLabel->show();
    m_progress->show();
    m_progressTimer->start();
    if (m_saveButton != nullptr) {
        m_saveButton->setEnabled(false);
    }
    QPointer<TrptPreviewWindow> self(this);
    m_job->start([self] {
        // On the fetch thread: only queue the news for the interface thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) {
                    self->onBuildNews();
                }
            },
            Qt::QueuedConnection);
    });
    // The first slice does not wait for news from the fetch thread.
    m_tickTimer->start();
}

// Does no layout itself, it only arms the timer, so several pieces of news that arrive before the
// next turn of the event loop lead to one tick. After the end has been handled, late news still in
// the queue is ignored here.
void TrptPreviewWindow::onBuildNews() {
    if (m_job && !m_finishHandled && !m_tickTimer->isActive()) {
        m_tickTimer->start();
    }
}

// One slice of layout on the interface thread. The view gets the new page count before the check
// for the end, so pages completed in this slice show even when more rows must be waited for. If
// the job cannot step, the timer stays off until onBuildNews() arms it again.
void TrptPreviewWindow::tick() {
    if (!m_job || m_finishHandled) {
        return;
    }
    // Until page 1 shows, the slice ends the moment a page is complete.
    m_job->tick(15, m_view->pageCount() == 0 ? 1 : 0);
    m_view->setPageCount(m_job->completePages());
    if (m_job->finished()) {
        onBuildFinished();
        return;
    }
    if (m_job->canStep()) {
        m_tickTimer->start();  // more at hand: on after the events waiting
    }
}

void TrptPreviewWindow::onBuildFinished() {
    // Set first, because the error box below runs its own event loop: a tick or a queued piece of
    // news arriving there must find the build already handled. It also makes building() false,
    // which fillSaveMenu() needs to enable the button again.
    m_finishHandled = true;
    m_progressTimer->stop();
    m_progress->hide();
    if (m_job->cancelRequested()) {
        m_progressLabel->setText(
            uiText(QStringLiteral("PreviewCancelled"), QStringLiteral("The build was stopped")));
    } else {
        m_progressLabel->hide();
    }
    // During the build the view followed the job's count of complete pages; now it takes the count
    // of the prepared report itself.
    m_view->setPageCount(m_pages.pageCount());
    fillSaveMenu();
    updateStatus();
    const QStringList errors = m_pages.errors();
    if (!errors.isEmpty() && m_report.EngineOptions().ShowErrors()) {
        showErrorBox(errors, this);
    }
}

// Stays true between the moment the job finishes and the moment onBuildFinished() has dealt with
// it, so nothing prints or exports in that gap.
bool TrptPreviewWindow::building() const {
    return m_job && !m_finishHandled;
}

void TrptPreviewWindow::rebuild() {
    // The old build lets go of the pages and the connection before the new one starts.
    if (m_job) {
        // Cancelled before it is destroyed, because destroying the job waits for the fetch thread;
        // without the request the interface would stand still for longer.
        m_job->cancel();
        m_job.reset();
        m_finishHandled = true;
        m_progressTimer->stop();
        m_tickTimer->stop();
    }
    startBuild();
}

// Counts the pages the view shows. While a build runs this leaves out a page still being laid out,
// which is why searching, the status line and printing use this number.
int TrptPreviewWindow::shownPages() const {
    return m_view->pageCount();
}

void TrptPreviewWindow::updateStatus() {
    const int count = shownPages();
    // The view counts from 0 and the text from 1: index 2 of 5 pages reads "Page 3 of 5". Without
    // pages it reads "Page 0 of 0".
    const int current = count > 0 ? m_view->currentPage() + 1 : 0;
    m_pageLabel->setText(
        fillNumbers(uiText(QStringLiteral("PreviewPageOf"), QStringLiteral("Page %d of %d")),
                    {current, count}));
    // Once the end has been handled the progress label is left alone, otherwise the next scroll
    // would overwrite the note that the build was stopped.
    if (m_job && !m_finishHandled) {
        if (m_job->cancelRequested()) {
            m_progressLabel->setText(uiText(QStringLiteral("PreviewCancelling"),
                                            QStringLiteral("Stopping the build...")));
        } else {
            m_progressLabel->setText(fillNumbers(
                uiText(QStringLiteral("ProgressRows"), QStringLiteral("Row %d")), {m_job->rows()}));
        }
    }
}

// While a build runs, closing only asks it to stop and the window stays open with the pages made
// so far; a second request, once the end is handled, closes it. The call to onBuildNews() arms a
// tick, so the cancelled end is noticed even if the fetch thread has nothing more to report.
void TrptPreviewWindow::closeOrCancel() {
    if (building()) {
        m_job->cancel();
        updateStatus();
        onBuildNews();
        return;
    }
    // Calls done() and not reject(), which is overridden to come back here and would recurse
    // without end.
    done(QDialog::Rejected);
}

void TrptPreviewWindow::reject() {
    closeOrCancel();
}

void TrptPreviewWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close button follows the same rule as Escape, but the event must also be
    // ignored or the window would close during the build. When nothing is building, QDialog's
    // handler calls reject(), which reaches done() through closeOrCancel().
    if (building()) {
        m_job->cancel();
        updateStatus();
        onBuildNews();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TrptPreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        closeOrCancel();
        event->accept();
        return;
    }
    // Scrolling keys reach the page view from anywhere in the window.
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            QCoreApplication::sendEvent(m_view, event);
            return;
        default:
            break;
    }
    QDialog::keyPressEvent(event);
}

void TrptPreviewWindow::toggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
        // showNormal() drops the maximised state together with full screen, so a window that the
        // options want maximised is maximised again.
        if (m_report.PreviewOptions().Maximized()) {
            showMaximized();
        }
    } else {
        showFullScreen();
    }
}

void TrptPreviewWindow::zoomToPageWidth() {
    m_view->setZoomMode(TrptPageView::ZoomMode::PageWidth);
}

void TrptPreviewWindow::zoomToWholePage() {
    m_view->setZoomMode(TrptPageView::ZoomMode::WholePage);
}

void TrptPreviewWindow::print() {
    // Printing waits for the end of the build, so a partly built report is not printed. After a
    // cancelled build the pages that were completed can be printed.
    if ((m_report.PreviewOptions().Buttons() & PbPrint) == 0 || shownPages() == 0 || building()) {
        return;
    }
    printReport(m_pages, shownPages(), m_report.PrintOptions(), m_view->currentPage(), this);
}

void TrptPreviewWindow::openFind() {
    if ((m_report.PreviewOptions().Buttons() & PbFind) == 0) {
        return;
    }
    if (m_findDialog == nullptr) {
        // Made at the first use and then kept as a child of the window, so the pattern and options
        // typed last are still there when it opens again.
        m_findDialog = new TrptFindDialog(this);
        m_findDialog->setOnFind(
            [this] { findText(m_findDialog->text(), m_findDialog->options()); });
    }
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
    m_findDialog->textEdit()->setFocus();
    m_findDialog->textEdit()->selectAll();
}

bool TrptPreviewWindow::findText(const QString& text, const TrptSearchOptions& options) {
    // A changed pattern or option forgets the last match, so the search begins afresh at the page
    // in sight. Searching "tax" twice moves on to the next match; going from "tax" to "taxes"
    // starts over.
    if (text != m_lastPattern || options.MatchCase != m_lastOptions.MatchCase ||
        options.WholeWords != m_lastOptions.WholeWords) {
        m_lastHit = {};
    }
    m_lastPattern = text;
    m_lastOptions = options;
    return findNext();
}

bool TrptPreviewWindow::findNext() {
    if ((m_report.PreviewOptions().Buttons() & PbFind) == 0) {
        return false;
    }
    if (m_lastPattern.isEmpty()) {
        openFind();
        return false;
    }
    const int count = shownPages();
    const int start = std::max(0, m_view->currentPage());
    // The qualified name is needed: inside this class a plain findNext would mean the method and
    // not the free search function.
    TrptSearchHit hit =
        report_engine::findNext(m_pages, count, m_lastPattern, m_lastOptions, m_lastHit, start);
    if (!hit.valid()) {
        // With no earlier match and the first page in sight, the search has already covered every
        // shown page and asking would be pointless. Starting at page index 4, pages 0 to 3 are
        // still unsearched, so the user is asked.
        const bool fromTop = m_lastHit.valid() || start > 0;
        if (!fromTop) {
            QMessageBox::information(
                this, windowTitle(),
                uiText(QStringLiteral("TextNotFound"), QStringLiteral("Text not found")));
            return false;
        }
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            uiText(QStringLiteral("FindFromTop"),
                   QStringLiteral("The end of the report was reached. Go on from the top?")),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("rptFindFromTopBox"));
        QPushButton* yes = box.addButton(uiText(QStringLiteral("Yes"), QStringLiteral("Yes")),
                                         QMessageBox::YesRole);
        box.addButton(uiText(QStringLiteral("No"), QStringLiteral("No")), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.exec();
        // Closing the box without a choice counts as No. The last match is kept, so the next
        // search goes on from it and asks again.
        if (box.clickedButton() != yes) {
            return false;
        }
        // An empty last match and page 0 make this a full search from the start. It may return the
        // match already marked, when that is the only one.
        hit = report_engine::findNext(m_pages, count, m_lastPattern, m_lastOptions, {}, 0);
        if (!hit.valid()) {
            m_lastHit = {};
            m_view->clearHighlight();
            QMessageBox::information(
                this, windowTitle(),
                uiText(QStringLiteral("TextNotFound"), QStringLiteral("Text not found")));
            return false;
        }
    }
    showHit(hit);
    return true;
}

void TrptPreviewWindow::showHit(const TrptSearchHit& hit) {
    // Stored before the page is read: even if the match cannot be marked, the next search goes on
    // from it and does not stop at the same place again.
    m_lastHit = hit;
    try {
        const std::shared_ptr<const TrptPreparedPage> page = m_pages.pageAt(hit.Page);
        m_view->setHighlight(hit.Page, hitRects(*page, hit));
    } catch (const std::exception&) {
        // The page went from the cache since it was searched: the match stays unmarked.
        m_view->clearHighlight();
    }
}

void TrptPreviewWindow::pageSetup() {
    if ((m_report.PreviewOptions().Buttons() & PbPageSetup) == 0 || m_report.Pages().empty()) {
        return;
    }
    TrptPageSetupDialog dialog(this);
    TrptReportPage* design = m_report.Pages().front().get();
    // The design page that made the page in sight: with one design page, that one; otherwise the
    // first whose paper the page has.
    std::shared_ptr<const TrptPreparedPage> page;
    // A single design page needs no comparison, so the prepared page is not read at all.
    if (m_report.Pages().size() > 1 && m_view->currentPage() >= 0) {
        try {
            page = m_pages.pageAt(m_view->currentPage());
        } catch (const std::exception&) {
            // Lost from the page cache: the first design page, as with no page in sight.
        }
    }
    if (page != nullptr) {
        for (const auto& candidate : m_report.Pages()) {
            const double w = candidate->PaperWidth() * TrptUnitsPerMm;
            const double h = candidate->PaperHeight() * TrptUnitsPerMm;
            // Sizes are compared in report units with a tolerance, because converting from
            // millimetres can leave fractions: 1000.3 matches 1000, but 1000.5 does not. The first
            // match wins, so of two design pages with the same paper the earlier one is offered.
            if (std::abs(w - page->Size.width()) < 0.5 && std::abs(h - page->Size.height()) < 0.5) {
                design = candidate.get();
                break;
            }
        }
    }
    dialog.setSettings(TrptPageSettings::of(*design));
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    applyPageSettings(dialog.settings(), dialog.scope(), design);
}

// Applies the settings to one design page or to all of them and builds the report again. Returns
// false, with nothing changed, for invalid settings, a report without pages, or when every page in
// scope already has them. A null `current` means the first design page.
bool TrptPreviewWindow::applyPageSettings(const TrptPageSettings& settings,
                                          TrptPageSetupScope scope, TrptReportPage* current) {
    if (!settings.valid() || m_report.Pages().empty()) {
        return false;
    }
    if (current == nullptr) {
        current = m_report.Pages().front().get();
    }
    std::vector<TrptReportPage*> targets;
    for (const auto& page : m_report.Pages()) {
        if (scope == TrptPageSetupScope::CurrentPage && page.get() != current) {
            continue;
        }
        // Pages that already have these settings are left out, so confirming the dialog unchanged
        // does not run the query again. With three pages of which two match, only the third is a
        // target.
        if (!TrptPageSettings::of(*page).sameAs(settings)) {
            targets.push_back(page.get());
        }
    }
    const bool changed = !targets.empty();
    if (changed) {
        // The worker reads the design pages: it stops before they change, and the report is
        // built again with the new paper (the query runs again).
        if (m_job) {
            m_job->cancel();
            m_job.reset();  // waits for the fetch thread
            m_finishHandled = true;
        }
        for (TrptReportPage* page : targets) {
            settings.applyTo(*page);
        }
        // The job is already gone at this point, so rebuild() passes straight on to startBuild().
        rebuild();
    }
    return changed;
}

}  // namespace report_engine
