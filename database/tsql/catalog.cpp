/*
 * Caches the answers of a database catalog and holds two helpers for names and declared types. A
 * lookup folds its names to a lower-case key and passes Remembered one of the maps with a lambda;
 * the lambda asks the wrapped catalog only when the key is not in the map yet. The maps are
 * mutable so that const lookups can fill them.
 */
#include "database/tsql/catalog.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace database::tsql {

namespace {

std::string LowerKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        // Without the cast, a char holding a byte from 0x80 up may be negative, which tolower does
        // not allow.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// The question runs before anything is stored, so a call that throws leaves the map as it was. A
// nullopt answer is stored like the others and not asked for again.
template <typename Map, typename Ask>
const typename Map::mapped_type& Remembered(Map& map, std::string key, const Ask& ask) {
    auto found = map.find(key);
    if (found == map.end()) {
        found = map.emplace(std::move(key), ask()).first;
    }
    return found->second;
}

}  // namespace

std::optional<std::vector<TColumnInfo>> TRememberingCatalog::TableColumns(
    std::string_view name) const {
    return Remembered(FColumns, LowerKey(name), [&] { return FCatalog.TableColumns(name); });
}

bool TRememberingCatalog::HasFunction(std::string_view name) const {
    return Remembered(FFunctions, LowerKey(name), [&] { return FCatalog.HasFunction(name); });
}

bool TRememberingCatalog::SelectsEveryColumn(std::string_view name) const {
    return Remembered(FEveryColumn, LowerKey(name),
                      [&] { return FCatalog.SelectsEveryColumn(name); });
}

bool TRememberingCatalog::IndexLeadsWith(std::string_view table, std::string_view column) const {
    std::string key = LowerKey(table);
    // The NUL keeps the parts apart: without it, table ab with column c and table a with column bc
    // would share the key abc.
    key.push_back('\0');
    key += LowerKey(column);
    return Remembered(FIndexes, std::move(key),
                      [&] { return FCatalog.IndexLeadsWith(table, column); });
}

std::optional<std::string> TRememberingCatalog::ColumnCollation(std::string_view table,
                                                                std::string_view column) const {
    std::string key = LowerKey(table);
    key.push_back('\0');
    key += LowerKey(column);
    return Remembered(FCollations, std::move(key),
                      [&] { return FCatalog.ColumnCollation(table, column); });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

TValueType TypeOfDeclaration(std::string_view declaredType) {
    std::string upper(declaredType);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto has = [&upper](std::string_view part) {
        return upper.find(part) != std::string::npos;
    };
    // The order of the tests decides, as in SQLite: CHARINT holds both INT and CHAR and becomes an
    // integer.
    if (has("INT")) {
        return TValueType::VtInteger;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        return TValueType::VtText;
    }
    if (upper.empty() || has("BLOB")) {
        return TValueType::VtUnknown;
    }
    if (has("DATE") || has("TIME")) {
        // A date column in SQLite holds whatever was written: text, as often as not.
        return TValueType::VtUnknown;
    }
    return TValueType::VtNumber;
}

}  // namespace database::tsql
