// The report built over a fetch thread and written by a background PDF writer, as report-render
// runs it, against the same report built and written on one thread: the same bytes, the same
// errors, and outputs that fail or stop halfway leave their targets as they were.
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/data/query_fetcher.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_build_job.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/render/pdf_document_writer.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"

#include "database/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace report_engine {
namespace {

const QString Tool = QStringLiteral(REPORT_BINARY_DIR "/bin/report-render");

QByteArray ContentOf(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(missing)");
}

void WriteFile(const QString& file, const QByteArray& content) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
}

// A generated substation of that many breakers and one year.
QString DemoSubstation(const QTemporaryDir& dir, int breakers) {
    const QString path = dir.filePath(QStringLiteral("demo.db"));
    report::demo::TDemoOptions options;
    options.Breakers = breakers;
    options.Years = 1;
    report::demo::WriteDemoDatabase(path.toStdString(), options);
    return path;
}

void Connect(database::TConnection& connection, const QString& sqliteFile) {
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" + sqliteFile.toStdU16String());
    connection.Open();
}

// Builds on this thread alone: the layout reads the query itself.
void BuildSingleThreaded(const TrptReport& report, database::TConnection& connection,
                         TrptPreparedReport& pages) {
    TrptReportBuilder builder(report, pages);
    builder.setDefaultDatabase(&connection);
    if (builder.start()) {
        while (builder.step(50)) {
        }
    }
}

// Builds as report-render does: the query on the job's fetch thread, the layout here in slices,
// waiting for news from the fetch thread when no row is at hand. onComplete gets the number of
// pages that no longer change after every slice.
// prepare sets the job up before it starts.
void BuildPipelined(const TrptReport& report, database::TConnection& connection,
                    TrptPreparedReport& pages, const std::function<void(int)>& onComplete = {},
                    const std::function<void(TrptReportBuildJob&)>& prepare = {}) {
    std::mutex mutex;
    std::condition_variable arrived;
    bool news = false;
    TrptReportBuildJob job(report, pages, &connection);
    if (prepare) {
        prepare(job);
    }
    job.start([&] {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            news = true;
        }
        arrived.notify_one();
    });
    for (;;) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            news = false;
        }
        // Back as soon as one more page is complete, however fast the layout runs.
        const bool going = job.tick(5, job.completePages() + 1);
        if (onComplete) {
            onComplete(job.completePages());
        }
        if (!going) {
            break;
        }
        if (!job.canStep()) {
            // The limit only keeps a broken fetch thread from hanging the suite.
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(arrived.wait_for(lock, std::chrono::minutes(1), [&] { return news; }));
        }
    }
}

// The built-in report over a demo substation of a few hundred breakers (some twenty pages and
// more), built on one thread.
void BuildDemoReport(QTemporaryDir& dir, TrptPreparedReport& pages) {
    database::TConnection connection;
    Connect(connection, DemoSubstation(dir, 300));
    TrptReport report;
    ASSERT_TRUE(report::loadRep28(report));
    BuildSingleThreaded(report, connection, pages);
    ASSERT_TRUE(pages.errors().isEmpty());
    ASSERT_GE(pages.pageCount(), 20);
}

QByteArray PdfOf(const TrptPreparedReport& pages) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("single.pdf"));
    QString error;
    EXPECT_TRUE(writePdf(pages, file, error)) << error.toStdString();
    return ContentOf(file);
}

struct ToolRun {
    int Code = -1;
    QString Errors;
};

ToolRun RunTool(const QStringList& arguments, std::optional<rlim_t> fileSizeLimit = {}) {
    QProcess process;
    if (fileSizeLimit) {
        // The system refuses to let a file grow past the limit (EFBIG), as a full disk would.
        const rlim_t limit = *fileSizeLimit;
        process.setChildProcessModifier([limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    }
    process.start(Tool, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    ToolRun run;
    run.Errors = QString::fromUtf8(process.readAllStandardError());
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The built-in report over a substation of several dozen pages, with its page cache of a few
// pages, so that pages go to the cache file while the outputs still take them: built over the
// fetch thread and written in the background, in the process and by report-render, it gives the
// bytes of the single-threaded build written on one thread.
TEST(ReportPipeline, WritesTheBytesOfTheSingleThreadedBuild) {
    QTemporaryDir dir;
    const QString db = DemoSubstation(dir, 400);
    database::TConnection connection;
    Connect(connection, db);
    TrptReport report;
    ASSERT_TRUE(report::loadRep28(report));
    TrptPreviewOptions preview = report.PreviewOptions();
    preview.SetPagesInCache(3);
    report.SetPreviewOptions(preview);

    TrptPreparedReport single;
    BuildSingleThreaded(report, connection, single);
    ASSERT_TRUE(single.errors().isEmpty()) << single.errors().join(u'\n').toStdString();
    ASSERT_GE(single.pageCount(), 20);
    const QByteArray expectedPdf = PdfOf(single);
    const QByteArray expectedText = preparedText(single);
    ASSERT_TRUE(expectedPdf.startsWith("%PDF-"));

    // In the process: each page to the outputs as soon as it is complete.
    const QString pdfFile = dir.filePath(QStringLiteral("pipelined.pdf"));
    const QString textFile = dir.filePath(QStringLiteral("pipelined.txt"));
    TrptPreparedReport pipelined;
    TrptPdfOutput pdf(pdfFile);
    pdf.setBackgroundWriting(true);
    TrptTextOutput text(textFile);
    ASSERT_TRUE(pdf.begin()) << pdf.errorString().toStdString();
    ASSERT_TRUE(text.begin()) << text.errorString().toStdString();
    int streamed = 0;
    int builtWhenPageOneWent = 0;
    bool outputsOk = true;
    const auto stream = [&](int upTo) {
        for (; streamed < upTo; ++streamed) {
            if (streamed == 0) {
                builtWhenPageOneWent = pipelined.pageCount();
            }
            const auto page = pipelined.pageAt(streamed);
            outputsOk = outputsOk && pdf.addPage(page) && text.addPage(*page, streamed + 1);
        }
    };
    BuildPipelined(report, connection, pipelined, stream);
    ASSERT_TRUE(pipelined.errors().isEmpty()) << pipelined.errors().join(u'\n').toStdString();
    ASSERT_EQ(pipelined.pageCount(), single.pageCount());
    // Page 1 reached the outputs while the build ran, not at its end.
    EXPECT_LT(builtWhenPageOneWent, pipelined.pageCount() / 2);
    stream(pipelined.pageCount());
    ASSERT_TRUE(outputsOk) << pdf.errorString().toStdString() << text.errorString().toStdString();
    ASSERT_TRUE(pdf.finish(pipelined)) << pdf.errorString().toStdString();
    ASSERT_TRUE(text.finish()) << text.errorString().toStdString();
    EXPECT_TRUE(ContentOf(pdfFile) == expectedPdf);
    EXPECT_TRUE(ContentOf(textFile) == expectedText);

    // The tool, with every output at once.
    const QString toolPdf = dir.filePath(QStringLiteral("tool.pdf"));
    const QString toolText = dir.filePath(QStringLiteral("tool.txt"));
    const ToolRun run =
        RunTool({QStringLiteral("--provider"), QStringLiteral("SQLite"), QStringLiteral("--server"),
                 db, QStringLiteral("--pdf"), toolPdf, QStringLiteral("--text"), toolText});
    ASSERT_EQ(run.Code, 0) << run.Errors.toStdString();
    // The template's own page cache (not the 3 pages above) lays out the same pages.
    EXPECT_TRUE(ContentOf(toolPdf) == expectedPdf);
    EXPECT_TRUE(ContentOf(toolText) == expectedText);
}

// A table whose query gives rows one by one (no sort) and fails at row failAt with SQLite's
// "integer overflow" (abs of the smallest integer), after pages of rows have been laid out.
QString FailingTable(const QTemporaryDir& dir, int rows, int failAt) {
    const QString path = dir.filePath(QStringLiteral("failing.db"));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE T (N INTEGER PRIMARY KEY, Name TEXT, Cnt INTEGER);"
                           "BEGIN",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    for (int n = 1; n <= rows; ++n) {
        const std::string name = "name " + std::to_string(n);
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, n == failAt ? INT64_MIN : n);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return path;
}

QByteArray LinesTemplate() {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1">
  <DataPage Name="Data">
    <ADOQuery Name="Q"><SQL>SELECT N, Name, ABS(Cnt) AS Cnt FROM T ORDER BY N</SQL></ADOQuery>
  </DataPage>
  <ReportPage Name="P" PaperWidth="100" PaperHeight="100" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <MasterData Name="Data1" Height="10" DataSet="Q">
      <Memo Name="Name" Left="0" Top="0" Width="100" Height="10" Text="[Q.&quot;Name&quot;]"/>
      <Memo Name="Count" Left="100" Top="0" Width="50" Height="10" Text="[Q.&quot;Cnt&quot;]"/>
    </MasterData>
  </ReportPage>
</Report>)");
}

// A query that fails after some pages: the error arrives on the fetch thread after the rows before
// it, and reaches the build's errors, and the user, as the single-threaded build reports it; the
// pages before it are the same, and report-render writes nothing.
TEST(ReportPipeline, AQueryFailingMidReportReportsWhatTheSingleThreadedBuildReports) {
    QTemporaryDir dir;
    const QString db = FailingTable(dir, 900, 700);
    const QString templateFile = dir.filePath(QStringLiteral("lines.xml"));
    WriteFile(templateFile, LinesTemplate());
    TrptReport report;
    ASSERT_TRUE(report.LoadFromFile(templateFile));
    database::TConnection connection;
    Connect(connection, db);

    TrptPreparedReport single;
    BuildSingleThreaded(report, connection, single);
    ASSERT_EQ(single.errors().size(), 1);
    ASSERT_TRUE(single.errors()[0].contains(QStringLiteral("integer overflow")))
        << single.errors()[0].toStdString();
    ASSERT_GE(single.pageCount(), 5);  // failed mid-report, not at the query's start

    TrptPreparedReport pipelined;
    BuildPipelined(report, connection, pipelined);
    EXPECT_EQ(pipelined.errors(), single.errors());
    ASSERT_EQ(pipelined.pageCount(), single.pageCount());
    for (int p = 0; p < single.pageCount(); ++p) {
        const auto a = single.pageAt(p);
        const auto b = pipelined.pageAt(p);
        ASSERT_EQ(a->Items.size(), b->Items.size()) << p;
        for (std::size_t i = 0; i < a->Items.size(); ++i) {
            EXPECT_EQ(a->Items[i].Text, b->Items[i].Text) << p << ' ' << i;
        }
    }

    const QString pdfFile = dir.filePath(QStringLiteral("out.pdf"));
    const QString textFile = dir.filePath(QStringLiteral("out.txt"));
    WriteFile(pdfFile, "old pdf");
    WriteFile(textFile, "old text");
    const ToolRun run =
        RunTool({QStringLiteral("--template"), templateFile, QStringLiteral("--provider"),
                 QStringLiteral("SQLite"), QStringLiteral("--server"), db, QStringLiteral("--pdf"),
                 pdfFile, QStringLiteral("--text"), textFile});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("report-render: ") + single.errors()[0] + u'\n'))
        << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("nothing was written")))
        << run.Errors.toStdString();
    EXPECT_EQ(ContentOf(pdfFile), QByteArray("old pdf"));
    EXPECT_EQ(ContentOf(textFile), QByteArray("old text"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

// Counts the opens of the source it passes everything to.
class CountingSource : public TrptRowSource {
public:
    explicit CountingSource(std::unique_ptr<TrptRowSource> source) : m_source(std::move(source)) {}
    void open() override {
        ++Opens;
        m_source->open();
    }
    bool eof() const override { return m_source->eof(); }
    void next() override { m_source->next(); }
    void close() override { m_source->close(); }
    std::vector<TrptFetchedColumn> columns() const override { return m_source->columns(); }
    TrptFetchedRow row() const override { return m_source->row(); }
    QString columnOf(const QString& alias) const override { return m_source->columnOf(alias); }
    int Opens = 0;

private:
    std::unique_ptr<TrptRowSource> m_source;
};

// The first query opened ahead of the build, on a thread of its own while the host goes on, as
// report-render does: the build gives the pages and the errors of the build whose fetch thread
// opens it, whether the query gives all its rows, fails at its first step or fails later, and
// over two passes the second pass opens the query again.
TEST(ReportPipeline, AQueryOpenedAheadBuildsAsOneOpenedByTheFetchThread) {
    QTemporaryDir dir;
    const QString db = FailingTable(dir, 600, 450);
    struct Case {
        const char* Name;
        const char* Sql;
        bool DoublePass;
        const char* Error;  // in the build's one error; null for none
    };
    const Case cases[] = {
        {"every row", "SELECT N, Name, Cnt FROM T WHERE N &lt; 450 ORDER BY N", false, nullptr},
        {"two passes", "SELECT N, Name, Cnt FROM T WHERE N &lt; 450 ORDER BY N", true, nullptr},
        {"no such table", "SELECT N, Name, Cnt FROM Missing", false,
         "unknown table or view Missing"},
        {"failing at the first row", "SELECT N, Name, ABS(Cnt) AS Cnt FROM T WHERE N &gt;= 450",
         false, "integer overflow"},
        {"failing later", "SELECT N, Name, ABS(Cnt) AS Cnt FROM T ORDER BY N", false,
         "integer overflow"},
        {"failing later, two passes", "SELECT N, Name, ABS(Cnt) AS Cnt FROM T ORDER BY N", true,
         "integer overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray xml = LinesTemplate();
        xml.replace("SELECT N, Name, ABS(Cnt) AS Cnt FROM T ORDER BY N", c.Sql);
        if (c.DoublePass) {
            xml.replace("<Report Version=\"1\">",
                        "<Report Version=\"1\">\n  <EngineOptions DoublePass=\"1\"/>");
        }
        const QString templateFile = dir.filePath(QStringLiteral("case.xml"));
        WriteFile(templateFile, xml);
        TrptReport report;
        ASSERT_TRUE(report.LoadFromFile(templateFile));
        ASSERT_EQ(report.EngineOptions().DoublePass(), c.DoublePass);
        const TrptADOQuery* query = firstFetchedQuery(report);
        ASSERT_NE(query, nullptr);
        ASSERT_EQ(query->Name(), QStringLiteral("Q"));

        database::TConnection plainConnection;
        Connect(plainConnection, db);
        TrptPreparedReport plain;
        BuildPipelined(report, plainConnection, plain);

        database::TConnection connection;
        Connect(connection, db);
        auto counting = std::make_unique<CountingSource>(makeQueryRowSource(*query, &connection));
        CountingSource* const counted = counting.get();
        TrptOpenedAheadSource ahead(std::move(counting));
        std::thread early([&ahead] { ahead.openAhead(); });
        early.join();
        EXPECT_TRUE(ahead.openedAhead());
        EXPECT_EQ(counted->Opens, 1);
        TrptPreparedReport pages;
        BuildPipelined(report, connection, pages, {}, [&ahead](TrptReportBuildJob& job) {
            job.setRowSource(QStringLiteral("q"), &ahead);  // names match without case
        });
        EXPECT_FALSE(ahead.openedAhead());

        EXPECT_EQ(pages.errors(), plain.errors());
        if (c.Error == nullptr) {
            EXPECT_TRUE(pages.errors().isEmpty()) << pages.errors().join(u'\n').toStdString();
            EXPECT_GE(pages.pageCount(), 5);
        } else {
            ASSERT_EQ(pages.errors().size(), 1);
            EXPECT_TRUE(pages.errors()[0].contains(QString::fromUtf8(c.Error)))
                << pages.errors()[0].toStdString();
        }
        // The early open stood for the first pass's; the second pass opened the query once
        // more. (After an error the fetch thread may or may not have reached the second pass.)
        const int runs = c.DoublePass ? 2 : 1;
        if (c.Error == nullptr) {
            EXPECT_EQ(counted->Opens, runs);
        } else {
            EXPECT_GE(counted->Opens, 1);
            EXPECT_LE(counted->Opens, runs);
        }
        ASSERT_EQ(pages.pageCount(), plain.pageCount());
        for (int p = 0; p < plain.pageCount(); ++p) {
            const auto a = plain.pageAt(p);
            const auto b = pages.pageAt(p);
            ASSERT_EQ(a->Items.size(), b->Items.size()) << p;
            for (std::size_t i = 0; i < a->Items.size(); ++i) {
                EXPECT_EQ(a->Items[i].Text, b->Items[i].Text) << p << ' ' << i;
            }
        }
    }
}

// A device that takes limit bytes and then fails, as a full disk does.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    qint64 taken() const { return m_taken; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        if (m_taken + size > m_limit) {
            setErrorString(QStringLiteral("the device is full"));
            return -1;
        }
        m_taken += size;
        return size;
    }

private:
    qint64 m_limit;
    qint64 m_taken = 0;
};

// A table T of numbered rows (N, Name).
QString NumberedTable(const QTemporaryDir& dir, int rows) {
    const QString path = dir.filePath(QStringLiteral("numbered.db"));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE T (N INTEGER PRIMARY KEY, Name TEXT);"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
        std::to_string(rows) + ") INSERT INTO T SELECT n, 'name ' || n FROM c";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return path;
}

// T (of 200 rows) listed over small pages, with a page cache of two pages: a title on page 1 and
// a summary on the last page, each in the font given. Row 190 keeps the query busy for a while
// (a large join that finds nothing), so that report-render has handed the pages before it to its
// outputs by the time the last page is laid out.
QByteArray ListingTemplate(const QString& titleFont, const QString& summaryFont, bool doublePass) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1">
  <PreviewOptions PagesInCache="2"/>
  <EngineOptions DoublePass="%3"/>
  <DataPage Name="Data">
    <ADOQuery Name="Q"><SQL>SELECT N, Name, CASE WHEN N = 190 THEN (SELECT COUNT(*) FROM T a, T b, T c WHERE c.N &lt;= 25 AND a.N + b.N + c.N = -1) END AS Slow FROM T ORDER BY N</SQL></ADOQuery>
  </DataPage>
  <ReportPage Name="P" PaperWidth="100" PaperHeight="100" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <ReportTitle Name="Title1" Height="20">
      <Memo Name="Title" Left="0" Top="0" Width="250" Height="20" Font.Name="%1" Text="Numbered rows"/>
    </ReportTitle>
    <MasterData Name="Data1" Height="10" DataSet="Q">
      <Memo Name="Name" Left="0" Top="0" Width="100" Height="10" Text="[Q.&quot;Name&quot;]"/>
    </MasterData>
    <ReportSummary Name="Summary1" Height="20">
      <Memo Name="Total" Left="0" Top="0" Width="250" Height="20" Font.Name="%2" Text="Page [Page] of [TotalPages]"/>
    </ReportSummary>
  </ReportPage>
</Report>)")
        .arg(titleFont, summaryFont, doublePass ? QStringLiteral("True") : QStringLiteral("False"))
        .toUtf8();
}

// The pages of a PDF as poppler draws them, and its text: what a reader sees, for PDFs whose bytes
// may differ otherwise (the painter's writer orders its fonts differently from run to run).
struct SeenPdf {
    std::vector<QImage> Pages;
    QString Text;
};

SeenPdf Seen(const QString& pdf) {
    QTemporaryDir dir;
    SeenPdf seen;
    QProcess draw;
    draw.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), pdf,
                dir.filePath(QStringLiteral("page"))});
    EXPECT_TRUE(draw.waitForFinished(60000) && draw.exitCode() == 0) << pdf.toStdString();
    const QStringList files =
        QDir(dir.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        seen.Pages.push_back(QImage(dir.filePath(file)));
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.waitForFinished(60000) && text.exitCode() == 0) << pdf.toStdString();
    seen.Text = QString::fromUtf8(text.readAllStandardOutput());
    return seen;
}

// A font with outlines that are not TrueType ones (Debian's fonts-urw-base35): the PDF writer
// leaves it to the painter's writer.
const QString PainterFont = QStringLiteral("Nimbus Sans");
const QString TrueTypeFont = QStringLiteral("Vazir");

// report-render with only streamed outputs lets each page go once they have it. Whatever the
// fonts, its files are those of the single-threaded build that kept every page: a report of
// TrueType fonts gives the same bytes; a font that only the painter's writer takes, met on page 1
// (the pages are kept from there) or on the last page (pages were let go already, so the report
// is built again), gives the same pages, once the counting pass of a double pass too.
TEST(ReportPipeline, StreamedOutputsAloneGiveTheFilesOfTheReportKeptWhateverTheFonts) {
    QTemporaryDir dir;
    const QString db = NumberedTable(dir, 200);
    database::TConnection connection;
    Connect(connection, db);
    struct Case {
        const char* Name;
        QString TitleFont, SummaryFont;
        bool DoublePass;
        int PainterFrom;  // the page (from 1) whose adding tells that the painter is needed; 0
    };
    const Case cases[] = {
        {"TrueType fonts", TrueTypeFont, TrueTypeFont, false, 0},
        {"TrueType fonts, double pass", TrueTypeFont, TrueTypeFont, true, 0},
        {"painter's font on page 1", PainterFont, TrueTypeFont, false, 1},
        {"painter's font on the last page", TrueTypeFont, PainterFont, false, -1},
        {"painter's font on the last page, double pass", TrueTypeFont, PainterFont, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString templateFile = dir.filePath(QStringLiteral("listing.xml"));
        WriteFile(templateFile, ListingTemplate(c.TitleFont, c.SummaryFont, c.DoublePass));
        TrptReport report;
        ASSERT_TRUE(report.LoadFromFile(templateFile));
        TrptPreparedReport single;
        BuildSingleThreaded(report, connection, single);
        ASSERT_TRUE(single.errors().isEmpty()) << single.errors().join(u'\n').toStdString();
        const int pages = single.pageCount();
        ASSERT_GE(pages, 5);
        if (c.DoublePass) {
            EXPECT_EQ(single.pageAt(pages - 1)->Items.back().Text,
                      QStringLiteral("Page %1 of %1").arg(pages));
        }
        const QString expectedPdf = dir.filePath(QStringLiteral("single.pdf"));
        QString error;
        ASSERT_TRUE(writePdf(single, expectedPdf, error)) << error.toStdString();

        // The PDF output tells that it needs the painter as the page with that font is added,
        // not before.
        {
            TrptPdfOutput pdf(dir.filePath(QStringLiteral("told.pdf")));
            ASSERT_TRUE(pdf.begin());
            const int from = c.PainterFrom < 0 ? pages : c.PainterFrom;
            for (int p = 0; p < pages; ++p) {
                ASSERT_TRUE(pdf.addPage(single.pageAt(p)));
                ASSERT_EQ(pdf.needsPainter(), from > 0 && p + 1 >= from) << "page " << p + 1;
            }
        }

        const QString toolPdf = dir.filePath(QStringLiteral("tool.pdf"));
        const QString toolText = dir.filePath(QStringLiteral("tool.txt"));
        const ToolRun run =
            RunTool({QStringLiteral("--template"), templateFile, QStringLiteral("--provider"),
                     QStringLiteral("SQLite"), QStringLiteral("--server"), db,
                     QStringLiteral("--pdf"), toolPdf, QStringLiteral("--text"), toolText});
        ASSERT_EQ(run.Code, 0) << run.Errors.toStdString();
        EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.toStdString();
        // No temporary file of an output is left, a build thrown away included.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({QStringLiteral("listing.xml"), QStringLiteral("numbered.db"),
                               QStringLiteral("single.pdf"), QStringLiteral("tool.pdf"),
                               QStringLiteral("tool.txt")}));
        EXPECT_TRUE(ContentOf(toolText) == preparedText(single));
        if (c.PainterFrom == 0) {
            EXPECT_TRUE(ContentOf(toolPdf) == ContentOf(expectedPdf));
            continue;
        }
        const SeenPdf expected = Seen(expectedPdf);
        const SeenPdf tool = Seen(toolPdf);
        ASSERT_EQ(expected.Pages.size(), static_cast<std::size_t>(pages));
        ASSERT_EQ(tool.Pages.size(), expected.Pages.size());
        for (std::size_t p = 0; p < tool.Pages.size(); ++p) {
            EXPECT_TRUE(tool.Pages[p] == expected.Pages[p]) << "page " << p + 1;
        }
        EXPECT_EQ(tool.Text, expected.Text);
        EXPECT_TRUE(tool.Text.contains(QStringLiteral("Numbered rows")));
    }

    // With an output that reads the pages once the report is built (PNG), every page is kept.
    const QString templateFile = dir.filePath(QStringLiteral("listing.xml"));
    WriteFile(templateFile, ListingTemplate(TrueTypeFont, TrueTypeFont, false));
    TrptReport report;
    ASSERT_TRUE(report.LoadFromFile(templateFile));
    TrptPreparedReport single;
    BuildSingleThreaded(report, connection, single);
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const QString toolText = dir.filePath(QStringLiteral("tool.txt"));
    const ToolRun run =
        RunTool({QStringLiteral("--template"), templateFile, QStringLiteral("--provider"),
                 QStringLiteral("SQLite"), QStringLiteral("--server"), db, QStringLiteral("--text"),
                 toolText, QStringLiteral("--png"), pictures, QStringLiteral("--dpi"),
                 QStringLiteral("20")});
    ASSERT_EQ(run.Code, 0) << run.Errors.toStdString();
    EXPECT_TRUE(ContentOf(toolText) == preparedText(single));
    for (int p = 0; p < single.pageCount(); ++p) {
        const QImage picture(QDir(pictures).filePath(pngPageFileName(p + 1)));
        EXPECT_TRUE(picture == renderPageImage(*single.pageAt(p), 20)) << "page " << p + 1;
    }
}

// The painter's PDF reads every page again: a page that the report let go (or lost from its
// cache) fails the file with the report's reason, and the earlier file stays; the process goes on.
TEST(ReportPipeline, ThePaintersPdfFailsOnAPageLetGo) {
    QTemporaryDir dir;
    const QString db = NumberedTable(dir, 200);
    database::TConnection connection;
    Connect(connection, db);
    const QString templateFile = dir.filePath(QStringLiteral("listing.xml"));
    WriteFile(templateFile, ListingTemplate(TrueTypeFont, PainterFont, false));
    TrptReport report;
    ASSERT_TRUE(report.LoadFromFile(templateFile));
    const QString pdfFile = dir.filePath(QStringLiteral("out.pdf"));
    WriteFile(pdfFile, "old pdf");
    TrptPreparedReport pages;
    TrptPdfOutput pdf(pdfFile);
    ASSERT_TRUE(pdf.begin());
    int streamed = 0;
    const auto stream = [&](int upTo) {
        for (; streamed < upTo; ++streamed) {
            ASSERT_TRUE(pdf.addPage(pages.pageAt(streamed)));
        }
        pages.releasePages(upTo);
    };
    BuildPipelined(report, connection, pages, stream);
    ASSERT_TRUE(pages.errors().isEmpty());
    stream(pages.pageCount());
    ASSERT_TRUE(pdf.needsPainter());
    EXPECT_FALSE(pdf.finish(pages));
    EXPECT_TRUE(
        pdf.errorString().contains(QStringLiteral("page 1 of the report is no longer kept")))
        << pdf.errorString().toStdString();
    EXPECT_EQ(ContentOf(pdfFile), QByteArray("old pdf"));
}

// Page 1 is in the file (the temporary file that becomes it at the end) as soon as the writer has
// written it, whether or not it writes in the background, not once later pages fill a block.
TEST(ReportPipeline, PageOneReachesTheFileWhileTheOtherPagesAreStillToCome) {
    QTemporaryDir dir;
    TrptPreparedReport pages;
    ASSERT_NO_FATAL_FAILURE(BuildDemoReport(dir, pages));
    const QByteArray whole = PdfOf(pages);
    const auto inTheDirectory = [&dir] {
        const QStringList held =
            QDir(dir.path())
                .entryList({QStringLiteral(".early.pdf.*")}, QDir::Files | QDir::Hidden);
        return held.size() == 1 ? ContentOf(dir.filePath(held.front())) : QByteArray();
    };
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "written in the background" : "written on the adding thread");
        const QString pdfFile = dir.filePath(QStringLiteral("early.pdf"));
        TrptPdfOutput pdf(pdfFile);
        pdf.setBackgroundWriting(background);
        ASSERT_TRUE(pdf.begin()) << pdf.errorString().toStdString();
        ASSERT_TRUE(pdf.addPage(pages.pageAt(0))) << pdf.errorString().toStdString();
        QByteArray early;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((early = inTheDirectory()).isEmpty() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(early.startsWith("%PDF-"));
        EXPECT_EQ(early.count("/Type /Page /Parent"), 1);
        for (int p = 1; p < pages.pageCount(); ++p) {
            ASSERT_TRUE(pdf.addPage(pages.pageAt(p))) << pdf.errorString().toStdString();
        }
        ASSERT_TRUE(pdf.finish(pages)) << pdf.errorString().toStdString();
        EXPECT_TRUE(ContentOf(pdfFile) == whole);
        EXPECT_TRUE(inTheDirectory().isEmpty());
        ASSERT_TRUE(QFile::remove(pdfFile));
    }
}

// A device that fills up while pages are being written: with or without the background writer,
// the writing stops with the device's reason (at a later page or at finish()), never as success
// and without hanging the thread that adds the pages.
TEST(ReportPipeline, AFullDeviceStopsTheBackgroundWriterWithItsReason) {
    QTemporaryDir dir;
    TrptPreparedReport pages;
    ASSERT_NO_FATAL_FAILURE(BuildDemoReport(dir, pages));
    const QByteArray whole = PdfOf(pages);

    struct Case {
        qint64 Limit;
        const char* What;
    };
    // Full before page 1 is out, full after a few pages, full only when the fonts go out.
    const Case cases[] = {{100, "at page 1"},
                          {whole.size() / 4, "after some pages"},
                          {whole.size() - 10, "at the end"}};
    enum class Mode { OneThread, WrittenInTheBackground, MadeAndWrittenInTheBackground };
    for (const Case& c : cases) {
        for (const Mode mode :
             {Mode::OneThread, Mode::WrittenInTheBackground, Mode::MadeAndWrittenInTheBackground}) {
            SCOPED_TRACE(std::string(c.What) + ", mode " + std::to_string(static_cast<int>(mode)));
            FillingDevice device(c.Limit);
            TrptPdfDocumentWriter writer;
            writer.setCreator(QStringLiteral("Substation report viewer"));
            writer.setBackgroundWriting(mode != Mode::OneThread);
            ASSERT_TRUE(writer.begin(device));
            bool ok = true;
            for (int p = 0; ok && p < pages.pageCount(); ++p) {
                ok = mode == Mode::MadeAndWrittenInTheBackground ? writer.addPage(pages.pageAt(p))
                                                                 : writer.addPage(*pages.pageAt(p));
            }
            ok = ok && writer.finish();
            EXPECT_FALSE(ok);
            EXPECT_EQ(writer.errorString(), QStringLiteral("the device is full"));
            EXPECT_LE(device.taken(), c.Limit);
        }
    }
    // With room enough, the background writer takes all the bytes, whichever way it gets pages.
    for (const bool shared : {false, true}) {
        FillingDevice roomy(whole.size());
        TrptPdfDocumentWriter writer;
        writer.setCreator(QStringLiteral("Substation report viewer"));
        writer.setBackgroundWriting(true);
        ASSERT_TRUE(writer.begin(roomy));
        for (int p = 0; p < pages.pageCount(); ++p) {
            ASSERT_TRUE(shared ? writer.addPage(pages.pageAt(p)) : writer.addPage(*pages.pageAt(p)))
                << writer.errorString().toStdString();
        }
        EXPECT_TRUE(writer.finish()) << writer.errorString().toStdString();
        EXPECT_EQ(roomy.taken(), whole.size());
    }
}

// report-render's PDF fails partway through the report: the file may not grow past 1 MiB, and the
// report's PDF is larger (pages go out as they are written, so the writing fails while the
// layout goes on). The failure names the system's reason, the earlier PDF stays, and no temporary
// file is left.
TEST(ReportPipeline, APdfThatFailsMidStreamLeavesTheEarlierFile) {
    QTemporaryDir dir;
    const QString db = DemoSubstation(dir, 4000);
    const QString pdfFile = dir.filePath(QStringLiteral("out.pdf"));
    WriteFile(pdfFile, "old pdf");
    const ToolRun run = RunTool({QStringLiteral("--provider"), QStringLiteral("SQLite"),
                                 QStringLiteral("--server"), db, QStringLiteral("--pdf"), pdfFile},
                                rlim_t(1) << 20);
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("File too large"))) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("not written: --pdf ") + pdfFile +
                                    QStringLiteral("; written: nothing")))
        << run.Errors.toStdString();
    EXPECT_EQ(ContentOf(pdfFile), QByteArray("old pdf"));
    // demo.db and the old PDF: no temporary file of the PDF.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

}  // namespace
}  // namespace report_engine
