/*
 * Folds and compares UTF-16 text one code unit at a time, so a text keeps its length in either
 * case. ASCII is handled by arithmetic, and the rest goes through a C.UTF-8 locale object, not the
 * process's own locale.
 */
#include "runtime/text_compare.h"

#include <locale.h>
#include <wctype.h>

namespace runtime {

namespace {

// The C.UTF-8 character classes carry the full Unicode case mapping whatever locale the
// process runs in; without them only ASCII letters fold.
locale_t CaseLocale() {
    // Created once and kept for the life of the process; null when the system lacks this locale,
    // which both callers check.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

char16_t AnsiLowerChar(char16_t C) {
    if (C < 0x80)
        return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + 32) : C;
    if (IsSurrogate(C) || CaseLocale() == nullptr)
        return C;
    const wint_t lower = towlower_l(static_cast<wint_t>(C), CaseLocale());
    // A result that does not fit one code unit leaves the character as it was.
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : C;
}

char16_t AnsiUpperChar(char16_t C) {
    if (C < 0x80)
        return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C;
    if (IsSurrogate(C) || CaseLocale() == nullptr)
        return C;
    const wint_t upper = towupper_l(static_cast<wint_t>(C), CaseLocale());
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : C;
}

int AnsiCompareText(std::u16string_view A, std::u16string_view B) {
    const std::size_t n = A.size() < B.size() ? A.size() : B.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folding down fixes the order around '_' (0x5F): it sorts before 'A', which is compared
        // as 0x61.
        const char16_t a = AnsiLowerChar(A[i]);
        const char16_t b = AnsiLowerChar(B[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "ab" before "ABC".
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

std::u16string AnsiLowerCase(std::u16string_view S) {
    std::u16string out(S);
    for (auto& c : out)
        c = AnsiLowerChar(c);
    return out;
}

std::u16string AnsiUpperCase(std::u16string_view S) {
    std::u16string out(S);
    for (auto& c : out)
        c = AnsiUpperChar(c);
    return out;
}

}  // namespace runtime
