#pragma once

#include "report_engine/script/aggregate.h"
#include "report_engine/script/expression.h"
#include "report_engine/script/memo_text.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace report_engine {

class TrptEvaluationContext;
class TrptMemoView;
class TrptReportDataSet;

// Makes the text that a memo prints for the current row: a data-bound memo prints its field's
// display text (or its value through the display format), a memo whose whole text is one
// expression with a display format prints that value formatted, any other memo its text with each
// bracketed expression expanded. The text is parsed once, here; line breaks come out as '\n'.
//
// The memo is not owned and must outlive the evaluator.
class TrptMemoEvaluator {
public:
    explicit TrptMemoEvaluator(const TrptMemoView& memo);
    TrptMemoEvaluator(TrptMemoEvaluator&&) noexcept;
    TrptMemoEvaluator& operator=(TrptMemoEvaluator&&) noexcept;
    ~TrptMemoEvaluator();

    const TrptMemoView& memo() const { return *m_memo; }
    // The syntax error of the memo's text, empty when it parsed. Such a memo prints its text as
    // it is written, so that what is wrong shows where it is.
    const QString& parseError() const { return m_parseError; }

    // The text for the current row. data is the open dataset of a data-bound memo (null when
    // there is none). On failure error receives the reason (without the memo's name) and the
    // text is empty. When number is given, it receives the printed value if the memo's display
    // format is numeric and the value is a number, and is reset otherwise.
    QString text(TrptEvaluationContext& context, const TrptReportDataSet* data, QString& error,
                 std::optional<double>* number = nullptr) const;

    // The aggregate calls of what the memo prints (owned by the evaluator).
    std::vector<TrptAggregate*> aggregates() const;

private:
    const TrptMemoView* m_memo;
    std::unique_ptr<TrptMemoText> m_text;  // null: literal or data-bound
    // The memo's one expression, when its text is nothing else and it has a display format.
    std::unique_ptr<TrptExpression> m_single;
    QString m_literal;
    QString m_parseError;
};

}  // namespace report_engine
