/*
 * Converts text between UTF-8 and UTF-16, compares UTF-16 text without regard to ASCII case, and
 * overwrites strings before emptying them. Both converters walk the input once, build a code point
 * and encode it again; what cannot be decoded becomes U+FFFD and the walk goes on.
 */
#include "platform/text_codec.h"

#include <cstdint>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: a sequence of n bytes gives at most n units, and four bytes give two.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        std::uint32_t c = *p;
        int extra = 0;
        // The smallest code point that needs this sequence length; anything lower is an overlong
        // form.
        std::uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, c &= 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, min = 0x10000;
        } else {
            out.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        const unsigned char* q = p + 1;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++q) {
            if (q >= end || (*q & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*q & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, so it is rejected like encoded surrogates
        // and values past 0x10FFFF.
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            // Skips the lead byte alone, so the bytes after it are decoded afresh: E2 41 gives
            // U+FFFD and then A.
            ++p;
            continue;
        }
        p = q;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
            // DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner, also a high one at the very end, is written as EF
            // BF BD.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Folds A to Z only, whatever the locale; accented or other letters must match exactly.
bool AsciiEqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

namespace {
// Growing to the capacity first also covers characters that a longer earlier value left behind the
// current end.
template <typename S>
void Wipe(S& text) noexcept {
    // volatile keeps the stores from being dropped as dead.
    text.resize(text.capacity());  // never reallocates, so the whole buffer is reached
    volatile auto* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}
}  // namespace

void SecureWipe(std::u16string& text) noexcept {
    Wipe(text);
}
void SecureWipe(std::string& text) noexcept {
    Wipe(text);
}

}  // namespace platform
