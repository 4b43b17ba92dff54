#pragma once

#include <string>
#include <string_view>

namespace runtime {

// Case-insensitive comparison of UTF-16 texts, folding each code unit to lower case with the
// Unicode simple case mapping (surrogates are compared as they are). Returns <0, 0 or >0.
int AnsiCompareText(std::u16string_view A, std::u16string_view B);
inline bool AnsiSameText(std::u16string_view A, std::u16string_view B) {
    return A.size() == B.size() && AnsiCompareText(A, B) == 0;
}

// Lower- and upper-case forms of one code unit and of a text, under the same mapping.
char16_t AnsiLowerChar(char16_t C);
char16_t AnsiUpperChar(char16_t C);
std::u16string AnsiLowerCase(std::u16string_view S);
std::u16string AnsiUpperCase(std::u16string_view S);

}  // namespace runtime
