#pragma once

#include "report_engine/template/color.h"
#include "report_engine/template/property.h"

#include <QString>

namespace report_engine {

// Font style bits, written in a template as a set such as "fsBold,fsItalic".
enum TrptFontStyle : unsigned {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};

// A memo's font. Height is negative for a character height in pixels at 96 per inch
// (-13 is 9.75 pt), positive for a cell height.
class TrptFont {
    RPT_PROPERTY(QString, Name, QStringLiteral("Arial"))
    RPT_PROPERTY(int, Charset, 1)
    RPT_PROPERTY(int, Height, -13)
    RPT_PROPERTY(unsigned, Style, 0u)
    RPT_PROPERTY(TrptColor, Color, TrptColor::black())

public:
    // The largest height, either sign, a template may give: far above any report's lettering and
    // far below the sizes at which font engines give up on a glyph.
    static constexpr int MaxHeight = 1000;
    static bool isValidHeight(int height) {
        return height != 0 && height >= -MaxHeight && height <= MaxHeight;
    }

    bool bold() const { return (FStyle & fsBold) != 0; }
    // Size in points (96 units per inch, 72 points per inch).
    double pointSize() const { return (FHeight < 0 ? -FHeight : FHeight) * 72.0 / 96.0; }
    friend bool operator==(const TrptFont&, const TrptFont&) = default;
};

}  // namespace report_engine
