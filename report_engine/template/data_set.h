#pragma once

#include "report_engine/template/property.h"

#include <QList>
#include <QString>

namespace report_engine {

// One entry of a dataset's field-alias list: the column as the database names it and the
// name under which expressions address it.
struct TrptFieldAlias {
    QString Field;
    QString Alias;
    friend bool operator==(const TrptFieldAlias&, const TrptFieldAlias&) = default;
};

// A dataset object on the data page. Expressions address its fields as Name."Alias".
class TrptDataSet {
    RPT_PROPERTY(QString, Name, QString())
    RPT_PROPERTY(QString, UserName, QString())
    RPT_PROPERTY(QList<TrptFieldAlias>, FieldAliases, {})

public:
    virtual ~TrptDataSet() = default;
    // Short name of the kind as the template writes it ("ADOQuery").
    virtual QString kindName() const = 0;

    // The alias of a column: its entry in the alias list, or the column's own name.
    QString aliasOf(const QString& field) const;
    // The column behind an alias (case-insensitive); empty when no column has it.
    QString fieldOf(const QString& alias) const;

protected:
    TrptDataSet() = default;
};

}  // namespace report_engine
