// report-render as scripts run it: its options are all checked before any work, and a failed build
// or output leaves the earlier outputs and says what was written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace {

const QString Tool = QStringLiteral(REPORT_BINARY_DIR "/bin/report-render");

QByteArray TemplateWith(const char* memoText) {
    return QByteArray(
               "<Report Version=\"1\"><ReportPage Name=\"Page1\"><ReportTitle Name=\"T\" "
               "Height=\"40\"><Memo Name=\"Memo1\" Width=\"300\" Height=\"20\" Text=\"") +
           memoText + "\"/></ReportTitle></ReportPage></Report>";
}

class ReportRenderOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FDatabase = path("empty.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FDatabase.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        write("good.xml", TemplateWith("Good"));
        write("bad.xml", TemplateWith("[1 / 0]"));
    }

    QString path(const char* name) const { return FDir.filePath(QString::fromUtf8(name)); }
    void write(const char* name, const QByteArray& content) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QByteArray contentOf(const QString& file) const {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(missing)");
    }
    // Every path under the folder with its content, to see that nothing was written.
    QStringList listing() const {
        QStringList entries;
        QDirIterator it(FDir.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            entries << entry + u'=' + QString::number(qHash(contentOf(entry)));
        }
        entries.sort();
        return entries;
    }
    // Runs the tool on templateName and the empty database, then the given arguments.
    int run(const char* templateName, const QStringList& arguments, QString& errors) {
        QProcess process;
        process.start(Tool, QStringList{QStringLiteral("--template"), path(templateName),
                                        QStringLiteral("--provider"), QStringLiteral("SQLite"),
                                        QStringLiteral("--server"), FDatabase} +
                                arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        errors = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir FDir;
    QString FDatabase;
};

TEST_F(ReportRenderOptions, EveryOptionIsCheckedBeforeAnythingIsWritten) {
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("pages")));
    const QString text = path("out.txt");
    const QString pages = path("pages");
    struct Case {
        QStringList Arguments;
        const char* Message;
    };
    const std::vector<Case> cases = {
        // Once read as "--txt needs a value".
        {{QStringLiteral("--text"), text, QStringLiteral("--txt")}, "unknown option --txt"},
        // Once wrote the PDF to a file called "--text".
        {{QStringLiteral("--pdf"), QStringLiteral("--text"), text},
         "--pdf needs a value, not the option --text"},
        {{QStringLiteral("--text"), text, QStringLiteral("--text"), path("other.txt")},
         "--text is given twice"},
        {{QStringLiteral("--text"), text, QStringLiteral("stray")}, "unexpected argument stray"},
        {{QStringLiteral("--text"), text, QStringLiteral("--dpi")}, "--dpi needs a value"},
        // Conflicts of the outputs, once found only after the first output was written.
        {{QStringLiteral("--text"), text, QStringLiteral("--pdf"), FDir.path()}, "is a folder"},
        {{QStringLiteral("--text"), text, QStringLiteral("--png"), FDatabase}, "is not a folder"},
        {{QStringLiteral("--text"), text, QStringLiteral("--pdf"), text},
         "--pdf and --text name the same file"},
        {{QStringLiteral("--text"), text, QStringLiteral("--pdf"), path("pages/../out.txt")},
         "--pdf and --text name the same file"},
        {{QStringLiteral("--text"), text, QStringLiteral("--pdf"), path("missing/x.pdf")},
         "does not exist"},
        {{QStringLiteral("--png"), pages, QStringLiteral("--pdf"), path("pages/page-002.png")},
         "is a page picture that --png writes"},
        {{QStringLiteral("--png"), path("new"), QStringLiteral("--text"), path("new")},
         "--text and --png name the same path"},
    };
    const QStringList before = listing();
    for (const Case& c : cases) {
        QString errors;
        EXPECT_EQ(run("good.xml", c.Arguments, errors), 2) << c.Message;
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.Message)))
            << c.Message << " not in: " << errors.toStdString();
        EXPECT_EQ(listing(), before) << c.Message;
    }
    // The same outputs, well given, are written.
    QString errors;
    ASSERT_EQ(run("good.xml",
                  {QStringLiteral("--text"), text, QStringLiteral("--png"), pages,
                   QStringLiteral("--pdf"), path("./--text")},
                  errors),
              0)
        << errors.toStdString();
    EXPECT_TRUE(contentOf(text).contains("\tGood\n"));
    EXPECT_TRUE(contentOf(path("--text")).startsWith("%PDF-"));
    EXPECT_TRUE(QFile::exists(path("pages/page-001.png")));
}

TEST_F(ReportRenderOptions, AFailedBuildKeepsTheEarlierOutputs) {
    const QStringList outputs = {QStringLiteral("--text"), path("out.txt"), QStringLiteral("--pdf"),
                                 path("out.pdf")};
    QString errors;
    ASSERT_EQ(run("good.xml", outputs, errors), 0) << errors.toStdString();
    const QStringList before = listing();
    // A division by zero once replaced the good PDF and still exited 1.
    EXPECT_EQ(run("bad.xml", outputs, errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("division by zero"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("nothing was written"))) << errors.toStdString();
    EXPECT_EQ(listing(), before);
}

TEST_F(ReportRenderOptions, AnOutputThatFailsIsNamedWithTheSystemsReasonAndTheOthersAsWritten) {
    QString errors;
    EXPECT_EQ(run("good.xml",
                  {QStringLiteral("--pdf"), QStringLiteral("/dev/full"), QStringLiteral("--text"),
                   path("out.txt")},
                  errors),
              1);
    EXPECT_TRUE(errors.contains(QStringLiteral("No space left on device"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Unknown error"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("not written: --pdf /dev/full; written: --text ") +
                                path("out.txt")))
        << errors.toStdString();
    EXPECT_TRUE(contentOf(path("out.txt")).contains("\tGood\n"));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A device as every output, the same one twice included.
    EXPECT_EQ(run("good.xml",
                  {QStringLiteral("--pdf"), QStringLiteral("/dev/null"), QStringLiteral("--text"),
                   QStringLiteral("/dev/null")},
                  errors),
              0)
        << errors.toStdString();
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The steps before the build (template, connection, the query's start) may run side by side; the
// one that fails first in their order is the one told, alone, and nothing is written.
TEST_F(ReportRenderOptions, TheFirstStepThatFailsIsToldAlone) {
    write("query.xml", R"(<Report Version="1">
  <DataPage Name="Data">
    <ADOQuery Name="Q"><SQL>SELECT Name FROM Missing</SQL></ADOQuery>
  </DataPage>
  <ReportPage Name="P">
    <MasterData Name="Rows" Height="10" DataSet="Q">
      <Memo Name="Name" Width="100" Height="10" Text="[Q.&quot;Name&quot;]"/>
    </MasterData>
  </ReportPage>
</Report>)");
    const QString missingDb = path("missing.db");
    struct Case {
        const char* Name;
        const char* Template;
        QString Database;
        QStringList Told;         // each in the errors
        QStringList NotTold;      // none in them
        QString Pdf = QString();  // the PDF output, out.pdf when empty
    };
    const std::vector<Case> cases = {
        {"a template that does not load, and no database",
         "absent.xml",
         missingDb,
         {QStringLiteral("does not load")},
         {QStringLiteral("cannot connect")}},
        {"a query that cannot start, and no database",
         "query.xml",
         missingDb,
         {QStringLiteral("report-render: cannot connect to the database: Database file not "
                         "found: ") +
          missingDb + u'\n'},
         {QStringLiteral("Missing"), QStringLiteral("nothing was written")}},
        {"a query that cannot start",
         "query.xml",
         FDatabase,
         {QStringLiteral("unknown table or view Missing"), QStringLiteral("nothing was written")},
         {QStringLiteral("cannot connect")}},
        // The outputs begin before the connection is known; a file that cannot be made there is
        // the later step's failure.
        {"an output that cannot begin, and no database",
         "good.xml",
         missingDb,
         {QStringLiteral("cannot connect")},
         {QStringLiteral("/proc/version")},
         QStringLiteral("/proc/version")},
    };
    const QStringList before = listing();
    for (const Case& c : cases) {
        QProcess process;
        process.start(Tool,
                      {QStringLiteral("--template"), path(c.Template), QStringLiteral("--provider"),
                       QStringLiteral("SQLite"), QStringLiteral("--server"), c.Database,
                       QStringLiteral("--pdf"), c.Pdf.isEmpty() ? path("out.pdf") : c.Pdf,
                       QStringLiteral("--text"), path("out.txt")});
        ASSERT_TRUE(process.waitForFinished(60000)) << c.Name;
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.Name;
        EXPECT_EQ(process.exitCode(), 1) << c.Name;
        for (const QString& told : c.Told) {
            EXPECT_TRUE(errors.contains(told)) << c.Name << ": " << errors.toStdString();
        }
        for (const QString& notTold : c.NotTold) {
            EXPECT_FALSE(errors.contains(notTold)) << c.Name << ": " << errors.toStdString();
        }
        EXPECT_EQ(listing(), before) << c.Name;
    }
}

// --preview is run by report-render-preview, beside the tool: handed the command as it was given
// (and its exit code passed on), or, when it is not there, named with the places looked in.
TEST_F(ReportRenderOptions, ThePreviewIsRunByThePreviewProgramBesideTheTool) {
    // A copy of the tool alone in a folder, then with a stand-in for the preview program that
    // writes down its arguments.
    const QString folder = path("bin");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString tool = folder + QStringLiteral("/report-render");
    ASSERT_TRUE(QFile::copy(Tool, tool));
    const QStringList arguments = {QStringLiteral("--preview"), QStringLiteral("--template"),
                                   path("با فاصله و نام فارسی.xml"), QStringLiteral("--server"),
                                   QStringLiteral("")};
    QProcess alone;
    alone.start(tool, arguments);
    ASSERT_TRUE(alone.waitForFinished(60000));
    const QString errors = QString::fromUtf8(alone.readAllStandardError());
    EXPECT_EQ(alone.exitCode(), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("the preview window cannot be started: ") + folder +
                                QStringLiteral("/report-render-preview (No such file")))
        << errors.toStdString();
    EXPECT_TRUE(
        errors.contains(QStringLiteral("/lib/substation-report-viewer/report-render-preview")))
        << errors.toStdString();

    const QString stand = folder + QStringLiteral("/report-render-preview");
    write("bin/report-render-preview",
          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"[$a]\"; done > \"$0.args\"\nexit 7\n");
    ASSERT_TRUE(
        QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess handed;
    handed.start(tool, arguments);
    ASSERT_TRUE(handed.waitForFinished(60000));
    EXPECT_EQ(handed.exitCode(), 7);
    QString expected;
    for (const QString& argument : arguments) {
        expected += u'[' + argument + QStringLiteral("]\n");
    }
    EXPECT_EQ(QString::fromUtf8(contentOf(stand + QStringLiteral(".args"))), expected);

    // The real one, built beside the tool, checks the command as the tool does.
    QProcess real;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    real.setProcessEnvironment(environment);
    real.start(Tool, {QStringLiteral("--preview"), QStringLiteral("--bogus")});
    ASSERT_TRUE(real.waitForFinished(60000));
    EXPECT_EQ(real.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(real.readAllStandardError())
                    .contains(QStringLiteral("unknown option --bogus")));
}

}  // namespace
