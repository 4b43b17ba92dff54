/*
 * Follows the connection settings from the stored registry values to an open database or an error
 * box. The fixture points HKCU_FILE at a hive file in a folder of its own; tests write values
 * there, then read them back, build the connection string or run TForm1::ConnectDatabase. A failed
 * connection opens a modal box, so ConfirmNextBox has to be queued before that call, and
 * SetOnTerminate receives the exit code so that the test process lives on. SQLite files and a
 * scripted TDS server play the database.
 */
#include "app/application_texts.h"
#include "app/connection_settings.h"
#include "app/unit1.h"
#include "database/connection.h"
#include "platform/registry_error.h"
#include "runtime/unicode.h"
#include "tests/support/scripted_tds_server.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Writes a byte order mark and then each code unit low byte first, whatever the host's byte order:
// 'A' becomes 41 00 after FF FE.
std::string Utf16File(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

QApplication& Application() {
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        auto* a = new QApplication(argc, argv);
        // The caption of the plain message box comes from this name, and a test below compares the
        // two.
        QApplication::setApplicationDisplayName(QString::fromUtf16(app::kApplicationTitle));
        return a;
    }();
    return *application;
}

// Every test gets its own hive through HKCU_FILE.
class ConnectionSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart; the removal below clears what
        // an earlier run with the same id may have left.
        FDir = std::filesystem::temp_directory_path() /
               ("app_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        // The registry folder is not created here, so a test that writes no settings starts
        // without a hive file.
        FHive = FDir / "registry" / "HKEY_CURRENT_USER.reg";
        ::setenv("HKCU_FILE", FHive.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("HKCU_FILE");
        std::filesystem::remove_all(FDir);
    }

    // Takes raw value lines, each with its own line end and with backslashes doubled as registry
    // files require. Every call replaces the whole file, so values from an earlier call are gone.
    // The temporary stream closes at the end of the statement, which puts the text in the file
    // before the settings are read.
    void WriteSettings(std::u16string_view values) {
        std::filesystem::create_directories(FHive.parent_path());
        std::ofstream(FHive, std::ios::binary) << Utf16File(
            u"Windows Registry Editor Version "
            u"5.00\r\n\r\n[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n" +
            std::u16string(values));
    }

    std::filesystem::path DemoDatabase() {
        const auto file = FDir / "demo.db";
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // Creating a table makes SQLite write a real database file; opening alone need not write
        // anything.
        sqlite3_exec(db, "CREATE TABLE T (A INT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return file;
    }

    std::filesystem::path FDir;
    std::filesystem::path FHive;
};

TEST_F(ConnectionSettings, MissingKeyIsCreatedAndReadsEmpty) {
    // Filled beforehand so that the check shows they were overwritten with empty text.
    std::u16string p = u"x", d = u"x", s = u"x", u = u"x", w = u"x";
    app::ReadConnectionSettings(p, d, s, u, w);
    EXPECT_EQ(p + d + s + u + w, u"");
    EXPECT_EQ(app::BuildConnectionString(p, d, s), u"Provider = ;Initial Catalog=;Data Source=");
    std::ifstream in(FHive, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // substr(2) drops the byte order mark, which stands only at the start of the file. Finding the
    // header shows that reading alone created the key.
    EXPECT_NE(bytes.find(Utf16File(u"[HKEY_CURRENT_USER\\Varda\\SubStation]").substr(2)),
              std::string::npos);
}

TEST_F(ConnectionSettings, ValuesAreUsedAsStored) {
    WriteSettings(
        u"\"Provider\"=\" SQLOLEDB \"\r\n\"DataBase\"=\"Sub \"\r\n\"ServerName\"=\" SRV\\\\I\"\r\n"
        u"\"User\"=\" op \"\r\n\"Password\"=hex(2):70,00,00,00\r\n");
    // The bytes 70,00,00,00 stored above are a UTF-16 'p' and its terminator, so the password must
    // come back as one character.
    std::u16string p, d, s, u, w;
    app::ReadConnectionSettings(p, d, s, u, w);
    EXPECT_EQ(app::BuildConnectionString(p, d, s),
              u"Provider =  SQLOLEDB ;Initial Catalog=Sub ;Data Source= SRV\\I");
    // Spaces around a stored value are kept, here as in the connection string above.
    EXPECT_EQ(u, u" op ");
    EXPECT_EQ(w, u"p");  // an expandable string counts as text
    EXPECT_EQ(app::BuildConnectionString(u"P", u"D", u"S"),
              u"Provider = P;Initial Catalog=D;Data Source=S");
}

TEST_F(ConnectionSettings, NonTextPasswordRaisesAfterTheOthersWereRead) {
    WriteSettings(
        u"\"Provider\"=\"P\"\r\n\"DataBase\"=\"D\"\r\n\"ServerName\"=\"S\"\r\n\"User\"=\"U\"\r\n"
        u"\"Password\"=dword:00000001\r\n");
    // The password gets a marker text, so that a failed read that changed it would show.
    std::u16string p, d, s, u, w = u"untouched";
    try {
        app::ReadConnectionSettings(p, d, s, u, w);
        FAIL() << "no registry error";
    } catch (const platform::ERegistryException& e) {
        EXPECT_EQ(e.Message(), u"Invalid data type for 'Password'");
    }
    // The password is read last, so the four values before it are already in place when the
    // exception leaves.
    EXPECT_EQ(p + d + s + u, u"PDSU");
    EXPECT_EQ(w, u"untouched");
}

TEST_F(ConnectionSettings, ConnectsWithTheStoredProvider) {
    const std::string db = DemoDatabase().string();
    WriteSettings(u"\"Provider\"=\"SQLite\"\r\n\"ServerName\"=\"" + runtime::Utf8ToUtf16(db) +
                  u"\"\r\n");
    // Used for both attempts, so the second one starts from an open connection.
    database::TConnection connection;
    EXPECT_TRUE(app::ConnectFromSettings(connection));
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.ConnectionString(),
              u"Provider = SQLite;Initial Catalog=;Data Source=" + runtime::Utf8ToUtf16(db));

    // Replaces the hive, server name included. The failed attempt must also leave the earlier
    // connection closed.
    WriteSettings(u"\"Provider\"=\"NoSuchProvider\"\r\n");
    EXPECT_FALSE(app::ConnectFromSettings(connection));
    EXPECT_FALSE(connection.Connected());
}

// Confirms the box that ConnectDatabase shows, noting what it looked like.
struct BoxSeen {
    int count = 0;
    QString title, text;
    // Starts as an icon the tests do not expect, so a box that was never seen cannot pass the
    // NoIcon check.
    QMessageBox::Icon icon = QMessageBox::Critical;
    int buttons = 0;
};

// Queues a check that runs on the next pass of an event loop, which is normally the loop of the
// modal box itself. It fires once, so each expected box needs its own call. The BoxSeen is
// captured by reference and must outlive the timer; when no box opens, the check stays pending
// until events are processed.
void ConfirmNextBox(BoxSeen& seen) {
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++seen.count;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = static_cast<int>(box->buttons().size());
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
}

TEST_F(ConnectionSettings, FailedConnectionShowsThePlainMessageThenEnds) {
    Application();
    WriteSettings(
        u"\"Provider\"=\"SQLite\"\r\n\"ServerName\"=\"/no/such/"
        u"file.db\"\r\n\"Password\"=\"secret\"\r\n");
    app::TForm1 form;
    // -1 means that the terminate callback was not called; a run that ends the program replaces it
    // with 0.
    int exitCode = -1;
    form.SetOnTerminate([&](int code) { exitCode = code; });
    BoxSeen seen;
    ConfirmNextBox(seen);
    form.ConnectDatabase();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, QString::fromUtf16(app::kApplicationTitle));
    EXPECT_EQ(seen.text, QString::fromUtf16(u"اشکال در اتصال به سرور!"));
    // The box carries no icon and, as checked next, a single button.
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
}

TEST_F(ConnectionSettings, SuccessShowsNothing) {
    Application();
    // The provider is in lower case here and mixed case elsewhere, so its name must match without
    // regard to case.
    WriteSettings(u"\"Provider\"=\"sqlite\"\r\n\"ServerName\"=\"" +
                  runtime::Utf8ToUtf16(DemoDatabase().string()) + u"\"\r\n");
    app::TForm1 form;
    int exitCode = -1;
    form.SetOnTerminate([&](int code) { exitCode = code; });
    // No ConfirmNextBox is queued, so an unexpected box would hold the test here and not pass
    // unnoticed.
    form.ConnectDatabase();
    EXPECT_TRUE(form.ADOConnection1.Connected());
    EXPECT_EQ(exitCode, -1);
}

TEST_F(ConnectionSettings, NonTextValueLeavesBeforeAnyConnectionOrMessage) {
    Application();
    // The password is a binary value, which the settings reader refuses, while the provider is a
    // valid one.
    WriteSettings(u"\"Provider\"=\"SQLite\"\r\n\"Password\"=hex:01\r\n");
    app::TForm1 form;
    int exitCode = -1;
    form.SetOnTerminate([&](int code) { exitCode = code; });
    BoxSeen seen;
    ConfirmNextBox(seen);
    EXPECT_THROW(form.ConnectDatabase(), platform::ERegistryException);
    QApplication::processEvents();  // let the watcher run: it must find no box
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(form.ADOConnection1.Connected());
    // Still empty: the exception left before the connection string was assigned.
    EXPECT_EQ(form.ADOConnection1.ConnectionString(), u"");
}

// The one form test without SetOnTerminate, so the form's own way of ending the process is used.
// It runs in a child process, where code 0 can come only from that ending, as returning from
// ConnectDatabase leads to code 3.
TEST_F(ConnectionSettings, ProcessExitCodeIsZeroAfterTheMessage) {
    WriteSettings(u"\"Provider\"=\"Unknown\"\r\n");
    EXPECT_EXIT(
        {
            Application();
            app::TForm1 form;
            BoxSeen seen;
            ConfirmNextBox(seen);
            form.ConnectDatabase();
            std::_Exit(3);  // not reached when the process ends as it should
        },
        ::testing::ExitedWithCode(0), "");
}

// The settings of the hive over the real SQL Server driver, against the scripted TDS server.
std::string SqlServerScript() {
    // Describes one accepted login and one database; the batch list is empty, and the tests here
    // send no query of their own.
    return "{\"login\": {\"user\": \"operator\", \"password\": \"S3cret-Pass!\", "
           "\"databases\": [\"SubStation 12\"]}, \"batches\": []}";
}

TEST_F(ConnectionSettings, TheHiveSettingsReachTheSqlServer) {
    Application();
    tests::ScriptedTdsServer server(SqlServerScript());
    ASSERT_NE(server.port(), 0);
    WriteSettings(
        u"\"Provider\"=\"SQLOLEDB.1\"\r\n\"DataBase\"=\"SubStation 12\"\r\n\"ServerName\"=\"" +
        server.dataSource() + u"\"\r\n\"User\"=\"operator\"\r\n\"Password\"=\"S3cret-Pass!\"\r\n");
    app::TForm1 form;
    int exitCode = -1;
    form.SetOnTerminate([&](int code) { exitCode = code; });
    form.ConnectDatabase();
    EXPECT_TRUE(form.ADOConnection1.Connected());
    EXPECT_EQ(exitCode, -1);
    // The server's record shows what arrived over the wire, which the form's Connected state alone
    // would not tell.
    const auto logins = server.events("login");
    // Exactly one login: the form neither probes first nor retries. The check also guards the
    // indexing below.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("user"), "operator");
    EXPECT_EQ(logins[0].at("database"), "SubStation 12");
    EXPECT_EQ(logins[0].at("password_ok"), "1");
}

TEST_F(ConnectionSettings, AServerThatRefusesTheLoginGivesTheConnectionMessage) {
    Application();
    tests::ScriptedTdsServer server(SqlServerScript());
    // Without a running server the same message would appear, and the cases below would pass for
    // the wrong reason.
    ASSERT_NE(server.port(), 0);
    // Three refusals: a wrong password, no stored password at all, and the right password under
    // another user.
    for (const char16_t* refused :
         {u"\"User\"=\"operator\"\r\n\"Password\"=\"wrong\"\r\n", u"\"User\"=\"operator\"\r\n",
          u"\"User\"=\"other\"\r\n\"Password\"=\"S3cret-Pass!\"\r\n"}) {
        SCOPED_TRACE(runtime::Utf16ToUtf8(refused));
        WriteSettings(
            u"\"Provider\"=\"SQLOLEDB\"\r\n\"DataBase\"=\"SubStation 12\"\r\n"
            u"\"ServerName\"=\"" +
            server.dataSource() + u"\"\r\n" + refused);
        app::TForm1 form;
        int exitCode = -1;
        form.SetOnTerminate([&](int code) { exitCode = code; });
        BoxSeen seen;
        ConfirmNextBox(seen);
        form.ConnectDatabase();
        // Ending after a refused login counts as a normal exit, as with a missing database file.
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(seen.count, 1);
        // The fixed message only: not the server's "Login failed" text.
        EXPECT_EQ(seen.text, QString::fromUtf16(u"اشکال در اتصال به سرور!"));
        EXPECT_FALSE(form.ADOConnection1.Connected());
    }
    // One server serves all three rounds, so its events add up. Three logins show that every case
    // reached the server, even the one without a password.
    EXPECT_EQ(server.events("login").size(), 3u);
    // The flag is "0" for the unknown user too, although that password is the scripted one.
    for (const auto& login : server.events("login"))
        EXPECT_EQ(login.at("password_ok"), "0");
}

}  // namespace
