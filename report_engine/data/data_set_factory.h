#pragma once

#include "report_engine/data/report_data_set.h"

#include <QString>

#include <memory>

namespace database {
class TConnection;
}

namespace report_engine {

class TrptDataSet;

// The dataset that runs a template's dataset definition over a connection (the ADO adapter's
// default). Throws TrptDataError when the definition is of a kind that cannot be run. Neither the
// definition nor the connection is owned; both must outlive the dataset.
std::unique_ptr<TrptReportDataSet> makeDataSet(const TrptDataSet& definition,
                                               database::TConnection* connection);

}  // namespace report_engine
