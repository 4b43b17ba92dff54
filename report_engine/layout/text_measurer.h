#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QFont>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace report_engine {

// The font an item is measured and drawn with: pixel size in report units, hinting off so that
// advances scale exactly and a line breaks in the same place at every resolution.
QFont makeReportFont(const TrptPreparedFont& font);

// Breaks an item's text into lines inside its box, with the gaps, line spacing, alignment, reading
// direction and rotation of its style, and says how high the box must be to show every line.
// Breaks are kept per style, width and text, since the values of a column repeat a great deal.
class TrptTextMeasurer {
public:
    struct Result {
        std::vector<TrptPreparedLine> Lines;
        // Extent of the box across the lines (its height, unless turned) that shows every line.
        double NeededHeight = 0;
    };

    // Lays text out in a box of the given size (as it stands on the page, before turning).
    Result measure(const TrptPreparedStyle& style, const QString& text, double boxWidth,
                   double boxHeight);

    void clearCache() { m_cache.clear(); }

private:
    struct FontInfo {
        QFont Font;
        double Ascent = 0;
        double Height = 0;
    };
    struct Breaks {
        std::vector<TrptPreparedLine> Lines;  // x placed, y from the first line's top
        int LineCount = 0;
        double FontHeight = 0;
    };
    const FontInfo& fontInfo(const TrptPreparedFont& font);
    Breaks breakText(const TrptPreparedStyle& style, const QString& text, double available);

    std::vector<std::pair<TrptPreparedFont, FontInfo>> m_fonts;
    QHash<QString, Breaks> m_cache;
};

}  // namespace report_engine
