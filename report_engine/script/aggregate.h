#pragma once

#include "report_engine/script/value.h"

#include <QString>

#include <memory>

namespace report_engine {

class TrptEvaluationContext;
class TrptExpressionNode;

// One SUM, AVG, MIN, MAX or COUNT call of an expression. The layout accumulates it once per row
// of its data band (accumulate with the row's context) and prints the footer that holds it;
// evaluating the call gives the result so far. reset() starts a new group.
// SUM of no rows is 0, AVG 0, MIN and MAX NULL; NULL values are skipped.
class TrptAggregate {
public:
    enum class Kind { Sum, Avg, Min, Max, Count };

    TrptAggregate(Kind kind, std::unique_ptr<TrptExpressionNode> argument, QString band);
    ~TrptAggregate();

    Kind kind() const { return m_kind; }
    // The data band named in the call; empty: the band the footer belongs to.
    const QString& band() const { return m_band; }

    void accumulate(TrptEvaluationContext& context);
    void reset();
    TrptValue result() const;

private:
    Kind m_kind;
    std::unique_ptr<TrptExpressionNode> m_argument;  // null for COUNT
    QString m_band;
    qint64 m_count = 0;
    bool m_integral = true;
    std::int64_t m_intSum = 0;
    double m_sum = 0.0;
    TrptValue m_extreme;
};

}  // namespace report_engine
