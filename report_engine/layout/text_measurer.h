#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QFont>

#include <string>
#include <unordered_map>
#include <vector>

namespace report_engine {

// The font an item is drawn with: its pixel size is in report units, hinting is off so that
// advances scale exactly and a line breaks in the same place at every resolution.
QFont MakeQFont(const PreparedFont& font);

// Breaks an item's text into lines inside its box, with the gaps, line spacing, alignment, reading
// direction and rotation of its style, and says how high the box must be to show every line.
// Results are kept per style, width and text, since the values of a column repeat a great deal.
class TextMeasurer {
public:
    struct Result {
        std::vector<PreparedLine> Lines;
        // Height of the box (its extent across the lines) that shows every line with the gaps.
        double NeededHeight = 0;
    };

    // Lays text out in a box of the given size (page orientation, before rotation).
    Result Measure(const PreparedStyle& style, std::u16string_view text, double boxWidth,
                   double boxHeight);

    void ClearCache() { FCache.clear(); }

private:
    struct FontInfo {
        QFont Font;
        double Ascent = 0;
        double Height = 0;
    };
    struct Breaks {
        std::vector<PreparedLine> Lines;  // boxes with x set, y relative to the first line
        int LineCount = 0;
    };
    const FontInfo& Font(const PreparedFont& font);
    Breaks Break(const PreparedStyle& style, std::u16string_view text, double available);

    std::vector<std::pair<PreparedFont, FontInfo>> FFonts;
    std::unordered_map<std::u16string, Breaks> FCache;
};

}  // namespace report_engine
