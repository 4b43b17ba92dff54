#include "report_engine/render/page_renderer.h"

#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/text_measurer.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QTextOption>
#include <QTransform>

namespace report_engine {

namespace {

QColor toQColor(std::uint32_t argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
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

void TrptPageRenderer::paint(QPainter& painter, const TrptPreparedPage& page) {
    for (const TrptPreparedItem& item : page.Items) {
        paintItem(painter, item);
    }
}

void TrptPageRenderer::paintItem(QPainter& painter, const TrptPreparedItem& item) {
    const TrptPreparedStyle& style = *item.Style;
    if ((style.FillColor >> 24) != 0) {
        painter.fillRect(item.Box, toQColor(style.FillColor));
    }

    if (!item.Lines.empty() && !item.Text.isEmpty()) {
        const QTransform frame = item.textFrame();
        // Clipping costs a save and a clip path per item in a PDF; only text that overflows needs
        // it.
        bool overflows = false;
        for (const TrptPreparedLine& line : item.Lines) {
            if (!item.Box.contains(frame.mapRect(line.Box))) {
                overflows = true;
                break;
            }
        }
        painter.save();
        if (style.Clip && overflows) {
            painter.setClipRect(item.Box, Qt::IntersectClip);
        }
        painter.setTransform(frame, true);
        const QFont& font = fontOf(style.Font);
        painter.setFont(font);
        painter.setPen(toQColor(style.Color));
        // Alignment is physical: AlignAbsolute stops Qt from mirroring it for right-to-left text.
        QTextOption option(alignmentOf(style.HAlign) | Qt::AlignAbsolute | Qt::AlignTop);
        option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        // Converted whole, so that a letter keeps its joining where a line breaks a word.
        const QString drawn = toPresentationForms(item.Text, font);
        for (const TrptPreparedLine& line : item.Lines) {
            if (line.Length != 0) {
                painter.drawText(line.Box, drawn.mid(line.Start, line.Length), option);
            }
        }
        painter.restore();
    }

    if (style.FrameTyp != 0 && style.FrameWidth > 0) {
        static constexpr Qt::PenStyle penStyles[] = {Qt::SolidLine,      Qt::DashLine,
                                                     Qt::DotLine,        Qt::DashDotLine,
                                                     Qt::DashDotDotLine, Qt::SolidLine};
        const Qt::PenStyle penStyle = style.FrameStyle >= 0 && style.FrameStyle < 6
                                          ? penStyles[style.FrameStyle]
                                          : Qt::SolidLine;
        painter.setPen(QPen(toQColor(style.FrameColor), style.FrameWidth, penStyle, Qt::SquareCap,
                            Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF& b = item.Box;
        if ((style.FrameTyp & 15) == 15) {
            painter.drawRect(b);
        } else {
            if ((style.FrameTyp & 1) != 0) {
                painter.drawLine(b.topLeft(), b.bottomLeft());
            }
            if ((style.FrameTyp & 2) != 0) {
                painter.drawLine(b.topRight(), b.bottomRight());
            }
            if ((style.FrameTyp & 4) != 0) {
                painter.drawLine(b.topLeft(), b.topRight());
            }
            if ((style.FrameTyp & 8) != 0) {
                painter.drawLine(b.bottomLeft(), b.bottomRight());
            }
        }
    }
}

}  // namespace report_engine
