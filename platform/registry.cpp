/*
 * Offers registry-style access to the hive file through a current key and an in-memory snapshot.
 * OpenKey loads the snapshot and sets the current path; reads are then answered from the snapshot
 * alone, without touching the file. Writes and deletions go through THiveFile::Modify, which works
 * on the file's present content, and the document it hands back replaces the snapshot, so changes
 * by other processes show up then too. Access bits are checked here, before the file is reached.
 */
#include "platform/registry.h"

#include "platform/registry_error.h"
#include "runtime/unicode.h"

namespace platform {

TRegistry::TRegistry(REGSAM access) : TRegistry(access, THiveFile::DefaultPath()) {}

TRegistry::TRegistry(REGSAM access, std::filesystem::path hiveFile)
    : FAccess(access), FHive(std::move(hiveFile)) {}

void TRegistry::SetRootKey(HKEY value) {
    CloseKey();
    FRootKey = value;
}

// Turns a key name into a path from the root. With "A" open, "B\" gives "A\B", "\B" gives "B" and
// an empty name gives "A" itself. Only one leading backslash is taken off, so a second one leaves
// an empty part and the name is refused.
std::optional<std::u16string> TRegistry::Resolve(std::u16string_view key) const {
    std::u16string path;
    if (!key.empty() && key.front() == u'\\') {
        key.remove_prefix(1);
    } else if (FOpen) {
        path = FCurrentPath;
    }
    while (!key.empty() && key.back() == u'\\')
        key.remove_suffix(1);
    if (!key.empty())
        path = path.empty() ? std::u16string(key) : path + u"\\" + std::u16string(key);
    if (!THiveDocument::IsValidPath(path))
        return std::nullopt;
    return path;
}

bool TRegistry::Refresh() {
    FSnapshotValid = FHive.Load(FSnapshot, FLastError);
    return FSnapshotValid;
}

bool TRegistry::OpenKey(std::u16string_view key, bool canCreate) {
    FLastError.clear();
    if (FRootKey != HKEY_CURRENT_USER) {
        FLastError = u"only HKEY_CURRENT_USER is available";
        return false;
    }
    const auto path = Resolve(key);
    if (!path) {
        FLastError = u"bad key name";
        return false;
    }
    if (!Refresh())
        return false;
    if (!FSnapshot.KeyExists(*path)) {
        // The mask is compared as a whole, so that each bit of the constant must be granted.
        if (!canCreate || (FAccess & KEY_CREATE_SUB_KEY) != KEY_CREATE_SUB_KEY) {
            FLastError = u"the key does not exist";
            return false;
        }
        THiveDocument updated;
        // If another process created the key since Refresh, CreateKey returns false and nothing is
        // written, but Modify still succeeds and updated holds the key, so the open goes on.
        if (!FHive.Modify([&](THiveDocument& doc) { return doc.CreateKey(*path); }, FLastError,
                          &updated))
            return false;
        FSnapshot = std::move(updated);
        FSnapshotValid = true;
    }
    // Reached only on success: a failed open leaves the earlier current key in place.
    FOpen = true;
    FCurrentPath = *path;
    return true;
}

bool TRegistry::OpenKeyReadOnly(std::u16string_view key) {
    // The narrowed access outlasts this call, so later WriteValue calls throw and deletions return
    // false.
    FAccess = KEY_READ;
    return OpenKey(key, false);
}

void TRegistry::CloseKey() {
    FOpen = false;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(std::u16string_view key) {
    const auto path = Resolve(key);
    if (!path || FRootKey != HKEY_CURRENT_USER)
        return false;
    // Loads the file only when there is no valid snapshot; otherwise the answer is as old as the
    // last load or write.
    if (!FSnapshotValid && !Refresh())
        return false;
    return FSnapshot.KeyExists(*path);
}

std::optional<TRegistryValue> TRegistry::ReadValue(std::u16string_view name) const {
    if (!FSnapshotValid || FRootKey != HKEY_CURRENT_USER || (FAccess & KEY_QUERY_VALUE) == 0)
        return std::nullopt;
    const TRegistryValue* value = FSnapshot.FindValue(FCurrentPath, name);
    return value ? std::optional<TRegistryValue>(*value) : std::nullopt;
}

bool TRegistry::ValueExists(std::u16string_view name) const {
    return ReadValue(name).has_value();
}

std::u16string TRegistry::ReadString(std::u16string_view name) const {
    const auto value = ReadValue(name);
    if (!value)
        return {};
    // A missing value reads as an empty string, but one of a non-text type throws, so callers can
    // tell a wrong type from absence.
    if (!value->IsText())
        throw ERegistryException(u"Invalid data type for '" + std::u16string(name) + u"'");
    return value->Text();
}

std::vector<std::u16string> TRegistry::GetValueNames() const {
    std::vector<std::u16string> names;
    if (!FSnapshotValid)
        return names;
    if (const auto* key = FSnapshot.FindKey(FCurrentPath))
        for (const auto& [name, value] : key->Values)
            names.push_back(name);
    return names;
}

std::vector<std::u16string> TRegistry::GetKeyNames() const {
    return FSnapshotValid ? FSnapshot.SubKeyNames(FCurrentPath) : std::vector<std::u16string>();
}

void TRegistry::WriteValue(std::u16string_view name, const TRegistryValue& value) {
    FLastError.clear();
    const std::u16string failed = u"Failed to set data for '" + std::u16string(name) + u"'";
    if (!FOpen || (FAccess & KEY_SET_VALUE) == 0 || FRootKey != HKEY_CURRENT_USER)
        throw ERegistryException(failed);
    THiveDocument updated;
    const std::u16string path = FCurrentPath;
    bool ok = false;
    try {
        ok = FHive.Modify(
            [&](THiveDocument& doc) {
                // Returning true makes Modify write the file even when the value was already the
                // same.
                doc.SetValue(path, name, value);
                return true;
            },
            FLastError, &updated);
    } catch (const std::invalid_argument&) {
        ok = false;
    }
    // The exception carries only the general message; what Modify reported stays in FLastError.
    // The snapshot is replaced only after a successful write.
    if (!ok)
        throw ERegistryException(failed);
    FSnapshot = std::move(updated);
    FSnapshotValid = true;
}

void TRegistry::WriteString(std::u16string_view name, std::u16string_view value) {
    WriteValue(name, TRegistryValue::String(value));
}

void TRegistry::WriteExpandString(std::u16string_view name, std::u16string_view value) {
    WriteValue(name, TRegistryValue::String(value, REG_EXPAND_SZ));
}

void TRegistry::WriteInteger(std::u16string_view name, std::uint32_t value) {
    WriteValue(name, TRegistryValue::DWord(value));
}

bool TRegistry::DeleteValue(std::u16string_view name) {
    if (!FOpen || (FAccess & KEY_SET_VALUE) == 0)
        return false;
    bool deleted = false;
    THiveDocument updated;
    const std::u16string path = FCurrentPath;
    // The assignment serves twice: it tells Modify whether to write, and keeps the outcome for the
    // caller, since Modify also returns true when there was nothing to delete.
    if (!FHive.Modify([&](THiveDocument& doc) { return deleted = doc.DeleteValue(path, name); },
                      FLastError, &updated))
        return false;
    FSnapshot = std::move(updated);
    FSnapshotValid = true;
    return deleted;
}

bool TRegistry::DeleteKey(std::u16string_view key) {
    const auto path = Resolve(key);
    // An empty path is the root, which is refused before the file is locked.
    if (!path || path->empty() || (FAccess & KEY_WRITE) != KEY_WRITE ||
        FRootKey != HKEY_CURRENT_USER)
        return false;
    bool deleted = false;
    THiveDocument updated;
    if (!FHive.Modify([&](THiveDocument& doc) { return deleted = doc.DeleteKey(*path); },
                      FLastError, &updated))
        return false;
    FSnapshot = std::move(updated);
    FSnapshotValid = true;
    return deleted;
}

}  // namespace platform
