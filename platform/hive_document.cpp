/*
 * Keeps the text of a registry file as a document that can be edited and written back. The text
 * lies in one arena; a linked list of items refers to runs of it, and a tree of nodes holds the
 * keys and values that the items give. TryParse decodes the bytes and has TParser push each item
 * and hand it to Apply, which updates the nodes. Edits change items and nodes together, so that
 * the nodes match what reading the items in order would give. Serialize walks the items from item
 * 0, the header line.
 */
#include "platform/hive_document.h"

#include "runtime/unicode.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

// The first line must equal one of these two headers, letter case included; blanks after it are
// ignored.
constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";
// The root that new key lines are written with. Reading also takes its short form HKCU, in any
// letter case.
constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";

// Line ends are not blanks here, so a carriage return inside a line is not trimmed away.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::u16string_view TrimRight(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u16string_view Trim(std::u16string_view s) {
    return TrimRight(TrimLeft(s));
}

char16_t FoldChar(char16_t c) {
    // Folds the letters a to z and nothing else: 'a' (97) becomes 'A' (65). It has to match
    // AsciiEqualNoCase, or an indexed name would be looked for in the wrong slots.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() &&
           runtime::AsciiEqualNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // No digit has this value, so callers test for a negative result.
    return -1;
}

// Reads 1 to maxDigits hex digits as the whole of s.
bool ParseHexNumber(std::u16string_view s, std::size_t maxDigits, std::uint64_t& value) {
    // The length limit also keeps the value from overflowing: the callers allow 2 or 8 digits, far
    // below the 16 that 64 bits hold.
    if (s.empty() || s.size() > maxDigits)
        return false;
    value = 0;
    for (char16_t c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        // A sign or a 0x prefix fails at HexDigit.
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return true;
}

// After a complete value or header only blanks and a comment may follow.
bool OnlyTrailer(std::u16string_view rest) {
    rest = TrimLeft(rest);
    return rest.empty() || rest.front() == u';';
}

// A quoted string with \\ and \" escapes; pos is just after the opening quote and ends after the
// closing one.
bool ReadQuoted(std::u16string_view s, std::size_t& pos, std::u16string& out) {
    out.clear();
    while (pos < s.size()) {
        const char16_t c = s[pos++];
        if (c == u'"')
            return true;
        if (c == u'\\') {
            // A backslash must be followed by a backslash or a quote. Any other escape, or a
            // backslash at the end, makes the string invalid instead of being taken literally.
            if (pos >= s.size() || (s[pos] != u'\\' && s[pos] != u'"'))
                return false;
            out.push_back(s[pos++]);
            continue;
        }
        out.push_back(c);
    }
    // The text ended before a closing quote.
    return false;
}

// Reads bytes separated by commas, with blanks around them allowed. Empty data is valid and gives
// no bytes; a gap as in "01,,02" fails, because ParseHexNumber refuses an empty token.
bool ParseHexBytes(std::u16string_view s, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    s = Trim(s);
    if (!s.empty() && s.front() == u';')
        return true;  // hex: with a comment and no data
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t comma = s.find(u',', pos);
        std::u16string_view token =
            Trim(s.substr(pos, comma == std::u16string_view::npos ? s.npos : comma - pos));
        if (comma == std::u16string_view::npos) {
            // The last token may carry a comment.
            const std::size_t semicolon = token.find(u';');
            if (semicolon != std::u16string_view::npos)
                token = TrimRight(token.substr(0, semicolon));
            // Asking for earlier bytes limits this to a comma that follows data.
            if (token.empty() && !bytes.empty())
                return true;  // a comma before the comment or the end
        }
        std::uint64_t value = 0;
        // One digit is enough for a byte, so "1" gives 1; three digits fail.
        if (!ParseHexNumber(token, 2, value))
            return false;
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (comma == std::u16string_view::npos)
            return true;
        pos = comma + 1;
        if (Trim(s.substr(pos)).empty())
            return true;  // a trailing comma
    }
    return true;
}

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        // The low byte goes first, so 'A' (0x0041) becomes the bytes 41 00.
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// The counterpart of ReadQuoted: it puts a backslash before each backslash and quote, the two
// characters that ReadQuoted accepts after one.
std::u16string Escape(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"')
            out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

std::u16string Hex2(unsigned value) {
    static const char16_t digits[] = u"0123456789abcdef";
    // The high half comes first, so 0x1f gives "1f" and 5 gives "05".
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

std::u16string HexNumber(std::uint64_t value, int minDigits) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    // The loop runs at least once, so 0 still gives one digit. Digits are put in front, lowest
    // first: 31 with minDigits 8 becomes "1f" and is then filled up to "0000001f".
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < minDigits)
        out.insert(out.begin(), u'0');
    return out;
}

std::u16string_view LineEndOf(std::u16string_view text) {
    // The two-character line end is tested first, as its last character alone would match the test
    // below. The results point to literals, so they stay valid when text goes away.
    if (text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n")
        return u"\r\n";
    if (!text.empty() && text.back() == u'\n')
        return u"\n";
    return {};
}

bool ValidName(std::u16string_view name) {
    // The length 3 is given because the set ends with a null character, at which a plain literal
    // would be cut off. A line break in a name would split its line when the file is read again.
    return name.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

// One line of the text; 12 bytes, as a large file has millions of them.
struct TLine {
    // 32-bit offsets suffice because TryParse refuses a text of NoIndex / 2 or more units.
    std::uint32_t Begin;       // in the text
    std::uint32_t ContentEnd;  // before the line end
    std::uint32_t End;         // after the line end
};

// Why path cannot name a key, or nullptr when it can.
const char16_t* PathFault(std::u16string_view path) {
    // The empty path is the root key itself.
    if (path.empty())
        return nullptr;
    if (!ValidName(path))
        return u"a control character in a key name";
    std::size_t start = 0;
    std::size_t depth = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::size_t end = slash == std::u16string_view::npos ? path.size() : slash;
        // Finds a leading, a doubled and a trailing backslash alike: for "a\" the second part
        // starts at 2, which is also where the path ends.
        if (end == start)
            return u"a key name with an empty part";
        if (end - start > THiveDocument::MaxKeyNameLength)
            return u"a key name longer than 255 characters";
        // Counts the parts as they pass, so a path of 512 parts is still accepted and the 513th is
        // refused.
        if (++depth > THiveDocument::MaxKeyDepth)
            return u"a key more than 512 levels deep";
        if (slash == std::u16string_view::npos)
            return nullptr;
        start = slash + 1;
    }
}

// The text of a file: UTF-16LE after a byte order mark, else UTF-8 (with or without one) that
// reads back to the same bytes.
bool DecodeText(std::string_view bytes, THiveDocument::TEncoding& encoding, std::u16string& text,
                std::u16string& error) {
    // The casts matter where char is signed: there the byte 0xFF would compare as -1.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            error = u"odd number of bytes in a UTF-16 file";
            return false;
        }
        encoding = THiveDocument::TEncoding::Utf16LE;
        text.reserve(bytes.size() / 2);
        // Starts after the byte order mark and puts each unit together from its low and high byte.
        // The units are taken as they are, unpaired surrogates included.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return true;
    }
    std::string_view body = bytes;
    encoding = THiveDocument::TEncoding::Utf8;
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = THiveDocument::TEncoding::Utf8Bom;
        body.remove_prefix(3);
    }
    text = runtime::Utf8ToUtf16(body);
    // Only text that reads back to the same bytes can be rewritten without loss.
    if (runtime::Utf16ToUtf8(text) != body) {
        error = u"the file is neither UTF-16LE with a byte order mark nor UTF-8";
        return false;
    }
    return true;
}

std::vector<TLine> SplitLines(std::u16string_view text) {
    std::vector<TLine> lines;
    // Counting the line breaks first lets the vector be allocated once; the extra 1 is for a last
    // line without a line break.
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t nl = text.find(u'\n', pos);
        const std::size_t end = nl == std::u16string::npos ? text.size() : nl + 1;
        std::size_t contentEnd = nl == std::u16string::npos ? text.size() : nl;
        // A carriage return belongs to the line end only directly before a line feed; elsewhere it
        // stays in the content. "a\r\nb" gives the lines (0, 1, 3) and (3, 4, 4), and a text that
        // ends with a line feed gets no empty line after it.
        if (contentEnd > pos && text[contentEnd - 1] == u'\r' && nl != std::u16string::npos)
            --contentEnd;
        lines.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(contentEnd),
                         static_cast<std::uint32_t>(end)});
        pos = end;
    }
    return lines;
}

// FNV-1a over the name with ASCII letters folded, as names compare.
std::uint32_t FoldedHash(std::u16string_view name) {
    std::uint32_t hash = 2166136261u;
    for (char16_t c : name) {
        // The unsigned product wraps at 32 bits, which the hash relies on. Different names can
        // share a hash, so lookups compare the names as well.
        hash = (hash ^ FoldChar(c)) * 16777619u;
    }
    return hash;
}

}  // namespace

// A new document is a version 5 header, an empty line and the root key. The header becomes item 0,
// where the walks over the list begin.
THiveDocument::THiveDocument() {
    TItem header;
    header.Text = Append(std::u16string(kHeader5) + FLineEnd);
    PushItem(header);
    TItem blank;
    blank.Text = Append(FLineEnd);
    PushItem(blank);
    // Node 0 is the root: FindNode and Ensure return it for an empty path, and it has no parent to
    // look up.
    FNodes.emplace_back();
}

bool THiveDocument::IsValidPath(std::u16string_view path) {
    return PathFault(path) == nullptr;
}

THiveDocument::TSpan THiveDocument::Append(std::u16string_view text) {
    // Offsets must stay below NoIndex, the mark for "none". The check comes before the text grows,
    // so a failure changes nothing.
    if (FText.size() + text.size() >= NoIndex)
        throw std::length_error("registry hive too large");
    // A span holds an offset and a length, not a pointer, so it stays valid when the arena moves
    // as it grows.
    const TSpan span{static_cast<std::uint32_t>(FText.size()),
                     static_cast<std::uint32_t>(text.size())};
    FText.append(text);
    return span;
}

// Links the item to the end of the list, whatever links the caller left in it. The returned index
// stays valid through later pushes and insertions, because removed items are emptied and not
// erased.
std::uint32_t THiveDocument::PushItem(const TItem& item) {
    if (FItems.size() >= NoIndex - 1)
        throw std::length_error("registry hive too large");
    const auto index = static_cast<std::uint32_t>(FItems.size());
    FItems.push_back(item);
    FItems.back().Next = NoIndex;
    FItems.back().Prev = FLastItem;
    if (FLastItem != NoIndex)
        FItems[FLastItem].Next = index;
    FLastItem = index;
    return index;
}

std::uint32_t THiveDocument::InsertItem(std::uint32_t after, const TItem& item) {
    // Behind the last item there is no successor to relink, and FLastItem has to move; PushItem
    // does both.
    if (after == FLastItem)
        return PushItem(item);
    if (FItems.size() >= NoIndex - 1)
        throw std::length_error("registry hive too large");
    const auto index = static_cast<std::uint32_t>(FItems.size());
    // The item is stored at the end of the vector but linked in after its predecessor, so file
    // order is given by the links and not by the index.
    FItems.push_back(item);
    FItems.back().Next = FItems[after].Next;
    FItems.back().Prev = after;
    // Must come before the next line, which overwrites the link that leads to the old successor.
    FItems[FItems[after].Next].Prev = index;
    FItems[after].Next = index;
    return index;
}

// Takes an item out of the file without unlinking it: it becomes a raw item without text, so
// Serialize writes nothing for it. Next, Prev and PrevSame keep their values, so walks can pass
// through it.
void THiveDocument::Blank(std::uint32_t item) {
    TItem& it = FItems[item];
    it.Kind = TItemKind::Raw;
    it.Text = {};
    it.Name = {};
    it.Foreign = false;
    it.Deletion = false;
}

// Looks a name up by open addressing: it starts at the slot given by the hash and steps on until
// the entry or an empty slot appears. equal confirms a matching hash by comparing the names
// themselves.
template <class TEqual>
std::uint32_t THiveDocument::TNameIndex::Find(std::uint32_t hash, TEqual equal) const {
    if (FSlots.empty())
        return NoIndex;
    // The table size is a power of two, so the mask does the work of a remainder.
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = FSlots[at];
        if (slot.Entry == NoIndex)
            return NoIndex;
        // A removed slot does not end the search, as the wanted entry may have been placed beyond
        // it.
        if (slot.Entry != Removed && slot.Hash == hash && equal(slot.Entry))
            return slot.Entry;
    }
}

void THiveDocument::TNameIndex::Insert(std::uint32_t hash, std::uint32_t entry) {
    // Keeps at most half of the slots in use, removed ones included, which also guarantees the
    // searches an empty slot to stop at. The first insertion makes 16 slots; the ninth finds (8 +
    // 1) * 2 = 18 > 16 and, with 8 live entries, rebuilds to 64.
    if ((FUsed + 1) * 2 > FSlots.size()) {
        std::vector<TSlot> old;
        old.swap(FSlots);
        std::size_t live = 0;
        // Only live entries are carried over, so a rebuild also clears out the removed marks and
        // may keep the same size.
        for (const TSlot& slot : old)
            live += slot.Entry != NoIndex && slot.Entry != Removed;
        std::size_t size = 16;
        while (size < (live + 1) * 4)
            size *= 2;
        FSlots.assign(size, TSlot{});
        FUsed = 0;
        // These inner calls do not rebuild again: the new table has at least four slots for each
        // entry.
        for (const TSlot& slot : old)
            if (slot.Entry != NoIndex && slot.Entry != Removed)
                Insert(slot.Hash, slot.Entry);
    }
    const std::size_t mask = FSlots.size() - 1;
    std::size_t at = hash & mask;
    // Does not look for an equal entry, so callers search first where a name may already be
    // present.
    while (FSlots[at].Entry != NoIndex)
        at = (at + 1) & mask;
    FSlots[at] = {hash, entry};
    ++FUsed;
}

void THiveDocument::TNameIndex::Erase(std::uint32_t hash, std::uint32_t entry) {
    if (FSlots.empty())
        return;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t at = hash & mask; FSlots[at].Entry != NoIndex; at = (at + 1) & mask) {
        if (FSlots[at].Entry == entry) {
            // The slot is marked instead of emptied, as an empty slot would cut off entries placed
            // after it. FUsed stays as it is, since the slot still lengthens searches.
            FSlots[at].Entry = Removed;
            return;
        }
    }
}

// Reads one file line by line into items; a value's data may continue over further lines. Each
// item is applied to the keys as it is read.
class THiveDocument::TParser {
public:
    // Keeps a view of the text, which must outlive the parser. doc may be null when only ReadValue
    // and Content are used, as ValueItem and ValueOf do.
    TParser(THiveDocument* doc, bool regedit4, std::u16string_view text, std::u16string& error)
        : FDoc(doc), FRegedit4(regedit4), FText(text), FLines(SplitLines(text)), FError(error) {}

    bool Run() {
        // The first line end found becomes the one for lines written later. A text without any
        // keeps the document's default.
        for (const auto& line : FLines) {
            if (line.End > line.Begin && FText[line.End - 1] == u'\n') {
                FDoc->FLineEnd =
                    line.End - line.Begin >= 2 && FText[line.End - 2] == u'\r' ? u"\r\n" : u"\n";
                break;
            }
        }
        if (FLines.empty())  // nothing but a byte order mark: an empty hive in that encoding
            return true;
        FDoc->FItems.clear();
        FDoc->FItems.reserve(FLines.size());  // at most one item a line
        // About one key a section: growing a vector of keys would briefly hold it twice.
        std::size_t sections = 1;
        // Lines that start with a bracket stand in for the number of keys, with an eighth more for
        // parents without a line of their own: 800 give room for 900.
        for (std::size_t i = 1; i < FLines.size(); ++i) {
            const std::u16string_view content = TrimLeft(Content(i));
            sections += !content.empty() && content.front() == u'[';
        }
        FDoc->FNodes.reserve(sections + sections / 8);
        FDoc->FLastItem = NoIndex;
        const std::u16string_view first = TrimRight(Content(0));
        if (first == kHeader5) {
            FDoc->FRegedit4 = false;
        } else if (first == kHeader4) {
            FDoc->FRegedit4 = true;
        } else {
            return Fail(0,
                        u"not a registry file (no \"Windows Registry Editor Version 5.00\" or "
                        u"\"REGEDIT4\" line)");
        }
        // The version decides how Hex reads text data, so it has to be known before the first
        // value.
        FRegedit4 = FDoc->FRegedit4;
        // The header line becomes item 0.
        PushRaw(0, 0);
        bool inSection = false;
        for (std::size_t i = 1; i < FLines.size(); ++i) {
            // The first character after the blanks decides what a line is. Value moves i on over
            // continued lines, so these are not looked at here.
            const std::u16string_view content = TrimLeft(Content(i));
            if (content.empty() || content.front() == u';') {
                PushRaw(i, i);
            } else if (content.front() == u'[') {
                if (!Section(i, content))
                    return false;
                // Also set by a section of another root and by a deletion. Values below those are
                // still checked for form, but Apply ignores them, as no key is current.
                inSection = true;
            } else if (content.front() != u'"' && content.front() != u'@') {
                return Fail(i, u"a line that is neither a key, a value nor a comment");
            } else if (!inSection) {
                return Fail(i, u"a value before the first key");
            } else if (!Value(i, content)) {
                return false;
            }
        }
        // Apply left removed values in place while reading. Closing the gaps once per key avoids
        // moving a long list again for each deletion.
        for (TNode& node : FDoc->FNodes)
            if (node.Alive)
                FDoc->Compact(node);
        return true;
    }

    // The value that the lines of one value item give, with its name.
    bool ReadValue(std::size_t& i, std::u16string_view content, std::u16string& name,
                   std::optional<TRegistryValue>& value) {
        // Skips the opening quote or the "@". An "@" leaves the name empty, which is how the
        // default value is named here.
        std::size_t pos = 1;
        name.clear();
        if (content.front() == u'"') {
            if (!ReadQuoted(content, pos, name))
                return Fail(i, u"a value name without its closing quote, or a bad escape");
            if (!ValidName(name))
                return Fail(i, u"a control character in a value name");
        }
        while (pos < content.size() && IsBlank(content[pos]))
            ++pos;
        if (pos >= content.size() || content[pos] != u'=')
            return Fail(i, u"\"=\" missing after the value name");
        ++pos;
        while (pos < content.size() && IsBlank(content[pos]))
            ++pos;
        const std::u16string_view data = content.substr(pos);
        std::size_t last = i;
        // Stays empty for "-", which is how callers recognise a deletion.
        value.reset();
        if (!data.empty() && data.front() == u'"') {
            std::size_t q = 1;
            std::u16string text;
            if (!ReadQuoted(data, q, text))
                return Fail(i, u"a text value without its closing quote, or a bad escape");
            if (!OnlyTrailer(data.substr(q)))
                return Fail(i, u"text after a quoted value");
            value = TRegistryValue::String(text);
        } else if (!data.empty() && data.front() == u'-') {
            if (!OnlyTrailer(data.substr(1)))
                return Fail(i, u"text after \"-\"");
        } else if (StartsWithNoCase(data, u"dword:")) {
            std::u16string_view digits = data.substr(6);
            const std::size_t semicolon = digits.find(u';');
            // Without a semicolon the position is npos and the whole rest is taken.
            digits = Trim(digits.substr(0, semicolon));
            std::uint64_t v = 0;
            if (!ParseHexNumber(digits, 8, v))
                return Fail(i, u"a dword needs 1 to 8 hex digits");
            value = TRegistryValue::DWord(static_cast<std::uint32_t>(v));
        } else if (StartsWithNoCase(data, u"hex")) {
            value.emplace();
            if (!Hex(i, data, last, *value))
                return false;
        } else {
            return Fail(i, u"a value must be \"text\", dword:, hex:, hex(n): or -");
        }
        // Moves to the last line of the value only now, so that the messages above name the line
        // on which it starts.
        i = last;
        return true;
    }

    std::u16string_view Content(std::size_t i) const {
        return FText.substr(FLines[i].Begin, FLines[i].ContentEnd - FLines[i].Begin);
    }

private:
    bool Fail(std::size_t line, std::u16string_view what) {
        // Lines are counted from 0 inside and from 1 in the message. The result is false, so a
        // caller can return it directly.
        FError = u"line " + runtime::Utf8ToUtf16(std::to_string(line + 1)) + u": " +
                 std::u16string(what);
        return false;
    }

    TSpan Raw(std::size_t from, std::size_t to) const {
        // The offsets are used as they are for the document's items, which works because the
        // parser reads the document's own arena.
        return {FLines[from].Begin, FLines[to].End - FLines[from].Begin};
    }

    void PushRaw(std::size_t from, std::size_t to) {
        TItem item;
        item.Text = Raw(from, to);
        FDoc->PushItem(item);
    }

    // "[HKEY_CURRENT_USER\path]" or "[-...]" to delete it, with an optional comment after.
    bool Section(std::size_t i, std::u16string_view content) {
        // Searches from the end, since a key name may itself contain "]".
        const std::size_t close = content.rfind(u']');
        if (close == std::u16string_view::npos || !OnlyTrailer(content.substr(close + 1)))
            return Fail(i, u"a key line must end with \"]\"");
        std::u16string_view inner = content.substr(1, close - 1);
        TItem item;
        item.Kind = TItemKind::Section;
        item.Text = Raw(i, i);
        if (!inner.empty() && inner.front() == u'-') {
            item.Deletion = true;
            inner.remove_prefix(1);
        }
        const std::size_t slash = inner.find(u'\\');
        const std::u16string_view root = inner.substr(0, slash);
        std::u16string_view path =
            slash == std::u16string_view::npos ? std::u16string_view() : inner.substr(slash + 1);
        // One backslash at the end is tolerated: it is left out of the path but stays in the
        // line's text.
        if (!path.empty() && path.back() == u'\\')
            path.remove_suffix(1);
        if (root.empty())
            return Fail(i, u"a key without a root");
        // Keys of other roots keep their lines in the file but have no node. Their paths are
        // checked like the others.
        item.Foreign =
            !(runtime::AsciiEqualNoCase(root, kRoot) || runtime::AsciiEqualNoCase(root, u"HKCU"));
        if (const char16_t* fault = PathFault(path))
            return Fail(i, fault);
        if (!item.Foreign && item.Deletion && path.empty())
            return Fail(i, u"the root of the hive cannot be deleted");
        item.Name = {static_cast<std::uint32_t>(path.data() - FText.data()),
                     static_cast<std::uint32_t>(path.size())};
        // The item is pushed first, because Apply finds it by its index. FCurrent then tells Value
        // which key the following lines belong to.
        FDoc->Apply(FDoc->PushItem(item), path, FCurrent, nullptr, true);
        return true;
    }

    // "name"=data or @=data; i moves to the value's last line.
    bool Value(std::size_t& i, std::u16string_view content) {
        const std::size_t first = i;
        std::optional<TRegistryValue> value;
        if (!ReadValue(i, content, FName, value))
            return false;
        TItem item;
        item.Kind = TItemKind::Value;
        item.Text = Raw(first, i);
        item.Deletion = !value;
        // The name is a run of the line unless it had escapes; those go after the text.
        const auto at = static_cast<std::uint32_t>(content.data() - FText.data() + 1);
        // Compares the text after the opening quote with the name that was read. The name a\b is
        // written a\\b, so the two differ at the third character and the name goes to FExtra.
        if (FText.substr(at, FName.size()) == FName) {
            item.Name = {at, static_cast<std::uint32_t>(FName.size())};
        } else {
            // Points past the end of the present text. The span becomes valid when TryParse or
            // Rebuild appends FExtra right after Run, before anything else is added.
            item.Name = {static_cast<std::uint32_t>(FText.size() + FExtra.size()),
                         static_cast<std::uint32_t>(FName.size())};
            FExtra += FName;
        }
        // Gets the name from FName and not through the item, whose span may not be readable yet.
        FDoc->Apply(FDoc->PushItem(item), FName, FCurrent, value ? &*value : nullptr, true);
        return true;
    }

    // hex:... or hex(type):..., long data continued over lines that end with "\".
    bool Hex(std::size_t i, std::u16string_view data, std::size_t& last, TRegistryValue& out) {
        std::uint32_t type = REG_BINARY;
        // The colon follows "hex" directly unless a type in brackets comes between. For "hex(7):"
        // the bracket closes at 5, the type is 7 and the colon is expected at 6.
        std::size_t colon = 3;
        if (data.size() > 3 && data[3] == u'(') {
            const std::size_t close = data.find(u')', 4);
            std::uint64_t t = 0;
            if (close == std::u16string_view::npos ||
                !ParseHexNumber(data.substr(4, close - 4), 8, t))
                return Fail(i, u"a bad type in hex(...)");
            type = static_cast<std::uint32_t>(t);
            colon = close + 1;
        }
        if (colon >= data.size() || data[colon] != u':')
            return Fail(i, u"\":\" missing after hex");
        std::u16string joined(data.substr(colon + 1));
        // Blanks after the backslash do not keep a line from being continued.
        while (!TrimRight(joined).empty() && TrimRight(joined).back() == u'\\') {
            // Drops the backslash and the blanks after it, so that "01,\" followed by "  02" is
            // joined to "01,02".
            joined.resize(TrimRight(joined).size() - 1);
            if (last + 1 >= FLines.size())
                return Fail(last, u"a continued line at the end of the file");
            ++last;
            joined += TrimLeft(Content(last));
        }
        std::vector<std::uint8_t> bytes;
        if (!ParseHexBytes(joined, bytes))
            return Fail(i, u"bad hex data");
        // Only the text types are widened: in a version 4 file hex(2):41,00 becomes the bytes 41
        // 00 00 00. Other types keep their bytes as they stand.
        if (FRegedit4 && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            // Version 4 files hold 8-bit text; the registry holds UTF-16.
            const std::string narrow(bytes.begin(), bytes.end());
            bytes = Utf16Bytes(runtime::Utf8ToUtf16(narrow));
        }
        out.Type = type;
        out.Data = std::move(bytes);
        return true;
    }

public:
    std::u16string FExtra;  // value names with escapes, to go after the text

private:
    // Null when a single value is read without a document.
    THiveDocument* FDoc;
    bool FRegedit4;
    std::u16string_view FText;
    std::vector<TLine> FLines;
    std::u16string& FError;
    // The node that values are set in; NoIndex before the first key and below a section that is
    // foreign or a deletion.
    std::uint32_t FCurrent = NoIndex;
    std::u16string FName;
};

// Reads into a local document and moves it out at the end, so a failure leaves the caller's
// document as it was and sets error. No bytes at all give a new, empty document.
bool THiveDocument::TryParse(std::string_view bytes, THiveDocument& document,
                             std::u16string& error) {
    THiveDocument doc;
    if (bytes.empty()) {
        document = std::move(doc);
        return true;
    }
    std::u16string text;
    if (!DecodeText(bytes, doc.FEncoding, text, error))
        return false;
    // Half of the index range is left free for the text that later edits append.
    if (text.size() >= NoIndex / 2) {
        error = u"the file is too large for a registry hive";
        return false;
    }
    if (text.empty())  // nothing but a byte order mark: an empty hive in that encoding
        return document = std::move(doc), true;
    // The items refer to the text where it will stay.
    doc.FText = std::move(text);
    doc.FNodes.clear();
    doc.FNodes.emplace_back();
    TParser parser(&doc, false, doc.FText, error);
    // The parser has set error, and the partly filled document is dropped.
    if (!parser.Run())
        return false;
    // Makes the spans of names with escapes valid; they were counted from the end of the text as
    // it was during Run.
    doc.FText += parser.FExtra;
    document = std::move(doc);
    return true;
}

// Joins the items' texts in list order, so a line that was not edited comes out as it was read.
// Emptied items and arena text that no item refers to do not appear.
std::string THiveDocument::Serialize() const {
    std::size_t size = 0;
    for (std::uint32_t at = 0; at != NoIndex; at = FItems[at].Next)
        size += FItems[at].Text.Size;
    std::u16string text;
    text.reserve(size);
    for (std::uint32_t at = 0; at != NoIndex; at = FItems[at].Next)
        text += View(FItems[at].Text);
    std::string out;
    switch (FEncoding) {
        case TEncoding::Utf16LE:
            out.reserve(2 + text.size() * 2);
            out += "\xFF\xFE";
            // Writes the low byte first, as the byte order mark before it announces.
            for (char16_t c : text) {
                out.push_back(static_cast<char>(c & 0xFF));
                out.push_back(static_cast<char>(c >> 8));
            }
            break;
        case TEncoding::Utf8Bom:
            out = "\xEF\xBB\xBF" + runtime::Utf16ToUtf8(text);
            break;
        case TEncoding::Utf8:
            out = runtime::Utf16ToUtf8(text);
            break;
    }
    return out;
}

// The key of that name under node, also a deleted one.
std::uint32_t THiveDocument::FindChild(std::uint32_t node, std::u16string_view name) const {
    const TNode& parent = FNodes[node];
    // A key with few sub-keys has no index and is searched in order; Ensure builds one when their
    // number passes MinEntries.
    if (parent.ChildIndex.Empty()) {
        for (std::size_t i = 0; i < parent.Children.size(); ++i)
            if (IsChildAt(parent, i) &&
                runtime::AsciiEqualNoCase(FNodes[parent.Children[i]].Key.Name, name))
                return parent.Children[i];
        return NoIndex;
    }
    return parent.ChildIndex.Find(FoldedHash(name), [&](std::uint32_t child) {
        return runtime::AsciiEqualNoCase(FNodes[child].Key.Name, name);
    });
}

namespace {

// The key name of path that starts at start, moving start past it and its backslash; last tells
// that it was the final name.
std::u16string_view NextKeyName(std::u16string_view path, std::size_t& start, bool& last) {
    // Called again and again, it cuts "a\b" into "a", with start moved to 2, and "b", with last
    // set.
    const std::size_t slash = path.find(u'\\', start);
    last = slash == std::u16string_view::npos;
    const std::u16string_view name = path.substr(start, last ? path.npos : slash - start);
    start = last ? path.size() : slash + 1;
    return name;
}

}  // namespace

std::uint32_t THiveDocument::FindNode(std::u16string_view path) const {
    std::uint32_t node = 0;
    if (path.empty())
        return node;
    for (std::size_t start = 0;;) {
        bool last = false;
        node = FindChild(node, NextKeyName(path, start, last));
        // A deleted key ends the search at once: Kill takes the whole subtree, and Ensure revives
        // each parent on the way to a key.
        if (node == NoIndex || !FNodes[node].Alive)
            return NoIndex;
        if (last)
            return node;
    }
}

// The key at path, made with its parents by the line item where missing. With revive, deleted
// keys on the way come back, named as this line writes them; without, new keys start deleted
// (a deletion line of a key that is not there).
std::uint32_t THiveDocument::Ensure(std::u16string_view path, std::uint32_t item, bool revive) {
    // Starts at the root, so the empty path gives the root and creates nothing.
    std::uint32_t node = 0;
    if (path.empty())
        return node;
    for (std::size_t start = 0;;) {
        bool last = false;
        const std::u16string_view name = NextKeyName(path, start, last);
        std::uint32_t child = FindChild(node, name);
        if (child == NoIndex) {
            if (FNodes.size() >= NoIndex - 1)
                throw std::length_error("registry hive too large");
            child = static_cast<std::uint32_t>(FNodes.size());
            FNodes.emplace_back();
            FNodes[child].Key.Name = std::u16string(name);
            FNodes[child].Parent = node;
            // Remembers the line that gave the key its spelling; RenameParents needs it when that
            // line is removed.
            FNodes[child].NamedBy = item;
            FNodes[child].Alive = revive;
            // Taken only after the new node was added, because emplace_back can move the nodes and
            // make earlier references invalid.
            TNode& parent = FNodes[node];
            FNodes[child].Slot = static_cast<std::uint32_t>(parent.Children.size());
            parent.Children.push_back(child);
            if (!parent.ChildIndex.Empty()) {
                parent.ChildIndex.Insert(FoldedHash(name), child);
            } else if (parent.Children.size() > TNameIndex::MinEntries) {
                // The first time the limit is passed, all children are entered, the new one
                // included. From then on each new child is added above.
                for (std::size_t i = 0; i < parent.Children.size(); ++i)
                    if (IsChildAt(parent, i))
                        parent.ChildIndex.Insert(FoldedHash(FNodes[parent.Children[i]].Key.Name),
                                                 parent.Children[i]);
            }
        } else if (revive && !FNodes[child].Alive) {
            // The child index needs no update: the new spelling differs in letter case at most and
            // so has the same hash.
            TNode& back = FNodes[child];
            back.Alive = true;
            back.Key.Name = std::u16string(name);
            back.NamedBy = item;
            TNode& parent = FNodes[node];
            // The key is listed again behind its siblings, as if newly made. Its older entry stays
            // in Children, which is why loops over Children ask IsChildAt.
            back.Slot = static_cast<std::uint32_t>(parent.Children.size());
            parent.Children.push_back(child);
        }
        node = child;
        if (last)
            return node;
    }
}

void THiveDocument::Kill(std::uint32_t node) {
    // Works through a list of nodes instead of calling itself, so a deep tree needs no deep call
    // stack.
    std::vector<std::uint32_t> pending{node};
    while (!pending.empty()) {
        // The reference holds through the loop, as no node is added here.
        TNode& dead = FNodes[pending.back()];
        pending.pop_back();
        for (std::size_t i = 0; i < dead.Children.size(); ++i)
            if (IsChildAt(dead, i) && FNodes[dead.Children[i]].Alive)
                pending.push_back(dead.Children[i]);
        dead.Alive = false;
        dead.HasDeadValues = false;
        // Without a section the key counts as one that has no place for values, so SetValue writes
        // a new section if it comes back. AllSections stays, as DeleteKey still has to find the
        // old lines.
        dead.LastSection = NoIndex;
        dead.InsertAfter = NoIndex;
        // Frees its values; its name, sub-keys and lines stay.
        decltype(dead.Key.Values)().swap(dead.Key.Values);
        decltype(dead.ValueLines)().swap(dead.ValueLines);
        dead.ValueIndex = TNameIndex{};
    }
}

std::uint32_t THiveDocument::FindValueEntry(const TNode& node, std::u16string_view name) const {
    if (node.ValueIndex.Empty()) {
        // Entries whose First is NoIndex are removed values that wait for Compact, so they are
        // passed over.
        for (std::size_t i = 0; i < node.Key.Values.size(); ++i)
            if (node.ValueLines[i].First != NoIndex &&
                runtime::AsciiEqualNoCase(node.Key.Values[i].first, name))
                return static_cast<std::uint32_t>(i);
        return NoIndex;
    }
    return node.ValueIndex.Find(FoldedHash(name), [&](std::uint32_t entry) {
        return runtime::AsciiEqualNoCase(node.Key.Values[entry].first, name);
    });
}

void THiveDocument::IndexValue(TNode& node, std::uint32_t entry) {
    // Called after the entry was added. Up to MinEntries values there is no index; the value that
    // passes the limit causes all live ones to be entered.
    if (!node.ValueIndex.Empty()) {
        node.ValueIndex.Insert(FoldedHash(node.Key.Values[entry].first), entry);
    } else if (node.Key.Values.size() > TNameIndex::MinEntries) {
        for (std::uint32_t i = 0; i < node.Key.Values.size(); ++i)
            if (node.ValueLines[i].First != NoIndex)
                node.ValueIndex.Insert(FoldedHash(node.Key.Values[i].first), i);
    }
}

// Closes the gaps left by RemoveValueEntry and keeps the order of the rest: of a, a removed b, and
// c, c moves from position 2 to 1.
void THiveDocument::Compact(TNode& node) {
    if (!node.HasDeadValues)
        return;
    node.HasDeadValues = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < node.Key.Values.size(); ++i) {
        if (node.ValueLines[i].First == NoIndex)
            continue;
        // Avoids moving an entry onto itself while no gap has been met.
        if (kept != i) {
            node.Key.Values[kept] = std::move(node.Key.Values[i]);
            // Values and ValueLines run in parallel, so both have to move together.
            node.ValueLines[kept] = node.ValueLines[i];
        }
        ++kept;
    }
    node.Key.Values.resize(kept);
    node.ValueLines.resize(kept);
    // The index stores positions, which have just changed, so it is built anew, and only if enough
    // values are left.
    node.ValueIndex.Clear();
    if (kept > TNameIndex::MinEntries)
        for (std::uint32_t i = 0; i < kept; ++i)
            node.ValueIndex.Insert(FoldedHash(node.Key.Values[i].first), i);
}

// Takes the value out of searches but leaves its place, so the positions of the others stay right
// until Compact runs.
void THiveDocument::RemoveValueEntry(TNode& node, std::uint32_t entry) {
    node.ValueIndex.Erase(FoldedHash(node.Key.Values[entry].first), entry);
    node.ValueLines[entry].First = NoIndex;
    node.HasDeadValues = true;
}

// What one item does to the keys, read in file order; current is the key of the section it is
// in, name the item's path or value name, value its value (null for a deletion). Removed values
// are compacted at once, or by the caller when it reads many items.
void THiveDocument::Apply(std::uint32_t item, std::u16string_view name, std::uint32_t& current,
                          TRegistryValue* value, bool deferCompaction) {
    TItem& it = FItems[item];
    if (it.Kind == TItemKind::Section) {
        // Cleared first, so that values below a foreign section or a deletion find no key.
        current = NoIndex;
        if (it.Foreign)
            return;
        const std::uint32_t at = Ensure(name, item, !it.Deletion);
        // Ensure can add nodes and move them, so the reference is taken after it.
        TNode& node = FNodes[at];
        // Chains the key's section lines, deletions included, from the newest to the oldest.
        // DeleteKey follows this chain.
        FItems[item].PrevSame = node.AllSections;
        node.AllSections = item;
        if (it.Deletion) {
            // A key that Ensure has just made for a deletion line is already dead and needs no
            // Kill.
            if (at != 0 && node.Alive)
                Kill(at);
            return;
        }
        current = at;
        node.LastSection = item;
        // New values go after this item. Each value line moves the mark on, while comments and
        // empty lines do not.
        node.InsertAfter = item;
        return;
    }
    if (it.Kind != TItemKind::Value || current == NoIndex)
        return;
    TNode& node = FNodes[current];
    node.InsertAfter = item;
    const std::uint32_t entry = FindValueEntry(node, name);
    if (value) {
        if (entry != NoIndex) {
            // A later line replaces the data but keeps the position and the spelling that the
            // first line gave.
            node.Key.Values[entry].second = std::move(*value);
            // Links the lines that set the same value, newest first, so that DeleteValue can
            // remove them all.
            it.PrevSame = node.ValueLines[entry].Last;
            node.ValueLines[entry].Last = item;
        } else {
            if (node.Key.Values.size() >= NoIndex - 1)
                throw std::length_error("registry hive too large");
            node.Key.Values.emplace_back(std::u16string(name), std::move(*value));
            // First and Last are the same line until another one sets the value again.
            node.ValueLines.push_back({item, item});
            IndexValue(node, static_cast<std::uint32_t>(node.Key.Values.size() - 1));
        }
    } else if (entry != NoIndex) {
        // Ends the chain of lines for this value; if a later line sets it again, it starts as a
        // new entry at the end.
        RemoveValueEntry(node, entry);
        if (!deferCompaction)
            Compact(node);
    }
}

// The pointer leads into the node storage, so a later edit can make it invalid.
const THiveDocument::TKey* THiveDocument::FindKey(std::u16string_view path) const {
    const std::uint32_t node = FindNode(path);
    return node == NoIndex ? nullptr : &FNodes[node].Key;
}

const TRegistryValue* THiveDocument::FindValue(std::u16string_view path,
                                               std::u16string_view name) const {
    const std::uint32_t node = FindNode(path);
    if (node == NoIndex)
        return nullptr;
    const std::uint32_t entry = FindValueEntry(FNodes[node], name);
    return entry == NoIndex ? nullptr : &FNodes[node].Key.Values[entry].second;
}

// Gives the names in the order in which the keys came to be; a key that was deleted and written
// again stands at its later place. A missing key gives an empty list.
std::vector<std::u16string> THiveDocument::SubKeyNames(std::u16string_view path) const {
    std::vector<std::u16string> out;
    const std::uint32_t node = FindNode(path);
    if (node == NoIndex)
        return out;
    const TNode& parent = FNodes[node];
    for (std::size_t i = 0; i < parent.Children.size(); ++i)
        if (IsChildAt(parent, i) && FNodes[parent.Children[i]].Alive)
            out.push_back(FNodes[parent.Children[i]].Key.Name);
    return out;
}

// A node is created after its parent, so parents stand before their sub-keys.
std::vector<const THiveDocument::TKey*> THiveDocument::Keys() const {
    std::vector<const TKey*> out;
    for (const TNode& node : FNodes)
        if (node.Alive)
            out.push_back(&node.Key);
    return out;
}
std::u16string THiveDocument::SectionText(std::u16string_view path) const {
    std::u16string out = u"[" + std::u16string(kRoot);
    if (!path.empty())
        out += u"\\" + std::u16string(path);
    return out + u"]" + FLineEnd;
}

std::u16string THiveDocument::ValueText(std::u16string_view name,
                                        const TRegistryValue& value) const {
    std::u16string out = name.empty() ? std::u16string(u"@") : u"\"" + Escape(name) + u"\"";
    out += u"=";
    if (value.Type == REG_SZ) {
        const std::u16string text = value.Text();
        // The quoted form is used only if it gives back exactly these bytes and fits on one line.
        // Other text data, such as data with a line break, falls through to hex(1).
        if (value == TRegistryValue::String(text) &&
            text.find_first_of(u"\r\n") == std::u16string::npos)
            return out + u"\"" + Escape(text) + u"\"" + FLineEnd;
    }
    // A number of another length cannot be written as a dword and takes the hex form. 31 becomes
    // dword:0000001f.
    if (value.Type == REG_DWORD && value.Data.size() == 4)
        return out + u"dword:" + HexNumber(value.Number(), 8) + FLineEnd;

    std::vector<std::uint8_t> bytes = value.Data;
    // The reverse of what Hex does on reading version 4: the UTF-16 units become 8-bit text before
    // the bytes are written.
    if (FRegedit4 &&
        (value.Type == REG_SZ || value.Type == REG_EXPAND_SZ || value.Type == REG_MULTI_SZ)) {
        std::u16string units;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        const std::string narrow = runtime::Utf16ToUtf8(units);
        bytes.assign(narrow.begin(), narrow.end());
    }
    // Binary data has the short prefix; any other type is named by its number in hex.
    out += value.Type == REG_BINARY ? std::u16string(u"hex:")
                                    : u"hex(" + HexNumber(value.Type, 1) + u"):";
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += u",";
            // The break comes after a comma, where Hex joins the lines again. A full continued
            // line has 2 blanks and 25 bytes of 3 characters each, 77 in all, and then the
            // backslash.
            if (out.size() - lineStart >= 76) {  // the editor's own 80 columns
                out += u"\\" + FLineEnd + u"  ";
                // Counts the two blanks as part of the new line.
                lineStart = out.size() - 2;
            }
        }
        out += Hex2(bytes[i]);
    }
    return out + FLineEnd;
}

// The last item with text: removed lines stay as empty items.
std::uint32_t THiveDocument::LastText() const {
    std::uint32_t at = FLastItem;
    // Stops at item 0 at the latest; that is the header line, which no edit empties.
    while (at != 0 && FItems[at].Text.Size == 0)
        at = FItems[at].Prev;
    return at;
}

// Needed before anything is added at the end: a file may stop without a line break, and the new
// text would run on in its last line.
void THiveDocument::EnsureEndsWithLineEnd() {
    const std::uint32_t last = LastText();
    if (LineEndOf(View(FItems[last].Text)).empty()) {
        // Copied to the end of the arena with its line end; its name stays where it is.
        std::u16string text(View(FItems[last].Text));
        text += FLineEnd;
        FItems[last].Text = Append(text);
    }
}

THiveDocument::TItem THiveDocument::ValueItem(std::u16string_view name, const TRegistryValue& value,
                                              TRegistryValue& parsed) {
    // Read back through the parser, so that the document stays what a fresh read of the file gives.
    const std::u16string text = ValueText(name, value);
    std::u16string error;
    TParser parser(nullptr, FRegedit4, text, error);
    std::size_t line = 0;
    std::optional<TRegistryValue> read;
    std::u16string readName;
    // Checked before the text goes into the arena, so a value that does not read back leaves the
    // document unchanged.
    if (!parser.ReadValue(line, parser.Content(0), readName, read) || !read || readName != name)
        throw std::logic_error("a written registry value does not read back");
    // The caller stores what the written line says and not the value it was given.
    parsed = std::move(*read);
    TItem item;
    item.Kind = TItemKind::Value;
    item.Text = Append(text);
    item.Name = Append(name);
    return item;
}

// The value a value line of this document sets.
TRegistryValue THiveDocument::ValueOf(const TItem& item) const {
    std::u16string error;
    const std::u16string_view text = View(item.Text);
    TParser parser(nullptr, FRegedit4, text, error);
    std::size_t line = 0;
    std::optional<TRegistryValue> read;
    std::u16string name;
    if (!parser.ReadValue(line, TrimLeft(parser.Content(0)), name, read) || !read)
        throw std::logic_error("a registry value line does not read back");
    return std::move(*read);
}

void THiveDocument::AppendSection(std::u16string_view path, TItem* valueItem,
                                  TRegistryValue* value) {
    EnsureEndsWithLineEnd();
    const TItem& last = FItems[LastText()];
    // Adds an empty line before the new section unless the file already ends with one. Line break
    // characters are not trimmed as blanks, hence the separate test for them.
    if (!(last.Kind == TItemKind::Raw &&
          Trim(View(last.Text)).find_first_not_of(u"\r\n") == std::u16string_view::npos)) {
        TItem blank;
        blank.Text = Append(FLineEnd);
        PushItem(blank);
    }
    TItem section;
    section.Kind = TItemKind::Section;
    section.Text = Append(SectionText(path));
    section.Name = Append(path);
    std::uint32_t current = NoIndex;
    const std::uint32_t at = PushItem(section);
    // Goes through Apply like a line that was read, which creates the key and sets current for the
    // value below.
    Apply(at, View(FItems[at].Name), current, nullptr, false);
    if (valueItem) {
        const std::uint32_t v = PushItem(*valueItem);
        Apply(v, View(FItems[v].Name), current, value, false);
    }
    TItem blank;
    blank.Text = Append(FLineEnd);
    PushItem(blank);
}

bool THiveDocument::CreateKey(std::u16string_view path) {
    if (!IsValidPath(path))
        throw std::invalid_argument("bad registry key path");
    // A key that exists only as the parent of others counts as existing, so it gets no line of its
    // own here.
    if (KeyExists(path))
        return false;
    AppendSection(path, nullptr, nullptr);
    return true;
}

void THiveDocument::SetValue(std::u16string_view path, std::u16string_view name,
                             const TRegistryValue& value) {
    if (!IsValidPath(path) || !ValidName(name))
        throw std::invalid_argument("bad registry key path or value name");
    TRegistryValue parsed;
    // Made before any item or key is touched, so an error in it leaves the keys as they are.
    TItem item = ValueItem(name, value, parsed);
    const std::uint32_t node = FindNode(path);
    if (node == NoIndex || FNodes[node].LastSection == NoIndex) {
        // A new key, or one that exists only as the parent of others.
        AppendSection(path, &item, &parsed);
        return;
    }
    TNode& key = FNodes[node];
    if (const std::uint32_t entry = FindValueEntry(key, name); entry != NoIndex) {
        // The line that set it last is rewritten in its place, with its own line end.
        const std::uint32_t old = key.ValueLines[entry].Last;
        const std::u16string_view oldEnd = LineEndOf(View(FItems[old].Text));
        if (oldEnd != FLineEnd) {
            // Only the line end differs: one more run of the arena with the old one.
            std::u16string text(View(item.Text));
            text.resize(text.size() - FLineEnd.size());
            text += oldEnd;
            item.Text = Append(text);
        }
        // The new item takes over the links of the old one and so its place in the file and in the
        // chain of lines for this value.
        item.Next = FItems[old].Next;
        item.Prev = FItems[old].Prev;
        item.PrevSame = FItems[old].PrevSame;
        FItems[old] = item;
        key.Key.Values[entry].second = std::move(parsed);
        // With a single line for the value, a fresh read would take the spelling from it, so the
        // stored name follows. With several lines the first one still gives the name.
        if (key.ValueLines[entry].First == old)
            key.Key.Values[entry].first = std::u16string(name);
        return;
    }
    // A new value goes after the last value of the key's last section.
    // Only the file's last line can lack its line end.
    if (const std::u16string_view after = View(FItems[key.InsertAfter].Text);
        !after.empty() && LineEndOf(after).empty())
        EnsureEndsWithLineEnd();
    std::uint32_t current = node;
    // Apply then adds the value and moves the insertion point to the new line, so the next new
    // value follows this one.
    const std::uint32_t at = InsertItem(FNodes[node].InsertAfter, item);
    Apply(at, View(FItems[at].Name), current, &parsed, false);
}

// Removes lines instead of adding a deletion line. The result is false when the key or the value
// is not there.
bool THiveDocument::DeleteValue(std::u16string_view path, std::u16string_view name) {
    const std::uint32_t node = FindNode(path);
    if (node == NoIndex)
        return false;
    TNode& key = FNodes[node];
    const std::uint32_t entry = FindValueEntry(key, name);
    if (entry == NoIndex)
        return false;
    // Every line that set it since the key last came to be; earlier ones were undone by a
    // deletion that stays.
    for (std::uint32_t at = key.ValueLines[entry].Last; at != NoIndex;) {
        const std::uint32_t previous = FItems[at].PrevSame;
        Blank(at);  // stays in place, so that the key's insertion point stays valid
        at = previous;
    }
    RemoveValueEntry(key, entry);
    Compact(key);
    return true;
}

bool THiveDocument::DeleteKey(std::u16string_view path) {
    // The root cannot be removed.
    if (path.empty())
        return false;
    const std::uint32_t node = FindNode(path);
    if (node == NoIndex)
        return false;
    // Every section and deletion line of the key and of its sub-keys goes, each with the lines
    // up to the next section, as if they had never been written.
    std::vector<std::uint32_t> pending{node};
    while (!pending.empty()) {
        TNode& key = FNodes[pending.back()];
        pending.pop_back();
        // Deleted sub-keys are visited too, since they may still have section and deletion lines
        // in the file.
        for (std::size_t i = 0; i < key.Children.size(); ++i)
            if (IsChildAt(key, i))
                pending.push_back(key.Children[i]);
        for (std::uint32_t section = key.AllSections; section != NoIndex;) {
            const std::uint32_t previous = FItems[section].PrevSame;
            std::uint32_t at = section;
            // Empties the section line and all that follows it, comments and empty lines included.
            // The test looks at the next item, because Blank has already turned this one into a
            // raw item.
            do {
                const std::uint32_t next = FItems[at].Next;
                Blank(at);
                at = next;
            } while (at != NoIndex && FItems[at].Kind != TItemKind::Section);
            section = previous;
        }
        key.AllSections = NoIndex;
    }
    Kill(node);
    // Rebuild numbers nodes and items anew, so node must not be used after this; the next step
    // goes by the path.
    if (!RenameParents(node))
        Rebuild();
    EnsureParentExists(path);
    return true;
}

namespace {

// The index-th part of a key path, or an empty view.
std::u16string_view PathPart(std::u16string_view path, std::size_t index) {
    std::size_t start = 0;
    for (; index > 0; --index) {
        const std::size_t slash = path.find(u'\\', start);
        if (slash == std::u16string_view::npos)
            return {};
        start = slash + 1;
    }
    // For the last part the length is computed from npos and is far too large, which substr cuts
    // at the end. Part 1 of "a\b\c" is "b".
    return path.substr(start, path.find(u'\\', start) - start);
}

}  // namespace

// After the lines of node went: a parent named by one of them takes its name from the next line
// that names it, as a fresh read would. False where that is not enough (no line names it any
// more, or a sibling would now come before it), and only a fresh read of the rest can tell.
bool THiveDocument::RenameParents(std::uint32_t node) {
    std::vector<std::uint32_t> chain;  // from the root's child down to node's parent
    // Leaves out the root, which no line names.
    for (std::uint32_t up = FNodes[node].Parent; up != 0; up = FNodes[up].Parent)
        chain.push_back(up);
    std::reverse(chain.begin(), chain.end());
    // Goes from the top down, so the names above a key are settled before its own is looked at.
    for (std::size_t depth = 0; depth < chain.size(); ++depth) {
        TNode& key = FNodes[chain[depth]];
        // Emptied lines have become raw items, so a name line that is still a section was not
        // removed and the name holds.
        if (FItems[key.NamedBy].Kind == TItemKind::Section)
            continue;
        const std::uint32_t parent = key.Parent;
        std::uint32_t found = NoIndex;
        // Starts after the removed line and goes in file order, so the first match is the line a
        // fresh read would take the name from. The emptied item still has its link.
        for (std::uint32_t at = FItems[key.NamedBy].Next; at != NoIndex && found == NoIndex;
             at = FItems[at].Next) {
            const TItem& item = FItems[at];
            // Foreign lines and deletions do not give a key its name.
            if (item.Kind != TItemKind::Section || item.Foreign || item.Deletion)
                continue;
            const std::u16string_view path = View(item.Name);
            bool under = true;
            // The parts above must be the same keys; letter case does not matter, as the lines may
            // spell them differently.
            for (std::size_t d = 0; d < depth && under; ++d)
                under = runtime::AsciiEqualNoCase(PathPart(path, d), FNodes[chain[d]].Key.Name);
            const std::u16string_view part = under ? PathPart(path, depth) : std::u16string_view();
            if (part.empty())
                continue;
            if (runtime::AsciiEqualNoCase(part, key.Key.Name)) {
                found = at;
                key.Key.Name = std::u16string(part);
                key.NamedBy = at;
            } else if (const std::uint32_t sibling = FindChild(parent, part);
                       sibling != NoIndex && FNodes[sibling].Alive &&
                       FNodes[sibling].NamedBy == at && FNodes[sibling].Slot > key.Slot) {
                return false;  // born before it now
            }
        }
        // The key existed only through the removed lines, so a fresh read would not have it.
        if (found == NoIndex)
            return false;
    }
    return true;
}

// Reads the remaining text into a second document and takes over its contents, which also drops
// arena text that is no longer used. Encoding and line end stay as they were. Nothing here changes
// before the reading has succeeded.
void THiveDocument::Rebuild() {
    std::u16string text;
    for (std::uint32_t at = 0; at != NoIndex; at = FItems[at].Next)
        text += View(FItems[at].Text);
    THiveDocument fresh;
    fresh.FText = std::move(text);
    fresh.FNodes.clear();
    fresh.FNodes.emplace_back();
    std::u16string error;
    TParser parser(&fresh, false, fresh.FText, error);
    if (!parser.Run())
        throw std::logic_error("a registry hive does not read back");
    // As in TryParse, this has to follow Run directly for the names with escapes.
    fresh.FText += parser.FExtra;
    FText = std::move(fresh.FText);
    FItems = std::move(fresh.FItems);
    FLastItem = fresh.FLastItem;
    FNodes = std::move(fresh.FNodes);
}

void THiveDocument::EnsureParentExists(std::u16string_view path) {
    // A parent that existed only through its child would vanish with it.
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos)
        return;
    const std::u16string parent(path.substr(0, slash));
    // Deleting "a\b" when no other line names "a" would lose "a" as well, so it gets a section of
    // its own. The parents above it come back with it.
    if (!KeyExists(parent))
        CreateKey(parent);
}

std::size_t THiveDocument::Import(const THiveDocument& other) {
    // Works from a copy, as the edits below would change the list while it is being walked.
    if (&other == this) {
        const THiveDocument copy(other);
        return Import(copy);
    }
    // Counts the sections of other roots, not the values in them.
    std::size_t skipped = 0;
    bool live = false;
    std::u16string path;
    std::u16string name;
    // Replays the other document in file order, so that a later line overrides an earlier one as
    // it does on reading.
    for (std::uint32_t at = 0; at != NoIndex; at = other.FItems[at].Next) {
        const TItem& item = other.FItems[at];
        if (item.Kind == TItemKind::Section) {
            live = false;
            if (item.Foreign) {
                ++skipped;
                continue;
            }
            path = other.View(item.Name);
            if (item.Deletion) {
                // The deletion is carried out here and no deletion line is copied, so the lines of
                // that key go from this document.
                DeleteKey(path);
                continue;
            }
            // An existing key is left as it is; the values that follow are merged into it.
            CreateKey(path);
            // Values are taken over only below a section that sets a key; those below foreign
            // sections and deletions are passed over.
            live = true;
        } else if (item.Kind == TItemKind::Value && live) {
            name = other.View(item.Name);
            if (!item.Deletion)
                SetValue(path, name, other.ValueOf(item));
            else
                DeleteValue(path, name);
        }
    }
    return skipped;
}

}  // namespace platform
