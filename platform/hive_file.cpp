/*
 * Moves a hive between its file on disk and a THiveDocument. Load reads and parses without taking
 * the lock; Modify resolves links, creates folders, locks the folder, reads and parses afresh,
 * runs the caller's edit and only then writes. Both go through ReadAll, which reports a missing
 * file as success with no bytes, so that a first read and a first write need no special case. The
 * lock lasts as long as its descriptor in Modify, which makes read, edit and commit one step for
 * other writers.
 */
#include "platform/hive_file.h"

#include "runtime/output_file.h"
#include "runtime/unicode.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// The error number comes in as an argument, captured at the call, because the string building here
// may itself change errno.
std::u16string SystemError(const char* what, const std::filesystem::path& path, int error) {
    return runtime::Utf8ToUtf16(std::string(what) + " " + path.string() + ": " +
                                std::strerror(error));
}

// Sole owner of one descriptor, with -1 for none, so every early return closes it. Copying is
// deleted because two owners would close the same number twice, and by then it could belong to
// another file.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

// Reads the whole file; ENOENT leaves exists false. Only a regular file within the size limit is
// read: a device or a FIFO would never end, or never begin.
bool ReadAll(const std::filesystem::path& path, std::string& bytes, bool& exists, mode_t& mode,
             std::u16string& error) {
    bytes.clear();
    exists = false;
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, so that the fstat
    // below gets the chance to refuse it.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return true;
        error = SystemError("cannot open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        error = SystemError("cannot examine", path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = runtime::Utf8ToUtf16(path.string()) + u" is not a regular file";
        return false;
    }
    const auto tooLarge = [&] {
        error = runtime::Utf8ToUtf16(path.string() + " is larger than " +
                                     std::to_string(THiveFile::MaxSize >> 20) +
                                     " MiB, the most a hive may hold");
        return false;
    };
    if (static_cast<std::uint64_t>(st.st_size) > THiveFile::MaxSize)
        return tooLarge();
    // Set only once the file has passed the type and size checks; mode has a meaning only when
    // exists is true.
    exists = true;
    mode = st.st_mode & 07777;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = SystemError("cannot read", path, errno);
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so a growing file can overshoot the limit by at most one
        // buffer, 64 KiB, before it is refused.
        if (bytes.size() > THiveFile::MaxSize)  // grew while it was read
            return tooLarge();
    }
}

// Creates each missing folder with mode 0700; folders that exist are left alone.
bool MakeFolders(const std::filesystem::path& folder, std::u16string& error) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        // For "/a/b" the parts are "/", "a" and "b", so mkdir is tried on "/", "/a" and "/a/b" in
        // turn. EEXIST is the normal answer for the leading ones.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = SystemError("cannot create the folder", partial, errno);
            return false;
        }
    }
    return true;
}

}  // namespace

THiveFile::THiveFile(std::filesystem::path path) : FPath(std::move(path)) {}

std::filesystem::path THiveFile::DefaultPath() {
    if (const char* file = std::getenv("HKCU_FILE"); file && *file)
        return file;
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else {
        // An empty variable counts as unset here as above. Without HOME the folder comes from the
        // user database, and "/" is the last resort.
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/";
        }
        config = std::filesystem::path(home) / ".config";
    }
    return config / "registry" / "HKEY_CURRENT_USER.reg";
}

bool THiveFile::Load(THiveDocument& document, std::u16string& error) const {
    std::string bytes;
    bool exists = false;
    mode_t mode = 0;
    if (!ReadAll(FPath, bytes, exists, mode, error))
        return false;
    if (!THiveDocument::TryParse(bytes, document, error)) {
        error = runtime::Utf8ToUtf16(FPath.string()) + u" is malformed: " + error;
        return false;
    }
    return true;
}

bool THiveFile::Lock(int folderFd, const std::filesystem::path& folder,
                     std::u16string& error) const {
    // Polls with LOCK_NB because a blocking flock has no timeout. The steady clock keeps the wait
    // right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + FLockTimeout;
    for (;;) {
        if (::flock(folderFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = SystemError("cannot lock the folder", folder, errno);
            return false;
        }
        // Tested after an attempt, so even a timeout of zero tries the lock once. With the default
        // of 5000 ms and pauses of 20 ms there are at most about 250 attempts.
        if (std::chrono::steady_clock::now() >= deadline) {
            error = runtime::Utf8ToUtf16(
                "the lock on the folder " + folder.string() +
                " (taken by every writer of the hive) is still held by another process after " +
                std::to_string(FLockTimeout.count()) + " ms; nothing was written");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool THiveFile::Modify(const std::function<bool(THiveDocument&)>& edit, std::u16string& error,
                       THiveDocument* result) {
    // The lock and the temporary file belong beside the file the links name, not the link.
    std::filesystem::path target;
    std::string reason;
    if (!runtime::resolveLinks(FPath, target, reason)) {
        error = runtime::Utf8ToUtf16(reason);
        return false;
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    if (!MakeFolders(folder, error))
        return false;

    // The folder is locked rather than the hive, because a commit renames a new file over the
    // hive: a lock on the old file would not hold off a writer that opens the new one. Closing the
    // descriptor releases the lock, on each return and also when edit throws.
    TFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.Get() < 0) {
        error = SystemError("cannot open the folder", folder, errno);
        return false;
    }
    if (!Lock(lock.Get(), folder, error))
        return false;

    std::string bytes;
    bool exists = false;
    mode_t mode = 0;
    if (!ReadAll(target, bytes, exists, mode, error))
        return false;
    THiveDocument document;
    if (!THiveDocument::TryParse(bytes, document, error)) {
        error = runtime::Utf8ToUtf16(target.string()) + u" is malformed: " + error +
                u" (the file was left as it is)";
        return false;
    }
    // False from edit means nothing to write, not a failure: the file stays untouched, yet result
    // still receives the fresh state just read. An exception from edit leaves before any output is
    // opened.
    if (!edit(document)) {
        if (result)
            *result = std::move(document);
        return true;
    }
    // As the registry refuses to write a key opened read-only, even for an administrator.
    if (exists && (mode & 0222) == 0) {
        error = runtime::Utf8ToUtf16(target.string()) + u" is read-only; nothing was written";
        return false;
    }
    runtime::OutputFileOptions options;
    options.newFileMode = 0600;
    options.allowDevices = false;
    runtime::OutputFile out(target, options);
    // Runs while the lock is still held: out is declared after lock and is therefore destroyed
    // before it.
    if (!out.write(document.Serialize()) || !out.commit()) {
        error = runtime::Utf8ToUtf16(out.errorString());
        return false;
    }
    if (result)
        *result = std::move(document);
    return true;
}

}  // namespace platform
