#include "report_engine/layout/report_variables.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/script_error.h"
#include "report_engine/template/report.h"

#include <gtest/gtest.h>

namespace report_engine {
namespace {

// A context whose variables are the report's, as the builder's is.
class Context : public TrptBasicContext {
public:
    explicit Context(TrptReportVariables& variables) : m_variables(variables) {}
    bool variable(const QString& name, TrptValue& value) override {
        return m_variables.evaluate(name, *this, value) || TrptBasicContext::variable(name, value);
    }

private:
    TrptReportVariables& m_variables;
};

// V0 = <base>, Vi = V(i-1) + V(i-1) + ... (copies times).
QList<TrptVariable> Chain(int length, int copies, const QString& base) {
    QList<TrptVariable> chain{{QStringLiteral("V0"), base}};
    for (int i = 1; i < length; ++i) {
        QStringList terms;
        for (int c = 0; c < copies; ++c) {
            terms.append(QStringLiteral("V%1").arg(i - 1));
        }
        chain.append({QStringLiteral("V%1").arg(i), terms.join(QStringLiteral(" + "))});
    }
    return chain;
}

QString ErrorOf(TrptReportVariables& variables, Context& context, const QString& name) {
    TrptValue value;
    try {
        variables.evaluate(name, context, value);
    } catch (const TrptScriptError& error) {
        return error.message();
    }
    return QString();
}

// Twelve variables, each ten copies of the one before: one evaluation each, not 10^11.
TEST(ReportVariables, EachVariableIsEvaluatedOncePerRound) {
    TrptReportVariables variables;
    ASSERT_TRUE(variables.set(Chain(12, 10, QStringLiteral("Line"))).isEmpty());
    Context context(variables);
    context.Line = 3;
    TrptValue value;
    ASSERT_TRUE(variables.evaluate(QStringLiteral("v11"), context, value));
    EXPECT_EQ(value.toDouble(), 3e11);
    EXPECT_EQ(variables.evaluations(), 12);
    // The inputs change: the next round sees them.
    context.Line = 4;
    variables.invalidate();
    ASSERT_TRUE(variables.evaluate(QStringLiteral("V11"), context, value));
    EXPECT_EQ(value.toDouble(), 4e11);
    EXPECT_FALSE(variables.evaluate(QStringLiteral("Line"), context, value));
}

TEST(ReportVariables, CyclesDeepChainsAndBadExpressionsFailWithTheirOwnMessage) {
    TrptReportVariables variables;
    Context context(variables);

    variables.set({{QStringLiteral("A"), QStringLiteral("B + 1")},
                   {QStringLiteral("B"), QStringLiteral("A")}});
    EXPECT_TRUE(ErrorOf(variables, context, QStringLiteral("A")).contains(u"refers to itself"));

    // A chain as long as the limit is fine; one longer is too deep, which is not a cycle.
    variables.set(Chain(TrptReportVariables::MaxDepth, 1, QStringLiteral("1")));
    TrptValue value;
    ASSERT_TRUE(variables.evaluate(QStringLiteral("V%1").arg(TrptReportVariables::MaxDepth - 1),
                                   context, value));
    EXPECT_EQ(value.toInt(), 1);
    variables.set(Chain(TrptReportVariables::MaxDepth + 1, 1, QStringLiteral("1")));
    const QString deep =
        ErrorOf(variables, context, QStringLiteral("V%1").arg(TrptReportVariables::MaxDepth));
    EXPECT_TRUE(deep.contains(u"too deep")) << deep.toStdString();
    EXPECT_FALSE(deep.contains(u"itself")) << deep.toStdString();

    // A variable that does not parse is reported when set and fails where it is read; so does
    // one that reads it, with the same reason.
    const QStringList errors = variables.set({{QStringLiteral("Bad"), QStringLiteral("1 +")},
                                              {QStringLiteral("C"), QStringLiteral("Bad * 2")}});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(u"variable Bad: "));
    EXPECT_TRUE(ErrorOf(variables, context, QStringLiteral("C")).contains(u"Bad"));
}

TEST(ReportVariables, TheBudgetEndsARoundWithAClearError) {
    TrptReportVariables variables;
    variables.setBudget(5);
    Context context(variables);
    variables.set(Chain(6, 2, QStringLiteral("1")));
    TrptValue value;
    ASSERT_TRUE(variables.evaluate(QStringLiteral("V4"), context, value));
    EXPECT_EQ(value.toInt(), 16);
    const QString spent = ErrorOf(variables, context, QStringLiteral("V5"));
    EXPECT_TRUE(spent.contains(u"more than 5 evaluations")) << spent.toStdString();
    variables.invalidate();
    EXPECT_TRUE(ErrorOf(variables, context, QStringLiteral("V4")).isEmpty());
}

}  // namespace
}  // namespace report_engine
