#pragma once

#include "report_engine/template/template_error.h"

class QIODevice;

namespace report_engine {

class TrptReport;

// Reads the XML template format into a report that the caller has cleared. It never throws;
// every error is collected with its position. Reading goes on after a bad property or element,
// and stops at the first XML syntax error.
class TrptTemplateReader {
public:
    // Returns false when any error was found. The errors stay a list, each with its place, since
    // the report shows them all, one a line, not only the last.
    static bool read(QIODevice& stream, TrptReport& report, TrptTemplateErrors& errors);
};

}  // namespace report_engine
