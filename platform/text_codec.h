#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16. Ill-formed input becomes U+FFFD; nothing throws.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

bool AsciiEqualNoCase(std::u16string_view a, std::u16string_view b);

// Overwrites the characters so that a secret does not linger in freed memory, then empties.
void SecureWipe(std::u16string& text) noexcept;
void SecureWipe(std::string& text) noexcept;

}  // namespace platform
