/*
 * Turns connection text into an ordered list of unique keys with their values, in one pass from
 * left to right. Each round of the outer loop reads a key, then a quoted or plain value, then
 * steps over the semicolon, so the index stands at the start of a pair whenever a round begins.
 * Lookups scan the list with the same case-blind comparison that keeps the keys unique.
 */
#include "database/connection_string.h"

#include "database/database_error.h"
#include "database/text_conversion.h"

namespace database {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string Trim(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::u16string(s.substr(b, e - b));
}

}  // namespace

TConnectionString TConnectionString::Parse(std::u16string_view text) {
    TConnectionString result;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Key, up to a single "="; "==" is a literal "=" in the key.
        std::u16string key;
        bool sawEquals = false;
        while (i < n) {
            // Equals signs are taken in pairs from the left: "a===b" gives the key "a=" and the
            // value "b". Only keys do this; "a=b=c" gives the plain value "b=c".
            if (text[i] == u'=') {
                if (i + 1 < n && text[i + 1] == u'=') {
                    key.push_back(u'=');
                    i += 2;
                    continue;
                }
                sawEquals = true;
                ++i;
                break;
            }
            if (text[i] == u';')
                break;
            key.push_back(text[i++]);
        }
        key = Trim(key);
        // The key ended at a semicolon or at the end of the text. Blank leftovers are skipped, so
        // a trailing ";" does no harm.
        if (!sawEquals) {
            if (!key.empty())
                throw EDatabaseError(u"Connection string: no value for '" + key + u"'");
            ++i;  // an empty pair between two ";"
            continue;
        }
        if (key.empty())
            throw EDatabaseError(std::string("Connection string: a value without a name"));

        // Blanks go first so that a quote after them is still seen as an opening quote.
        while (i < n && IsBlank(text[i]))
            ++i;
        std::u16string value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const char16_t quote = text[i++];
            bool closed = false;
            while (i < n) {
                // Inside quotes a semicolon or an outer blank is kept as it is, and a doubled
                // quote gives one: 'it''s' is read as it's.
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value.push_back(quote);
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value.push_back(text[i++]);
            }
            if (!closed)
                throw EDatabaseError(u"Connection string: unterminated quote in the value of '" +
                                     key + u"'");
            while (i < n && IsBlank(text[i]))
                ++i;
            if (i < n && text[i] != u';')
                throw EDatabaseError(u"Connection string: text after the quoted value of '" + key +
                                     u"'");
        } else {
            const std::size_t start = i;
            while (i < n && text[i] != u';')
                ++i;
            value = Trim(text.substr(start, i - start));
        }
        if (i < n)
            ++i;  // the ";"

        // A repeated key keeps its first place and spelling: "A=1;B=2;a=3" leaves A=3, B=2.
        bool replaced = false;
        for (auto& pair : result.FPairs) {
            if (AsciiEqualNoCase(pair.first, key)) {
                pair.second = std::move(value);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result.FPairs.emplace_back(std::move(key), std::move(value));
    }
    return result;
}

// An absent key gives nullopt, while "key=" gives an empty string.
std::optional<std::u16string> TConnectionString::Find(std::u16string_view key) const {
    for (const auto& pair : FPairs)
        if (AsciiEqualNoCase(pair.first, key))
            return pair.second;
    return std::nullopt;
}

}  // namespace database
