#pragma once

#include "platform/hive_document.h"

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
    explicit THiveFile(std::filesystem::path path);
    static std::filesystem::path DefaultPath();

    const std::filesystem::path& Path() const { return FPath; }

    // A missing file reads as an empty hive. False with a message when the file cannot be read or
    // parsed.
    bool Load(THiveDocument& document, std::u16string& error) const;

    // Reads the file afresh under the lock and hands it to edit; when edit returns true the result
    // is written. A new file gets mode 0600, new folders 0700; an existing file keeps its mode.
    // False with a message when nothing could be written; then the file is as it was.
    bool Modify(const std::function<bool(THiveDocument&)>& edit, std::u16string& error,
                THiveDocument* result = nullptr);

private:
    std::filesystem::path FPath;
};

}  // namespace platform
