#include "report_engine/layout/text_measurer.h"

#include "report_engine/layout/arabic_forms.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace report_engine {

namespace {

// Past this many distinct texts the cache starts afresh, to keep memory bounded on huge reports.
constexpr qsizetype MaxCachedTexts = 200000;

}  // namespace

QFont makeReportFont(const TrptPreparedFont& font) {
    QFont q(font.Name);
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Height))));
    q.setBold(font.Bold);
    q.setItalic(font.Italic);
    q.setUnderline(font.Underline);
    q.setStrikeOut(font.StrikeOut);
    q.setHintingPreference(QFont::PreferNoHinting);
    // Shaping stays off: letters arrive in their presentation forms (see arabic_forms.h), and the
    // font's contextual substitutions would turn them into glyphs that a PDF cannot name.
    q.setStyleStrategy(QFont::PreferNoShaping);
    return q;
}

const TrptTextMeasurer::FontInfo& TrptTextMeasurer::fontInfo(const TrptPreparedFont& font) {
    for (const auto& [key, info] : m_fonts) {
        if (key == font) {
            return info;
        }
    }
    FontInfo info;
    info.Font = makeReportFont(font);
    const QFontMetricsF metrics(info.Font);
    info.Ascent = metrics.ascent();
    info.Height = metrics.ascent() + metrics.descent();
    m_fonts.emplace_back(font, info);
    return m_fonts.back().second;
}

TrptTextMeasurer::Breaks TrptTextMeasurer::breakText(const TrptPreparedStyle& style,
                                                     const QString& text, double available) {
    const FontInfo& font = fontInfo(style.Font);
    Breaks breaks;
    breaks.FontHeight = font.Height;
    const double step = font.Height + style.LineSpacing;
    QTextOption option;
    option.setWrapMode(style.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);

    auto addLine = [&](qsizetype start, qsizetype length, double width) {
        TrptPreparedLine line;
        line.Start = static_cast<std::uint32_t>(start);
        line.Length = static_cast<std::uint32_t>(length);
        double x = 0;
        switch (style.HAlign) {
            case TrptTextHAlign::Right:
                x = available - width;
                break;
            case TrptTextHAlign::Center:
                x = (available - width) / 2;
                break;
            case TrptTextHAlign::Left:
            case TrptTextHAlign::Justify:
                break;
        }
        line.Box = QRectF(style.GapX + x, breaks.LineCount * step, width, font.Height);
        line.Ascent = font.Ascent;
        breaks.Lines.push_back(line);
        ++breaks.LineCount;
    };

    // Measured in the form it is drawn in; the forms keep every index.
    const QString drawn = toPresentationForms(text, font.Font);
    qsizetype paragraphStart = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', paragraphStart);
        const bool last = end < 0;
        if (last) {
            end = text.size();
        }
        if (end == paragraphStart) {
            addLine(paragraphStart, 0, 0);
        } else {
            QTextLayout layout(drawn.mid(paragraphStart, end - paragraphStart), font.Font);
            layout.setTextOption(option);
            layout.setCacheEnabled(false);
            layout.beginLayout();
            for (QTextLine qline = layout.createLine(); qline.isValid();
                 qline = layout.createLine()) {
                qline.setLineWidth(style.WordWrap ? std::max(0.0, available) : 1e9);
                addLine(paragraphStart + qline.textStart(), qline.textLength(),
                        qline.naturalTextWidth());
            }
            layout.endLayout();
        }
        if (last) {
            break;
        }
        paragraphStart = end + 1;
    }
    return breaks;
}

TrptTextMeasurer::Result TrptTextMeasurer::measure(const TrptPreparedStyle& style,
                                                   const QString& text, double boxWidth,
                                                   double boxHeight) {
    const bool turned = style.Rotation == 90 || style.Rotation == 270;
    const double frameWidth = turned ? boxHeight : boxWidth;
    const double frameHeight = turned ? boxWidth : boxHeight;
    const double available = frameWidth - 2 * style.GapX;

    // The key holds all that the breaks depend on: font, wrapping, direction, alignment, gap,
    // spacing and width, then the text.
    const TrptPreparedFont& f = style.Font;
    QString key;
    key.reserve(text.size() + f.Name.size() + 48);
    key += f.Name;
    key += QChar(0x1f);
    for (double value : {f.Height, style.GapX, style.LineSpacing, available}) {
        key += QString::number(std::llround(value * 1000));
        key += QChar(0x1f);
    }
    key += QChar(u'A' + (f.Bold ? 1 : 0) + (f.Italic ? 2 : 0) + (style.WordWrap ? 4 : 0) +
                 (style.RightToLeft ? 8 : 0) + 16 * static_cast<int>(style.HAlign));
    key += text;

    auto found = m_cache.constFind(key);
    if (found == m_cache.constEnd()) {
        if (m_cache.size() >= MaxCachedTexts) {
            m_cache.clear();
        }
        found = m_cache.insert(key, breakText(style, text, available));
    }
    const Breaks& breaks = *found;

    const double block = breaks.LineCount * breaks.FontHeight +
                         std::max(0, breaks.LineCount - 1) * style.LineSpacing;
    double top = style.GapY;
    switch (style.VAlign) {
        case TrptTextVAlign::Center:
            top = (frameHeight - block) / 2;
            break;
        case TrptTextVAlign::Bottom:
            top = frameHeight - style.GapY - block;
            break;
        case TrptTextVAlign::Top:
            break;
    }
    Result result;
    result.Lines = breaks.Lines;
    for (TrptPreparedLine& line : result.Lines) {
        line.Box.translate(0, top);
    }
    result.NeededHeight = block + 2 * style.GapY;
    return result;
}

}  // namespace report_engine
