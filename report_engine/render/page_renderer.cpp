#include "report_engine/render/page_renderer.h"

#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/text_measurer.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QString>
#include <QTextOption>

namespace report_engine {

namespace {

QColor ToQColor(std::uint32_t argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

Qt::Alignment AlignmentOf(TextHAlign align) {
    switch (align) {
        case TextHAlign::Right:
            return Qt::AlignRight;
        case TextHAlign::Center:
            return Qt::AlignHCenter;
        case TextHAlign::Left:
        case TextHAlign::Justify:
            break;
    }
    return Qt::AlignLeft;
}

// Same frame as PreparedItem::LineBoxOnPage: the text frame turns with the text.
QTransform TextFrame(const PreparedItem& item) {
    const QRectF& box = item.Box;
    switch (item.Style->Rotation) {
        case 90:
            return QTransform(0, -1, 1, 0, box.left(), box.bottom());
        case 180:
            return QTransform(-1, 0, 0, -1, box.right(), box.bottom());
        case 270:
            return QTransform(0, 1, -1, 0, box.right(), box.top());
        default:
            return QTransform::fromTranslate(box.left(), box.top());
    }
}

}  // namespace

const QFont& PageRenderer::FontOf(const PreparedFont& font) {
    for (const auto& [key, qfont] : FFonts) {
        if (key == font) {
            return qfont;
        }
    }
    FFonts.emplace_back(font, MakeQFont(font));
    return FFonts.back().second;
}

void PageRenderer::Paint(QPainter& painter, const PreparedPage& page) {
    for (const PreparedItem& item : page.Items) {
        PaintItem(painter, item);
    }
}

void PageRenderer::PaintItem(QPainter& painter, const PreparedItem& item) {
    const PreparedStyle& style = *item.Style;
    if ((style.FillColor >> 24) != 0) {
        painter.fillRect(item.Box, ToQColor(style.FillColor));
    }

    if (!item.Lines.empty() && !item.Text.empty()) {
        const QTransform frame = TextFrame(item);
        bool overflows = false;
        for (const PreparedLine& line : item.Lines) {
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
        const QFont& font = FontOf(style.Font);
        painter.setFont(font);
        // The whole text at once, so that a letter keeps its joining where a line breaks a word.
        const std::u16string drawn = ToPresentationForms(item.Text, font);
        painter.setPen(ToQColor(style.Color));
        QTextOption option(AlignmentOf(style.HAlign) | Qt::AlignAbsolute | Qt::AlignTop);
        option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        for (const PreparedLine& line : item.Lines) {
            if (line.Length == 0) {
                continue;
            }
            const std::u16string_view text =
                std::u16string_view(drawn).substr(line.Start, line.Length);
            painter.drawText(line.Box,
                             QString(reinterpret_cast<const QChar*>(text.data()),
                                     static_cast<qsizetype>(text.size())),
                             option);
        }
        painter.restore();
    }

    if (style.FrameTyp != 0 && style.FrameWidth > 0) {
        QPen pen(ToQColor(style.FrameColor), style.FrameWidth, Qt::SolidLine, Qt::SquareCap,
                 Qt::MiterJoin);
        painter.setPen(pen);
        const QRectF& b = item.Box;
        if ((style.FrameTyp & (FrameLeft | FrameRight | FrameTop | FrameBottom)) ==
            (FrameLeft | FrameRight | FrameTop | FrameBottom)) {
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(b);
        } else {
            if ((style.FrameTyp & FrameLeft) != 0) {
                painter.drawLine(b.topLeft(), b.bottomLeft());
            }
            if ((style.FrameTyp & FrameRight) != 0) {
                painter.drawLine(b.topRight(), b.bottomRight());
            }
            if ((style.FrameTyp & FrameTop) != 0) {
                painter.drawLine(b.topLeft(), b.topRight());
            }
            if ((style.FrameTyp & FrameBottom) != 0) {
                painter.drawLine(b.bottomLeft(), b.bottomRight());
            }
        }
    }
}

}  // namespace report_engine
