/*
 * Folds the values of one expression into a count, sum, average, minimum or maximum. reset()
 * clears the running state, accumulate() adds one value, and result() reads the state without
 * changing it. Sums stay in 64-bit integers until another type or an overflow moves them to
 * double, where they remain until reset().
 */
#include "report_engine/script/aggregate.h"

#include "report_engine/script/expression_node.h"

#include <limits>

namespace report_engine {

TrptAggregate::TrptAggregate(Kind kind, std::unique_ptr<TrptExpressionNode> argument, QString band)
    : m_kind(kind), m_argument(std::move(argument)), m_band(std::move(band)) {}

TrptAggregate::~TrptAggregate() = default;

void TrptAggregate::reset() {
    m_count = 0;
    m_integral = true;
    m_intSum = 0;
    m_sum = 0.0;
    m_extreme = TrptValue();
}

void TrptAggregate::accumulate(TrptEvaluationContext& context) {
    // Count does not evaluate its argument, so nulls count too.
    if (m_kind == Kind::Count || !m_argument) {
        ++m_count;
        return;
    }
    const TrptValue value = m_argument->evaluate(context);
    // Nulls leave m_count alone: the average of 4, null and 8 is 12 / 2 = 6.
    if (value.isNull()) {
        return;
    }
    switch (m_kind) {
        case Kind::Sum:
        case Kind::Avg:
            if (m_integral && (value.type() == TrptValue::Type::Integer ||
                               value.type() == TrptValue::Type::Boolean)) {
                std::int64_t sum = 0;
                // On overflow m_intSum keeps its old value; the code below carries it into m_sum
                // and adds this value there.
                if (!__builtin_add_overflow(m_intSum, value.toInt64(), &sum)) {
                    m_intSum = sum;
                    break;
                }
            }
            if (m_integral) {
                m_integral = false;
                m_sum = static_cast<double>(m_intSum);
            }
            m_sum += value.toDouble();
            break;
        case Kind::Min:
        case Kind::Max: {
            if (m_extreme.isNull()) {
                m_extreme = value;
                break;
            }
            // A tie keeps the value that came first.
            const int order = compareValues(value, m_extreme);
            if ((m_kind == Kind::Min && order < 0) || (m_kind == Kind::Max && order > 0)) {
                m_extreme = value;
            }
            break;
        }
        case Kind::Count:
            break;
    }
    ++m_count;
}

TrptValue TrptAggregate::result() const {
    switch (m_kind) {
        case Kind::Sum:
            return m_integral ? TrptValue(static_cast<long long>(m_intSum)) : TrptValue(m_sum);
        case Kind::Avg:
            // Avoids dividing by zero: an empty average is 0, while an empty minimum or maximum is
            // null.
            if (m_count == 0) {
                return TrptValue(0);
            }
            return TrptValue((m_integral ? static_cast<double>(m_intSum) : m_sum) /
                             static_cast<double>(m_count));
        case Kind::Min:
        case Kind::Max:
            return m_extreme;
        case Kind::Count:
            return TrptValue(static_cast<long long>(m_count));
    }
    return {};
}

}  // namespace report_engine
