#pragma once

class QIODevice;
class QString;

namespace report_engine {

class TrptReport;

// Writes a report as an XML template (UTF-8): every property that differs from its default,
// and every object.
class TrptTemplateWriter {
public:
    // False when the stream fails; error then holds the stream's reason.
    static bool write(const TrptReport& report, QIODevice& stream, QString& error);
};

}  // namespace report_engine
