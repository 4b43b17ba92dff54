#pragma once

#include "report_engine/preview/page_setup_dialog.h"
#include "report_engine/preview/text_search.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace database {
class TConnection;
}

namespace report_engine {

class TrptFindDialog;
class TrptPageView;
class TrptPreparedPage;
class TrptPreparedReport;
class TrptReport;
class TrptReportBuildJob;
class TrptReportDataSet;
class TrptRowSource;
class TrptReportPage;

// The engine's preview window: builds the report on a worker thread (started on a 50 ms timer tick
// once the window shows) and shows the pages as they are made; print, Save (one entry per export
// filter), find, page setup, page width, whole page and close, as the report's preview settings
// (Buttons, ShowCaptions, Zoom, ...) ask. While the build runs, Close and Escape cancel it (the
// pages made so far stay); once it has stopped they close the window. Build errors are shown
// together in the engine's error box; the window stays open.
//
// Neither the report, the pages nor the connection is owned; all must outlive the window. The
// report's template is changed only by page setup, and only while no build runs.
class TrptPreviewWindow : public QDialog {
public:
    TrptPreviewWindow(TrptReport& report, TrptPreparedReport& pages,
                      database::TConnection* connection, QWidget* parent = nullptr);
    ~TrptPreviewWindow() override;

    // Whether the window builds the report once it shows (the default), or shows the pages
    // given as they are.
    void setBuildOnShow(bool build) { m_buildOnShow = build; }
    // A dataset to read instead of the template's dataset of that name, in every build of the
    // window, by the layout on the interface thread; not owned.
    void setDataSet(const QString& name, TrptReportDataSet* dataSet) {
        m_dataSets.emplace_back(name, dataSet);
    }
    // Rows for the template's query of that name, read on the fetch thread instead of running its
    // SQL; not owned.
    void setRowSource(const QString& name, TrptRowSource* source) {
        m_sources.emplace_back(name, source);
    }
    // Pages kept before those of the build (ShowReport without clearing the last report).
    void setLeadingPages(std::vector<std::shared_ptr<const TrptPreparedPage>> pages) {
        m_leading = std::move(pages);
    }

    // The commands behind the toolbar and the keys.
    void print();
    void openFind();
    // Searches on from the last match (or the top of the page in sight); at the end offers to go
    // on from the top. True when a match is shown.
    bool findNext();
    bool findText(const QString& text, const TrptSearchOptions& options);
    void pageSetup();
    // Gives the design page `current` (null: the first), or every design page, the paper and
    // margins of settings; a change rebuilds the report. True when something changed.
    bool applyPageSettings(const TrptPageSettings& settings, TrptPageSetupScope scope,
                           TrptReportPage* current = nullptr);
    void zoomToPageWidth();
    void zoomToWholePage();
    void toggleFullScreen();
    // Close and Escape: cancels a running build, or closes the window.
    void closeOrCancel();

    // Starts a build (cancelling and waiting for one that runs); the page view starts empty.
    void rebuild();
    bool building() const;

    TrptPageView* pageView() const { return m_view; }
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* action(const QString& objectName) const;
    QMenu* saveMenu() const { return m_saveMenu; }
    TrptFindDialog* findDialog() const { return m_findDialog; }
    QLabel* statusLabel() const { return m_pageLabel; }
    const TrptSearchHit& lastHit() const { return m_lastHit; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildToolBar();
    void fillSaveMenu();
    void startBuild();
    void onBuildNews();
    void tick();
    void onBuildFinished();
    void updateStatus();
    void showHit(const TrptSearchHit& hit);
    int shownPages() const;

    TrptReport& m_report;
    TrptPreparedReport& m_pages;
    database::TConnection* m_connection;
    std::unique_ptr<TrptReportBuildJob> m_job;
    bool m_buildOnShow = true;
    std::vector<std::shared_ptr<const TrptPreparedPage>> m_leading;
    std::vector<std::pair<QString, TrptReportDataSet*>> m_dataSets;
    std::vector<std::pair<QString, TrptRowSource*>> m_sources;
    QTimer* m_tickTimer = nullptr;
    bool m_shownOnce = false;
    bool m_finishHandled = true;
    TrptPageView* m_view = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolButton* m_saveButton = nullptr;
    QMenu* m_saveMenu = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_progressTimer = nullptr;
    TrptFindDialog* m_findDialog = nullptr;
    TrptSearchHit m_lastHit;
    QString m_lastPattern;
    TrptSearchOptions m_lastOptions;
};

}  // namespace report_engine
