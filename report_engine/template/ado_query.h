#pragma once

#include "report_engine/template/data_set.h"

#include <QList>
#include <QString>

namespace report_engine {

enum class TrptLockType {
    ltUnspecified,
    ltReadOnly,
    ltPessimistic,
    ltOptimistic,
    ltBatchOptimistic
};

// A query parameter: Name, the type it is bound with, and the expression that gives its value.
struct TrptQueryParameter {
    QString Name;
    QString DataType;  // "ftInteger", "ftString", ...
    QString Expression;
    friend bool operator==(const TrptQueryParameter&, const TrptQueryParameter&) = default;
};

// A query over the ADO adapter's connection. An empty Database means "the adapter's default
// connection", bound when the query is created and again when the report starts.
class TrptADOQuery : public TrptDataSet {
    RPT_PROPERTY(QString, Database, QString())
    RPT_PROPERTY(QString, SQL, QString())
    RPT_PROPERTY(int, CommandTimeout, 30)
    RPT_PROPERTY(TrptLockType, LockType, TrptLockType::ltReadOnly)
    RPT_PROPERTY(bool, CloseDataSource, true)
    RPT_PROPERTY(bool, BCDToCurrency, false)
    RPT_PROPERTY(bool, IgnoreDupParams, false)
    RPT_PROPERTY(QList<TrptQueryParameter>, Parameters, {})

public:
    QString kindName() const override { return QStringLiteral("ADOQuery"); }
};

}  // namespace report_engine
