#pragma once

#include "report_engine/data/report_data_set.h"
#include "report_engine/script/evaluation_context.h"
#include "report_engine/script/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace database {
class TConnection;
}

namespace report_engine {

class TrptADOQuery;
class TrptReport;

// One field of a fetched row: the engine value and the display text, as the dataset gives them.
struct TrptFetchedField {
    TrptValue Value;
    QString Text;
};
using TrptFetchedRow = std::vector<TrptFetchedField>;

// A column of a fetched query: its name and kind.
struct TrptFetchedColumn {
    QString Name;
    TrptFieldKind Kind = TrptFieldKind::Other;
};

// What the fetch thread reads: a forward cursor that gives whole rows. Used on the fetch thread
// only, between open() and the end of its rows.
class TrptRowSource {
public:
    virtual ~TrptRowSource() = default;
    virtual void open() = 0;  // raises like the dataset it reads
    virtual bool eof() const = 0;
    virtual void next() = 0;
    virtual void close() = 0;
    virtual std::vector<TrptFetchedColumn> columns() const = 0;
    virtual TrptFetchedRow row() const = 0;
    // The template's column for a field alias (empty: the alias is the column's name).
    virtual QString columnOf(const QString& alias) const = 0;
};

// A template's ADO query as a row source over a connection.
std::unique_ptr<TrptRowSource> makeQueryRowSource(const TrptADOQuery& definition,
                                                  database::TConnection* connection);

// A row source whose first open may happen ahead of the build, on another thread, while the host
// still sets itself up (fonts, the layout's plan): the query's translation, preparation and wait
// for its first row then overlap with that work instead of following it. Whatever the early open
// raised, the first open() raises again, on the fetch thread, so that the layout reports it as it
// reports any query that fails to open. Every later open() (a second pass) opens the source again.
// Owns the source it wraps.
class TrptOpenedAheadSource : public TrptRowSource {
public:
    explicit TrptOpenedAheadSource(std::unique_ptr<TrptRowSource> source)
        : m_source(std::move(source)) {}

    // Opens the source now and keeps the outcome for the first open(). Once, before the source
    // is handed to the fetch thread, on a thread that the host then joins.
    void openAhead();
    bool openedAhead() const { return m_ahead; }

    void open() override;
    bool eof() const override { return m_source->eof(); }
    void next() override { m_source->next(); }
    void close() override { m_source->close(); }
    std::vector<TrptFetchedColumn> columns() const override { return m_source->columns(); }
    TrptFetchedRow row() const override { return m_source->row(); }
    QString columnOf(const QString& alias) const override { return m_source->columnOf(alias); }

private:
    std::unique_ptr<TrptRowSource> m_source;
    bool m_ahead = false;  // opened, or failed to, and not yet taken by open()
    std::exception_ptr m_error;
};

// The query that a build of the report runs first, in the order in which a build job fetches: the
// ADO query of the first page whose master data band runs over one; null when there is none.
const TrptADOQuery* firstFetchedQuery(const TrptReport& report);

// One run of a query: the rows the fetch thread has read and the reader has not yet taken, and
// how the run ended. Shared by the fetch thread (writer) and the interface thread (reader).
class TrptFetchRun {
public:
    explicit TrptFetchRun(QString name) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }

    // Fetch thread. push() waits while the buffer is full, and gives up on cancel (0); otherwise
    // it gives the rows buffered with this one.
    int push(TrptFetchedRow row, const std::atomic<bool>& cancel);
    void setColumns(std::vector<TrptFetchedColumn> columns);
    void finish(QString error = QString());
    void wakeAll();

    // Interface thread.
    int available() const;
    bool ended() const;
    bool ready() const { return available() > 0 || ended(); }
    // Waits for ready() (only a reader that was not told to wait for news comes here).
    void waitReady() const;
    QString error() const;
    std::vector<TrptFetchedColumn> columns() const;
    // The row in front, valid until pop(); waitReady() first.
    const TrptFetchedRow& front() const;
    void pop();

private:
    static constexpr std::size_t MaxBuffered = 4096;

    QString m_name;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<TrptFetchedRow> m_rows;
    std::vector<TrptFetchedRow> m_spent;  // read, to be freed by the fetch thread
    std::vector<TrptFetchedColumn> m_columns;
    bool m_ended = false;
    QString m_error;
};

// The dataset that the layout reads on the interface thread in place of a template's query: each
// open() takes the next run of that query from the fetch thread. It never waits as long as the
// build driver steps only while safeRows() allows.
class TrptFetchedDataSet : public TrptReportDataSet {
public:
    TrptFetchedDataSet(QString name, std::function<QString(const QString&)> columnOf)
        : m_name(std::move(name)), m_columnOf(std::move(columnOf)) {}

    void addRun(std::shared_ptr<TrptFetchRun> run) { m_runs.push_back(std::move(run)); }
    // The run that the next open() takes or the open one reads; null when all are used up.
    TrptFetchRun* pendingRun() const;
    bool isOpen() const { return m_active; }

    QString name() const override { return m_name; }
    void open() override;
    void close() override;
    bool active() const override { return m_active; }
    bool eof() const override;
    void next() override;
    int recNo() const override;
    int fieldIndex(const QString& alias) const override;
    TrptFieldKind fieldKind(int index) const override;
    TrptValue fieldValue(int index) const override;
    QString fieldText(int index) const override;

private:
    const TrptFetchedField* field(int index) const;

    QString m_name;
    std::function<QString(const QString&)> m_columnOf;
    std::vector<TrptFetchedColumn> m_columnList;  // of the open run
    std::vector<std::shared_ptr<TrptFetchRun>> m_runs;
    std::size_t m_next = 0;  // the run the next open() takes
    std::shared_ptr<TrptFetchRun> m_current;
    bool m_active = false;
    int m_position = 0;  // rows passed
    mutable bool m_errorRaised = false;
    // The run's row in front once it is known to be there: it stays where it is until pop(), so
    // that reading its fields takes no lock.
    mutable const TrptFetchedRow* m_front = nullptr;
    mutable QHash<QString, int> m_columns;  // alias as asked -> column, -1 for none
};

// The fetch thread: runs the queries one after the other, in the order the layout opens them,
// copying their rows into their runs. It alone uses the connection while it runs.
class TrptQueryFetcher {
public:
    struct Job {
        TrptRowSource* Source;  // not owned
        std::shared_ptr<TrptFetchRun> Run;
    };

    // Called on the fetch thread when a run has news (first rows, more rows, its end).
    using Notify = std::function<void()>;

    explicit TrptQueryFetcher(std::vector<Job> jobs) : m_jobs(std::move(jobs)) {}
    // Cancels and waits.
    ~TrptQueryFetcher();
    TrptQueryFetcher(const TrptQueryFetcher&) = delete;
    TrptQueryFetcher& operator=(const TrptQueryFetcher&) = delete;

    void start(Notify notify);
    // The thread stops after the row it reads (a query waiting for its first row ends its wait
    // first); runs not yet made end as cancelled.
    void cancel();
    void wait();
    bool finished() const { return m_finished.load(std::memory_order_acquire); }

private:
    void run();

    std::vector<Job> m_jobs;
    Notify m_notify;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

}  // namespace report_engine
