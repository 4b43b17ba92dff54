// Wrapping a long text in a memo of a report column, at three lengths: one run without spaces (a
// database value of one long word) against its peer, the same number of letters in words of
// seven letters and a space. Wrapping must cost the same per character at every length, and the
// run no more per character than the words; per_char is the time per character. The last size is
// a database value of a million characters in one row.
#include "report_engine/layout/text_measurer.h"
#include "report_engine/resources/resources.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include <cstdio>

namespace {

using namespace report_engine;

QString textOf(qsizetype length, bool words) {
    const QString letters = QStringLiteral("بریکرخط");
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        for (QChar c : letters) {
            text += c;
        }
        if (words) {
            text += u' ';
        }
    }
    text.truncate(length);
    return text;
}

void wrap(benchmark::State& state, bool words) {
    const QString text = textOf(state.range(0), words);
    TrptPreparedStyle style;
    style.Font.Name = QStringLiteral("Vazir");
    style.Font.Height = 13;
    style.RightToLeft = true;
    std::size_t lines = 0;
    for (auto _ : state) {
        TrptTextMeasurer measurer;  // no cache carried from one run to the next
        lines = measurer.measure(style, text, 213, 38).Lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    // Time per character: the same at every length when wrapping is linear.
    state.counters["per_char"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WrapOneRun(benchmark::State& state) {
    wrap(state, false);
}
void BM_WrapWords(benchmark::State& state) {
    wrap(state, true);
}

BENCHMARK(BM_WrapWords)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapOneRun)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QString error;
    if (!registerReportResources(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
