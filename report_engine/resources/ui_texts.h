#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace report_engine {

// The engine's user-interface texts, keyed by name. Every text file under the resource folder
// :/report_engine/texts/ is read on first use, so another module adds its keys by shipping its own
// file there (or by SetText at start). A key without a text keeps the caller's English fallback.
//
// File format: UTF-8, one "Key=Text" per line; blank lines and lines starting with '#' are skipped;
// in the text \n, \t and \\ stand for a line break, a tab and a backslash.
class UiTexts {
public:
    // The process-wide set, used from the user-interface thread.
    static UiTexts& Instance();

    std::u16string Text(std::u16string_view key, std::u16string_view fallback) const;
    bool Has(std::u16string_view key) const;
    void SetText(std::u16string_view key, std::u16string_view text);
    std::vector<std::u16string> Keys() const;

    // Adds the entries of one file's content; returns one message per line that is not an entry.
    std::vector<std::u16string> Parse(std::u16string_view content);

private:
    std::map<std::u16string, std::u16string, std::less<>> FTexts;
};

}  // namespace report_engine
