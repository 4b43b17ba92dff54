#pragma once

#include "platform/registry_value.h"

#include <cstddef>
#include <cstdint>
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
    THiveDocument(const THiveDocument& other) = default;
    THiveDocument& operator=(const THiveDocument& other) = default;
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
    static constexpr std::uint32_t NoIndex = static_cast<std::uint32_t>(-1);
    // A run of code units in the document's text arena.
    struct TSpan {
        std::uint32_t Begin = 0;
        std::uint32_t Size = 0;
    };
    enum class TItemKind : std::uint8_t { Raw, Section, Value };
    // Items live in one vector, in file order through Next, so that an index stays valid while
    // lines are inserted; a removed item is left in place as an empty Raw item.
    struct TItem {
        TSpan Text;  // the physical lines with their own line ends
        TSpan Name;  // a section's path, a value's name
        std::uint32_t Next = NoIndex;
        std::uint32_t Prev = NoIndex;
        // The previous live section of the same key, or the previous line that set the same
        // value of the key: what a deletion must remove.
        std::uint32_t PrevSame = NoIndex;
        TItemKind Kind = TItemKind::Raw;
        bool Foreign = false;
        bool Deletion = false;  // "[-KEY]" or "name"=-
    };
    class TParser;
    // Open addressing over entries named by a folded name; the caller compares names, so the
    // index holds no copy of them. Only keys with many sub-keys or values use one.
    class TNameIndex {
    public:
        static constexpr std::size_t MinEntries = 8;
        bool Empty() const { return FSlots.empty(); }
        template <class TEqual>
        std::uint32_t Find(std::uint32_t hash, TEqual equal) const;
        void Insert(std::uint32_t hash, std::uint32_t entry);
        void Erase(std::uint32_t hash, std::uint32_t entry);
        void Clear() {
            FSlots.clear();
            FUsed = 0;
        }

    private:
        struct TSlot {
            std::uint32_t Hash = 0;
            std::uint32_t Entry = NoIndex;
        };
        static constexpr std::uint32_t Removed = NoIndex - 1;
        std::vector<TSlot> FSlots;
        std::size_t FUsed = 0;  // live and removed slots
    };
    // Keys form a tree in which each key holds only its own name, so that the cost of a deep key
    // grows with its path, not with the square of it.
    struct TNode {
        TKey Key;
        std::uint32_t Parent = NoIndex;
        std::uint32_t LastSection = NoIndex;  // header of the last live section
        std::uint32_t InsertAfter = NoIndex;  // its last value line, or the header
        // Every section and deletion line of the key, live or not, through PrevSame.
        std::uint32_t AllSections = NoIndex;
        std::uint32_t NamedBy = NoIndex;  // the line that gave the key its name
        // Where the key stands in its parent's Children; a key that comes back after a deletion
        // moves to the end, and its older place is skipped.
        std::uint32_t Slot = 0;
        // A deleted key stays, so that a later deletion of its parent still finds every line
        // that named it.
        bool Alive = true;
        bool HasDeadValues = false;           // while a read removes values
        std::vector<std::uint32_t> Children;  // in order of creation
        // Per entry of Key.Values: the item that named it and the last item that set it; First
        // is NoIndex for a value removed while reading.
        struct TValueLines {
            std::uint32_t First;
            std::uint32_t Last;
        };
        std::vector<TValueLines> ValueLines;
        TNameIndex ChildIndex;  // folded name -> node
        TNameIndex ValueIndex;  // folded name -> entry of Key.Values
    };

    std::u16string_view View(TSpan span) const { return {FText.data() + span.Begin, span.Size}; }
    TSpan Append(std::u16string_view text);
    std::uint32_t PushItem(const TItem& item);
    std::uint32_t InsertItem(std::uint32_t after, const TItem& item);
    void Blank(std::uint32_t item);
    void Apply(std::uint32_t item, std::u16string_view name, std::uint32_t& current,
               TRegistryValue* value, bool deferCompaction);
    std::uint32_t Ensure(std::u16string_view path, std::uint32_t item, bool revive);
    bool RenameParents(std::uint32_t node);
    void Rebuild();
    bool IsChildAt(const TNode& parent, std::size_t slot) const {
        return FNodes[parent.Children[slot]].Slot == slot;
    }
    std::uint32_t FindNode(std::u16string_view path) const;
    std::uint32_t FindChild(std::uint32_t node, std::u16string_view name) const;
    std::uint32_t FindValueEntry(const TNode& node, std::u16string_view name) const;
    void IndexValue(TNode& node, std::uint32_t entry);
    void Kill(std::uint32_t node);
    void Compact(TNode& node);
    void RemoveValueEntry(TNode& node, std::uint32_t entry);
    std::u16string ValueText(std::u16string_view name, const TRegistryValue& value) const;
    std::u16string SectionText(std::u16string_view path) const;
    std::uint32_t LastText() const;
    void EnsureEndsWithLineEnd();
    TItem ValueItem(std::u16string_view name, const TRegistryValue& value, TRegistryValue& parsed);
    TRegistryValue ValueOf(const TItem& item) const;
    void AppendSection(std::u16string_view path, TItem* valueItem, TRegistryValue* value);
    void EnsureParentExists(std::u16string_view path);

    TEncoding FEncoding = TEncoding::Utf16LE;
    bool FRegedit4 = false;
    std::u16string FLineEnd = u"\r\n";
    std::u16string FText;       // every item's text and names; edits append, nothing moves
    std::vector<TItem> FItems;  // item 0 is the first line
    std::uint32_t FLastItem = NoIndex;
    std::vector<TNode> FNodes;  // node 0 is the root; dead nodes stay
};

}  // namespace platform
