#pragma once

#include "platform/registry_value.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One hive in the text format of registry exports ("Windows Registry Editor Version 5.00" or
// "REGEDIT4"; UTF-16LE with BOM, or UTF-8 with or without BOM), kept line for line: edits touch
// only the lines of what they change, so comments, layout and unrelated keys stay byte for byte as
// read. Key paths are relative to HKEY_CURRENT_USER ("Varda\SubStation"; "" is the hive's root) and
// compared without regard to ASCII case. Sections of other roots are kept but not read.
// Deletions in the file ("[-KEY]", "name"=-) apply in file order, as an import applies them.
class THiveDocument {
public:
    enum class TEncoding { Utf16LE, Utf8, Utf8Bom };

    struct TKey {
        std::u16string Path;  // as first written
        std::vector<std::pair<std::u16string, TRegistryValue>> Values;
    };

    // A new hive, written as the registry editor writes exports: version 5, UTF-16LE with BOM,
    // CRLF.
    THiveDocument();

    // False with a message naming the line for anything that is not a well-formed file. An empty
    // file reads as an empty hive.
    static bool TryParse(std::string_view bytes, THiveDocument& document, std::u16string& error);
    std::string Serialize() const;

    TEncoding Encoding() const { return FEncoding; }
    bool IsRegedit4() const { return FRegedit4; }

    const TKey* FindKey(std::u16string_view path) const;
    bool KeyExists(std::u16string_view path) const { return FindKey(path) != nullptr; }
    const TRegistryValue* FindValue(std::u16string_view path, std::u16string_view name) const;
    // Direct sub-key names of path, in file order.
    std::vector<std::u16string> SubKeyNames(std::u16string_view path) const;
    // Every key, parents before children, in file order.
    std::vector<const TKey*> Keys() const;

    // Edits. Paths must be well-formed (no empty component); raise std::invalid_argument otherwise.
    bool CreateKey(std::u16string_view path);  // false when it exists already
    void SetValue(std::u16string_view path, std::u16string_view name, const TRegistryValue& value);
    bool DeleteValue(std::u16string_view path, std::u16string_view name);
    bool DeleteKey(std::u16string_view path);  // with its sub-keys; never the root
    // Applies another file's keys, values and deletions in its order, as an import does. Returns
    // how many sections of other roots were skipped.
    std::size_t Import(const THiveDocument& other);

    static bool IsValidPath(std::u16string_view path);

private:
    enum class TItemKind { Raw, Section, Value };
    struct TItem {
        TItemKind Kind = TItemKind::Raw;
        std::u16string Text;  // the physical lines with their own line ends
        // Section
        bool Foreign = false;
        bool Deletion = false;
        std::u16string Path;
        // Value
        std::u16string Name;
        std::optional<TRegistryValue> Value;  // empty for a deletion
    };
    struct TKeyState {
        TKey Key;
        std::size_t LastSection = 0;                       // item of the last live section header
        std::map<std::u16string, std::size_t> ValueItems;  // folded name -> item that set it
    };

    void Rebuild();
    std::u16string ValueText(std::u16string_view name, const TRegistryValue& value) const;
    std::u16string SectionText(std::u16string_view path) const;
    void EnsureEndsWithLineEnd();
    TItem ValueItem(std::u16string_view path, std::u16string_view name,
                    const TRegistryValue& value) const;
    void AppendSection(std::u16string_view path, std::optional<TItem> value);
    std::size_t SectionEnd(std::size_t header) const;  // first item after the section's last value
    void EnsureParentExists(std::u16string_view path);

    TEncoding FEncoding = TEncoding::Utf16LE;
    bool FRegedit4 = false;
    std::u16string FLineEnd = u"\r\n";
    std::vector<TItem> FItems;
    std::map<std::u16string, TKeyState> FKeys;  // by folded path
    std::vector<std::u16string> FKeyOrder;      // folded paths in order of creation
};

}  // namespace platform
