// The functions as a template reaches them: memos of a small template call each one, the report is
// built by report-render and its printed texts are compared.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct MemoCase {
    const char16_t* Text;  // the memo's text, expressions in brackets
    const char16_t* Printed;
};

// The "|" after a number in words shows its trailing space.
const MemoCase kMemos[] = {
    {u"[DayOf(45371.0)]", u"20"},
    {u"[MonthOf(45371.0)]", u"3"},
    {u"[YearOf(45371.0)]", u"2024"},
    {u"[DayOf(45371.75)]/[MonthOf(45371.75)]", u"20/3"},
    {u"[PersianDaysInMonth(45371.0)] [PersianDaysInMonth(45370.0)]", u"31 29"},
    {u"[PersianDaysInAMonth(1403, 12)] [PersianDaysInAMonth(1402, 12)]", u"30 29"},
    {u"[PersianDaysInAMonth(1402, 6)] [PersianDaysInAMonth(1402, 7)]", u"31 30"},
    {u"[PersianDaysInAMonth(1403, 13)]", u"0"},
    {u"[PersianDayOf(45371.0)]/[PersianMonthOf(45371.0)]/[PersianYearOf(45371.0)]", u"1/1/1403"},
    {u"[PersianDayOf(45370.0)]/[PersianMonthOf(45370.0)]/[PersianYearOf(45370.5)]", u"29/12/1402"},
    {u"[PersianToday]", u"1403/05/09"},
    {u"[PersianFormatDateTime('yyyy/mm/dd', 45371.0)]", u"1403/01/01"},
    {u"[PersianFormatDateTime('yyyy', 45370.0)]=[PersianYearOf(45370.0)]", u"1402=1402"},
    {u"[PersianNumber2Str(0)]|", u"صفر|"},
    {u"[PersianNumber2Str(12345)]|", u"دوازده هزار و سيصد و چهل و پنج |"},
    {u"[PersianNumber2Str(2500000)]|", u"دو ميليون و پانصد هزار|"},
};

QString Escaped(QString text) {
    return text.replace(u'&', u"&amp;"_s)
        .replace(u'"', u"&quot;"_s)
        .replace(u'<', u"&lt;"_s)
        .replace(u'>', u"&gt;"_s);
}

QByteArray TemplateOf(const std::vector<QString>& memoTexts) {
    QString xml =
        uR"(<?xml version="1.0" encoding="utf-8"?>
<Report Version="1"><ReportPage Name="Page1"><ReportTitle Name="ReportTitle1" Height="900">
)"_s;
    for (std::size_t i = 0; i < memoTexts.size(); ++i) {
        xml +=
            uR"(<Memo Name="Memo%1" Left="0" Top="%2" Width="700" Height="20" WordWrap="False" Text="%3"/>
)"_s.arg(i + 1)
                .arg(i * 24)
                .arg(Escaped(memoTexts[i]));
    }
    xml += u"</ReportTitle></ReportPage></Report>\n"_s;
    return xml.toUtf8();
}

struct RenderResult {
    int ExitCode = -1;
    QString Errors;
    std::map<QString, QString> Printed;  // memo name -> printed text
};

class ReportRenderFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // The report reads no data, but the tool always opens a connection.
        FDatabase = FDir.filePath(u"empty.db"_s);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FDatabase.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // Runs the tool on a template of these memos with the machine's clock set to 2024-07-30.
    RenderResult Render(const std::vector<QString>& memoTexts) {
        const QString faketime = QStandardPaths::findExecutable(u"faketime"_s);
        EXPECT_FALSE(faketime.isEmpty()) << "faketime is needed to fix today's date";
        const QString templateFile = FDir.filePath(u"functions.xml"_s);
        const QString textFile = FDir.filePath(u"functions.txt"_s);
        QFile::remove(textFile);
        QFile out(templateFile);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(TemplateOf(memoTexts));
        out.close();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, FDir.path());
        // A sanitized tool must accept the clock library that is preloaded before it.
        const QString asan = environment.value(u"ASAN_OPTIONS"_s);
        environment.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') +
                                                  u"verify_asan_link_order=0"_s);
        process.setProcessEnvironment(environment);
        process.start(faketime, {u"2024-07-30 10:00:00"_s,
                                 QStringLiteral(REPORT_BINARY_DIR "/bin/report-render"),
                                 u"--template"_s, templateFile, u"--provider"_s, u"SQLite"_s,
                                 u"--server"_s, FDatabase, u"--text"_s, textFile});
        RenderResult run;
        if (!process.waitForFinished(60000)) {
            ADD_FAILURE() << "report-render did not finish";
            return run;
        }
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Errors = QString::fromUtf8(process.readAllStandardError());
        QFile text(textFile);
        if (text.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(text.readAll()).split(u'\n')) {
                const QStringList fields = line.split(u'\t');
                if (fields.size() == 6) {
                    run.Printed[fields[2]] = fields[5];
                }
            }
        }
        return run;
    }

    QTemporaryDir FDir;
    QString FDatabase;
};

TEST_F(ReportRenderFunctions, MemosPrintWhatTheFunctionsGive) {
    std::vector<QString> texts;
    for (const MemoCase& memo : kMemos) {
        texts.push_back(QString::fromUtf16(memo.Text));
    }
    const RenderResult run = Render(texts);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    for (std::size_t i = 0; i < std::size(kMemos); ++i) {
        const QString name = u"Memo%1"_s.arg(i + 1);
        const auto printed = run.Printed.find(name);
        ASSERT_NE(printed, run.Printed.end()) << name.toStdString() << " was not printed";
        EXPECT_EQ(printed->second.toStdString(),
                  QString::fromUtf16(kMemos[i].Printed).toStdString())
            << name.toStdString() << ": " << texts[i].toStdString();
    }
}

// An argument that is no date, or a Word out of range, fails in the engine's own conversion, and
// the build reports it with the memo and the function.
TEST_F(ReportRenderFunctions, ConversionErrorsReachTheReportBuild) {
    const RenderResult run =
        Render({u"[DayOf('no date')]"_s, u"[PersianDaysInAMonth(1403, 70000)]"_s});
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_TRUE(run.Errors.contains(u"Memo1: DayOf, argument 1 (Date)"_s))
        << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(u"no date"_s)) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(u"Memo2: PersianDaysInAMonth, argument 2 (AMonth)"_s))
        << run.Errors.toStdString();
}

// A memo whose text does not parse is no success: the tool names the memo, ends with 1 and, as
// for any failed build, writes no output.
TEST_F(ReportRenderFunctions, SyntaxErrorsFailTheRun) {
    const RenderResult run = Render({u"[1 +]"_s, u"[PersianYearOf(45371.0)]"_s});
    EXPECT_EQ(run.ExitCode, 1) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(u"Memo1: "_s)) << run.Errors.toStdString();
    EXPECT_TRUE(run.Printed.empty());
}

}  // namespace
