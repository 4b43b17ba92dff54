#pragma once

class QIODevice;

namespace report_engine {

class TrptReport;

// Writes a report as an XML template (UTF-8): every property that differs from its default,
// and every object.
class TrptTemplateWriter {
public:
    static bool write(const TrptReport& report, QIODevice& stream);
};

}  // namespace report_engine
