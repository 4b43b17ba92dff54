/*
 * Runs one command against a hive file and returns 0 on success, 1 when the work fails and 2 when
 * the command line is refused. Run takes off an optional --hive, turns away keys under other
 * roots, and then picks the command by its name and argument count. List and Set go through a
 * TRegistry on the chosen hive, whereas Import merges a whole document into the hive file.
 * IsSecretName ties the two together: List hides the values it matches and Set refuses them as
 * arguments.
 */
#include "tools/registry-tool/registry_tool.h"

#include "platform/hive_document.h"
#include "platform/hive_file.h"
#include "platform/registry.h"
#include "platform/registry_error.h"
#include "runtime/unicode.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace registry_tool {

namespace {

using runtime::Utf16ToUtf8;
using runtime::Utf8ToUtf16;

const char kUsage[] =
    "usage: registry-tool [--hive FILE] import FILE.reg\n"
    "       registry-tool [--hive FILE] list [KEY]\n"
    "       registry-tool [--hive FILE] set KEY NAME [VALUE]   (no VALUE: read from standard "
    "input)\n"
    "       registry-tool [--hive FILE] path\n";

// "HKEY_CURRENT_USER\A\B", "HKCU\A\B" and "A\B" all name the same key.
std::u16string KeyPath(const std::string& argument) {
    std::u16string key = runtime::Utf8ToUtf16(argument);
    for (std::u16string_view root :
         {std::u16string_view(u"HKEY_CURRENT_USER"), std::u16string_view(u"HKCU")}) {
        // The root must be followed by a backslash or the end of the text, so "HKCU\A" loses its
        // root while a key called "HKCUTools" stays whole.
        if (key.size() >= root.size() &&
            runtime::AsciiEqualNoCase(std::u16string_view(key).substr(0, root.size()), root) &&
            (key.size() == root.size() || key[root.size()] == u'\\')) {
            key.erase(0, root.size());
            break;
        }
    }
    // Outer backslashes go, however many there are, so "HKCU\A\" ends as "A". A bare root ends as
    // empty text, which List shows as the root key.
    while (!key.empty() && key.front() == u'\\')
        key.erase(0, 1);
    while (!key.empty() && key.back() == u'\\')
        key.pop_back();
    return key;
}

// The root another hive would hold ("HKLM", "HKEY_LOCAL_MACHINE\\..."), or empty when argument
// names a key of the current user's hive. Only that hive is backed: a key of another root must
// not quietly land in it.
std::string ForeignRoot(const std::string& argument) {
    // Without a backslash, find gives npos and substr takes the whole argument, so a bare "HKLM"
    // is recognised too.
    const std::string first = argument.substr(0, argument.find('\\'));
    const std::string upper = runtime::AsciiUpperCase(first);
    if (upper == "HKCU" || upper == "HKEY_CURRENT_USER")
        return {};
    // Any other name that begins with HKEY_ counts as a foreign root, even an unknown one; a plain
    // name such as "Software" does not. The root is returned as typed, for the error message.
    if (upper.rfind("HKEY_", 0) == 0 || upper == "HKLM" || upper == "HKCR" || upper == "HKU" ||
        upper == "HKCC" || upper == "HKPD")
        return first;
    return {};
}

// Gives nullptr for a type it does not know; List then prints the number instead.
const char* TypeName(std::uint32_t type) {
    switch (type) {
        case platform::REG_NONE:
            return "REG_NONE";
        case platform::REG_SZ:
            return "REG_SZ";
        case platform::REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case platform::REG_BINARY:
            return "REG_BINARY";
        case platform::REG_DWORD:
            return "REG_DWORD";
        case platform::REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case platform::REG_QWORD:
            return "REG_QWORD";
        default:
            return nullptr;
    }
}

std::string Shown(const platform::TRegistryValue& value) {
    char buffer[64];
    switch (value.Type) {
        case platform::REG_SZ:
        case platform::REG_EXPAND_SZ:
            return runtime::Utf16ToUtf8(value.Text());
        case platform::REG_MULTI_SZ: {
            std::string out;
            for (const auto& text : value.Texts())
                out += (out.empty() ? "" : " | ") + runtime::Utf16ToUtf8(text);
            return out;
        }
        case platform::REG_DWORD:
        case platform::REG_QWORD:
            // The data is read as a number only when its size fits the type: a REG_DWORD of 16
            // shows as "0x10 (16)". One with three bytes falls through to the hex dump, for
            // example "01 02 03".
            if (value.Data.size() == (value.Type == platform::REG_DWORD ? 4u : 8u)) {
                std::snprintf(buffer, sizeof buffer, "0x%llx (%llu)",
                              static_cast<unsigned long long>(value.Number()),
                              static_cast<unsigned long long>(value.Number()));
                return buffer;
            }
            [[fallthrough]];
        default: {
            std::string out;
            for (std::uint8_t b : value.Data) {
                std::snprintf(buffer, sizeof buffer, "%s%02x", out.empty() ? "" : " ", b);
                out += buffer;
            }
            return out;
        }
    }
}

int List(platform::TRegistry& registry, const std::u16string& key, std::ostream& out,
         std::ostream& err) {
    // KeyPath has removed the outer backslashes, so exactly one is put in front here.
    if (!registry.OpenKeyReadOnly(u"\\" + key)) {
        err << "registry-tool: cannot open HKEY_CURRENT_USER" << (key.empty() ? "" : "\\")
            << runtime::Utf16ToUtf8(key) << ": " << runtime::Utf16ToUtf8(registry.LastError())
            << "\n";
        return 1;
    }
    out << "[HKEY_CURRENT_USER" << (key.empty() ? "" : "\\") << runtime::Utf16ToUtf8(key) << "]\n";
    for (const auto& name : registry.GetKeyNames())
        out << "  " << runtime::Utf16ToUtf8(name) << "\\\n";
    for (const auto& name : registry.GetValueNames()) {
        const auto value = registry.ReadValue(name);
        const char* type = TypeName(value->Type);
        // Declared outside the if because type may point into it until the line is printed.
        char other[32];
        if (!type) {
            std::snprintf(other, sizeof other, "REG_0x%x", value->Type);
            type = other;
        }
        // The value with an empty name is shown as (Default). A secret keeps its name and type in
        // the listing; just its data is replaced.
        out << "  " << (name.empty() ? std::string("(Default)") : runtime::Utf16ToUtf8(name))
            << "  " << type << "  "
            << (IsSecretName(name) ? std::string("(hidden)") : Shown(*value)) << "\n";
    }
    return 0;
}

int Import(const std::filesystem::path& hive, const std::string& file, std::ostream& out,
           std::ostream& err) {
    // Read as a hive is read: a regular file within the hive's size limit, else a clear error.
    // (A missing hive reads as an empty one; a missing import is a mistake.)
    std::error_code ec;
    // symlink_status looks at the link and not at its target, so a dangling link passes this test
    // and is left for Load to judge.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        err << "registry-tool: cannot read " << file << ": no such file\n";
        return 1;
    }
    // The import is loaded in full before the target hive is touched, so a file that fails to load
    // changes nothing there.
    platform::THiveDocument import;
    std::u16string error;
    if (!platform::THiveFile(file).Load(import, error)) {
        err << "registry-tool: " << runtime::Utf16ToUtf8(error) << "\n";
        return 1;
    }
    // Filled inside the callback and reported after Modify has succeeded. Skipped keys are
    // mentioned but do not make the import fail.
    std::size_t skipped = 0;
    platform::THiveFile target(hive);
    if (!target.Modify(
            [&](platform::THiveDocument& doc) {
                skipped = doc.Import(import);
                return true;
            },
            error)) {
        err << "registry-tool: " << runtime::Utf16ToUtf8(error) << "\n";
        return 1;
    }
    if (skipped > 0)
        out << "skipped " << skipped << " key(s) outside HKEY_CURRENT_USER\n";
    return 0;
}

// Expects two or three arguments, which Run has checked: the key, the name and perhaps the value.
int Set(platform::TRegistry& registry, const std::vector<std::string>& args,
        const TSecretReader& readSecret, std::ostream& err) {
    const std::u16string key = KeyPath(args[0]);
    const std::u16string name = runtime::Utf8ToUtf16(args[1]);
    std::u16string value;
    if (args.size() == 3) {
        // Refused before the key is opened, so the attempt creates nothing.
        if (IsSecretName(name)) {
            err << "registry-tool: give the value of " << args[1]
                << " on standard input, not on the command line (it would be visible to other "
                   "users)\n";
            return 2;
        }
        value = runtime::Utf8ToUtf16(args[2]);
    } else {
        // The value is read before OpenKey, which may create the key; input that ends early
        // therefore leaves no new empty key behind.
        std::optional<std::string> line = readSecret();
        if (!line) {
            err << "registry-tool: no value on standard input\n";
            return 1;
        }
        value = runtime::Utf8ToUtf16(*line);
        // The UTF-8 copy is no longer needed once converted, so it is wiped at once; value itself
        // is wiped at the end.
        runtime::SecureWipe(*line);
    }
    // The result is kept here instead of returned on the spot, so that a failed open and a caught
    // write error both still reach the wipe of value.
    int code = 0;
    if (!registry.OpenKey(u"\\" + key, true)) {
        err << "registry-tool: cannot open or create the key: "
            << runtime::Utf16ToUtf8(registry.LastError()) << "\n";
        code = 1;
    } else {
        try {
            registry.WriteString(name, value);
        } catch (const platform::ERegistryException& e) {
            err << "registry-tool: " << e.what();
            if (!registry.LastError().empty())
                err << ": " << runtime::Utf16ToUtf8(registry.LastError());
            err << "\n";
            code = 1;
        }
    }
    runtime::SecureWipe(value);
    return code;
}

}  // namespace

// Ignores the case of ASCII letters. "password" and "secret" count anywhere in the name, but "pwd"
// must be the whole of it: "DbPassword" and "PWD" match, "MyPwd" does not.
bool IsSecretName(std::u16string_view name) {
    std::u16string lower(name);
    for (auto& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return lower.find(u"password") != std::u16string::npos || lower == u"pwd" ||
           lower.find(u"secret") != std::u16string::npos;
}

int Run(const std::vector<std::string>& arguments, const TSecretReader& readSecret,
        std::ostream& out, std::ostream& err) {
    std::vector<std::string> args = arguments;
    std::filesystem::path hive = platform::THiveFile::DefaultPath();
    // A lone --hive without a file is not taken off; it is then read as a command, matches none
    // and ends in the usage text.
    if (args.size() >= 2 && args[0] == "--hive") {
        hive = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    // Copied before the erase, which would move the next argument into its place. From here on
    // args holds just the command's own arguments, and the counts below rely on that.
    const std::string command = args[0];
    args.erase(args.begin());
    platform::TRegistry registry(platform::KEY_ALL_ACCESS, hive);
    if (command == "path" && args.empty()) {
        out << hive.string() << "\n";
        return 0;
    }
    // This must come before KeyPath, which knows only the current user's root and would keep
    // "HKLM\A" as an ordinary key path.
    if ((command == "list" || command == "set") && !args.empty()) {
        if (const std::string root = ForeignRoot(args[0]); !root.empty()) {
            err << "registry-tool: only HKEY_CURRENT_USER is available, not " << root << "\n";
            return 1;
        }
    }
    if (command == "import" && args.size() == 1)
        return Import(hive, args[0], out, err);
    if (command == "list" && args.size() <= 1)
        return List(registry, args.empty() ? std::u16string() : KeyPath(args[0]), out, err);
    if (command == "set" && (args.size() == 2 || args.size() == 3))
        return Set(registry, args, readSecret, err);
    // A known command with the wrong number of arguments ends here too, such as import without a
    // file.
    err << kUsage;
    return 2;
}

}  // namespace registry_tool
