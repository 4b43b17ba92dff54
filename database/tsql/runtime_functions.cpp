/*
 * Registers on a SQLite connection the scalar functions that give SQL Server's results and error
 * texts where SQLite's own behaviour differs: typed "+", LIKE with character classes, casts, text
 * slicing and date arithmetic. RegisterRuntimeFunctions binds each name to a callback; SQLite then
 * calls it with the arguments, and the callback reads them, sets one result or one error on the
 * context and returns. A NULL operand gives NULL. Dates travel as text: they are parsed into
 * TDateTimeParts, changed or compared, and written back in one fixed layout. The callbacks share
 * no changing state; REPLACE only reads back the length limit that registration puts on the
 * connection.
 */
#include "database/tsql/runtime_functions.h"

#include "runtime/date_time.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace database::tsql {

namespace {

// Writes one to three bytes, so the code must be below 0x10000; the callers pass only Cp1252
// characters, which all are. Example: 0x20AC gives E2 82 AC.
std::string EncodeUtf8(std::uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// Byte offsets of the characters of UTF-8 text, plus the end; a stray byte counts as one.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a character, so only other bytes open one. The
        // first byte counts as a start whatever it is, which keeps entry 0 at offset 0.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || starts.empty()) {
            starts.push_back(i);
        }
    }
    // The end offset makes the vector one longer than the number of characters and lets callers
    // slice up to the last one without a special case. For the bytes C3 A9 31 the result is 0, 2,
    // 3: two characters.
    starts.push_back(text.size());
    return starts;
}

// The view points into memory that SQLite owns, so it must not outlive the callback that received
// the value.
std::string_view ValueText(sqlite3_value* value) {
    // The text is asked for before the byte count, because this call may convert the value (a
    // number to its digits, say) and the count must be that of the converted text. A null pointer
    // becomes an empty text.
    const auto* text = sqlite3_value_text(value);
    return {reinterpret_cast<const char*>(text ? text : reinterpret_cast<const unsigned char*>("")),
            static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. Callers depend on it,
// since they pass views of local strings that die with the callback.
void ResultText(sqlite3_context* context, std::string_view text) {
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// For callbacks in which a NULL in any position makes the whole result NULL; they call it before
// they read an argument, as ValueText would turn NULL into an empty text.
bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            return true;
        }
    }
    return false;
}

// Strips spaces and tabs only; a line break stays and makes the number and date parsers refuse the
// text. The result is a copy, not a view, because strtoll and strtod need a terminating zero.
std::string Trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// Gives no value both for a text that is not a whole number and for one beyond 64 bits;
// ToIntegerFunction tells the two apart afterwards to choose its message.
std::optional<sqlite3_int64> ParseInteger(std::string_view text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty()) {
        return 0;  // SQL Server converts an empty or blank text to 0
    }
    // Skips one optional sign. A sign with no digit after it is refused below.
    std::size_t i = trimmed[0] == '-' || trimmed[0] == '+' ? 1 : 0;
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    // strtoll stops quietly at the first character it cannot use and would read "12a" as 12, so
    // every character is checked beforehand.
    for (std::size_t j = i; j < trimmed.size(); ++j) {
        if (trimmed[j] < '0' || trimmed[j] > '9') {
            return std::nullopt;
        }
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good number fail.
    errno = 0;
    const long long value = std::strtoll(trimmed.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

// Reads the whole trimmed text or gives no value. A blank text is 0, as in ParseInteger; callers
// that must refuse a blank test for it themselves.
std::optional<double> ParseReal(std::string_view text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty()) {
        return 0.0;
    }
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // Anything left unread, as in "1.5x", makes the text invalid, and so does a number too large
    // for a double, such as "1e400", which strtod returns as infinity.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "+" when the operand types were not known before run time.
void AddFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const int left = sqlite3_value_type(argv[0]);
    const int right = sqlite3_value_type(argv[1]);
    const auto isNumber = [](int type) { return type == SQLITE_INTEGER || type == SQLITE_FLOAT; };
    // With no number on either side "+" joins the texts: '1' + '2' gives '12', not 3.
    if (!isNumber(left) && !isNumber(right)) {
        std::string joined(ValueText(argv[0]));
        joined += ValueText(argv[1]);
        ResultText(context, joined);
        return;
    }
    if (left == SQLITE_INTEGER && right == SQLITE_INTEGER) {
        sqlite3_int64 sum = 0;
        // Two integers are added in 64 bits with a check, so a sum past the range becomes SQL
        // Server's error instead of wrapping round.
        if (__builtin_add_overflow(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]),
                                   &sum)) {
            sqlite3_result_error(context,
                                 "Arithmetic overflow error converting expression to "
                                 "data type bigint.",
                                 -1);
            return;
        }
        sqlite3_result_int64(context, sum);
        return;
    }
    // One side is a number: the other converts to that number's type, or the query fails.
    const bool realResult = left == SQLITE_FLOAT || right == SQLITE_FLOAT;
    // Numeric operands fill both arrays and a text only the one that the result type reads. So 2.5
    // + '1' gives 3.5 through operands and 2 + '5' gives 7 through integers, while 2 + '1.5' fails
    // because '1.5' is not a whole number.
    double operands[2] = {0, 0};
    sqlite3_int64 integers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (isNumber(type)) {
            operands[i] = sqlite3_value_double(argv[i]);
            integers[i] = sqlite3_value_int64(argv[i]);
            continue;
        }
        const std::string_view text = ValueText(argv[i]);
        if (realResult) {
            const auto real = ParseReal(text);
            if (!real) {
                sqlite3_result_error(context, "Error converting data type nvarchar to float.", -1);
                return;
            }
            operands[i] = *real;
        } else {
            const auto integer = ParseInteger(text);
            if (!integer) {
                const std::string message =
                    "Conversion failed when converting the nvarchar value '" + std::string(text) +
                    "' to data type int.";
                sqlite3_result_error(context, message.c_str(), -1);
                return;
            }
            integers[i] = *integer;
        }
    }
    if (realResult) {
        sqlite3_result_double(context, operands[0] + operands[1]);
        return;
    }
    // The text side may hold any 64-bit value, so this sum needs the same overflow check as the
    // one for two integers.
    sqlite3_int64 sum = 0;
    if (__builtin_add_overflow(integers[0], integers[1], &sum)) {
        sqlite3_result_error(context,
                             "Arithmetic overflow error converting expression to data "
                             "type bigint.",
                             -1);
        return;
    }
    sqlite3_result_int64(context, sum);
}

// The name goes into error messages only; the range is worked out from the bits in
// ToIntegerFunction. Any width other than 8, 16 and 64 is called "int".
const char* IntegerTypeName(sqlite3_int64 bits) {
    switch (bits) {
        case 8:
            return "tinyint";
        case 16:
            return "smallint";
        case 64:
            return "bigint";
        default:
            return "int";
    }
}

// CAST(x AS TINYINT/SMALLINT/INT/BIGINT): a number is cut toward zero and must fit the type; a
// text must be a whole number (blanks around it; a blank text is 0).
void ToIntegerFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 bits = sqlite3_value_int64(argv[1]);
    const char* typeName = IntegerTypeName(bits);
    // TINYINT is the one unsigned type, 0 to 255. For the other widths the range comes from a
    // shift: 16 bits give -32768 to 32767. 64 bits have a case of their own because shifting a
    // signed 1 by 63 places does not give a usable positive limit.
    const sqlite3_int64 low = bits == 8    ? 0
                              : bits == 64 ? INT64_MIN
                                           : -(sqlite3_int64(1) << (bits - 1));
    const sqlite3_int64 high = bits == 8    ? 255
                               : bits == 64 ? INT64_MAX
                                            : (sqlite3_int64(1) << (bits - 1)) - 1;
    const auto overflow = [&] {
        const std::string message =
            std::string("Arithmetic overflow error converting expression to data type ") +
            typeName + ".";
        sqlite3_result_error(context, message.c_str(), -1);
    };
    sqlite3_int64 value = 0;
    if (type == SQLITE_INTEGER) {
        value = sqlite3_value_int64(argv[0]);
    } else if (type == SQLITE_FLOAT) {
        // Cutting comes before the range check, so -0.9 becomes 0 and fits a TINYINT, and 255.9
        // becomes 255.
        const double real = std::trunc(sqlite3_value_double(argv[0]));
        // 2^63 is the first double beyond the 64-bit range.
        if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) {
            overflow();
            return;
        }
        // Converting a double outside the 64-bit range is undefined behaviour in C++, so this line
        // relies on the check above it. That check is written as a negation so that a NaN, for
        // which every comparison is false, is refused too.
        value = static_cast<sqlite3_int64>(real);
    } else {
        // Texts are finished inside this branch because their messages quote the value, which the
        // shared overflow message does not.
        const std::string_view text = ValueText(argv[0]);
        const auto parsed = ParseInteger(text);
        const std::string quoted = "nvarchar value '" + std::string(text) + "'";
        if (!parsed) {
            // Only digits, but too many of them: an overflow, not a conversion failure.
            const std::string trimmed = Trimmed(text);
            const std::size_t sign =
                !trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+') ? 1 : 0;
            const bool digits = trimmed.size() > sign &&
                                trimmed.find_first_not_of("0123456789", sign) == std::string::npos;
            const std::string message = digits ? "The conversion of the " + quoted +
                                                     " overflowed an " + typeName + " column."
                                               : "Conversion failed when converting the " + quoted +
                                                     " to data type " + typeName + ".";
            sqlite3_result_error(context, message.c_str(), -1);
            return;
        }
        // The text is a valid 64-bit number but too large or small for the target: '300' as
        // TINYINT ends here, while '12a' has already failed above.
        if (*parsed < low || *parsed > high) {
            const std::string message =
                "The conversion of the " + quoted + " overflowed an " + typeName + " column.";
            sqlite3_result_error(context, message.c_str(), -1);
            return;
        }
        sqlite3_result_int64(context, *parsed);
        return;
    }
    if (value < low || value > high) {
        overflow();
        return;
    }
    sqlite3_result_int64(context, value);
}

// CAST(x AS FLOAT) (numeric 0) and the value under CAST(x AS DECIMAL/MONEY) (numeric 1): a text
// must be a decimal number; a blank text is 0 for a float and an error for a numeric type.
void ToRealFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        sqlite3_result_double(context, sqlite3_value_double(argv[0]));
        return;
    }
    // The flag decides two things: whether a blank text is refused, and which type name the error
    // carries.
    const bool numeric = sqlite3_value_int64(argv[1]) != 0;
    const std::string_view text = ValueText(argv[0]);
    const std::string trimmed = Trimmed(text);
    // strtod also reads hexadecimal, "inf" and "nan", which SQL Server does not.
    const bool plain = trimmed.find_first_not_of("0123456789+-.eE") == std::string::npos;
    // A text with a foreign character and a blank text for a numeric type never reach ParseReal.
    // What passes may still be malformed, such as "1-2" or "e", and ParseReal refuses it because
    // strtod does not read it to the end.
    const auto real = plain && !(numeric && trimmed.empty()) ? ParseReal(text) : std::nullopt;
    if (!real) {
        sqlite3_result_error(context,
                             numeric ? "Error converting data type nvarchar to numeric."
                                     : "Error converting data type nvarchar to float.",
                             -1);
        return;
    }
    sqlite3_result_double(context, *real);
}

// The divisor of / and %, passed through unless it is 0.
void DivisorFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    // SQLite gives NULL for a division by zero where SQL Server reports an error, so the divisor
    // is tested before the operator sees it. Integer and real zero are both caught; NULL passes
    // through and makes the quotient NULL.
    if ((type == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) == 0) ||
        (type == SQLITE_FLOAT && sqlite3_value_double(argv[0]) == 0.0)) {
        sqlite3_result_error(context, "Divide by zero error encountered.", -1);
        return;
    }
    sqlite3_result_value(context, argv[0]);
}

// --- LIKE with character classes ---------------------------------------------------------------

struct TPatternItem {
    // PiAny is "%", PiOne is "_", PiSet a bracketed class and PiLiteral a single character.
    // ParsePattern fills the fields by position, so their order matters.
    enum { PiAny, PiOne, PiSet, PiLiteral } Kind;
    // Read for PiLiteral only, and already folded to lower case.
    std::uint32_t Literal = 0;
    // Inclusive bounds, folded to lower case; a single character is a range with two equal ends.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranges;
    // Set for a class that begins with "^": it matches what lies in none of the ranges.
    bool Negated = false;
};

// The first byte of a sequence tells its length. Each branch also checks that the following bytes
// lie within the text, so a character cut off at the end is never read past it. Working on code
// points lets "_" and a class match a whole character instead of one byte.
std::vector<std::uint32_t> CodePoints(std::string_view text) {
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            code = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                   ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            length = 2;
        }
        points.push_back(code);
        i += length;
    }
    return points;
}

// Folds A to Z only; other letters keep their case and must match exactly.
std::uint32_t FoldAscii(std::uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Turns the pattern into items that are matched one after another. Literals and class bounds are
// folded here once, and ItemMatches folds the text's character, which together make the match
// ignore ASCII case.
std::vector<TPatternItem> ParsePattern(const std::vector<std::uint32_t>& pattern,
                                       std::optional<std::uint32_t> escape) {
    std::vector<TPatternItem> items;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::uint32_t c = pattern[i];
        // Tested before the wildcards, so that with escape "!" the pattern "!%" means a literal
        // percent sign. The escape is compared unfolded, so its case counts. As the last character
        // of the pattern it has nothing to escape and is handled like any other character.
        if (escape && c == *escape && i + 1 < pattern.size()) {
            items.push_back({TPatternItem::PiLiteral, FoldAscii(pattern[++i]), {}, false});
        } else if (c == '%') {
            // A run of "%" means the same as one, and each item costs a pass over the text in
            // LikeMatches, so repeats are dropped.
            if (items.empty() || items.back().Kind != TPatternItem::PiAny) {
                items.push_back({TPatternItem::PiAny, 0, {}, false});
            }
        } else if (c == '_') {
            items.push_back({TPatternItem::PiOne, 0, {}, false});
        } else if (c == '[') {
            std::size_t close = i + 1;
            while (close < pattern.size() && pattern[close] != ']') {
                ++close;
            }
            // A "[" that is never closed stands for itself, and the characters after it are parsed
            // as usual.
            if (close >= pattern.size()) {
                items.push_back({TPatternItem::PiLiteral, '[', {}, false});
                continue;
            }
            TPatternItem set{TPatternItem::PiSet, 0, {}, false};
            std::size_t j = i + 1;
            if (j < close && pattern[j] == '^') {
                set.Negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                const std::uint32_t low = FoldAscii(pattern[j]);
                // The "-" makes a range only if a character follows it inside the brackets. [a-c]
                // gives the one range a to c, whereas in [a-] the upper end would be the closing
                // bracket, so "a" and "-" are taken singly.
                if (j + 2 < close && pattern[j + 1] == '-') {
                    set.Ranges.emplace_back(low, FoldAscii(pattern[j + 2]));
                    j += 2;
                } else {
                    set.Ranges.emplace_back(low, low);
                }
            }
            items.push_back(std::move(set));
            // Continues after the closing bracket, since the loop's own step moves past it.
            i = close;
        } else {
            items.push_back({TPatternItem::PiLiteral, FoldAscii(c), {}, false});
        }
    }
    return items;
}

// Tests one character against one item. PiAny may stand for no character or for many, so
// LikeMatches handles it before calling here, and it gives false if it arrives all the same.
bool ItemMatches(const TPatternItem& item, std::uint32_t c) {
    c = FoldAscii(c);
    switch (item.Kind) {
        case TPatternItem::PiOne:
            return true;
        case TPatternItem::PiLiteral:
            return item.Literal == c;
        case TPatternItem::PiSet: {
            bool inside = false;
            for (const auto& [low, high] : item.Ranges) {
                inside = inside || (c >= low && c <= high);
            }
            // Inside and negated must differ: a plain class needs the character inside, a negated
            // one outside.
            return inside != item.Negated;
        }
        case TPatternItem::PiAny:
            break;
    }
    return false;
}

// Matching by dynamic programming: linear in text times pattern, whatever the pattern.
bool LikeMatches(const std::vector<std::uint32_t>& text, const std::vector<TPatternItem>& items) {
    std::vector<char> row(text.size() + 1, 0);
    // row[j] tells whether the items handled so far match exactly the first j characters. Before
    // any item only the empty prefix matches. For the text "ab" and the pattern "a%" the rows are
    // 1 0 0, then 0 1 0 after "a", then 0 1 1 after "%", and the last entry says that it matches.
    row[0] = 1;
    for (const TPatternItem& item : items) {
        std::vector<char> next(text.size() + 1, 0);
        if (item.Kind == TPatternItem::PiAny) {
            // "%" can take in any number of further characters, so once a prefix is reachable
            // every longer one is too.
            char reach = 0;
            for (std::size_t j = 0; j <= text.size(); ++j) {
                reach = reach || row[j];
                next[j] = reach;
            }
        } else {
            for (std::size_t j = 0; j < text.size(); ++j) {
                // An item other than "%" uses up exactly one character, so a match of j characters
                // can only become one of j + 1. next[0] stays 0, as no such item matches the empty
                // text.
                next[j + 1] = row[j] && ItemMatches(item, text[j]);
            }
        }
        row.swap(next);
    }
    return row[text.size()] != 0;
}

// The arguments are the text, the pattern and, optionally, the escape. A NULL escape makes the
// result NULL like any other NULL.
void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    std::optional<std::uint32_t> escape;
    if (argc > 2) {
        const auto escapePoints = CodePoints(ValueText(argv[2]));
        // Counted in code points, so one non-ASCII character is a valid escape, while an empty
        // text or two characters are an error.
        if (escapePoints.size() != 1) {
            sqlite3_result_error(context,
                                 "The invalid escape character was specified in a LIKE "
                                 "predicate.",
                                 -1);
            return;
        }
        escape = escapePoints[0];
    }
    const auto items = ParsePattern(CodePoints(ValueText(argv[1])), escape);
    sqlite3_result_int(context, LikeMatches(CodePoints(ValueText(argv[0])), items) ? 1 : 0);
}

// --- texts -------------------------------------------------------------------------------------

void RightFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 count = sqlite3_value_int64(argv[1]);
    if (count < 0) {
        sqlite3_result_error(context, "Invalid length parameter passed to the right function.", -1);
        return;
    }
    const std::string_view text = ValueText(argv[0]);
    const auto starts = CharacterStarts(text);
    const auto characters = static_cast<sqlite3_int64>(starts.size() - 1);
    // A count beyond the length takes the whole text, and 0 starts at the end offset and gives an
    // empty text. For 'abc' and 2 the start is character 1, which gives 'bc'. Slicing at a
    // character's start keeps UTF-8 sequences whole.
    const sqlite3_int64 from = count >= characters ? 0 : characters - count;
    ResultText(context, text.substr(starts[static_cast<std::size_t>(from)]));
}

void SubstringFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 start = sqlite3_value_int64(argv[1]);
    const sqlite3_int64 length = sqlite3_value_int64(argv[2]);
    if (length < 0) {
        sqlite3_result_error(context, "Invalid length parameter passed to the substring function.",
                             -1);
        return;
    }
    const std::string_view text = ValueText(argv[0]);
    const auto starts = CharacterStarts(text);
    const auto characters = static_cast<sqlite3_int64>(starts.size() - 1);
    // Positions start .. start + length - 1, clipped to 1 .. characters.
    const sqlite3_int64 first = std::max<sqlite3_int64>(start, 1);
    // end is one past the last position. The test against INT64_MAX comes first because start +
    // length could overflow. A start before 1 uses up part of the length: for 'abcdef', start 0
    // and length 3, first is 1 and end is 3, so the result is 'ab'.
    const sqlite3_int64 end =
        start > INT64_MAX - length ? characters + 1 : std::min(start + length, characters + 1);
    // True for a length of 0, for a range wholly before the text and for a start beyond it.
    // Returning here also keeps the two lookups below within the offsets.
    if (end <= first) {
        ResultText(context, "");
        return;
    }
    const std::size_t from = starts[static_cast<std::size_t>(first - 1)];
    const std::size_t to = starts[static_cast<std::size_t>(end - 1)];
    ResultText(context, text.substr(from, to - from));
}

void CharFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    // A code outside 0 to 255 gives an empty view and so NULL. Code 0 does not: its text is one
    // zero byte long.
    const std::string_view character = Cp1252Char(sqlite3_value_int64(argv[0]));
    if (character.empty()) {
        sqlite3_result_null(context);
        return;
    }
    ResultText(context, character);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

void ReplaceFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view text = ValueText(argv[0]);
    const std::string_view find = ValueText(argv[1]);
    const std::string_view with = ValueText(argv[2]);
    // An empty search text leaves the input as it is; the matching below needs at least one byte
    // to look for.
    if (find.empty()) {
        ResultText(context, text);
        return;
    }
    // Knuth-Morris-Pratt over ASCII-folded bytes: linear in the text whatever the pattern, so
    // that one call is bounded by the value limit and the time-out gets its turn between calls.
    std::vector<std::size_t> border(find.size() + 1, 0);
    for (std::size_t i = 1, k = 0; i < find.size(); ++i) {
        while (k > 0 && LowerAscii(find[i]) != LowerAscii(find[k]))
            k = border[k];
        if (LowerAscii(find[i]) == LowerAscii(find[k]))
            ++k;
        border[i + 1] = k;
    }
    // A new limit of -1 changes nothing and returns the current one, the largest value in bytes
    // that this connection accepts.
    const auto limit = static_cast<std::size_t>(
        sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
    std::string out;
    std::size_t copied = 0;  // text before this is in out
    // k bytes of find match the text up to this point, and on a mismatch border gives the next
    // shorter match, so i never moves back. Looking for "aab" in "aaab", the third "a" drops k
    // from 2 to 1 and raises it to 2 again; the "b" completes the match, which starts at 3 + 1 - 3
    // = 1.
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && LowerAscii(text[i]) != LowerAscii(find[k]))
            k = border[k];
        if (LowerAscii(text[i]) == LowerAscii(find[k]))
            ++k;
        if (k == find.size()) {
            const std::size_t start = i + 1 - find.size();
            out.append(text.substr(copied, start - copied));
            out.append(with);
            // The next piece to copy begins after the match, so the text between matches keeps its
            // own case.
            copied = i + 1;
            k = 0;  // matches do not overlap
            // Checked at each match, so that a long replacement for a short search text stops soon
            // after passing the limit and does not first build the whole result in memory.
            if (out.size() > limit) {
                sqlite3_result_error_toobig(context);
                return;
            }
        }
    }
    out.append(text.substr(copied));
    ResultText(context, out);
}

// --- dates -------------------------------------------------------------------------------------

struct TDateTimeParts {
    // The time fields keep these defaults when a text has a date alone, which therefore means
    // midnight.
    int Year = 1900, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

int DaysInMonth(int year, int month) {
    return static_cast<int>(runtime::DaysInGregorianMonth(year, static_cast<unsigned>(month)));
}

// Days since 1970-01-01 of a valid proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day) {
    return runtime::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// The year is narrowed to int, so the caller must bound the days; DateAddFunction does so by
// limiting the amount it adds.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    runtime::CivilFromDays(days, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// Reads at most the given number of digits, moves i past them and returns false if there was none.
// Further digits are left for the caller, who then fails to find the separator: "123" as a month
// stops at "3".
bool ReadNumber(std::string_view text, std::size_t& i, int digits, int& value) {
    value = 0;
    int read = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && read < digits) {
        value = value * 10 + (text[i] - '0');
        ++i;
        ++read;
    }
    return read > 0;
}

// yyyy-mm-dd or yyyy/mm/dd or yyyymmdd, optionally followed by hh:mm[:ss[.fff]].
// Deliberately not database::TryParseDateTimeText: that one reads what the databases store (ISO
// text, a time alone, fractions rounded), this one what a query may write as a date literal for
// SQL Server (other separators, one-digit parts, no date-less time, fractions cut as the server
// cuts them). Both check the day against the same month lengths.
std::optional<TDateTimeParts> ParseDateTime(std::string_view input) {
    const std::string text = Trimmed(input);
    TDateTimeParts parts;
    std::size_t i = 0;
    const std::string_view view(text);
    // True when the first eight characters are digits; npos, for a text of digits alone, is also
    // at least 8. The three reads below then cannot fail, so their results are not tested.
    if (text.size() >= 8 && view.find_first_not_of("0123456789") >= 8) {
        ReadNumber(view, i, 4, parts.Year);
        ReadNumber(view, i, 2, parts.Month);
        ReadNumber(view, i, 2, parts.Day);
    } else {
        if (!ReadNumber(view, i, 4, parts.Year) || i >= view.size() ||
            (view[i] != '-' && view[i] != '/' && view[i] != '.')) {
            return std::nullopt;
        }
        // The second separator must equal the first: 2024/1/5 is read, 2024/1-5 is refused.
        const char separator = view[i++];
        if (!ReadNumber(view, i, 2, parts.Month) || i >= view.size() || view[i] != separator) {
            return std::nullopt;
        }
        ++i;
        if (!ReadNumber(view, i, 2, parts.Day)) {
            return std::nullopt;
        }
    }
    // After the date comes either the end or exactly one space or "T" and a time with at least
    // hours and minutes.
    if (i < view.size()) {
        if (view[i] != ' ' && view[i] != 'T') {
            return std::nullopt;
        }
        ++i;
        if (!ReadNumber(view, i, 2, parts.Hour) || i >= view.size() || view[i] != ':') {
            return std::nullopt;
        }
        ++i;
        if (!ReadNumber(view, i, 2, parts.Minute)) {
            return std::nullopt;
        }
        if (i < view.size() && view[i] == ':') {
            ++i;
            if (!ReadNumber(view, i, 2, parts.Second)) {
                return std::nullopt;
            }
            if (i < view.size() && view[i] == '.') {
                ++i;
                const std::size_t begin = i;
                int fraction = 0;
                ReadNumber(view, i, 3, fraction);
                // Scales a short fraction to milliseconds: ".5" is read as 5 with one digit and
                // becomes 500. Digits after the third are skipped below without rounding, so
                // ".1239" gives 123.
                for (std::size_t k = i - begin; k < 3; ++k) {
                    fraction *= 10;
                }
                parts.Millisecond = fraction;
                while (i < view.size() && view[i] >= '0' && view[i] <= '9') {
                    ++i;
                }
            }
        }
        if (i != view.size()) {
            return std::nullopt;
        }
    }
    // The month is checked before the day because DaysInMonth needs a month from 1 to 12, and the
    // conditions are evaluated from left to right.
    if (parts.Year < 1 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1 ||
        parts.Day > DaysInMonth(parts.Year, parts.Month) || parts.Hour > 23 || parts.Minute > 59 ||
        parts.Second > 59) {
        return std::nullopt;
    }
    return parts;
}

// Every field is padded to a fixed width, so for years 1 to 9999 the order of the texts is the
// order of the times, and the first ten characters are the date.
std::string FormatDateTime(const TDateTimeParts& p) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month,
                  p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
    return buffer;
}

// On a text that is no date it sets the error on the context itself and returns no value; the
// caller must then return without setting a result, which would replace the error.
std::optional<TDateTimeParts> DateArgument(sqlite3_context* context, sqlite3_value* value) {
    auto parts = ParseDateTime(ValueText(value));
    if (!parts) {
        sqlite3_result_error(context,
                             "Conversion failed when converting date and/or time from "
                             "character string.",
                             -1);
    }
    return parts;
}

void DateAddFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    auto parts = DateArgument(context, argv[2]);
    if (!parts) {
        return;
    }
    const std::string_view unit = ValueText(argv[0]);
    const sqlite3_int64 amount = sqlite3_value_int64(argv[1]);
    // The bound keeps amount * 12 and the day sum far from overflow, and the year within an int:
    // 200 million days are about 547,000 years. Such a result is still refused by the year check
    // at the end.
    const bool overflow = amount > 200'000'000 || amount < -200'000'000;
    if (!overflow && unit == "day") {
        CivilFromDays(DaysFromCivil(parts->Year, parts->Month, parts->Day) + amount, parts->Year,
                      parts->Month, parts->Day);
    } else if (!overflow && (unit == "month" || unit == "year")) {
        // Counts months from year 0 with January as 0, so that a carry into the next year is plain
        // division. 2024-01-31 plus one month is 2024 * 12 + 0 + 1 = 24289, which is year 2024 and
        // remainder 1, February.
        const std::int64_t months = static_cast<std::int64_t>(parts->Year) * 12 + parts->Month - 1 +
                                    (unit == "year" ? amount * 12 : amount);
        // Rounds down for negative counts too, where C++ division would cut toward zero and put a
        // month just before year 0 into year 0.
        const std::int64_t year = months >= 0 ? months / 12 : -((-months + 11) / 12);
        if (year >= 1 && year <= 9999) {
            parts->Year = static_cast<int>(year);
            parts->Month = static_cast<int>(months - year * 12) + 1;
            // A day that the target month lacks becomes its last day: January 31 plus one month
            // gives February 29 in 2024 and February 28 in 2025.
            parts->Day = std::min(parts->Day, DaysInMonth(parts->Year, parts->Month));
        } else {
            // Year 0 marks the result as out of range for the check below; the year itself may not
            // fit an int here.
            parts->Year = 0;
        }
    }
    if (overflow || parts->Year < 1 || parts->Year > 9999) {
        sqlite3_result_error(context, "Adding a value to a 'datetime' column caused an overflow.",
                             -1);
        return;
    }
    ResultText(context, FormatDateTime(*parts));
}

void DateDiffFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const auto from = DateArgument(context, argv[1]);
    if (!from) {
        return;
    }
    const auto to = DateArgument(context, argv[2]);
    if (!to) {
        return;
    }
    const std::string_view unit = ValueText(argv[0]);
    // DATEDIFF counts the boundaries crossed, not whole spans.
    if (unit == "day") {
        // Only the dates count, not the times: from 23:59 to 00:01 of the next day is 1. From
        // 2023-12-31 to 2024-01-01 all three units give 1, the months as 12 + 1 - 12.
        sqlite3_result_int64(context, DaysFromCivil(to->Year, to->Month, to->Day) -
                                          DaysFromCivil(from->Year, from->Month, from->Day));
    } else if (unit == "month") {
        sqlite3_result_int64(context, (to->Year - from->Year) * 12LL + to->Month - from->Month);
    } else {
        sqlite3_result_int64(context, to->Year - from->Year);
    }
}

void DatePartFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const auto parts = DateArgument(context, argv[1]);
    if (!parts) {
        return;
    }
    const std::string_view unit = ValueText(argv[0]);
    // The names "year" and "month" are compared as written, in lower case; any other unit gives
    // the day.
    sqlite3_result_int(context, unit == "year"    ? parts->Year
                                : unit == "month" ? parts->Month
                                                  : parts->Day);
}

void ToDateFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const auto parts = DateArgument(context, argv[0]);
    if (parts) {
        // Cuts the fixed layout after yyyy-mm-dd. If the parse failed, DateArgument has already
        // set the error and nothing more is done.
        ResultText(context, FormatDateTime(*parts).substr(0, 10));
    }
}

void ToDateTimeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    const auto parts = DateArgument(context, argv[0]);
    if (parts) {
        // Brings the accepted spellings to one: '2024/1/5' becomes '2024-01-05 00:00:00.000', so
        // equal times are equal texts.
        ResultText(context, FormatDateTime(*parts));
    }
}

}  // namespace

// Returns the UTF-8 text of a one-byte Windows-1252 code, or an empty view for a code outside 0 to
// 255. The table is built on the first call and lives until the program ends, so the view stays
// valid.
std::string_view Cp1252Char(long long code) {
    static const std::array<std::string, 256> kTable = [] {
        // 0x80 to 0x9F differ from Latin-1; unassigned codes keep their own value.
        static constexpr std::uint32_t kHigh[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        std::array<std::string, 256> table;
        for (std::uint32_t c = 0; c < 256; ++c) {
            // Codes 0x80 to 0x9F go through kHigh, so 128 gives 0x20AC, the euro sign; the others
            // are their own Unicode code point.
            table[c] = c >= 0x80 && c < 0xA0 ? EncodeUtf8(kHigh[c - 0x80])
                                             : (c == 0 ? std::string(1, '\0') : EncodeUtf8(c));
        }
        return table;
    }();
    if (code < 0 || code > 255) {
        return {};
    }
    return kTable[static_cast<std::size_t>(code)];
}

// Returns the first SQLite error and stops there; functions registered before it stay, and the
// limit and settings below are then not applied. It works on one connection, so each connection
// that runs rewritten statements needs its own call.
int RegisterRuntimeFunctions(sqlite3* db) {
    struct TEntry {
        std::string_view Name;
        int Arguments;
        void (*Function)(sqlite3_context*, int, sqlite3_value**);
    };
    // SQLite picks a function by name and number of arguments and refuses other counts, so the
    // callbacks may read argv up to the count given here. LIKE is entered twice, without and with
    // an escape.
    const TEntry entries[] = {
        {runtime_names::kAdd, 2, AddFunction},
        {runtime_names::kLike, 2, LikeFunction},
        {runtime_names::kLike, 3, LikeFunction},
        {runtime_names::kRight, 2, RightFunction},
        {runtime_names::kSubstring, 3, SubstringFunction},
        {runtime_names::kChar, 1, CharFunction},
        {runtime_names::kReplace, 3, ReplaceFunction},
        {runtime_names::kDateAdd, 3, DateAddFunction},
        {runtime_names::kDateDiff, 3, DateDiffFunction},
        {runtime_names::kDatePart, 2, DatePartFunction},
        {runtime_names::kToDate, 1, ToDateFunction},
        {runtime_names::kToDateTime, 1, ToDateTimeFunction},
        {runtime_names::kDivisor, 1, DivisorFunction},
        {runtime_names::kToInteger, 2, ToIntegerFunction},
        {runtime_names::kToReal, 2, ToRealFunction},
    };
    for (const TEntry& entry : entries) {
        const std::string name(entry.Name);
        // The name is copied to a string because SQLite needs a terminating zero, which a
        // string_view does not promise. SQLITE_DETERMINISTIC lets SQLite reuse a result for equal
        // constant arguments, so a callback added here must not depend on the clock or on other
        // changing state.
        const int rc = sqlite3_create_function_v2(db, name.c_str(), entry.Arguments,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                  entry.Function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    // Caps every text and blob on this connection; ReplaceFunction reads the same limit to stop
    // early.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // Double-quoted names must never turn into string literals: a misspelt column is an error.
    int unused = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, &unused);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, &unused);
    return SQLITE_OK;
}

}  // namespace database::tsql
