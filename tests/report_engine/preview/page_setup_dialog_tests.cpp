/*
 * Drives the page setup dialog as a user would, through its combo boxes, spin boxes and radio
 * buttons, then reads back what settings(), unit() and result() report. Paper lengths go in and
 * come out in millimetres whatever unit is on show. The chosen unit travels further, through
 * accept() or writeMeasureUnit() into a registry file that a Hive redirects to a temporary folder,
 * so a Hive must exist before the dialog or function that uses the preference. The last test
 * stands apart and loads Qt's own Persian translations into the running application.
 */
#include "report_engine/preview/page_setup_dialog.h"
#include "report_engine/preview/preview_support.h"
#include "tests/report_engine/preview/preview_fixture.h"

#include "platform/registry.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLibraryInfo>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTranslator>

namespace report_engine {
namespace {

// The user's hive in a folder of the test's own.
class Hive {
public:
    // Only the path is made here, not the file, so a test can tell whether anything was written by
    // asking if the file exists. m_path is built from m_dir, so m_dir has to stay declared first.
    Hive() : m_path(m_dir.filePath(QStringLiteral("HKEY_CURRENT_USER.reg"))) {
        qputenv("HKCU_FILE", m_path.toLocal8Bit());
    }
    // The variable is cleared before the members go, so nothing is pointed at the folder once it
    // is removed.
    ~Hive() { qunsetenv("HKCU_FILE"); }
    const QString& path() const { return m_path; }
    std::u16string unit() const {
        platform::TRegistry registry(platform::KEY_READ);
        if (!registry.OpenKeyReadOnly(u"\\Software\\Report Engine")) {
            // A marker that no unit text equals, so a missing key shows up plainly in a failed
            // comparison.
            return u"<no key>";
        }
        return registry.ReadString(u"PageSetupUnits");
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Three dialogs follow one another on the same hive, each in its own scope, so the later ones can
// learn the unit only from what an earlier accept() stored. The sequence is the default Mm, then
// Cm, then Inch.
TEST(PageSetupDialog, KeepsItsUnitInTheEnginesPreferencesCreatedOnFirstChange) {
    Hive hive;
    const TrptPageSettings a4{9, 297, 210, TrptOrientation::poLandscape, 10, 11, 12, 13};
    {
        TrptPageSetupDialog dialog;
        EXPECT_EQ(dialog.unit(), TrptMeasureUnit::Mm);
        dialog.setSettings(a4);
        dialog.accept();  // no change of unit: nothing written
        EXPECT_FALSE(QFile::exists(hive.path()));
        EXPECT_TRUE(dialog.settings().sameAs(a4));
    }
    {
        TrptPageSetupDialog dialog;
        dialog.setSettings(a4);
        // The entry is found by its data, the enum value, so the test depends on neither the order
        // nor the wording of the list.
        dialog.unitBox()->setCurrentIndex(dialog.unitBox()->findData(int(TrptMeasureUnit::Cm)));
        // The same paper, now shown in centimetres.
        const auto* width = dialog.findChildren<QDoubleSpinBox*>().front();
        // The first spin box is the paper width: 297 mm reads as 29.7 cm, while settings() still
        // answers in millimetres.
        EXPECT_NEAR(width->value(), 29.7, 1e-9);
        EXPECT_TRUE(dialog.settings().sameAs(a4));
        dialog.accept();
    }
    EXPECT_TRUE(QFile::exists(hive.path()));
    EXPECT_EQ(hive.unit(), u"cm");
    {
        TrptPageSetupDialog dialog;
        EXPECT_EQ(dialog.unit(), TrptMeasureUnit::Cm);
        dialog.setSettings(a4);
        dialog.unitBox()->setCurrentIndex(dialog.unitBox()->findData(int(TrptMeasureUnit::Inch)));
        dialog.accept();
    }
    EXPECT_EQ(hive.unit(), u"inch");
    // The stored text is read once more through the program's own function, so writing and reading
    // are checked to agree.
    EXPECT_EQ(readMeasureUnit(), TrptMeasureUnit::Inch);
}

TEST(PageSetupDialog, AUnitThatCannotBeKeptSaysWhyAndLeavesTheHiveAlone) {
    Hive hive;
    // A hive that does not parse is never rewritten.
    const QByteArray garbage = "not a registry file\n[broken";
    {
        QFile file(hive.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(garbage), garbage.size());
    }
    QString error;
    EXPECT_FALSE(writeMeasureUnit(TrptMeasureUnit::Cm, error));
    EXPECT_FALSE(error.isEmpty());
    QFile file(hive.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte the same content: a failed write must not truncate or replace a file it could
    // not parse.
    EXPECT_EQ(file.readAll(), garbage);
    // The dialog still applies its paper settings.
    TrptPageSetupDialog dialog;
    const TrptPageSettings a4{9, 210, 297, TrptOrientation::poPortrait, 10, 10, 10, 10};
    dialog.setSettings(a4);
    dialog.unitBox()->setCurrentIndex(dialog.unitBox()->findData(int(TrptMeasureUnit::Cm)));
    dialog.accept();
    // A unit that cannot be stored does not hold the dialog open, unlike bad paper settings, which
    // do.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.settings().sameAs(a4));
}

TEST(PageSetupDialog, AUnitIsWrittenWithoutAnError) {
    Hive hive;
    QString error;
    EXPECT_TRUE(writeMeasureUnit(TrptMeasureUnit::Inch, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(hive.unit(), u"inch");
}

// Lengths shown rounded in another unit come back as they were given, turned sheets included, so
// that OK without an edit changes nothing; a length typed in that unit is taken as typed.
TEST(PageSetupDialog, LengthsComeBackAsGivenInEveryUnitUntilEdited) {
    Hive hive;
    const TrptPageSettings a4{9, 297, 210, TrptOrientation::poLandscape, 10, 11, 12.5, 13};
    for (const TrptMeasureUnit unit : {TrptMeasureUnit::Cm, TrptMeasureUnit::Inch}) {
        SCOPED_TRACE(int(unit));
        TrptPageSetupDialog dialog;
        dialog.setSettings(a4);
        dialog.unitBox()->setCurrentIndex(dialog.unitBox()->findData(int(unit)));
        TrptPageSettings s = dialog.settings();
        // Exact comparisons on purpose. 297 mm is 11.6929... inches, so a value converted back
        // from a rounded display would miss 297 slightly and fail here.
        EXPECT_EQ(s.PaperWidth, 297);
        EXPECT_EQ(s.PaperHeight, 210);
        EXPECT_EQ(s.LeftMargin, 10);
        EXPECT_EQ(s.RightMargin, 11);
        EXPECT_EQ(s.TopMargin, 12.5);
        EXPECT_EQ(s.BottomMargin, 13);
        // Turning the sheet swaps 297 x 210 into 210 x 297 and must use the kept lengths too, not
        // the rounded ones on show. The paper number stays 9 because a turn is not an edit of the
        // size.
        dialog.findChildren<QRadioButton*>()[0]->setChecked(true);  // portrait
        s = dialog.settings();
        EXPECT_EQ(s.PaperWidth, 210);
        EXPECT_EQ(s.PaperHeight, 297);
        EXPECT_EQ(s.PaperSize, 9);

        const double perUnit = unit == TrptMeasureUnit::Cm ? 10 : 25.4;
        // The spin boxes are reached by position: index 0 is the paper width and index 2 the left
        // margin, so reordering them in the dialog breaks these lookups.
        auto* left = dialog.findChildren<QDoubleSpinBox*>()[2];
        // 10 mm is 0.3937 inch. Shown as 0.394 it stands for 10.0076 mm and passes; shown as 0.39
        // it would stand for 9.906 mm and fail, so the tolerance also demands enough decimals.
        ASSERT_NEAR(left->value() * perUnit, 10, 0.02);  // the left margin, rounded
        left->setValue(0.5);
        // The typed 0.5 now counts as 5 mm in centimetres or 12.7 mm in inches, replacing the 10
        // mm given before.
        EXPECT_DOUBLE_EQ(dialog.settings().LeftMargin, 0.5 * perUnit);
    }
}

TEST(PageSetupDialog, PaperChoicesFollowTheOrientationAndBadSettingsAreRefused) {
    Hive hive;
    TrptPageSetupDialog dialog;
    dialog.setSettings({9, 297, 210, TrptOrientation::poLandscape, 10, 10, 10, 10});
    dialog.paperBox()->setCurrentIndex(dialog.paperBox()->findData(11));  // A5
    TrptPageSettings s = dialog.settings();
    EXPECT_EQ(s.PaperSize, 11);
    EXPECT_NEAR(s.PaperWidth, 210, 1e-9);  // landscape A5
    EXPECT_NEAR(s.PaperHeight, 148, 1e-9);
    // Turned upright, the sheet's sides change places.
    dialog.findChildren<QRadioButton*>()[0]->setChecked(true);  // portrait
    s = dialog.settings();
    EXPECT_EQ(s.Orientation, TrptOrientation::poPortrait);
    EXPECT_NEAR(s.PaperWidth, 148, 1e-9);
    EXPECT_NEAR(s.PaperHeight, 210, 1e-9);
    // A width typed by hand makes the paper custom.
    auto* width = dialog.findChildren<QDoubleSpinBox*>().front();
    // The upright A5 sheet is 148 mm wide, so 150 is a real change and the paper number moves from
    // 11 to 256.
    width->setValue(150);
    EXPECT_EQ(dialog.settings().PaperSize, 256);

    // The limits are tried from both sides. Across, 210 - 100 - 100 leaves 10 mm and passes, while
    // 101 leaves 9 and fails; down, 297 - 150 - 140 leaves 7 and fails. The rest are a negative
    // margin, a zero width and a width of 6000.
    const struct {
        TrptPageSettings Settings;
        bool Valid;
    } cases[] = {
        {{9, 210, 297, TrptOrientation::poPortrait, 10, 10, 10, 10}, true},
        {{9, 210, 297, TrptOrientation::poPortrait, 100, 100, 10, 10}, true},   // 10 mm left
        {{9, 210, 297, TrptOrientation::poPortrait, 101, 100, 10, 10}, false},  // less than 10
        {{9, 210, 297, TrptOrientation::poPortrait, -1, 10, 10, 10}, false},
        {{9, 210, 297, TrptOrientation::poPortrait, 10, 10, 150, 140}, false},
        {{256, 0, 297, TrptOrientation::poPortrait, 0, 0, 0, 0}, false},
        {{256, 6000, 297, TrptOrientation::poPortrait, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Settings.valid(), c.Valid)
            << c.Settings.PaperWidth << " " << c.Settings.LeftMargin;
    }
    // The dialog stays open on bad settings and says why in the error box.
    dialog.setSettings({9, 210, 297, TrptOrientation::poPortrait, 150, 150, 10, 10});
    dialog.show();
    preview_test::ModalWatcher watcher;
    // accept() is posted rather than called, so that it runs inside pumpUntil(). The watcher's
    // timer then gets its turn while the error box is up, and rejects it.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
    preview_test::pumpUntil([&] { return !watcher.seen().empty(); }, 5000);
    ASSERT_EQ(watcher.count(QStringLiteral("rptErrorBox")), 1u);
    EXPECT_TRUE(dialog.isVisible());
    // Still 0, the value of QDialog::Rejected, so the accept did not go through.
    EXPECT_EQ(dialog.result(), 0);
}

TEST(QtTranslations, DebiansPersianTextsLoadAndTranslateQtsOwnDialogs) {
    // The file the program installs (qt6-translations-l10n) is where Qt looks for it.
    const QString file =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_fa.qm");
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QString error;
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance(), error)) << error.toStdString();
    // A repeated call must also report success.
    EXPECT_TRUE(installQtTranslations(*QCoreApplication::instance(), error));  // once is enough
    // A text of Qt's print dialog comes out Persian.
    const QString print = QCoreApplication::translate("QPrintDialog", "Print");
    EXPECT_NE(print, QStringLiteral("Print"));
    // U+0686 and U+067E are the letters tcheh and peh, which Persian has and the basic Arabic
    // alphabet lacks. Either one shows that the text is Persian and not merely different from the
    // English.
    EXPECT_TRUE(print.contains(QChar(0x0686)) || print.contains(QChar(0x067E)))
        << print.toStdString();
}

}  // namespace
}  // namespace report_engine
