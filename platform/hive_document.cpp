#include "platform/hive_document.h"

#include "platform/text_codec.h"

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
    return s.size() >= prefix.size() && AsciiEqualNoCase(s.substr(0, prefix.size()), prefix);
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
    if (path.empty())
        return true;
    if (!ValidName(path))
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::size_t end = slash == std::u16string_view::npos ? path.size() : slash;
        if (end == start)
            return false;
        if (slash == std::u16string_view::npos)
            return true;
        start = slash + 1;
    }
}

bool THiveDocument::TryParse(std::string_view bytes, THiveDocument& document,
                             std::u16string& error) {
    THiveDocument doc;
    if (bytes.empty()) {
        document = std::move(doc);
        return true;
    }
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            error = u"odd number of bytes in a UTF-16 file";
            return false;
        }
        doc.FEncoding = TEncoding::Utf16LE;
        text.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
        std::string_view body = bytes;
        doc.FEncoding = TEncoding::Utf8;
        if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
            doc.FEncoding = TEncoding::Utf8Bom;
            body.remove_prefix(3);
        }
        text = Utf8ToUtf16(body);
        // Only text that reads back to the same bytes can be rewritten without loss.
        if (Utf16ToUtf8(text) != body) {
            error = u"the file is neither UTF-16LE with a byte order mark nor UTF-8";
            return false;
        }
    }

    std::vector<TLine> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t nl = text.find(u'\n', pos);
        const std::size_t end = nl == std::u16string::npos ? text.size() : nl + 1;
        std::u16string_view content(text.data() + pos,
                                    (nl == std::u16string::npos ? text.size() : nl) - pos);
        if (!content.empty() && content.back() == u'\r' && nl != std::u16string::npos)
            content.remove_suffix(1);
        lines.push_back({pos, end, content});
        pos = end;
    }
    for (const auto& line : lines) {
        if (line.End > line.Begin && text[line.End - 1] == u'\n') {
            doc.FLineEnd =
                line.End - line.Begin >= 2 && text[line.End - 2] == u'\r' ? u"\r\n" : u"\n";
            break;
        }
    }

    auto fail = [&](std::size_t line, std::u16string_view what) {
        error = u"line " + Utf8ToUtf16(std::to_string(line + 1)) + u": " + std::u16string(what);
        return false;
    };

    if (lines.empty()) {  // nothing but a byte order mark: an empty hive in that encoding
        document = std::move(doc);
        return true;
    }
    doc.FItems.clear();
    const std::u16string_view first = TrimRight(lines.front().Content);
    if (first == kHeader5) {
        doc.FRegedit4 = false;
    } else if (first == kHeader4) {
        doc.FRegedit4 = true;
    } else {
        return fail(0,
                    u"not a registry file (no \"Windows Registry Editor Version 5.00\" or "
                    u"\"REGEDIT4\" line)");
    }
    auto raw = [&](std::size_t from, std::size_t to) {
        return std::u16string(text.substr(lines[from].Begin, lines[to].End - lines[from].Begin));
    };
    doc.FItems.push_back({TItemKind::Raw, raw(0, 0), false, false, {}, {}, {}});

    bool inSection = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::u16string_view content = TrimLeft(lines[i].Content);
        if (content.empty() || content.front() == u';') {
            doc.FItems.push_back({TItemKind::Raw, raw(i, i), false, false, {}, {}, {}});
            continue;
        }
        if (content.front() == u'[') {
            const std::size_t close = content.rfind(u']');
            if (close == std::u16string_view::npos || !OnlyTrailer(content.substr(close + 1)))
                return fail(i, u"a key line must end with \"]\"");
            std::u16string_view inner = content.substr(1, close - 1);
            TItem item;
            item.Kind = TItemKind::Section;
            item.Text = raw(i, i);
            if (!inner.empty() && inner.front() == u'-') {
                item.Deletion = true;
                inner.remove_prefix(1);
            }
            const std::size_t slash = inner.find(u'\\');
            const std::u16string_view root = inner.substr(0, slash);
            std::u16string_view path = slash == std::u16string_view::npos ? std::u16string_view()
                                                                          : inner.substr(slash + 1);
            if (!path.empty() && path.back() == u'\\')
                path.remove_suffix(1);
            if (root.empty())
                return fail(i, u"a key without a root");
            item.Foreign = !(AsciiEqualNoCase(root, kRoot) || AsciiEqualNoCase(root, u"HKCU"));
            if (!ValidName(path))
                return fail(i, u"a control character in a key name");
            if (!IsValidPath(path))
                return fail(i, u"a key name with an empty part");
            if (!item.Foreign && item.Deletion && path.empty())
                return fail(i, u"the root of the hive cannot be deleted");
            item.Path = std::u16string(path);
            doc.FItems.push_back(std::move(item));
            inSection = true;
            continue;
        }
        if (content.front() != u'"' && content.front() != u'@')
            return fail(i, u"a line that is neither a key, a value nor a comment");
        if (!inSection)
            return fail(i, u"a value before the first key");

        TItem item;
        item.Kind = TItemKind::Value;
        std::size_t pos = 0;
        if (content.front() == u'@') {
            pos = 1;
        } else {
            pos = 1;
            if (!ReadQuoted(content, pos, item.Name))
                return fail(i, u"a value name without its closing quote, or a bad escape");
            if (!ValidName(item.Name))
                return fail(i, u"a control character in a value name");
        }
        while (pos < content.size() && IsBlank(content[pos]))
            ++pos;
        if (pos >= content.size() || content[pos] != u'=')
            return fail(i, u"\"=\" missing after the value name");
        ++pos;
        while (pos < content.size() && IsBlank(content[pos]))
            ++pos;
        const std::u16string_view data = content.substr(pos);
        std::size_t last = i;
        if (!data.empty() && data.front() == u'"') {
            std::size_t q = 1;
            std::u16string value;
            if (!ReadQuoted(data, q, value))
                return fail(i, u"a text value without its closing quote, or a bad escape");
            if (!OnlyTrailer(data.substr(q)))
                return fail(i, u"text after a quoted value");
            item.Value = TRegistryValue::String(value);
        } else if (!data.empty() && data.front() == u'-') {
            if (!OnlyTrailer(data.substr(1)))
                return fail(i, u"text after \"-\"");
        } else if (StartsWithNoCase(data, u"dword:")) {
            std::u16string_view digits = data.substr(6);
            const std::size_t semicolon = digits.find(u';');
            digits = Trim(digits.substr(0, semicolon));
            std::uint64_t v = 0;
            if (!ParseHexNumber(digits, 8, v))
                return fail(i, u"a dword needs 1 to 8 hex digits");
            item.Value = TRegistryValue::DWord(static_cast<std::uint32_t>(v));
        } else if (StartsWithNoCase(data, u"hex")) {
            std::uint32_t type = REG_BINARY;
            std::size_t colon = 3;
            if (data.size() > 3 && data[3] == u'(') {
                const std::size_t close = data.find(u')', 4);
                std::uint64_t t = 0;
                if (close == std::u16string_view::npos ||
                    !ParseHexNumber(data.substr(4, close - 4), 8, t))
                    return fail(i, u"a bad type in hex(...)");
                type = static_cast<std::uint32_t>(t);
                colon = close + 1;
            }
            if (colon >= data.size() || data[colon] != u':')
                return fail(i, u"\":\" missing after hex");
            // Long data continues over lines ending with "\".
            std::u16string joined(data.substr(colon + 1));
            while (!TrimRight(joined).empty() && TrimRight(joined).back() == u'\\') {
                joined.resize(TrimRight(joined).size() - 1);
                if (last + 1 >= lines.size())
                    return fail(last, u"a continued line at the end of the file");
                ++last;
                joined += TrimLeft(lines[last].Content);
            }
            std::vector<std::uint8_t> bytes;
            if (!ParseHexBytes(joined, bytes))
                return fail(i, u"bad hex data");
            if (doc.FRegedit4 &&
                (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
                // Version 4 files hold 8-bit text; the registry holds UTF-16.
                const std::string narrow(bytes.begin(), bytes.end());
                bytes = Utf16Bytes(Utf8ToUtf16(narrow));
            }
            TRegistryValue v;
            v.Type = type;
            v.Data = std::move(bytes);
            item.Value = std::move(v);
        } else {
            return fail(i, u"a value must be \"text\", dword:, hex:, hex(n): or -");
        }
        item.Text = raw(i, last);
        doc.FItems.push_back(std::move(item));
        i = last;
    }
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
            out = "\xEF\xBB\xBF" + Utf16ToUtf8(text);
            break;
        case TEncoding::Utf8:
            out = Utf16ToUtf8(text);
            break;
    }
    return out;
}

void THiveDocument::Rebuild() {
    FKeys.clear();
    FKeyOrder.clear();
    auto ensure = [this](std::u16string_view path) -> TKeyState& {
        // Parents first, so that every key's ancestors exist.
        std::size_t start = 0;
        TKeyState* state = nullptr;
        for (;;) {
            const std::size_t slash = path.find(u'\\', start);
            const std::u16string_view prefix = path.substr(0, slash);
            const std::u16string folded = Fold(prefix);
            auto [it, inserted] = FKeys.try_emplace(folded);
            if (inserted) {
                it->second.Key.Path = std::u16string(prefix);
                FKeyOrder.push_back(folded);
            }
            state = &it->second;
            if (slash == std::u16string_view::npos)
                return *state;
            start = slash + 1;
        }
    };
    ensure(u"");
    TKeyState* current = nullptr;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TItem& item = FItems[i];
        if (item.Kind == TItemKind::Section) {
            current = nullptr;
            if (item.Foreign)
                continue;
            if (item.Deletion) {
                const std::u16string folded = Fold(item.Path);
                std::erase_if(FKeyOrder,
                              [&](const std::u16string& k) { return IsUnder(k, folded); });
                std::erase_if(FKeys,
                              [&](const auto& entry) { return IsUnder(entry.first, folded); });
                continue;
            }
            current = &ensure(item.Path);
            current->LastSection = i + 1;
        } else if (item.Kind == TItemKind::Value && current) {
            auto& values = current->Key.Values;
            const std::u16string folded = Fold(item.Name);
            auto found = std::find_if(values.begin(), values.end(),
                                      [&](const auto& v) { return Fold(v.first) == folded; });
            if (item.Value) {
                if (found != values.end())
                    found->second = *item.Value;
                else
                    values.emplace_back(item.Name, *item.Value);
                current->ValueItems[folded] = i;
            } else {
                if (found != values.end())
                    values.erase(found);
                current->ValueItems.erase(folded);
            }
        }
    }
}

const THiveDocument::TKey* THiveDocument::FindKey(std::u16string_view path) const {
    const auto it = FKeys.find(Fold(path));
    return it == FKeys.end() ? nullptr : &it->second.Key;
}

const TRegistryValue* THiveDocument::FindValue(std::u16string_view path,
                                               std::u16string_view name) const {
    const TKey* key = FindKey(path);
    if (!key)
        return nullptr;
    const std::u16string folded = Fold(name);
    for (const auto& [valueName, value] : key->Values)
        if (Fold(valueName) == folded)
            return &value;
    return nullptr;
}

std::vector<std::u16string> THiveDocument::SubKeyNames(std::u16string_view path) const {
    std::vector<std::u16string> out;
    const std::u16string folded = Fold(path);
    for (const auto& k : FKeyOrder) {
        if (k.empty() || k == folded)
            continue;
        const std::u16string parent = Parent(k);
        if (parent == folded) {
            const std::u16string& shown = FKeys.at(k).Key.Path;
            out.push_back(shown.substr(
                shown.rfind(u'\\') == std::u16string::npos ? 0 : shown.rfind(u'\\') + 1));
        }
    }
    return out;
}

std::vector<const THiveDocument::TKey*> THiveDocument::Keys() const {
    std::vector<const TKey*> out;
    for (const auto& k : FKeyOrder)
        out.push_back(&FKeys.at(k).Key);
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
        const std::string narrow = Utf16ToUtf8(units);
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
    return parsed.FItems.back();
}

void THiveDocument::AppendSection(std::u16string_view path, std::optional<TItem> value) {
    EnsureEndsWithLineEnd();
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
}

std::size_t THiveDocument::SectionEnd(std::size_t header) const {
    std::size_t end = header + 1;
    for (std::size_t i = header + 1; i < FItems.size() && FItems[i].Kind != TItemKind::Section; ++i)
        if (FItems[i].Kind == TItemKind::Value)
            end = i + 1;
    return end;
}

bool THiveDocument::CreateKey(std::u16string_view path) {
    if (!IsValidPath(path))
        throw std::invalid_argument("bad registry key path");
    if (KeyExists(path))
        return false;
    AppendSection(path, std::nullopt);
    Rebuild();
    return true;
}

void THiveDocument::SetValue(std::u16string_view path, std::u16string_view name,
                             const TRegistryValue& value) {
    if (!IsValidPath(path) || !ValidName(name))
        throw std::invalid_argument("bad registry key path or value name");
    TItem item = ValueItem(path, name, value);

    const auto state = FKeys.find(Fold(path));
    if (state != FKeys.end()) {
        const auto defined = state->second.ValueItems.find(Fold(name));
        if (defined != state->second.ValueItems.end()) {
            TItem& old = FItems[defined->second];
            const std::u16string_view oldEnd = LineEndOf(old.Text);
            if (oldEnd != FLineEnd)
                item.Text = item.Text.substr(0, item.Text.size() - FLineEnd.size()) +
                            std::u16string(oldEnd);
            old = std::move(item);
            Rebuild();
            return;
        }
        if (state->second.LastSection != 0) {
            const std::size_t at = SectionEnd(state->second.LastSection - 1);
            if (at == FItems.size())
                EnsureEndsWithLineEnd();
            FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
            Rebuild();
            return;
        }
    }
    AppendSection(path, std::move(item));
    Rebuild();
}

bool THiveDocument::DeleteValue(std::u16string_view path, std::u16string_view name) {
    if (!FindValue(path, name))
        return false;
    const std::u16string folded = Fold(path);
    const std::u16string foldedName = Fold(name);
    bool inKey = false;
    std::vector<TItem> kept;
    for (auto& item : FItems) {
        if (item.Kind == TItemKind::Section)
            inKey = !item.Foreign && Fold(item.Path) == folded;
        if (item.Kind == TItemKind::Value && inKey && Fold(item.Name) == foldedName)
            continue;
        kept.push_back(std::move(item));
    }
    FItems = std::move(kept);
    Rebuild();
    return true;
}

bool THiveDocument::DeleteKey(std::u16string_view path) {
    if (path.empty() || !KeyExists(path))
        return false;
    const std::u16string folded = Fold(path);
    bool dropping = false;
    std::vector<TItem> kept;
    for (auto& item : FItems) {
        if (item.Kind == TItemKind::Section)
            dropping = !item.Foreign && IsUnder(Fold(item.Path), folded);
        if (!dropping)
            kept.push_back(std::move(item));
    }
    FItems = std::move(kept);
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
