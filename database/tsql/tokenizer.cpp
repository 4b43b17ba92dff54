/*
 * Turns query text into a list of tokens, closed by an end token, in one pass over the bytes.
 * Before each token the scanner skips blanks and comments and notes the position, then chooses how
 * to read on from the next one or two characters. All movement goes through Advance, which keeps
 * the byte index and the line and column in step. Text that fits no token ends the scan with an
 * ETranslateError. Keywords are not told apart from names here.
 */
#include "database/tsql/tokenizer.h"

#include "database/tsql/translate_error.h"

namespace database::tsql {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters beyond ASCII (Persian column names, for instance) are name characters too.
bool IsNameStart(char c) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such letters pass whole,
    // byte by byte. The test needs the unsigned value, as char may be signed.
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || u >= 0x80;
}

bool IsNamePart(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '$' || c == '@';
}

// Good for one Run, since the index is never set back. It only views the text, which must outlive
// it; the tokens own their copies.
class TScanner {
public:
    explicit TScanner(std::string_view sql) : FSql(sql) {}

    std::vector<TToken> Run() {
        std::vector<TToken> tokens;
        bool space = false;
        while (true) {
            space = SkipBlanksAndComments() || space;
            TToken token;
            token.Position = FPos;
            token.SpaceBefore = space;
            space = false;
            // The end token carries the position just past the last character and the space flag,
            // like any other token.
            if (AtEnd()) {
                token.Kind = TTokenKind::TkEnd;
                tokens.push_back(std::move(token));
                return tokens;
            }
            ScanToken(token);
            tokens.push_back(std::move(token));
        }
    }

private:
    bool AtEnd() const { return FIndex >= FSql.size(); }
    // Past the end this gives NUL, so looking ahead needs no bounds check. A real NUL in the text
    // looks the same, so loops that accept any character must test AtEnd instead.
    char Peek(std::size_t ahead = 0) const {
        return FIndex + ahead < FSql.size() ? FSql[FIndex + ahead] : '\0';
    }

    // Must not be called at the end, as it reads without a check. A two-byte letter such as 0xD9
    // 0x85 moves the column once: the first byte masks to 0xC0 and counts, the second to 0x80 and
    // does not.
    void Advance() {
        const char c = FSql[FIndex++];
        if (c == '\n') {
            ++FPos.Line;
            FPos.Column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++FPos.Column;  // UTF-8 continuation bytes do not start a character
        }
    }

    [[noreturn]] void Fail(const std::string& construct, TPosition at,
                           const std::string& detail = {}) const {
        throw ETranslateError(construct, at.Line, at.Column, detail);
    }

    bool SkipBlanksAndComments() {
        bool skipped = false;
        while (!AtEnd()) {
            const char c = Peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                Advance();
            } else if (c == '-' && Peek(1) == '-') {
                // Stops before the newline, which the next turn of the outer loop takes as a
                // blank.
                while (!AtEnd() && Peek() != '\n') {
                    Advance();
                }
            } else if (c == '/' && Peek(1) == '*') {
                const TPosition start = FPos;
                int depth = 0;
                do {
                    if (AtEnd()) {
                        Fail("unterminated comment", start);
                    }
                    if (Peek() == '/' && Peek(1) == '*') {
                        ++depth;
                        Advance();
                    } else if (Peek() == '*' && Peek(1) == '/') {
                        --depth;
                        Advance();
                    }
                    Advance();
                } while (depth > 0);
            } else {
                break;
            }
            skipped = true;
        }
        return skipped;
    }

    // Reads up to the closing character, where a doubled one stands for itself: 'it''s' gives
    // it's, and [a]]b] gives a]b. If the text ends first, the error points at the opening quote,
    // not at the end.
    void ScanQuoted(TToken& token, char close, TTokenKind kind, const char* what) {
        const TPosition start = FPos;
        Advance();  // opening quote
        while (true) {
            if (AtEnd()) {
                Fail(std::string("unterminated ") + what, start);
            }
            const char c = Peek();
            if (c == close) {
                if (Peek(1) == close) {
                    token.Text += close;
                    Advance();
                    Advance();
                    continue;
                }
                Advance();
                break;
            }
            token.Text += c;
            Advance();
        }
        token.Kind = kind;
        // Only names are refused for a NUL; a string literal may hold one.
        if (kind == TTokenKind::TkQuotedName && token.Text.find('\0') != std::string::npos) {
            Fail("name containing a NUL character", start);
        }
    }

    // The kind is raised as parts appear: 12 is an integer, 12.5 a decimal, 12.5E-3 a float whose
    // Text is "12.5e-3", with the exponent mark in lower case.
    void ScanNumber(TToken& token) {
        const TPosition start = FPos;
        if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            Advance();
            Advance();
            // No digit is required, so a bare 0x is a binary literal with empty Text.
            while (IsHexDigit(Peek())) {
                token.Text += Peek();
                Advance();
            }
            token.Kind = TTokenKind::TkBinary;
            return;
        }
        token.Kind = TTokenKind::TkInteger;
        while (IsDigit(Peek())) {
            token.Text += Peek();
            Advance();
        }
        // Digits are optional on either side: "1." is a decimal, and ".5" arrives here with
        // nothing collected yet.
        if (Peek() == '.') {
            token.Kind = TTokenKind::TkDecimal;
            token.Text += '.';
            Advance();
            while (IsDigit(Peek())) {
                token.Text += Peek();
                Advance();
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            token.Kind = TTokenKind::TkFloat;
            token.Text += 'e';
            Advance();
            if (Peek() == '+' || Peek() == '-') {
                token.Text += Peek();
                Advance();
            }
            if (!IsDigit(Peek())) {
                Fail("malformed number", start);
            }
            while (IsDigit(Peek())) {
                token.Text += Peek();
                Advance();
            }
        }
        // Without this, "12abc" would split silently into the number 12 and the word abc.
        if (IsNameStart(Peek())) {
            Fail("malformed number", start);
        }
    }

    void ScanToken(TToken& token) {
        const char c = Peek();
        // Must come before the test for names, or the N would be read as a word of its own and the
        // string would lose its National mark.
        if ((c == 'N' || c == 'n') && Peek(1) == '\'') {
            Advance();
            token.National = true;
            ScanQuoted(token, '\'', TTokenKind::TkString, "string");
            return;
        }
        if (c == '\'') {
            ScanQuoted(token, '\'', TTokenKind::TkString, "string");
            return;
        }
        if (c == '[') {
            ScanQuoted(token, ']', TTokenKind::TkQuotedName, "bracketed name");
            return;
        }
        if (c == '"') {
            ScanQuoted(token, '"', TTokenKind::TkQuotedName, "quoted name");
            return;
        }
        // A dot starts a number only if a digit follows, so the dot in "t.id" stays a symbol.
        if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
            ScanNumber(token);
            return;
        }
        if (IsNameStart(c)) {
            token.Kind = TTokenKind::TkWord;
            while (!AtEnd() && IsNamePart(Peek())) {
                token.Text += Peek();
                Advance();
            }
            return;
        }
        // Text keeps the leading @ or @@.
        if (c == '@') {
            token.Kind = TTokenKind::TkVariable;
            while (!AtEnd() && (Peek() == '@' || IsNamePart(Peek()))) {
                token.Text += Peek();
                Advance();
            }
            return;
        }
        static constexpr std::string_view kTwoChar[] = {"<>", "!=", "<=", ">=", "!<", "!>"};
        // Pairs are tried before single characters, or "<=" would come out as "<" and "=".
        for (std::string_view op : kTwoChar) {
            if (c == op[0] && Peek(1) == op[1]) {
                token.Kind = TTokenKind::TkSymbol;
                token.Text = std::string(op);
                Advance();
                Advance();
                return;
            }
        }
        static constexpr std::string_view kOneChar = "(),.;=<>+-*/%&|^~";
        // "!" is not in the list, so on its own it falls through to the error below.
        if (kOneChar.find(c) != std::string_view::npos) {
            token.Kind = TTokenKind::TkSymbol;
            token.Text = std::string(1, c);
            Advance();
            return;
        }
        std::string shown;
        // Control characters are shown by number because they would be unreadable in a message.
        // Bytes from 0x80 up were taken as names above, so what is shown in quotes is a single
        // ASCII character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            shown = "character code " + std::to_string(static_cast<unsigned char>(c));
        } else {
            shown = std::string("'") + c + "'";
        }
        Fail("unexpected character", FPos, shown);
    }

    std::string_view FSql;
    std::size_t FIndex = 0;
    TPosition FPos;
};

}  // namespace

std::vector<TToken> Tokenize(std::string_view sql) {
    return TScanner(sql).Run();
}

}  // namespace database::tsql
