#pragma once

#include "report_engine/layout/prepared_report.h"
#include "report_engine/template/band.h"

#include <memory>

namespace report_engine {

class TrptMemoView;

TrptPreparedBandKind preparedBandKindOf(TrptBandType type);

// What every item printed from the memo has in common, mapped from the template's terms to the
// prepared page's: font height in units, physical alignment, rotation in 0..359, ARGB colours.
std::shared_ptr<TrptPreparedStyle> preparedStyleOf(const TrptBand& band, const TrptMemoView& memo);

}  // namespace report_engine
