// report-render: runs a report without a window, for operators' scripts and for tests. The
// connection is the current user's, read as the program reads it, unless given by options; the
// password is never taken from the command line.
//
// Built twice: report-render itself, and report-render-preview (REPORT_RENDER_PREVIEW), which has
// the preview window too. The window needs Qt Widgets, Print Support and SVG, whose loading would
// cost every script run some milliseconds before main(); so report-render hands a command with
// --preview over to report-render-preview, installed beside it, and links none of them.
#include "app/connection_settings.h"
#include "database/connection.h"
#include "database/database_error.h"
#include "platform/hive_file.h"
#include "report/rep28/rep28.h"
#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/data/query_fetcher.h"
#include "report_engine/export/page_range.h"
#ifdef REPORT_RENDER_PREVIEW
#include "report_engine/export/xls_export.h"
#endif
#include "report_engine/export/xls_file.h"
#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/layout_warm_up.h"
#include "report_engine/layout/memo_style.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_build_job.h"
#include "report_engine/layout/text_measurer.h"
#ifdef REPORT_RENDER_PREVIEW
#include "report_engine/preview/preview_support.h"
#endif
#include "report_engine/render/report_writers.h"
#include "report_engine/resources/resources.h"
#include "report_engine/resources/ui_texts.h"
#include "report_engine/template/band.h"
#include "report_engine/template/memo_view.h"
#include "report_engine/template/report.h"
#include "report_engine/template/report_page.h"
#include "report_functions/report_functions.h"
#include "runtime/unicode.h"

#ifdef REPORT_RENDER_PREVIEW
#include <QApplication>
#endif
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char Usage[] =
    "usage: report-render [--template FILE] [connection options] outputs\n"
    "Runs a report (the built-in REP28 unless --template is given) and writes it.\n"
    "\n"
    "Connection (default: the current user's settings, read as the program reads them):\n"
    "  --provider NAME      OLE DB provider name (SQLite, SQLOLEDB, ...)\n"
    "  --database NAME      database name (Initial Catalog)\n"
    "  --server NAME        server name (Data Source; the database file for SQLite)\n"
    "  --user NAME          login name\n"
    "  --password-stdin     read the password from the first line of standard input\n"
    "                       (otherwise from the environment variable REPORT_PASSWORD)\n"
    "Outputs (at least one):\n"
    "  --pdf FILE           the pages as one PDF\n"
    "  --png DIR            one PNG per page (page-001.png, ...)\n"
    "  --dpi N              resolution of the PNG pages (default 96)\n"
    "  --text FILE          one line per printed memo: page, band, object, top, left, text\n"
    "  --xls FILE           the pages as an .xls workbook, one continuous table\n"
    "  --pages LIST         only these pages in the workbook, e.g. 1,3,5-12\n"
    "  --not-continuous     every page's header in the workbook, empty rows dropped\n"
    "  --preview            show the report in the engine's preview window, with the\n"
    "                       program's preview settings (needs a display); the outputs\n"
    "                       above are then optional\n"
    "\n"
    "Exit code 0 on success; otherwise the errors are written to standard error.\n";

struct Options {
    std::optional<QString> Template;
    std::optional<QString> Provider, Database, Server, User;
    bool PasswordFromStdin = false;
    QString Pdf, Png, Text;
    QString Xls, XlsPages;
    bool XlsNotContinuous = false;
    bool Preview = false;
    double Dpi = 96;
};

void printError(const QString& message) {
    std::cerr << "report-render: " << message.toStdString() << '\n';
}

int usageError(const QString& message) {
    printError(message);
    std::cerr << Usage;
    return 2;
}

// Returns the exit code to end with, or nullopt to go on. Every argument is checked before any
// work: an option is known or refused wherever it stands, a value is never taken from the next
// option, and no option is given twice.
std::optional<int> parse(const QStringList& arguments, Options& options) {
    const QStringList valueOptions = {
        QStringLiteral("--template"), QStringLiteral("--provider"), QStringLiteral("--database"),
        QStringLiteral("--server"),   QStringLiteral("--user"),     QStringLiteral("--pdf"),
        QStringLiteral("--png"),      QStringLiteral("--dpi"),      QStringLiteral("--text"),
        QStringLiteral("--xls"),      QStringLiteral("--pages")};
    QStringList seen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == u"--help" || option == u"-h") {
            std::cout << Usage;
            return 0;
        }
        if (option == u"--password" || option.startsWith(u"--password=")) {
            printError(
                QStringLiteral("a password is never taken from the command line; set "
                               "REPORT_PASSWORD or use --password-stdin"));
            return 2;
        }
        const bool flag = option == u"--password-stdin" || option == u"--preview" ||
                          option == u"--not-continuous";
        if (!flag && !valueOptions.contains(option)) {
            return usageError(option.startsWith(u'-')
                                  ? QStringLiteral("unknown option %1").arg(option)
                                  : QStringLiteral("unexpected argument %1").arg(option));
        }
        if (seen.contains(option)) {
            return usageError(QStringLiteral("%1 is given twice").arg(option));
        }
        seen << option;
        if (flag) {
            (option == u"--preview"          ? options.Preview
             : option == u"--not-continuous" ? options.XlsNotContinuous
                                             : options.PasswordFromStdin) = true;
            continue;
        }
        // A file named like an option can still be given as ./--name.
        if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(u"--")) {
            return usageError(i + 1 >= arguments.size()
                                  ? QStringLiteral("%1 needs a value").arg(option)
                                  : QStringLiteral("%1 needs a value, not the option %2")
                                        .arg(option, arguments[i + 1]));
        }
        const QString value = arguments[++i];
        if (option == u"--template") {
            options.Template = value;
        } else if (option == u"--provider") {
            options.Provider = value;
        } else if (option == u"--database") {
            options.Database = value;
        } else if (option == u"--server") {
            options.Server = value;
        } else if (option == u"--user") {
            options.User = value;
        } else if (option == u"--pdf") {
            options.Pdf = value;
        } else if (option == u"--png") {
            options.Png = value;
        } else if (option == u"--text") {
            options.Text = value;
        } else if (option == u"--xls") {
            options.Xls = value;
        } else if (option == u"--pages") {
            // The form of the list is checked now, the page numbers once the report is built.
            const auto list = report_engine::TrptPageList::parse(value, INT_MAX);
            if (!list.ok()) {
                return usageError(
                    QStringLiteral("--pages %1 is no list of pages such as 1,3,5-12").arg(value));
            }
            options.XlsPages = value;
        } else if (option == u"--dpi") {
            bool ok = false;
            options.Dpi = value.toDouble(&ok);
            if (!ok || !(options.Dpi >= 1 && options.Dpi <= 2400)) {
                printError(
                    QStringLiteral("--dpi needs a number from 1 to 2400, not %1").arg(value));
                return 2;
            }
        }
    }
    if (options.Pdf.isEmpty() && options.Png.isEmpty() && options.Text.isEmpty() &&
        options.Xls.isEmpty() && !options.Preview) {
        return usageError(QStringLiteral("nothing to write: give --pdf, --png, --text or --xls"));
    }
    if (options.Xls.isEmpty() && (!options.XlsPages.isEmpty() || options.XlsNotContinuous)) {
        return usageError(QStringLiteral("--pages and --not-continuous go with --xls"));
    }
    return std::nullopt;
}

// The file a path names once its links and its folder's are followed, for comparing outputs.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) {
        return info.canonicalFilePath();
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

bool isDevice(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// What can be known about the outputs before the report is built: a file output is no folder and
// its folder exists, the pictures' folder is a folder, and no two outputs write the same file.
// Returns the problem, or an empty text.
QString checkOutputs(const Options& options) {
    struct FileOutput {
        const char* Option;
        QString Path;
    };
    const FileOutput files[] = {
        {"--pdf", options.Pdf}, {"--text", options.Text}, {"--xls", options.Xls}};
    for (const FileOutput& output : files) {
        if (output.Path.isEmpty()) {
            continue;
        }
        const QFileInfo info(output.Path);
        if (info.isDir()) {
            return QStringLiteral("%1 %2 is a folder; give a file").arg(output.Option, output.Path);
        }
        if (!QFileInfo(info.absolutePath()).isDir()) {
            return QStringLiteral("%1 %2: the folder %3 does not exist")
                .arg(output.Option, output.Path, info.absolutePath());
        }
    }
    if (!options.Png.isEmpty()) {
        const QFileInfo info(options.Png);
        if (info.exists() && !info.isDir()) {
            return QStringLiteral("--png %1 is not a folder").arg(options.Png);
        }
    }
    if (!options.Pdf.isEmpty() && !options.Text.isEmpty() && !isDevice(options.Pdf) &&
        resolvedPath(options.Pdf) == resolvedPath(options.Text)) {
        return QStringLiteral("--pdf and --text name the same file %1").arg(options.Text);
    }
    for (const QString& other : {options.Pdf, options.Text}) {
        if (!options.Xls.isEmpty() && !other.isEmpty() && !isDevice(options.Xls) &&
            resolvedPath(options.Xls) == resolvedPath(other)) {
            return QStringLiteral("--xls and another output name the same file %1").arg(other);
        }
    }
    if (!options.Png.isEmpty()) {
        const QString folder = resolvedPath(options.Png);
        for (const FileOutput& output : files) {
            if (output.Path.isEmpty()) {
                continue;
            }
            const QString file = resolvedPath(output.Path);
            if (file == folder) {
                return QStringLiteral("%1 and --png name the same path %2")
                    .arg(output.Option, output.Path);
            }
            static const QRegularExpression page(QStringLiteral("^page-\\d{3,}\\.png$"));
            if (QFileInfo(file).absolutePath() == folder &&
                page.match(QFileInfo(file).fileName()).hasMatch()) {
                return QStringLiteral("%1 %2 is a page picture that --png writes")
                    .arg(output.Option, output.Path);
            }
        }
    }
    return {};
}

// Wipes the credentials however the function leaves.
struct Credentials {
    ~Credentials() {
        runtime::SecureWipe(User);
        runtime::SecureWipe(Password);
    }
    std::u16string User;
    std::u16string Password;
};

// Fills error with what a script is told when the connection fails.
bool connect(const Options& options, database::TConnection& connection, QString& error) {
    std::u16string provider, databaseName, server;
    Credentials credentials;
    const bool fromOptions = options.Provider || options.Database || options.Server || options.User;
    if (fromOptions) {
        provider = options.Provider.value_or(QString()).toStdU16String();
        databaseName = options.Database.value_or(QString()).toStdU16String();
        server = options.Server.value_or(QString()).toStdU16String();
        credentials.User = options.User.value_or(QString()).toStdU16String();
    } else {
        // The settings read as empty text when the hive cannot be read; a script needs the reason
        // (a malformed line, a file that is not a regular one), not a provider that is not found.
        platform::THiveDocument hive;
        std::u16string hiveError;
        if (!platform::THiveFile(platform::THiveFile::DefaultPath()).Load(hive, hiveError)) {
            error = QStringLiteral("cannot read the connection settings: %1")
                        .arg(QString::fromStdU16String(hiveError));
            return false;
        }
        try {
            app::ReadConnectionSettings(provider, databaseName, server, credentials.User,
                                        credentials.Password);
        } catch (const std::exception& failure) {
            error = QStringLiteral("cannot read the connection settings: %1")
                        .arg(QString::fromUtf8(failure.what()));
            return false;
        }
    }
    if (options.PasswordFromStdin) {
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        credentials.Password = QString::fromStdString(line).toStdU16String();
        runtime::SecureWipe(line);
    } else if (fromOptions) {
        if (const char* password = std::getenv("REPORT_PASSWORD"); password != nullptr) {
            credentials.Password = QString::fromUtf8(password).toStdU16String();
        }
    }
    try {
        connection.Close();
        connection.SetConnectionString(app::BuildConnectionString(provider, databaseName, server));
        connection.Open(credentials.User, credentials.Password);
    } catch (const database::EDatabaseError& failure) {
        error = QStringLiteral("cannot connect to the database: %1")
                    .arg(QString::fromStdU16String(failure.Message()));
        return false;
    }
    return true;
}

// The workbook as the .xls filter writes it with its defaults, without its dialogs.
bool writeXls(const report_engine::TrptPreparedReport& prepared, const Options& options,
              bool terminal, QString& error) {
    QList<int> pages;
    if (options.XlsPages.isEmpty()) {
        for (int i = 0; i < prepared.pageCount(); ++i) {
            pages.append(i);
        }
    } else {
        const auto list =
            report_engine::TrptPageList::parse(options.XlsPages, prepared.pageCount());
        if (!list.ok()) {
            error = QStringLiteral("--pages %1: the report has pages 1 to %2")
                        .arg(options.XlsPages)
                        .arg(prepared.pageCount());
            return false;
        }
        pages = list.Pages;
    }
    report_engine::TrptXlsGridOptions grid;
    grid.SuppressPageHeadersFooters = !options.XlsNotContinuous;
    grid.EmptyLines = !options.XlsNotContinuous;
    grid.SheetName = report_engine::TrptUiTexts::instance().text(QStringLiteral("ExportSheetName"),
                                                                 QStringLiteral("Report"));
    report_engine::TrptXlsGridResult result;
    const auto progress = [terminal](int done, int count) {
        if (terminal) {
            std::fprintf(stderr, "\rXLS: step %d of %d%s", done, count, done == count ? "\n" : "");
        }
        return true;
    };
    if (!report_engine::saveXlsFile(prepared, pages, grid, options.Xls, error, progress, &result)) {
        return false;
    }
    if (result.Sheets > 1) {
        std::cerr << "report-render: the table has more rows than one sheet holds; it goes on in "
                  << result.Sheets << " sheets, each starting with the column header\n";
    }
    return true;
}

// Qt's own messages go to standard error as usual, except the notice that a headless session has
// no runtime folder: harmless here, and noise in a script's error output.
void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    std::cerr << qFormatLogMessage(type, context, message).toStdString() << '\n';
}

// Layout slices between two looks at the finished pages, in milliseconds.
constexpr int SliceMs = 10;

// Every output is committed (renamed into place, or written through to its device) and the page
// cache's file has no name: what is left is memory, which the system takes back faster than
// freeing it object by object would (the prepared report, the caches, Qt's font engines).
[[noreturn]] void leave() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

#ifdef REPORT_RENDER_PREVIEW
// The window that template authors look at; build errors show in its error box.
int showPreview(report_engine::TrptReport& report, database::TConnection& connection) {
    QString error;
    if (!report_engine::installQtTranslations(*QCoreApplication::instance(), error)) {
        printError(error);  // the print dialog stays in English
    }
    // As the program shows its report, so that an author sees what the operators will.
    report.PreviewOptions().SetButtons(59817);
    report.PreviewOptions().SetShowCaptions(true);
    report.PreviewOptions().SetAllowEdit(false);
    report_engine::TrptADOComponents adapter;
    adapter.SetDefaultDatabase(&connection);
    // The preview's Save menu offers every filter that exists, as in the program.
    report_engine::TrptXLSExport xlsExport;
    report.ShowReport(true);
    return 0;
}
#else
// The same command, run by report-render-preview: beside this program in the build, in the
// package's private folder once installed. Returns only when neither can be started.
int runPreviewProgram(char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path folder = ec ? std::filesystem::path() : self.parent_path();
    std::string tried;
    for (const std::filesystem::path& program :
         {folder / "report-render-preview",
          folder / "../lib/substation-report-viewer/report-render-preview"}) {
        if (folder.empty()) {
            break;
        }
        const std::string file = program.lexically_normal().string();
        argv[0] = const_cast<char*>(file.c_str());
        ::execv(file.c_str(), argv);
        tried += (tried.empty() ? "" : ", ") + file + " (" + std::strerror(errno) + ")";
    }
    printError(QStringLiteral("the preview window cannot be started: %1")
                   .arg(tried.empty() ? QStringLiteral("this program's folder is not known")
                                      : QString::fromStdString(tried)));
    return 1;
}
#endif

// The outputs that take each page as the layout finishes it (PDF, text). One that fails is
// dropped, named in failed, and the others go on.
//
// When they are the only outputs (letGo), nothing reads a page again once they have it, and the
// report lets it go at once: the pages are neither kept nor written to the page cache. The one
// exception is a PDF with a font that only the painter's writer embeds, which finish() writes from
// every page again. The writer knows it the moment a page with that font is added; the report
// keeps its pages from then on, and if some were let go already, the report has to be built again
// (needsRebuild()).
class TStreamedOutputs {
public:
    // Begins the outputs (their files are made, the PDF's writing thread started). A failure is
    // held back until tellHeld(): the outputs may begin while earlier steps still run, and the
    // failure of an earlier step is told first, and alone.
    TStreamedOutputs(const Options& options, QStringList& failed, bool letGo)
        : FOptions(options), FFailed(failed), FLetGo(letGo), FHolding(true) {
        if (!options.Pdf.isEmpty()) {
            FPdf.emplace(options.Pdf);
            FPdf->setBackgroundWriting(true);
            if (!FPdf->begin()) {
                dropPdf();
            }
        }
        if (!options.Text.isEmpty()) {
            FText.emplace(options.Text);
            if (!FText->begin()) {
                dropText();
            }
        }
        FHolding = false;
    }

    // Tells the failures of the outputs' beginning.
    void tellHeld() {
        for (const QString& message : FHeld) {
            printError(message);
        }
        FHeld.clear();
    }

    // Hands over the pages below upTo that have not been handed over yet.
    void stream(report_engine::TrptPreparedReport& prepared, int upTo) {
        for (; FStreamed < upTo; ++FStreamed) {
            if (!FPdf && !FText) {
                continue;  // nothing left to write the page to
            }
            std::shared_ptr<const report_engine::TrptPreparedPage> page;
            try {
                page = prepared.pageAt(FStreamed);
            } catch (const std::exception& e) {
                // The page cache cannot give the page back: no streamed output can be whole.
                dropAll(QString::fromUtf8(e.what()));
                continue;
            }
            if (FPdf && !FPdf->addPage(page)) {
                dropPdf();
            }
            if (FText && !FText->addPage(*page, FStreamed + 1)) {
                dropText();
            }
        }
        if (!FLetGo) {
            return;
        }
        if (FPdf && FPdf->needsPainter()) {
            FLetGo = false;
            FRebuild = FLetGoBelow > 0;
            return;
        }
        prepared.releasePages(FStreamed);
        FLetGoBelow = FStreamed;
    }

    // The PDF needs pages that the report has let go: a second build has to keep them.
    bool needsRebuild() const { return FRebuild; }

    // Starts the outputs that are still there again from no page, for a build that keeps its
    // pages, so that both outputs show the same build.
    void restart() {
        FStreamed = 0;
        FLetGo = false;
        FLetGoBelow = 0;
        FRebuild = false;
        if (FPdf) {
            FPdf->cancel();
            if (!FPdf->begin()) {
                dropPdf();
            }
        }
        if (FText) {
            FText->cancel();
            if (!FText->begin()) {
                dropText();
            }
        }
    }

    report_engine::TrptPdfOutput* pdf() { return FPdf ? &*FPdf : nullptr; }
    report_engine::TrptTextOutput* text() { return FText ? &*FText : nullptr; }

private:
    void dropAll(const QString& reason) {
        if (FPdf) {
            FPdf->cancel();
            printError(
                QStringLiteral("The PDF file %1 was not written: %2").arg(FOptions.Pdf, reason));
            FFailed << QStringLiteral("--pdf %1").arg(FOptions.Pdf);
            FPdf.reset();
        }
        if (FText) {
            FText->cancel();
            printError(
                QStringLiteral("The text file %1 was not written: %2").arg(FOptions.Text, reason));
            FFailed << QStringLiteral("--text %1").arg(FOptions.Text);
            FText.reset();
        }
    }
    void tell(const QString& message) {
        if (FHolding) {
            FHeld << message;
        } else {
            printError(message);
        }
    }
    void dropPdf() {
        tell(FPdf->errorString());
        FFailed << QStringLiteral("--pdf %1").arg(FOptions.Pdf);
        FPdf.reset();
    }
    void dropText() {
        tell(FText->errorString());
        FFailed << QStringLiteral("--text %1").arg(FOptions.Text);
        FText.reset();
    }

    const Options& FOptions;
    QStringList& FFailed;
    std::optional<report_engine::TrptPdfOutput> FPdf;
    std::optional<report_engine::TrptTextOutput> FText;
    int FStreamed = 0;
    bool FLetGo;
    int FLetGoBelow = 0;  // releasePages() was asked for the pages below
    bool FRebuild = false;
    bool FHolding;  // while the outputs begin
    QStringList FHeld;
};

// What the fetch thread tells the layout's loop: rows have arrived, or the query has ended. It
// must outlive the build job, whose fetch thread may still call in until the job is destroyed.
struct TBuildNews {
    std::mutex Mutex;
    std::condition_variable Arrived;
    bool News = false;
};

// Steps the layout in slices of a few pages, so that each page is handed to the streamed outputs
// while it is still in the page cache; waits for the fetch thread when no row is at hand. Returns
// when the build has ended, well or not, or as soon as the outputs need it built again.
void runBuild(report_engine::TrptReportBuildJob& job, TBuildNews& news,
              report_engine::TrptPreparedReport& prepared, TStreamedOutputs& outputs,
              bool terminal) {
    job.start([&news] {
        {
            const std::lock_guard<std::mutex> guard(news.Mutex);
            news.News = true;
        }
        news.Arrived.notify_one();
    });
    int shownRows = -1, shownPages = -1;
    for (;;) {
        {
            const std::lock_guard<std::mutex> guard(news.Mutex);
            news.News = false;
        }
        // Page 1 goes to the outputs the moment it is complete, not at the end of a slice.
        const bool going = job.tick(SliceMs, job.completePages() == 0 ? 1 : 0);
        if (terminal && (job.rows() != shownRows || job.pages() != shownPages)) {
            shownRows = job.rows();
            shownPages = job.pages();
            std::fprintf(stderr, "\rrows %d, pages %d", shownRows, shownPages);
            std::fflush(stderr);
        }
        outputs.stream(prepared, job.completePages());
        if (!going) {
            break;
        }
        if (outputs.needsRebuild()) {
            job.cancel();  // the rest of this build would be thrown away
            break;
        }
        if (!job.canStep()) {
            // Waits for rows (or the end of the query) from the fetch thread.
            std::unique_lock<std::mutex> lock(news.Mutex);
            news.Arrived.wait(lock, [&news] { return news.News; });
        }
    }
    if (terminal) {
        std::fputc('\n', stderr);
    }
}

// After a build: shows its errors and, when it can be written, hands the streamed outputs the
// pages they have not had yet. False when nothing is to be written.
bool finishBuild(const report_engine::TrptReportBuildJob& job,
                 report_engine::TrptPreparedReport& prepared, TStreamedOutputs& streamed) {
    const QStringList buildErrors = prepared.errors();
    for (const QString& message : buildErrors) {
        printError(message);
    }
    // A report with errors is not written: the outputs of an earlier good run stay as they were.
    if (job.cancelRequested() || !buildErrors.isEmpty()) {
        printError(
            QStringLiteral("the report has errors; nothing was written, and earlier "
                           "outputs are as they were"));
        return false;
    }
    if (prepared.pageCount() == 0) {
        printError(QStringLiteral("the report has no pages; nothing was written"));
        return false;
    }
    streamed.stream(prepared, prepared.pageCount());
    return true;
}

// Finishes the streamed outputs and writes the others (PNG, .xls) from the built report; each
// that succeeds is listed in written, each that fails in failed.
void writeOutputs(const report_engine::TrptPreparedReport& prepared, const Options& options,
                  TStreamedOutputs& streamed, bool terminal, QStringList& written,
                  QStringList& failed) {
    auto writeProgress = [terminal](const char* what) {
        return [terminal, what](int page, int count) {
            if (terminal) {
                std::fprintf(stderr, "\r%s: page %d of %d%s", what, page, count,
                             page == count ? "\n" : "");
            }
            return true;
        };
    };
    report_engine::TrptPdfOutput* const pdf = streamed.pdf();
    report_engine::TrptTextOutput* const text = streamed.text();
    struct Output {
        const char* Option;
        QString Path;
        std::function<bool(QString&)> Write;
    };
    const Output outputs[] = {
        {"--pdf", pdf ? options.Pdf : QString(),
         [&](QString& message) {
             const bool ok = pdf->finish(prepared, writeProgress("PDF"));
             message = pdf->errorString();
             return ok;
         }},
        {"--png", options.Png,
         [&](QString& message) {
             return report_engine::writePngPages(prepared, options.Png, options.Dpi, message,
                                                 writeProgress("PNG"));
         }},
        {"--text", text ? options.Text : QString(),
         [&](QString& message) {
             const bool ok = text->finish();
             message = text->errorString();
             return ok;
         }},
        {"--xls", options.Xls,
         [&](QString& message) { return writeXls(prepared, options, terminal, message); }},
    };
    for (const Output& output : outputs) {
        if (output.Path.isEmpty()) {
            continue;
        }
        const QString what = QStringLiteral("%1 %2").arg(output.Option, output.Path);
        QString error;
        if (output.Write(error)) {
            written << what;
        } else {
            printError(error);
            failed << what;
        }
    }
}

// The template that --template names, or the breaker performance report built in.
bool loadTemplate(const Options& options, report_engine::TrptReport& report) {
    return options.Template ? report.LoadFromFile(*options.Template) : report::loadRep28(report);
}

void printTemplateErrors(const Options& options, const report_engine::TrptReport& report) {
    printError(QStringLiteral("the template %1 does not load:")
                   .arg(options.Template.value_or(report::Rep28ResourcePath)));
    for (const auto& templateError : report.Errors()) {
        std::cerr << "  " << templateError.toText().toStdString() << '\n';
    }
}

// The connection, and the first query's translation, preparation and first row, made on a thread
// of their own once the template has loaded, the query once it is handed over (query()), while
// this one registers the fonts and readies them (the first row may take the database a whole
// sort). Nothing is printed there: the caller tells what went wrong
// once the steps before it have had their say, so that errors come in the order of the steps.
class TEarlyStart {
public:
    TEarlyStart(const Options& options, database::TConnection& connection)
        : FThread([this, &options, &connection] {
              FConnected = connect(options, connection, FError);
              report_engine::TrptOpenedAheadSource* firstQuery = nullptr;
              {
                  std::unique_lock<std::mutex> lock(FMutex);
                  FHandedOver.wait(lock, [this] { return FQueryGiven; });
                  firstQuery = FQuery;
              }
              if (FConnected && firstQuery != nullptr) {
                  firstQuery->openAhead();
              }
              FDone.store(true, std::memory_order_release);
          }) {}
    ~TEarlyStart() { join(); }
    TEarlyStart(const TEarlyStart&) = delete;
    TEarlyStart& operator=(const TEarlyStart&) = delete;

    // The query to open once connected (null: none); once, and it must outlive the thread.
    void query(report_engine::TrptOpenedAheadSource* firstQuery) {
        {
            const std::lock_guard<std::mutex> guard(FMutex);
            if (FQueryGiven) {
                return;
            }
            FQuery = firstQuery;
            FQueryGiven = true;
        }
        FHandedOver.notify_one();
    }
    // Waits for the thread (which opens no query unless one was handed over before); then
    // whether the connection is open, and if not, why.
    bool join() {
        query(nullptr);
        if (FThread.joinable()) {
            FThread.join();
        }
        return FConnected;
    }
    const QString& error() const { return FError; }
    // True once join() would not wait.
    bool done() const { return FDone.load(std::memory_order_acquire); }

private:
    bool FConnected = false;
    std::atomic<bool> FDone{false};
    QString FError;
    std::mutex FMutex;
    std::condition_variable FHandedOver;
    bool FQueryGiven = false;
    report_engine::TrptOpenedAheadSource* FQuery = nullptr;
    std::thread FThread;  // last: it starts once the members it writes exist
};

// Resolves every font that the template's memos print in, on this thread (the layout's: Qt keeps
// its font engines per thread), while the first rows are still on their way; the layout would
// otherwise find each font when its first band asks for it, with page 1 waiting. The fonts kept
// in the result hold their engines until the build has them.
std::vector<QRawFont> readyReportFonts(const report_engine::TrptReport& report) {
    std::vector<report_engine::TrptPreparedFont> seen;
    std::vector<QRawFont> ready;
    for (const auto& page : report.Pages()) {
        for (const auto& band : page->bands()) {
            for (const auto& memo : band->memos()) {
                if (!memo->Visible()) {
                    continue;
                }
                const report_engine::TrptPreparedFont font =
                    report_engine::preparedStyleOf(*band, *memo)->Font;
                if (std::find(seen.begin(), seen.end(), font) != seen.end()) {
                    continue;
                }
                seen.push_back(font);
                const QFont qfont = report_engine::makeReportFont(font);
                ready.push_back(QRawFont::fromFont(qfont));
                static_cast<void>(report_engine::TrptFontForms(qfont));
                static_cast<void>(QFontMetricsF(qfont).ascent());
            }
        }
    }
    return ready;
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(filterQtMessages);
    // A tool for scripts: no display needed, except for the preview window.
    const bool preview = std::any_of(
        argv + 1, argv + argc, [](const char* arg) { return std::strcmp(arg, "--preview") == 0; });
#ifndef REPORT_RENDER_PREVIEW
    if (preview) {
        return runPreviewProgram(argv);
    }
#endif
    // Read while the application object is made and the template loaded.
    report_engine::TrptFontConfigPreload fontConfig;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !preview) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#ifdef REPORT_RENDER_PREVIEW
    const std::unique_ptr<QGuiApplication> application =
        preview ? std::make_unique<QApplication>(argc, argv)
                : std::make_unique<QGuiApplication>(argc, argv);
#else
    const auto application = std::make_unique<QGuiApplication>(argc, argv);
#endif
    // Whichever way main() is left, the configuration is read before the application object,
    // which may use it as it goes, is destroyed.
    const auto fontConfigRead = qScopeGuard([&fontConfig] { fontConfig.wait(); });
    Options options;
    if (const auto code = parse(QCoreApplication::arguments(), options)) {
        return *code;
    }
    if (const QString problem = checkOutputs(options); !problem.isEmpty()) {
        printError(problem);
        return 2;
    }
    // Declared in the order they are needed, so that the early thread has stopped before what
    // it uses goes.
    report_engine::TrptReport report;
    database::TConnection connection;
    std::unique_ptr<report_engine::TrptOpenedAheadSource> firstQuery;
    std::optional<TEarlyStart> early;
    // What a template may call, as in the program.
    report_functions::InstallReportFunctions();
    // The template is read before the fonts are registered (it needs none of them), so that the
    // database work can start on its query at once; a template that does not load is told after
    // the fonts, whose failure comes first.
    const bool loaded = loadTemplate(options, report);
    const report_engine::TrptADOQuery* const first =
        loaded && !options.Preview ? report_engine::firstFetchedQuery(report) : nullptr;
    if (first != nullptr) {
        firstQuery = std::make_unique<report_engine::TrptOpenedAheadSource>(
            report_engine::makeQueryRowSource(*first, &connection));
    }
    // Connected only for a template that loads: a server that cannot be reached would keep a
    // template's errors waiting for the login's time-out.
    if (loaded) {
        early.emplace(options, connection);
        early->query(firstQuery.get());
    }
    // The outputs that the build streams to (see below) begin while the font configuration is
    // still read; a failure among them is told after the steps before the build.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QStringList failed;
    // Only PNG and .xls read the pages once the report is built.
    const bool onlyStreamed = options.Png.isEmpty() && options.Xls.isEmpty();
    std::optional<TStreamedOutputs> streamedOutputs;
    if (loaded && !options.Preview) {
        streamedOutputs.emplace(options, failed, onlyStreamed);
    }
    fontConfig.wait();
    QString error;
    if (!report_engine::registerReportResources(error)) {
        printError(error);
        return 1;
    }
    if (!loaded) {
        printTemplateErrors(options, report);
        return 1;
    }
    const std::vector<QRawFont> readyFonts =
        options.Preview ? std::vector<QRawFont>() : readyReportFonts(report);
    // While the database still works on the first row, the layout's font engines and glyphs are
    // made here, on the layout's thread; not a moment longer, so that rows which are there at once
    // wait for one text at most. The first build lays out with its measurer, whose fonts are
    // ready.
    report_engine::TrptLayoutWarmUp warmUp(report);
    if (!options.Preview) {
        warmUp.run([&early] { return early->done(); });
    }
    if (!early->join()) {
        printError(early->error());
        return 1;
    }
#ifdef REPORT_RENDER_PREVIEW
    if (options.Preview) {
        return showPreview(report, connection);
    }
#endif

    // The query runs on a fetch thread, the only one that uses the connection, a bounded number
    // of rows ahead of the layout; the layout stays here, with the fonts (Qt's raw fonts belong to
    // the thread that made them). The PDF and the text take each page as soon as the layout has
    // finished it (the page after it has begun), so that page 1 reaches the file early and the
    // pages need not stay (see TStreamedOutputs); the PDF's pages are made, compressed and
    // written on a thread of its own. The targets are replaced only once the whole report is built
    // without errors. Freed on the ways out with errors; a good run leaves without freeing (see
    // leave()).
    auto prepared = std::make_unique<report_engine::TrptPreparedReport>();
    TBuildNews news;
    // A second build (see below) opens the first query again: the source opened ahead serves
    // the first open only.
    bool warmedGiven = false;
    const auto newJob = [&] {
        auto job =
            std::make_unique<report_engine::TrptReportBuildJob>(report, *prepared, &connection);
        if (firstQuery) {
            job->setRowSource(first->Name(), firstQuery.get());
        }
        job->setFreeMeasuresWhenDone(false);  // see leave()
        if (!warmedGiven) {
            job->setTextMeasurer(warmUp.takeMeasurer());
            warmedGiven = true;
        }
        return job;
    };
    auto job = newJob();
    TStreamedOutputs& streamed = *streamedOutputs;
    streamed.tellHeld();
    runBuild(*job, news, *prepared, streamed, terminal);
    if (!streamed.needsRebuild() && !finishBuild(*job, *prepared, streamed)) {
        return 1;
    }
    if (streamed.needsRebuild()) {
        // A font met after the first pages needs the painter's PDF, which reads every page again,
        // and the pages before it were let go: the report is built once more, keeping its pages,
        // and both outputs start again from that build.
        job.reset();  // waits for its fetch thread
        prepared = std::make_unique<report_engine::TrptPreparedReport>();
        job = newJob();
        streamed.restart();
        runBuild(*job, news, *prepared, streamed, terminal);
        if (!finishBuild(*job, *prepared, streamed)) {
            return 1;
        }
    }

    QStringList written;
    writeOutputs(*prepared, options, streamed, terminal, written, failed);
    if (!failed.isEmpty()) {
        printError(QStringLiteral("not written: %1; written: %2")
                       .arg(failed.join(QStringLiteral(", ")),
                            written.isEmpty() ? QStringLiteral("nothing")
                                              : written.join(QStringLiteral(", "))));
        return 1;
    }
    leave();
}
