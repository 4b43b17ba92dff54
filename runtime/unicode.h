#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// Malformed input becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Equal when they differ at most in the case of ASCII letters (keywords, provider and key names).
bool AsciiEqualNoCase(std::u16string_view a, std::u16string_view b);
// The text with its ASCII letters in upper case; other bytes stay as they are (whatever the
// locale).
std::string AsciiUpperCase(std::string_view text);

// Overwrites the characters so that a secret does not linger in freed memory, then empties.
void SecureWipe(std::u16string& text) noexcept;
void SecureWipe(std::string& text) noexcept;

// Decimal text of an integer, ASCII digits, '-' for negative values.
std::u16string IntToStr(std::int64_t value);

}  // namespace runtime
