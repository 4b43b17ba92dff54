// The real program, started as a user starts it, on a private X server, with a hive of the test's
// own, and driven from outside: windows found by name, keys pressed, windows closed, pictures
// taken. What the program shows is compared with the same Qt widgets drawn by this test on the same
// server, so that fonts, style and resolution are the same on both sides.
#include "x_session.h"

#include "app/connection_settings.h"
#include "database/connection.h"
#include "database/database_error.h"
#include "database/query.h"
#include "platform/hive_document.h"
#include "report/rep28/rep28.h"
#include "report_engine/preview/preview_support.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const std::string kTitlePattern = "^گزارش عملکرد کل$";
// The engine's own captions of its preview and of its error box.
const std::string kPreviewPattern = "^پيش نمايش$";
const std::string kErrorBoxPattern = "^خطاهای گزارش$";

// One X server for the test process and a Qt application of the test's own on it, for the
// reference pictures; both go when the tests are done.
class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Server = std::make_unique<TXServer>();
        if (!Server->Started()) {
            return;
        }
        ::setenv("DISPLAY", Server->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "program_e2e_tests";
        static char* argv[] = {name, nullptr};
        Application = std::make_unique<QApplication>(argc, argv);
        // As the program does: neither failure keeps it from running.
        QString ignored;
        report_engine::installQtTranslations(*Application, ignored);
        QApplication::setLayoutDirection(Qt::RightToLeft);
        report_engine::registerReportResources(ignored);
    }
    void TearDown() override {
        Application.reset();
        Server.reset();
    }
    static inline std::unique_ptr<TXServer> Server;
    static inline std::unique_ptr<QApplication> Application;
};

[[maybe_unused]] ::testing::Environment* const kXEnvironment =
    ::testing::AddGlobalTestEnvironment(new XEnvironment);

// Lets Qt paint for a while.
void Pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
}

// Notes every opening of one file (the database the program would connect to).
class TOpenWatch {
public:
    explicit TOpenWatch(const QString& file)
        : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          FWatch(::inotify_add_watch(FFd, file.toLocal8Bit().constData(), IN_OPEN)) {}
    ~TOpenWatch() { ::close(FFd); }
    bool Armed() const { return FFd >= 0 && FWatch >= 0; }
    int Opens() {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (;;) {
            const auto got = ::read(FFd, buffer, sizeof buffer);
            if (got <= 0) {
                return count;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int FFd;
    int FWatch;
};

// The top-left corner of the first page in a screenshot of the preview: the first row with a run of
// white as wide as a page (the view around the pages is grey, the toolbar light grey).
std::optional<QPoint> FirstPageCorner(const QImage& shot, int pageWidth) {
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            run = qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255 ? run + 1 : 0;
            if (run >= pageWidth) {
                return QPoint(x - run + 1, y);
            }
        }
    }
    return std::nullopt;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(XEnvironment::Server && XEnvironment::Server->Started())
            << XEnvironment::Server->Error().toStdString();
        ASSERT_TRUE(FDir.isValid());
        FDesktop = std::make_unique<TDesktop>(XEnvironment::Server->Display());
        QDir(FDir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(FDir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString HivePath() const { return Path(QStringLiteral("HKEY_CURRENT_USER.reg")); }

    void WriteHive(const std::u16string& values) {
        const std::u16string text =
            u"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n"
            u"[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n" +
            values;
        QFile file(HivePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(text.data()),
                   static_cast<qint64>(text.size() * sizeof(char16_t)));
    }

    // Starts build/bin/substation-report as a desktop starts it: no arguments, the test's X
    // server, the test's hive, nothing of the test's Qt settings.
    void StartProgram() {
        ASSERT_TRUE(
            FProgram.Start({PROGRAM_PATH},
                           {{"DISPLAY", FDesktop->Display()},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"QT_QPA_PLATFORM", std::nullopt},
                            {"HKCU_FILE", HivePath().toStdString()},
                            {"XDG_RUNTIME_DIR", Path(QStringLiteral("run")).toStdString()},
                            {"XDG_CONFIG_HOME", Path(QStringLiteral("config")).toStdString()}},
                           -1, Path(QStringLiteral("program.log")).toStdString()));
    }

    // Starts the program as `scripts/dev run` does, into a build folder of the test's own (whose
    // bin/ is the real one), on a demo substation of that size; returns the build folder.
    QString StartDemo(const char* breakers, const char* years) {
        const QString build = Path(QStringLiteral("build"));
        EXPECT_TRUE(QDir().mkpath(build));
        EXPECT_TRUE(QFile::link(QFileInfo(QStringLiteral(PROGRAM_PATH)).absolutePath(),
                                build + QStringLiteral("/bin")));
        EXPECT_TRUE(
            FProgram.Start({REPORT_SOURCE_DIR "/scripts/main-job", build.toStdString(),
                            "--breakers", breakers, "--years", years},
                           {{"DISPLAY", FDesktop->Display()},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"QT_QPA_PLATFORM", std::nullopt},
                            {"HKCU_FILE", std::nullopt},
                            {"XDG_RUNTIME_DIR", Path(QStringLiteral("run")).toStdString()},
                            {"XDG_CONFIG_HOME", Path(QStringLiteral("config")).toStdString()}},
                           -1, Path(QStringLiteral("program.log")).toStdString()));
        return build;
    }

    // The program's windows are all that the test looks at; none of them is the test's own.
    std::optional<TWindow> WaitForProgramWindow(const std::string& pattern) {
        auto window = FDesktop->WaitForWindow(pattern);
        if (window) {
            const auto pid = Capture({"xdotool", "getwindowpid", std::to_string(window->Id)},
                                     FDesktop->Environment());
            EXPECT_TRUE(pid && std::stoi(*pid) == FProgram.Pid()) << "not the program's window";
        }
        return window;
    }

    // Waits until two screenshots in a row are the same: the program has stopped drawing.
    QImage SettledScreenshot() {
        QImage last = FDesktop->Screenshot();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(700ms);
            QImage next = FDesktop->Screenshot();
            if (!next.isNull() && next == last) {
                return next;
            }
            last = std::move(next);
        }
        ADD_FAILURE() << "the screen never settled";
        return last;
    }

    // The text of the engine's error box, copied out of it as a user would (Ctrl+A, Ctrl+C).
    std::string ErrorBoxText(const TWindow& box) {
        if (!FDesktop->Press(box, "ctrl+a") || !FDesktop->Press(box, "ctrl+c")) {
            return {};
        }
        std::this_thread::sleep_for(300ms);
        return Capture({"xclip", "-o", "-selection", "clipboard"}, FDesktop->Environment())
            .value_or(std::string());
    }

    // The program's exit code, once it has ended by itself. Generous: on a machine loaded far past
    // its cores, Qt was seen to act on a window's close only when its next timer woke it.
    std::optional<int> ExitCode() {
        const auto code = FProgram.Wait(70s);
        if (!code) {
            ADD_FAILURE() << "the program did not end by itself (signal " << FProgram.Signal()
                          << ")";
        }
        return code;
    }

    // The picture of a message box as this test's Qt draws it on the same server.
    QImage ReferenceBox(QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, QStringLiteral("reference box"), text, QMessageBox::Ok);
        box.show();
        Pump(300ms);
        const auto window = FDesktop->WaitForWindow("^reference box$", 10s);
        if (!window) {
            ADD_FAILURE() << "the reference box did not show";
            return {};
        }
        Pump(200ms);
        QImage picture = FDesktop->Screenshot(*window);
        box.close();
        Pump(100ms);
        return picture;
    }

    // Compares the program's box with the reference, and saves both when they differ.
    void ExpectLooksLike(const TWindow& window, const QImage& reference, const char* name) {
        const QImage shown = FDesktop->Screenshot(window);
        EXPECT_EQ(shown.size(), reference.size()) << name;
        const double different = DifferentPixels(shown, reference, 8);
        EXPECT_LT(different, 0.002) << name;
        if (different >= 0.002) {
            const QString out =
                QStringLiteral(REPORT_BINARY_DIR "/e2e-%1").arg(QLatin1String(name));
            shown.save(out + QStringLiteral("-shown.png"));
            reference.save(out + QStringLiteral("-expected.png"));
        }
    }

    QTemporaryDir FDir;
    std::unique_ptr<TDesktop> FDesktop;
    TChild FProgram;
};

TEST_F(Program, WithoutItsKeyCreatesTheKeyAndEndsAfterTheConnectionMessage) {
    ASSERT_FALSE(QFile::exists(HivePath()));
    StartProgram();
    const auto box = WaitForProgramWindow(kTitlePattern);
    ASSERT_TRUE(box) << "no window captioned with the program's title";
    EXPECT_TRUE(FProgram.Running());
    ExpectLooksLike(
        *box, ReferenceBox(QMessageBox::NoIcon, QString::fromUtf16(u"اشکال در اتصال به سرور!")),
        "connection-message");
    // Nothing else is on the screen meanwhile.
    EXPECT_EQ(FDesktop->VisibleWindows(".").size(), 1u);

    ASSERT_TRUE(FDesktop->Press(*box, "Return"));
    EXPECT_EQ(ExitCode(), 0);

    // The key was created, with no values.
    QFile file(HivePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    platform::THiveDocument hive;
    std::u16string error;
    ASSERT_TRUE(platform::THiveDocument::TryParse(file.readAll().toStdString(), hive, error));
    const auto* key = hive.FindKey(u"Varda\\SubStation");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->Values.empty());
}

TEST_F(Program, PasswordStoredAsNumberShowsTheErrorThenTheEmptyFormUntilItIsClosed) {
    const QString database = Path(QStringLiteral("operations.db"));
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    WriteHive(u"\"Provider\"=\"SQLite\"\r\n\"DataBase\"=\"" + database.toStdU16String() +
              u"\"\r\n\"ServerName\"=\"" + database.toStdU16String() +
              u"\"\r\n\"User\"=\"operator\"\r\n\"Password\"=dword:00000539\r\n");
    TOpenWatch watch(database);
    ASSERT_TRUE(watch.Armed());

    StartProgram();
    const auto box = WaitForProgramWindow(kTitlePattern);
    ASSERT_TRUE(box) << "no error display";
    ExpectLooksLike(
        *box,
        ReferenceBox(QMessageBox::Critical, QStringLiteral("Invalid data type for 'Password'")),
        "error-display");
    ASSERT_TRUE(FDesktop->Press(*box, "Return"));

    const auto form = WaitForProgramWindow("^Form1$");
    ASSERT_TRUE(form) << "Form1 did not show after the error display";
    EXPECT_EQ(form->Name, QStringLiteral("Form1"));
    EXPECT_EQ(form->Geometry.size(), QSize(848, 459));
    // Empty: one colour all over.
    const QImage picture = FDesktop->Screenshot(*form);
    ASSERT_FALSE(picture.isNull());
    QImage plain(picture.size(), QImage::Format_RGB32);
    plain.fill(picture.pixel(0, 0));
    EXPECT_EQ(DifferentPixels(picture, plain), 0.0);
    EXPECT_TRUE(FDesktop->VisibleWindows(kTitlePattern).empty());

    // The main loop runs: the form stays until it is closed.
    Pump(500ms);
    EXPECT_TRUE(FProgram.Running());
    ASSERT_TRUE(FDesktop->Close(*form));
    EXPECT_EQ(ExitCode(), 0);

    // The database was never opened; the watch itself sees an opening.
    EXPECT_EQ(watch.Opens(), 0);
    QFile opened(database);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(watch.Opens(), 1);
}

TEST_F(Program, DemoOpensMaximizedWithTheTitlePageAndEscapeAfterTheBuildEndsIt) {
    const QString build = StartDemo("60", "2");

    const auto preview = WaitForProgramWindow(kPreviewPattern);
    ASSERT_TRUE(preview) << "no preview window";
    EXPECT_EQ(preview->Geometry, QRect(0, 0, 1280, 1024));
    const auto state = FDesktop->WindowState(*preview);
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT"), state.end());
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), state.end());
    // The preview is the only window: Form1 stays hidden, no box is open.
    EXPECT_EQ(FDesktop->VisibleWindows(".").size(), 1u);

    const QImage shot = SettledScreenshot();
    // The same report's page 1 as the PNG renderer draws it at the screen's resolution.
    const QString pages = Path(QStringLiteral("pages"));
    ASSERT_TRUE(Capture(
        {REPORT_RENDER_PATH, "--png", pages.toStdString(), "--dpi", "96"},
        {{"HKCU_FILE", (build + QStringLiteral("/demo/HKEY_CURRENT_USER.reg")).toStdString()},
         {"QT_QPA_PLATFORM", "offscreen"}},
        60s));
    const QImage page(pages + QStringLiteral("/page-001.png"));
    ASSERT_FALSE(page.isNull());
    const auto corner = FirstPageCorner(shot, page.width() - 4);
    ASSERT_TRUE(corner) << "no page in sight";
    // The top of page 1, title included; the best match within two pixels of the corner found.
    const QRect top(0, 0, page.width() - 4, 150);
    const QImage expected = page.copy(top).convertToFormat(QImage::Format_RGB32);
    double best = 1.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            best = std::min(
                best,
                DifferentPixels(shot.copy(top.translated(*corner + QPoint(dx, dy))), expected, 64));
        }
    }
    EXPECT_LT(best, 0.01) << best;
    if (best >= 0.01) {
        shot.save(QStringLiteral(REPORT_BINARY_DIR "/e2e-demo-shown.png"));
    }

    ASSERT_TRUE(FDesktop->Press(*preview, "Escape"));
    EXPECT_EQ(ExitCode(), 0);
}

TEST_F(Program, DatabaseWithoutTheReportsTablesShowsTheQueryErrorInAnEmptyPreview) {
    const QString database = Path(QStringLiteral("empty.db"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE Unrelated (A INT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    WriteHive(u"\"Provider\"=\"SQLite\"\r\n\"ServerName\"=\"" + database.toStdU16String() +
              u"\"\r\n");
    // What the report's query says on this database, asked of it directly.
    std::string queryError;
    {
        report_engine::TrptReport report;
        ASSERT_TRUE(report::loadRep28(report));
        const auto* definition = dynamic_cast<const report_engine::TrptADOQuery*>(
            report.FindDataSet(QStringLiteral("ADOQuery1")));
        ASSERT_NE(definition, nullptr);
        database::TConnection connection;
        connection.SetConnectionString(
            app::BuildConnectionString(u"SQLite", u"", database.toStdU16String()));
        connection.Open();
        database::TQuery query(&connection);
        query.SetSQL(definition->SQL().toStdU16String());
        try {
            query.Open();
        } catch (const database::EDatabaseError& error) {
            queryError = error.what();
        }
    }
    ASSERT_FALSE(queryError.empty()) << "the query ran on a database without its tables";

    StartProgram();
    const auto box = WaitForProgramWindow(kErrorBoxPattern);
    ASSERT_TRUE(box) << "no error box";
    EXPECT_NE(ErrorBoxText(*box).find(queryError), std::string::npos) << queryError;
    const auto preview = WaitForProgramWindow(kPreviewPattern);
    ASSERT_TRUE(preview) << "the preview is not open behind the error box";
    ASSERT_TRUE(FDesktop->Press(*box, "Return"));

    // The preview stays, without pages.
    const QImage shot = SettledScreenshot();
    EXPECT_TRUE(FDesktop->VisibleWindows(kErrorBoxPattern).empty());
    ASSERT_TRUE(FDesktop->WaitForWindow(kPreviewPattern));
    EXPECT_TRUE(FProgram.Running());
    EXPECT_FALSE(FirstPageCorner(shot, 400)) << "a page is shown";

    ASSERT_TRUE(FDesktop->Close(*preview));
    EXPECT_EQ(ExitCode(), 0);
}

}  // namespace

namespace {

// The horizontal extent of each toolbar item in a screenshot of the preview, from the right (the
// toolbar runs right to left): columns of dark pixels in the toolbar's band, grouped where they
// stand closer than a few pixels, so that an icon, its caption and a menu arrow make one item.
std::vector<std::pair<int, int>> ToolbarItemsFromTheRight(const QImage& shot, int bandTop,
                                                          int bandBottom) {
    constexpr int Gap = 8;
    std::vector<bool> dark(static_cast<std::size_t>(shot.width()), false);
    for (int x = 0; x < shot.width(); ++x) {
        for (int y = bandTop; y < bandBottom && !dark[static_cast<std::size_t>(x)]; ++y) {
            dark[static_cast<std::size_t>(x)] = qGray(shot.pixel(x, y)) < 100;
        }
    }
    std::vector<std::pair<int, int>> items;
    int x = shot.width() - 1;
    while (x >= 0) {
        if (!dark[static_cast<std::size_t>(x)]) {
            --x;
            continue;
        }
        const int right = x;
        int left = x;
        for (int blank = 0; x >= 0 && blank <= Gap; --x) {
            if (dark[static_cast<std::size_t>(x)]) {
                left = x;
                blank = 0;
            } else {
                ++blank;
            }
        }
        items.emplace_back(left, right);
    }
    return items;
}

}  // namespace

// The Save button's Excel entry, its options dialog and the save dialog, as a user goes through
// them: the workbook that comes out is one that a spreadsheet reader opens, with the report's title
// and its column header in cells.
TEST_F(Program, TheSaveMenusExcelExportWritesAWorkbookThatASpreadsheetReaderOpens) {
    StartDemo("40", "1");
    const auto preview = WaitForProgramWindow(kPreviewPattern);
    ASSERT_TRUE(preview) << "no preview window";
    const QImage shot = SettledScreenshot();

    // Print is the first item from the right, Save the second.
    const auto items = ToolbarItemsFromTheRight(shot, 4, 34);
    ASSERT_GE(items.size(), 2u);
    const int saveX = (items[1].first + items[1].second) / 2;
    ASSERT_TRUE(Capture({"xdotool", "mousemove", std::to_string(saveX), "19", "click", "1"},
                        FDesktop->Environment()));
    std::this_thread::sleep_for(700ms);
    // The open menu has the keyboard: its one entry, the Excel export.
    ASSERT_TRUE(Capture({"xdotool", "key", "Down", "Return"}, FDesktop->Environment()));

    const auto options = WaitForProgramWindow("^خروجی اکسل$");
    ASSERT_TRUE(options) << "no export options dialog";
    ASSERT_TRUE(FDesktop->Press(*options, "Return"));
    const auto save = WaitForProgramWindow("^ذخیره خروجی اکسل$");
    ASSERT_TRUE(save) << "no save dialog";
    const QString workbook = Path(QStringLiteral("exported.xls"));
    ASSERT_TRUE(FDesktop->Press(*save, "ctrl+a"));
    ASSERT_TRUE(Capture({"xdotool", "type", "--delay", "10", workbook.toStdString()},
                        FDesktop->Environment()));
    ASSERT_TRUE(FDesktop->Press(*save, "Return"));

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!QFileInfo::exists(workbook) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(QFileInfo::exists(workbook)) << "no workbook written";
    const auto read = Capture(
        {"/usr/bin/python3", "-c",
         "import sys, xlrd\n"
         "book = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
         "sheet = book.sheet_by_index(0)\n"
         "texts = [str(c.value) for r in range(sheet.nrows) for c in sheet.row(r) if c.value]\n"
         "print(book.nsheets, sheet.nrows, any(t.startswith('نام پست') for t in texts),\n"
         "      'ردیف' in texts or 'رديف' in texts)\n",
         workbook.toStdString()},
        {}, 30s);
    ASSERT_TRUE(read) << "xlrd could not read the workbook";
    int sheets = 0, rows = 0;
    char title[8] = {}, header[8] = {};
    ASSERT_EQ(std::sscanf(read->c_str(), "%d %d %7s %7s", &sheets, &rows, title, header), 4)
        << *read;
    EXPECT_EQ(sheets, 1);
    EXPECT_GT(rows, 40);  // the title, the two-row header and a line per breaker
    EXPECT_STREQ(title, "True") << *read;
    EXPECT_STREQ(header, "True") << *read;

    // The preview is still there after the export, and Escape ends the program.
    ASSERT_TRUE(FDesktop->WaitForWindow(kPreviewPattern, 5s));
    ASSERT_TRUE(FDesktop->Press(*preview, "Escape"));
    EXPECT_EQ(ExitCode(), 0);
}
