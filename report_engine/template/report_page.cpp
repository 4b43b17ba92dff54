/*
 * Adds bands to the page that owns them and finds them by a linear search in the order they were
 * added, with null for no match.
 */
#include "report_engine/template/report_page.h"

namespace report_engine {

TrptBand* TrptReportPage::addBand(std::unique_ptr<TrptBand> band) {
    m_bands.push_back(std::move(band));
    return m_bands.back().get();
}

TrptBand* TrptReportPage::findBand(const QString& name) const {
    for (const auto& band : m_bands) {
        // Case is ignored; of bands with equal names the earliest wins.
        if (band->Name().compare(name, Qt::CaseInsensitive) == 0) {
            return band.get();
        }
    }
    return nullptr;
}

TrptBand* TrptReportPage::findBand(TrptBandType type) const {
    for (const auto& band : m_bands) {
        if (band->type() == type) {
            return band.get();
        }
    }
    return nullptr;
}

}  // namespace report_engine
