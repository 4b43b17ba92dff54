#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QFont>

#include <utility>
#include <vector>

class QPainter;

namespace report_engine {

// Paints prepared pages onto any QPainter. The painter's coordinates must be report units (96 per
// inch) with the origin at the paper's top-left corner; scale the painter for any other device.
// Nothing is laid out again: each line is drawn where the layout measured it.
class TrptPageRenderer {
public:
    void paint(QPainter& painter, const TrptPreparedPage& page);
    void paintItem(QPainter& painter, const TrptPreparedItem& item);

private:
    const QFont& fontOf(const TrptPreparedFont& font);

    // A report has a handful of fonts; a short list beats hashing.
    std::vector<std::pair<TrptPreparedFont, QFont>> m_fonts;
};

}  // namespace report_engine
