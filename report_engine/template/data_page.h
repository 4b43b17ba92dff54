#pragma once

#include "report_engine/template/data_set.h"
#include "report_engine/template/property.h"

#include <QString>

#include <memory>
#include <vector>

namespace report_engine {

// The template's page of non-visual objects: it owns the dataset objects.
class TrptDataPage {
    RPT_PROPERTY(QString, Name, QStringLiteral("Data"))

public:
    const std::vector<std::unique_ptr<TrptDataSet>>& dataSets() const { return m_dataSets; }
    // Takes ownership; returns the added object.
    TrptDataSet* addDataSet(std::unique_ptr<TrptDataSet> dataSet);
    // Case-insensitive look-up by Name, then by UserName.
    TrptDataSet* findDataSet(const QString& name) const;
    void clear() { m_dataSets.clear(); }

private:
    std::vector<std::unique_ptr<TrptDataSet>> m_dataSets;
};

}  // namespace report_engine
