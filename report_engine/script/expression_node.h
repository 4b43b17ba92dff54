// Internal: the syntax tree of a compiled expression.
#pragma once

#include "report_engine/script/value.h"

namespace report_engine {

class TrptEvaluationContext;

class TrptExpressionNode {
public:
    virtual ~TrptExpressionNode() = default;
    virtual TrptValue evaluate(TrptEvaluationContext& context) const = 0;
};

// The language's ordering of two non-null values: numbers (and date-times, Booleans) by value,
// texts ordinally; a text and a number compare as numbers when the text is one, else as texts.
// Returns <0, 0 or >0.
int compareValues(const TrptValue& left, const TrptValue& right);

}  // namespace report_engine
