// Any bytes: loading never throws or crashes, and a template that loads cleanly saves into one
// that loads cleanly and saves the same again.
#include "report_engine/template/report.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    using report_engine::TrptReport;
    TrptReport report;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!report.LoadFromData(input)) {
        if (report.Errors().isEmpty()) {
            std::fputs("load failed without an error\n", stderr);
            std::abort();
        }
        return 0;
    }
    const QByteArray saved = report.SaveToData();
    TrptReport copy;
    if (!copy.LoadFromData(saved)) {
        std::fprintf(stderr, "saved template does not load: %s\n%s\n",
                     qPrintable(copy.Errors().value(0).toText()), saved.constData());
        std::abort();
    }
    if (copy.SaveToData() != saved) {
        std::fprintf(stderr, "second save differs\n%s\n", saved.constData());
        std::abort();
    }
    return 0;
}
