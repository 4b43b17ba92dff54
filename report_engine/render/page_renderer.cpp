/*
 * Paints prepared items in two ways that share the drawing rules and paintTextAlone. For a whole
 * page, paint() fills boxes while it walks the items and only collects text and frames; it then
 * draws the batched glyphs, the text that must stand alone, and the frames last. Text therefore
 * lies over all fills of the page and frames over all text, whatever the order of the items.
 * paintItem() finishes one item at once instead. Both replace the painter's pen without restoring
 * it.
 */
#include "report_engine/render/page_renderer.h"

#include "report_engine/render/drawing_rules.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <vector>

namespace report_engine {

namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore, making
// translucent colours opaque.
QColor toQColor(std::uint32_t argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

// The same font as raw, opened on the painting thread. Qt keeps the FreeType state of a font per
// thread and drops it when the thread ends, so glyph runs laid out on a build thread must not be
// drawn with their own raw fonts once that thread is gone (nor while it still uses them). Falls
// back to raw when no equal font is found here.
QRawFont onThisThread(const QRawFont& raw) {
    struct Entry {
        QString Family, Style;
        int Weight;
        QFont::Style Slant;
        qreal PixelSize;
        QFont::HintingPreference Hinting;
        QRawFont Font;
    };
    // Each painting thread fills its own list, which goes away with the thread. Entries are not
    // removed before that, so it grows by one for each distinct font met.
    thread_local std::vector<Entry> fonts;
    if (!raw.isValid()) {
        return raw;
    }
    const QString family = raw.familyName();
    const QString styleName = raw.styleName();
    for (const Entry& entry : fonts) {
        if (entry.PixelSize == raw.pixelSize() && entry.Weight == raw.weight() &&
            entry.Slant == raw.style() && entry.Hinting == raw.hintingPreference() &&
            entry.Family == family && entry.Style == styleName) {
            return entry.Font;
        }
    }
    QFont font(family);
    font.setStyleName(styleName);
    font.setWeight(static_cast<QFont::Weight>(raw.weight()));
    font.setStyle(raw.style());
    font.setHintingPreference(raw.hintingPreference());
    // Glyph indexes mean something only in the font they came from, so Qt must not merge in
    // others.
    font.setStyleStrategy(QFont::NoFontMerging);
    // QFont takes whole pixel sizes above zero, so 10.6 is looked up as 11 and the exact 10.6 is
    // set on the raw font below.
    font.setPixelSize(std::max(1, qRound(raw.pixelSize())));
    QRawFont local = QRawFont::fromFont(font);
    // Qt answers an unknown family with a substitute, in which the same indexes would pick other
    // glyphs; comparing the names catches that.
    if (!local.isValid() || local.familyName() != family || local.styleName() != styleName) {
        local = raw;
    } else {
        local.setPixelSize(raw.pixelSize());
    }
    fonts.push_back({family, styleName, raw.weight(), raw.style(), raw.pixelSize(),
                     raw.hintingPreference(), local});
    return local;
}

}  // namespace

namespace {

// Dash lengths go in unscaled because QPen also counts them in pen widths. The square caps are
// what mergedFrameLines relies on when it closes gaps up to one pen width.
QPen framePen(const TrptPreparedStyle& style) {
    QPen pen(toQColor(style.FrameColor), drawing::strokeWidthOf(style), Qt::SolidLine,
             Qt::SquareCap, Qt::MiterJoin);
    const std::vector<double>& dashes = drawing::dashPatternOf(style.FrameStyle);
    if (!dashes.empty()) {
        pen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
    }
    return pen;
}

}  // namespace

void TrptPageRenderer::paint(QPainter& painter, const TrptPreparedPage& page) {
    // A glyph run has one font, one colour and one set of decorations, so these form the batch
    // key. Glyphs and Positions run in parallel: entry i of one belongs to entry i of the other.
    struct TextBatch {
        QRawFont Font;
        std::uint32_t Color;
        bool Underline, StrikeOut;
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };
    struct FrameBatch {
        // Borrowed from the first item of the batch; the page must stay unchanged during the call.
        // Any other member's style would give the same pen, since sameFramePen compares all that
        // framePen reads.
        const TrptPreparedStyle* Style;
        QList<QLineF> Lines;
    };
    std::vector<TextBatch> texts;
    std::vector<FrameBatch> frames;
    std::vector<const TrptPreparedItem*> alone;

    for (const TrptPreparedItem& item : page.Items) {
        const TrptPreparedStyle& style = *item.Style;
        if (drawing::hasFill(style)) {
            painter.fillRect(item.Box, toQColor(style.FillColor));
        }
        if (!item.Text.isEmpty()) {
            // A batch is drawn under one transform and one clip, so a turned or clipped item
            // cannot join it.
            const bool batchable = style.Rotation == 0 && !drawing::needsClip(item);
            if (!batchable) {
                alone.push_back(&item);
            } else {
                for (const TrptPreparedLine& line : item.Lines) {
                    // Glyph positions are relative to their line: an item at (100, 50), a line at
                    // (4, 2) and a glyph at (10, 12) give (114, 64) on the page.
                    const QPointF origin = item.Box.topLeft() + line.Box.topLeft();
                    for (const QGlyphRun& run : line.Glyphs) {
                        // Exchanged before the search, so that runs are compared by the font they
                        // will really be drawn with.
                        const QRawFont raw = onThisThread(run.rawFont());
                        // Looked up afresh for each run, because adding a batch may move the
                        // vector's elements and leave an older pointer dangling.
                        TextBatch* batch = nullptr;
                        for (TextBatch& candidate : texts) {
                            if (candidate.Color == style.Color && candidate.Font == raw &&
                                candidate.Underline == style.Font.Underline &&
                                candidate.StrikeOut == style.Font.StrikeOut) {
                                batch = &candidate;
                                break;
                            }
                        }
                        if (batch == nullptr) {
                            texts.push_back({raw,
                                             style.Color,
                                             style.Font.Underline,
                                             style.Font.StrikeOut,
                                             {},
                                             {}});
                            batch = &texts.back();
                        }
                        batch->Glyphs.append(run.glyphIndexes());
                        for (const QPointF& position : run.positions()) {
                            batch->Positions.append(origin + position);
                        }
                    }
                }
            }
        }
        if (drawing::hasFrame(style)) {
            FrameBatch* batch = nullptr;
            for (FrameBatch& candidate : frames) {
                if (drawing::sameFramePen(*candidate.Style, style)) {
                    batch = &candidate;
                    break;
                }
            }
            if (batch == nullptr) {
                frames.push_back({&style, {}});
                batch = &frames.back();
            }
            drawing::appendFrameLines(item, batch->Lines);
        }
    }

    for (const TextBatch& batch : texts) {
        QGlyphRun run;
        run.setRawFont(batch.Font);
        run.setGlyphIndexes(batch.Glyphs);
        run.setPositions(batch.Positions);
        run.setUnderline(batch.Underline);
        run.setStrikeOut(batch.StrikeOut);
        painter.setPen(toQColor(batch.Color));
        // The positions already hold page coordinates, hence the zero origin.
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    // Drawn after the batches, so turned or clipped text covers upright text where they overlap.
    for (const TrptPreparedItem* item : alone) {
        paintTextAlone(painter, *item);
    }
    painter.setBrush(Qt::NoBrush);
    for (const FrameBatch& batch : frames) {
        const QPen pen = framePen(*batch.Style);
        painter.setPen(pen);
        painter.drawLines(drawing::mergesLines(*batch.Style)
                              ? drawing::mergedFrameLines(batch.Lines, pen.widthF())
                              : batch.Lines);
    }
}

void TrptPageRenderer::paintTextAlone(QPainter& painter, const TrptPreparedItem& item) {
    const TrptPreparedStyle& style = *item.Style;
    painter.save();
    // The clip must be set before the transform: Box is in page units, and a clip set afterwards
    // would be turned along with the text. Intersecting keeps any clip the caller has set.
    if (drawing::needsClip(item)) {
        painter.setClipRect(item.Box, Qt::IntersectClip);
    }
    // Combined with the current transform rather than replacing it, so the caller's scaling to the
    // device survives.
    painter.setTransform(item.textFrame(), true);
    painter.setPen(toQColor(style.Color));
    // Every line that holds text carries its glyphs, placed by the layout.
    for (const TrptPreparedLine& line : item.Lines) {
        // Taken by copy, because the font is exchanged and the page's own run must stay as it is.
        for (QGlyphRun run : line.Glyphs) {
            run.setRawFont(onThisThread(run.rawFont()));
            painter.drawGlyphRun(line.Box.topLeft(), run);
        }
    }
    painter.restore();
}

// The frame is drawn at once and unmerged, so the fill of a later neighbour can cover the part of
// a stroke that reaches into its box: a frame of width 2 extends 1 unit past a shared edge.
void TrptPageRenderer::paintItem(QPainter& painter, const TrptPreparedItem& item) {
    const TrptPreparedStyle& style = *item.Style;
    if (drawing::hasFill(style)) {
        painter.fillRect(item.Box, toQColor(style.FillColor));
    }
    if (!item.Text.isEmpty()) {
        paintTextAlone(painter, item);
    }
    if (drawing::hasFrame(style)) {
        QList<QLineF> lines;
        drawing::appendFrameLines(item, lines);
        painter.setPen(framePen(style));
        painter.setBrush(Qt::NoBrush);
        painter.drawLines(lines);
    }
}

}  // namespace report_engine
