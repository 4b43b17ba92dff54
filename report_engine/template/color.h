#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace report_engine {

// A colour as a template names it: none (transparent), a fixed RGB value, or a system colour
// that the renderer resolves from the palette at paint time.
class TrptColor {
public:
    enum class Kind { None, Rgb, WindowText, Window, ButtonFace };

    TrptColor() = default;
    static TrptColor none() { return TrptColor(Kind::None, QColor()); }
    static TrptColor rgb(QColor color) { return TrptColor(Kind::Rgb, color); }
    static TrptColor system(Kind kind) { return TrptColor(kind, QColor()); }
    static TrptColor black() { return rgb(QColor(0, 0, 0)); }

    Kind kind() const { return m_kind; }
    // The fixed colour; for system colours the given palette colour is returned.
    QColor resolve(QColor windowText = Qt::black, QColor window = Qt::white,
                   QColor buttonFace = QColor(240, 240, 240)) const;

    // "clBlack", "clWindowText", "clNone", ... or "#RRGGBB".
    QString toText() const;
    static std::optional<TrptColor> fromText(const QString& text);

    friend bool operator==(const TrptColor& a, const TrptColor& b) {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::Rgb || a.m_rgb == b.m_rgb);
    }

private:
    TrptColor(Kind kind, QColor color) : m_kind(kind), m_rgb(color.rgb()) {}

    Kind m_kind = Kind::Rgb;
    QRgb m_rgb = qRgb(0, 0, 0);
};

}  // namespace report_engine
