#pragma once

// What the preview tests share: the widgets application, a small database, a template over it,
// a dataset that can hold a build at a chosen row, and a watcher for modal boxes.

#include "report_engine/data/query_fetcher.h"
#include "report_engine/template/report.h"

#include "database/connection.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace preview_test {

// Runs the event loop until done() holds or a generous limit passes; false when it never held.
// The limit only keeps a broken build from hanging the suite; nothing is timed.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 60000);
void pump(int ms);

struct Row {
    int N = 0;
    QString Name;
    int Count = 0;
};

// A database file with one table T(N, Name, Cnt), and an open connection to it.
class Database {
public:
    explicit Database(const std::vector<Row>& rows);
    database::TConnection& connection() { return m_connection; }

private:
    QTemporaryDir m_dir;
    database::TConnection m_connection;
};

// Rows with the names "name 1", "name 2", ...
std::vector<Row> numberedRows(int count);

// A 100 x 100 mm page (margins 10 mm) with a title, a page header and one 10-unit line per row of
// query Q: [Line], Q."Name" and Q."Cnt". pageXml, when given, replaces the page's opening tag.
QByteArray templateXml(const QString& sql, const QString& extraLineMemos = QString(),
                       const QString& pageAttributes = QString());

std::unique_ptr<report_engine::TrptReport> loadReport(const QByteArray& xml);

// Rows held in memory as the fetch thread reads a query, that can hold a build: open() and next()
// wait while the row about to be read is at or past the gate, until release(). Counts its opens.
class GatedRowSource : public report_engine::TrptRowSource {
public:
    explicit GatedRowSource(std::vector<Row> rows) : m_rows(std::move(rows)) {}

    // Reading row gateRow (0-based; 0 also holds the query's wait before its first row) waits
    // until release().
    void closeGate(int gateRow);
    void release();
    bool waiting() const { return m_waiting.load(); }
    int opens() const { return m_opens.load(); }

    void open() override;
    bool eof() const override { return m_index >= m_rows.size(); }
    void next() override;
    void close() override {}
    std::vector<report_engine::TrptFetchedColumn> columns() const override;
    report_engine::TrptFetchedRow row() const override;
    QString columnOf(const QString&) const override { return QString(); }

private:
    void waitAt(std::size_t row);

    std::vector<Row> m_rows;
    std::size_t m_index = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::size_t> m_gate;
    std::atomic<bool> m_waiting{false};
    std::atomic<int> m_opens{0};
};

// Opens the gate when the test leaves, before the window that waits on it goes.
struct Releaser {
    GatedRowSource& Source;
    ~Releaser() { Source.release(); }
};

// Watches for modal boxes while the test runs its event loop: records each one's object name and
// text, and answers it with the given handler (by default it rejects it).
class ModalWatcher {
public:
    struct Seen {
        QString ObjectName;
        QString ClassName;
        QString Text;  // the error list, or a message box's text
    };

    explicit ModalWatcher(std::function<void(QWidget*)> answer = {});
    const std::vector<Seen>& seen() const { return m_seen; }
    std::size_t count(const QString& objectName) const;

private:
    void look();

    QTimer m_timer;
    std::function<void(QWidget*)> m_answer;
    std::vector<Seen> m_seen;
    QPointer<QWidget> m_last;
};

}  // namespace preview_test
