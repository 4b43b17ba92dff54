#pragma once

namespace report_engine {

// Report units: positions and sizes of bands and memos in a template, and everything on a prepared
// page, are in these: 96 per inch, the screen units of the template format. Paper sizes and margins
// are in millimetres.
constexpr double TrptUnitsPerInch = 96.0;
constexpr double TrptUnitsPerMm = TrptUnitsPerInch / 25.4;

}  // namespace report_engine
