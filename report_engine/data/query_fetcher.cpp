/*
 * Moves query rows from a fetch thread to the layout through bounded buffers.
 * TrptQueryFetcher::run() takes its jobs in order, opens each source and pushes copied rows into
 * that job's TrptFetchRun, while TrptFetchedDataSet takes one run per open() and pops the rows.
 * Runs must therefore be added in the order in which the layout opens the queries. Within a run,
 * one mutex and one condition variable serve both directions: the writer waits for room, the
 * reader for a row or the end. A failed query travels as text in its run and is thrown again on
 * the reader's side, after the rows that came before it.
 */
#include "report_engine/data/query_fetcher.h"

#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/band.h"
#include "report_engine/template/report.h"
#include "report_engine/template/report_page.h"

#include "runtime/error.h"

#include <exception>
#include <utility>

namespace report_engine {

namespace {

// Copies rows out of its own TrptADOQueryDataSet, so that nothing handed to the reader depends on
// the cursor, which has moved on by then. columns() and row() both follow the query's column
// order, so one index fits both.
class QueryRowSource : public TrptRowSource {
public:
    QueryRowSource(const TrptADOQuery& definition, database::TConnection* connection)
        : m_definition(definition), m_query(definition, connection) {}

    void open() override { m_query.open(); }
    bool eof() const override { return m_query.eof(); }
    void next() override { m_query.next(); }
    void close() override { m_query.close(); }
    std::vector<TrptFetchedColumn> columns() const override {
        std::vector<TrptFetchedColumn> columns;
        for (int i = 0; i < m_query.fieldCount(); ++i) {
            columns.push_back(
                {QString::fromStdU16String(m_query.field(i).FieldName()), m_query.fieldKind(i)});
        }
        return columns;
    }
    TrptFetchedRow row() const override {
        TrptFetchedRow fields;
        fields.reserve(static_cast<std::size_t>(m_query.fieldCount()));
        for (int i = 0; i < m_query.fieldCount(); ++i) {
            // Value and text are both taken now, because the reader has no way back to the
            // database field.
            fields.push_back({m_query.fieldValue(i), m_query.fieldText(i)});
        }
        return fields;
    }
    QString columnOf(const QString& alias) const override { return m_definition.fieldOf(alias); }

private:
    const TrptADOQuery& m_definition;
    TrptADOQueryDataSet m_query;
};

QString messageOf(const std::exception& error) {
    return QString::fromStdU16String(runtime::MessageOf(error));
}

TrptDataError dataError(const QString& message) {
    return TrptDataError(message.toStdU16String());
}

}  // namespace

// The source is returned closed and refers to the definition and the connection without owning
// them, so both must outlive it.
std::unique_ptr<TrptRowSource> makeQueryRowSource(const TrptADOQuery& definition,
                                                  database::TConnection* connection) {
    return std::make_unique<QueryRowSource>(definition, connection);
}

// --- TrptOpenedAheadSource --------------------------------------------------------------------

void TrptOpenedAheadSource::openAhead() {
    // Set before the attempt, so that a failed open also counts as the one the next open() takes.
    m_ahead = true;
    m_error = nullptr;
    try {
        m_source->open();
    } catch (...) {
        // An exception that left the thread's function would end the program, so any kind is kept
        // here for open() to raise.
        m_error = std::current_exception();
    }
}

void TrptOpenedAheadSource::open() {
    if (!m_ahead) {
        m_source->open();
        return;
    }
    // Cleared before the rethrow: the stored error is raised once, and a later open() goes to the
    // source itself.
    m_ahead = false;
    if (m_error) {
        std::rethrow_exception(std::exchange(m_error, nullptr));
    }
}

const TrptADOQuery* firstFetchedQuery(const TrptReport& report) {
    for (const auto& page : report.Pages()) {
        const TrptBand* band = page->findBand(TrptBandType::btMasterData);
        if (band == nullptr || band->DataSet().isEmpty()) {
            continue;
        }
        // A name that leads to no ADO query gives null here, and the search goes on with the next
        // page.
        if (const auto* query =
                dynamic_cast<const TrptADOQuery*>(report.FindDataSet(band->DataSet()))) {
            return query;
        }
    }
    return nullptr;
}

// --- TrptFetchRun ------------------------------------------------------------------------------

int TrptFetchRun::push(TrptFetchedRow row, const std::atomic<bool>& cancel) {
    // Takes over the rows the reader is done with, so that they are freed after the unlock and the
    // reader is not held up meanwhile.
    std::vector<TrptFetchedRow> spent;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_rows.size() >= MaxBuffered) {
        // Once full at 4096 rows, the writer sleeps until 2048 or fewer are left. It can then add
        // about 2048 rows in one go, instead of changing places with the reader at every row.
        m_changed.wait(lock, [&] { return m_rows.size() <= MaxBuffered / 2 || cancel.load(); });
    }
    if (cancel.load()) {
        // The row is dropped. 0 cannot be mistaken for a count, since a stored row gives at least
        // 1.
        return 0;
    }
    m_rows.push_back(std::move(row));
    const int buffered = static_cast<int>(m_rows.size());
    spent.swap(m_spent);
    lock.unlock();
    m_changed.notify_all();
    return buffered;  // the rows read are freed here, by the thread that made them
}

void TrptFetchRun::setColumns(std::vector<TrptFetchedColumn> columns) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_columns = std::move(columns);
}

void TrptFetchRun::finish(QString error) {
    {
        // End and error change under one lock, so a reader that sees the run ended also sees why.
        // An empty error means a normal end.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_ended = true;
        m_error = std::move(error);
    }
    m_changed.notify_all();
}

void TrptFetchRun::wakeAll() {
    m_changed.notify_all();
}

int TrptFetchRun::available() const {
    // Only the reader removes rows, so a count above 0 still holds when the reader acts on it,
    // while a 0 may be out of date at once.
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(m_rows.size());
}

bool TrptFetchRun::ended() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ended;
}

void TrptFetchRun::waitReady() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The end counts as well as a row, or a query without rows would keep the reader here forever.
    m_changed.wait(lock, [this] { return !m_rows.empty() || m_ended; });
}

QString TrptFetchRun::error() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_error;
}

std::vector<TrptFetchedColumn> TrptFetchRun::columns() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_columns;
}

const TrptFetchedRow& TrptFetchRun::front() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Rows are only appended behind the front while the reader holds it, and a deque keeps the
    // element where it is when others are added at the back.
    return m_rows.front();
}

void TrptFetchRun::pop() {
    // Decided under the lock and acted on after it. Rows leave one at a time and a writer that
    // found the buffer full adds none meanwhile, so the size cannot skip the halfway mark on its
    // way down.
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_rows.empty()) {
            // Freed by the fetch thread at its next push(): their memory came from its heap, and
            // handing it back there costs the reader nothing.
            m_spent.push_back(std::move(m_rows.front()));
            m_rows.pop_front();
            // A full buffer wakes the fetch thread only once half of it is read, not at every row.
            wake = m_rows.size() == MaxBuffered / 2;
        }
    }
    if (wake) {
        m_changed.notify_all();
    }
}

// --- TrptFetchedDataSet ------------------------------------------------------------------------

TrptFetchRun* TrptFetchedDataSet::pendingRun() const {
    if (m_active) {
        return m_current.get();
    }
    return m_next < m_runs.size() ? m_runs[m_next].get() : nullptr;
}

void TrptFetchedDataSet::open() {
    close();
    if (m_next >= m_runs.size()) {
        throw dataError(
            QStringLiteral("%1: the query was opened more often than it was run").arg(m_name));
    }
    // close() does not turn m_next back, because popped rows are gone and a run can be read only
    // once. With three runs, the third open() takes m_runs[2] and a fourth one throws.
    m_current = m_runs[m_next++];
    m_current->waitReady();
    // Only a failure before the first row is thrown here. If rows did arrive, the dataset opens,
    // and the error comes up once they have been read.
    if (m_current->available() == 0 && !m_current->error().isEmpty()) {
        const QString error = m_current->error();
        m_current.reset();
        throw dataError(error);
    }
    m_active = true;
    m_position = 0;
    m_errorRaised = false;
    // run() sets the columns before it pushes the first row, so they are complete as soon as a row
    // is there.
    m_columnList = m_current->columns();
    m_front = m_current->available() > 0 ? &m_current->front() : nullptr;
}

void TrptFetchedDataSet::close() {
    m_active = false;
    m_front = nullptr;
    m_current.reset();
    m_columns.clear();
    m_columnList.clear();
    m_position = 0;
}

bool TrptFetchedDataSet::eof() const {
    if (!m_active) {
        return true;
    }
    if (m_front != nullptr) {
        return false;  // the row in front stays until next()
    }
    // The one place where stepping through the rows can wait: no row is at hand, and only a new
    // one or the end of the run can give the answer.
    m_current->waitReady();
    if (m_current->available() == 0 && !m_current->error().isEmpty() && !m_errorRaised) {
        // The failure is thrown by the first eof() that meets it; later calls just report the end.
        m_errorRaised = true;
        throw dataError(m_current->error());
    }
    if (m_current->available() == 0) {
        return true;
    }
    m_front = &m_current->front();
    return false;
}

void TrptFetchedDataSet::next() {
    if (eof()) {
        return;
    }
    // Dropped before pop(), which moves the row out from under this pointer.
    m_front = nullptr;
    m_current->pop();
    ++m_position;
    // The next row's fields without a lock for each of them, when it is there already.
    if (m_current->available() > 0) {
        m_front = &m_current->front();
        return;
    }
    // Never waits here: whether a row follows is asked by eof(), when the rows allow it.
    if (m_current->available() == 0 && m_current->ended() && !m_current->error().isEmpty()) {
        // The query failed after the rows read so far: the layout reports it and stops.
        throw dataError(m_current->error());
    }
}

int TrptFetchedDataSet::recNo() const {
    if (!m_active) {
        return 0;
    }
    // A row in front makes the number one more than the rows passed. After the last of three rows
    // it stays 3, and an empty run gives 0. While the next row is still on its way, it is the
    // number of the row just left.
    return m_front != nullptr || m_current->available() > 0 ? m_position + 1 : m_position;
}

int TrptFetchedDataSet::fieldIndex(const QString& alias) const {
    if (!m_active) {
        return -1;
    }
    if (const auto found = m_columns.constFind(alias); found != m_columns.constEnd()) {
        return *found;
    }
    // The resolver may be unset, and calling an empty std::function throws. Without a resolver, or
    // when it gives nothing, the alias itself is taken as the column's name.
    QString column = m_columnOf ? m_columnOf(alias) : QString();
    if (column.isEmpty()) {
        column = alias;
    }
    int index = -1;
    for (std::size_t i = 0; i < m_columnList.size(); ++i) {
        if (m_columnList[i].Name.compare(column, Qt::CaseInsensitive) == 0) {
            index = static_cast<int>(i);
            break;
        }
    }
    // A miss is kept as -1 too. The key is the spelling as asked, so "Name" and "NAME" take an
    // entry each.
    m_columns.insert(alias, index);
    return index;
}

TrptFieldKind TrptFetchedDataSet::fieldKind(int index) const {
    // An index of -1 gives Other. No current row is needed, as kinds belong to the run's column
    // list.
    return index >= 0 && index < static_cast<int>(m_columnList.size())
               ? m_columnList[static_cast<std::size_t>(index)].Kind
               : TrptFieldKind::Other;
}

// The common way to a field of the current row, without waiting. Null stands for a closed dataset,
// an index out of range or no row at hand, and the two readers below turn it into the null value
// and empty text. m_active is tested first because m_current is null while closed.
const TrptFetchedField* TrptFetchedDataSet::field(int index) const {
    if (!m_active || index < 0 || (m_front == nullptr && m_current->available() == 0)) {
        return nullptr;
    }
    if (m_front == nullptr) {
        m_front = &m_current->front();
    }
    const TrptFetchedRow& row = *m_front;
    return index < static_cast<int>(row.size()) ? &row[static_cast<std::size_t>(index)] : nullptr;
}

TrptValue TrptFetchedDataSet::fieldValue(int index) const {
    const TrptFetchedField* f = field(index);
    return f != nullptr ? f->Value : TrptValue();
}

QString TrptFetchedDataSet::fieldText(int index) const {
    const TrptFetchedField* f = field(index);
    return f != nullptr ? f->Text : QString();
}

// --- TrptQueryFetcher --------------------------------------------------------------------------

TrptQueryFetcher::~TrptQueryFetcher() {
    cancel();
    wait();
}

void TrptQueryFetcher::start(Notify notify) {
    // Stored before the thread starts, so the thread can read it without a lock. Call start()
    // once: assigning over a thread that is still joinable ends the program.
    m_notify = std::move(notify);
    m_thread = std::thread([this] { run(); });
}

void TrptQueryFetcher::cancel() {
    m_cancel.store(true, std::memory_order_release);
    for (const Job& job : m_jobs) {
        job.Run->wakeAll();
    }
}

void TrptQueryFetcher::wait() {
    // Makes a second wait(), or one without a start(), do nothing.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TrptQueryFetcher::run() {
    const auto notify = [this] {
        if (m_notify) {
            m_notify();
        }
    };
    for (const Job& job : m_jobs) {
        if (m_cancel.load(std::memory_order_acquire)) {
            // A run that never started must still be finished, or a reader in waitReady() would
            // not come back. The text makes open() throw, so the run does not pass for a query
            // without rows.
            job.Run->finish(QStringLiteral("cancelled"));
            continue;
        }
        try {
            job.Source->open();
            job.Run->setColumns(job.Source->columns());
            // Counts only rows that find more than two buffered, as the test below settles the
            // others first. With nothing read meanwhile, rows 1 and 2 notify, then row 66 (count
            // 64), then row 130.
            int sinceNews = 0;
            while (!job.Source->eof() && !m_cancel.load(std::memory_order_acquire)) {
                TrptFetchedRow row = job.Source->row();
                const int buffered = job.Run->push(std::move(row), m_cancel);
                if (buffered == 0) {
                    break;
                }
                // The reader keeps one row ahead and opens the run with two at hand: with no more
                // than two rows buffered it may be waiting for just this one (page 1 waits so for
                // its second row), and it is told at once; otherwise now and then.
                if (buffered <= 2 || ++sinceNews % 64 == 0) {
                    notify();
                }
                // Comes after the push and the news, so the reader already has this row while the
                // database fetches the next.
                job.Source->next();
            }
            // Closed before finish(), so the query is done with by the time the reader learns of
            // the end.
            job.Source->close();
            job.Run->finish();
        } catch (const std::exception& error) {
            job.Source->close();
            job.Run->finish(messageOf(error));
        }
        notify();
    }
    // Set before the last notify, so that a callback asking finished() then gets true. The release
    // pairs with the acquire there: whoever sees true also sees all that this thread wrote before.
    m_finished.store(true, std::memory_order_release);
    notify();
}

}  // namespace report_engine
