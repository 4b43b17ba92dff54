#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QFont>

#include <utility>
#include <vector>

class QPainter;

namespace report_engine {

// Paints prepared pages onto any QPainter. The painter's coordinates must be report units (96 per
// inch) with the origin at the paper's top-left corner; scale the painter for any other resolution.
// Nothing is laid out again: lines are drawn where the layout measured them.
class PageRenderer {
public:
    void Paint(QPainter& painter, const PreparedPage& page);
    void PaintItem(QPainter& painter, const PreparedItem& item);

private:
    const QFont& FontOf(const PreparedFont& font);

    // A report has a handful of fonts; a short list beats hashing.
    std::vector<std::pair<PreparedFont, QFont>> FFonts;
};

}  // namespace report_engine
