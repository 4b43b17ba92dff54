#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QFont>
#include <QLineF>
#include <QList>

#include <utility>
#include <vector>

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

    // What the PDF writer shares with the painter, so that both draw the same.
    static Qt::Alignment alignmentOf(TrptTextHAlign align);
    // Whether an item's lines reach out of its box and it clips them.
    static bool needsClip(const TrptPreparedItem& item);
    // The item's frame lines on the sides that its FrameTyp bits name.
    static void appendFrameLines(const TrptPreparedItem& item, QList<QLineF>& lines);
    // Neighbouring cells share edges and the lines of a column run on from row to row: collinear
    // solid lines that overlap or leave a gap no wider than the pen become one line. With square
    // caps each line reaches half the pen width past its ends, so the ink is exactly the same.
    static QList<QLineF> mergedFrameLines(const QList<QLineF>& lines, double penWidth);

private:
    const QFont& fontOf(const TrptPreparedFont& font);
    // Lines that cannot join a page-wide run: turned or clipped text, or lines without glyphs.
    void paintTextAlone(QPainter& painter, const TrptPreparedItem& item);

    // A report has a handful of fonts; a short list beats hashing.
    std::vector<std::pair<TrptPreparedFont, QFont>> m_fonts;
};

}  // namespace report_engine
