#include "platform/hive_document.h"

#include "runtime/unicode.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";
constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";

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
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = FoldChar(c);
    return out;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() &&
           runtime::AsciiEqualNoCase(s.substr(0, prefix.size()), prefix);
}

std::u16string Parent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? std::u16string()
                                              : std::u16string(path.substr(0, slash));
}

bool IsUnder(const std::u16string& folded, const std::u16string& foldedAncestor) {
    return folded == foldedAncestor ||
           (folded.size() > foldedAncestor.size() &&
            folded.compare(0, foldedAncestor.size(), foldedAncestor) == 0 &&
            folded[foldedAncestor.size()] == u'\\');
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads 1 to maxDigits hex digits as the whole of s.
bool ParseHexNumber(std::u16string_view s, std::size_t maxDigits, std::uint64_t& value) {
    if (s.empty() || s.size() > maxDigits)
        return false;
    value = 0;
    for (char16_t c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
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
            if (pos >= s.size() || (s[pos] != u'\\' && s[pos] != u'"'))
                return false;
            out.push_back(s[pos++]);
            continue;
        }
        out.push_back(c);
    }
    return false;
}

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
            if (token.empty() && !bytes.empty())
                return true;  // a comma before the comment or the end
        }
        std::uint64_t value = 0;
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
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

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
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

std::u16string HexNumber(std::uint64_t value, int minDigits) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < minDigits)
        out.insert(out.begin(), u'0');
    return out;
}

std::u16string_view LineEndOf(std::u16string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n")
        return u"\r\n";
    if (!text.empty() && text.back() == u'\n')
        return u"\n";
    return {};
}

bool ValidName(std::u16string_view name) {
    return name.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

struct TLine {
    std::size_t Begin;  // in the text, including the line end
    std::size_t End;
    std::u16string_view Content;  // without the line end
};

// Why path cannot name a key, or nullptr when it can.
const char16_t* PathFault(std::u16string_view path) {
    if (path.empty())
        return nullptr;
    if (!ValidName(path))
        return u"a control character in a key name";
    std::size_t start = 0;
    std::size_t depth = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::size_t end = slash == std::u16string_view::npos ? path.size() : slash;
        if (end == start)
            return u"a key name with an empty part";
        if (end - start > THiveDocument::MaxKeyNameLength)
            return u"a key name longer than 255 characters";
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
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            error = u"odd number of bytes in a UTF-16 file";
            return false;
        }
        encoding = THiveDocument::TEncoding::Utf16LE;
        text.reserve(bytes.size() / 2);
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
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t nl = text.find(u'\n', pos);
        const std::size_t end = nl == std::u16string::npos ? text.size() : nl + 1;
        std::u16string_view content =
            text.substr(pos, (nl == std::u16string::npos ? text.size() : nl) - pos);
        if (!content.empty() && content.back() == u'\r' && nl != std::u16string::npos)
            content.remove_suffix(1);
        lines.push_back({pos, end, content});
        pos = end;
    }
    return lines;
}

}  // namespace

THiveDocument::THiveDocument() {
    TItem header;
    header.Text = std::u16string(kHeader5) + FLineEnd;
    FItems.push_back(std::move(header));
    TItem blank;
    blank.Text = FLineEnd;
    FItems.push_back(std::move(blank));
    Rebuild();
}

bool THiveDocument::IsValidPath(std::u16string_view path) {
    return PathFault(path) == nullptr;
}

// Reads one file line by line into items; a value's data may continue over further lines.
class THiveDocument::TParser {
public:
    TParser(THiveDocument& doc, const std::u16string& text, std::u16string& error)
        : FDoc(doc), FText(text), FLines(SplitLines(text)), FError(error) {}

    bool Run() {
        for (const auto& line : FLines) {
            if (line.End > line.Begin && FText[line.End - 1] == u'\n') {
                FDoc.FLineEnd =
                    line.End - line.Begin >= 2 && FText[line.End - 2] == u'\r' ? u"\r\n" : u"\n";
                break;
            }
        }
        if (FLines.empty())  // nothing but a byte order mark: an empty hive in that encoding
            return true;
        FDoc.FItems.clear();
        const std::u16string_view first = TrimRight(FLines.front().Content);
        if (first == kHeader5) {
            FDoc.FRegedit4 = false;
        } else if (first == kHeader4) {
            FDoc.FRegedit4 = true;
        } else {
            return Fail(0,
                        u"not a registry file (no \"Windows Registry Editor Version 5.00\" or "
                        u"\"REGEDIT4\" line)");
        }
        FDoc.FItems.push_back({TItemKind::Raw, Raw(0, 0), false, false, {}, {}, {}});
        bool inSection = false;
        for (std::size_t i = 1; i < FLines.size(); ++i) {
            const std::u16string_view content = TrimLeft(FLines[i].Content);
            if (content.empty() || content.front() == u';') {
                FDoc.FItems.push_back({TItemKind::Raw, Raw(i, i), false, false, {}, {}, {}});
            } else if (content.front() == u'[') {
                if (!Section(i, content))
                    return false;
                inSection = true;
            } else if (content.front() != u'"' && content.front() != u'@') {
                return Fail(i, u"a line that is neither a key, a value nor a comment");
            } else if (!inSection) {
                return Fail(i, u"a value before the first key");
            } else if (!Value(i, content)) {
                return false;
            }
        }
        return true;
    }

private:
    bool Fail(std::size_t line, std::u16string_view what) {
        FError = u"line " + runtime::Utf8ToUtf16(std::to_string(line + 1)) + u": " +
                 std::u16string(what);
        return false;
    }

    std::u16string Raw(std::size_t from, std::size_t to) const {
        return std::u16string(
            FText.substr(FLines[from].Begin, FLines[to].End - FLines[from].Begin));
    }

    // "[HKEY_CURRENT_USER\path]" or "[-...]" to delete it, with an optional comment after.
    bool Section(std::size_t i, std::u16string_view content) {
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
        if (!path.empty() && path.back() == u'\\')
            path.remove_suffix(1);
        if (root.empty())
            return Fail(i, u"a key without a root");
        item.Foreign =
            !(runtime::AsciiEqualNoCase(root, kRoot) || runtime::AsciiEqualNoCase(root, u"HKCU"));
        if (const char16_t* fault = PathFault(path))
            return Fail(i, fault);
        if (!item.Foreign && item.Deletion && path.empty())
            return Fail(i, u"the root of the hive cannot be deleted");
        item.Path = std::u16string(path);
        FDoc.FItems.push_back(std::move(item));
        return true;
    }

    // "name"=data or @=data; i moves to the value's last line.
    bool Value(std::size_t& i, std::u16string_view content) {
        TItem item;
        item.Kind = TItemKind::Value;
        std::size_t pos = 1;
        if (content.front() == u'"') {
            if (!ReadQuoted(content, pos, item.Name))
                return Fail(i, u"a value name without its closing quote, or a bad escape");
            if (!ValidName(item.Name))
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
        if (!data.empty() && data.front() == u'"') {
            std::size_t q = 1;
            std::u16string value;
            if (!ReadQuoted(data, q, value))
                return Fail(i, u"a text value without its closing quote, or a bad escape");
            if (!OnlyTrailer(data.substr(q)))
                return Fail(i, u"text after a quoted value");
            item.Value = TRegistryValue::String(value);
        } else if (!data.empty() && data.front() == u'-') {
            if (!OnlyTrailer(data.substr(1)))
                return Fail(i, u"text after \"-\"");
        } else if (StartsWithNoCase(data, u"dword:")) {
            std::u16string_view digits = data.substr(6);
            const std::size_t semicolon = digits.find(u';');
            digits = Trim(digits.substr(0, semicolon));
            std::uint64_t v = 0;
            if (!ParseHexNumber(digits, 8, v))
                return Fail(i, u"a dword needs 1 to 8 hex digits");
            item.Value = TRegistryValue::DWord(static_cast<std::uint32_t>(v));
        } else if (StartsWithNoCase(data, u"hex")) {
            if (!Hex(i, data, last, item))
                return false;
        } else {
            return Fail(i, u"a value must be \"text\", dword:, hex:, hex(n): or -");
        }
        item.Text = Raw(i, last);
        FDoc.FItems.push_back(std::move(item));
        i = last;
        return true;
    }

    // hex:... or hex(type):..., long data continued over lines that end with "\".
    bool Hex(std::size_t i, std::u16string_view data, std::size_t& last, TItem& item) {
        std::uint32_t type = REG_BINARY;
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
        while (!TrimRight(joined).empty() && TrimRight(joined).back() == u'\\') {
            joined.resize(TrimRight(joined).size() - 1);
            if (last + 1 >= FLines.size())
                return Fail(last, u"a continued line at the end of the file");
            ++last;
            joined += TrimLeft(FLines[last].Content);
        }
        std::vector<std::uint8_t> bytes;
        if (!ParseHexBytes(joined, bytes))
            return Fail(i, u"bad hex data");
        if (FDoc.FRegedit4 && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            // Version 4 files hold 8-bit text; the registry holds UTF-16.
            const std::string narrow(bytes.begin(), bytes.end());
            bytes = Utf16Bytes(runtime::Utf8ToUtf16(narrow));
        }
        TRegistryValue v;
        v.Type = type;
        v.Data = std::move(bytes);
        item.Value = std::move(v);
        return true;
    }

    THiveDocument& FDoc;
    const std::u16string& FText;
    std::vector<TLine> FLines;
    std::u16string& FError;
};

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
    if (!TParser(doc, text, error).Run())
        return false;
    doc.Rebuild();
    document = std::move(doc);
    return true;
}

std::string THiveDocument::Serialize() const {
    std::u16string text;
    for (const auto& item : FItems)
        text += item.Text;
    std::string out;
    switch (FEncoding) {
        case TEncoding::Utf16LE:
            out.reserve(2 + text.size() * 2);
            out += "\xFF\xFE";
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

THiveDocument::THiveDocument(const THiveDocument& other)
    : FEncoding(other.FEncoding),
      FRegedit4(other.FRegedit4),
      FLineEnd(other.FLineEnd),
      FItems(other.FItems) {
    Rebuild();  // the keys point into this document's own items
}

THiveDocument& THiveDocument::operator=(const THiveDocument& other) {
    if (this != &other) {
        THiveDocument copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::size_t THiveDocument::FindNode(std::u16string_view path) const {
    std::size_t node = 0;
    if (path.empty())
        return node;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::u16string_view name =
            path.substr(start, slash == std::u16string_view::npos ? path.npos : slash - start);
        const auto& children = FNodes[node].ChildByName;
        const auto found = children.find(Fold(name));
        if (found == children.end())
            return NoNode;
        node = found->second;
        if (slash == std::u16string_view::npos)
            return node;
        start = slash + 1;
    }
}

std::size_t THiveDocument::Ensure(std::u16string_view path) {
    // Parents first, so that every key's ancestors exist.
    std::size_t node = 0;
    if (path.empty())
        return node;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::u16string_view name =
            path.substr(start, slash == std::u16string_view::npos ? path.npos : slash - start);
        std::u16string folded = Fold(name);
        const auto found = FNodes[node].ChildByName.find(folded);
        if (found != FNodes[node].ChildByName.end()) {
            node = found->second;
        } else {
            const std::size_t child = FNodes.size();
            FNodes.emplace_back();
            FNodes[child].Key.Name = std::u16string(name);
            FNodes[child].Parent = node;
            FNodes[node].Children.push_back(child);
            FNodes[node].ChildByName.emplace(std::move(folded), child);
            node = child;
        }
        if (slash == std::u16string_view::npos)
            return node;
        start = slash + 1;
    }
}

void THiveDocument::Kill(std::size_t node) {
    if (const std::size_t parent = FNodes[node].Parent; parent != NoNode)
        FNodes[parent].ChildByName.erase(Fold(FNodes[node].Key.Name));
    std::vector<std::size_t> pending{node};
    while (!pending.empty()) {
        TNode& dead = FNodes[pending.back()];
        pending.pop_back();
        dead.Alive = false;
        pending.insert(pending.end(), dead.Children.begin(), dead.Children.end());
        dead = TNode{};  // frees its names and values
        dead.Alive = false;
    }
}

void THiveDocument::Compact(TNode& node) {
    if (std::find(node.ValueDead.begin(), node.ValueDead.end(), 1) == node.ValueDead.end())
        return;
    std::size_t kept = 0;
    node.ValueIndex.clear();
    for (std::size_t i = 0; i < node.Key.Values.size(); ++i) {
        if (node.ValueDead[i])
            continue;
        if (kept != i) {
            node.Key.Values[kept] = std::move(node.Key.Values[i]);
            node.ValueFirst[kept] = node.ValueFirst[i];
            node.ValueLast[kept] = node.ValueLast[i];
        }
        node.ValueIndex.emplace(Fold(node.Key.Values[kept].first), kept);
        ++kept;
    }
    node.Key.Values.resize(kept);
    node.ValueFirst.resize(kept);
    node.ValueLast.resize(kept);
    node.ValueDead.assign(kept, 0);
}

// What one item does to the keys, read in file order; current is the key of the section it is
// in. Removed values are compacted at once, or by the caller when it reads many items.
void THiveDocument::Apply(TItemPos item, std::size_t& current, bool deferCompaction) {
    if (item->Kind == TItemKind::Section) {
        current = NoNode;
        if (item->Foreign)
            return;
        if (item->Deletion) {
            if (const std::size_t node = FindNode(item->Path); node != NoNode && node != 0)
                Kill(node);
            return;
        }
        current = Ensure(item->Path);
        TNode& node = FNodes[current];
        node.HasSection = true;
        node.LastSection = item;
        node.InsertAfter = item;
        return;
    }
    if (item->Kind != TItemKind::Value || current == NoNode)
        return;
    TNode& node = FNodes[current];
    node.InsertAfter = item;
    std::u16string folded = Fold(item->Name);
    const auto index = node.ValueIndex.find(folded);
    if (item->Value) {
        if (index != node.ValueIndex.end()) {
            node.Key.Values[index->second].second = *item->Value;
            node.ValueLast[index->second] = item;
        } else {
            node.ValueIndex.emplace(std::move(folded), node.Key.Values.size());
            node.Key.Values.emplace_back(item->Name, *item->Value);
            node.ValueFirst.push_back(item);
            node.ValueLast.push_back(item);
            node.ValueDead.push_back(0);
        }
    } else if (index != node.ValueIndex.end()) {
        node.ValueDead[index->second] = 1;
        node.ValueIndex.erase(index);
        if (!deferCompaction)
            Compact(node);
    }
}

void THiveDocument::Rebuild() {
    FNodes.clear();
    FNodes.emplace_back();
    std::size_t current = NoNode;
    for (auto item = FItems.begin(); item != FItems.end(); ++item)
        Apply(item, current, true);
    for (TNode& node : FNodes)
        if (node.Alive)
            Compact(node);
}

const THiveDocument::TKey* THiveDocument::FindKey(std::u16string_view path) const {
    const std::size_t node = FindNode(path);
    return node == NoNode ? nullptr : &FNodes[node].Key;
}

const TRegistryValue* THiveDocument::FindValue(std::u16string_view path,
                                               std::u16string_view name) const {
    const std::size_t node = FindNode(path);
    if (node == NoNode)
        return nullptr;
    const auto found = FNodes[node].ValueIndex.find(Fold(name));
    return found == FNodes[node].ValueIndex.end() ? nullptr
                                                  : &FNodes[node].Key.Values[found->second].second;
}

std::vector<std::u16string> THiveDocument::SubKeyNames(std::u16string_view path) const {
    std::vector<std::u16string> out;
    const std::size_t node = FindNode(path);
    if (node == NoNode)
        return out;
    for (const std::size_t child : FNodes[node].Children)
        if (FNodes[child].Alive)
            out.push_back(FNodes[child].Key.Name);
    return out;
}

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
        if (value == TRegistryValue::String(text) &&
            text.find_first_of(u"\r\n") == std::u16string::npos)
            return out + u"\"" + Escape(text) + u"\"" + FLineEnd;
    }
    if (value.Type == REG_DWORD && value.Data.size() == 4)
        return out + u"dword:" + HexNumber(value.Number(), 8) + FLineEnd;

    std::vector<std::uint8_t> bytes = value.Data;
    if (FRegedit4 &&
        (value.Type == REG_SZ || value.Type == REG_EXPAND_SZ || value.Type == REG_MULTI_SZ)) {
        std::u16string units;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        const std::string narrow = runtime::Utf16ToUtf8(units);
        bytes.assign(narrow.begin(), narrow.end());
    }
    out += value.Type == REG_BINARY ? std::u16string(u"hex:")
                                    : u"hex(" + HexNumber(value.Type, 1) + u"):";
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += u",";
            if (out.size() - lineStart >= 76) {  // the editor's own 80 columns
                out += u"\\" + FLineEnd + u"  ";
                lineStart = out.size() - 2;
            }
        }
        out += Hex2(bytes[i]);
    }
    return out + FLineEnd;
}

void THiveDocument::EnsureEndsWithLineEnd() {
    if (!FItems.empty() && LineEndOf(FItems.back().Text).empty())
        FItems.back().Text += FLineEnd;
}

THiveDocument::TItem THiveDocument::ValueItem(std::u16string_view path, std::u16string_view name,
                                              const TRegistryValue& value) const {
    // Read back through the parser, so that the document stays what a fresh read of the file gives.
    const std::u16string text = std::u16string(FRegedit4 ? kHeader4 : kHeader5) + FLineEnd +
                                SectionText(path) + ValueText(name, value);
    std::string bytes = "\xFF\xFE";  // as UTF-16, so that every code unit of the name survives
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    THiveDocument parsed;
    std::u16string error;
    if (!TryParse(bytes, parsed, error) || parsed.FItems.back().Kind != TItemKind::Value)
        throw std::logic_error("a written registry value does not read back");
    return std::move(parsed.FItems.back());
}

void THiveDocument::AppendSection(std::u16string_view path, std::optional<TItem> value) {
    EnsureEndsWithLineEnd();
    const auto before = std::prev(FItems.end());
    const TItem& last = FItems.back();
    if (!(last.Kind == TItemKind::Raw &&
          Trim(last.Text).find_first_not_of(u"\r\n") == std::u16string_view::npos))
        FItems.push_back({TItemKind::Raw, FLineEnd, false, false, {}, {}, {}});
    TItem section;
    section.Kind = TItemKind::Section;
    section.Text = SectionText(path);
    section.Path = std::u16string(path);
    FItems.push_back(std::move(section));
    if (value)
        FItems.push_back(std::move(*value));
    FItems.push_back({TItemKind::Raw, FLineEnd, false, false, {}, {}, {}});
    // Only the new lines need reading: they come after everything else.
    std::size_t current = NoNode;
    for (auto item = std::next(before); item != FItems.end(); ++item)
        Apply(item, current, false);
}

bool THiveDocument::CreateKey(std::u16string_view path) {
    if (!IsValidPath(path))
        throw std::invalid_argument("bad registry key path");
    if (KeyExists(path))
        return false;
    AppendSection(path, std::nullopt);
    return true;
}

void THiveDocument::SetValue(std::u16string_view path, std::u16string_view name,
                             const TRegistryValue& value) {
    if (!IsValidPath(path) || !ValidName(name))
        throw std::invalid_argument("bad registry key path or value name");
    TItem item = ValueItem(path, name, value);

    const std::size_t node = FindNode(path);
    if (node == NoNode) {
        AppendSection(path, std::move(item));
        return;
    }
    TNode& key = FNodes[node];
    const std::u16string folded = Fold(name);
    if (const auto defined = key.ValueIndex.find(folded); defined != key.ValueIndex.end()) {
        // The line that set it last is rewritten in its place, with its own line end.
        const std::size_t index = defined->second;
        const TItemPos old = key.ValueLast[index];
        const std::u16string_view oldEnd = LineEndOf(old->Text);
        if (oldEnd != FLineEnd)
            item.Text =
                item.Text.substr(0, item.Text.size() - FLineEnd.size()) + std::u16string(oldEnd);
        *old = std::move(item);
        key.Key.Values[index].second = *old->Value;
        if (key.ValueFirst[index] == old)
            key.Key.Values[index].first = old->Name;
        return;
    }
    if (!key.HasSection) {  // a key that exists only as the parent of others
        AppendSection(path, std::move(item));
        return;
    }
    // A new value goes after the last value of the key's last section.
    const TItemPos at = std::next(key.InsertAfter);
    if (at == FItems.end())
        EnsureEndsWithLineEnd();
    std::size_t current = node;
    Apply(FItems.insert(at, std::move(item)), current, false);
}

bool THiveDocument::DeleteValue(std::u16string_view path, std::u16string_view name) {
    if (!FindValue(path, name))
        return false;
    const std::u16string folded = Fold(path);
    const std::u16string foldedName = Fold(name);
    bool inKey = false;
    for (auto item = FItems.begin(); item != FItems.end();) {
        if (item->Kind == TItemKind::Section)
            inKey = !item->Foreign && Fold(item->Path) == folded;
        if (item->Kind == TItemKind::Value && inKey && Fold(item->Name) == foldedName)
            item = FItems.erase(item);
        else
            ++item;
    }
    Rebuild();
    return true;
}

bool THiveDocument::DeleteKey(std::u16string_view path) {
    if (path.empty() || !KeyExists(path))
        return false;
    const std::u16string folded = Fold(path);
    bool dropping = false;
    for (auto item = FItems.begin(); item != FItems.end();) {
        if (item->Kind == TItemKind::Section)
            dropping = !item->Foreign && IsUnder(Fold(item->Path), folded);
        if (dropping)
            item = FItems.erase(item);
        else
            ++item;
    }
    Rebuild();
    EnsureParentExists(path);
    return true;
}

void THiveDocument::EnsureParentExists(std::u16string_view path) {
    // A parent that existed only through its child would vanish with it.
    const std::u16string parent = Parent(path);
    if (!parent.empty() && !KeyExists(parent))
        CreateKey(parent);
}

std::size_t THiveDocument::Import(const THiveDocument& other) {
    std::size_t skipped = 0;
    bool live = false;
    std::u16string path;
    for (const auto& item : other.FItems) {
        if (item.Kind == TItemKind::Section) {
            live = false;
            if (item.Foreign) {
                ++skipped;
                continue;
            }
            if (item.Deletion) {
                DeleteKey(item.Path);
                continue;
            }
            CreateKey(item.Path);
            path = item.Path;
            live = true;
        } else if (item.Kind == TItemKind::Value && live) {
            if (item.Value)
                SetValue(path, item.Name, *item.Value);
            else
                DeleteValue(path, item.Name);
        }
    }
    return skipped;
}

}  // namespace platform
