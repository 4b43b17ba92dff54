#pragma once

#include <QFont>
#include <QString>

#include <vector>

namespace report_engine {

// Replaces each Arabic and Persian letter by its contextual presentation form (isolated, final,
// initial, medial; lam with alef by the ligature followed by a zero-width no-break space, so that
// the length and every index stay as they are). Text is measured and drawn in this form, with
// the font's own shaping off, because the PDF writer names each glyph by the character that the
// font's character map gives it: the glyphs that the font reaches only through its substitution
// tables have no such character, and a PDF reader would lose those letters. A form that the font
// lacks keeps its letter.
QString toPresentationForms(const QString& text, const QFont& font);

// The forms one font has, found once, for converting many texts in that font.
class TrptFontForms {
public:
    TrptFontForms() = default;
    explicit TrptFontForms(const QFont& font);
    // As toPresentationForms in the font given at construction.
    QString convert(const QString& text) const;

private:
    const std::vector<bool>* m_has = nullptr;
};

}  // namespace report_engine
