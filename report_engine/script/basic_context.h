#pragma once

#include "report_engine/script/evaluation_context.h"

#include <QHash>
#include <QString>

#include <functional>

namespace report_engine {

// A ready-made context: fields from a table of values, the standard variables from members.
// The layout can derive from it and override field().
class TrptBasicContext : public TrptEvaluationContext {
public:
    // Key: dataset and alias, both as written (matched case-insensitively).
    void setField(const QString& dataSet, const QString& alias, const TrptValue& value,
                  TrptFieldKind kind = TrptFieldKind::Other);
    void clearFields() { m_fields.clear(); }
    void setVariable(const QString& name, const TrptValue& value);

    qint64 Line = 0;
    qint64 Page = 0;
    qint64 TotalPages = 0;
    // The date-time the report is built at; Date and Time are its day and its time of day.
    TrptDateTime Now = 0.0;
    bool ConvertNulls = true;
    bool ZeroDivisionGivesZero = false;

    bool field(const QString& dataSet, const QString& alias, TrptFieldValue& value) override;
    bool variable(const QString& name, TrptValue& value) override;
    bool convertNulls() const override { return ConvertNulls; }
    bool zeroDivisionGivesZero() const override { return ZeroDivisionGivesZero; }

private:
    static QString key(const QString& dataSet, const QString& alias);
    QHash<QString, TrptFieldValue> m_fields;
    QHash<QString, TrptValue> m_variables;
};

}  // namespace report_engine
