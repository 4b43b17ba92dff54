/*
 * Translates colours between their template text and TrptColor, and turns them into a paintable
 * QColor. Two tables drive both directions: one maps names to kinds without a fixed RGB value, the
 * other maps names to opaque RGB values. Text outside both tables is read and written as
 * hexadecimal, so a colour written by toText reads back as an equal one.
 */
#include "report_engine/template/color.h"

#include <array>
#include <utility>

namespace report_engine {
namespace {

struct NamedColor {
    const char* name;
    QRgb rgb;
};

constexpr std::array kNamedColors{
    NamedColor{"clBlack", 0xFF000000},  NamedColor{"clMaroon", 0xFF800000},
    NamedColor{"clGreen", 0xFF008000},  NamedColor{"clOlive", 0xFF808000},
    NamedColor{"clNavy", 0xFF000080},   NamedColor{"clPurple", 0xFF800080},
    NamedColor{"clTeal", 0xFF008080},   NamedColor{"clGray", 0xFF808080},
    NamedColor{"clSilver", 0xFFC0C0C0}, NamedColor{"clRed", 0xFFFF0000},
    NamedColor{"clLime", 0xFF00FF00},   NamedColor{"clYellow", 0xFFFFFF00},
    NamedColor{"clBlue", 0xFF0000FF},   NamedColor{"clFuchsia", 0xFFFF00FF},
    NamedColor{"clAqua", 0xFF00FFFF},   NamedColor{"clWhite", 0xFFFFFFFF},
};

constexpr std::array kSystemColors{
    std::pair{"clNone", TrptColor::Kind::None},
    std::pair{"clWindowText", TrptColor::Kind::WindowText},
    std::pair{"clWindow", TrptColor::Kind::Window},
    std::pair{"clBtnFace", TrptColor::Kind::ButtonFace},
};

}  // namespace

QColor TrptColor::resolve(QColor windowText, QColor window, QColor buttonFace) const {
    switch (m_kind) {
        case Kind::None:
            return QColor(Qt::transparent);
        case Kind::Rgb:
            return QColor(m_rgb);
        case Kind::WindowText:
            return windowText;
        case Kind::Window:
            return window;
        case Kind::ButtonFace:
            return buttonFace;
    }
    return QColor(m_rgb);
}

QString TrptColor::toText() const {
    // Kinds are matched before RGB values because a system colour still carries a filler m_rgb,
    // which must not be looked up as a real colour. Kind::Rgb is not in this table and falls
    // through.
    for (const auto& [name, kind] : kSystemColors) {
        if (kind == m_kind) {
            return QString::fromLatin1(name);
        }
    }
    for (const auto& named : kNamedColors) {
        // The table values have full alpha, so the alpha bits are set before comparing. Pure red
        // therefore gives "clRed", while a value not listed, such as 0x123456, gives "#123456".
        if (named.rgb == (m_rgb | 0xFF000000u)) {
            return QString::fromLatin1(named.name);
        }
    }
    return QColor(m_rgb).name(QColor::HexRgb).toUpper();
}

std::optional<TrptColor> TrptColor::fromText(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const auto& [name, kind] : kSystemColors) {
        if (trimmed.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return TrptColor(kind, QColor());
        }
    }
    for (const auto& named : kNamedColors) {
        if (trimmed.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
            return rgb(QColor(named.rgb));
        }
    }
    if (trimmed.size() == 7 && trimmed.startsWith(u'#')) {
        bool ok = false;
        const uint value = trimmed.mid(1).toUInt(&ok, 16);
        if (ok) {
            // The six digits leave the alpha byte zero, so it is filled in: "#FF8000" becomes
            // 0xFFFF8000.
            return rgb(QColor(QRgb(0xFF000000u | value)));
        }
    }
    return std::nullopt;
}

}  // namespace report_engine
