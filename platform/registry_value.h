#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Registry value types, with their numbers as the registry stores them.
enum : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

// A value as the registry holds it: its type and raw bytes. Texts (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) are UTF-16LE with their terminating NULs.
struct TRegistryValue {
    std::uint32_t Type = REG_NONE;
    std::vector<std::uint8_t> Data;

    static TRegistryValue String(std::u16string_view text, std::uint32_t type = REG_SZ);
    static TRegistryValue MultiString(const std::vector<std::u16string>& texts);
    static TRegistryValue DWord(std::uint32_t value);
    static TRegistryValue QWord(std::uint64_t value);

    bool IsText() const { return Type == REG_SZ || Type == REG_EXPAND_SZ; }
    // The text up to the first NUL; meaningful for the text types.
    std::u16string Text() const;
    // Each string of a REG_MULTI_SZ, up to the empty one that ends the list.
    std::vector<std::u16string> Texts() const;
    // The little-endian number in the first 4 or 8 bytes (missing bytes read as 0).
    std::uint64_t Number() const;

    bool operator==(const TRegistryValue&) const = default;
};

}  // namespace platform
