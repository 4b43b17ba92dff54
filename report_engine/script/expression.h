#pragma once

#include "report_engine/script/aggregate.h"
#include "report_engine/script/value.h"

#include <QString>

#include <memory>
#include <vector>

namespace report_engine {

class TrptEvaluationContext;
class TrptExpressionNode;
class TrptFunctionLibrary;

// A compiled expression. Syntax:
//   literals 'text' ('' is a quote; #13 a character code), 12, 1.5, 2E3, $FF, True, False, Null
//   fields   ADOQuery1."Field" and <ADOQuery1."Field">; variables Line, <Page>, ...
//   calls    Name(args), Name without arguments
//   operators, loosest first: or xor | and | not | = <> < > <= >= | + - | * / div mod | unary -
// "+" joins texts (a non-text operand is converted to text); "/" always divides as floating point.
// IIF evaluates only the branch it returns.
class TrptExpression {
public:
    // Throws TrptParseError. Functions are resolved here, in the process-wide library, and the
    // entries kept; an evaluation in a context with another library, or after the library has
    // changed, resolves them again (once), so an unknown name fails only when it is evaluated.
    static std::unique_ptr<TrptExpression> parse(const QString& text);
    ~TrptExpression();

    // Throws TrptScriptError (TrptConvertError for conversions); a handler's own exceptions
    // derived from std::exception are passed on as TrptScriptError with their message.
    TrptValue evaluate(TrptEvaluationContext& context) const;
    // Non-throwing form; error receives the message.
    bool tryEvaluate(TrptEvaluationContext& context, TrptValue& value, QString& error) const;

    const QString& text() const { return m_text; }
    // The aggregate calls in this expression, owned by it.
    const std::vector<TrptAggregate*>& aggregates() const { return m_aggregates; }

private:
    TrptExpression() = default;
    QString m_text;
    std::unique_ptr<TrptExpressionNode> m_root;
    std::vector<TrptAggregate*> m_aggregates;
};

}  // namespace report_engine
