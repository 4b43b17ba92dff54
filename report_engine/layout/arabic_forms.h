#pragma once

#include <QFont>

#include <string>
#include <string_view>

namespace report_engine {

// Replaces each Arabic and Persian letter by its contextual presentation form (isolated, final,
// initial, medial; lam with alef by the ligature followed by a zero-width no-break space, so that
// the length and every index stay as they are). Text is measured and drawn in this form because the
// PDF writer names each glyph by the character that the font's character map gives it: the forms
// reached only through the font's substitution tables have no such character, and a PDF reader
// would lose those letters. A form that the font lacks keeps its letter.
std::u16string ToPresentationForms(std::u16string_view text, const QFont& font);

// Whether text holds any letter that ToPresentationForms would change.
bool NeedsPresentationForms(std::u16string_view text);

}  // namespace report_engine
