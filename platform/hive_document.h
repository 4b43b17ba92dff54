#pragma once

#include "platform/registry_value.h"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
        std::u16string Name;  // the key's own name, as first written ("" for the root)
        std::vector<std::pair<std::u16string, TRegistryValue>> Values;
    };

    // The registry's own limits; a file beyond them is malformed. They also bound what a single
    // line can cost.
    static constexpr std::size_t MaxKeyNameLength = 255;
    static constexpr std::size_t MaxKeyDepth = 512;

    // A new hive, written as the registry editor writes exports: version 5, UTF-16LE with BOM,
    // CRLF.
    THiveDocument();
    THiveDocument(const THiveDocument& other);
    THiveDocument& operator=(const THiveDocument& other);
    THiveDocument(THiveDocument&&) noexcept = default;
    THiveDocument& operator=(THiveDocument&&) noexcept = default;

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
    // Every key, parents before children, in order of creation.
    std::vector<const TKey*> Keys() const;

    // Edits. Paths must be well-formed (no empty component); raise std::invalid_argument otherwise.
    bool CreateKey(std::u16string_view path);  // false when it exists already
    void SetValue(std::u16string_view path, std::u16string_view name, const TRegistryValue& value);
    bool DeleteValue(std::u16string_view path, std::u16string_view name);
    bool DeleteKey(std::u16string_view path);  // with its sub-keys; never the root
    // Applies another file's keys, values and deletions in its order, as an import does. Returns
    // how many sections of other roots were skipped.
    std::size_t Import(const THiveDocument& other);

    // No empty part, no line break or NUL, within MaxKeyNameLength and MaxKeyDepth.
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
    class TParser;
    using TItemList = std::list<TItem>;  // stable positions: keys remember where they are
    using TItemPos = TItemList::iterator;
    static constexpr std::size_t NoNode = static_cast<std::size_t>(-1);
    // Keys form a tree in which each key holds only its own name, so that the cost of a deep key
    // grows with its path, not with the square of it.
    struct TNode {
        TKey Key;
        std::size_t Parent = NoNode;
        bool Alive = true;
        std::vector<std::size_t> Children;                            // in order of creation
        std::unordered_map<std::u16string, std::size_t> ChildByName;  // folded name -> node
        std::unordered_map<std::u16string, std::size_t> ValueIndex;   // folded -> in Key.Values
        // Per entry of Key.Values: the item that named it, and the last item that set it.
        std::vector<TItemPos> ValueFirst;
        std::vector<TItemPos> ValueLast;
        std::vector<char> ValueDead;  // per entry, while a read removes values
        bool HasSection = false;
        TItemPos LastSection;  // header of the last live section
        TItemPos InsertAfter;  // its last value line, or the header
    };

    void Rebuild();
    void Apply(TItemPos item, std::size_t& current, bool deferCompaction);
    std::size_t Ensure(std::u16string_view path);
    std::size_t FindNode(std::u16string_view path) const;
    void Kill(std::size_t node);
    void Compact(TNode& node);
    std::u16string ValueText(std::u16string_view name, const TRegistryValue& value) const;
    std::u16string SectionText(std::u16string_view path) const;
    void EnsureEndsWithLineEnd();
    TItem ValueItem(std::u16string_view path, std::u16string_view name,
                    const TRegistryValue& value) const;
    void AppendSection(std::u16string_view path, std::optional<TItem> value);
    void EnsureParentExists(std::u16string_view path);

    TEncoding FEncoding = TEncoding::Utf16LE;
    bool FRegedit4 = false;
    std::u16string FLineEnd = u"\r\n";
    TItemList FItems;
    std::vector<TNode> FNodes;  // node 0 is the root; dead nodes stay until the next rebuild
};

}  // namespace platform
