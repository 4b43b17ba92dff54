#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace runtime {

struct OutputFileOptions {
    // Mode of a file that does not exist yet, before the process's umask. An existing file keeps
    // its own mode, owner and group.
    mode_t newFileMode = 0666;
    // Character devices and FIFOs are written through when true and refused when false.
    bool allowDevices = true;
};

// Every file we write goes through this class, so that readers see the old or the new content and
// never half a file.
//
// A regular target (or one that does not exist yet, or a symlink to one) is written to a temporary
// file of a unique name in the target's folder, created with O_EXCL and mode 0600 so that a
// planted symlink cannot redirect it; commit() flushes it to the disk, gives it the old file's
// owner, group and mode and renames it over the target. A failure, discard() or destruction
// without commit() removes the temporary file and leaves the old file as it was.
//
// A character device or a FIFO (/dev/null, /dev/stdout, a pipe) is written through, and its errors
// (a full disk, /dev/full) are reported. Any other kind of target (a folder, a socket, a block
// device) is refused.
//
// A temporary file of ours left by a writer that was killed (older than a few seconds and locked
// by nobody) is removed when the next writer of the same target opens it.
//
// Every failure is kept in errorString(), with the system's reason; after the first failure every
// call returns false.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path path, OutputFileOptions options = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and creates the temporary file (or opens the device). write() opens on
    // its first call when open() was not called.
    bool open();
    bool write(const char* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Makes the written bytes the target's content. The object is finished afterwards.
    bool commit();
    // Throws the written bytes away; the target stays as it was.
    void discard();

    bool isOpen() const { return FFd >= 0; }
    const std::string& errorString() const { return FError; }
    // The path asked for, and the file that is really written (links followed).
    const std::filesystem::path& path() const { return FPath; }
    const std::filesystem::path& target() const { return FTarget; }
    // The temporary file while a regular target is being written, for a writer that must write it
    // by name (a database engine); empty otherwise. commit() still flushes and renames it.
    const std::string& temporaryPath() const { return FTemporary; }

    // The name pattern of our temporary files for a target called name: "." + name + ".XXXXXX.tmp"
    // (the name shortened so that the whole stays within a file name's limit).
    static std::string temporaryPrefix(const std::string& name);
    static constexpr std::string_view temporarySuffix = ".tmp";

private:
    bool fail(std::string message);
    bool fail(const char* what, const std::filesystem::path& path, int error);

    std::filesystem::path FPath;
    OutputFileOptions FOptions;
    std::filesystem::path FTarget;
    std::string FTemporary;  // empty when writing through to a device
    std::string FError;
    int FFd = -1;
    bool FExisting = false;
    uid_t FOwner = 0;
    gid_t FGroup = 0;
    mode_t FMode = 0;
    bool FFinished = false;
};

// Writes bytes as the whole content of path through an OutputFile. False with the reason in error.
bool writeOutputFile(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                     OutputFileOptions options = {});

// Follows the symlinks at path to the file they name (which may not exist yet). False with the
// reason in error for a loop or an unreadable link.
bool resolveLinks(const std::filesystem::path& path, std::filesystem::path& target,
                  std::string& error);

// The system's text for an errno value, never "Unknown error" for a known one.
std::string systemErrorText(int error);

}  // namespace runtime
