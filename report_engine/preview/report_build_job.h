#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace database {
class TConnection;
}

namespace report_engine {

class TrptPreparedPage;
class TrptPreparedReport;
class TrptReport;
class TrptReportDataSet;

// Builds a report on a worker thread, so that a query that blocks before its first row (SQLite
// sorts the whole result first; a SQL Server may think for seconds) never freezes the window. The
// worker alone uses the connection while it runs; the interface thread reads the pages made so far
// through TrptPreparedReport's locked access. A page is complete once a later page exists or the
// build has stopped; only complete pages are shown.
//
// The report, the output and the connection are not owned and must outlive the job; the report's
// template must not change while the job runs (cancel() and wait() first).
class TrptReportBuildJob {
public:
    // Called on the worker thread when a page begins and when the build stops; it must only hand
    // the news to the interface thread (a queued call), never touch widgets. The row count is
    // read with rows() whenever the interface wants it.
    using Notify = std::function<void()>;

    TrptReportBuildJob(const TrptReport& report, TrptPreparedReport& output,
                       database::TConnection* connection);
    // Cancels and waits for the worker.
    ~TrptReportBuildJob();
    TrptReportBuildJob(const TrptReportBuildJob&) = delete;
    TrptReportBuildJob& operator=(const TrptReportBuildJob&) = delete;

    // Pages that the build keeps before its own (the previous report, when it is not cleared);
    // set before start().
    void setLeadingPages(std::vector<std::shared_ptr<const TrptPreparedPage>> pages) {
        m_leading = std::move(pages);
    }

    // A dataset to read instead of the template's dataset of that name (see TrptReportBuilder);
    // not owned, read on the worker thread only while the job runs.
    void setDataSet(const QString& name, TrptReportDataSet* dataSet) {
        m_dataSets.emplace_back(name, dataSet);
    }

    // Starts the worker (once). rowBudget: rows laid out between two looks at the cancel flag.
    void start(Notify notify, int rowBudget = 50);
    // Asks the worker to stop after its current step; the pages made so far stay. A query that is
    // still waiting for its first row ends its wait first.
    void cancel();
    // Blocks until the worker has stopped.
    void wait();

    bool started() const { return m_started; }
    bool running() const { return m_started && !m_finished.load(std::memory_order_acquire); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    bool cancelRequested() const { return m_cancel.load(std::memory_order_acquire); }
    int rows() const { return m_rows.load(std::memory_order_acquire); }
    int pages() const { return m_pages.load(std::memory_order_acquire); }
    // Pages that no longer change: all of them once the build has stopped.
    int completePages() const;

private:
    void run(int rowBudget);

    const TrptReport& m_report;
    TrptPreparedReport& m_output;
    database::TConnection* m_connection;
    Notify m_notify;
    std::vector<std::shared_ptr<const TrptPreparedPage>> m_leading;
    std::vector<std::pair<QString, TrptReportDataSet*>> m_dataSets;
    bool m_started = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_rows{0};
    std::atomic<int> m_pages{0};
    std::thread m_thread;
};

}  // namespace report_engine
