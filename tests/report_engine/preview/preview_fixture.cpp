/*
 * Supplies the machinery the preview tests run on. A global test environment creates the one
 * QApplication before the first test, and the pump functions then run its event loop from inside a
 * test. Test data comes either from a real SQLite file, read through a report template, or from a
 * GatedRowSource, whose reading thread can be stopped at a chosen row while the test's thread
 * looks on. ModalWatcher hangs on the same event loop and answers modal boxes that would otherwise
 * wait for a user.
 */
#include "tests/report_engine/preview/preview_fixture.h"

#include "report_engine/resources/resources.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThread>

namespace preview_test {

namespace {

// Registered by a static initialiser, so linking this code in is enough. GoogleTest owns the
// object and deletes it.
class WidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static rather than locals of SetUp().
        static int argc = 1;
        static char name[] = "report_engine_preview_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QString error;
        ASSERT_TRUE(report_engine::registerReportResources(error)) << error.toStdString();
    }
    // The application is destroyed here, before static objects are torn down at exit.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

}  // namespace

// The condition is tested before the clock, so one that already holds returns true without running
// any event. The limit is looked at only between batches of events, so a handler that blocks can
// overrun it.
bool pumpUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives worker threads a chance to run instead of spinning on an empty event queue.
        QThread::msleep(1);
    }
    return true;
}

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    // With 0 or less no event is processed at all.
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Fills the file through SQLite directly and closes it before the tested connection opens it. The
// connection is declared after the folder, so it is destroyed first.
Database::Database(const std::vector<Row>& rows) {
    const std::string path = m_dir.filePath(QStringLiteral("preview.db")).toStdString();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE T (N INTEGER, Name NVARCHAR(200), Cnt INTEGER)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // One transaction for all the rows; otherwise SQLite would commit each insert separately,
    // which is slow for large row counts.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (const Row& row : rows) {
        const QByteArray name = row.Name.toUtf8();
        sqlite3_bind_int(insert, 1, row.N);
        // SQLITE_TRANSIENT makes SQLite take its own copy, since name lives only for this turn of
        // the loop.
        sqlite3_bind_text(insert, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, row.Count);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    m_connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                     QString::fromStdString(path).toStdU16String());
    m_connection.Open();
}

std::vector<Row> numberedRows(int count) {
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back({i, QStringLiteral("name %1").arg(i), i * 10});
    }
    return rows;
}

// The sql and memo texts go into the XML as they are, so callers must escape markup characters
// themselves. Page attributes replace the whole default set and are not merged with it: a caller
// who gives only a width gets no margins from here.
QByteArray templateXml(const QString& sql, const QString& extraLineMemos,
                       const QString& pageAttributes) {
    const QString page =
        pageAttributes.isEmpty()
            ? QStringLiteral(
                  R"(PaperWidth="100" PaperHeight="100" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10")")
            : pageAttributes;
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1">
  <DataPage Name="Data">
    <ADOQuery Name="Q"><SQL>%1</SQL></ADOQuery>
  </DataPage>
  <ReportPage Name="P" %3>
    <ReportTitle Name="Title" Height="20">
      <Memo Name="TitleText" Left="0" Top="0" Width="200" Height="20" Text="title"/>
    </ReportTitle>
    <PageHeader Name="Header" Height="10">
      <Memo Name="HeaderText" Left="0" Top="0" Width="200" Height="10" Text="header"/>
    </PageHeader>
    <MasterData Name="Data1" Height="10" DataSet="Q">
      <Memo Name="LineNo" Left="0" Top="0" Width="30" Height="10" Text="[Line]"/>
      <Memo Name="Name" Left="30" Top="0" Width="100" Height="10" Text="[Q.&quot;Name&quot;]"/>
      <Memo Name="Count" Left="130" Top="0" Width="50" Height="10" Text="[Q.&quot;Cnt&quot;]"/>
%2
    </MasterData>
  </ReportPage>
</Report>)")
        .arg(sql, extraLineMemos, page)
        .toUtf8();
}

// A failed load marks the test as failed but does not stop it; the report is returned all the same
// and is never null.
std::unique_ptr<report_engine::TrptReport> loadReport(const QByteArray& xml) {
    auto report = std::make_unique<report_engine::TrptReport>();
    EXPECT_TRUE(report->LoadFromData(xml))
        << (report->Errors().isEmpty() ? "" : report->Errors()[0].toText().toStdString());
    return report;
}

// The gate may also be moved while a reader waits: held at row 3, it goes on once the gate is set
// to 5, because the notification makes it compare again.
void GatedRowSource::closeGate(int gateRow) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_gate = static_cast<std::size_t>(gateRow);
    }
    m_changed.notify_all();
}

void GatedRowSource::release() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_gate.reset();
    }
    m_changed.notify_all();
}

void GatedRowSource::waitAt(std::size_t row) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // With the gate at 2, rows 0 and 1 pass and the next() that reaches row 2 blocks. The
    // predicate is checked again on every wake-up, so a spurious one does not let the reader
    // through.
    if (m_gate && row >= *m_gate) {
        m_waiting = true;
        m_changed.wait(lock, [this, row] { return !m_gate || row < *m_gate; });
        m_waiting = false;
    }
}

void GatedRowSource::open() {
    // Counted before the wait, so opens() already includes an open that is still held at the gate.
    ++m_opens;
    waitAt(0);
    m_index = 0;
}

void GatedRowSource::next() {
    // The index moves first, so the wait concerns the row about to be read. A gate equal to the
    // number of rows therefore holds the reader just before it finds the end.
    ++m_index;
    waitAt(m_index);
}

std::vector<report_engine::TrptFetchedColumn> GatedRowSource::columns() const {
    using report_engine::TrptFieldKind;
    return {{QStringLiteral("N"), TrptFieldKind::Integer},
            {QStringLiteral("Name"), TrptFieldKind::Text},
            {QStringLiteral("Cnt"), TrptFieldKind::Integer}};
}

report_engine::TrptFetchedRow GatedRowSource::row() const {
    // There is no range check: call this only while eof() is false. The values follow the order
    // given by columns().
    const Row& row = m_rows[m_index];
    using report_engine::TrptValue;
    return {{TrptValue(row.N), QString::number(row.N)},
            {TrptValue(row.Name), row.Name},
            {TrptValue(row.Count), QString::number(row.Count)}};
}

// Polls every 5 ms. A modal box's own event loop also serves timers, so look() is reached even
// while the code that opened the box is blocked in it.
ModalWatcher::ModalWatcher(std::function<void(QWidget*)> answer) : m_answer(std::move(answer)) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    m_timer.start();
}

std::size_t ModalWatcher::count(const QString& objectName) const {
    return static_cast<std::size_t>(std::count_if(
        m_seen.begin(), m_seen.end(), [&](const Seen& s) { return s.ObjectName == objectName; }));
}

void ModalWatcher::look() {
    QWidget* modal = QApplication::activeModalWidget();
    // A box that stays open is recorded once, not on every tick. m_last is a QPointer and turns
    // null when the box is deleted, so a later box at the same address still counts as new.
    if (modal == nullptr || modal == m_last || !modal->isVisible()) {
        return;
    }
    m_last = modal;
    Seen seen{modal->objectName(), QString::fromLatin1(modal->metaObject()->className()),
              QString()};
    if (auto* list = modal->findChild<QPlainTextEdit*>(QStringLiteral("rptErrorList"))) {
        seen.Text = list->toPlainText();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.Text = box->text();
    }
    // Recorded before it is answered, as the handler may close or delete the box and its texts
    // could no longer be read.
    m_seen.push_back(seen);
    if (m_answer) {
        m_answer(modal);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}

}  // namespace preview_test
