/*
 * Chooses the runnable dataset by the definition's dynamic type: an ADO query gets a
 * TrptADOQueryDataSet, returned still closed, and every other kind ends in a TrptDataError that
 * names the definition.
 */
#include "report_engine/data/data_set_factory.h"

#include "report_engine/data/ado_query_data_set.h"

namespace report_engine {

std::unique_ptr<TrptReportDataSet> makeDataSet(const TrptDataSet& definition,
                                               database::TConnection* connection) {
    if (const auto* query = dynamic_cast<const TrptADOQuery*>(&definition)) {
        return std::make_unique<TrptADOQueryDataSet>(*query, connection);
    }
    throw TrptDataError(QStringLiteral("The dataset \"%1\" is of a kind that cannot be run.")
                            .arg(definition.Name())
                            .toStdU16String());
}

}  // namespace report_engine
