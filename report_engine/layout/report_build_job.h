#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace database {
class TConnection;
}

namespace report_engine {

class TrptFetchedDataSet;
class TrptFetchRun;
class TrptPreparedPage;
class TrptPreparedReport;
class TrptQueryFetcher;
class TrptReport;
class TrptReportBuilder;
class TrptReportDataSet;
class TrptRowSource;
class TrptTextMeasurer;

// Builds a report for the preview without ever freezing it. The template's queries run on a fetch
// thread, the only one that uses the connection, so that a query that keeps its first row back for
// seconds (SQLite sorts the whole result first; a SQL Server may think long) blocks nobody. The
// layout runs here, on the interface thread, in slices (tick()): the glyphs it makes belong to the
// thread that made them (Qt's raw fonts are bound to their thread), and every output that paints
// them (screen, printer, PDF, export) runs on this thread. A slice steps the layout only over rows
// the fetch thread has already read, so it never waits.
//
// The report, the output and the connection are not owned and must outlive the job; the report's
// template must not change while the job runs (cancel() and destroy it first).
class TrptReportBuildJob {
public:
    // Called on the fetch thread when rows arrive or a query ends; it must only hand the news to
    // the interface thread (a queued call), never touch widgets.
    using Notify = std::function<void()>;

    TrptReportBuildJob(const TrptReport& report, TrptPreparedReport& output,
                       database::TConnection* connection);
    // Cancels and waits for the fetch thread.
    ~TrptReportBuildJob();
    TrptReportBuildJob(const TrptReportBuildJob&) = delete;
    TrptReportBuildJob& operator=(const TrptReportBuildJob&) = delete;

    // Pages that the build keeps before its own (the previous report, when it is not cleared);
    // set before start().
    void setLeadingPages(std::vector<std::shared_ptr<const TrptPreparedPage>> pages) {
        m_leading = std::move(pages);
    }
    // Rows for the template's query of that name from source instead of its SQL (read on the
    // fetch thread; not owned). For tests and hosts with rows of their own.
    void setRowSource(const QString& name, TrptRowSource* source) {
        m_sources.emplace_back(name, source);
    }
    // A dataset read directly by the layout, on the interface thread, in place of the template's
    // dataset of that name (see TrptReportBuilder::setDataSet); not owned.
    void setDataSet(const QString& name, TrptReportDataSet* dataSet) {
        m_dataSets.emplace_back(name, dataSet);
    }

    // See TrptReportBuilder::setTextMeasurer; set before start().
    void setTextMeasurer(TrptTextMeasurer measurer);

    // See TrptReportBuilder::setFreeMeasuresWhenDone; set before start().
    void setFreeMeasuresWhenDone(bool free) { m_freeMeasures = free; }

    // Prepares the build and starts the fetch thread (once).
    void start(Notify notify);
    // Lays out what the fetched rows allow, for about sliceMs; true while the build goes on.
    // Returns early when it has to wait for rows (the next news comes from the fetch thread), and
    // with untilCompletePages > 0 as soon as that many pages are complete (page 1 is shown the
    // moment it is done instead of after a full slice).
    bool tick(int sliceMs = 15, int untilCompletePages = 0);
    // Stops the build; the pages made so far stay.
    void cancel();

    bool started() const { return m_started; }
    bool running() const { return m_started && !m_finished; }
    bool finished() const { return m_finished; }
    bool cancelRequested() const { return m_cancelled; }
    int rows() const { return m_rows; }
    int pages() const { return m_pages; }
    // Pages that no longer change: all of them once the build has stopped.
    int completePages() const;
    // Whether tick() can lay out rows now, without waiting for the fetch thread.
    bool canStep() const;

private:
    int safeRows() const;
    void finish();

    const TrptReport& m_report;
    TrptPreparedReport& m_output;
    database::TConnection* m_connection;
    std::vector<std::shared_ptr<const TrptPreparedPage>> m_leading;
    std::vector<std::pair<QString, TrptRowSource*>> m_sources;
    std::vector<std::pair<QString, TrptReportDataSet*>> m_dataSets;
    std::vector<std::unique_ptr<TrptRowSource>> m_ownedSources;
    std::vector<std::unique_ptr<TrptFetchedDataSet>> m_fetched;
    // The runs in the order the layout opens them, with the dataset that reads each.
    std::vector<std::pair<TrptFetchedDataSet*, TrptFetchRun*>> m_order;
    std::unique_ptr<TrptTextMeasurer> m_measurer;  // given, for the builder
    std::unique_ptr<TrptReportBuilder> m_builder;
    std::unique_ptr<TrptQueryFetcher> m_fetcher;
    bool m_started = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_freeMeasures = true;
    int m_rows = 0;
    int m_pages = 0;
};

}  // namespace report_engine
