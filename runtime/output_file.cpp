/*
 * Writes a regular file through a temporary in the target's folder, which commit renames over the
 * target, so that readers find either the old content or the complete new one. Opening happens on
 * the first write or commit: it follows links, sweeps left-over temporaries and creates a locked
 * new one. Permitted devices and FIFOs are written directly instead. The first failure is kept in
 * FError, discards the temporary and makes later writes and commits return false; an object
 * destroyed without a commit discards its work too.
 */
#include "runtime/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace runtime {

namespace {

// A temporary file younger than this may belong to a writer that has created it and not yet
// locked it; older ones that nobody holds locked are left-overs of a killed writer.
constexpr time_t StaleAfterSeconds = 10;
// Room for the random part, the suffix and the leading dot within NAME_MAX (255).
constexpr std::size_t MaxNameInPrefix = 200;
constexpr int MaxLinkDepth = 40;

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    return "not a regular file";
}

// The process's umask without changing it (umask() itself is a write, racing other threads).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number is octal and starts after the six characters of the label: "Umask: 0022"
        // gives 022.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    // Without that line the mask can only be read by setting another one, so it is changed for a
    // moment and put back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A single write may take only part of the data, so the loop moves on by what was accepted. On
// failure errno holds the reason for the caller's message.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Repeating a write that accepts nothing could loop forever, so it is reported as a full
        // disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Removes our temporary files for this target that a killed writer left behind: regular files of
// ours, old enough, and locked by nobody (a live writer holds its file locked until it renames it).
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    // The 6 stands for the random characters that mkostemps fills in. Requiring the exact length
    // keeps the temporaries of "a.b" out of a sweep for "a", although both begin with ".a.", and
    // ensures that the suffix comparison below stays within the name.
    const std::size_t wanted = prefix.size() + 6 + OutputFile::temporarySuffix.size();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != wanted || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - OutputFile::temporarySuffix.size()) !=
                OutputFile::temporarySuffix)
            continue;
        struct stat before {};
        if (::fstatat(dirFd, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(before.st_mode) || before.st_uid != ::geteuid() ||
            now - before.st_mtime < StaleAfterSeconds)
            continue;
        // O_NONBLOCK keeps the open from waiting if the name has meanwhile become a FIFO.
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Getting the lock shows that no live writer holds the file, and the inode and device must
        // match the file whose age and owner were checked. The lock ends with the close.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            opened.st_ino == before.st_ino && opened.st_dev == before.st_dev)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

std::string systemErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool resolveLinks(const std::filesystem::path& path, std::filesystem::path& target,
                  std::string& error) {
    target = path;
    for (int depth = 0;; ++depth) {
        struct stat st {};
        // A path that does not exist also ends the search with success, so a dangling link
        // resolves to the missing file it names, which open can then create.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::error_code ec;
        // Forty links are followed; a further one is an error, which also ends a circle of links.
        if (depth == MaxLinkDepth)
            ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        const std::filesystem::path link =
            ec ? std::filesystem::path() : std::filesystem::read_symlink(target, ec);
        if (ec) {
            error = "cannot follow " + path.string() + ": " + systemErrorText(ec.value());
            return false;
        }
        // A relative link counts from the folder of the link itself: /a/b pointing to c leads to
        // /a/c.
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
}

std::string OutputFile::temporaryPrefix(const std::string& name) {
    // Both the creation and the sweep in open use this prefix, so they agree on where a long name
    // is cut.
    return "." + name.substr(0, MaxNameInPrefix) + ".";
}

OutputFile::OutputFile(std::filesystem::path path, OutputFileOptions options)
    : FPath(std::move(path)), FOptions(options) {}

OutputFile::~OutputFile() {
    if (!FFinished)
        discard();
}

bool OutputFile::fail(std::string message) {
    // Keeps the first message, since later failures are often only its consequences.
    if (FError.empty())
        FError = std::move(message);
    discard();
    return false;
}

// The error number comes in by value, so the system calls made by discard cannot change what is
// reported.
bool OutputFile::fail(const char* what, const std::filesystem::path& path, int error) {
    return fail(std::string(what) + " " + path.string() + ": " + systemErrorText(error));
}

bool OutputFile::open() {
    if (FFinished)
        return fail("the output file " + FPath.string() + " is already closed");
    if (FFd >= 0)
        return true;
    if (FPath.empty())
        return fail("no output file name given");

    // Follow links to the file they name, so that the rename replaces that file and not the link.
    std::string error;
    if (!resolveLinks(FPath, FTarget, error))
        return fail(std::move(error));
    struct stat st {};
    bool exists = true;
    if (::lstat(FTarget.c_str(), &st) != 0) {
        // Only a missing file counts as new; any other error leaves the target's state unknown.
        if (errno != ENOENT)
            return fail("cannot examine", FTarget, errno);
        exists = false;
    }

    if (exists && !S_ISREG(st.st_mode)) {
        const bool device = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
        if (!device || !FOptions.allowDevices)
            return fail(FPath.string() + " is " + KindOf(st.st_mode) +
                        ", not a regular file; nothing was written");
        // No O_CREAT: whatever stands at the path now, nothing new is made.
        FFd = ::open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0)
            return fail("cannot open", FPath, errno);
        struct stat opened {};
        if (::fstat(FFd, &opened) != 0 || (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT))
            return fail(FPath.string() + " changed while it was opened; nothing was written");
        // FTemporary stays empty, which is how write and commit recognise direct output.
        return true;
    }

    FExisting = exists;
    // Remembered for commit, which gives the replacement the owner, group and permission bits of
    // the old file.
    if (exists) {
        FOwner = st.st_uid;
        FGroup = st.st_gid;
        FMode = st.st_mode & 07777;
    }
    // The temporary must share the target's folder because rename cannot cross file systems. A
    // bare file name has no parent path and means the current folder.
    std::filesystem::path folder = FTarget.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string prefix = temporaryPrefix(FTarget.filename().string());
    RemoveStaleTemporaries(folder, prefix);
    // mkostemps replaces the six X characters in this string, so afterwards it holds the real
    // name.
    std::string name = (folder / prefix).string() + "XXXXXX" + std::string(temporarySuffix);
    const int fd =
        ::mkostemps(name.data(), static_cast<int>(temporarySuffix.size()), O_CLOEXEC);  // 0600
    if (fd < 0)
        return fail("cannot create a temporary file in", folder, errno);
    FFd = fd;
    FTemporary = std::move(name);
    // Tells the stale-file sweep of other writers that this file is alive.
    ::flock(FFd, LOCK_EX | LOCK_NB);
    return true;
}

bool OutputFile::write(const char* data, std::size_t size) {
    if (!FError.empty() || (FFd < 0 && !open()))
        return false;
    if (!WriteAll(FFd, data, size))
        return fail("cannot write", FTemporary.empty() ? FPath : FTarget, errno);
    return true;
}

bool OutputFile::commit() {
    // A commit without any write still opens the output, and so produces an empty file.
    if (!FError.empty() || (FFd < 0 && !open()))
        return false;
    if (FTemporary.empty()) {
        // A device or a FIFO: the bytes are gone once written; close reports a late error.
        const int fd = FFd;
        // Cleared before the close, so that discard, called by fail, does not close the descriptor
        // again.
        FFd = -1;
        if (::close(fd) != 0)
            return fail("cannot write", FPath, errno);
        FFinished = true;
        return true;
    }
    if (FExisting) {
        struct stat own {};
        if (::fstat(FFd, &own) != 0)
            return fail("cannot examine", FTemporary, errno);
        if ((own.st_uid != FOwner || own.st_gid != FGroup) && ::fchown(FFd, FOwner, FGroup) != 0)
            return fail("cannot keep the owner and group of", FTarget, errno);
        // Comes after the change of owner, which can clear the set-user-ID and set-group-ID bits.
        if (::fchmod(FFd, FMode) != 0)
            return fail("cannot keep the mode of", FTarget, errno);
    } else if (::fchmod(FFd, FOptions.newFileMode & ~CurrentUmask() & 07777) != 0) {
        // A new file gets the requested mode less the umask bits: 0666 with umask 022 gives 0644.
        return fail("cannot set the mode of", FTarget, errno);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(FFd) != 0)
        return fail("cannot write", FTarget, errno);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        return fail("cannot write", FTarget, errno);
    if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0)
        return fail("cannot replace", FTarget, errno);
    // The temporary name no longer exists; clearing it keeps a later discard from trying to unlink
    // it.
    FTemporary.clear();
    FFinished = true;
    // Makes the rename itself durable.
    std::filesystem::path folder = FTarget.parent_path();
    if (folder.empty())
        folder = ".";
    // The new file is already in place, so a failure to sync the folder is not reported.
    if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Closes and removes whatever is still held; a repeated call finds nothing left to do.
void OutputFile::discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemporary.empty()) {
        ::unlink(FTemporary.c_str());
        FTemporary.clear();
    }
    FFinished = true;
}

bool writeOutputFile(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                     OutputFileOptions options) {
    // On failure error receives the first message; on success it is left untouched.
    OutputFile file(path, options);
    if (file.write(bytes) && file.commit())
        return true;
    error = file.errorString();
    return false;
}

}  // namespace runtime
