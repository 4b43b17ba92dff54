#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace database::tsql {

struct TPosition {
    int Line = 1;
    int Column = 1;
};

enum class TTokenKind {
    TkWord,        // a plain identifier or a keyword
    TkQuotedName,  // [name] or "name"; Text holds the name without quotes
    TkString,      // '...' or N'...'; Text holds the value
    TkInteger,     // 123
    TkDecimal,     // 1.5, .5, 1.
    TkFloat,       // 1e5, 1.5E-3
    TkBinary,      // 0x1F; Text holds the hex digits
    TkVariable,    // @name, @@name
    TkSymbol,      // operators and punctuation: ( ) , . ; = <> != < > <= >= !< !> + - * / % & | ^ ~
    TkEnd,
};

struct TToken {
    TTokenKind Kind = TTokenKind::TkEnd;
    std::string Text;
    TPosition Position;
    bool National = false;  // N'...'
    bool SpaceBefore = false;
};

// Splits SQL Server query text into tokens; comments (-- and nested /* */) and blanks are skipped.
// Throws ETranslateError for text that no SQL Server query may contain.
std::vector<TToken> Tokenize(std::string_view sql);

}  // namespace database::tsql
