#include "report_engine/render/page_renderer.h"

#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/text_measurer.h"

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
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setPixelSize(std::max(1, qRound(raw.pixelSize())));
    QRawFont local = QRawFont::fromFont(font);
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

Qt::Alignment TrptPageRenderer::alignmentOf(TrptTextHAlign align) {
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

namespace {

QPen framePen(const TrptPreparedStyle& style) {
    static constexpr Qt::PenStyle penStyles[] = {Qt::SolidLine,      Qt::DashLine,
                                                 Qt::DotLine,        Qt::DashDotLine,
                                                 Qt::DashDotDotLine, Qt::SolidLine};
    const Qt::PenStyle penStyle =
        style.FrameStyle >= 0 && style.FrameStyle < 6 ? penStyles[style.FrameStyle] : Qt::SolidLine;
    return QPen(toQColor(style.FrameColor), style.FrameWidth, penStyle, Qt::SquareCap,
                Qt::MiterJoin);
}

}  // namespace

void TrptPageRenderer::appendFrameLines(const TrptPreparedItem& item, QList<QLineF>& lines) {
    const QRectF& b = item.Box;
    const int typ = item.Style->FrameTyp;
    if ((typ & 1) != 0) {
        lines.append(QLineF(b.topLeft(), b.bottomLeft()));
    }
    if ((typ & 2) != 0) {
        lines.append(QLineF(b.topRight(), b.bottomRight()));
    }
    if ((typ & 4) != 0) {
        lines.append(QLineF(b.topLeft(), b.topRight()));
    }
    if ((typ & 8) != 0) {
        lines.append(QLineF(b.bottomLeft(), b.bottomRight()));
    }
}

QList<QLineF> TrptPageRenderer::mergedFrameLines(const QList<QLineF>& lines, double penWidth) {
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
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            return a.At != b.At ? a.At < b.At : a.From < b.From;
        });
        for (std::size_t i = 0; i < spans.size();) {
            Span run = spans[i++];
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

namespace {

bool hasFrame(const TrptPreparedStyle& style) {
    return style.FrameTyp != 0 && style.FrameWidth > 0;
}

}  // namespace

const QFont& TrptPageRenderer::fontOf(const TrptPreparedFont& font) {
    for (const auto& [key, qfont] : m_fonts) {
        if (key == font) {
            return qfont;
        }
    }
    m_fonts.emplace_back(font, makeReportFont(font));
    return m_fonts.back().second;
}

bool TrptPageRenderer::needsClip(const TrptPreparedItem& item) {
    if (!item.Style->Clip) {
        return false;
    }
    const QTransform frame = item.textFrame();
    for (const TrptPreparedLine& line : item.Lines) {
        if (!item.Box.contains(frame.mapRect(line.Box))) {
            return true;
        }
    }
    return false;
}

void TrptPageRenderer::paint(QPainter& painter, const TrptPreparedPage& page) {
    struct TextBatch {
        QRawFont Font;
        std::uint32_t Color;
        bool Underline, StrikeOut;
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };
    struct FrameBatch {
        const TrptPreparedStyle* Style;
        QList<QLineF> Lines;
    };
    std::vector<TextBatch> texts;
    std::vector<FrameBatch> frames;
    std::vector<const TrptPreparedItem*> alone;

    for (const TrptPreparedItem& item : page.Items) {
        const TrptPreparedStyle& style = *item.Style;
        if ((style.FillColor >> 24) != 0) {
            painter.fillRect(item.Box, toQColor(style.FillColor));
        }
        if (!item.Text.isEmpty()) {
            bool batchable = style.Rotation == 0 && !needsClip(item);
            for (const TrptPreparedLine& line : item.Lines) {
                batchable = batchable && (line.Length == 0 || !line.Glyphs.isEmpty());
            }
            if (!batchable) {
                alone.push_back(&item);
            } else {
                for (const TrptPreparedLine& line : item.Lines) {
                    const QPointF origin = item.Box.topLeft() + line.Box.topLeft();
                    for (const QGlyphRun& run : line.Glyphs) {
                        const QRawFont raw = onThisThread(run.rawFont());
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
        if (hasFrame(style)) {
            FrameBatch* batch = nullptr;
            for (FrameBatch& candidate : frames) {
                if (candidate.Style->FrameColor == style.FrameColor &&
                    candidate.Style->FrameWidth == style.FrameWidth &&
                    candidate.Style->FrameStyle == style.FrameStyle) {
                    batch = &candidate;
                    break;
                }
            }
            if (batch == nullptr) {
                frames.push_back({&style, {}});
                batch = &frames.back();
            }
            appendFrameLines(item, batch->Lines);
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
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const TrptPreparedItem* item : alone) {
        paintTextAlone(painter, *item);
    }
    painter.setBrush(Qt::NoBrush);
    for (const FrameBatch& batch : frames) {
        const QPen pen = framePen(*batch.Style);
        painter.setPen(pen);
        painter.drawLines(pen.style() == Qt::SolidLine ? mergedFrameLines(batch.Lines, pen.widthF())
                                                       : batch.Lines);
    }
}

void TrptPageRenderer::paintTextAlone(QPainter& painter, const TrptPreparedItem& item) {
    const TrptPreparedStyle& style = *item.Style;
    painter.save();
    if (needsClip(item)) {
        painter.setClipRect(item.Box, Qt::IntersectClip);
    }
    painter.setTransform(item.textFrame(), true);
    painter.setPen(toQColor(style.Color));
    QString drawn;
    for (const TrptPreparedLine& line : item.Lines) {
        if (line.Length == 0) {
            continue;
        }
        if (!line.Glyphs.isEmpty()) {
            for (QGlyphRun run : line.Glyphs) {
                run.setRawFont(onThisThread(run.rawFont()));
                painter.drawGlyphRun(line.Box.topLeft(), run);
            }
            continue;
        }
        // Lines made without glyphs (by hand, say) are laid out here, the same way.
        const QFont& font = fontOf(style.Font);
        if (drawn.isEmpty()) {
            // Converted whole, so that a letter keeps its joining where a line breaks a word.
            drawn = toPresentationForms(item.Text, font);
        }
        painter.setFont(font);
        // Alignment is physical: AlignAbsolute stops Qt from mirroring it for right-to-left text.
        QTextOption option(alignmentOf(style.HAlign) | Qt::AlignAbsolute | Qt::AlignTop);
        option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        painter.drawText(line.Box, drawn.mid(line.Start, line.Length), option);
    }
    painter.restore();
}

void TrptPageRenderer::paintItem(QPainter& painter, const TrptPreparedItem& item) {
    const TrptPreparedStyle& style = *item.Style;
    if ((style.FillColor >> 24) != 0) {
        painter.fillRect(item.Box, toQColor(style.FillColor));
    }
    if (!item.Text.isEmpty()) {
        paintTextAlone(painter, item);
    }
    if (hasFrame(style)) {
        QList<QLineF> lines;
        appendFrameLines(item, lines);
        painter.setPen(framePen(style));
        painter.setBrush(Qt::NoBrush);
        painter.drawLines(lines);
    }
}

}  // namespace report_engine
