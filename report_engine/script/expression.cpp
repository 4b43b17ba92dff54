/*
 * Parses an expression's text into a tree of nodes and evaluates that tree against a context. The
 * parser holds one token and has one method per level of precedence, from parseOr() down to
 * parsePrimary(); each returns a node that owns its operands. Evaluation recurses through the
 * nodes, which fetch fields, variables and functions from the context and combine values with
 * arithmetic() and compare(). Aggregate nodes own their state, and the expression lists the same
 * objects by plain pointer. Bad text throws a parse error with its position, and a failing
 * evaluation throws a script error.
 */
#include "report_engine/script/expression.h"

#include "report_engine/script/evaluation_context.h"
#include "report_engine/script/expression_node.h"
#include "report_engine/script/function_library.h"
#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"

#include <cmath>
#include <limits>

namespace report_engine {

// ---------------------------------------------------------------------------------------------
// Operations on values

namespace {

bool isText(const TrptValue& v) {
    return v.type() == TrptValue::Type::Text;
}
// Booleans count as integers in arithmetic, comparison and negation. NotNode and
// BinaryNode::logical() test for Integer itself, because there a Boolean has to be treated as
// truth and not as bits.
bool isIntegral(const TrptValue& v) {
    return v.type() == TrptValue::Type::Integer || v.type() == TrptValue::Type::Boolean;
}
bool isDateTime(const TrptValue& v) {
    return v.type() == TrptValue::Type::DateTime;
}

// A text operand of arithmetic becomes the number it spells: an integer when it is one.
TrptValue numeric(const TrptValue& v) {
    if (!isText(v)) {
        return v;
    }
    std::int64_t integer = 0;
    if (number_format::tryParseInt64(v.toText(), integer)) {
        return TrptValue(static_cast<long long>(integer));
    }
    return TrptValue(v.toDouble());
}

TrptValue makeNumber(double value, bool dateTime) {
    return dateTime ? TrptValue::fromDateTime(value) : TrptValue(value);
}

// Add to Mod are worked out by arithmetic(), Eq to Ge by compare(), and And, Or and Xor by
// BinaryNode::logical(). Several switches treat the last operator of their group as the default
// case, so a new operator needs a look at each of them.
enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor };

// The order of the cases is the rule: joining texts, then NULL, then whole-number division,
// division, exact integers and at last doubles. Operands are converted once the first two cases
// are out of the way.
TrptValue arithmetic(Op op, const TrptValue& leftIn, const TrptValue& rightIn,
                     TrptEvaluationContext& context) {
    // One text operand is enough to join, so '1' + 2 is a text while '3' * 2 is 6. This stands
    // before the NULL test, so a text plus NULL stays a text and doesn't turn into NULL.
    if (op == Op::Add && (isText(leftIn) || isText(rightIn))) {
        return TrptValue(leftIn.toText() + rightIn.toText());
    }
    if (leftIn.isNull() || rightIn.isNull()) {
        return TrptValue();
    }
    const TrptValue left = numeric(leftIn);
    const TrptValue right = numeric(rightIn);
    // Both operands are taken as integers first, so the test for zero sees the divisor really
    // used. C++ division cuts towards zero, and the remainder takes the sign of the left side: -7
    // div 2 is -3 and -7 mod 2 is -1.
    if (op == Op::IntDiv || op == Op::Mod) {
        const std::int64_t a = left.toInt64();
        const std::int64_t b = right.toInt64();
        if (b == 0) {
            if (context.zeroDivisionGivesZero()) {
                return TrptValue(0);
            }
            throw TrptScriptError(QStringLiteral("division by zero"));
        }
        if (b == -1) {
            // The one overflowing case, INT64_MIN div -1, and its remainder.
            if (op == Op::Mod) {
                return TrptValue(0);
            }
            if (a == std::numeric_limits<std::int64_t>::min()) {
                // The quotient 2^63 is one more than 64 bits can hold, so it is given as a double.
                return TrptValue(-static_cast<double>(a));
            }
        }
        return TrptValue(static_cast<long long>(op == Op::IntDiv ? a / b : a % b));
    }
    if (op == Op::Div) {
        const double b = right.toDouble();
        if (b == 0.0) {
            if (context.zeroDivisionGivesZero()) {
                return TrptValue(0);
            }
            throw TrptScriptError(QStringLiteral("division by zero"));
        }
        // A quotient is a double even when it comes out even: 6 / 2 is 3.0 and not the integer 3.
        return TrptValue(left.toDouble() / b);
    }
    // Whole numbers stay exact here. The builtins report an overflow instead of wrapping round,
    // and the code then falls through to doubles: 9223372036854775807 + 1 gives about 9.22e18.
    // Division has returned above, so the default case is multiplication.
    if (isIntegral(left) && isIntegral(right)) {
        const std::int64_t a = left.toInt64();
        const std::int64_t b = right.toInt64();
        std::int64_t result = 0;
        bool overflow = false;
        switch (op) {
            case Op::Add:
                overflow = __builtin_add_overflow(a, b, &result);
                break;
            case Op::Sub:
                overflow = __builtin_sub_overflow(a, b, &result);
                break;
            default:
                overflow = __builtin_mul_overflow(a, b, &result);
                break;
        }
        if (!overflow) {
            return TrptValue(static_cast<long long>(result));
        }
    }
    const double a = left.toDouble();
    const double b = right.toDouble();
    switch (op) {
        case Op::Add:
            // A date-time moved by a number of days stays a date-time.
            return makeNumber(a + b, isDateTime(left) != isDateTime(right));
        case Op::Sub:
            // A date-time less a number of days is a date-time again; the difference of two
            // date-times is a plain number of days.
            return makeNumber(a - b, isDateTime(left) && !isDateTime(right));
        default:
            return TrptValue(a * b);
    }
}

}  // namespace

// Gives -1, 0 or 1. Two texts compare by character code, so 'Z' comes before 'a'. A text against
// another type compares as a number if it spells one, otherwise both sides compare as texts: '10'
// against 9 is greater, though as texts it would be smaller. NULL has no case here; compare()
// settles it before calling.
int compareValues(const TrptValue& left, const TrptValue& right) {
    // Compares instead of subtracting, since the difference of two 64-bit integers may overflow.
    const auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    if (isText(left) && isText(right)) {
        return order(QString::compare(left.toText(), right.toText(), Qt::CaseSensitive), 0);
    }
    if (isText(left) || isText(right)) {
        double number = 0.0;
        const TrptValue& text = isText(left) ? left : right;
        if (!number_format::tryParseDouble(text.toText(), number)) {
            // The integer reader is asked too, as it takes spellings like $1F, the form the
            // scanner reads hexadecimal numbers in.
            std::int64_t integer = 0;
            if (!number_format::tryParseInt64(text.toText(), integer)) {
                return order(QString::compare(left.toText(), right.toText(), Qt::CaseSensitive), 0);
            }
        }
    }
    const TrptValue a = numeric(left);
    const TrptValue b = numeric(right);
    if (isIntegral(a) && isIntegral(b)) {
        return order(a.toInt64(), b.toInt64());
    }
    return order(a.toDouble(), b.toDouble());
}

namespace {

// NULL equals NULL and nothing else, and an order with NULL is false: NULL = 0 is false, NULL <> 0
// is true, and both NULL < 1 and NULL <= NULL are false. The result is a Boolean in each case, not
// NULL.
TrptValue compare(Op op, const TrptValue& left, const TrptValue& right) {
    if (left.isNull() || right.isNull()) {
        const bool same = left.isNull() && right.isNull();
        if (op == Op::Eq) {
            return TrptValue(same);
        }
        if (op == Op::Ne) {
            return TrptValue(!same);
        }
        return TrptValue(false);
    }
    const int order = compareValues(left, right);
    switch (op) {
        case Op::Eq:
            return TrptValue(order == 0);
        case Op::Ne:
            return TrptValue(order != 0);
        case Op::Lt:
            return TrptValue(order < 0);
        case Op::Gt:
            return TrptValue(order > 0);
        case Op::Le:
            return TrptValue(order <= 0);
        default:
            return TrptValue(order >= 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The syntax tree

using NodePtr = std::unique_ptr<TrptExpressionNode>;

class LiteralNode : public TrptExpressionNode {
public:
    explicit LiteralNode(TrptValue value) : m_value(std::move(value)) {}
    TrptValue evaluate(TrptEvaluationContext&) const override { return m_value; }

private:
    TrptValue m_value;
};

// A field the context doesn't know is an error, while a NULL one is a value. With NULL conversion
// on, a NULL integer field plus 5 is 5; with it off, the NULL passes on and the sum is NULL.
class FieldNode : public TrptExpressionNode {
public:
    FieldNode(QString dataSet, QString field)
        : m_dataSet(std::move(dataSet)), m_field(std::move(field)) {}
    TrptValue evaluate(TrptEvaluationContext& context) const override {
        TrptFieldValue value;
        if (!context.field(m_dataSet, m_field, value)) {
            throw TrptScriptError(
                QStringLiteral("unknown field %1.\"%2\"").arg(m_dataSet, m_field));
        }
        if (value.Value.isNull() && context.convertNulls()) {
            return nullValueOf(value.Kind);
        }
        return value.Value;
    }

private:
    QString m_dataSet;
    QString m_field;
};

// A function call's entry, found when the expression is parsed and kept: the evaluator asks the
// library by name again only when the context's library is another one or has changed since.
// Expressions are evaluated on one thread at a time, so the cache needs no lock.
class ResolvedFunction {
public:
    // Parsing has no context yet, so the global library is asked in advance. If the context brings
    // another library, in() notices at the first evaluation and looks the name up there.
    explicit ResolvedFunction(const QString& name) : m_name(name) {
        const TrptFunctionLibrary& library = TrptFunctionLibrary::global();
        remember(library);
    }
    // Null when the library has no such function.
    const TrptFunctionInfo* in(const TrptFunctionLibrary& library) const {
        // Both the address and the generation are compared, because the same library may have
        // changed its entries. m_info shares ownership of the entry, so the returned pointer holds
        // until the next remember().
        if (&library != m_library || library.generation() != m_generation) {
            remember(library);
        }
        return m_info.get();
    }
    const QString& name() const { return m_name; }

private:
    void remember(const TrptFunctionLibrary& library) const {
        m_library = &library;
        m_generation = library.generation();
        m_info = library.resolve(m_name);
    }
    QString m_name;
    mutable const TrptFunctionLibrary* m_library = nullptr;
    mutable std::uint64_t m_generation = 0;
    mutable std::shared_ptr<const TrptFunctionInfo> m_info;
};

// A name without parentheses. The context's variables come first and a function that needs no
// arguments second, so with TrptBasicContext the name Date gives the day of its Now member, while
// Date() with parentheses goes to the library's function.
class NameNode : public TrptExpressionNode {
public:
    explicit NameNode(QString name)
        : m_function(name), m_aggregate(TrptFunctionLibrary::isAggregateName(name.toUpper())) {}
    TrptValue evaluate(TrptEvaluationContext& context) const override {
        TrptValue value;
        if (context.variable(m_function.name(), value)) {
            return value;
        }
        const TrptFunctionLibrary& functions = context.functions();
        const TrptFunctionInfo* info = m_function.in(functions);
        // The parser reads <COUNT> as a name too, and COUNT needs no arguments. The aggregate test
        // makes it an unknown name instead of calling its library entry.
        if (info != nullptr && info->Signature.requiredCount() == 0 && !m_aggregate) {
            return functions.call(*info, {});
        }
        throw TrptScriptError(QStringLiteral("unknown name %1").arg(m_function.name()));
    }

private:
    ResolvedFunction m_function;
    bool m_aggregate;
};

// A function call with its arguments in parentheses. The arguments are evaluated from left to
// right before the function is looked up, so an error in an argument is reported ahead of an
// unknown function.
class CallNode : public TrptExpressionNode {
public:
    CallNode(QString name, std::vector<NodePtr> arguments)
        : m_function(name),
          m_iif(name.compare(u"IIF", Qt::CaseInsensitive) == 0),
          m_arguments(std::move(arguments)) {}
    TrptValue evaluate(TrptEvaluationContext& context) const override {
        // Evaluates the chosen branch alone, so IIF(x = 0, 0, 10 / x) doesn't divide by zero. With
        // another number of arguments IIF goes through the library like any other call.
        if (m_iif && m_arguments.size() == 3) {
            return m_arguments[0]->evaluate(context).toBool() ? m_arguments[1]->evaluate(context)
                                                              : m_arguments[2]->evaluate(context);
        }
        // The list of the last call, for its room; a call made while this one evaluates its
        // arguments finds none and makes its own.
        std::vector<TrptValue> values = std::move(m_spare);
        // A moved-from vector is valid but its content isn't specified, so it is cleared before
        // use. If an argument or the call throws, m_spare stays empty and the next evaluation
        // starts with a new list.
        m_spare.clear();
        values.clear();
        values.reserve(m_arguments.size());
        for (const NodePtr& argument : m_arguments) {
            values.push_back(argument->evaluate(context));
        }
        const TrptFunctionLibrary& functions = context.functions();
        const TrptFunctionInfo* info = m_function.in(functions);
        if (info == nullptr) {
            throw TrptScriptError(QStringLiteral("unknown function %1").arg(m_function.name()));
        }
        TrptValue result = functions.call(*info, std::move(values));
        values.clear();
        m_spare = std::move(values);
        return result;
    }

private:
    ResolvedFunction m_function;
    bool m_iif;
    std::vector<NodePtr> m_arguments;
    // Expressions are evaluated on one thread at a time (see ResolvedFunction).
    mutable std::vector<TrptValue> m_spare;
};

// Reads the aggregate's result as it stands and ignores the context. Evaluating adds no row:
// whoever holds the expression's list of aggregates has to accumulate the rows beforehand.
class AggregateNode : public TrptExpressionNode {
public:
    explicit AggregateNode(std::unique_ptr<TrptAggregate> aggregate)
        : m_aggregate(std::move(aggregate)) {}
    TrptValue evaluate(TrptEvaluationContext&) const override { return m_aggregate->result(); }
    TrptAggregate* aggregate() const { return m_aggregate.get(); }

private:
    std::unique_ptr<TrptAggregate> m_aggregate;
};

// Changes the sign and keeps the type where it can: NULL stays NULL, integers stay integers and a
// date-time stays a date-time. A text is first turned into the number it spells.
class NegateNode : public TrptExpressionNode {
public:
    explicit NegateNode(NodePtr operand) : m_operand(std::move(operand)) {}
    TrptValue evaluate(TrptEvaluationContext& context) const override {
        const TrptValue value = numeric(m_operand->evaluate(context));
        switch (value.type()) {
            case TrptValue::Type::Null:
                return value;
            case TrptValue::Type::Integer:
            case TrptValue::Type::Boolean: {
                const std::int64_t integer = value.toInt64();
                // The smallest 64-bit integer has no positive counterpart, and negating it would
                // overflow, so the result is given as a double.
                if (integer == std::numeric_limits<std::int64_t>::min()) {
                    return TrptValue(-static_cast<double>(integer));
                }
                return TrptValue(static_cast<long long>(-integer));
            }
            case TrptValue::Type::DateTime:
                return TrptValue::fromDateTime(-value.toDouble());
            default:
                return TrptValue(-value.toDouble());
        }
    }

private:
    NodePtr m_operand;
};

// An integer has its bits inverted, so not 5 is -6 and not 0 is -1. NULL stays NULL, and other
// types are negated as truth, so not True is False.
class NotNode : public TrptExpressionNode {
public:
    explicit NotNode(NodePtr operand) : m_operand(std::move(operand)) {}
    TrptValue evaluate(TrptEvaluationContext& context) const override {
        const TrptValue value = m_operand->evaluate(context);
        if (value.type() == TrptValue::Type::Integer) {
            return TrptValue(static_cast<long long>(~value.toInt64()));
        }
        if (value.isNull()) {
            return value;
        }
        return TrptValue(!value.toBool());
    }

private:
    NodePtr m_operand;
};

// The left operand is evaluated first. For and, or and xor the right one is left to logical(),
// which may not need it; the other operators evaluate both sides.
class BinaryNode : public TrptExpressionNode {
public:
    BinaryNode(Op op, NodePtr left, NodePtr right)
        : m_op(op), m_left(std::move(left)), m_right(std::move(right)) {}
    TrptValue evaluate(TrptEvaluationContext& context) const override {
        const TrptValue left = m_left->evaluate(context);
        if (m_op == Op::And || m_op == Op::Or || m_op == Op::Xor) {
            return logical(left, context);
        }
        const TrptValue right = m_right->evaluate(context);
        switch (m_op) {
            case Op::Eq:
            case Op::Ne:
            case Op::Lt:
            case Op::Gt:
            case Op::Le:
            case Op::Ge:
                return compare(m_op, left, right);
            default:
                return arithmetic(m_op, left, right, context);
        }
    }

private:
    TrptValue logical(const TrptValue& left, TrptEvaluationContext& context) const {
        // Two integers combine bit by bit; anything else is truth, decided as early as possible.
        if (left.type() != TrptValue::Type::Integer) {
            const bool a = left.toBool();
            if (m_op == Op::And && !a) {
                return TrptValue(false);
            }
            if (m_op == Op::Or && a) {
                return TrptValue(true);
            }
            const bool b = m_right->evaluate(context).toBool();
            // After the two early returns the left side is true for and, and false for or, so the
            // right side alone is the answer for both.
            return TrptValue(m_op == Op::Xor ? a != b : b);
        }
        const TrptValue right = m_right->evaluate(context);
        // With an integer on the left and another type on the right both count as truth. Two
        // integers go on to the bits: 6 and 3 is 2, 6 or 3 is 7, 6 xor 3 is 5.
        if (right.type() != TrptValue::Type::Integer) {
            const bool a = left.toBool();
            const bool b = right.toBool();
            return TrptValue(m_op == Op::And ? a && b : m_op == Op::Or ? a || b : a != b);
        }
        const std::int64_t a = left.toInt64();
        const std::int64_t b = right.toInt64();
        return TrptValue(static_cast<long long>(m_op == Op::And  ? (a & b)
                                                : m_op == Op::Or ? (a | b)
                                                                 : (a ^ b)));
    }

    Op m_op;
    NodePtr m_left;
    NodePtr m_right;
};

// ---------------------------------------------------------------------------------------------
// Scanner and parser

bool isAsciiDigit(QChar c, int base) {
    // QChar::isDigit() would accept digits of other scripts as well, which the number scanner
    // doesn't read. The letters a to f count for base 16 alone.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return true;
    }
    return base == 16 && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'));
}

// Words such as and, div or True have no kind of their own. They arrive as Name, and the parser
// tells them apart with isWord() where the grammar gives them a meaning.
enum class Tok { End, Number, String, Name, QuotedName, Symbol };

struct Token {
    Tok kind = Tok::End;
    QString text;     // name, quoted name (without quotes), symbol
    TrptValue value;  // number or string literal
    // Index of the token's first character, counted from 0. Error messages use it, and
    // parseReference() goes back to it to split a token.
    qsizetype position = 0;
};

// Limits how deep the parsing methods recurse, so that a long run of opening parentheses ends in a
// parse error and not in an exhausted stack.
constexpr int kMaxDepth = 200;
// Chains of operators nest the tree without nesting the parser; evaluation recurses through them.
constexpr int kMaxOperators = 2000;

// A recursive descent parser with one token of look-ahead: m_token is the token not yet used, and
// m_pos stands behind it. The text and the aggregate list are held by reference and must outlive
// the parser. The constructor scans the first token, so it can throw already.
class Parser {
public:
    Parser(const QString& text, std::vector<TrptAggregate*>& aggregates)
        : m_text(text), m_aggregates(aggregates) {
        advance();
    }

    NodePtr parseAll() {
        NodePtr node = parseOr();
        // The grammar stops at the first token it can't use. Without this test the text 1 2 would
        // pass as 1 and the rest would go unnoticed.
        if (m_token.kind != Tok::End) {
            fail(QStringLiteral("unexpected %1").arg(describe(m_token)));
        }
        return node;
    }

private:
    [[noreturn]] void fail(const QString& message) const { fail(message, m_token.position); }
    // The message counts positions from 1 for the reader, while the exception carries the index
    // counted from 0.
    [[noreturn]] void fail(const QString& message, qsizetype position) const {
        throw TrptParseError(
            QStringLiteral("%1 at position %2 of the expression").arg(message).arg(position + 1),
            position);
    }
    static QString describe(const Token& token) {
        switch (token.kind) {
            case Tok::End:
                return QStringLiteral("end of the expression");
            case Tok::Number:
                return QStringLiteral("number");
            case Tok::String:
                return QStringLiteral("text");
            case Tok::Name:
                return u'"' + token.text + u'"';
            case Tok::QuotedName:
                return QStringLiteral("field name \"%1\"").arg(token.text);
            case Tok::Symbol:
                return u'"' + token.text + u'"';
        }
        return {};
    }

    bool isSymbol(const char16_t* symbol) const {
        return m_token.kind == Tok::Symbol && m_token.text == QStringView(symbol);
    }
    // Keywords match in any case, but only as plain names: a quoted "and" is a field name and not
    // an operator.
    bool isWord(const char16_t* word) const {
        return m_token.kind == Tok::Name &&
               m_token.text.compare(QStringView(word), Qt::CaseInsensitive) == 0;
    }
    void expectSymbol(const char16_t* symbol) {
        if (!isSymbol(symbol)) {
            fail(QStringLiteral("expected \"%1\" but found %2")
                     .arg(QStringView(symbol).toString(), describe(m_token)));
        }
        advance();
    }

    // Counts over the whole expression and isn't lowered again. In 1+1+1 each operator puts the
    // tree so far below a new node, so the tree grows deep while the parser's own depth stays the
    // same.
    void countOperator() {
        if (++m_operators > kMaxOperators) {
            fail(QStringLiteral("expression too long"));
        }
    }
    void advance();
    void scanNumber(Token& token);
    void scanString(Token& token);

    // Counts the levels now open and gives one back when its method returns, so the limit is on
    // nesting and not on length. A pair of parentheses costs two levels, one in parseOr() and one
    // in parsePrimary(): 99 pairs around a number reach exactly 200, and a hundredth pair fails.
    struct DepthGuard {
        explicit DepthGuard(Parser& parser) : parser(parser) {
            if (++parser.m_depth > kMaxDepth) {
                parser.fail(QStringLiteral("expression nested too deeply"));
            }
        }
        ~DepthGuard() { --parser.m_depth; }
        Parser& parser;
    };

    NodePtr parseOr();
    NodePtr parseAnd();
    NodePtr parseNot();
    NodePtr parseComparison();
    NodePtr parseAdditive();
    NodePtr parseMultiplicative();
    NodePtr parseUnary();
    NodePtr parsePrimary();
    NodePtr parseReference();
    NodePtr parseNameOrCall();
    NodePtr parseAggregate(const Token& name);

    const QString& m_text;
    std::vector<TrptAggregate*>& m_aggregates;
    qsizetype m_pos = 0;
    Token m_token;
    int m_depth = 0;
    int m_operators = 0;
};

// Scans the next token into a local one and stores it in m_token at the end. Until then m_token is
// still the previous token, so errors found here pass their own position to fail().
void Parser::advance() {
    while (m_pos < m_text.size() && m_text[m_pos].isSpace()) {
        ++m_pos;
    }
    Token token;
    token.position = m_pos;
    if (m_pos >= m_text.size()) {
        m_token = token;
        return;
    }
    const QChar c = m_text[m_pos];
    if (c.isDigit() && c.unicode() < 128) {
        scanNumber(token);
    } else if (c == u'$') {
        scanNumber(token);
    } else if (c == u'\'' || c == u'#') {
        scanString(token);
    } else if (c == u'"') {
        // A quoted name runs to the next double quote and has no escape, so it can hold blanks and
        // dots but no double quote.
        const qsizetype end = m_text.indexOf(u'"', m_pos + 1);
        if (end < 0) {
            fail(QStringLiteral("unterminated field name"), m_pos);
        }
        token.kind = Tok::QuotedName;
        token.text = m_text.mid(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
    } else if (c.isLetter() || c == u'_') {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_')) {
            ++m_pos;
        }
        token.kind = Tok::Name;
        token.text = m_text.mid(start, m_pos - start);
    } else {
        token.kind = Tok::Symbol;
        // Pairs are tried before single characters, or <= would be read as < followed by =. At the
        // end of the text mid() returns one character, which matches no pair.
        const QString two = m_text.mid(m_pos, 2);
        if (two == u"<>" || two == u"<=" || two == u">=") {
            token.text = two;
            m_pos += 2;
        } else if (QStringView(u"+-*/=<>(),.").contains(c)) {
            token.text = QString(c);
            ++m_pos;
        } else {
            fail(QStringLiteral("unexpected character \"%1\"").arg(c), m_pos);
        }
    }
    m_token = token;
}

// Reads $ with hexadecimal digits, or decimal digits with an optional fraction and exponent. A
// sign isn't part of the number; parseUnary() handles it.
void Parser::scanNumber(Token& token) {
    const qsizetype start = m_pos;
    token.kind = Tok::Number;
    if (m_text[m_pos] == u'$') {
        ++m_pos;
        while (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos], 16)) {
            ++m_pos;
        }
        std::int64_t value = 0;
        if (!number_format::tryParseInt64(m_text.mid(start, m_pos - start), value)) {
            fail(QStringLiteral("bad hexadecimal number"), start);
        }
        token.value = TrptValue(static_cast<long long>(value));
        return;
    }
    const auto digits = [this] {
        while (m_pos < m_text.size() && m_text[m_pos].unicode() >= u'0' &&
               m_text[m_pos].unicode() <= u'9') {
            ++m_pos;
        }
    };
    digits();
    bool real = false;
    // A point belongs to the number when a digit follows. In other cases it is left behind as a
    // symbol of its own.
    if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && m_text[m_pos + 1].unicode() >= u'0' &&
        m_text[m_pos + 1].unicode() <= u'9') {
        real = true;
        ++m_pos;
        digits();
    }
    // The position moves past the e once a digit is known to follow it and its optional sign. So
    // 1e3 is the real number 1000, while in 2e the e is left over as a name.
    if (m_pos < m_text.size() && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
        qsizetype at = m_pos + 1;
        if (at < m_text.size() && (m_text[at] == u'+' || m_text[at] == u'-')) {
            ++at;
        }
        if (at < m_text.size() && m_text[at].unicode() >= u'0' && m_text[at].unicode() <= u'9') {
            real = true;
            m_pos = at;
            digits();
        }
    }
    const QString text = m_text.mid(start, m_pos - start);
    std::int64_t integer = 0;
    // A number without fraction or exponent is an integer if it fits 64 bits. A larger one, such
    // as 9223372036854775808, is read as a double below.
    if (!real && number_format::tryParseInt64(text, integer)) {
        token.value = TrptValue(static_cast<long long>(integer));
        return;
    }
    double value = 0.0;
    if (!number_format::tryParseDouble(text, value, TrptFormatSettings())) {
        fail(QStringLiteral("bad number \"%1\"").arg(text), start);
    }
    token.value = TrptValue(value);
}

// 'text' with '' for a quote, and #13 or #$0D character codes, any number of them joined.
void Parser::scanString(Token& token) {
    token.kind = Tok::String;
    QString text;
    // Each round takes one quoted piece or one character code, so 'a'#13'b' becomes a single text
    // of three characters.
    while (m_pos < m_text.size() && (m_text[m_pos] == u'\'' || m_text[m_pos] == u'#')) {
        if (m_text[m_pos] == u'#') {
            const qsizetype start = m_pos++;
            int base = 10;
            if (m_pos < m_text.size() && m_text[m_pos] == u'$') {
                base = 16;
                ++m_pos;
            }
            const qsizetype digitsStart = m_pos;
            while (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos], base)) {
                ++m_pos;
            }
            bool ok = false;
            const uint code = m_text.mid(digitsStart, m_pos - digitsStart).toUInt(&ok, base);
            // The code becomes one UTF-16 unit, hence the limit. A # without digits leaves an
            // empty text for toUInt(), which fails and ends here as well.
            if (!ok || code > 0xFFFF) {
                fail(QStringLiteral("bad character code"), start);
            }
            text += QChar(static_cast<char16_t>(code));
            continue;
        }
        const qsizetype start = m_pos++;
        for (;;) {
            if (m_pos >= m_text.size()) {
                fail(QStringLiteral("unterminated text"), start);
            }
            if (m_text[m_pos] == u'\'') {
                // Two quotes in a row stand for one and don't end the text: 'it''s' gives it's.
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                    text += u'\'';
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                break;
            }
            text += m_text[m_pos++];
        }
    }
    token.value = TrptValue(text);
}

// The level that binds least. or and xor share it and group from the left, so a or b xor c is (a
// or b) xor c. Parentheses and arguments start again here, which is why this method counts depth.
NodePtr Parser::parseOr() {
    DepthGuard guard(*this);
    NodePtr left = parseAnd();
    while (isWord(u"or") || isWord(u"xor")) {
        // The operator has to be read before advance() replaces the token. The loops below do the
        // same.
        const Op op = isWord(u"or") ? Op::Or : Op::Xor;
        countOperator();
        advance();
        left = std::make_unique<BinaryNode>(op, std::move(left), parseAnd());
    }
    return left;
}

// Binds tighter than or: a or b and c is a or (b and c).
NodePtr Parser::parseAnd() {
    NodePtr left = parseNot();
    while (isWord(u"and")) {
        countOperator();
        advance();
        left = std::make_unique<BinaryNode>(Op::And, std::move(left), parseNot());
    }
    return left;
}

// not stands below the comparisons, so not a = b means not (a = b). On the right of another
// operator it needs parentheses, as in a = (not b), because parsePrimary() refuses the bare word.
// The method calls itself for not not a, so that branch counts depth.
NodePtr Parser::parseNot() {
    if (isWord(u"not")) {
        DepthGuard guard(*this);
        advance();
        return std::make_unique<NotNode>(parseNot());
    }
    return parseComparison();
}

// Comparisons chain from the left: a < b < c compares the truth of a < b with c. isSymbol()
// compares the whole token, so at most one entry of the table matches and < isn't found in <=.
NodePtr Parser::parseComparison() {
    NodePtr left = parseAdditive();
    struct Entry {
        const char16_t* symbol;
        Op op;
    };
    static constexpr Entry kOps[] = {{u"=", Op::Eq}, {u"<>", Op::Ne}, {u"<", Op::Lt},
                                     {u">", Op::Gt}, {u"<=", Op::Le}, {u">=", Op::Ge}};
    for (;;) {
        const Entry* found = nullptr;
        for (const Entry& entry : kOps) {
            if (isSymbol(entry.symbol)) {
                found = &entry;
            }
        }
        if (found == nullptr) {
            return left;
        }
        countOperator();
        advance();
        left = std::make_unique<BinaryNode>(found->op, std::move(left), parseAdditive());
    }
}

// Building the new node on top of left makes the operators group from the left: 10 - 3 - 2 is (10
// - 3) - 2 = 5.
NodePtr Parser::parseAdditive() {
    NodePtr left = parseMultiplicative();
    while (isSymbol(u"+") || isSymbol(u"-")) {
        const Op op = isSymbol(u"+") ? Op::Add : Op::Sub;
        countOperator();
        advance();
        left = std::make_unique<BinaryNode>(op, std::move(left), parseMultiplicative());
    }
    return left;
}

// The four operators share one level and group from the left, so 7 div 2 * 2 is 3 * 2 = 6. The
// right operand comes from parseUnary(), which allows 2 * -3.
NodePtr Parser::parseMultiplicative() {
    NodePtr left = parseUnary();
    for (;;) {
        Op op;
        if (isSymbol(u"*")) {
            op = Op::Mul;
        } else if (isSymbol(u"/")) {
            op = Op::Div;
        } else if (isWord(u"div")) {
            op = Op::IntDiv;
        } else if (isWord(u"mod")) {
            op = Op::Mod;
        } else {
            return left;
        }
        countOperator();
        advance();
        left = std::make_unique<BinaryNode>(op, std::move(left), parseUnary());
    }
}

// Signs may follow one another, and each counts a level of depth. A plus adds no node, so +'5'
// stays a text, whereas a minus makes a number of it.
NodePtr Parser::parseUnary() {
    if (isSymbol(u"-") || isSymbol(u"+")) {
        DepthGuard guard(*this);
        const bool negate = isSymbol(u"-");
        advance();
        NodePtr operand = parseUnary();
        return negate ? std::make_unique<NegateNode>(std::move(operand)) : std::move(operand);
    }
    return parsePrimary();
}

NodePtr Parser::parsePrimary() {
    DepthGuard guard(*this);
    switch (m_token.kind) {
        case Tok::Number:
        case Tok::String: {
            NodePtr node = std::make_unique<LiteralNode>(m_token.value);
            advance();
            return node;
        }
        case Tok::Name:
            if (isWord(u"True") || isWord(u"False")) {
                // The literal is made before advance(), which would replace the word it depends
                // on. These words are taken here before names are looked at, so a variable called
                // True can be reached as <True> but not by its bare name.
                NodePtr node = std::make_unique<LiteralNode>(TrptValue(isWord(u"True")));
                advance();
                return node;
            }
            if (isWord(u"Null")) {
                advance();
                return std::make_unique<LiteralNode>(TrptValue());
            }
            // Without this test an operator in the place of a value, as in 1 + and, would be taken
            // for a variable of that name and fail at evaluation instead of here.
            if (isWord(u"and") || isWord(u"or") || isWord(u"xor") || isWord(u"not") ||
                isWord(u"div") || isWord(u"mod")) {
                fail(QStringLiteral("unexpected %1").arg(describe(m_token)));
            }
            return parseNameOrCall();
        case Tok::Symbol:
            if (isSymbol(u"(")) {
                advance();
                NodePtr inner = parseOr();
                expectSymbol(u")");
                return inner;
            }
            // In the place of a value < opens a reference; after a value parseComparison() has
            // already taken it as less than.
            if (isSymbol(u"<")) {
                return parseReference();
            }
            break;
        default:
            break;
    }
    fail(QStringLiteral("expected a value but found %1").arg(describe(m_token)));
}

// <Name>, <DataSet."Field"> or <DataSet.Field>.
NodePtr Parser::parseReference() {
    advance();
    if (m_token.kind != Tok::Name) {
        fail(QStringLiteral("expected a name after \"<\""));
    }
    const QString name = m_token.text;
    advance();
    NodePtr node;
    if (isSymbol(u".")) {
        advance();
        if (m_token.kind != Tok::QuotedName && m_token.kind != Tok::Name) {
            fail(QStringLiteral("expected a field name after \"%1.\"").arg(name));
        }
        node = std::make_unique<FieldNode>(name, m_token.text);
        advance();
    } else {
        node = std::make_unique<NameNode>(name);
    }
    // The closing ">" may have been scanned together with what follows (">=").
    if (m_token.kind == Tok::Symbol && m_token.text.startsWith(u'>')) {
        // In <Total>=5 the scanner has read >= as one token. Scanning again from the character
        // after > yields = next, and the comparison goes on as usual. For a lone > the position is
        // the same as before.
        m_pos = m_token.position + 1;
        advance();
        return node;
    }
    fail(QStringLiteral("expected \">\" but found %1").arg(describe(m_token)));
}

NodePtr Parser::parseNameOrCall() {
    // A copy, since advance() overwrites m_token while the name is still needed to decide by the
    // token that follows.
    const Token name = m_token;
    advance();
    // The point is tested before the aggregate names, so Sum.Total is a field of a dataset called
    // Sum.
    if (isSymbol(u".")) {
        advance();
        if (m_token.kind != Tok::QuotedName && m_token.kind != Tok::Name) {
            fail(QStringLiteral("expected a field name after \"%1.\"").arg(name.text));
        }
        NodePtr node = std::make_unique<FieldNode>(name.text, m_token.text);
        advance();
        return node;
    }
    const QString upper = name.text.toUpper();
    // Tested before the parenthesis, because COUNT may stand without one.
    if (TrptFunctionLibrary::isAggregateName(upper)) {
        return parseAggregate(name);
    }
    if (!isSymbol(u"(")) {
        return std::make_unique<NameNode>(name.text);
    }
    advance();
    std::vector<NodePtr> arguments;
    // An empty list is allowed, as in Now(). After a comma another argument has to follow, so
    // f(1,) fails at the closing parenthesis.
    if (!isSymbol(u")")) {
        for (;;) {
            arguments.push_back(parseOr());
            if (isSymbol(u",")) {
                advance();
                continue;
            }
            break;
        }
    }
    expectSymbol(u")");
    return std::make_unique<CallNode>(name.text, std::move(arguments));
}

// SUM(expression [, band]), likewise AVG, MIN, MAX; COUNT or COUNT(band). The band is a name
// or a text.
NodePtr Parser::parseAggregate(const Token& name) {
    // The caller has checked the name with isAggregateName(), so what isn't one of the four names
    // tested below is taken as COUNT.
    const QString upper = name.text.toUpper();
    TrptAggregate::Kind kind = TrptAggregate::Kind::Count;
    if (upper == u"SUM") {
        kind = TrptAggregate::Kind::Sum;
    } else if (upper == u"AVG") {
        kind = TrptAggregate::Kind::Avg;
    } else if (upper == u"MIN") {
        kind = TrptAggregate::Kind::Min;
    } else if (upper == u"MAX") {
        kind = TrptAggregate::Kind::Max;
    }
    NodePtr argument;
    QString band;
    const auto readBand = [&] {
        if (m_token.kind == Tok::Name) {
            band = m_token.text;
        } else if (m_token.kind == Tok::String) {
            band = m_token.value.toText();
        } else {
            fail(QStringLiteral("expected the name of a data band"));
        }
        advance();
    };
    if (kind == TrptAggregate::Kind::Count) {
        if (isSymbol(u"(")) {
            advance();
            if (!isSymbol(u")")) {
                readBand();
            }
            expectSymbol(u")");
        }
    } else {
        // The error points at the name itself, as the current token is already the one after it.
        if (!isSymbol(u"(")) {
            fail(QStringLiteral("%1 needs an expression in parentheses").arg(name.text),
                 name.position);
        }
        advance();
        // The argument is a full expression and may hold aggregates of its own. These are added to
        // the list before the one around them.
        argument = parseOr();
        if (isSymbol(u",")) {
            advance();
            readBand();
        }
        expectSymbol(u")");
    }
    auto aggregate = std::make_unique<TrptAggregate>(kind, std::move(argument), band);
    // The list keeps a plain pointer while the node becomes the owner. Moving the unique_ptr
    // doesn't move the aggregate, so the pointer holds as long as the tree does.
    m_aggregates.push_back(aggregate.get());
    return std::make_unique<AggregateNode>(std::move(aggregate));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TrptExpression::~TrptExpression() = default;

// The text is stored in the expression before the parser is made, because the parser refers to
// that copy and fills the expression's own list. If parsing throws, the unfinished expression is
// destroyed and the caller gets no object.
std::unique_ptr<TrptExpression> TrptExpression::parse(const QString& text) {
    std::unique_ptr<TrptExpression> expression(new TrptExpression);
    expression->m_text = text;
    Parser parser(expression->m_text, expression->m_aggregates);
    expression->m_root = parser.parseAll();
    return expression;
}

// Gives callers a single type of error to catch: a script error passes unchanged, and other
// standard exceptions are wrapped with their text. The script error's handler comes first because
// the first one that matches is taken.
TrptValue TrptExpression::evaluate(TrptEvaluationContext& context) const {
    try {
        return m_root->evaluate(context);
    } catch (const TrptScriptError&) {
        throw;
    } catch (const std::exception& error) {
        throw TrptScriptError(QString::fromUtf8(error.what()));
    }
}

// Writes value on success or error on failure and leaves the other as it was. It can catch script
// errors alone because evaluate() has already turned other standard exceptions into them.
bool TrptExpression::tryEvaluate(TrptEvaluationContext& context, TrptValue& value,
                                 QString& error) const {
    try {
        value = evaluate(context);
        return true;
    } catch (const TrptScriptError& failure) {
        error = failure.message();
        return false;
    }
}

}  // namespace report_engine
