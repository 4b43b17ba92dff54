#include "report_engine/layout/text_measurer.h"

#include "report_engine/layout/arabic_forms.h"

#include <QFontMetricsF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace report_engine {

namespace {

QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// Past this many distinct texts the cache starts afresh, to keep memory bounded on huge reports.
constexpr std::size_t MaxCachedTexts = 200000;

}  // namespace

QFont MakeQFont(const PreparedFont& font) {
    QFont q(ToQString(font.Name));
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

const TextMeasurer::FontInfo& TextMeasurer::Font(const PreparedFont& font) {
    for (const auto& [key, info] : FFonts) {
        if (key == font) {
            return info;
        }
    }
    FontInfo info;
    info.Font = MakeQFont(font);
    const QFontMetricsF metrics(info.Font);
    info.Ascent = metrics.ascent();
    info.Height = metrics.ascent() + metrics.descent();
    FFonts.emplace_back(font, info);
    return FFonts.back().second;
}

TextMeasurer::Breaks TextMeasurer::Break(const PreparedStyle& style, std::u16string_view text,
                                         double available) {
    const FontInfo& font = Font(style.Font);
    Breaks breaks;
    const double step = font.Height + style.LineSpacing;
    QTextOption option;
    option.setWrapMode(style.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);

    auto addLine = [&](std::size_t start, std::size_t length, double width) {
        PreparedLine line;
        line.Start = static_cast<std::uint32_t>(start);
        line.Length = static_cast<std::uint32_t>(length);
        double x = 0;
        switch (style.HAlign) {
            case TextHAlign::Right:
                x = available - width;
                break;
            case TextHAlign::Center:
                x = (available - width) / 2;
                break;
            case TextHAlign::Left:
            case TextHAlign::Justify:
                break;
        }
        line.Box = QRectF(style.GapX + x, breaks.LineCount * step, width, font.Height);
        line.Ascent = font.Ascent;
        breaks.Lines.push_back(line);
        ++breaks.LineCount;
    };

    std::size_t paragraphStart = 0;
    while (true) {
        std::size_t end = text.find(u'\n', paragraphStart);
        const bool last = end == std::u16string_view::npos;
        if (last) {
            end = text.size();
        }
        const std::u16string_view paragraph = text.substr(paragraphStart, end - paragraphStart);
        if (paragraph.empty()) {
            addLine(paragraphStart, 0, 0);
        } else {
            QTextLayout layout(ToQString(ToPresentationForms(paragraph, font.Font)), font.Font);
            layout.setTextOption(option);
            layout.setCacheEnabled(false);
            layout.beginLayout();
            for (QTextLine qline = layout.createLine(); qline.isValid();
                 qline = layout.createLine()) {
                qline.setLineWidth(style.WordWrap ? std::max(0.0, available) : 1e9);
                addLine(paragraphStart + static_cast<std::size_t>(qline.textStart()),
                        static_cast<std::size_t>(qline.textLength()), qline.naturalTextWidth());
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

TextMeasurer::Result TextMeasurer::Measure(const PreparedStyle& style, std::u16string_view text,
                                           double boxWidth, double boxHeight) {
    const bool turned = style.Rotation == 90 || style.Rotation == 270;
    const double frameWidth = turned ? boxHeight : boxWidth;
    const double frameHeight = turned ? boxWidth : boxHeight;
    const double available = frameWidth - 2 * style.GapX;

    // The key holds everything the breaks depend on: font, wrapping, direction, alignment, gap,
    // spacing, width, then the text.
    std::u16string key;
    key.reserve(text.size() + 48);
    const PreparedFont& f = style.Font;
    key += f.Name;
    key += u'\x1f';
    for (double value : {f.Height, style.GapX, style.LineSpacing, std::round(available * 1000)}) {
        const auto bits = static_cast<std::int64_t>(std::llround(value * 1000));
        key.append(reinterpret_cast<const char16_t*>(&bits), sizeof bits / sizeof(char16_t));
    }
    key += static_cast<char16_t>(u'A' + (f.Bold ? 1 : 0) + (f.Italic ? 2 : 0) +
                                 (style.WordWrap ? 4 : 0) + (style.RightToLeft ? 8 : 0) +
                                 16 * static_cast<int>(style.HAlign));
    key += text;

    auto found = FCache.find(key);
    if (found == FCache.end()) {
        if (FCache.size() >= MaxCachedTexts) {
            FCache.clear();
        }
        found = FCache.emplace(std::move(key), Break(style, text, available)).first;
    }
    const Breaks& breaks = found->second;

    const double fontHeight = breaks.Lines.empty() ? 0 : breaks.Lines.front().Box.height();
    const double block =
        breaks.LineCount * fontHeight + std::max(0, breaks.LineCount - 1) * style.LineSpacing;
    double top = style.GapY;
    switch (style.VAlign) {
        case TextVAlign::Center:
            top = (frameHeight - block) / 2;
            break;
        case TextVAlign::Bottom:
            top = frameHeight - style.GapY - block;
            break;
        case TextVAlign::Top:
            break;
    }
    Result result;
    result.Lines = breaks.Lines;
    for (PreparedLine& line : result.Lines) {
        line.Box.translate(0, top);
    }
    result.NeededHeight = block + 2 * style.GapY;
    return result;
}

}  // namespace report_engine
