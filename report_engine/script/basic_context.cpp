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

namespace {

// Whether an ASCII name is the given upper-case one, letter case aside: what toUpper() and ==
// say of it, without the copy that toUpper() makes. Outside ASCII, toUpper() decides.
bool isAsciiName(const QString& name, QLatin1StringView upper) {
    if (name.size() != upper.size()) {
        return false;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name[i].unicode();
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
        if (c != upper[i].unicode()) {
            return false;
        }
    }
    return true;
}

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
    const auto is = [&](QLatin1StringView builtin) {
        return ascii ? isAsciiName(name, builtin) : upper == builtin;
    };
    if (is(QLatin1StringView("LINE"))) {
        value = TrptValue(static_cast<long long>(Line));
    } else if (is(QLatin1StringView("PAGE"))) {
        value = TrptValue(static_cast<long long>(Page));
    } else if (is(QLatin1StringView("TOTALPAGES"))) {
        value = TrptValue(static_cast<long long>(TotalPages));
    } else if (is(QLatin1StringView("DATE"))) {
        value = TrptValue::fromDateTime(std::trunc(Now));
    } else if (is(QLatin1StringView("TIME"))) {
        value = TrptValue::fromDateTime(std::fabs(Now - std::trunc(Now)));
    } else {
        if (m_variables.isEmpty()) {
            return false;
        }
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
