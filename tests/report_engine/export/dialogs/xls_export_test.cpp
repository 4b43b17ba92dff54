/*
 * Exercises the Excel export filter and its dialogs with no user present. A subclass of the filter
 * answers the questions from fields the test sets, and the windows that are really shown are
 * reached by timers queued before the blocking call. Reports are built in memory and exported,
 * mostly into a temporary folder, then judged by the bytes on disk, by the cells xlrd reads back
 * and by the filter's flags. A cancelled export returns true just like a finished one, so the
 * tests look at Cancelled() and at the files as well as the result.
 */
#include "report_engine/export/xls_export.h"
#include "report_engine/export/page_range.h"
#include "report_engine/export/xls_export_dialogs.h"
#include "report_engine/resources/resources.h"
#include "report_engine/resources/ui_texts.h"
#include "tests/report_engine/export/xlrd_reader.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <memory>

namespace report_engine {
namespace {

// Widgets need a QApplication, so one is created for the whole program before the first test. The
// pointer below is initialised before main runs, which registers the environment in time, and
// GoogleTest owns and deletes the object.
class WidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps using argc and argv after its constructor returns, so they are static
        // and outlive it.
        static int argc = 1;
        static char name[] = "report_engine_export_dialog_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QString error;
        // A fatal failure in an environment's SetUp makes GoogleTest run none of the tests, so
        // they do not go on without the resources.
        ASSERT_TRUE(registerReportResources(error)) << error.toStdString();
    }
    // Destroys the application while main is still running; left to the environment's destructor,
    // it would go during static destruction.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// A report of pages shaped like REP28's: a framed page header and a few data lines.
std::unique_ptr<TrptPreparedReport> MakeReport(int pages, int linesPerPage = 3) {
    auto report = std::make_unique<TrptPreparedReport>();
    auto header = std::make_shared<TrptPreparedStyle>();
    header->BandKind = TrptPreparedBandKind::PageHeader;
    header->FrameTyp = 15;
    auto data = std::make_shared<TrptPreparedStyle>();
    data->BandKind = TrptPreparedBandKind::MasterData;
    data->FrameTyp = 11;
    // Numbering runs on across pages, so a text tells which page it came from: with three lines a
    // page, page 2 holds 4, 5 and 6.
    int line = 0;
    for (int p = 0; p < pages; ++p) {
        TrptPreparedPage blank;
        blank.Size = {1122, 793};
        // Items go into the page that addPage returns, not into blank. The reference is taken
        // afresh for each page and not kept over the next addPage.
        TrptPreparedPage& page = report->addPage(blank);
        page.Items.push_back(
            {header, QRectF(1000, 40, 40, 60), QStringLiteral("رديف"), {}, {}, {}});
        // The first line starts at 100, where the header ends (40 + 60), and the step equals the
        // line height of 38, so rows touch without gaps. Nothing stops at the page height of 793:
        // more than 18 lines run past the bottom, which the tests with big tables accept.
        for (int i = 0; i < linesPerPage; ++i) {
            page.Items.push_back(
                {data, QRectF(1000, 100 + i * 38, 40, 38), QString::number(++line), {}, {}, {}});
        }
    }
    return report;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with content known not to be empty.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The export with a stand-in for the user: each dialog answers as the test says.
class ScriptedExport : public TrptXLSExport {
public:
    // Used when OnOptions is not set: false declines without reaching the base class, true passes
    // the question on to it.
    bool OptionsAnswer = true;
    // An empty name stands for Cancel in the save dialog.
    QString FileAnswer;
    bool OverwriteAnswer = true;
    // Counts the questions over the life of the object, so a test that exports several times
    // compares running totals.
    int OverwriteQuestions = 0;
    QStringList Messages;
    QStringList Opened;
    // When set, it replaces the options question entirely: OptionsAnswer is ignored and the base
    // class is not asked.
    std::function<bool(int, int)> OnOptions;

protected:
    bool AskOptions(int pageCount, int currentPage, QWidget* parent) override {
        if (OnOptions) {
            return OnOptions(pageCount, currentPage);
        }
        return OptionsAnswer && TrptXLSExport::AskOptions(pageCount, currentPage, parent);
    }
    QString AskFileName(QWidget*) override { return FileAnswer; }
    bool ConfirmOverwrite(const QString&, QWidget*) override {
        ++OverwriteQuestions;
        return OverwriteAnswer;
    }
    void ShowMessage(const QString& text, QWidget*) override { Messages.append(text); }
    // Recording the name keeps a test from starting a spreadsheet program.
    void OpenFile(const QString& fileName) override { Opened.append(fileName); }
};

TEST(XlsExportFilter, DefaultsAndRegistration) {
    // The filter list is shared by the whole process and may hold others, so the test compares
    // with the count before instead of a fixed number.
    const int before = static_cast<int>(TrptExportFilter::Filters().size());
    {
        // The inner scope ends the filter's life before the last check, which shows that the
        // destructor takes it off the list again.
        TrptXLSExport filter;
        EXPECT_EQ(TrptExportFilter::Filters().size(), before + 1);
        EXPECT_EQ(TrptExportFilter::Filters().last(), &filter);
        EXPECT_EQ(filter.MenuText(), QStringLiteral("خروجی اکسل"));
        EXPECT_EQ(filter.FileName(), QStringLiteral("report28"));
        // The name travels with the value so that a failure says which default is wrong; EXPECT
        // lets the loop go on and report the rest.
        const std::pair<const char*, bool> defaults[] = {
            {"ShowDialog", filter.ShowDialog()},
            {"OverwritePrompt", filter.OverwritePrompt()},
            {"ShowProgress", filter.ShowProgress()},
            {"UseFileCache", filter.UseFileCache()},
            {"ExportEMF", filter.ExportEMF()},
            {"Background", filter.Background()},
            {"FastExport", filter.FastExport()},
            {"EmptyLines", filter.EmptyLines()},
            {"SuppressPageHeadersFooters", filter.SuppressPageHeadersFooters()},
            {"MergeCells", filter.MergeCells()},
            {"ExportPictures", filter.ExportPictures()},
            {"ExportStyles", filter.ExportStyles()},
            {"GridLines", filter.GridLines()},
        };
        for (const auto& [name, value] : defaults) {
            EXPECT_TRUE(value) << name;
        }
        const std::pair<const char*, bool> off[] = {
            {"DataOnly", filter.DataOnly()},
            {"Wysiwyg", filter.Wysiwyg()},
            {"AsText", filter.AsText()},
            {"PageBreaks", filter.PageBreaks()},
            {"TruncateLongTexts", filter.TruncateLongTexts()},
            {"OpenAfterExport", filter.OpenAfterExport()},
        };
        for (const auto& [name, value] : off) {
            EXPECT_FALSE(value) << name;
        }
    }
    EXPECT_EQ(TrptExportFilter::Filters().size(), before);
}

// Every box starts from its setting, and OK writes it back; the continuous box drives two
// settings.
TEST(XlsExportDialog, BoxesStartFromTheSettingsAndOkAppliesThem) {
    // Ties a box, by its object name, to the getter and setter behind it. The std::function
    // members wrap pointers to member functions, so the filter is passed as the first argument.
    struct Setting {
        const char* Box;
        std::function<bool(const TrptXLSExport&)> Get;
        std::function<void(TrptXLSExport&, bool)> Set;
    };
    const std::vector<Setting> settings = {
        {"MergeCells", &TrptXLSExport::MergeCells, &TrptXLSExport::SetMergeCells},
        {"Wysiwyg", &TrptXLSExport::Wysiwyg, &TrptXLSExport::SetWysiwyg},
        {"ExportPictures", &TrptXLSExport::ExportPictures, &TrptXLSExport::SetExportPictures},
        {"AsText", &TrptXLSExport::AsText, &TrptXLSExport::SetAsText},
        {"Background", &TrptXLSExport::Background, &TrptXLSExport::SetBackground},
        {"FastExport", &TrptXLSExport::FastExport, &TrptXLSExport::SetFastExport},
        {"PageBreaks", &TrptXLSExport::PageBreaks, &TrptXLSExport::SetPageBreaks},
        {"GridLines", &TrptXLSExport::GridLines, &TrptXLSExport::SetGridLines},
        {"OpenAfterExport", &TrptXLSExport::OpenAfterExport, &TrptXLSExport::SetOpenAfterExport},
        {"Continuous", &TrptXLSExport::SuppressPageHeadersFooters,
         &TrptXLSExport::SetSuppressPageHeadersFooters},
    };
    for (const Setting& setting : settings) {
        // Both starting values are tried, since a box that ignored its setting would still match
        // one of them.
        for (bool initial : {false, true}) {
            SCOPED_TRACE(std::string(setting.Box) + (initial ? " on" : " off"));
            TrptXLSExport filter;
            // The setting must be in place before the dialog is built, because the box is checked
            // straight after construction.
            setting.Set(filter, initial);
            TrptXlsExportDialog dialog(filter, 5, 2);
            QCheckBox* box = dialog.box(QString::fromLatin1(setting.Box));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->isChecked(), initial);
            EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
            box->setChecked(!initial);
            // Calling accept() directly takes the path of the OK button without running a modal
            // loop.
            dialog.accept();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(setting.Get(filter), !initial);
            // The continuous box also drives EmptyLines, the other way round. Starting from off,
            // the test ticks it: SuppressPageHeadersFooters becomes true and EmptyLines false,
            // which equals initial.
            if (QString::fromLatin1(setting.Box) == u"Continuous") {
                EXPECT_EQ(filter.EmptyLines(), initial);  // the opposite of the box
            }
        }
    }
}

// The page range: all, the current page, or a list; a bad list keeps the dialog open with a
// message that names the part at fault.
TEST(XlsExportDialog, PageRangeAndRefusedLists) {
    struct Case {
        const char* Name;
        int Choice;  // 0 all, 1 current, 2 list
        const char* List;
        QList<int> Pages;
        const char* Refused;  // part the message names; null: accepted
    };
    // The user types page numbers from 1, the results are indexes from 0, and the current page 3
    // passed to the dialog is already an index. In the repeats case, 2, 2-3 and 1 come out as 0,
    // 1, 2: sorted, each page once.
    const Case cases[] = {
        {"all", 0, "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, nullptr},
        {"current", 1, "", {3}, nullptr},
        {"list", 2, "1,3,5-12", {0, 2, 4, 5, 6, 7, 8, 9, 10, 11}, nullptr},
        {"blanks and repeats", 2, " 2 , 2-3 ,1", {0, 1, 2}, nullptr},
        {"letters", 2, "1,a,3", {}, "a"},
        {"open range", 2, "5-", {}, "5-"},
        {"backwards", 2, "7-3", {}, "7-3"},
        {"beyond", 2, "2,13", {}, "13"},
        {"zero", 2, "0-2", {}, "0-2"},
        {"empty part", 2, "1,,2", {}, ""},
        {"empty", 2, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TrptXLSExport filter;
        TrptXlsExportDialog dialog(filter, 12, 3);
        // With the message box switched off, accept() does not wait for a user, and lastRefusal()
        // still holds the text.
        dialog.setShowRefusals(false);
        (c.Choice == 0   ? dialog.allPagesButton()
         : c.Choice == 1 ? dialog.currentPageButton()
                         : dialog.pageListButton())
            ->setChecked(true);
        // The list is filled in whatever the choice. An empty one is refused under the list button
        // but accepted under the other two, so it counts only when the list is chosen.
        dialog.pageListEdit()->setText(QString::fromUtf8(c.List));
        dialog.accept();
        if (c.Refused == nullptr) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.pages(), c.Pages);
            // Works the pages out again from the filter's own settings, as the dialog's answer
            // would be lost once it closes.
            QList<int> again;
            ASSERT_TRUE(filter.PagesToExport(12, 3, again));  // the filter keeps the choice
            EXPECT_EQ(again, c.Pages);
        } else {
            // A QDialog's result starts as Rejected, so this holds as long as accept() was turned
            // down.
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.lastRefusal().isEmpty());
            EXPECT_TRUE(dialog.lastRefusal().contains(QString::fromUtf8(c.Refused)))
                << dialog.lastRefusal().toStdString();
            EXPECT_EQ(filter.PageRange(), TrptXlsPageRange::All);  // nothing applied
        }
    }
}

TEST(PageList, GoodAndBadLists) {
    using Fault = TrptPageList::Fault;
    // Count is the number of pages in the report, which decides whether a number lies beyond the
    // end.
    struct Case {
        const char* Text;
        int Count;
        QList<int> Pages;
        Fault Error;
    };
    // Good lists come out sorted and without repeats: 4,1-2,2 gives indexes 0, 1, 3. Ten nines
    // overflow a 32-bit int and count as a syntax fault, while 6 of 5 pages is well formed but
    // beyond. A range that is partly outside, such as 4-6 of 5, fails as a whole instead of being
    // cut to 4-5.
    const Case cases[] = {
        {"1", 1, {0}, Fault::None},
        {"1,3,5-12", 12, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11}, Fault::None},
        {"3-3", 3, {2}, Fault::None},
        {"4,1-2,2", 4, {0, 1, 3}, Fault::None},
        {" 1 - 2 ", 2, {0, 1}, Fault::None},
        {"", 5, {}, Fault::Empty},
        {"   ", 5, {}, Fault::Empty},
        {"1;2", 5, {}, Fault::Syntax},
        {"1,", 5, {}, Fault::Syntax},
        {"-2", 5, {}, Fault::Syntax},
        {"1-2-3", 5, {}, Fault::Syntax},
        {"+1", 5, {}, Fault::Syntax},
        {"\xDB\xB1", 5, {}, Fault::Syntax},  // a Persian digit: numbers are typed in ASCII
        {"9999999999", 5, {}, Fault::Syntax},
        {"0", 5, {}, Fault::Zero},
        {"3-1", 5, {}, Fault::Backwards},
        {"6", 5, {}, Fault::Beyond},
        {"4-6", 5, {}, Fault::Beyond},
    };
    for (const Case& c : cases) {
        // The text is decoded as UTF-8 so that the two bytes of the Persian digit arrive as one
        // character.
        const TrptPageList list = TrptPageList::parse(QString::fromUtf8(c.Text), c.Count);
        EXPECT_EQ(list.Error, c.Error) << c.Text;
        // On a fault the expected list is empty, so a half-parsed list must not leak out: 1,3 from
        // "1,a,3" would be wrong pages, not a partial success.
        EXPECT_EQ(list.Pages, c.Pages) << c.Text;
    }
}

// Cancel at each step ends the export: no file is written and an old one stays as it was.
TEST(XlsExportFilter, CancelAtEachStepWritesNothing) {
    auto report = MakeReport(2);
    struct Case {
        const char* Name;
        bool Options;
        bool GiveName;
        bool Overwrite;
    };
    // Each row declines one step and agrees to the other two, so that step alone can be what ended
    // the export.
    const Case cases[] = {{"options dialog", false, true, true},
                          {"save dialog", true, false, true},
                          {"overwrite declined", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report28.xls"));
        // The file has to exist beforehand: without it the overwrite question would not arise, and
        // there would be nothing to show as untouched.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old workbook");
        old.close();
        ScriptedExport filter;
        filter.SetShowProgress(false);
        filter.OnOptions = [&](int, int) { return c.Options; };
        filter.FileAnswer = c.GiveName ? path : QString();
        filter.OverwriteAnswer = c.Overwrite;
        // Cancelling is not a failure: the call returns true with no error text, and Cancelled()
        // alone sets it apart from a finished export.
        EXPECT_TRUE(filter.ExportReport(*report, 0, nullptr));
        EXPECT_TRUE(filter.Cancelled());
        EXPECT_EQ(filter.ErrorString(), QString());
        EXPECT_EQ(Contents(path), QByteArray("old workbook"));
        // One file means that neither a second workbook nor a visible temporary file was left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }
}

TEST(XlsExportFilter, WritesTheChosenPagesReplacingAfterConfirmation) {
    auto report = MakeReport(4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xls"));
    ScriptedExport filter;
    filter.SetShowProgress(false);
    filter.SetOpenAfterExport(true);
    filter.SetPageRange(TrptXlsPageRange::List);
    filter.SetPageList(QStringLiteral("2-3"));
    filter.OnOptions = [](int, int) { return true; };
    filter.FileAnswer = path;
    ASSERT_TRUE(filter.ExportReport(*report, 0, nullptr)) << filter.ErrorString().toStdString();
    EXPECT_FALSE(filter.Cancelled());
    EXPECT_EQ(filter.OverwriteQuestions, 0);  // nothing to replace yet
    const QByteArray first = Contents(path);
    // An .xls workbook is an OLE compound file, and these are the eight signature bytes such a
    // file begins with.
    ASSERT_TRUE(first.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
    EXPECT_EQ(filter.Opened, QStringList{path});
    // The pages of the range only: lines 4 to 9 are on pages 2 and 3, under one header.
    const auto book = report_engine_test::ReadWithXlrd(path);
    ASSERT_TRUE(book.Ok) << book.Error.toStdString();
    EXPECT_EQ(book.log(), QString());
    QStringList texts;
    // The map is ordered by row and then column, so the texts come out from top to bottom and can
    // be compared in order.
    for (const QString& text : report_engine_test::CellTexts(book.sheet(0))) {
        texts.append(text);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("رديف"), QStringLiteral("4"), QStringLiteral("5"),
                                  QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                  QStringLiteral("9")}));

    // A second export over it asks first, then replaces it.
    filter.SetPageRange(TrptXlsPageRange::All);
    ASSERT_TRUE(filter.ExportReport(*report, 0, nullptr));
    EXPECT_EQ(filter.OverwriteQuestions, 1);
    // Four pages are exported now instead of two, so the contents must differ if the file was
    // really replaced.
    EXPECT_NE(Contents(path), first);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.xls")});

    // Without the prompt it is replaced without a question.
    filter.SetOverwritePrompt(false);
    ASSERT_TRUE(filter.ExportReport(*report, 0, nullptr));
    // The count still stands at 1 from the export before, which shows that no new question was
    // asked.
    EXPECT_EQ(filter.OverwriteQuestions, 1);
}

// The save dialog proposes report28.xls in the current folder with the .xls filter, and a name
// without a folder ends up there.
TEST(XlsExportFilter, SaveDialogProposesTheNameInTheCurrentFolder) {
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process; it is put back at the end so that later
    // tests do not run in a folder that is about to be deleted.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto report = MakeReport(1);
    // AskFileName is protected in the filter; the using-declaration makes the real one callable
    // here, where ScriptedExport would replace it.
    struct Probe : TrptXLSExport {
        using TrptXLSExport::AskFileName;
    } filter;
    QString proposed, filterText;
    // AskFileName blocks until the dialog closes, so the answer is queued first and runs inside
    // the dialog's event loop. Queued afterwards, it would come too late and the test would hang.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                // value(0) yields an empty string when nothing is selected, so the checks below
                // fail cleanly instead of indexing an empty list.
                proposed = dialog->selectedFiles().value(0);
                filterText = dialog->nameFilters().join(u';');
                // QFileDialog::accept() is protected, but as a slot it can be invoked by name.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    });
    const QString chosen = filter.AskFileName(nullptr);
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("report28.xls"));
    EXPECT_TRUE(filterText.contains(QStringLiteral("*.xls"))) << filterText.toStdString();
    EXPECT_EQ(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("report28.xls")));

    // A bare name given to the file step lands in the current folder.
    ASSERT_TRUE(filter.SaveToFile(*report, {0}, QStringLiteral("bare.xls"), {}, nullptr))
        << filter.ErrorString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("bare.xls"))));
    QDir::setCurrent(before);
}

// Cancel in the progress window: the export stops, the old file stays and no temporary file is
// left behind.
TEST(XlsExportFilter, CancelledProgressLeavesTheOldFile) {
    auto report = MakeReport(30);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report28.xls"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old workbook");
    old.close();
    ScriptedExport filter;
    // Progress stays on by default here, unlike in the other export tests, because the window is
    // what is being tested.
    filter.OnOptions = [](int, int) { return true; };
    filter.FileAnswer = path;
    bool sawWindow = false;
    // ExportReport holds this thread, so the cancel is queued first and runs when the export lets
    // events through. It fires once; sawWindow proves that it found the window and did not pass
    // with nothing to cancel.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<QProgressDialog*>(widget)) {
                sawWindow = true;
                progress->cancel();
            }
        }
    });
    EXPECT_TRUE(filter.ExportReport(*report, 0, nullptr));
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(filter.Cancelled());
    EXPECT_EQ(Contents(path), QByteArray("old workbook"));
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("report28.xls")});
}

// A write that fails (no such folder, a target that is a folder, a device that is full, a disk
// that fills up) is reported for the error box, and an old file is left intact.
TEST(XlsExportFilter, FailedWritesAreReportedAndLeaveTheOldFile) {
    // 40 pages of 40 lines make 1600 data lines, enough to outgrow the 16 KB file system set up
    // below.
    auto report = MakeReport(40, 40);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        const char* Name;
        QString Path;
    };
    // These paths fail at different points: a missing folder and a folder cannot be opened as a
    // file for writing, while /dev/full can be opened but answers writes with "no space left".
    std::vector<Case> cases = {
        {"missing folder", dir.filePath(QStringLiteral("missing/report28.xls"))},
        {"a folder", dir.filePath(QStringLiteral("folder"))},
        {"full device", QStringLiteral("/dev/full")},
    };
    // A small file system that the workbook does not fit in, holding an old workbook.
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QDir().mkpath(mountPoint);
    const bool mounted =
        ::geteuid() == 0 &&
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=16k"), QStringLiteral("tmpfs"), mountPoint}) == 0;
    if (mounted) {
        QFile old(mountPoint + QStringLiteral("/report28.xls"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old workbook");
        old.close();
        cases.push_back({"disk full", mountPoint + QStringLiteral("/report28.xls")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // isFile() is false for a folder and for a device. That matters for /dev/full, which can
        // be read without end, so readAll() would not return.
        const QByteArray before = QFileInfo(c.Path).isFile() ? Contents(c.Path) : QByteArray();
        ScriptedExport filter;
        filter.SetShowProgress(false);
        filter.SetUseFileCache(false);
        filter.OnOptions = [](int, int) { return true; };
        filter.FileAnswer = c.Path;
        EXPECT_FALSE(filter.ExportReport(*report, 0, nullptr));
        EXPECT_FALSE(filter.Cancelled());
        // Only the start is compared, so the rest of the message may differ from case to case.
        EXPECT_TRUE(filter.ErrorString().startsWith(QStringLiteral("فایل اکسل نوشته نشد")))
            << filter.ErrorString().toStdString();
        // Runs just for the full disk, the one case with an old file to protect; the single entry
        // shows that no partial file stayed beside it.
        if (!before.isEmpty()) {
            EXPECT_EQ(Contents(c.Path), before);
            EXPECT_EQ(QDir(QFileInfo(c.Path).path()).entryList(QDir::Files | QDir::Hidden).size(),
                      1);
        }
    }
    // The file system has to be released before the temporary folder is deleted, since a mount
    // point in use cannot be removed.
    if (mounted) {
        QProcess::execute(QStringLiteral("umount"), {mountPoint});
    } else {
        GTEST_SKIP()
            << "no small file system could be mounted here; the full-disk case did not run";
    }
}

// A table longer than one sheet goes on in another, and the export says so when it ends.
TEST(XlsExportFilter, SaysWhenTheTableGoesOnInAnotherSheet) {
    // 3 pages of 30000 lines are 90000 rows. An .xls sheet holds 65536, so the table needs two
    // sheets, and the message is expected to contain that 2.
    auto report = MakeReport(3, 30000);
    QTemporaryDir dir;
    ScriptedExport filter;
    filter.SetShowProgress(false);
    filter.OnOptions = [](int, int) { return true; };
    filter.FileAnswer = dir.filePath(QStringLiteral("long.xls"));
    ASSERT_TRUE(filter.ExportReport(*report, 0, nullptr)) << filter.ErrorString().toStdString();
    // ASSERT, because the next line indexes the list.
    ASSERT_EQ(filter.Messages.size(), 1);
    EXPECT_TRUE(filter.Messages[0].contains(u'2')) << filter.Messages[0].toStdString();
}

// Shows the dialogs for a look, when asked to: REPORT_SCREENSHOTS names a folder.
TEST(XlsExportDialog, Screenshots) {
    const QString folder = qEnvironmentVariable("REPORT_SCREENSHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set REPORT_SCREENSHOTS to a folder to get pictures of the dialogs";
    }
    TrptXLSExport filter;
    TrptXlsExportDialog dialog(filter, 12, 3);
    dialog.show();
    // Lets the window be laid out and painted before it is grabbed; the other two pictures need
    // the same step.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/xls-options.png")));
    QFileDialog save;
    setUpXlsSaveDialog(save, filter.FileName());
    save.resize(700, 450);
    save.show();
    QApplication::processEvents();
    EXPECT_TRUE(save.grab().save(folder + QStringLiteral("/xls-save.png")));
    QProgressDialog progress;
    setUpXlsProgressDialog(progress);
    // arg() fills the lowest-numbered place first, so 3 goes in before 12, matching the value and
    // maximum set below.
    progress.setLabelText(
        TrptUiTexts::instance().text(QStringLiteral("ExportProgress"), QString()).arg(3).arg(12));
    progress.setMaximum(12);
    progress.setValue(3);
    // Shown outright, since a progress dialog left to itself appears only when it expects the work
    // to take a while.
    progress.show();
    QApplication::processEvents();
    EXPECT_TRUE(progress.grab().save(folder + QStringLiteral("/xls-progress.png")));
}

}  // namespace
}  // namespace report_engine
