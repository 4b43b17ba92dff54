/*
 * Turns a prepared item's style and geometry into frame strokes, dash lengths, a clip decision and
 * a text alignment. Frame lines can pass through two steps: appendFrameLines adds one item's edges
 * to a list that the caller owns, and mergedFrameLines may later join a list gathered from many
 * items. The meaning of a frame style number is settled in frameLineOf, which both the dash
 * pattern and the doubling of lines go through.
 */
#include "report_engine/render/drawing_rules.h"

#include <QTransform>

#include <algorithm>

namespace report_engine::drawing {

FrameLine frameLineOf(int frameStyle) {
    switch (frameStyle) {
        case 1:
            return FrameLine::Dash;
        case 2:
            return FrameLine::Dot;
        case 3:
            return FrameLine::DashDot;
        case 4:
            return FrameLine::DashDotDot;
        case 5:
            return FrameLine::Double;
        default:
            return FrameLine::Solid;
    }
}

// The returned reference points at static storage, so callers may keep it.
const std::vector<double>& dashPatternOf(int frameStyle) {
    // The patterns of Qt's pen styles of the same names.
    static const std::vector<double> solid, dash{4, 2}, dot{1, 2}, dashDot{4, 2, 1, 2},
        dashDotDot{4, 2, 1, 2, 1, 2};
    switch (frameLineOf(frameStyle)) {
        case FrameLine::Dash:
            return dash;
        case FrameLine::Dot:
            return dot;
        case FrameLine::DashDot:
            return dashDot;
        case FrameLine::DashDotDot:
            return dashDotDot;
        // A double frame consists of two continuous strokes, so it shares the empty pattern and
        // its lines may be merged.
        case FrameLine::Solid:
        case FrameLine::Double:
            break;
    }
    return solid;
}

void appendFrameLines(const TrptPreparedItem& item, QList<QLineF>& lines) {
    const QRectF& b = item.Box;
    const int typ = item.Style->FrameTyp;
    const bool twice = frameLineOf(item.Style->FrameStyle) == FrameLine::Double;
    const double w = item.Style->FrameWidth;
    // The outward unit vector moves the edge both ways: a left edge at x = 10 with width 2 gives
    // strokes centred on 8 and 12, inking 7 to 9 and 11 to 13.
    auto side = [&](const QLineF& edge, QPointF outward) {
        if (!twice) {
            lines.append(edge);
            return;
        }
        lines.append(edge.translated(outward * w));
        lines.append(edge.translated(-outward * w));
    };
    if ((typ & 1) != 0) {
        side(QLineF(b.topLeft(), b.bottomLeft()), QPointF(-1, 0));
    }
    if ((typ & 2) != 0) {
        side(QLineF(b.topRight(), b.bottomRight()), QPointF(1, 0));
    }
    if ((typ & 4) != 0) {
        side(QLineF(b.topLeft(), b.topRight()), QPointF(0, -1));
    }
    if ((typ & 8) != 0) {
        side(QLineF(b.bottomLeft(), b.bottomRight()), QPointF(0, 1));
    }
}

QList<QLineF> mergedFrameLines(const QList<QLineF>& lines, double penWidth) {
    struct Span {
        double At, From, To;
    };
    std::vector<Span> horizontal, vertical;
    QList<QLineF> merged;
    for (const QLineF& line : lines) {
        if (line.y1() == line.y2()) {
            horizontal.push_back(
                {line.y1(), std::min(line.x1(), line.x2()), std::max(line.x1(), line.x2())});
        } else if (line.x1() == line.x2()) {
            vertical.push_back(
                {line.x1(), std::min(line.y1(), line.y2()), std::max(line.y1(), line.y2())});
        } else {
            merged.append(line);
        }
    }
    auto merge = [&](std::vector<Span>& spans, bool isHorizontal) {
        // Spans at one position become neighbours ordered by start, so a single pass finds every
        // join.
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            return a.At != b.At ? a.At < b.At : a.From < b.From;
        });
        for (std::size_t i = 0; i < spans.size();) {
            Span run = spans[i++];
            // With a pen of 1, spans 0–10, 10.5–20 and 22–30 become 0–20 and 22–30, since 22 lies
            // beyond 20 + 1. The maximum keeps the run's end when a shorter span lies inside it.
            while (i < spans.size() && spans[i].At == run.At &&
                   spans[i].From <= run.To + penWidth) {
                run.To = std::max(run.To, spans[i++].To);
            }
            merged.append(isHorizontal ? QLineF(run.From, run.At, run.To, run.At)
                                       : QLineF(run.At, run.From, run.At, run.To));
        }
    };
    merge(horizontal, true);
    merge(vertical, false);
    return merged;
}

bool needsClip(const TrptPreparedItem& item) {
    if (!item.Style->Clip) {
        return false;
    }
    // Line boxes are mapped through the text frame first, so a turned line is judged by its
    // bounding rectangle on the page.
    const QTransform frame = item.textFrame();
    for (const TrptPreparedLine& line : item.Lines) {
        if (!item.Box.contains(frame.mapRect(line.Box))) {
            return true;
        }
    }
    return false;
}

Qt::Alignment alignmentOf(TrptTextHAlign align) {
    switch (align) {
        case TrptTextHAlign::Right:
            return Qt::AlignRight;
        case TrptTextHAlign::Center:
            return Qt::AlignHCenter;
        case TrptTextHAlign::Left:
        case TrptTextHAlign::Justify:
            break;
    }
    return Qt::AlignLeft;
}

}  // namespace report_engine::drawing
