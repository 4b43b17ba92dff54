// Any text as a memo text, an expression and a function signature: parsing and evaluating
// either succeed or fail with the language's own error, never anything else.
#include "report_engine/script/basic_context.h"
#include "report_engine/script/expression.h"
#include "report_engine/script/function_signature.h"
#include "report_engine/script/memo_text.h"
#include "report_engine/script/script_error.h"

namespace {

// Hands out one row shared by the whole process, by mutable reference, so anything written to it
// stays for later calls and inputs.
report_engine::TrptBasicContext& context() {
    using namespace report_engine;
    // Built on the first call only; later inputs skip the setup.
    static TrptBasicContext row = [] {
        TrptBasicContext c;
        const QString q = QStringLiteral("ADOQuery1");
        c.setField(q, QStringLiteral("Name"), TrptValue(u"بریکر"), TrptFieldKind::Text);
        c.setField(q, QStringLiteral("Man"), TrptValue(7), TrptFieldKind::Integer);
        // A declared Integer field holding a default-constructed value, beside fields of each kind
        // that do hold one.
        c.setField(q, QStringLiteral("Auto"), TrptValue(), TrptFieldKind::Integer);
        c.setField(q, QStringLiteral("Rate"), TrptValue(-2.5), TrptFieldKind::Float);
        c.setField(q, QStringLiteral("When"), TrptValue::fromDateTime(45371.5), TrptFieldKind::DateTime);
        c.Line = 3;
        c.Page = 1;
        c.TotalPages = 2;
        // A constant rather than the clock, so a saved input meets the same moment when replayed.
        c.Now = 45371.75;
        return c;
    }();
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    using namespace report_engine;
    // Invalid UTF-8 becomes replacement characters, and the explicit size keeps embedded NULs, so
    // every input yields a text.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Each entry has its own try, so text refused as a memo still reaches the other two parsers.
    // Any other exception type escapes and ends the run as a crash.
    try {
        const TrptMemoText memo = TrptMemoText::parse(text);
        // Aggregates take the row twice before the memo is evaluated, so accumulation also runs on
        // top of an earlier value.
        for (TrptAggregate* aggregate : memo.aggregates()) {
            aggregate->accumulate(context());
            aggregate->accumulate(context());
        }
        memo.evaluate(context());
    } catch (const TrptScriptError&) {
    }
    try {
        TrptExpression::parse(text)->evaluate(context());
    } catch (const TrptScriptError&) {
    }
    try {
        TrptFunctionSignature::parse(text);
    } catch (const TrptScriptError&) {
    }
    return 0;
}
