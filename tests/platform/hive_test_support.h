/*
 * Helpers for tests that check hive files byte by byte: they build the encoded content, write and
 * read it unchanged, and give each test a folder of its own.
 */
#pragma once

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace hive_test {

// Bytes of a file as the registry editor writes it: UTF-16LE with BOM. text is UTF-8 here.
inline std::string Utf16File(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        // Low byte first: u'V' (0x0056) becomes 56 00.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir() {
        // Null outside a running test, so a TempDir has to be created inside a test body.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FPath =
            std::filesystem::temp_directory_path() / ("hive_" + std::to_string(::getpid()) + "_" +
                                                      info->test_suite_name() + "_" + info->name());
        // Clears what a crashed run with the same process id may have left.
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TempDir() { std::filesystem::remove_all(FPath); }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

}  // namespace hive_test
