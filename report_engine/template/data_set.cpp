#include "report_engine/template/data_set.h"

namespace report_engine {

QString TrptDataSet::aliasOf(const QString& field) const {
    for (const TrptFieldAlias& entry : FFieldAliases) {
        if (entry.Field.compare(field, Qt::CaseInsensitive) == 0) {
            return entry.Alias;
        }
    }
    return field;
}

QString TrptDataSet::fieldOf(const QString& alias) const {
    for (const TrptFieldAlias& entry : FFieldAliases) {
        if (entry.Alias.compare(alias, Qt::CaseInsensitive) == 0) {
            return entry.Field;
        }
    }
    // Without an alias list every column is its own alias; with one, an unlisted column is
    // still reachable by its own name unless another column took that name as alias.
    return alias;
}

}  // namespace report_engine
