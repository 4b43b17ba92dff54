#include "platform/hive_file.h"

#include "platform/text_codec.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::u16string SystemError(const char* what, const std::filesystem::path& path, int error) {
    return Utf8ToUtf16(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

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

// Reads the whole file; ENOENT leaves exists false.
bool ReadAll(const std::filesystem::path& path, std::string& bytes, bool& exists,
             std::u16string& error) {
    bytes.clear();
    exists = false;
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return true;
        error = SystemError("cannot open", path, errno);
        return false;
    }
    exists = true;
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
    }
}

// Creates each missing folder with mode 0700; folders that exist are left alone.
bool MakeFolders(const std::filesystem::path& folder, std::u16string& error) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = SystemError("cannot create the folder", partial, errno);
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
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
    if (!ReadAll(FPath, bytes, exists, error))
        return false;
    if (!THiveDocument::TryParse(bytes, document, error)) {
        error = Utf8ToUtf16(FPath.string()) + u": " + error;
        return false;
    }
    return true;
}

bool THiveFile::Modify(const std::function<bool(THiveDocument&)>& edit, std::u16string& error,
                       THiveDocument* result) {
    // Writing through a link would replace the link with a file.
    std::error_code ec;
    std::filesystem::path target = FPath;
    if (std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::weakly_canonical(target, ec);
        if (ec) {
            error = SystemError("cannot follow", FPath, ec.value());
            return false;
        }
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    if (!MakeFolders(folder, error))
        return false;

    TFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.Get() < 0) {
        error = SystemError("cannot open the folder", folder, errno);
        return false;
    }
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = SystemError("cannot lock the folder", folder, errno);
            return false;
        }
    }

    std::string bytes;
    bool exists = false;
    if (!ReadAll(target, bytes, exists, error))
        return false;
    THiveDocument document;
    if (!THiveDocument::TryParse(bytes, document, error)) {
        error = Utf8ToUtf16(target.string()) + u": " + error + u" (the file was left as it is)";
        return false;
    }
    mode_t mode = 0600;
    if (exists) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    }
    if (!edit(document)) {
        if (result)
            *result = std::move(document);
        return true;
    }
    const std::string out = document.Serialize();

    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    TFd fd(::mkstemp(temp.data()));  // mode 0600
    if (fd.Get() < 0) {
        error = SystemError("cannot create a temporary file in", folder, errno);
        return false;
    }
    const bool written =
        WriteAll(fd.Get(), out) && ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0;
    const int writeError = errno;
    if (!written || ::close(fd.Release()) != 0) {
        error = SystemError("cannot write", temp, written ? errno : writeError);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = SystemError("cannot replace", target, errno);
        ::unlink(temp.c_str());
        return false;
    }
    ::fsync(lock.Get());  // the rename itself
    if (result)
        *result = std::move(document);
    return true;
}

}  // namespace platform
