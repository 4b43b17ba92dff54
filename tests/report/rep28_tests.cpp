/*
 * Tests one embedded report from template to output against a small SQLite database that the tests
 * fill themselves. The first test checks the loaded template property by property and needs no
 * database. The layout and output tests create a Substation, pass it to BuildRep28, which loads
 * the template and runs the builder, and then inspect the prepared pages through small lookup
 * helpers. The PDF test also calls pdftotext and pdfinfo, and the last test runs the report-render
 * program as a separate process, so these programs must be present. Expected cell texts depend on
 * the row counts and dates that Substation writes, so the two must change together.
 */
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/band.h"
#include "report_engine/template/memo_view.h"
#include "report_engine/template/report.h"
#include "report_engine/template/report_page.h"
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
#include <string>
#include <vector>

namespace report_engine {
namespace {

// This name is inserted as post 1 and must come back after the fixed prefix in Memo21 and in the
// PDF text.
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
// Number of memos on PageHeader1 in the template table below. A memo added to or removed from that
// band changes this count too.
constexpr std::size_t HeaderMemos = 14;

// Returns void because the ASSERT macros need it. A failed assertion leaves only this function, so
// the caller carries on with its next statement and one bad insert can be followed by further
// failures.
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
    // Fills the file through a raw SQLite handle first and opens the engine's own connection to it
    // last. With activePost false no post carries the active flag, and the report query then
    // yields no rows.
    explicit Substation(bool activePost = true) {
        m_path = m_dir.filePath(QStringLiteral("substation.db"));
        sqlite3* db = nullptr;
        // EXPECT rather than ASSERT, since the ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_EQ(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
        report::demo::CreateDemoSchema(db);
        Exec(db, "INSERT INTO Posts VALUES (1, '" + PostName.toStdString() + "', " +
                     (activePost ? "1" : "0") + "), (2, 'other', 0)");
        // Runs on across the breakers, so each operation row gets its own Code.
        int operation = 0;
        for (int i = 1; i <= Breakers; ++i) {
            const std::string n = std::to_string(i);
            const std::string name = i == 1 ? LongName.toStdString() : "بریکر " + std::to_string(i);
            // The breaker's number i serves as its code and as its printed number, which lets the
            // layout test find a breaker's line again from the text of Memo11.
            Exec(db, "INSERT INTO Equipments VALUES (" + n + ", '" + name + "', " + n + ", 1)");
            // Manual: two; automatic: i mod 3 (none for breaker NoAutomatic).
            const int automatic = i == NoAutomatic ? 0 : 1 + i % 3;
            // The first two rows are manual (Out_Typ 0), the rest automatic (Out_Typ 1), each one
            // day later than the last. Breaker 5 has 1 + 5 % 3 = 3 automatic rows, so k runs from
            // 0 to 4 and the dates from 1402/01/01 to 1402/01/05, the pair Memo7 must show.
            for (int k = 0; k < 2 + automatic; ++k) {
                Exec(db,
                     "INSERT INTO OperationSheet_Detail (Code, Out_Typ, Eq_Code, Post_ID_Code, "
                     "DelRow, Out_Date) VALUES (" +
                         std::to_string(++operation) + ", " + (k < 2 ? "0" : "1") + ", " + n +
                         ", 1, 0, '1402/01/" + (k < 9 ? "0" : "") + std::to_string(k + 1) + "')");
            }
            // Two readings with different phases and dates, so that the first and last monthly
            // columns cannot be mixed up unnoticed. Skipping both tables for NoReadings makes its
            // Memo12 and Memo16 empty.
            if (i != NoReadings) {
                Exec(db, "INSERT INTO Def_Counter_Sheet VALUES (" + n + ", " + n + ", 0)");
                Exec(db,
                     "INSERT INTO Counter_Sheet_Detail (Def_Counter_Sheet, Phase_A, Phase_B, "
                     "Phase_C, Date, DelRow) VALUES (" +
                         n + ", 10, 20, 30, '1401/01/01', 0), (" + n +
                         ", 11, 21, 31, '1402/12/29', 0)");
            }
            // The daily value is written for NoReadings as well, so its line can show that missing
            // monthly readings leave the other columns alone.
            Exec(db, "INSERT INTO Def_LogNumber VALUES (" + n + ", " + n + ", 0)");
            Exec(db, "INSERT INTO LogNumber_Detail (Def_LogNumber, Value, Date, DelRow) VALUES (" +
                         n + ", 500, '1401/01/01', 0)");
        }
        // Each insert has committed by itself, so the file is complete before the second
        // connection opens it.
        sqlite3_close(db);
        m_connection.SetConnectionString(u"Provider=SQLite;Data Source=" + m_path.toStdU16String());
        m_connection.Open();
    }
    // The render tool's test hands this path to another process, which opens the same file while
    // this object still holds its connection.
    const QString& path() const { return m_path; }
    database::TConnection& connection() { return m_connection; }

private:
    // Declared first and so destroyed last: the connection is gone before the temporary directory
    // and the database file in it are removed.
    QTemporaryDir m_dir;
    QString m_path;
    database::TConnection m_connection;
};

// Both objects live on the heap, so their addresses stay the same when a Built is moved. Pages is
// destroyed before Report, in reverse order of declaration.
struct Built {
    std::unique_ptr<TrptReport> Report = std::make_unique<TrptReport>();
    std::unique_ptr<TrptPreparedReport> Pages = std::make_unique<TrptPreparedReport>();
};

// Loads the template, gives the builder the substation's connection and lays the report out. The
// connection must be set before run(), because the template's query names no database. Failures
// are recorded but do not stop the caller, so the tests check the page count or the items they
// need themselves.
Built BuildRep28(Substation& substation) {
    Built built;
    EXPECT_TRUE(report::loadRep28(*built.Report));
    TrptReportBuilder builder(*built.Report, *built.Pages);
    builder.setDefaultDatabase(&substation.connection());
    EXPECT_TRUE(builder.run()) << built.Pages->errors().join(u'\n').toStdString();
    return built;
}

// The items of each printed line of MasterData1, by memo name, in print order.
std::vector<std::map<QString, const TrptPreparedItem*>> LinesOf(const TrptPreparedPage& page) {
    // The maps point into page.Items, so the page must outlive the result and stay unchanged.
    std::vector<std::map<QString, const TrptPreparedItem*>> lines;
    for (const TrptPreparedItem& item : page.Items) {
        if (item.band() != u"MasterData1") {
            continue;
        }
        // Memo3, the row number, opens a new line. It must come before the other memos of its line
        // in page.Items: for an earlier item lines would still be empty and back() would have
        // nothing to return.
        if (item.object() == u"Memo3") {
            lines.emplace_back();
        }
        lines.back()[item.object()] = &item;
    }
    return lines;
}

// Returns pointers into the page in print order, or an empty vector when the band did not print
// there. The tests use that to tell a missing band from a printed one.
std::vector<const TrptPreparedItem*> BandItems(const TrptPreparedPage& page, const QString& band) {
    std::vector<const TrptPreparedItem*> items;
    for (const TrptPreparedItem& item : page.Items) {
        if (item.band() == band) {
            items.push_back(&item);
        }
    }
    return items;
}

// Returns the first match or null. A data memo prints once per line, so for those names this would
// find only the topmost line; the tests use it for title memos.
const TrptPreparedItem* Find(const TrptPreparedPage& page, const QString& object) {
    for (const TrptPreparedItem& item : page.Items) {
        if (item.object() == object) {
            return &item;
        }
    }
    return nullptr;
}

// The whole design of the embedded template, memo by memo.
TEST(Rep28Template, PageBandsMemosDatasetAndPrintSettings) {
    TrptReport report;
    // An ASSERT, since the checks that follow would otherwise look into a report that did not
    // load.
    ASSERT_TRUE(report::loadRep28(report))
        << (report.Errors().isEmpty() ? "" : report.Errors()[0].toText().toStdString());

    ASSERT_EQ(report.Pages().size(), 1u);
    const TrptReportPage& page = *report.Pages()[0];
    EXPECT_EQ(page.Name(), u"Page1");
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.Orientation(), TrptOrientation::poLandscape);
    EXPECT_EQ(page.PaperWidth(), 297);
    EXPECT_EQ(page.PaperHeight(), 210);
    for (double margin :
         {page.LeftMargin(), page.RightMargin(), page.TopMargin(), page.BottomMargin()}) {
        EXPECT_EQ(margin, 10);
    }
    EXPECT_EQ(page.Columns(), 1);
    // 297 mm less two margins of 10 mm leaves 277 mm. At 96 / 25.4 units per millimetre this is
    // 1046.92913, which lies 0.0007 below the figure here and so needs the wider tolerance.
    EXPECT_NEAR(page.printableWidth(), 1046.92981, 1e-3);  // 277 mm

    struct BandCase {
        const char* Name;
        TrptBandType Type;
        double Height;
    };
    const BandCase bands[] = {{"ReportTitle1", TrptBandType::btReportTitle, 44.27551},
                              {"PageHeader1", TrptBandType::btPageHeader, 73.91455163},
                              {"MasterData1", TrptBandType::btMasterData, 37.79527559}};
    // Stops the test on a different band count, because the loop below indexes page.bands() by the
    // table's length. The order of the bands is checked as well.
    ASSERT_EQ(page.bands().size(), std::size(bands));
    for (std::size_t i = 0; i < std::size(bands); ++i) {
        const TrptBand& band = *page.bands()[i];
        EXPECT_EQ(band.Name(), QString::fromLatin1(bands[i].Name));
        EXPECT_EQ(band.type(), bands[i].Type) << bands[i].Name;
        // Compared without a tolerance: the height must be read from the template as exactly this
        // number.
        EXPECT_EQ(band.Height(), bands[i].Height) << bands[i].Name;
        EXPECT_EQ(band.Left(), 0) << bands[i].Name;
        EXPECT_NEAR(band.Width(), 1046.92981, 1e-9) << bands[i].Name;
        EXPECT_TRUE(band.Visible());
    }
    EXPECT_EQ(page.bands()[2]->DataSet(), u"ADOQuery1");
    EXPECT_TRUE(page.bands()[2]->Stretched());

    struct MemoCase {
        const char* Band;
        const char* Name;
        double Left, Top, Width, Height;
        const char16_t* Text;
        int FontHeight;
        bool Bold;
        // A sum of side bits: 1 left, 2 right, 4 top, 8 bottom. 15 is a full box. The data cells
        // have 11 = 1 + 2 + 8 and no top, since the line or header above already draws that edge.
        // Memo232 has 7 = 1 + 2 + 4 and leaves its bottom to the memos below it.
        int FrameTyp;
        char HAlign, VAlign;  // L C R, T C B
        double GapX, GapY, LineSpacing;
        bool RightToLeft, MaxHeight;
        int Rotation;
        const char* DataField;
    };
    // Header and data memos of one column share Left and Width, so moving a column means changing
    // both rows. Group captions span their columns: Memo17 starts at 502.67749 and is 226.77 wide,
    // which covers Memo14 and Memo13 at 113.39 each. Memo13, Memo4 and the others of the lower
    // header row end at 40.52041689 + 33.39413474 = 73.91455163, the band's full height.
    const MemoCase memos[] = {
        {"ReportTitle1", "Memo1", 173.85838, 6.48021, 510.23655, 30.23624,
         u"گزارش عملکرد کلیه بریکرها از ابتدا", -21, true, 0, 'C', 'C', 2, 1, 10, false, false, 0,
         ""},
        {"ReportTitle1", "Memo21", 822.59895, 6.48021, 215.43321, 30.23624,
         u"نام پست :[ADOQuery1.\"ActivePost\"]", -16, true, 0, 'R', 'C', 2, 1, 2, true, false, 0,
         ""},
        {"ReportTitle1", "Memo28", 18.89765, 6.48021, 139.84261, 22.67718, u"R-IMS-F-314/00", -16,
         true, 0, 'L', 'T', 2, -2, 2, false, false, 0, ""},
        {"PageHeader1", "Memo2", 1007.47279, 11.33859, 39.7953, 62.43378668, u"رديف", -15, true, 15,
         'C', 'T', 2, 14, 2, true, false, 90, ""},
        {"PageHeader1", "Memo230", 793.7007874, 11.33859, 213.35856826, 62.43378668,
         u"نام بریکر / شماره بریکر", -16, true, 15, 'C', 'T', 2, 14, 2, true, false, 0, ""},
        {"PageHeader1", "Memo10", 729.44882622, 11.33859, 64.2519685, 62.43378668, u"شماره بریکر",
         -12, true, 15, 'C', 'T', 2, 20, 2, true, false, 0, ""},
        {"PageHeader1", "Memo17", 502.67749, 11.33859, 226.77172677, 29.61460474,
         u"نمراتور های ماهیانه", -12, true, 15, 'C', 'T', 2, 4, 8, true, false, 0, ""},
        {"PageHeader1", "Memo13", 616.06339, 40.52041689, 113.38582677, 33.39413474,
         u"اولین شماره/تاریخ ثبت", -11, true, 15, 'C', 'T', 2, 6, 8, true, false, 0, ""},
        {"PageHeader1", "Memo14", 502.67749, 40.52041689, 113.38582677, 33.39413474,
         u"آخرین شماره/تاریخ ثبت", -11, true, 15, 'C', 'T', 2, 6, 8, true, false, 0, ""},
        {"PageHeader1", "Memo18", 275.90569, 11.33859, 226.77172677, 29.61460474,
         u"نمراتور های روزانه", -12, true, 15, 'C', 'T', 2, 4, 8, true, false, 0, ""},
        {"PageHeader1", "Memo4", 389.29159, 40.52041689, 113.38582677, 33.39413474,
         u"اولین شماره/تاریخ ثبت", -11, true, 15, 'C', 'T', 2, 6, 8, true, false, 0, ""},
        {"PageHeader1", "Memo15", 275.90569, 40.52041689, 113.38582677, 33.39413474,
         u"آخرین شماره/تاریخ ثبت", -11, true, 15, 'C', 'T', 2, 6, 8, true, false, 0, ""},
        {"PageHeader1", "Memo5", 183.1812, 11.33859, 92.93094222, 62.43378668,
         u"اولین/آخرین \r\nعملکرد ثبت شده", -12, true, 15, 'C', 'T', 2, 9, 8, true, false, 0, ""},
        {"PageHeader1", "Memo232", 1.10975712, 11.33859, 181.99099394, 29.61460474, u"تعداد عملکرد",
         -13, true, 7, 'C', 'T', 2, 3, 2, true, false, 0, ""},
        {"PageHeader1", "Memo234", 122.38454287, 40.52041689, 60.47244094, 33.39413474, u"دستی",
         -13, true, 15, 'C', 'T', 2, 4, 2, true, false, 0, ""},
        {"PageHeader1", "Memo233", 61.63981069, 40.52041689, 60.47244094, 33.39413474, u"خودکار",
         -13, true, 15, 'C', 'T', 2, 4, 2, true, false, 0, ""},
        {"PageHeader1", "Memo8", 1.22780586, 40.52041689, 60.47244094, 33.39413474, u"مجموع", -13,
         true, 15, 'C', 'T', 2, 4, 2, true, false, 0, ""},
        {"MasterData1", "Memo3", 1007.47279, 0, 39.7953, 37.79527559, u"[Line]", -13, false, 11,
         'C', 'C', 2, 5, 2, true, true, 0, ""},
        {"MasterData1", "Memo23", 793.7007874, 0, 213.35856826, 37.79527559,
         u"[ADOQuery1.\"Name\"]", -13, false, 11, 'C', 'C', 1, 5, 2, true, true, 0, ""},
        {"MasterData1", "Memo11", 729.44882622, 0, 64.2519685, 37.79527559,
         u"[ADOQuery1.\"Eq_Number\"]", -12, false, 11, 'C', 'C', 2, 10, 2, true, true, 0,
         "Eq_Number"},
        {"MasterData1", "Memo12", 616.06339, 0, 113.38582677, 37.79527559, u"[ADOQuery1.\"Cnt1\"]",
         -13, false, 11, 'C', 'C', 2, 5, 3, true, true, 0, "Cnt1"},
        {"MasterData1", "Memo16", 502.67749, 0, 113.38582677, 37.79527559, u"[ADOQuery1.\"Cnt2\"]",
         -13, false, 11, 'C', 'C', 2, 5, 3, true, true, 0, "Cnt2"},
        {"MasterData1", "Memo24", 389.29159, 0, 113.38582677, 37.79527559, u"[ADOQuery1.\"Nmb1\"]",
         -13, false, 11, 'C', 'C', 2, 5, 3, true, true, 0, "Nmb1"},
        {"MasterData1", "Memo6", 275.90569, 0, 113.38582677, 37.79527559, u"[ADOQuery1.\"Nmb2\"]",
         -13, false, 11, 'C', 'C', 2, 5, 3, true, true, 0, "Nmb2"},
        {"MasterData1", "Memo7", 183.1812, 0, 92.93094222, 37.79527559,
         u"[ADOQuery1.\"Min_Out_Date\"]\r\n[ADOQuery1.\"Max_Out_Date\"]", -13, false, 11, 'C', 'C',
         2, 5, 3, true, true, 0, ""},
        {"MasterData1", "Memo27", 122.38454287, 0, 60.47244094, 37.79527559,
         u"[StrToInt(<ADOQuery1.\"Man\">)]", -13, false, 11, 'C', 'C', 2, 5, 2, true, true, 0, ""},
        {"MasterData1", "Memo26", 61.63981069, 0, 60.47244094, 37.79527559,
         u"[StrToInt(<ADOQuery1.\"Auto\">)]", -13, false, 11, 'C', 'C', 2, 5, 2, true, true, 0, ""},
        {"MasterData1", "Memo9", 1.22780586, 0, 60.47244094, 37.79527559,
         u"[StrToInt(<ADOQuery1.\"Auto\">)+StrToInt(<ADOQuery1.\"Man\">)]", -13, false, 11, 'C',
         'C', 2, 5, 2, true, true, 0, ""},
    };
    // The loop below finds memos by name and would not notice an extra one; the total over all
    // bands closes that gap.
    std::size_t memoCount = 0;
    for (const auto& band : page.bands()) {
        memoCount += band->memos().size();
    }
    EXPECT_EQ(memoCount, std::size(memos));  // no memo beyond those below
    // Turns the table's letters into enum values. Lookups go through at(), so a mistyped letter
    // throws instead of comparing with a default.
    const std::map<char, TrptHAlign> hAligns = {
        {'L', TrptHAlign::haLeft}, {'C', TrptHAlign::haCenter}, {'R', TrptHAlign::haRight}};
    const std::map<char, TrptVAlign> vAligns = {
        {'T', TrptVAlign::vaTop}, {'C', TrptVAlign::vaCenter}, {'B', TrptVAlign::vaBottom}};
    for (const MemoCase& c : memos) {
        // Adds the memo's name to any failure in this pass, as the checks themselves do not say
        // which memo they were looking at.
        SCOPED_TRACE(c.Name);
        const TrptBand* band = page.findBand(QString::fromLatin1(c.Band));
        ASSERT_NE(band, nullptr);
        const TrptMemoView* memo = band->findMemo(QString::fromLatin1(c.Name));
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->Left(), c.Left);
        EXPECT_EQ(memo->Top(), c.Top);
        EXPECT_EQ(memo->Width(), c.Width);
        EXPECT_EQ(memo->Height(), c.Height);
        EXPECT_EQ(memo->Text(), QString::fromUtf16(c.Text));
        EXPECT_EQ(memo->Font().Name(), u"Vazir");
        EXPECT_EQ(memo->Font().Charset(), 1);
        EXPECT_EQ(memo->Font().Height(), c.FontHeight);
        // The whole style value is compared, so an italic or underline bit on a memo fails here
        // too.
        EXPECT_EQ(memo->Font().Style(), c.Bold ? unsigned{fsBold} : 0u);
        // Memo28 alone keeps the named system colour clWindowText; it is compared with that name's
        // own value and not with black.
        EXPECT_EQ(memo->Font().Color(), memo->Name() == u"Memo28"
                                            ? *TrptColor::fromText(QStringLiteral("clWindowText"))
                                            : TrptColor::black());
        EXPECT_FALSE(memo->ParentFont());
        EXPECT_EQ(memo->Frame().Typ(), c.FrameTyp);
        EXPECT_EQ(memo->Frame().Width(), 2);
        EXPECT_EQ(memo->Frame().Color(), TrptColor::black());
        EXPECT_EQ(memo->Frame().Style(), TrptFrameStyle::fsSolid);
        EXPECT_EQ(memo->Color(), TrptColor::none());
        EXPECT_EQ(memo->HAlign(), hAligns.at(c.HAlign));
        EXPECT_EQ(memo->VAlign(), vAligns.at(c.VAlign));
        EXPECT_EQ(memo->GapX(), c.GapX);
        EXPECT_EQ(memo->GapY(), c.GapY);
        EXPECT_EQ(memo->LineSpacing(), c.LineSpacing);
        EXPECT_EQ(memo->RTLReading(), c.RightToLeft);
        // The memos of the data line stretch to the highest one among them. This is what makes the
        // whole line of breaker 1 grow when its name wraps.
        EXPECT_EQ(memo->StretchMode(),
                  c.MaxHeight ? TrptStretchMode::SmMaxHeight : TrptStretchMode::SmDontStretch);
        EXPECT_EQ(memo->Rotation(), c.Rotation);
        EXPECT_TRUE(memo->WordWrap());
        EXPECT_TRUE(memo->Clipped());
        EXPECT_FALSE(memo->Wysiwyg());
        EXPECT_FALSE(memo->DisplayFormat().isSet());
        EXPECT_TRUE(memo->AllowExpressions());
        EXPECT_FALSE(memo->HideZeros());
        EXPECT_TRUE(memo->Visible());
        EXPECT_EQ(memo->DataField(), QString::fromLatin1(c.DataField));
        // A memo has a DataSet only together with a DataField. Memo23 also prints a column, but
        // through an expression in its text, so both of its properties stay empty.
        EXPECT_EQ(memo->DataSet(), *c.DataField ? QStringLiteral("ADOQuery1") : QString());
    }

    // The one dataset, on the data page "Data".
    EXPECT_EQ(report.DataSets(), QStringList{QStringLiteral("ADOQuery1")});
    EXPECT_EQ(report.DataPage().Name(), u"Data");
    const auto* query =
        dynamic_cast<const TrptADOQuery*>(report.FindDataSet(QStringLiteral("ADOQuery1")));
    // The cast gives null both for a missing dataset and for one of another type, so this one
    // check covers both.
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->UserName(), u"ADOQuery1");
    EXPECT_TRUE(query->Database().isEmpty());
    EXPECT_EQ(query->CommandTimeout(), 30);
    EXPECT_EQ(query->LockType(), TrptLockType::ltReadOnly);
    EXPECT_TRUE(query->CloseDataSource());
    EXPECT_FALSE(query->BCDToCurrency());
    EXPECT_FALSE(query->IgnoreDupParams());
    EXPECT_TRUE(query->Parameters().isEmpty());
    const char* columns[] = {"Name", "Eq_Number", "Min_Out_Date", "Max_Out_Date", "Eq_Code",
                             "0",    "1",         "ActivePost",   "Cnt1",         "Cnt2",
                             "Nmb1", "Nmb2"};
    // The pivot names its two count columns 0 and 1 after the operation type. The aliases turn
    // them into Man and Auto, the names used in the expressions of Memo27, Memo26 and Memo9. Other
    // columns must map to themselves.
    for (const char* column : columns) {
        const QString field = QString::fromLatin1(column);
        const QString alias = field == u"0"   ? QStringLiteral("Man")
                              : field == u"1" ? QStringLiteral("Auto")
                                              : field;
        EXPECT_EQ(query->aliasOf(field), alias) << column;
    }
    // The query's fragments as they must stand, in the order they come.
    const char* fragments[] = {
        "SELECT a.*",
        "SELECT TOP 1 [Name] FROM [dbo].[Posts] WHERE [ID_Code]=[dbo].[Get_ActivePost] ()",
        "CAST([Phase_A] AS NVARCHAR)",
        "CAST([Value] AS NVARCHAR)+CHAR(13)+CHAR(10)+[Date]",
        "COUNT(Code) cnt",
        "PIVOT( SUM(cnt) FOR Out_Typ IN ( [0], [1] ) ) AS pv1",
        "MIN(Out_Date) Min_Out_Date",
        "MAX(Out_Date) Max_Out_Date",
        "UNION ALL",
        "CASE Opr_Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 ELSE NULL END Opr_Typ",
        "PIVOT( SUM(cnt) FOR Opr_Typ IN ( [0], [1] ) ) AS pv1",
        "ORDER BY a.Eq_Number, a.Name",
    };
    // Each search starts where the previous fragment was found, which checks the order as well as
    // the presence.
    qsizetype from = 0;
    for (const char* fragment : fragments) {
        const qsizetype at = query->SQL().indexOf(QString::fromLatin1(fragment), from);
        EXPECT_GE(at, 0) << fragment;
        // A missing fragment gives -1. Keeping the larger position then leaves the start where it
        // was, so the remaining fragments are still checked from the right place.
        from = std::max(from, at);
    }

    // Compares the whole options object with a fresh one changed in two places, so any other print
    // option that departs from its default fails as well.
    EXPECT_EQ(report.PrintOptions(), [] {
        TrptPrintOptions options;  // engine defaults but for these two
        options.SetPrinter(QStringLiteral("پيش فرض"));
        options.SetPrintOnSheet(0);
        return options;
    }());
    EXPECT_TRUE(report.ReportOptions().Name().isEmpty());  // the preview keeps its own caption
    // simplified() reduces each run of blanks and line breaks to one space, so the script may be
    // laid out freely but must contain no statements.
    EXPECT_EQ(report.Script().simplified(), u"begin end.");
    EXPECT_TRUE(report.Variables().isEmpty());
}

TEST(Rep28Layout, LinesOfTheBreakersWithTheirEdgeCases) {
    Substation substation;
    const Built built = BuildRep28(substation);
    // Without a page break the checks for running row numbers and the repeated header would prove
    // nothing.
    ASSERT_GE(built.Pages->pageCount(), 2);

    const TrptPreparedPage& first = built.Pages->page(0);
    EXPECT_NEAR(first.Size.width(), 297 * 96 / 25.4, 1e-6);
    EXPECT_NEAR(first.Size.height(), 210 * 96 / 25.4, 1e-6);
    ASSERT_NE(Find(first, QStringLiteral("Memo21")), nullptr);
    EXPECT_EQ(Find(first, QStringLiteral("Memo21"))->Text, QStringLiteral("نام پست :") + PostName);

    int expectedNumber = 1;
    // Holds pointers into built.Pages, which stays alive and unchanged to the end of the test.
    std::map<int, std::map<QString, const TrptPreparedItem*>> byBreaker;
    for (int p = 0; p < built.Pages->pageCount(); ++p) {
        const TrptPreparedPage& page = built.Pages->page(p);
        // The title has three memos and prints on the first page only, while the column header
        // must return on each page.
        EXPECT_EQ(BandItems(page, QStringLiteral("ReportTitle1")).size(), p == 0 ? 3u : 0u);
        const auto header = BandItems(page, QStringLiteral("PageHeader1"));
        ASSERT_EQ(header.size(), HeaderMemos) << "page " << p + 1;
        // The lowest edge of all header items is needed, not that of any one: in the template the
        // full-height columns end at 11.33859 + 62.43378668 = 73.77, slightly above the lower
        // row's 73.91.
        double headerBottom = 0;
        for (const TrptPreparedItem* item : header) {
            headerBottom = std::max(headerBottom, item->Box.bottom());
        }
        const auto lines = LinesOf(page);
        ASSERT_FALSE(lines.empty());
        // The header's bottom line closes the first line from above.
        EXPECT_NEAR(lines.front().at(QStringLiteral("Memo3"))->Box.top(), headerBottom, 1e-6);
        for (const auto& line : lines) {
            // One item for each memo of the data band, empty cells included. A memo dropped
            // because it has no text would show up here.
            ASSERT_EQ(line.size(), 11u);
            const TrptPreparedItem& number = *line.at(QStringLiteral("Memo3"));
            // Row numbers run on across pages.
            EXPECT_EQ(number.Text, QString::number(expectedNumber)) << "page " << p + 1;
            for (const auto& [memoName, cell] : line) {
                // All cells of a line must share top and height, otherwise their side and bottom
                // frames would not meet.
                EXPECT_DOUBLE_EQ(cell->Box.top(), number.Box.top());
                EXPECT_DOUBLE_EQ(cell->Box.height(), number.Box.height());
                EXPECT_LE(cell->Box.bottom(), page.Size.height() - page.Margins.bottom() + 1e-6);
            }
            // Keyed by the printed breaker number. A repeated number overwrites the earlier line,
            // and a text that is no number becomes 0, so the size check after the loop catches
            // repeats that the running row count cannot.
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
    // Breaker 5 has a short name, so its line serves as the measure for one that does not need to
    // grow.
    EXPECT_GT(name.Box.height(), byBreaker.at(5).at(QStringLiteral("Memo23"))->Box.height());
    // Each wrapped line must lie inside the cell. The box is widened by a millionth of a unit on
    // every side to absorb rounding.
    for (const TrptPreparedLine& line : name.Lines) {
        EXPECT_TRUE(name.Box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(name.lineBoxOnPage(line)));
    }

    struct Case {
        int Breaker;
        QString Memo;
        QString Text;
    };
    // The counts follow from Substation: breaker 4 has two manual and 1 + 4 % 3 = 2 automatic
    // operations, so its total is 4. The query joins value and date with a carriage return and a
    // line feed, but the prepared text must hold a single line feed between them.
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
    // Two lines exactly: the column is wide enough that neither the phases nor the date wraps.
    EXPECT_EQ(byBreaker.at(5).at(QStringLiteral("Memo12"))->Lines.size(), 2u);
}

TEST(Rep28Layout, AnEmptyDatasetGivesOnePageWithTitleAndHeader) {
    Substation substation(false);  // no active post: no rows
    const Built built = BuildRep28(substation);
    ASSERT_EQ(built.Pages->pageCount(), 1);
    const TrptPreparedPage& page = built.Pages->page(0);
    ASSERT_NE(Find(page, QStringLiteral("Memo21")), nullptr);
    // The post name is a column of the dataset, so without rows the expression gives nothing and
    // only the fixed prefix is left.
    EXPECT_EQ(Find(page, QStringLiteral("Memo21"))->Text, QStringLiteral("نام پست :"));
    EXPECT_EQ(Find(page, QStringLiteral("Memo1"))->Text,
              QStringLiteral("گزارش عملکرد کلیه بریکرها از ابتدا"));
    EXPECT_EQ(BandItems(page, QStringLiteral("PageHeader1")).size(), HeaderMemos);
    EXPECT_TRUE(BandItems(page, QStringLiteral("MasterData1")).empty());
}

// Runs a program to its end and returns its standard output; exit code and standard error are
// handed back only when asked for. The arguments go to the program as a list without a shell, so
// paths need no quoting.
QString RunProgram(
    const QString& program, const QStringList& arguments, int* exitCode = nullptr,
    QString* errors = nullptr,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program cannot be started, for instance because it is not installed.
    // After a timeout the QProcess destructor kills the program.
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
    // The dash makes pdftotext write to standard output instead of a file.
    const std::u16string raw =
        RunProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).toStdU16String();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    // NFKC maps the positional forms of Arabic letters back to the plain letter, for example
    // U+FE8F to U+0628. Without it the extracted text would not match the literals in the tests.
    icu::UnicodeString normal =
        nfkc->normalize(icu::UnicodeString(raw.data(), static_cast<int32_t>(raw.size())), status);
    EXPECT_TRUE(U_SUCCESS(status));
    // Copies the characters, so the result does not depend on the ICU string's buffer.
    QString text(reinterpret_cast<const QChar*>(normal.getBuffer()), normal.length());
    // NFKC leaves these invisible characters in place, and a single one inside a phrase would make
    // contains() fail.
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
    // Blanks are removed here and from each expected phrase, so both sides are compared in the
    // same form.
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
    // 297 mm is 841.9 points and 210 mm is 595.3, which pdfinfo shows rounded; the longer side
    // first means landscape.
    EXPECT_TRUE(info.contains(QStringLiteral("842 x 595 pts (A4)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Pages: +%1\n").arg(built.Pages->pageCount()))));

    // Every framed side of page 1 is dark at its middle, every unframed side of a data line is
    // light there (away from the neighbour that shares the edge).
    const double dpi = 144;
    // Page positions are in units of 1/96 inch, so at 144 dpi one unit is 1.5 pixels and a frame
    // two units wide is three pixels.
    const double s = dpi / 96;
    const QImage image = renderPageImage(built.Pages->page(0), dpi);
    // Gives the darkest grey value in the 3 by 3 pixels around a point, so a line that lands one
    // pixel off through rounding is still found. Pixels outside the image are skipped; if all are,
    // the result is 255, which counts as light.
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
        // Pairs each side's bit in FrameTyp with the middle of that side. For a data cell with 11
        // the left, right and bottom are sampled and the top is passed over.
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
    // The header alone has 13 memos with four sides and Memo232 with three, 55 in all. More than
    // 56 is therefore reached only if data cells were sampled too; each data line adds 11 * 3 =
    // 33.
    EXPECT_GT(framed, 14 * 4);
    // The data lines have no top line of their own: between two lines only the upper one's
    // bottom line, two units wide.
    const auto lines = LinesOf(built.Pages->page(0));
    ASSERT_GE(lines.size(), 2u);
    const QRectF second = lines[1].at(QStringLiteral("Memo23"))->Box;
    // Three units below the edge are 4.5 pixels, far enough from the shared line for the sampled
    // pixels to miss it. A dark value here would mean a second line inside the cell.
    EXPECT_GT(darkest({second.center().x(), second.top() + 3}), 200);
}

TEST(ReportRenderTool, WritesTheTextOfTheBuiltInReportAndRefusesAPasswordArgument) {
    Substation substation;
    QTemporaryDir dir;
    // The directory comes from a macro set by the build, so the test runs the program from its own
    // build tree.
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
    // The tool and this process lay out the same database separately, and their text output must
    // agree byte for byte.
    EXPECT_EQ(written, preparedText(*built.Pages));
    const QStringList first = QString::fromUtf8(written).section(u'\n', 0, 0).split(u'\t');
    // Fields are separated by tabs. The fourth must have exactly two decimals, which fixes the
    // number format of the output.
    ASSERT_EQ(first.size(), 6);
    EXPECT_EQ(first[0], QStringLiteral("1"));
    EXPECT_EQ(first[1], QStringLiteral("ReportTitle1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(first[3]).hasMatch());

    // The same report with the connection read from the user's hive, as the program reads it.
    const QString hive = dir.filePath(QStringLiteral("HKEY_CURRENT_USER.reg"));
    report::demo::WriteDemoHive(hive.toStdString(), substation.path().toStdString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set only in the copy passed to the child process, so the test's own environment is
    // unchanged. The command line below has no provider or server, which leaves the hive as the
    // source of the connection.
    environment.insert(QStringLiteral("HKCU_FILE"), hive);
    const QString fromHive = dir.filePath(QStringLiteral("from-hive.txt"));
    RunProgram(tool, {QStringLiteral("--text"), fromHive}, &code, &errors, environment);
    ASSERT_EQ(code, 0) << errors.toStdString();
    QFile hiveText(fromHive);
    ASSERT_TRUE(hiveText.open(QIODevice::ReadOnly));
    EXPECT_EQ(hiveText.readAll(), written);

    // A hive that cannot be read is named with its fault, not taken for empty settings.
    QFile broken(hive);
    // Overwrites the same file that HKCU_FILE still points to, so the environment prepared above
    // is used again.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Varda\n");
    // The data must leave the file's buffer before the tool reads it.
    broken.close();
    RunProgram(tool, {QStringLiteral("--text"), fromHive}, &code, &errors, environment);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(hive + QStringLiteral(" is malformed: line 3:")))
        << errors.toStdString();

    struct Failure {
        QStringList Arguments;
        QString Message;
    };
    // Each entry pairs a command line with a part of the message expected on standard error. The
    // last one names a database file that does not exist: SQLite's plain open would create it, but
    // the tool must report that it cannot connect.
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
        // Any nonzero code will do here; the message is what tells the failures apart.
        EXPECT_NE(code, 0) << failure.Arguments.join(u' ').toStdString();
        EXPECT_TRUE(errors.contains(failure.Message)) << errors.toStdString();
    }
}

}  // namespace
}  // namespace report_engine
