#pragma once

#include "report_engine/layout/prepared_report.h"

class QPainter;

namespace report_engine {

// Paints prepared pages onto any QPainter. The painter's coordinates must be report units (96 per
// inch) with the origin at the paper's top-left corner; scale the painter for any other device.
// Nothing is laid out again: each line's glyphs are drawn where the layout placed them.
//
// paint() draws a page in few calls, which a painter on a PDF or printer needs to stay quick: the
// glyphs of all upright, unclipped lines of one font and colour as one run, the frame lines of one
// pen as one set.
class TrptPageRenderer {
public:
    void paint(QPainter& painter, const TrptPreparedPage& page);
    // One item on its own (fill, text, frame), for a caller that draws items one by one.
    void paintItem(QPainter& painter, const TrptPreparedItem& item);

private:
    // Lines that cannot join a page-wide run: turned or clipped text.
    void paintTextAlone(QPainter& painter, const TrptPreparedItem& item);
};

}  // namespace report_engine
