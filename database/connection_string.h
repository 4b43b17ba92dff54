#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace database {

// An OLE DB style connection string: "key=value" pairs separated by ";". Keys are matched without
// regard to case, blanks around keys and values are dropped, a value may be quoted with ' or " (the
// quote doubled inside), and "==" inside a key stands for "=". When a key appears twice the last
// one counts.
class TConnectionString {
public:
    TConnectionString() = default;
    // Raises EDatabaseError for a string that cannot be read (an unterminated quote, text after a
    // closing quote, a pair without "=").
    static TConnectionString Parse(std::u16string_view text);

    std::optional<std::u16string> Find(std::u16string_view key) const;
    std::u16string Value(std::u16string_view key) const {
        return Find(key).value_or(std::u16string());
    }

    const std::vector<std::pair<std::u16string, std::u16string>>& Pairs() const { return FPairs; }

private:
    std::vector<std::pair<std::u16string, std::u16string>> FPairs;
};

}  // namespace database
