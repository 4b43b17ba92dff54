/*
 * Turns the one-line declaration of a script function into a structured signature, and converts
 * values to the parameter types it names. The parser reads left to right in a single pass: next()
 * consumes a token, peek() looks one ahead, and parse() follows the grammar with them, so the
 * order of the calls is the grammar itself. Every syntax error leaves through fail() as a
 * TrptParseError that carries an offset into the text. A default value goes through the same
 * convert() that is meant for arguments, so a default that does not fit its parameter is refused
 * when the declaration is parsed.
 */
#include "report_engine/script/function_signature.h"

#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"

#include <array>
#include <limits>
#include <utility>

namespace report_engine {
namespace {

// Serves both directions, name to type and type to name. A new enumerator needs a row here:
// without one, declarations cannot use it and typeName() returns an empty string for it.
constexpr std::array kTypeNames{
    std::pair{"Word", TrptParamType::Word},           std::pair{"Integer", TrptParamType::Integer},
    std::pair{"Int64", TrptParamType::Int64},         std::pair{"Double", TrptParamType::Double},
    std::pair{"Boolean", TrptParamType::Boolean},     std::pair{"String", TrptParamType::String},
    std::pair{"TDateTime", TrptParamType::TDateTime}, std::pair{"Variant", TrptParamType::Variant},
};

// A small scanner over the declaration: words, punctuation, literals.
class SignatureParser {
public:
    // Only a reference is kept, so the text must outlive the parser.
    explicit SignatureParser(const QString& text) : m_text(text) {}

    TrptFunctionSignature parse();

private:
    enum class Kind { End, Word, Number, String, Symbol };
    struct Token {
        // End is the default, so next() can return an untouched token once the text is used up,
        // and does so again on each further call.
        Kind kind = Kind::End;
        QString text;
        // Offset of the token's first character, after skipped blanks, so that errors point at the
        // token and not at the space before it.
        qsizetype position = 0;
    };

    Token next();
    // Scans ahead and then puts the position back, so the following next() yields the same token.
    // An unterminated text already throws from here.
    Token peek() {
        const qsizetype saved = m_pos;
        Token token = next();
        m_pos = saved;
        return token;
    }
    // The message counts from 1 for people, the exception's offset from 0 for code: offset 8 reads
    // "position 9". Because it never returns, callers go on after it without a branch of their
    // own.
    [[noreturn]] void fail(const QString& message, qsizetype position) const {
        throw TrptParseError(
            QStringLiteral("%1 at position %2 of the signature").arg(message).arg(position + 1),
            position);
    }
    Token expectWord(const QString& what);
    TrptParamType readType();
    TrptValue readDefault(TrptParamType type);

    const QString& m_text;
    qsizetype m_pos = 0;
};

SignatureParser::Token SignatureParser::next() {
    while (m_pos < m_text.size() && m_text[m_pos].isSpace()) {
        ++m_pos;
    }
    Token token;
    token.position = m_pos;
    if (m_pos >= m_text.size()) {
        return token;
    }
    const QChar c = m_text[m_pos];
    if (c.isLetter() || c == u'_') {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_')) {
            ++m_pos;
        }
        token.kind = Kind::Word;
        token.text = m_text.mid(start, m_pos - start);
    } else if (c.isDigit() || c == u'-' || c == u'+') {
        // A sign belongs to the number. Letters are taken along so that 0x1F or 1E5 arrives as one
        // token; whether the token really is a number is decided in readDefault(), which also
        // turns down a lone "-".
        const qsizetype start = m_pos++;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'.')) {
            ++m_pos;
        }
        token.kind = Kind::Number;
        token.text = m_text.mid(start, m_pos - start);
    } else if (c == u'\'') {
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size()) {
                // Reports the opening quote, since the end of the text would say little about
                // where the fault began.
                fail(QStringLiteral("unterminated text"), token.position);
            }
            if (m_text[m_pos] == u'\'') {
                // A doubled quote stands for one quote inside the text: 'it''s' yields it's. This
                // must be tested before the closing quote, or the text would end at the first of
                // the two.
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                    token.text += u'\'';
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                break;
            }
            token.text += m_text[m_pos++];
        }
        token.kind = Kind::String;
    } else {
        // Any other character becomes a symbol of its own, known or not; the grammar rejects it
        // where it does not fit.
        token.kind = Kind::Symbol;
        token.text = QString(c);
        ++m_pos;
    }
    return token;
}

SignatureParser::Token SignatureParser::expectWord(const QString& what) {
    Token token = next();
    if (token.kind != Kind::Word) {
        fail(QStringLiteral("expected %1").arg(what), token.position);
    }
    return token;
}

TrptParamType SignatureParser::readType() {
    const Token token = expectWord(QStringLiteral("a type name"));
    const auto type = TrptFunctionSignature::typeFromName(token.text);
    if (!type) {
        fail(QStringLiteral("unknown type \"%1\"").arg(token.text), token.position);
    }
    return *type;
}

// The literal's form decides the first value, then convert() brings it to the parameter's type.
// For a Word parameter, "= 70000" is read as an integer and refused by the range check.
TrptValue SignatureParser::readDefault(TrptParamType type) {
    const Token token = next();
    TrptValue value;
    if (token.kind == Kind::String) {
        value = TrptValue(token.text);
    } else if (token.kind == Kind::Number) {
        std::int64_t integer = 0;
        double number = 0.0;
        // Integers are tried first because a double cannot hold every whole number above 2^53.
        // Digits too large for 64 bits fall through to the double.
        if (number_format::tryParseInt64(token.text, integer)) {
            value = TrptValue(static_cast<long long>(integer));
        } else if (number_format::tryParseDouble(token.text, number, TrptFormatSettings())) {
            value = TrptValue(number);
        } else {
            fail(QStringLiteral("bad number \"%1\"").arg(token.text), token.position);
        }
    } else if (token.kind == Kind::Word && token.text.compare(u"True", Qt::CaseInsensitive) == 0) {
        value = TrptValue(true);
    } else if (token.kind == Kind::Word && token.text.compare(u"False", Qt::CaseInsensitive) == 0) {
        value = TrptValue(false);
    } else if (token.kind == Kind::Word && token.text.compare(u"Null", Qt::CaseInsensitive) == 0) {
        value = TrptValue();
    } else {
        fail(QStringLiteral("expected a default value"), token.position);
    }
    try {
        // The conversion error knows nothing of the text, so it is turned into a parse error at
        // the literal's position.
        return TrptFunctionSignature::convert(value, type);
    } catch (const TrptConvertError& error) {
        fail(error.message(), token.position);
    }
}

TrptFunctionSignature SignatureParser::parse() {
    TrptFunctionSignature signature;
    const Token keyword = expectWord(QStringLiteral("\"function\" or \"procedure\""));
    if (keyword.text.compare(u"function", Qt::CaseInsensitive) == 0) {
        // Decides further down whether a result type is demanded or refused.
        signature.HasResult = true;
    } else if (keyword.text.compare(u"procedure", Qt::CaseInsensitive) != 0) {
        fail(QStringLiteral("expected \"function\" or \"procedure\""), keyword.position);
    }
    signature.Name = expectWord(QStringLiteral("the function's name")).text;

    // Only a peek: when there is no parameter list, this token is read again below as the start of
    // the result type or the end.
    Token token = peek();
    if (token.kind == Kind::Symbol && token.text == u"(") {
        next();
        token = peek();
        // An empty pair of parentheses means the same as none.
        if (token.kind == Kind::Symbol && token.text == u")") {
            next();
        } else {
            for (;;) {
                Token name = expectWord(QStringLiteral("a parameter name"));
                // The modifier is accepted and dropped; the signature does not record it. These
                // three words therefore cannot name a parameter, as the next word is taken for the
                // name.
                if (name.text.compare(u"const", Qt::CaseInsensitive) == 0 ||
                    name.text.compare(u"var", Qt::CaseInsensitive) == 0 ||
                    name.text.compare(u"out", Qt::CaseInsensitive) == 0) {
                    name = expectWord(QStringLiteral("a parameter name"));
                }
                // The type follows the names, so the whole group is collected before any parameter
                // can be stored.
                QList<Token> names{name};
                for (;;) {
                    const Token separator = next();
                    if (separator.kind == Kind::Symbol && separator.text == u",") {
                        names << expectWord(QStringLiteral("a parameter name"));
                    } else if (separator.kind == Kind::Symbol && separator.text == u":") {
                        break;
                    } else {
                        fail(QStringLiteral("expected \",\" or \":\""), separator.position);
                    }
                }
                const TrptParamType type = readType();
                bool hasDefault = false;
                TrptValue defaultValue;
                token = peek();
                if (token.kind == Kind::Symbol && token.text == u"=") {
                    next();
                    // "A, B: Integer = 0" is refused here, with the position of the equals sign.
                    if (names.size() > 1) {
                        fail(QStringLiteral("a default value needs a parameter of its own"),
                             token.position);
                    }
                    defaultValue = readDefault(type);
                    hasDefault = true;
                }
                // Each name is appended before the next is checked, so duplicates within one group
                // are found too: "A, a: Word" fails at the second name.
                for (const Token& each : names) {
                    for (const TrptParameter& existing : signature.Parameters) {
                        if (existing.Name.compare(each.text, Qt::CaseInsensitive) == 0) {
                            fail(QStringLiteral("duplicate parameter \"%1\"").arg(each.text),
                                 each.position);
                        }
                    }
                    // Looking at the last parameter is enough: once one has a default, all after
                    // it must have one as well. "A: Integer = 1; B: Integer" fails at B.
                    if (!hasDefault && !signature.Parameters.isEmpty() &&
                        signature.Parameters.back().HasDefault) {
                        fail(QStringLiteral("parameter \"%1\" without a default follows one with a "
                                            "default")
                                 .arg(each.text),
                             each.position);
                    }
                    signature.Parameters.append({each.text, type, hasDefault, defaultValue});
                }
                const Token separator = next();
                // A semicolon promises another group, so "(A: Word;)" fails with a missing
                // parameter name.
                if (separator.kind == Kind::Symbol && separator.text == u";") {
                    continue;
                }
                if (separator.kind == Kind::Symbol && separator.text == u")") {
                    break;
                }
                fail(QStringLiteral("expected \";\" or \")\""), separator.position);
            }
        }
    }

    token = next();
    if (signature.HasResult) {
        if (token.kind != Kind::Symbol || token.text != u":") {
            fail(QStringLiteral("a function needs \": ResultType\""), token.position);
        }
        signature.ResultType = readType();
        token = next();
    } else if (token.kind == Kind::Symbol && token.text == u":") {
        fail(QStringLiteral("a procedure has no result type"), token.position);
    }
    // One closing semicolon is optional; a second one is reported as unexpected.
    if (token.kind == Kind::Symbol && token.text == u";") {
        token = next();
    }
    if (token.kind != Kind::End) {
        fail(QStringLiteral("unexpected \"%1\"").arg(token.text), token.position);
    }
    return signature;
}

}  // namespace

TrptFunctionSignature TrptFunctionSignature::parse(const QString& text) {
    return SignatureParser(text).parse();
}

// Ignores case, so "tdatetime" finds TDateTime. An unknown name gives nullopt instead of throwing,
// which leaves it to the caller to report the position.
std::optional<TrptParamType> TrptFunctionSignature::typeFromName(const QString& name) {
    for (const auto& [typeName, type] : kTypeNames) {
        if (name.compare(QLatin1String(typeName), Qt::CaseInsensitive) == 0) {
            return type;
        }
    }
    return std::nullopt;
}

QString TrptFunctionSignature::typeName(TrptParamType type) {
    for (const auto& [name, each] : kTypeNames) {
        if (each == type) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// In a parsed signature the defaults all stand at the end, so this count is also the index of the
// first parameter that may be left out. With "S: String; Index: Integer; Count: Integer = 1" it is
// 2.
qsizetype TrptFunctionSignature::requiredCount() const {
    qsizetype count = 0;
    for (const TrptParameter& parameter : Parameters) {
        count += parameter.HasDefault ? 0 : 1;
    }
    return count;
}

TrptValue TrptFunctionSignature::convert(const TrptValue& value, TrptParamType type) {
    switch (type) {
        case TrptParamType::Word: {
            // Read as 64 bits first, so that -1 or 65536 reaches the range check as it is and
            // cannot wrap into the range.
            const std::int64_t number = value.toInt64();
            if (number < 0 || number > 65535) {
                throw TrptConvertError(
                    QStringLiteral("the number %1 is out of the range of Word (0 to 65535)")
                        .arg(number));
            }
            return TrptValue(static_cast<int>(number));
        }
        case TrptParamType::Integer:
            return TrptValue(value.toInt());
        case TrptParamType::Int64:
            return TrptValue(static_cast<long long>(value.toInt64()));
        case TrptParamType::Double:
            return TrptValue(value.toDouble());
        case TrptParamType::Boolean:
            return TrptValue(value.toBool());
        case TrptParamType::String:
            return TrptValue(value.toText());
        case TrptParamType::TDateTime:
            return TrptValue::fromDateTime(value.toDateTime());
        case TrptParamType::Variant:
            // A Variant parameter takes the value unchanged, whatever kind it holds.
            return value;
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return value;
}

}  // namespace report_engine
