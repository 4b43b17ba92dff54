#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/template/report.h"
#include "tests/report_engine/layout/gui_environment.h"

#include "database/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <ranges>
#include <string>
#include <vector>

namespace report_engine {
namespace {

const QString PostName = QStringLiteral("پست آزمایشی");
const QString LongName = QStringLiteral(
    "بریکر خروجی خط بیست کیلوولت شماره یک به سمت پست توزیع شهرک صنعتی و روستاهای اطراف");
constexpr int Breakers = 25;
constexpr int NoReadings = 2;   // no counter readings at all
constexpr int NoAutomatic = 3;  // manual operations only

const QStringList LineMemos = {
    QStringLiteral("Memo3"),  QStringLiteral("Memo23"), QStringLiteral("Memo11"),
    QStringLiteral("Memo12"), QStringLiteral("Memo16"), QStringLiteral("Memo24"),
    QStringLiteral("Memo6"),  QStringLiteral("Memo7"),  QStringLiteral("Memo27"),
    QStringLiteral("Memo26"), QStringLiteral("Memo9")};
constexpr std::size_t HeaderMemos = 14;

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << "\n"
        << sql;
}

// The demo schema with a small substation: breaker 1 has a name too long for its column, breaker
// NoReadings no counter readings, breaker NoAutomatic no automatic operation.
class Substation {
public:
    explicit Substation(bool activePost = true) {
        m_path = m_dir.filePath(QStringLiteral("substation.db"));
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
        report::demo::CreateDemoSchema(db);
        Exec(db, "INSERT INTO Posts VALUES (1, '" + PostName.toStdString() + "', " +
                     (activePost ? "1" : "0") + "), (2, 'other', 0)");
        int operation = 0;
        for (int i = 1; i <= Breakers; ++i) {
            const std::string n = std::to_string(i);
            const std::string name = i == 1 ? LongName.toStdString() : "بریکر " + std::to_string(i);
            Exec(db, "INSERT INTO Equipments VALUES (" + n + ", '" + name + "', " + n + ", 1)");
            // Manual: two; automatic: i mod 3 (none for breaker NoAutomatic).
            const int automatic = i == NoAutomatic ? 0 : 1 + i % 3;
            for (int k = 0; k < 2 + automatic; ++k) {
                Exec(db,
                     "INSERT INTO OperationSheet_Detail (Code, Out_Typ, Eq_Code, Post_ID_Code, "
                     "DelRow, Out_Date) VALUES (" +
                         std::to_string(++operation) + ", " + (k < 2 ? "0" : "1") + ", " + n +
                         ", 1, 0, '1402/01/" + (k < 9 ? "0" : "") + std::to_string(k + 1) + "')");
            }
            if (i != NoReadings) {
                Exec(db, "INSERT INTO Def_Counter_Sheet VALUES (" + n + ", " + n + ", 0)");
                Exec(db,
                     "INSERT INTO Counter_Sheet_Detail (Def_Counter_Sheet, Phase_A, Phase_B, "
                     "Phase_C, Date, DelRow) VALUES (" +
                         n + ", 10, 20, 30, '1401/01/01', 0), (" + n +
                         ", 11, 21, 31, '1402/12/29', 0)");
            }
            Exec(db, "INSERT INTO Def_LogNumber VALUES (" + n + ", " + n + ", 0)");
            Exec(db, "INSERT INTO LogNumber_Detail (Def_LogNumber, Value, Date, DelRow) VALUES (" +
                         n + ", 500, '1401/01/01', 0)");
        }
        sqlite3_close(db);
        m_connection.SetConnectionString(u"Provider=SQLite;Data Source=" + m_path.toStdU16String());
        m_connection.Open();
    }
    const QString& path() const { return m_path; }
    database::TConnection& connection() { return m_connection; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    database::TConnection m_connection;
};

struct Built {
    std::unique_ptr<TrptReport> Report = std::make_unique<TrptReport>();
    std::unique_ptr<TrptPreparedReport> Pages = std::make_unique<TrptPreparedReport>();
};

Built BuildRep28(Substation& substation) {
    Built built;
    EXPECT_TRUE(report::loadRep28(*built.Report));
    TrptReportBuilder builder(*built.Report, *built.Pages);
    builder.SetDefaultDatabase(&substation.connection());
    EXPECT_TRUE(builder.run()) << built.Pages->errors().join(u'\n').toStdString();
    return built;
}

// The items of each printed line of MasterData1, by memo name, in print order.
std::vector<std::map<QString, const TrptPreparedItem*>> LinesOf(const TrptPreparedPage& page) {
    std::vector<std::map<QString, const TrptPreparedItem*>> lines;
    for (const TrptPreparedItem& item : page.Items) {
        if (item.band() != u"MasterData1") {
            continue;
        }
        if (item.object() == u"Memo3") {
            lines.emplace_back();
        }
        lines.back()[item.object()] = &item;
    }
    return lines;
}

std::vector<const TrptPreparedItem*> BandItems(const TrptPreparedPage& page, const QString& band) {
    std::vector<const TrptPreparedItem*> items;
    for (const TrptPreparedItem& item : page.Items) {
        if (item.band() == band) {
            items.push_back(&item);
        }
    }
    return items;
}

const TrptPreparedItem* Find(const TrptPreparedPage& page, const QString& object) {
    for (const TrptPreparedItem& item : page.Items) {
        if (item.object() == object) {
            return &item;
        }
    }
    return nullptr;
}

TEST(Rep28Layout, LinesOfTheBreakersWithTheirEdgeCases) {
    Substation substation;
    const Built built = BuildRep28(substation);
    ASSERT_GE(built.Pages->pageCount(), 2);

    const TrptPreparedPage& first = built.Pages->page(0);
    EXPECT_NEAR(first.Size.width(), 297 * 96 / 25.4, 1e-6);
    EXPECT_NEAR(first.Size.height(), 210 * 96 / 25.4, 1e-6);
    ASSERT_NE(Find(first, QStringLiteral("Memo21")), nullptr);
    EXPECT_EQ(Find(first, QStringLiteral("Memo21"))->Text, QStringLiteral("نام پست :") + PostName);

    int expectedNumber = 1;
    std::map<int, std::map<QString, const TrptPreparedItem*>> byBreaker;
    for (int p = 0; p < built.Pages->pageCount(); ++p) {
        const TrptPreparedPage& page = built.Pages->page(p);
        EXPECT_EQ(BandItems(page, QStringLiteral("ReportTitle1")).size(), p == 0 ? 3u : 0u);
        const auto header = BandItems(page, QStringLiteral("PageHeader1"));
        ASSERT_EQ(header.size(), HeaderMemos) << "page " << p + 1;
        double headerBottom = 0;
        for (const TrptPreparedItem* item : header) {
            headerBottom = std::max(headerBottom, item->Box.bottom());
        }
        const auto lines = LinesOf(page);
        ASSERT_FALSE(lines.empty());
        // The header's bottom line closes the first line from above.
        EXPECT_NEAR(lines.front().at(QStringLiteral("Memo3"))->Box.top(), headerBottom, 1e-6);
        for (const auto& line : lines) {
            ASSERT_EQ(line.size(), 11u);
            const TrptPreparedItem& number = *line.at(QStringLiteral("Memo3"));
            // Row numbers run on across pages.
            EXPECT_EQ(number.Text, QString::number(expectedNumber)) << "page " << p + 1;
            for (const TrptPreparedItem* cell : line | std::views::values) {
                EXPECT_DOUBLE_EQ(cell->Box.top(), number.Box.top());
                EXPECT_DOUBLE_EQ(cell->Box.height(), number.Box.height());
                EXPECT_LE(cell->Box.bottom(), page.Size.height() - page.Margins.bottom() + 1e-6);
            }
            byBreaker[line.at(QStringLiteral("Memo11"))->Text.toInt()] = line;
            ++expectedNumber;
        }
    }
    EXPECT_EQ(expectedNumber, Breakers + 1);
    ASSERT_EQ(byBreaker.size(), static_cast<std::size_t>(Breakers));

    // The long name wraps in its column and the whole line is as high as it needs.
    const auto& longLine = byBreaker.at(1);
    const TrptPreparedItem& name = *longLine.at(QStringLiteral("Memo23"));
    EXPECT_EQ(name.Text, LongName);
    EXPECT_GE(name.Lines.size(), 2u);
    EXPECT_GT(name.Box.height(), byBreaker.at(5).at(QStringLiteral("Memo23"))->Box.height());
    for (const TrptPreparedLine& line : name.Lines) {
        EXPECT_TRUE(name.Box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(name.lineBoxOnPage(line)));
    }

    struct Case {
        int Breaker;
        QString Memo;
        QString Text;
    };
    const std::vector<Case> cases = {
        // No automatic operation: "0" under the automatic column, the manual count as the total.
        {NoAutomatic, QStringLiteral("Memo27"), QStringLiteral("2")},
        {NoAutomatic, QStringLiteral("Memo26"), QStringLiteral("0")},
        {NoAutomatic, QStringLiteral("Memo9"), QStringLiteral("2")},
        {4, QStringLiteral("Memo26"), QStringLiteral("2")},
        {4, QStringLiteral("Memo9"), QStringLiteral("4")},
        // No counter readings: empty monthly cells, the other cells filled.
        {NoReadings, QStringLiteral("Memo12"), QString()},
        {NoReadings, QStringLiteral("Memo16"), QString()},
        {NoReadings, QStringLiteral("Memo24"), QStringLiteral("500\n1401/01/01")},
        {NoReadings, QStringLiteral("Memo23"), QStringLiteral("بریکر 2")},
        // A reading prints as two lines: the phases, then the date.
        {5, QStringLiteral("Memo12"), QStringLiteral("10/20/30\n1401/01/01")},
        {5, QStringLiteral("Memo16"), QStringLiteral("11/21/31\n1402/12/29")},
        {5, QStringLiteral("Memo7"), QStringLiteral("1402/01/01\n1402/01/05")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(byBreaker.at(c.Breaker).at(c.Memo)->Text, c.Text)
            << "breaker " << c.Breaker << " " << c.Memo.toStdString();
    }
    EXPECT_EQ(byBreaker.at(5).at(QStringLiteral("Memo12"))->Lines.size(), 2u);
}

TEST(Rep28Layout, AnEmptyDatasetGivesOnePageWithTitleAndHeader) {
    Substation substation(false);  // no active post: no rows
    const Built built = BuildRep28(substation);
    ASSERT_EQ(built.Pages->pageCount(), 1);
    const TrptPreparedPage& page = built.Pages->page(0);
    ASSERT_NE(Find(page, QStringLiteral("Memo21")), nullptr);
    EXPECT_EQ(Find(page, QStringLiteral("Memo21"))->Text, QStringLiteral("نام پست :"));
    EXPECT_EQ(Find(page, QStringLiteral("Memo1"))->Text,
              QStringLiteral("گزارش عملکرد کلیه بریکرها از ابتدا"));
    EXPECT_EQ(BandItems(page, QStringLiteral("PageHeader1")).size(), HeaderMemos);
    EXPECT_TRUE(BandItems(page, QStringLiteral("MasterData1")).empty());
}

QString RunProgram(
    const QString& program, const QStringList& arguments, int* exitCode = nullptr,
    QString* errors = nullptr,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    if (exitCode != nullptr) {
        *exitCode = process.exitCode();
    }
    if (errors != nullptr) {
        *errors = QString::fromUtf8(process.readAllStandardError());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdftotext's text with presentation forms folded to letters and its direction marks removed.
QString PdfText(const QString& pdf) {
    const std::u16string raw =
        RunProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).toStdU16String();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString normal =
        nfkc->normalize(icu::UnicodeString(raw.data(), static_cast<int32_t>(raw.size())), status);
    EXPECT_TRUE(U_SUCCESS(status));
    QString text(reinterpret_cast<const QChar*>(normal.getBuffer()), normal.length());
    text.remove(
        QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}\\x{200E}\\x{200F}\\x{FEFF}]")));
    return text;
}

TEST(Rep28Output, PdfTextAndPageSizeAndFramesOfPageOne) {
    Substation substation;
    const Built built = BuildRep28(substation);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("rep28.pdf"));
    QString error;
    ASSERT_TRUE(writePdf(*built.Pages, pdf, error)) << error.toStdString();

    // pdftotext places blanks next to neutral characters (" / ") by its own guess; the letters
    // and their order are what must come back.
    QString text = PdfText(pdf);
    text.remove(u' ');
    for (const QString& expected :
         {QStringLiteral("گزارش عملکرد کلیه بریکرها از ابتدا"), QStringLiteral("نام پست"), PostName,
          QStringLiteral("نام بریکر / شماره بریکر"), QStringLiteral("نمراتور های ماهیانه"),
          QStringLiteral("اولین شماره/تاریخ ثبت"), QStringLiteral("تعداد عملکرد"),
          QStringLiteral("خودکار"), QStringLiteral("بریکر 25"), QStringLiteral("R-IMS-F-314/00")}) {
        EXPECT_TRUE(text.contains(QString(expected).remove(u' '))) << expected.toStdString() << "\n"
                                                                   << text.toStdString();
    }
    const QString info = RunProgram(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QStringLiteral("842 x 595 pts (A4)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Pages: +%1\n").arg(built.Pages->pageCount()))));

    // Every framed side of page 1 is dark at its middle, every unframed side of a data line is
    // light there (away from the neighbour that shares the edge).
    const double dpi = 144;
    const double s = dpi / 96;
    const QImage image = renderPageImage(built.Pages->page(0), dpi);
    auto darkest = [&](QPointF at) {
        int value = 255;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint p(static_cast<int>(at.x() * s) + dx,
                               static_cast<int>(at.y() * s) + dy);
                if (image.rect().contains(p)) {
                    value = std::min(value, qGray(image.pixel(p)));
                }
            }
        }
        return value;
    };
    int framed = 0;
    for (const TrptPreparedItem& item : built.Pages->page(0).Items) {
        const QRectF b = item.Box;
        const int typ = item.Style->FrameTyp;
        const std::pair<int, QPointF> sides[] = {{1, {b.left(), b.center().y()}},
                                                 {2, {b.right(), b.center().y()}},
                                                 {4, {b.center().x(), b.top()}},
                                                 {8, {b.center().x(), b.bottom()}}};
        for (const auto& [bit, middle] : sides) {
            if ((typ & bit) != 0) {
                EXPECT_LT(darkest(middle), 100) << item.object().toStdString() << " side " << bit;
                ++framed;
            }
        }
    }
    EXPECT_GT(framed, 14 * 4);
    // The data lines have no top line of their own: between two lines only the upper one's
    // bottom line, two units wide.
    const auto lines = LinesOf(built.Pages->page(0));
    ASSERT_GE(lines.size(), 2u);
    const QRectF second = lines[1].at(QStringLiteral("Memo23"))->Box;
    EXPECT_GT(darkest({second.center().x(), second.top() + 3}), 200);
}

TEST(ReportRenderTool, WritesTheTextOfTheBuiltInReportAndRefusesAPasswordArgument) {
    Substation substation;
    QTemporaryDir dir;
    const QString tool = QStringLiteral(REPORT_BINARY_DIR "/bin/report-render");
    const QString textFile = dir.filePath(QStringLiteral("rep28.txt"));
    int code = -1;
    QString errors;
    RunProgram(tool,
               {QStringLiteral("--provider"), QStringLiteral("SQLite"), QStringLiteral("--server"),
                substation.path(), QStringLiteral("--text"), textFile},
               &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();

    const Built built = BuildRep28(substation);
    QFile file(textFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written, preparedText(*built.Pages));
    const QStringList first = QString::fromUtf8(written).section(u'\n', 0, 0).split(u'\t');
    ASSERT_EQ(first.size(), 6);
    EXPECT_EQ(first[0], QStringLiteral("1"));
    EXPECT_EQ(first[1], QStringLiteral("ReportTitle1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(first[3]).hasMatch());

    struct Failure {
        QStringList Arguments;
        QString Message;
    };
    const std::vector<Failure> failures = {
        {{QStringLiteral("--password"), QStringLiteral("x"), QStringLiteral("--text"), textFile},
         QStringLiteral("never taken from the command line")},
        {{QStringLiteral("--provider"), QStringLiteral("SQLite"), QStringLiteral("--server"),
          substation.path()},
         QStringLiteral("nothing to write")},
        {{QStringLiteral("--template"), dir.filePath(QStringLiteral("missing.xml")),
          QStringLiteral("--text"), textFile},
         QStringLiteral("does not load")},
        {{QStringLiteral("--provider"), QStringLiteral("SQLite"), QStringLiteral("--server"),
          dir.filePath(QStringLiteral("missing.db")), QStringLiteral("--text"), textFile},
         QStringLiteral("cannot connect")},
    };
    for (const Failure& failure : failures) {
        RunProgram(tool, failure.Arguments, &code, &errors);
        EXPECT_NE(code, 0) << failure.Arguments.join(u' ').toStdString();
        EXPECT_TRUE(errors.contains(failure.Message)) << errors.toStdString();
    }
}

}  // namespace
}  // namespace report_engine
