/*
 * Keeps a table of named expressions and computes each one when it is first read, holding its
 * value or error until the next invalidation. set() parses and indexes the entries, evaluate()
 * finds one by name and runs it, and invalidate() opens a new round. An expression that reads
 * another variable comes back into evaluate() with the same context, so the depth, the evaluation
 * count and the busy marks are shared by the whole chain.
 */
#include "report_engine/layout/report_variables.h"

#include "report_engine/script/script_error.h"
#include "report_engine/template/report.h"

namespace report_engine {

QStringList TrptReportVariables::set(const QList<TrptVariable>& variables) {
    clear();
    QStringList errors;
    for (const TrptVariable& variable : variables) {
        const QString key = variable.Name.toLower();
        if (m_index.contains(key)) {
            continue;  // the first of a name is the one that is read
        }
        Entry entry;
        entry.Name = variable.Name;
        try {
            entry.Expression = TrptExpression::parse(variable.Value);
        } catch (const TrptParseError& error) {
            entry.ParseError = error.message();
            errors.append(QStringLiteral("variable %1: %2").arg(variable.Name, error.message()));
        }
        // The size before the append is the position the entry is about to take, so this must come
        // before push_back.
        m_index.insert(key, static_cast<int>(m_entries.size()));
        m_entries.push_back(std::move(entry));
    }
    return errors;
}

void TrptReportVariables::clear() {
    m_entries.clear();
    m_index.clear();
    m_asAsked.clear();
    m_known.clear();
    m_depth = 0;
    m_evaluations = 0;
}

// Walks just the entries finished this round, so a round that read 3 of 200 variables resets 3.
void TrptReportVariables::invalidate() {
    for (const int index : m_known) {
        Entry& entry = m_entries[static_cast<std::size_t>(index)];
        entry.Known = false;
        entry.Value = TrptValue();
        entry.Error.clear();
    }
    m_known.clear();
    m_evaluations = 0;
}

int TrptReportVariables::indexOf(const QString& name) const {
    if (const auto asked = m_asAsked.constFind(name); asked != m_asAsked.constEnd()) {
        return *asked;
    }
    const int index = m_index.value(name.toLower(), -1);
    // Misses are kept too, as -1; clear() empties this map, so a name missed before set() is
    // looked up afresh.
    m_asAsked.insert(name, index);
    return index;
}

bool TrptReportVariables::evaluate(const QString& name, TrptEvaluationContext& context,
                                   TrptValue& value) {
    const int index = indexOf(name);
    if (index < 0) {
        return false;
    }
    Entry& entry = m_entries[static_cast<std::size_t>(index)];
    if (entry.Known) {
        if (!entry.Error.isEmpty()) {
            throw TrptScriptError(entry.Error);
        }
        value = entry.Value;
        return true;
    }
    if (entry.Busy) {
        throw TrptScriptError(QStringLiteral("variable \"%1\" refers to itself").arg(entry.Name));
    }
    // With 32 evaluations already open, the 33rd nested one fails here.
    if (m_depth >= MaxDepth) {
        throw TrptScriptError(
            QStringLiteral("variable \"%1\": the chain of variables is too deep (more than %2)")
                .arg(entry.Name)
                .arg(MaxDepth));
    }
    if (++m_evaluations > m_budget) {
        throw TrptScriptError(
            QStringLiteral("variable \"%1\": the variables need more than %2 evaluations")
                .arg(entry.Name)
                .arg(m_budget));
    }
    entry.Busy = true;
    ++m_depth;
    QString error;
    try {
        if (entry.Expression == nullptr) {
            error = QStringLiteral("variable \"%1\": %2").arg(entry.Name, entry.ParseError);
        } else {
            entry.Value = entry.Expression->evaluate(context);
        }
    } catch (const TrptScriptError& failure) {
        // Held rather than passed straight on, so that the depth and the busy mark are restored
        // before the throw below.
        error = failure.message();
    }
    --m_depth;
    entry.Busy = false;
    // A cycle or a deep chain is the error of every variable on it, and stays one this round.
    entry.Known = true;
    entry.Error = error;
    m_known.push_back(index);
    if (!error.isEmpty()) {
        entry.Value = TrptValue();
        throw TrptScriptError(error);
    }
    value = entry.Value;
    return true;
}

}  // namespace report_engine
