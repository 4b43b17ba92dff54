#pragma once

#include "report_engine/script/expression.h"
#include "report_engine/script/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace report_engine {

class TrptEvaluationContext;
struct TrptVariable;

// The report's own variables, each an expression over fields, other variables and functions.
// A variable is evaluated at most once between two calls of invalidate() (the builder calls it
// whenever a row, a page or a total changes), and its value or its error is kept until then, so
// that a chain of variables each referring to the one before many times costs one evaluation per
// variable, not a product of the references. Cycles and chains deeper than MaxDepth end in a
// TrptScriptError that says which; so does passing the budget of evaluations between two
// invalidations.
class TrptReportVariables {
public:
    static constexpr int MaxDepth = 32;
    static constexpr int MaxEvaluations = 100000;

    // Evaluations allowed between two invalidations; MaxEvaluations unless set.
    void setBudget(int evaluations) { m_budget = evaluations; }

    // Parses the variables; the messages of those that do not parse ("variable V: ...") are
    // returned. Such a variable stays known and fails with its syntax error where it is read.
    QStringList set(const QList<TrptVariable>& variables);
    void clear();

    // The inputs may have changed: every variable is evaluated again on its next reference.
    void invalidate();

    // False when there is no variable of that name (case-insensitive). Throws TrptScriptError
    // for a failing expression, a cycle, a chain too deep or a spent budget.
    bool evaluate(const QString& name, TrptEvaluationContext& context, TrptValue& value);

    // Evaluations since the last invalidate(): what the budget counts.
    int evaluations() const { return m_evaluations; }

private:
    struct Entry {
        QString Name;
        std::unique_ptr<TrptExpression> Expression;  // null: did not parse
        QString ParseError;
        bool Known = false;  // Value or Error holds the result of this round
        bool Busy = false;   // being evaluated: a reference now is a cycle
        TrptValue Value;
        QString Error;
    };
    int indexOf(const QString& name) const;

    std::vector<Entry> m_entries;
    // Lower-case name -> index; and the same by the name as a template spells it.
    QHash<QString, int> m_index;
    mutable QHash<QString, int> m_asAsked;
    std::vector<int> m_known;  // entries to forget at the next invalidate()
    int m_depth = 0;
    int m_evaluations = 0;
    int m_budget = MaxEvaluations;
};

}  // namespace report_engine
