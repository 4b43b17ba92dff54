// The output file every writer goes through: atomic replacement of regular files, write-through
// to devices and FIFOs, refusal of other targets, and no temporary file left behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/output_file.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and a known umask, so that leftover files and file
// modes can be checked exactly. The umask belongs to the whole process, so TearDown puts the old
// one back.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "output-file-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, hence the writable string. FFolder
        // is set only after it succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
        FMask = ::umask(022);
    }
    void TearDown() override {
        ::umask(FMask);
        // Links are removed themselves, not followed, so the one to /dev/full does not touch the
        // device.
        fs::remove_all(FFolder);
    }

    static std::string Read(const fs::path& path) {
        // A file that cannot be opened reads as empty. On a FIFO this blocks until the writer
        // closes its end.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Put(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the content is in the file
        // on return.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Everything in the folder but the names given: what a writer may have left behind.
    std::vector<std::string> Others(std::initializer_list<std::string> expected) const {
        std::vector<std::string> names;
        // Names with a leading dot are listed too, but not the contents of subfolders. An expected
        // name that is absent goes unreported.
        for (const auto& entry : fs::directory_iterator(FFolder)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                names.push_back(name);
        }
        return names;
    }
    static mode_t ModeOf(const fs::path& path) {
        struct stat st {};
        // lstat does not follow links, so a link shows as a link.
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return st.st_mode;
    }

    fs::path FFolder;
    mode_t FMask = 022;
};

TEST_F(OutputFileTest, NewFileGetsTheRequestedModeUnderTheUmask) {
    const fs::path plain = FFolder / "report.txt";
    const fs::path secret = FFolder / "hive.reg";
    std::string error;
    ASSERT_TRUE(writeOutputFile(plain, "abc", error)) << error;
    OutputFileOptions privateFile;
    // 0600 shares no bits with the umask 022 and so stays 0600.
    privateFile.newFileMode = 0600;
    ASSERT_TRUE(writeOutputFile(secret, "", error, privateFile)) << error;

    EXPECT_EQ(Read(plain), "abc");
    EXPECT_EQ(ModeOf(plain) & 07777, 0644u);
    EXPECT_EQ(fs::file_size(secret), 0u);  // an empty content is a content
    EXPECT_EQ(ModeOf(secret) & 07777, 0600u);
    EXPECT_TRUE(Others({"report.txt", "hive.reg"}).empty());
}

TEST_F(OutputFileTest, ExistingFileIsReplacedWholeAndKeepsItsModeAndOwner) {
    const fs::path path = FFolder / "out.pdf";
    Put(path, "old content");
    // 0640 differs from the 0644 a new file gets, so the check below tells a kept mode from a
    // default one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Giving a file to another user needs root; without it the test still checks that the owner
    // stays the same.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    OutputFile file(path);
    ASSERT_TRUE(file.write("new ", 4)) << file.errorString();
    // Until commit the old content stands: a reader never sees half a file.
    EXPECT_EQ(Read(path), "old content");
    ASSERT_TRUE(file.write(std::string_view("content")));
    ASSERT_TRUE(file.commit()) << file.errorString();

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(Read(path), "new content");
    EXPECT_NE(after.st_ino, before.st_ino);  // renamed over, not rewritten in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 8765u);
    }
    EXPECT_TRUE(Others({"out.pdf"}).empty());
}

TEST_F(OutputFileTest, SymlinkStaysALinkAndItsTargetIsReplaced) {
    fs::create_directory(FFolder / "real");
    const fs::path target = FFolder / "real" / "data.txt";
    Put(target, "old");
    // A relative link counts from the folder that holds it, not from the working folder.
    fs::create_symlink("real/data.txt", FFolder / "link1");
    fs::create_symlink("link1", FFolder / "link2");  // a chain of relative links
    // The target does not exist yet; writing through the link must create it there.
    fs::create_symlink(FFolder / "real" / "new.txt", FFolder / "dangling");

    std::string error;
    ASSERT_TRUE(writeOutputFile(FFolder / "link2", "new", error)) << error;
    ASSERT_TRUE(writeOutputFile(FFolder / "dangling", "made", error)) << error;

    EXPECT_TRUE(fs::is_symlink(FFolder / "link1"));
    EXPECT_TRUE(fs::is_symlink(FFolder / "link2"));
    EXPECT_TRUE(fs::is_symlink(FFolder / "dangling"));
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Read(FFolder / "real" / "new.txt"), "made");
    EXPECT_TRUE(Others({"real", "link1", "link2", "dangling"}).empty());
}

TEST_F(OutputFileTest, DiscardFailureAndDestructionLeaveTheOldFileAndNoTemporary) {
    const fs::path path = FFolder / "keep.txt";
    Put(path, "old");
    {
        OutputFile file(path);
        ASSERT_TRUE(file.write("partial", 7));
        EXPECT_EQ(Others({"keep.txt"}).size(), 1u);  // the temporary, while writing
    }                                                // destroyed without commit: a cancel
    {
        OutputFile file(path);
        ASSERT_TRUE(file.write("partial", 7));
        file.discard();
        EXPECT_FALSE(file.commit());  // finished: nothing more is written
        EXPECT_FALSE(file.write("x", 1));
    }
    EXPECT_EQ(Read(path), "old");
    EXPECT_TRUE(Others({"keep.txt"}).empty());

    // A folder that does not exist: the reason is the system's.
    std::string error;
    EXPECT_FALSE(writeOutputFile(FFolder / "missing" / "x.txt", "abc", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // strerror gives "Unknown error" for a number it does not know, so this shows that a real
    // errno was kept.
    EXPECT_EQ(error.find("Unknown error"), std::string::npos) << error;
}

TEST_F(OutputFileTest, CharacterDevicesAreWrittenThroughAndTheirErrorsReported) {
    std::string error;
    ASSERT_TRUE(writeOutputFile("/dev/null", "discarded", error)) << error;
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));  // still the device, even for root

    // Through a link too: the link is not replaced by a file.
    fs::create_symlink("/dev/full", FFolder / "full");
    struct Case {
        fs::path path;
        std::size_t bytes;
    };
    // /dev/full refuses the bytes with ENOSPC. Ten bytes may wait in a buffer until commit, while
    // 1 << 20, or 1048576, are more likely to fail in write; ok is false in either case.
    for (const Case& c : {Case{"/dev/full", 10}, Case{FFolder / "full", 1 << 20}}) {
        OutputFile file(c.path);
        const std::string chunk(c.bytes, 'x');
        const bool ok = file.write(chunk) && file.commit();
        EXPECT_FALSE(ok) << c.path;
        EXPECT_NE(file.errorString().find("No space left on device"), std::string::npos)
            << file.errorString();
    }
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
    EXPECT_TRUE(fs::is_symlink(FFolder / "full"));
}

TEST_F(OutputFileTest, FifoIsWrittenThrough) {
    const fs::path fifo = FFolder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing needs a reader at the other end, so the reader runs in its own
    // thread and starts first.
    std::thread reader([&] { received = Read(fifo); });
    std::string error;
    // 100000 bytes exceed the 65536 a Linux pipe holds by default, so the writer has to go on
    // while the reader drains it.
    const bool ok = writeOutputFile(fifo, std::string(100000, 'p'), error);
    // Read returns once the writer has closed the FIFO; received may be looked at only after the
    // join.
    reader.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(received, std::string(100000, 'p'));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(Others({"pipe"}).empty());
}

TEST_F(OutputFileTest, OtherKindsOfTargetAreRefusedAndLeftAsTheyAre) {
    fs::create_directory(FFolder / "folder");
    const fs::path socketPath = FFolder / "socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const fs::path fifo = FFolder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OutputFileOptions regularOnly;
    // Turns down FIFOs as well as character devices; folders and sockets are refused even with the
    // default options.
    regularOnly.allowDevices = false;

    struct Case {
        fs::path path;
        OutputFileOptions options;
        const char* kind;
    };
    const Case cases[] = {
        {FFolder / "folder", {}, "a folder"}, {FFolder / "folder" / "", {}, "a folder"},
        {socketPath, {}, "a socket"},         {"/dev/null", regularOnly, "a character device"},
        {fifo, regularOnly, "a FIFO"},        {"", {}, "no output file name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(writeOutputFile(c.path, "x", error, c.options)) << c.path;
        EXPECT_NE(error.find(c.kind), std::string::npos) << c.path << ": " << error;
    }
    ::close(sock);
    EXPECT_TRUE(fs::is_directory(FFolder / "folder"));
    EXPECT_TRUE(fs::is_empty(FFolder / "folder"));
    EXPECT_TRUE(S_ISSOCK(ModeOf(socketPath)));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
    EXPECT_TRUE(Others({"folder", "socket", "pipe"}).empty());
}

TEST_F(OutputFileTest, StaleTemporariesOfAKilledWriterAreRemovedByTheNextOne) {
    const fs::path path = FFolder / "hive.reg";
    // Taken from the class under test so that planted names match the ones it looks for.
    const std::string prefix = OutputFile::temporaryPrefix("hive.reg");
    // Makes a leftover as a killed writer would; an old one is dated back 3600 seconds, an hour,
    // since age is one of the signs that tell it from a live writer's file.
    auto plant = [&](const std::string& random, bool old) {
        const fs::path file = FFolder / (prefix + random + ".tmp");
        Put(file, "Password=secret");
        if (old) {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        return file.filename().string();
    };
    const std::string stale = plant("Ab3dE6", true);
    const std::string young = plant("Yy1234", false);  // may be a writer that has not locked yet
    const std::string locked = plant("Lk5678", true);  // a live writer holds it
    // Just as old, but made for another target, so it must stay.
    const std::string otherName = ".other.reg.Ab3dE6.tmp";
    Put(FFolder / otherName, "not ours");
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (FFolder / otherName).c_str(), times, 0), 0);
    // flock belongs to the open file, not the process, so this descriptor blocks the writer's own
    // lock attempt although both run in one process. It must stay open until the write is done.
    const int holder = ::open((FFolder / locked).c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    std::string error;
    ASSERT_TRUE(writeOutputFile(path, "new", error)) << error;
    ::close(holder);

    // Of the planted files this alone has the right prefix, is old and is not locked.
    EXPECT_FALSE(fs::exists(FFolder / stale));
    EXPECT_TRUE(fs::exists(FFolder / young));
    EXPECT_TRUE(fs::exists(FFolder / locked));
    EXPECT_TRUE(fs::exists(FFolder / otherName));
    EXPECT_EQ(Read(path), "new");
}

// The same two texts are looked for in the error messages of the tests above.
TEST(SystemErrorText, GivesTheSystemsReason) {
    EXPECT_EQ(systemErrorText(ENOSPC), "No space left on device");
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace runtime
