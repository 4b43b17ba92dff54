#include "report_engine/script/basic_context.h"

#include <cmath>

namespace report_engine {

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

bool TrptBasicContext::variable(const QString& name, TrptValue& value) {
    const QString upper = name.toUpper();
    if (upper == u"LINE") {
        value = TrptValue(static_cast<long long>(Line));
    } else if (upper == u"PAGE") {
        value = TrptValue(static_cast<long long>(Page));
    } else if (upper == u"TOTALPAGES") {
        value = TrptValue(static_cast<long long>(TotalPages));
    } else if (upper == u"DATE") {
        value = TrptValue::fromDateTime(std::trunc(Now));
    } else if (upper == u"TIME") {
        value = TrptValue::fromDateTime(std::fabs(Now - std::trunc(Now)));
    } else {
        const auto found = m_variables.constFind(upper);
        if (found == m_variables.constEnd()) {
            return false;
        }
        value = *found;
    }
    return true;
}

}  // namespace report_engine
