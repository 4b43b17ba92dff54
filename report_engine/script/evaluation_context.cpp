#include "report_engine/script/evaluation_context.h"

#include "report_engine/script/function_library.h"

namespace report_engine {

TrptValue nullValueOf(TrptFieldKind kind) {
    switch (kind) {
        case TrptFieldKind::Text:
            return TrptValue(QString());
        case TrptFieldKind::Boolean:
            return TrptValue(false);
        default:
            return TrptValue(0);
    }
}

TrptEvaluationContext::~TrptEvaluationContext() = default;

// Returning false lets the evaluator go on to a function of that name.
bool TrptEvaluationContext::variable(const QString&, TrptValue&) {
    return false;
}

const TrptFunctionLibrary& TrptEvaluationContext::functions() const {
    return TrptFunctionLibrary::global();
}

}  // namespace report_engine
