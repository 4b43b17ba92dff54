#pragma once

#include "report_engine/template/report_page.h"

#include <QDialog>

#include <map>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

namespace report_engine {

// A report page's paper: the printer's paper code (256 = custom), the sheet as it lies (turned
// for landscape) and the four margins, all in millimetres.
struct TrptPageSettings {
    int PaperSize = 9;
    double PaperWidth = 210;
    double PaperHeight = 297;
    TrptOrientation Orientation = TrptOrientation::poPortrait;
    double LeftMargin = 10;
    double RightMargin = 10;
    double TopMargin = 10;
    double BottomMargin = 10;

    static TrptPageSettings of(const TrptReportPage& page);
    void applyTo(TrptReportPage& page) const;
    // Sizes and margins that leave room to print (within 0.001 mm counts as equal).
    bool valid() const;
    bool sameAs(const TrptPageSettings& other) const;
    friend bool operator==(const TrptPageSettings&, const TrptPageSettings&) = default;
};

// The usual paper sizes by the printer's paper code; portrait width and height in millimetres.
struct TrptPaperKind {
    int Code;
    const char* Name;
    double Width;
    double Height;
};
const std::vector<TrptPaperKind>& paperKinds();

enum class TrptPageSetupScope { CurrentPage, AllPages };

// The measuring unit of the page setup dialog, kept in the engine's preferences in the user's
// registry hive: key "\Software\Report Engine", value "PageSetupUnits" ("mm", "cm" or "inch").
enum class TrptMeasureUnit { Mm, Cm, Inch };
TrptMeasureUnit readMeasureUnit();
// Creates the key on first use. False with the reason in error when the hive cannot be written.
bool writeMeasureUnit(TrptMeasureUnit unit, QString& error);
double mmPerUnit(TrptMeasureUnit unit);

// The engine's page setup dialog: paper size (the usual sizes and custom), orientation, the four
// margins, applied to the current page or to all pages, in the unit of the engine's preferences
// (a change of unit there is kept for next time).
class TrptPageSetupDialog : public QDialog {
public:
    explicit TrptPageSetupDialog(QWidget* parent = nullptr);

    void setSettings(const TrptPageSettings& settings);
    TrptPageSettings settings() const;
    TrptPageSetupScope scope() const;
    void setScope(TrptPageSetupScope scope);
    TrptMeasureUnit unit() const { return m_unit; }
    void setUnit(TrptMeasureUnit unit);

    QComboBox* paperBox() const { return m_paper; }
    QComboBox* unitBox() const { return m_units; }

    void accept() override;

private:
    void paperChosen();
    void orientationChosen();
    double toMm(const QDoubleSpinBox* box) const;
    void setMm(QDoubleSpinBox* box, double mm);

    TrptMeasureUnit m_unit = TrptMeasureUnit::Mm;
    bool m_unitChanged = false;
    QComboBox* m_paper;
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    QRadioButton* m_portrait;
    QRadioButton* m_landscape;
    QDoubleSpinBox* m_left;
    QDoubleSpinBox* m_right;
    QDoubleSpinBox* m_top;
    QDoubleSpinBox* m_bottom;
    QComboBox* m_units;
    QRadioButton* m_current;
    QRadioButton* m_all;
    bool m_updating = false;
    // The length in millimetres each box was given and the value it showed for it: while a box
    // still shows that value, the length comes back as it was given rather than as the box
    // rounds it (an A4 page in inches would otherwise come back a few micrometres off, and the
    // report be built again for it).
    struct GivenLength {
        double Mm = 0;
        double Shown = 0;
    };
    std::map<const QDoubleSpinBox*, GivenLength> m_given;
};

}  // namespace report_engine
