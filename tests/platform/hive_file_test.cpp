// The hive file against hostile set-ups: other users' files, device nodes, FIFOs, huge files,
// a lock that is never released, read-only files and the left-overs of a killed writer.

#include "hive_test_support.h"

#include "platform/hive_file.h"
#include "runtime/output_file.h"
#include "runtime/unicode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

using namespace platform;
using namespace hive_test;

namespace {

// Starting content with one key and one value. Several tests compare the file with these bytes
// afterwards to show that a refused edit wrote nothing.
const std::string kHive = Utf16File(
    u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Varda]\r\n\"A\"=\"1\"\r\n");

// Adds a value that kHive lacks, so running it on that content is a real change. The CreateKey
// edits in other tests instead pass on that call's own result.
bool SetB(THiveDocument& doc) {
    doc.SetValue(u"Varda", u"B", TRegistryValue::String(u"2"));
    return true;
}

std::string Text(const std::u16string& text) {
    return runtime::Utf16ToUtf8(text);
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow a link, so a path that had been swapped for a symlink would show up as
    // one and not as its target.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(HiveFile, AnEditKeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    WriteBytes(file, kHive);
    // The uid differs from root's 0, so a file that was recreated without handing it back to its
    // owner would show up here as owned by 0.
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    THiveFile hive(file);
    std::u16string error;
    ASSERT_TRUE(hive.Modify(SetB, error)) << Text(error);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    // The mask drops the file type but keeps the set-id and sticky bits: 0100640 becomes 0640, and
    // an extra special bit would fail the check.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    THiveDocument doc;
    ASSERT_TRUE(hive.Load(doc, error));
    // Reading the value back proves that the edit reached the file; a file left untouched would
    // pass the ownership checks as well.
    EXPECT_NE(doc.FindValue(u"Varda", u"B"), nullptr);
}

TEST(HiveFile, OnlyARegularFileIsReadOrWritten) {
    TempDir dir;
    const auto fifo = dir.Path() / "fifo.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "folder.reg");
    std::filesystem::create_symlink("/dev/null", dir.Path() / "null.reg");
    std::filesystem::create_symlink("/dev/zero", dir.Path() / "zero.reg");

    // A FIFO without a writer would block a read forever, /dev/zero never ends, /dev/null would
    // be replaced by a regular file (a root user's HKCU_FILE=/dev/null).
    for (const std::filesystem::path& path :
         {fifo, dir.Path() / "folder.reg", dir.Path() / "null.reg", dir.Path() / "zero.reg",
          std::filesystem::path("/dev/null")}) {
        THiveFile hive(path);
        THiveDocument doc;
        std::u16string error;
        EXPECT_FALSE(hive.Load(doc, error)) << path;
        EXPECT_FALSE(hive.Modify([](THiveDocument& d) { return d.CreateKey(u"Varda"); }, error))
            << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    // Each path must still be what it was. A writer that put a new file in its place would leave a
    // regular file where the FIFO, the device or the link had been.
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "null.reg"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder.reg"));
    // Nothing was left beside them either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

TEST(HiveFile, AHiveLargerThanTheLimitIsRefusedUnread) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    WriteBytes(file, kHive);
    // One byte over the limit is the smallest size that must be refused. Extending with truncate
    // leaves a hole, so the test does not have to write all that data.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(THiveFile::MaxSize + 1)), 0);  // sparse
    THiveFile hive(file);
    THiveDocument doc;
    std::u16string error;
    EXPECT_FALSE(hive.Load(doc, error));
    EXPECT_NE(Text(error).find("larger than 128 MiB"), std::string::npos) << Text(error);
    EXPECT_FALSE(hive.Modify(SetB, error));
    EXPECT_EQ(std::filesystem::file_size(file), THiveFile::MaxSize + 1);
}

TEST(HiveFile, TheWaitForAHeldLockEndsWithAMessageNamingIt) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    WriteBytes(file, kHive);
    // The lock is taken on the folder, not on the hive. flock belongs to the open file
    // description, so this descriptor blocks another one opened in the same process, and no second
    // process is needed.
    const int holder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    THiveFile hive(file);
    // Keeps the test short, as the holder does not let go until Modify has given up.
    hive.SetLockTimeout(std::chrono::milliseconds(100));
    std::u16string error;
    EXPECT_FALSE(hive.Modify(SetB, error));
    EXPECT_NE(Text(error).find("lock on the folder " + dir.Path().string()), std::string::npos)
        << Text(error);
    EXPECT_EQ(ReadBytes(file), kHive);

    ::close(holder);  // released: the next writer gets on
    // Drops the timeout message, so that a failure of the second attempt prints only its own.
    error.clear();
    EXPECT_TRUE(hive.Modify(SetB, error)) << Text(error);
}

TEST(HiveFile, AReadOnlyHiveIsRefusedWhenAnEditWouldChangeIt) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    WriteBytes(file, kHive);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    THiveFile hive(file);
    std::u16string error;
    // Expected for root as well, although the kernel lets root write to a 0444 file. The refusal
    // therefore cannot rest on a failed open alone; the mode itself has to count.
    EXPECT_FALSE(hive.Modify(SetB, error));
    EXPECT_NE(Text(error).find("read-only"), std::string::npos) << Text(error);
    EXPECT_EQ(ReadBytes(file), kHive);
    EXPECT_EQ(ModeOf(file) & 07777, 0444u);
    // Reading, and an edit that changes nothing, are fine.
    THiveDocument doc;
    EXPECT_TRUE(hive.Load(doc, error));
    EXPECT_TRUE(hive.Modify([](THiveDocument& d) { return d.CreateKey(u"Varda"); }, error));
}

TEST(HiveFile, TheNextWriterRemovesAKilledWritersTemporaryFile) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    WriteBytes(file, kHive);
    // The prefix is taken from OutputFile for this very hive name, so the left-over looks like one
    // of the writer's own temporary files.
    const auto left =
        dir.Path() / (runtime::OutputFile::temporaryPrefix("hive.reg") + "k1ll3d.tmp");
    WriteBytes(left, kHive + "\"Password\"=\"secret\"\r\n");
    // Access and modification time both go back ten minutes, so the file looks abandoned and not
    // like that of a writer still at work.
    const timespec old[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), old, 0), 0);

    THiveFile hive(file);
    std::u16string error;
    ASSERT_TRUE(hive.Modify(SetB, error)) << Text(error);
    EXPECT_FALSE(std::filesystem::exists(left));
    // Just hive.reg remains: the old left-over is gone and the successful edit left no temporary
    // file of its own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(HiveFile, AMalformedHiveIsReportedWithItsLine) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    const std::string bad =
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Varda\r\n");
    WriteBytes(file, bad);
    THiveFile hive(file);
    THiveDocument doc;
    std::u16string error;
    EXPECT_FALSE(hive.Load(doc, error));
    EXPECT_EQ(Text(error), file.string() + " is malformed: line 3: a key line must end with \"]\"");
}

}  // namespace
