// The hive parser on any bytes: no crash, and what it accepts it writes back byte for byte, and
// edits on it read back as made.
#include "platform/hive_document.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using platform::THiveDocument;
using platform::TRegistryValue;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

THiveDocument Reparse(const THiveDocument& doc) {
    THiveDocument again;
    std::u16string error;
    Check(THiveDocument::TryParse(doc.Serialize(), again, error));
    return again;
}

// Every key from the root with its values in order: what a reader of the document can see.
std::u16string Dump(const THiveDocument& doc) {
    std::u16string out;
    std::vector<std::u16string> pending{u""};
    while (!pending.empty()) {
        const std::u16string path = pending.back();
        pending.pop_back();
        const THiveDocument::TKey* key = doc.FindKey(path);
        Check(key != nullptr);
        out += u"[" + path + u"]\n";
        for (const auto& [name, value] : key->Values) {
            out += name + u"=" + static_cast<char16_t>(value.Type & 0xFFFF);
            for (std::uint8_t b : value.Data)
                out += static_cast<char16_t>(b);
            out += u"\n";
        }
        for (const auto& child : doc.SubKeyNames(path))
            pending.push_back(path.empty() ? child : path + u"\\" + child);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    THiveDocument doc;
    std::u16string error;
    if (!THiveDocument::TryParse(bytes, doc, error)) {
        Check(!error.empty());
        return 0;
    }
    // A file with no text at all (empty, or a byte order mark alone) reads as a new hive.
    if (bytes != "" && bytes != "\xFF\xFE" && bytes != "\xEF\xBB\xBF")
        Check(doc.Serialize() == bytes);

    // Every key that reads has its values where the parser put them, also after a fresh read.
    const THiveDocument again = Reparse(doc);
    Check(again.Keys().size() == doc.Keys().size());
    Check(Dump(again) == Dump(doc));

    THiveDocument edited = doc;
    edited.CreateKey(u"Varda\\SubStation");
    edited.SetValue(u"Varda\\SubStation", u"Provider", TRegistryValue::String(u"SQLite"));
    edited.SetValue(u"Varda\\SubStation", u"Blob",
                    TRegistryValue{platform::REG_BINARY, std::vector<std::uint8_t>(40, 7)});
    // The edits update the document in place; it must hold what a fresh read of its text gives.
    THiveDocument read = Reparse(edited);
    Check(Dump(read) == Dump(edited));
    const TRegistryValue* provider = read.FindValue(u"varda\\substation", u"PROVIDER");
    Check(provider && provider->Text() == u"SQLite");
    Check(read.DeleteKey(u"Varda"));
    Check(!Reparse(read).KeyExists(u"Varda\\SubStation"));

    // Deletions too work in place: delete each key's first value, then each key, in turn, and
    // compare with a fresh read after every step.
    std::vector<std::u16string> paths;
    for (std::vector<std::u16string> pending{u""}; !pending.empty() && paths.size() < 32;) {
        const std::u16string path = pending.back();
        pending.pop_back();
        paths.push_back(path);
        for (const auto& child : doc.SubKeyNames(path))
            pending.push_back(path.empty() ? child : path + u"\\" + child);
    }
    THiveDocument shrinking = doc;
    for (const std::u16string& path : paths) {
        const THiveDocument::TKey* key = shrinking.FindKey(path);
        if (key && !key->Values.empty()) {
            const std::u16string name = key->Values.front().first;
            Check(shrinking.DeleteValue(path, name));
            Check(!shrinking.FindValue(path, name));
            Check(Dump(Reparse(shrinking)) == Dump(shrinking));
        }
    }
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        const bool existed = !path->empty() && shrinking.KeyExists(*path);
        Check(shrinking.DeleteKey(*path) == existed);
        Check(!existed || !shrinking.KeyExists(*path));
        Check(Dump(Reparse(shrinking)) == Dump(shrinking));
    }

    THiveDocument merged;
    merged.Import(doc);
    Check(Dump(Reparse(merged)) == Dump(merged));
    return 0;
}
