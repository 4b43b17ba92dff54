// report-demo-db: writes the demo substation database, and optionally the per-user hive file
// whose connection settings open it with the SQLite provider.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "report/demo/demo_database.h"

namespace {

// Goes to standard output when help was asked for and to standard error after a mistake.
void Usage(std::FILE* to) {
    std::fputs(
        "usage: report-demo-db [--output FILE] [--breakers N] [--years N] [--seed N] "
        "[--hive FILE]\n"
        "  --output FILE   database file to write (default demo.db)\n"
        "  --breakers N    number of breakers (default 300)\n"
        "  --years N       years of operations and readings (default 5)\n"
        "  --seed N        random seed (default 1)\n"
        "  --hive FILE     also write a hive file whose Provider, DataBase and ServerName\n"
        "                  open the database\n",
        to);
}

// Succeeds only if the whole text is a number that fits T: "12x" fails because end stops at the x,
// and a number too large for T fails with an error code. After "12x" value already holds 12, so
// callers must go by the result.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    report::demo::TDemoOptions options;
    std::string output = "demo.db";
    std::string hive;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            return 0;
        }
        // The help options have been dealt with, so whatever is left must be followed by a value.
        // This is tested before the name is, so an unknown option in last place is told that it
        // needs a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "report-demo-db: %s needs a value\n", argv[i]);
            Usage(stderr);
            return 2;
        }
        // Steps onto the value, which is why the messages below name the option as argv[i - 1]. An
        // option given twice keeps its last value.
        const std::string_view value = argv[++i];
        bool ok = true;
        if (option == "--output") {
            output = value;
        } else if (option == "--hive") {
            hive = value;
        } else if (option == "--breakers") {
            ok = ParseNumber(value, options.Breakers) && options.Breakers >= 0;
        } else if (option == "--years") {
            // The range is tested after parsing has succeeded; 0 and 1001 are both refused.
            ok = ParseNumber(value, options.Years) && options.Years >= 1 && options.Years <= 1000;
        } else if (option == "--seed") {
            ok = ParseNumber(value, options.Seed);
        } else {
            std::fprintf(stderr, "report-demo-db: unknown option %s\n", argv[i - 1]);
            Usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "report-demo-db: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return 2;
        }
    }
    try {
        // The database comes first: if writing it throws, no hive is written that points to it.
        report::demo::WriteDemoDatabase(output, options);
        if (!hive.empty()) {
            // The path is made absolute so that the hive's settings do not depend on the folder a
            // later program starts in.
            report::demo::WriteDemoHive(hive, std::filesystem::absolute(output).string());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "report-demo-db: %s\n", error.what());
        return 1;
    }
    return 0;
}
