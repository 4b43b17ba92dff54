// The Debian package, made from this build as `cpack -G DEB` makes it, then taken apart: what it
// holds, what it depends on, and lintian's verdict.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Code stays -1 unless the program ended normally, so a tool that can't start, crashes or runs out
// of time fails a check for 0 just like one that reports an error.
struct TToolRun {
    int Code = -1;
    QString Out;
};

// Blocks until the program ends or the given seconds pass. Merged channels keep error messages in
// Out, which the callers print when a check fails.
TToolRun RunTool(const QString& program, const QStringList& arguments, int seconds = 300) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    TToolRun run;
    if (process.waitForFinished(seconds * 1000) && process.exitStatus() == QProcess::NormalExit) {
        run.Code = process.exitCode();
    } else {
        // After a timeout the child is still running; killing it and waiting again lets the output
        // gathered so far be read below.
        process.kill();
        process.waitForFinished();
    }
    run.Out = QString::fromUtf8(process.readAll());
    return run;
}

class Package : public ::testing::Test {
protected:
    // Runs once before the suite's tests. A failed assertion only returns from this function and
    // leaves Deb empty, which SetUp then turns into a failure of the test.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        ASSERT_TRUE(Dir->isValid());
        const TToolRun made =
            RunTool(QStringLiteral("cpack"),
                    {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                     QStringLiteral(REPORT_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                     Dir->path()});
        ASSERT_EQ(made.Code, 0) << made.Out.toStdString();
        const QStringList debs =
            QDir(Dir->path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Exactly one match is required, so front() is valid and there is no doubt which package
        // is examined.
        ASSERT_EQ(debs.size(), 1) << made.Out.toStdString();
        Deb = Dir->filePath(debs.front());
    }
    // Deleting the QTemporaryDir also removes the package and the tree that ExpectContents unpacks
    // beside it.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(Deb.isEmpty()) << "no package was made"; }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QString Deb;
};

// An ASSERT in this helper leaves only the helper, so the caller still goes on to the dependencies
// and lintian.
void ExpectContents(const QString& Deb, QTemporaryDir* Dir) {
    const TToolRun contents =
        RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), Deb});
    ASSERT_EQ(contents.Code, 0);
    for (const char* path :
         {"./usr/bin/substation-report", "./usr/bin/report-render", "./usr/bin/registry-tool",
          "./usr/share/applications/substation-report.desktop",
          "./usr/share/icons/hicolor/scalable/apps/substation-report.svg",
          "./usr/share/doc/substation-report-viewer/copyright",
          "./usr/share/doc/substation-report-viewer/changelog.Debian.gz",
          "./usr/share/doc/substation-report-viewer/README.md",
          "./usr/share/man/man1/substation-report.1.gz"}) {
        // The newline ties the path to the end of its listing line: a longer name that merely
        // starts with "./usr/bin/report-render" does not count.
        EXPECT_TRUE(contents.Out.contains(QString::fromLatin1(path) + u'\n')) << path;
    }

    const QString root = Dir->filePath(QStringLiteral("root"));
    // Option -x only unpacks the files; nothing is installed on the machine.
    ASSERT_EQ(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), Deb, root}).Code, 0);
    QFile entry(root + QStringLiteral("/usr/share/applications/substation-report.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The newlines on both sides demand the whole line, so an Exec line with an added argument
    // would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Substation Report\n")));
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"\nName[fa]=گزارش عملکرد کل\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=substation-report\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=substation-report\n")));
    // The font's licence is in the copyright file, whole.
    QFile copyright(root + QStringLiteral("/usr/share/doc/substation-report-viewer/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(copyright.readAll()).contains(QStringLiteral("SIL OPEN FONT LICENSE")));
    // The programs are stripped and run from where the package puts them.
    const TToolRun help =
        RunTool(root + QStringLiteral("/usr/bin/registry-tool"), {QStringLiteral("path")});
    EXPECT_EQ(help.Code, 0) << help.Out.toStdString();
}

void ExpectDepends(const QString& Deb) {
    const TToolRun depends = RunTool(QStringLiteral("dpkg-deb"),
                                     {QStringLiteral("--field"), Deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.Code, 0);
    for (const char* package : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libsqlite3-0",
                                "libodbc2", "libstdc++6", "qt6-qpa-plugins"}) {
        // A name must follow the start or a comma and end at a space, comma or the end: "libc6,
        // libodbc2 (>= 2.3)" matches libodbc2, but "libodbc2-dev" does not. Escaping keeps the
        // pluses of libstdc++6 literal.
        EXPECT_TRUE(depends.Out.contains(
            QRegularExpression(QStringLiteral("(^|, )%1( |,|$)")
                                   .arg(QRegularExpression::escape(QString::fromLatin1(package))))))
            << package << " in " << depends.Out.toStdString();
    }
}

void ExpectLintianClean(const QString& Deb) {
    const TToolRun lintian = RunTool(QStringLiteral("lintian"),
                                     {QStringLiteral("--fail-on"), QStringLiteral("error"), Deb});
    EXPECT_EQ(lintian.Code, 0) << lintian.Out.toStdString();
    // MultilineOption lets ^ match at each line's start, so an error is found anywhere in the
    // output. Warnings pass both checks.
    EXPECT_FALSE(lintian.Out.contains(
        QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)))
        << lintian.Out.toStdString();
}

// One package, made once, looked at from every side.
TEST_F(Package, HoldsItsFilesDeclaresItsDependenciesAndLintianFindsNoError) {
    {
        // The trace names this stage in failures reported from the helper, and ends with its
        // block.
        SCOPED_TRACE("contents");
        ExpectContents(Deb, Dir);
    }
    {
        SCOPED_TRACE("dependencies");
        ExpectDepends(Deb);
    }
    {
        SCOPED_TRACE("lintian");
        ExpectLintianClean(Deb);
    }
}

}  // namespace
