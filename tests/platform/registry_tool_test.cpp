/*
 * Runs the registry tool in-process through registry_tool::Run and checks its exit code, its two
 * output streams and the hive file it leaves behind. Each test creates its own temporary directory
 * and passes a hive path in it to RunTool, which supplies the standard input and collects the
 * result. The hive file is the only state carried from one call to the next, so the calls within a
 * test depend on their order.
 */
#include "hive_test_support.h"

#include "platform/registry.h"
#include "tools/registry-tool/registry_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

using namespace hive_test;

namespace {

// In these tests code 0 is success, 1 a command that failed, and 2 a command line that was
// refused, such as an unknown command.
struct Result {
    int code;
    std::string out, err;
};

Result RunTool(const std::filesystem::path& hive, std::vector<std::string> args,
               std::optional<std::string> stdinLine = std::nullopt) {
    // args is a by-value copy, so callers pass just the command and its operands.
    args.insert(args.begin(), {"--hive", hive.string()});
    std::ostringstream out, err;
    // The callback returns the same line however often it is called; nullopt stands for an empty
    // standard input.
    const int code = registry_tool::Run(
        args, [&]() -> std::optional<std::string> { return stdinLine; }, out, err);
    return {code, out.str(), err.str()};
}

TEST(RegistryTool, SecretsComeFromStandardInputAndAreNeverShown) {
    TempDir dir;
    const auto hive = dir.Path() / "hive.reg";
    // On the command line a password is refused before anything is written.
    Result r = RunTool(hive, {"set", "HKCU\\Varda\\SubStation", "Password", "hunter2"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(hive));

    // With no value argument, the tool takes the value from the callback.
    r = RunTool(hive, {"set", "HKEY_CURRENT_USER\\Varda\\SubStation", "Password"}, "hunter2");
    ASSERT_EQ(r.code, 0) << r.err;
    r = RunTool(hive, {"set", "Varda\\SubStation", "Provider", "SQLOLEDB"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RunTool(hive, {"set", "Varda\\SubStation", "User"}).code,
              1);  // nothing on standard input

    // Read through the registry class, because the tool's own list hides the password.
    platform::TRegistry registry(platform::KEY_READ, hive);
    ASSERT_TRUE(registry.OpenKey(u"Varda\\SubStation", false));
    EXPECT_EQ(registry.ReadString(u"Password"), u"hunter2");
    EXPECT_EQ(registry.ReadString(u"Provider"), u"SQLOLEDB");

    r = RunTool(hive, {"list", "Varda\\SubStation"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "[HKEY_CURRENT_USER\\Varda\\SubStation]\n  Password  REG_SZ  (hidden)\n  Provider  "
              "REG_SZ  SQLOLEDB\n");
    r = RunTool(hive, {"list"});
    // Only direct subkeys are listed, so SubStation does not appear under Varda.
    EXPECT_EQ(r.out, "[HKEY_CURRENT_USER]\n  Varda\\\n");
}

TEST(RegistryTool, ImportsAWindowsExport) {
    TempDir dir;
    const auto hive = dir.Path() / "hive.reg";
    const auto exported = dir.Path() / "settings.reg";
    // Backslashes are escaped twice: the literal's four are two in the file, and the import turns
    // those into the one in SRV\SQL.
    WriteBytes(
        exported,
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                  u"[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n\"ServerName\"=\"SRV\\\\SQL\"\r\n"
                  u"\"Retries\"=dword:00000003\r\n\r\n"
                  u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"a\"=\"b\"\r\n"));
    Result r = RunTool(hive, {"import", exported.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "skipped 1 key(s) outside HKEY_CURRENT_USER\n");
    r = RunTool(hive, {"list", "Varda\\SubStation"});
    EXPECT_EQ(r.out,
              "[HKEY_CURRENT_USER\\Varda\\SubStation]\n  ServerName  REG_SZ  SRV\\SQL\n"
              "  Retries  REG_DWORD  0x3 (3)\n");

    // A file that cannot be read changes nothing.
    const std::string before = ReadBytes(hive);
    WriteBytes(exported, "Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"x\"=dword:\n");
    r = RunTool(hive, {"import", exported.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(hive), before);
    EXPECT_EQ(RunTool(hive, {"list", "No\\Such"}).code, 1);
    EXPECT_EQ(RunTool(hive, {"frobnicate"}).code, 2);
}

TEST(RegistryTool, KeysOfOtherRootsAreRefusedAndNothingIsWritten) {
    TempDir dir;
    const auto hive = dir.Path() / "hive.reg";
    for (const char* key : {"HKLM\\Software\\Varda", "HKEY_LOCAL_MACHINE\\Software",
                            "hkey_users\\S-1-5", "HKCR", "HKU\\x", "HKEY_CURRENT_CONFIG\\x"}) {
        SCOPED_TRACE(key);
        // Provider is accepted on the command line elsewhere, so the key alone causes this
        // failure.
        Result r = RunTool(hive, {"set", key, "Provider", "SQLite"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("only HKEY_CURRENT_USER is available"), std::string::npos) << r.err;
        r = RunTool(hive, {"list", key});
        EXPECT_EQ(r.code, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(hive));
    // The current user's own root, in either spelling, and a plain path are its keys.
    for (const char* key : {"hkcu\\A", "HKEY_CURRENT_USER\\B", "C\\HKLM"})
        EXPECT_EQ(RunTool(hive, {"set", key, "v", "1"}).code, 0) << key;
    // A root name counts only as the first path component: C\HKLM is stored under C.
    EXPECT_EQ(RunTool(hive, {"list"}).out, "[HKEY_CURRENT_USER]\n  A\\\n  B\\\n  C\\\n");
}

TEST(RegistryTool, AnImportIsReadOnlyFromARegularFile) {
    TempDir dir;
    const auto hive = dir.Path() / "hive.reg";
    const auto fifo = dir.Path() / "import.reg";
    // Must succeed, or the first case would test a missing file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string File;
        const char* Reason;
    };
    for (const Case& c : {Case{fifo.string(), "not a regular file"},  // would wait for a writer
                          Case{"/dev/zero", "not a regular file"},    // would never end
                          Case{(dir.Path() / "missing.reg").string(), "no such file"}}) {
        const Result r = RunTool(hive, {"import", c.File});
        EXPECT_EQ(r.code, 1) << c.File;
        // All three cases return 1; only the message tells them apart.
        EXPECT_NE(r.err.find(c.Reason), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(hive));
}

}  // namespace
