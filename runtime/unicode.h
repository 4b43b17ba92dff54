#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// Malformed input becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Decimal text of an integer, ASCII digits, '-' for negative values.
std::u16string IntToStr(std::int64_t value);

}  // namespace runtime
