/*
 * Describes an object's border as a set of sides that share one width, colour and line style.
 */
#pragma once

#include "report_engine/template/color.h"
#include "report_engine/template/property.h"

namespace report_engine {

// Sides of a frame: Typ is a set of these bits.
enum TrptFrameSide : int {
    ftLeft = 1,
    ftRight = 2,
    ftTop = 4,
    ftBottom = 8,
};

enum class TrptFrameStyle { fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble };

class TrptFrame {
    RPT_PROPERTY(int, Typ, 0)
    RPT_PROPERTY(double, Width, 1.0)
    RPT_PROPERTY(TrptColor, Color, TrptColor::black())
    RPT_PROPERTY(TrptFrameStyle, Style, TrptFrameStyle::fsSolid)

public:
    // With Typ 5 (ftLeft plus ftTop), ftTop gives 5 & 4, so true, and ftRight gives 5 & 2, so
    // false.
    bool hasSide(TrptFrameSide side) const { return (FTyp & side) != 0; }
    friend bool operator==(const TrptFrame&, const TrptFrame&) = default;
};

}  // namespace report_engine
