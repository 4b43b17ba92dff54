#pragma once

// Case-insensitive comparison of texts, as the locale services of the platform offer it.

#include <string_view>

namespace runtime {

// The simple case folding of one code point (one code point to one code point, the folding that
// leaves lengths alone); code points without a folding are returned unchanged.
char32_t SimpleCaseFold(char32_t c);

// True when the two UTF-16 texts are equal after simple case folding of every code point. An
// unpaired surrogate is compared as it stands.
bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace runtime
