/*
 * Exercises TRegistry against real hive files: opening and creating keys, reading and writing
 * values, and finding the default file. Most tests prepare a file in a temporary folder, go
 * through the registry object and then compare the raw bytes, modes or folder entries, so that
 * side effects show as well as return values. A key is opened before its values are used. One test
 * forks several writers onto the same file, and the last one changes environment variables and
 * puts them back.
 */
#include "hive_test_support.h"

#include "platform/registry.h"
#include "platform/registry_error.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

using namespace platform;
using namespace hive_test;

namespace {

// Reverses Utf16File: starts at 2 to skip the byte order mark and joins each pair low byte first,
// so 56 00 gives u'V'. The casts to unsigned char stop bytes from 0x80 up from being sign-extended
// into the other half. An odd last byte is ignored, and empty input gives empty text.
std::u16string Decode16(const std::string& bytes) {
    std::u16string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

std::size_t Count(std::u16string_view text, std::u16string_view what) {
    std::size_t n = 0;
    // Moves on by one unit after a hit, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(what); at != std::u16string_view::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Registry, MissingKeyIsCreatedInAPrivateNewFile) {
    TempDir dir;
    // Neither folder exists yet, so creating the key also has to create both levels above the
    // file.
    const auto file = dir.Path() / "config" / "registry" / "HKEY_CURRENT_USER.reg";
    TRegistry registry(KEY_ALL_ACCESS, file);
    ASSERT_TRUE(registry.OpenKey(u"Varda\\SubStation", true)) << Utf16ToUtf8(registry.LastError());
    // A value that is not there reads as empty text and raises no error.
    EXPECT_EQ(registry.ReadString(u"Provider"), u"");
    EXPECT_TRUE(registry.GetValueNames().empty());
    registry.CloseKey();

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.parent_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadBytes(file), Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                         u"[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n\r\n"));

    // Opening again finds it and writes nothing.
    TRegistry second(KEY_ALL_ACCESS, file);
    const auto before = std::filesystem::last_write_time(file);
    // The different case must find the existing key. If it did not, a second key would be written
    // and the modification time could change.
    EXPECT_TRUE(second.OpenKey(u"varda\\substation", true));
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    EXPECT_FALSE(TRegistry(KEY_READ, file).OpenKey(u"Varda\\Other", true));  // no right to create
}

TEST(Registry, ReadsTextAndRefusesOtherTypes) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    WriteBytes(file, Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                               u"[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n"
                               u"\"Provider\"=\" SQLOLEDB \"\r\n"
                               u"\"DataBase\"=hex(2):25,00,44,00,42,00,25,00,00,00\r\n"
                               u"\"ServerName\"=hex(1):53,00,00,00,58,00,00,00\r\n"
                               u"\"User\"=hex(7):61,00,00,00,00,00\r\n"
                               u"\"Password\"=dword:00000001\r\n"));
    TRegistry registry(KEY_ALL_ACCESS, file);
    ASSERT_TRUE(registry.OpenKey(u"Varda\\SubStation", false));
    EXPECT_EQ(registry.ReadString(u"Provider"), u" SQLOLEDB ");
    // An expandable string comes back as stored, with its percent signs and without the
    // terminating null.
    EXPECT_EQ(registry.ReadString(u"DataBase"), u"%DB%");
    // The stored data goes on after the first null, but the text ends there.
    EXPECT_EQ(registry.ReadString(u"ServerName"), u"S");
    EXPECT_EQ(registry.ReadString(u"Missing"), u"");
    // Neither type is text. ReadString has to throw instead of converting the data or returning
    // the empty text that stands for a missing value.
    for (const char16_t* name : {u"User", u"Password"}) {
        try {
            (void)registry.ReadString(name);
            ADD_FAILURE() << "no error for " << Utf16ToUtf8(name);
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), u"Invalid data type for '" + std::u16string(name) + u"'");
        }
    }
    EXPECT_FALSE(TRegistry(KEY_ALL_ACCESS, file).OpenKey(u"Varda\\Nothing", false));

    TRegistry other(KEY_ALL_ACCESS, file);
    // The file holds the path under HKEY_CURRENT_USER only, so the same path under another root is
    // not found. With no key open, a read gives empty text and does not throw.
    other.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(other.OpenKey(u"Varda\\SubStation", false));
    EXPECT_EQ(other.ReadString(u"Provider"), u"");
}

TEST(Registry, MalformedHiveIsNeverRewritten) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    const std::string bytes = Utf16File(
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n"
        u"\"Provider\"=\"SQLOLEDB\"\r\n"
        u"\"Broken\"=hex:zz\r\n");
    WriteBytes(file, bytes);
    ::chmod(file.c_str(), 0640);
    TRegistry registry(KEY_ALL_ACCESS, file);
    EXPECT_FALSE(registry.OpenKey(u"Varda\\SubStation", true));
    EXPECT_NE(Utf16ToUtf8(registry.LastError()).find("line 5"), std::string::npos);
    // Provider stands before the bad line and is well-formed, yet nothing of a hive that failed to
    // parse is handed out.
    EXPECT_EQ(registry.ReadString(u"Provider"), u"");
    // Creating a key would mean writing the hive back from a document that could not be read in
    // full, which would lose the operator's data, so this is refused as well.
    EXPECT_FALSE(registry.OpenKey(u"Varda\\New", true));
    // A failed write throws, whereas a failed open returns false and leaves its reason in
    // LastError.
    EXPECT_THROW(registry.WriteString(u"Provider", u"x"), ERegistryException);
    EXPECT_EQ(ReadBytes(file), bytes);
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}),
              1);  // no temporary left
}

TEST(Registry, WritesKeepTheRestAndTheFileMode) {
    TempDir dir;
    const auto file = dir.Path() / "hive.reg";
    // The comment line and the unrelated key must come through the edits unchanged and in place.
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n; operator's note\r\n"
        u"[HKEY_CURRENT_USER\\Other]\r\n\"a\"=\"b\"\r\n";
    WriteBytes(file, Utf16File(text));
    ::chmod(file.c_str(), 0640);
    TRegistry registry(KEY_ALL_ACCESS, file);
    ASSERT_TRUE(registry.OpenKey(u"Varda\\SubStation", true));
    registry.WriteString(u"Password", u"p\"w");
    registry.WriteInteger(u"Port", 1433);
    // The new key follows the old text after a blank line. The quote in the password is escaped
    // with a backslash, and 1433 is written as eight hexadecimal digits, 0x599.
    EXPECT_EQ(ReadBytes(file),
              Utf16File(text + u"\r\n[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n"
                               u"\"Password\"=\"p\\\"w\"\r\n\"Port\"=dword:00000599\r\n\r\n"));
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(registry.DeleteValue(u"Port"));
    EXPECT_FALSE(registry.ValueExists(u"Port"));
    // A separate object has to get the key from the file, so this does not depend on anything the
    // first one holds in memory.
    EXPECT_EQ(TRegistry(KEY_READ, file).OpenKeyReadOnly(u"Varda\\SubStation"), true);
}

TEST(Registry, ProcessesCreatingTheKeyAtOnceAllSucceed) {
    TempDir dir;
    const auto file = dir.Path() / "registry" / "HKEY_CURRENT_USER.reg";
    constexpr int kProcesses = 8;
    // The pipe serves as a starting gate: a read on it blocks while some process still holds the
    // write end, and returns at end of file once the last copy is closed. Each child therefore
    // closes its own copy first, or its read would never return.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it runs neither the rest of the test nor the TempDir
        // destructor, which would delete the folder under the other processes.
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            (void)::read(gate[0], &c, 1);  // all start when the gate opens
            TRegistry registry(KEY_ALL_ACCESS, file);
            bool ok = registry.OpenKey(u"Varda\\SubStation", true);
            // WriteString reports failure by throwing. The exception is turned into an exit
            // status, the one result the parent looks at.
            try {
                // Each child writes a different name, P0 to P7, so a writer that saved an outdated
                // copy of the hive would visibly drop another's value.
                registry.WriteString(u"P" + Utf8ToUtf16(std::to_string(i)), u"x");
            } catch (...) {
                ok = false;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status of its own and counts as failed too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::u16string text = Decode16(ReadBytes(file));
    // The children race to create the same key; one that did not see another's work would add a
    // second heading.
    EXPECT_EQ(Count(text, u"[HKEY_CURRENT_USER\\Varda\\SubStation]"), 1u) << Utf16ToUtf8(text);
    TRegistry registry(KEY_READ, file);
    ASSERT_TRUE(registry.OpenKey(u"Varda\\SubStation", false));
    EXPECT_EQ(registry.GetValueNames().size(),
              static_cast<std::size_t>(kProcesses));  // no write was lost
}

TEST(Registry, HiveFileLocation) {
    struct Case {
        const char* hkcuFile;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // HKCU_FILE names the file itself and wins; next comes XDG_CONFIG_HOME, then .config under
    // HOME, both with the registry folder appended. The third row shows that an empty variable
    // counts as unset.
    const Case cases[] = {
        {"/srv/hive.reg", "/x", "/h", "/srv/hive.reg"},
        {nullptr, "/x", "/h", "/x/registry/HKEY_CURRENT_USER.reg"},
        {"", "", "/h", "/h/.config/registry/HKEY_CURRENT_USER.reg"},
        {nullptr, nullptr, "/h", "/h/.config/registry/HKEY_CURRENT_USER.reg"},
    };
    // A null value removes the variable, which keeps the unset case apart from the empty one.
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // Copied into strings before the loop, because a pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    const std::string saved[3] = {
        std::getenv("HKCU_FILE") ? std::getenv("HKCU_FILE") : "",
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "",
        std::getenv("HOME") ? std::getenv("HOME") : ""};
    for (const auto& c : cases) {
        set("HKCU_FILE", c.hkcuFile);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(THiveFile::DefaultPath(), std::filesystem::path(c.expected));
    }
    set("HKCU_FILE", saved[0].empty() ? nullptr : saved[0].c_str());
    set("XDG_CONFIG_HOME", saved[1].empty() ? nullptr : saved[1].c_str());
    set("HOME", saved[2].empty() ? nullptr : saved[2].c_str());
}

}  // namespace
