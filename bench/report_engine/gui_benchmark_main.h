#pragma once

// The main() of the engine's benchmarks that lay out or paint: an application object of the given
// kind (QGuiApplication, or QApplication for widgets) on the offscreen platform unless one is set,
// the report fonts registered, then Google Benchmark.

#include "report_engine/resources/resources.h"

#include <benchmark/benchmark.h>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace report_engine::bench {

template <typename Application>
int RunGuiBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application application(argc, argv);
    QString error;
    if (!registerReportResources(error)) {
        std::fprintf(stderr, "%s\n", error.toStdString().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace report_engine::bench
