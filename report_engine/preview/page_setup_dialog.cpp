/*
 * Lets the user edit a page's paper, orientation and margins in a chosen unit, while the settings
 * themselves stay in millimetres. TrptPageSettings carries the values: of() reads them from a
 * page, setSettings() shows them, settings() reads them back and applyTo() writes them to a page.
 * Inside the dialog, lengths are shown through setMm() and read through toMm(), which both depend
 * on m_unit. Setting one control can fire the handler of another, so m_updating is raised while
 * the code itself changes them. Only the unit is stored in the registry.
 */
#include "report_engine/preview/page_setup_dialog.h"

#include "report_engine/preview/preview_support.h"

#include "platform/registry.h"
#include "platform/registry_error.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace report_engine {

namespace {

// Kept as item data in the paper list beside the codes of paperKinds(), so no entry there may use
// the same number.
constexpr int CustomPaper = 256;
constexpr double Tolerance = 0.001;
const std::u16string PreferencesKey = u"\\Software\\Report Engine";
const std::u16string UnitValue = u"PageSetupUnits";

bool near(double a, double b) {
    return std::abs(a - b) < Tolerance;
}

}  // namespace

// The fields are listed by hand here and in applyTo(), sameAs(), setSettings() and settings(). A
// new field has to be added to each of them, while the defaulted operator== picks it up by itself.
TrptPageSettings TrptPageSettings::of(const TrptReportPage& page) {
    TrptPageSettings s;
    s.PaperSize = page.PaperSize();
    s.PaperWidth = page.PaperWidth();
    s.PaperHeight = page.PaperHeight();
    s.Orientation = page.Orientation();
    s.LeftMargin = page.LeftMargin();
    s.RightMargin = page.RightMargin();
    s.TopMargin = page.TopMargin();
    s.BottomMargin = page.BottomMargin();
    return s;
}

void TrptPageSettings::applyTo(TrptReportPage& page) const {
    page.SetPaperSize(PaperSize);
    page.SetPaperWidth(PaperWidth);
    page.SetPaperHeight(PaperHeight);
    page.SetOrientation(Orientation);
    page.SetLeftMargin(LeftMargin);
    page.SetRightMargin(RightMargin);
    page.SetTopMargin(TopMargin);
    page.SetBottomMargin(BottomMargin);
}

// A 210 mm wide sheet with side margins of 100 and 100 leaves exactly 10 and passes; 100 and 101
// leave 9 and fail.
bool TrptPageSettings::valid() const {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(PaperWidth) || !finite(PaperHeight) || !finite(LeftMargin) ||
        !finite(RightMargin) || !finite(TopMargin) || !finite(BottomMargin)) {
        return false;
    }
    if (LeftMargin < 0 || RightMargin < 0 || TopMargin < 0 || BottomMargin < 0) {
        return false;
    }
    // At least a centimetre to print on each way.
    return PaperWidth - LeftMargin - RightMargin >= 10 &&
           PaperHeight - TopMargin - BottomMargin >= 10 && PaperWidth <= 5000 &&
           PaperHeight <= 5000;
}

// Paper code and orientation must match exactly, the lengths only within the tolerance, so tiny
// conversion differences do not count as a change. operator== compares the doubles exactly.
bool TrptPageSettings::sameAs(const TrptPageSettings& o) const {
    return PaperSize == o.PaperSize && Orientation == o.Orientation &&
           near(PaperWidth, o.PaperWidth) && near(PaperHeight, o.PaperHeight) &&
           near(LeftMargin, o.LeftMargin) && near(RightMargin, o.RightMargin) &&
           near(TopMargin, o.TopMargin) && near(BottomMargin, o.BottomMargin);
}

const std::vector<TrptPaperKind>& paperKinds() {
    // The printer's paper codes; width and height of the sheet upright.
    static const std::vector<TrptPaperKind> kinds = {
        {9, "A4", 210, 297},
        {8, "A3", 297, 420},
        {11, "A5", 148, 210},
        {13, "B5 (JIS)", 182, 257},
        {1, "Letter", 215.9, 279.4},
        {5, "Legal", 215.9, 355.6},
        {7, "Executive", 184.15, 266.7},
    };
    return kinds;
}

double mmPerUnit(TrptMeasureUnit unit) {
    switch (unit) {
        case TrptMeasureUnit::Cm:
            return 10;
        case TrptMeasureUnit::Inch:
            return 25.4;
        case TrptMeasureUnit::Mm:
            break;
    }
    return 1;
}

TrptMeasureUnit readMeasureUnit() {
    try {
        platform::TRegistry registry(platform::KEY_READ);
        if (!registry.OpenKeyReadOnly(PreferencesKey)) {
            return TrptMeasureUnit::Mm;
        }
        const std::u16string value = registry.ReadString(UnitValue);
        if (value == u"cm") {
            return TrptMeasureUnit::Cm;
        }
        if (value == u"inch") {
            return TrptMeasureUnit::Inch;
        }
    } catch (const std::exception&) {
        // A value of another type or an unreadable hive: the default unit, as with none.
    }
    return TrptMeasureUnit::Mm;
}

bool writeMeasureUnit(TrptMeasureUnit unit, QString& error) {
    // These texts must stay the ones readMeasureUnit() compares with, or the stored unit would be
    // read back as millimetres.
    const char16_t* text = unit == TrptMeasureUnit::Cm     ? u"cm"
                           : unit == TrptMeasureUnit::Inch ? u"inch"
                                                           : u"mm";
    try {
        platform::TRegistry registry(platform::KEY_ALL_ACCESS);
        if (!registry.OpenKey(PreferencesKey, true)) {
            error = QString::fromStdU16String(registry.LastError());
            return false;
        }
        registry.WriteString(UnitValue, text);
        return true;
    } catch (const std::exception& e) {
        // The registry layer's errors carry their message as UTF-8.
        error = QString::fromUtf8(e.what());
        return false;
    }
}

TrptPageSetupDialog::TrptPageSetupDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rptPageSetupDialog"));
    setWindowTitle(uiText(QStringLiteral("PageSetupCaption"), QStringLiteral("Page setup")));
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);

    auto* paperGroup =
        new QGroupBox(uiText(QStringLiteral("PaperSize"), QStringLiteral("Paper size")), this);
    auto* paperForm = new QFormLayout(paperGroup);
    m_paper = new QComboBox(paperGroup);
    // No signal is connected yet, so the index change caused by adding the first item does not
    // reach paperChosen() before the size boxes exist.
    for (const TrptPaperKind& kind : paperKinds()) {
        m_paper->addItem(QString::fromLatin1(kind.Name), kind.Code);
    }
    m_paper->addItem(uiText(QStringLiteral("PageSetupCustom"), QStringLiteral("Custom")),
                     CustomPaper);
    paperForm->addRow(uiText(QStringLiteral("PageSetupPaper"), QStringLiteral("Paper")), m_paper);
    const auto makeBox = [this](QWidget* owner) {
        auto* box = new QDoubleSpinBox(owner);
        box->setDecimals(2);
        box->setRange(0, 5000);
        box->setLayoutDirection(Qt::LeftToRight);  // numbers read left to right
        return box;
    };
    m_width = makeBox(paperGroup);
    m_height = makeBox(paperGroup);
    paperForm->addRow(uiText(QStringLiteral("PageSetupWidth"), QStringLiteral("Width")), m_width);
    paperForm->addRow(uiText(QStringLiteral("PageSetupHeight"), QStringLiteral("Height")),
                      m_height);
    layout->addWidget(paperGroup);

    auto* orientationGroup =
        new QGroupBox(uiText(QStringLiteral("Orientation"), QStringLiteral("Orientation")), this);
    auto* orientationLayout = new QHBoxLayout(orientationGroup);
    // This pair has the group box as its parent, so Qt's automatic exclusion keeps it apart from
    // the page scope pair, whose parent is the dialog.
    m_portrait = new QRadioButton(uiText(QStringLiteral("Portrait"), QStringLiteral("Portrait")),
                                  orientationGroup);
    m_landscape = new QRadioButton(uiText(QStringLiteral("Landscape"), QStringLiteral("Landscape")),
                                   orientationGroup);
    orientationLayout->addWidget(m_portrait);
    orientationLayout->addWidget(m_landscape);
    layout->addWidget(orientationGroup);

    auto* marginGroup =
        new QGroupBox(uiText(QStringLiteral("Margins"), QStringLiteral("Margins")), this);
    auto* marginGrid = new QGridLayout(marginGroup);
    m_left = makeBox(marginGroup);
    m_right = makeBox(marginGroup);
    m_top = makeBox(marginGroup);
    m_bottom = makeBox(marginGroup);
    marginGrid->addWidget(
        new QLabel(uiText(QStringLiteral("PageSetupMarginTop"), QStringLiteral("Top")),
                   marginGroup),
        0, 0);
    marginGrid->addWidget(m_top, 0, 1);
    marginGrid->addWidget(
        new QLabel(uiText(QStringLiteral("PageSetupMarginBottom"), QStringLiteral("Bottom")),
                   marginGroup),
        0, 2);
    marginGrid->addWidget(m_bottom, 0, 3);
    marginGrid->addWidget(
        new QLabel(uiText(QStringLiteral("PageSetupMarginRight"), QStringLiteral("Right")),
                   marginGroup),
        1, 0);
    marginGrid->addWidget(m_right, 1, 1);
    marginGrid->addWidget(
        new QLabel(uiText(QStringLiteral("PageSetupMarginLeft"), QStringLiteral("Left")),
                   marginGroup),
        1, 2);
    marginGrid->addWidget(m_left, 1, 3);
    layout->addWidget(marginGroup);

    auto* bottomForm = new QFormLayout;
    m_units = new QComboBox(this);
    m_units->addItem(uiText(QStringLiteral("PageSetupUnitMm"), QStringLiteral("mm")),
                     int(TrptMeasureUnit::Mm));
    m_units->addItem(uiText(QStringLiteral("PageSetupUnitCm"), QStringLiteral("cm")),
                     int(TrptMeasureUnit::Cm));
    m_units->addItem(uiText(QStringLiteral("PageSetupUnitInch"), QStringLiteral("inch")),
                     int(TrptMeasureUnit::Inch));
    bottomForm->addRow(uiText(QStringLiteral("PageSetupUnits"), QStringLiteral("Units")), m_units);
    auto* scopeRow = new QHBoxLayout;
    m_current = new QRadioButton(
        uiText(QStringLiteral("PageSetupCurrentPage"), QStringLiteral("Current page")), this);
    m_all = new QRadioButton(
        uiText(QStringLiteral("PageSetupAllPages"), QStringLiteral("All pages")), this);
    m_all->setChecked(true);
    scopeRow->addWidget(m_current);
    scopeRow->addWidget(m_all);
    bottomForm->addRow(uiText(QStringLiteral("PageSetupApplyTo"), QStringLiteral("Apply to")),
                       scopeRow);
    layout->addLayout(bottomForm);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(uiText(QStringLiteral("Ok"), QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(uiText(QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &TrptPageSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_paper, &QComboBox::currentIndexChanged, this, [this] { paperChosen(); });
    // Once one of the pair is checked, a change of orientation switches portrait on or off, so
    // listening to one button is enough.
    connect(m_portrait, &QRadioButton::toggled, this, [this] { orientationChosen(); });
    connect(m_units, &QComboBox::currentIndexChanged, this, [this] {
        // Read before m_unit changes, because toMm() converts with the current unit: a typed 21 cm
        // is kept as 210 mm and then shown as 8.268 inch. With the new unit set first, it would be
        // read as 21 inch.
        const TrptPageSettings kept = settings();
        m_unit = static_cast<TrptMeasureUnit>(m_units->currentData().toInt());
        m_unitChanged = true;
        setSettings(kept);
    });
    // A size typed by hand is a custom paper.
    for (QDoubleSpinBox* box : {m_width, m_height}) {
        // Skipped during updates by the code, because setMm() writes width and height one after
        // the other and the state in between can look like a custom size. Either way round counts
        // as the listed sheet: with A4 chosen, 297 by 210 keeps it, while 200 by 297 switches the
        // list to Custom.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            if (m_updating) {
                return;
            }
            const int code = m_paper->currentData().toInt();
            for (const TrptPaperKind& kind : paperKinds()) {
                if (kind.Code == code) {
                    const double w = toMm(m_width), h = toMm(m_height);
                    const bool fits = (near(w, kind.Width) && near(h, kind.Height)) ||
                                      (near(w, kind.Height) && near(h, kind.Width));
                    if (!fits) {
                        m_updating = true;
                        m_paper->setCurrentIndex(m_paper->findData(CustomPaper));
                        m_updating = false;
                    }
                }
            }
        });
    }
    // setUnit() fires the unit handler when the stored unit is not the one selected, and that
    // marks the unit as changed. The flag is cleared afterwards, so opening the dialog and
    // pressing OK does not write the registry.
    m_updating = true;
    setUnit(readMeasureUnit());
    m_unitChanged = false;
    m_updating = false;
}

// A change of index runs the unit handler, which converts the shown lengths; if the unit is
// already selected, no signal comes. The handler also sets m_unitChanged, so a unit set by a
// caller is written on accept too.
void TrptPageSetupDialog::setUnit(TrptMeasureUnit unit) {
    m_units->setCurrentIndex(m_units->findData(int(unit)));
    m_unit = unit;
}

double TrptPageSetupDialog::toMm(const QDoubleSpinBox* box) const {
    if (const auto given = m_given.find(box);
        given != m_given.end() && box->value() == given->second.Shown) {
        return given->second.Mm;
    }
    return box->value() * mmPerUnit(m_unit);
}

void TrptPageSetupDialog::setMm(QDoubleSpinBox* box, double mm) {
    // Decimals and range come before the value, since the box rounds and clamps to them. The range
    // is 5000 mm in the current unit, for example 500 in centimetres. value() is read back last,
    // so Shown holds the rounded number that toMm() will compare with.
    box->setDecimals(m_unit == TrptMeasureUnit::Mm ? 1 : m_unit == TrptMeasureUnit::Cm ? 2 : 3);
    box->setRange(0, 5000 / mmPerUnit(m_unit));
    box->setValue(mm / mmPerUnit(m_unit));
    m_given[box] = {mm, box->value()};
}

void TrptPageSetupDialog::setSettings(const TrptPageSettings& s) {
    // The old flag is restored, not cleared, because the constructor can get here through the unit
    // handler with the flag already raised. Without the guard, setting the width before the height
    // could switch the paper list to Custom.
    const bool was = m_updating;
    m_updating = true;
    const int index = m_paper->findData(s.PaperSize);
    m_paper->setCurrentIndex(index >= 0 ? index : m_paper->findData(CustomPaper));
    setMm(m_width, s.PaperWidth);
    setMm(m_height, s.PaperHeight);
    // A checked exclusive radio button ignores setChecked(false) and goes off only when the other
    // one is checked. Making both calls lets the switch work in either direction.
    m_landscape->setChecked(s.Orientation == TrptOrientation::poLandscape);
    m_portrait->setChecked(s.Orientation != TrptOrientation::poLandscape);
    setMm(m_left, s.LeftMargin);
    setMm(m_right, s.RightMargin);
    setMm(m_top, s.TopMargin);
    setMm(m_bottom, s.BottomMargin);
    m_updating = was;
}

TrptPageSettings TrptPageSetupDialog::settings() const {
    TrptPageSettings s;
    s.PaperSize = m_paper->currentData().toInt();
    s.PaperWidth = toMm(m_width);
    s.PaperHeight = toMm(m_height);
    s.Orientation =
        m_landscape->isChecked() ? TrptOrientation::poLandscape : TrptOrientation::poPortrait;
    s.LeftMargin = toMm(m_left);
    s.RightMargin = toMm(m_right);
    s.TopMargin = toMm(m_top);
    s.BottomMargin = toMm(m_bottom);
    return s;
}

TrptPageSetupScope TrptPageSetupDialog::scope() const {
    return m_current->isChecked() ? TrptPageSetupScope::CurrentPage : TrptPageSetupScope::AllPages;
}

void TrptPageSetupDialog::setScope(TrptPageSetupScope scope) {
    m_current->setChecked(scope == TrptPageSetupScope::CurrentPage);
    m_all->setChecked(scope == TrptPageSetupScope::AllPages);
}

void TrptPageSetupDialog::paperChosen() {
    if (m_updating) {
        return;
    }
    const int code = m_paper->currentData().toInt();
    for (const TrptPaperKind& kind : paperKinds()) {
        // Custom matches no entry, so the present size stays as the starting point. Listed sheets
        // are stored upright and change sides for landscape: A4 then gives 297 by 210. The margins
        // are not touched.
        if (kind.Code == code) {
            const bool landscape = m_landscape->isChecked();
            m_updating = true;
            setMm(m_width, landscape ? kind.Height : kind.Width);
            setMm(m_height, landscape ? kind.Width : kind.Height);
            m_updating = false;
        }
    }
}

void TrptPageSetupDialog::orientationChosen() {
    if (m_updating) {
        return;
    }
    // The sheet turns: width and height change places when they no longer match the orientation.
    const double w = toMm(m_width), h = toMm(m_height);
    const bool landscape = m_landscape->isChecked();
    // 210 by 297 becomes 297 by 210 for landscape; a square sheet, or one that already lies the
    // right way, stays as it is. The guard is needed because after the first setMm() the boxes
    // hold 297 by 297, which is not A4 and would select Custom.
    if ((landscape && w < h) || (!landscape && w > h)) {
        m_updating = true;
        setMm(m_width, h);
        setMm(m_height, w);
        m_updating = false;
    }
}

void TrptPageSetupDialog::accept() {
    // Returning without QDialog::accept() leaves the dialog open with the values as typed.
    if (!settings().valid()) {
        showErrorBox({uiText(QStringLiteral("PageSetupInvalid"),
                             QStringLiteral("The paper size or the margins are not valid."))},
                     this);
        return;
    }
    // Reached only on OK with valid settings, so a unit that was tried and then cancelled is not
    // stored.
    if (m_unitChanged) {
        // Only a preference: the paper settings apply whether or not it could be kept.
        QString ignored;
        writeMeasureUnit(m_unit, ignored);
    }
    QDialog::accept();
}

}  // namespace report_engine
