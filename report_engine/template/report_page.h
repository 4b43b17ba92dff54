#pragma once

#include "report_engine/template/report_units.h"

#include "report_engine/template/band.h"
#include "report_engine/template/property.h"

#include <QString>

#include <memory>
#include <vector>

namespace report_engine {

enum class TrptOrientation { poPortrait, poLandscape };

// A printed page design. Paper size and margins are in millimetres; PaperWidth and PaperHeight
// are the sheet as it lies (already turned for landscape). PaperSize is the printer's paper code
// (9 = A4, 256 = custom). It owns its bands.
class TrptReportPage {
    RPT_PROPERTY(QString, Name, QString())
    RPT_PROPERTY(int, PaperSize, 9)
    RPT_PROPERTY(TrptOrientation, Orientation, TrptOrientation::poPortrait)
    RPT_PROPERTY(double, PaperWidth, 210.0)
    RPT_PROPERTY(double, PaperHeight, 297.0)
    RPT_PROPERTY(double, LeftMargin, 10.0)
    RPT_PROPERTY(double, RightMargin, 10.0)
    RPT_PROPERTY(double, TopMargin, 10.0)
    RPT_PROPERTY(double, BottomMargin, 10.0)
    RPT_PROPERTY(int, Columns, 1)
    RPT_PROPERTY(double, ColumnWidth, 0.0)  // mm; 0: the printable width less the gaps, shared
    RPT_PROPERTY(double, ColumnGap, 0.0)    // mm

public:
    // 200 inches, the largest side a PDF page may have; no printer or picture goes beyond it.
    static constexpr double MaxPaperMm = 5080.0;

    // Printable area in screen units.
    double printableWidth() const {
        return (FPaperWidth - FLeftMargin - FRightMargin) * TrptUnitsPerMm;
    }
    double printableHeight() const {
        return (FPaperHeight - FTopMargin - FBottomMargin) * TrptUnitsPerMm;
    }

    const std::vector<std::unique_ptr<TrptBand>>& bands() const { return m_bands; }
    // Takes ownership; returns the added band.
    TrptBand* addBand(std::unique_ptr<TrptBand> band);
    TrptBand* findBand(const QString& name) const;
    // The first band of that kind, or null.
    TrptBand* findBand(TrptBandType type) const;

private:
    std::vector<std::unique_ptr<TrptBand>> m_bands;
};

}  // namespace report_engine
