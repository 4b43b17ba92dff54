/*
 * Keeps datasets in the order they were added and finds one by name, ignoring case; the first
 * match wins.
 */
#include "report_engine/template/data_page.h"

namespace report_engine {

TrptDataSet* TrptDataPage::addDataSet(std::unique_ptr<TrptDataSet> dataSet) {
    m_dataSets.push_back(std::move(dataSet));
    return m_dataSets.back().get();
}

TrptDataSet* TrptDataPage::findDataSet(const QString& name) const {
    for (const auto& dataSet : m_dataSets) {
        if (dataSet->Name().compare(name, Qt::CaseInsensitive) == 0) {
            return dataSet.get();
        }
    }
    // A separate pass, so a UserName cannot hide a later dataset's Name. Empty UserNames never
    // match.
    for (const auto& dataSet : m_dataSets) {
        if (!dataSet->UserName().isEmpty() &&
            dataSet->UserName().compare(name, Qt::CaseInsensitive) == 0) {
            return dataSet.get();
        }
    }
    return nullptr;
}

}  // namespace report_engine
