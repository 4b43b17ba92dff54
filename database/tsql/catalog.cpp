#include "database/tsql/catalog.h"

#include <algorithm>
#include <cctype>

namespace database::tsql {

bool EqualNoCase(std::string_view a, std::string_view b) {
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
