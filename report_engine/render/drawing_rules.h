#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QLineF>
#include <QList>
#include <Qt>

#include <cstdint>
#include <vector>

namespace report_engine::drawing {

// The rules that every output of prepared pages applies in the same way (the painter, the PDF
// writer, the .xls grid): which frame lines an item draws and how, whether it is filled, whether
// its text is clipped. Pure functions of the prepared item; no output decides these on its own.

// Fill under the item: its FillColor when that is not fully transparent.
inline bool hasFill(const TrptPreparedStyle& style) {
    return (style.FillColor >> 24) != 0;
}

// A frame is drawn when FrameTyp names a side and the width is positive.
inline bool hasFrame(const TrptPreparedStyle& style) {
    return style.FrameTyp != 0 && style.FrameWidth > 0;
}

enum class FrameLine { Solid, Dash, Dot, DashDot, DashDotDot, Double };

// The FrameStyle number as a kind of line; an unknown number draws solid.
FrameLine frameLineOf(int frameStyle);

// The dash pattern of a frame style, dash and gap lengths in pen widths (as a painter's pen counts
// them); empty for a continuous line.
const std::vector<double>& dashPatternOf(int frameStyle);

// The width of each stroke: the frame's width; a double frame draws two strokes of it.
inline double strokeWidthOf(const TrptPreparedStyle& style) {
    return style.FrameWidth;
}

// Items whose frames can be drawn as one set of lines with one pen.
inline bool sameFramePen(const TrptPreparedStyle& a, const TrptPreparedStyle& b) {
    return a.FrameColor == b.FrameColor && a.FrameWidth == b.FrameWidth &&
           frameLineOf(a.FrameStyle) == frameLineOf(b.FrameStyle);
}

// The frame's lines on the sides that FrameTyp names (bit 0 left, 1 right, 2 top, 3 bottom) along
// the box's edges. A double frame draws two lines per side, each of the frame's width, their
// middles one width to either side of the edge, so that a gap of one width shows between them.
void appendFrameLines(const TrptPreparedItem& item, QList<QLineF>& lines);

// Neighbouring cells share edges and the lines of a column run on from row to row: collinear
// continuous lines that overlap or leave a gap no wider than the pen become one line. With square
// caps each line reaches half the pen width past its ends, so the ink is exactly the same.
QList<QLineF> mergedFrameLines(const QList<QLineF>& lines, double penWidth);

// Whether lines may be merged for this style (dashes would restart their pattern).
inline bool mergesLines(const TrptPreparedStyle& style) {
    return dashPatternOf(style.FrameStyle).empty();
}

// Whether the item's lines reach out of its box and it clips them (to the box).
bool needsClip(const TrptPreparedItem& item);

// The horizontal alignment as Qt names it; physical, so it goes with Qt::AlignAbsolute.
Qt::Alignment alignmentOf(TrptTextHAlign align);

}  // namespace report_engine::drawing
