/*
 * Converts between native values and the little-endian bytes of a TRegistryValue. The factories
 * set Type and append to Data; the readers decode Data again and, apart from Number choosing its
 * width, do not look at Type. AppendUtf16 and Units split and join the bytes by arithmetic, so the
 * host's byte order does not matter.
 */
#include "platform/registry_value.h"

namespace platform {

namespace {

void AppendUtf16(std::vector<std::uint8_t>& data, std::u16string_view text) {
    for (char16_t c : text) {
        data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// An odd last byte has no partner and is dropped.
std::u16string Units(const std::vector<std::uint8_t>& data) {
    std::u16string out;
    out.reserve(data.size() / 2);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return out;
}

}  // namespace

TRegistryValue TRegistryValue::String(std::u16string_view text, std::uint32_t type) {
    TRegistryValue v;
    v.Type = type;
    AppendUtf16(v.Data, text);
    // The length is explicit because a view made from the bare literal would end at the NUL and
    // append nothing.
    AppendUtf16(v.Data, std::u16string_view(u"\0", 1));
    return v;
}

// The texts a and b become a, NUL, b, NUL, NUL, which is 10 bytes. An empty entry looks like the
// end of the list, so Texts() stops there.
TRegistryValue TRegistryValue::MultiString(const std::vector<std::u16string>& texts) {
    TRegistryValue v;
    v.Type = REG_MULTI_SZ;
    for (const auto& text : texts) {
        AppendUtf16(v.Data, text);
        AppendUtf16(v.Data, std::u16string_view(u"\0", 1));
    }
    AppendUtf16(v.Data, std::u16string_view(u"\0", 1));
    return v;
}

TRegistryValue TRegistryValue::DWord(std::uint32_t value) {
    TRegistryValue v;
    v.Type = REG_DWORD;
    for (int i = 0; i < 4; ++i)
        v.Data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return v;
}

TRegistryValue TRegistryValue::QWord(std::uint64_t value) {
    TRegistryValue v;
    v.Type = REG_QWORD;
    for (int i = 0; i < 8; ++i)
        v.Data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return v;
}

std::u16string TRegistryValue::Text() const {
    std::u16string units = Units(Data);
    const std::size_t nul = units.find(u'\0');
    if (nul != std::u16string::npos)
        units.resize(nul);
    return units;
}

std::vector<std::u16string> TRegistryValue::Texts() const {
    std::vector<std::u16string> out;
    const std::u16string units = Units(Data);
    std::size_t start = 0;
    while (start < units.size()) {
        const std::size_t nul = units.find(u'\0', start);
        // A last string without its NUL runs to the end of the data.
        const std::size_t end = nul == std::u16string::npos ? units.size() : nul;
        if (end == start)
            break;
        out.emplace_back(units.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::uint64_t TRegistryValue::Number() const {
    // Types other than REG_QWORD read at most 4 bytes, even from longer data.
    const std::size_t width = Type == REG_QWORD ? 8 : 4;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width && i < Data.size(); ++i)
        v |= static_cast<std::uint64_t>(Data[i]) << (8 * i);
    return v;
}

}  // namespace platform
