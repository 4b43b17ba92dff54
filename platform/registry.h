#pragma once

#include "platform/hive_document.h"
#include "platform/hive_file.h"
#include "platform/registry_value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;

using REGSAM = std::uint32_t;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// A registry accessor over the current user's hive file (THiveFile). Only HKEY_CURRENT_USER is
// backed; opening a key under another root fails. Key names without a leading "\" are relative to
// the open key. Reads come from the hive as it was when the key was opened; every write reads the
// file afresh under its lock.
class TRegistry {
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
    TRegistry(REGSAM access, std::filesystem::path hiveFile);

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY value);
    REGSAM Access() const { return FAccess; }
    void SetAccess(REGSAM value) { FAccess = value; }

    // False when the key does not exist (and may not be created), the root is not backed or the
    // hive cannot be read; LastError() then says why.
    bool OpenKey(std::u16string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::u16string_view key);
    void CloseKey();
    const std::u16string& CurrentPath() const { return FCurrentPath; }
    bool HasCurrentKey() const { return FOpen; }

    bool KeyExists(std::u16string_view key);
    bool ValueExists(std::u16string_view name) const;
    std::optional<TRegistryValue> ReadValue(std::u16string_view name) const;
    // The text of a REG_SZ or REG_EXPAND_SZ value up to its first NUL, not expanded; empty text
    // when the value or the key is missing. Raises ERegistryException "Invalid data type for '%s'"
    // for a value of any other type.
    std::u16string ReadString(std::u16string_view name) const;
    std::vector<std::u16string> GetValueNames() const;
    std::vector<std::u16string> GetKeyNames() const;

    // On the open key; raise ERegistryException "Failed to set data for '%s'" when the hive cannot
    // be written or no key is open.
    void WriteString(std::u16string_view name, std::u16string_view value);
    void WriteExpandString(std::u16string_view name, std::u16string_view value);
    void WriteInteger(std::u16string_view name, std::uint32_t value);
    void WriteValue(std::u16string_view name, const TRegistryValue& value);
    bool DeleteValue(std::u16string_view name);
    bool DeleteKey(std::u16string_view key);

    const std::u16string& LastError() const { return FLastError; }
    const THiveFile& HiveFile() const { return FHive; }

private:
    std::optional<std::u16string> Resolve(std::u16string_view key) const;
    bool Refresh();

    REGSAM FAccess;
    HKEY FRootKey = HKEY_CURRENT_USER;
    THiveFile FHive;
    THiveDocument FSnapshot;
    bool FSnapshotValid = false;
    bool FOpen = false;
    std::u16string FCurrentPath;
    std::u16string FLastError;
};

}  // namespace platform
