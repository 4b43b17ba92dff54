#pragma once

#include "report_engine/script/aggregate.h"
#include "report_engine/script/expression.h"

#include <QString>

#include <memory>
#include <vector>

namespace report_engine {

class TrptEvaluationContext;

// A memo's text: literal parts and bracketed expressions, compiled once. "[" starts an
// expression that runs to its matching "]" (brackets inside quotes do not count); the rest of the
// text prints unchanged. An expression's value prints as its plain text (TrptValue::toText).
class TrptMemoText {
public:
    // Throws TrptParseError for an unclosed bracket or a bad expression; the position is the
    // offset in the whole text.
    static TrptMemoText parse(const QString& text);

    TrptMemoText() = default;
    TrptMemoText(TrptMemoText&&) noexcept = default;
    TrptMemoText& operator=(TrptMemoText&&) noexcept = default;

    // Throws TrptScriptError like TrptExpression::evaluate. With hideZeros an expression whose
    // value is zero prints as nothing.
    QString evaluate(TrptEvaluationContext& context, bool hideZeros = false) const;
    bool tryEvaluate(TrptEvaluationContext& context, QString& text, QString& error,
                     bool hideZeros = false) const;

    bool hasExpressions() const;
    // The literal parts, one after the other: what the text prints whatever its expressions give.
    QString literals() const;
    // The aggregate calls of all its expressions.
    std::vector<TrptAggregate*> aggregates() const;

private:
    struct Part {
        QString literal;
        std::unique_ptr<TrptExpression> expression;  // null for a literal part
    };
    std::vector<Part> m_parts;
};

}  // namespace report_engine
