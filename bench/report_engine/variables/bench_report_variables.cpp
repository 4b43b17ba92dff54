// A chain of N report variables, each the sum of ten copies of the one before, evaluated once per
// row as the builder does it (invalidate, then read the last). Each variable is evaluated once, so
// the time grows linearly with N (the complexity fit shows it), where evaluating every reference
// again would take 10^N. The peer is one expression of the same size: the ten additions of every
// variable written out as literals.
#include "report_engine/layout/report_variables.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/template/report.h"

#include <benchmark/benchmark.h>
#include <QStringList>

namespace {

using namespace report_engine;

class Context : public TrptBasicContext {
public:
    explicit Context(TrptReportVariables& variables) : m_variables(variables) {}
    bool variable(const QString& name, TrptValue& value) override {
        return m_variables.evaluate(name, *this, value) || TrptBasicContext::variable(name, value);
    }

private:
    TrptReportVariables& m_variables;
};

QList<TrptVariable> chain(int length) {
    QList<TrptVariable> variables{{QStringLiteral("V0"), QStringLiteral("Line")}};
    for (int i = 1; i < length; ++i) {
        QStringList terms;
        for (int c = 0; c < 10; ++c) {
            terms.append(QStringLiteral("V%1").arg(i - 1));
        }
        variables.append({QStringLiteral("V%1").arg(i), terms.join(QStringLiteral(" + "))});
    }
    return variables;
}

void BM_VariableChainPerRow(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    TrptReportVariables variables;
    variables.set(chain(length));
    Context context(variables);
    const QString last = QStringLiteral("V%1").arg(length - 1);
    TrptValue value;
    for (auto _ : state) {
        ++context.Line;
        variables.invalidate();
        variables.evaluate(last, context, value);
        benchmark::DoNotOptimize(value);
    }
    state.SetComplexityN(length);
}

void BM_FlatExpressionPeer(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    QStringList terms{QStringLiteral("Line")};
    for (int i = 1; i < length; ++i) {
        for (int c = 0; c < 10; ++c) {
            terms.append(QStringLiteral("1"));
        }
    }
    const auto expression = TrptExpression::parse(terms.join(QStringLiteral(" + ")));
    TrptBasicContext context;
    for (auto _ : state) {
        ++context.Line;
        benchmark::DoNotOptimize(expression->evaluate(context));
    }
    state.SetComplexityN(length);
}

BENCHMARK(BM_VariableChainPerRow)->RangeMultiplier(2)->Range(2, 32)->Complexity(benchmark::oN);
BENCHMARK(BM_FlatExpressionPeer)->RangeMultiplier(2)->Range(2, 32)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
