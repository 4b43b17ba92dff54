#pragma once

#include "platform/hive_document.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// The file that holds the current user's hive: $HKCU_FILE when set, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/registry/HKEY_CURRENT_USER.reg.
// Writes are read-modify-write under an exclusive lock on the folder, through a temporary file in
// the same folder that is flushed and renamed over the hive, so readers see the old or the new file
// and two writers never lose each other's change. A file that cannot be parsed is never rewritten.
class THiveFile {
public:
    // The most a hive file may hold: a hive is a few kilobytes, and a file beyond this is a mistake
    // or an attack, not settings.
    static constexpr std::uint64_t MaxSize = std::uint64_t(128) << 20;

    explicit THiveFile(std::filesystem::path path);
    static std::filesystem::path DefaultPath();

    const std::filesystem::path& Path() const { return FPath; }

    // How long a writer waits for another writer's lock on the folder before it gives up.
    std::chrono::milliseconds LockTimeout() const { return FLockTimeout; }
    void SetLockTimeout(std::chrono::milliseconds value) { FLockTimeout = value; }

    // A missing file reads as an empty hive. False with a message when the file cannot be read or
    // parsed, is not a regular file (or a link to one) or is larger than MaxSize.
    bool Load(THiveDocument& document, std::u16string& error) const;

    // Reads the file afresh under the lock and hands it to edit; when edit returns true the result
    // is written. A new file gets mode 0600, new folders 0700; an existing file keeps its owner,
    // group and mode. A file without write permission is refused, as a read-only key is.
    // False with a message when nothing could be written; then the file is as it was.
    bool Modify(const std::function<bool(THiveDocument&)>& edit, std::u16string& error,
                THiveDocument* result = nullptr);

private:
    bool Lock(int folderFd, const std::filesystem::path& folder, std::u16string& error) const;

    std::filesystem::path FPath;
    std::chrono::milliseconds FLockTimeout{5000};
};

}  // namespace platform
