/*
 * Answers an expression's questions about fields and variables from two hash tables and a few
 * public members. Setters and getters build their keys in the same way, so names match whatever
 * their case. variable() tries the five standard names first and the table of set variables last,
 * so a set variable called Line is stored but not returned.
 */
#include "report_engine/script/basic_context.h"

#include <cmath>

namespace report_engine {

// The control character between the names keeps pairs apart that would otherwise join to the same
// key, such as AB with C and A with BC.
QString TrptBasicContext::key(const QString& dataSet, const QString& alias) {
    return dataSet.toUpper() + u'\x1f' + alias.toUpper();
}

void TrptBasicContext::setField(const QString& dataSet, const QString& alias,
                                const TrptValue& value, TrptFieldKind kind) {
    m_fields.insert(key(dataSet, alias), TrptFieldValue{value, kind});
}

void TrptBasicContext::setVariable(const QString& name, const TrptValue& value) {
    m_variables.insert(name.toUpper(), value);
}

bool TrptBasicContext::field(const QString& dataSet, const QString& alias, TrptFieldValue& value) {
    const auto found = m_fields.constFind(key(dataSet, alias));
    if (found == m_fields.constEnd()) {
        return false;
    }
    value = *found;
    return true;
}

namespace {

bool isAscii(const QString& name) {
    for (const QChar c : name) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool TrptBasicContext::variable(const QString& name, TrptValue& value) {
    // Every row asks for LINE or PAGE by name: ASCII names are matched as they are spelt.
    QString upper;
    const bool ascii = isAscii(name);
    if (!ascii) {
        upper = name.toUpper();
    }
    // For ASCII, comparing without case is what toUpper() and == say, without toUpper()'s copy.
    const auto is = [&](QLatin1StringView builtin) {
        return ascii ? name.compare(builtin, Qt::CaseInsensitive) == 0 : upper == builtin;
    };
    if (is(QLatin1StringView("LINE"))) {
        value = TrptValue(static_cast<long long>(Line));
    } else if (is(QLatin1StringView("PAGE"))) {
        value = TrptValue(static_cast<long long>(Page));
    } else if (is(QLatin1StringView("TOTALPAGES"))) {
        value = TrptValue(static_cast<long long>(TotalPages));
    } else if (is(QLatin1StringView("DATE"))) {
        // The whole part counts days and the fraction is the time: a Now of -1.25 gives the day -1
        // here and 0.25, or 06:00, for TIME.
        value = TrptValue::fromDateTime(std::trunc(Now));
    } else if (is(QLatin1StringView("TIME"))) {
        value = TrptValue::fromDateTime(std::fabs(Now - std::trunc(Now)));
    } else {
        if (m_variables.isEmpty()) {
            return false;
        }
        // The table's keys are in upper case. An ASCII name is converted this late so that a
        // standard name, or an empty table, costs no copy.
        if (ascii) {
            upper = name.toUpper();
        }
        const auto found = m_variables.constFind(upper);
        if (found == m_variables.constEnd()) {
            return false;
        }
        value = *found;
    }
    return true;
}

}  // namespace report_engine
