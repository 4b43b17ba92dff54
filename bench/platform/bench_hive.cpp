// Reading and importing hives grows linearly with their size: one key with many values, many
// keys, and keys at the registry's greatest depth. The peer is the least any reader must do with
// the same bytes: decode the UTF-16 text and find its lines.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/hive_document.h"

namespace {

using platform::THiveDocument;

// Writes the byte order mark FF FE and then each code unit low byte first, so the bytes are
// little-endian on any host: u'A' (0x0041) becomes 41 00. A surrogate pair passes through as two
// units. The reserve is exact, two bytes for the mark and two per unit.
std::string Utf16File(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    out.reserve(2 + text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The digits and the minus sign are ASCII, so widening each char to char16_t gives the right
// UTF-16 text.
std::u16string Number(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

const std::u16string kHeader = u"Windows Registry Editor Version 5.00\r\n\r\n";

// Puts one key line first and count distinct names under it, so no value replaces another. A count
// of 2 gives "Value0"="text 0" and "Value1"="text 1".
std::string ManyValues(std::int64_t count) {
    std::u16string text = kHeader + u"[HKEY_CURRENT_USER\\Varda\\SubStation]\r\n";
    for (std::int64_t i = 0; i < count; ++i)
        text += u"\"Value" + Number(i) + u"\"=\"text " + Number(i) + u"\"\r\n";
    return Utf16File(text);
}

// Each key holds one string and one dword. The import benchmarks depend on this text: one rewrites
// the word Key to make other names, the other deletes by the same paths and the value name A.
std::string ManyKeys(std::int64_t count) {
    std::u16string text = kHeader;
    for (std::int64_t i = 0; i < count; ++i)
        text += u"[HKEY_CURRENT_USER\\Varda\\Key" + Number(i) +
                u"]\r\n\"A\"=\"1\"\r\n"
                u"\"B\"=dword:00000002\r\n\r\n";
    return Utf16File(text);
}

// Each key 512 levels of 255-character names, the deepest and longest the registry allows.
std::string DeepKeys(std::int64_t count) {
    std::u16string path;
    // Deep with its number is already one level, so the loop starts at 1 and adds the other
    // MaxKeyDepth - 1.
    for (std::size_t level = 1; level < THiveDocument::MaxKeyDepth; ++level)
        path += u"\\" + std::u16string(THiveDocument::MaxKeyNameLength - 8, u'k');
    std::u16string text = kHeader;
    // The number stands in the first name below the root, so no two keys share a parent there and
    // each brings its whole chain of levels.
    for (std::int64_t i = 0; i < count; ++i)
        text += u"[HKEY_CURRENT_USER\\Deep" + Number(i) + path + u"]\r\n";
    return Utf16File(text);
}

// The input is made before the loop and stays out of the time. Each iteration parses into a new
// document, whose destruction is timed as well.
void Parse(benchmark::State& state, std::string (*make)(std::int64_t)) {
    const std::string bytes = make(state.range(0));
    for (auto _ : state) {
        THiveDocument doc;
        std::u16string error;
        if (!THiveDocument::TryParse(bytes, doc, error))
            state.SkipWithError("does not parse");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Gives the n against which Complexity(oN) fits the times.
    state.SetComplexityN(state.range(0));
}

void Peer(benchmark::State& state, std::string (*make)(std::int64_t)) {
    const std::string bytes = make(state.range(0));
    for (auto _ : state) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Starts at 2 to step over the byte order mark. The casts to unsigned char matter where
        // char is signed: a low byte of 0xE9 would otherwise extend its sign and overwrite the
        // high byte.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        std::size_t lines = 0;
        for (std::size_t at = text.find(u'\n'); at != std::u16string::npos;
             at = text.find(u'\n', at + 1))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetComplexityN(state.range(0));
}

void BM_ParseManyValues(benchmark::State& state) {
    Parse(state, ManyValues);
}
void BM_PeerManyValues(benchmark::State& state) {
    Peer(state, ManyValues);
}
void BM_ParseManyKeys(benchmark::State& state) {
    Parse(state, ManyKeys);
}
void BM_ParseDeepKeys(benchmark::State& state) {
    Parse(state, DeepKeys);
}
void BM_PeerDeepKeys(benchmark::State& state) {
    Peer(state, DeepKeys);
}

// Importing a file of count keys into a hive that already holds as many others.
void BM_ImportManyKeys(benchmark::State& state) {
    THiveDocument base;
    THiveDocument import;
    std::u16string error;
    THiveDocument::TryParse(ManyKeys(state.range(0)), base, error);
    std::string other = ManyKeys(state.range(0));
    // The length 6 is passed because the pattern contains zero bytes and would otherwise end after
    // K. HKEY does not match, its letters being capitals. Only the low byte of K changes, so Key12
    // becomes Ney12 and the file keeps its size.
    for (std::size_t at = other.find("K\0e\0y\0", 0, 6); at != std::string::npos;
         at = other.find("K\0e\0y\0", at + 6, 6))
        other[at] = 'N';  // other keys, so that each import creates them
    THiveDocument::TryParse(other, import, error);
    for (auto _ : state) {
        // Import changes the hive, so each iteration needs a new copy, or the second would find
        // the keys already there. The copy is part of the time.
        THiveDocument hive = base;
        hive.Import(import);
        benchmark::DoNotOptimize(hive);
    }
    state.SetComplexityN(state.range(0));
}

void BM_ImportManyValues(benchmark::State& state) {
    THiveDocument import;
    std::u16string error;
    THiveDocument::TryParse(ManyValues(state.range(0)), import, error);
    for (auto _ : state) {
        // Starts empty, so every import creates the key and all its values.
        THiveDocument hive;
        hive.Import(import);
        benchmark::DoNotOptimize(hive);
    }
    state.SetComplexityN(state.range(0));
}

// Importing a file that deletes every key of a hive of count keys, half of them after deleting a
// value: each deletion edits the lines in place.
void BM_ImportDeletions(benchmark::State& state) {
    THiveDocument base;
    THiveDocument import;
    std::u16string error;
    THiveDocument::TryParse(ManyKeys(state.range(0)), base, error);
    std::u16string text = kHeader;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // Odd keys are first opened to delete A and then deleted whole; even keys are only
        // deleted. Key0 gets one block, Key1 two.
        if (i % 2 != 0)
            text += u"[HKEY_CURRENT_USER\\Varda\\Key" + Number(i) + u"]\r\n\"A\"=-\r\n\r\n";
        text += u"[-HKEY_CURRENT_USER\\Varda\\Key" + Number(i) + u"]\r\n\r\n";
    }
    THiveDocument::TryParse(Utf16File(text), import, error);
    for (auto _ : state) {
        THiveDocument hive = base;
        hive.Import(import);
        // The path is given without HKEY_CURRENT_USER. Only the first key is looked up, which
        // keeps the check's share of the time small.
        if (hive.KeyExists(u"Varda\\Key0"))
            state.SkipWithError("a key was not deleted");
        benchmark::DoNotOptimize(hive);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_ParseManyValues)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerManyValues)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyKeys)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
// The counts are small because each key line alone carries MaxKeyDepth names.
BENCHMARK(BM_ParseDeepKeys)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDeepKeys)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportManyKeys)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportManyValues)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ImportDeletions)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
