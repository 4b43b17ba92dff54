// Wrapping a long text in a memo of a report column, at three lengths: one run without spaces (a
// database value of one long word) against its peer, the same number of letters in words of
// seven letters and a space. Wrapping must cost the same per character at every length, and the
// run no more per character than the words; per_char is the time per character. The last size is
// a database value of a million characters in one row.
// And measuring breaker names, each once, against one text layout per name.
#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/text_measurer.h"
#include "report_engine/resources/resources.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QStringList>
#include <QTextLayout>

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

// Breaker names as a report column holds them, every one distinct (a few words that repeat, then
// the breaker's number), each measured once: the measurer against its peer, one QTextLayout per
// name with the options the measurer breaks in.
QStringList breakerNames(int count) {
    const QStringList kinds = {QStringLiteral("فیدر خروجی"), QStringLiteral("ورودی ترانس"),
                               QStringLiteral("کوپلاژ"), QStringLiteral("ترانس مصرف داخلی")};
    const QStringList places = {QStringLiteral("شهریار"), QStringLiteral("رباط کریم"),
                                QStringLiteral("کرج")};
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(kinds[i % kinds.size()] + u' ' + places[(i / 4) % places.size()] + u' ' +
                     QString::number(i + 1));
    }
    return names;
}

TrptPreparedStyle nameStyle() {
    TrptPreparedStyle style;
    style.Font.Name = QStringLiteral("Vazir");
    style.Font.Height = 13;
    style.RightToLeft = true;
    style.HAlign = TrptTextHAlign::Center;
    style.GapX = 1;
    return style;
}

void BM_MeasureNames(benchmark::State& state) {
    const QStringList names = breakerNames(static_cast<int>(state.range(0)));
    const TrptPreparedStyle style = nameStyle();
    for (auto _ : state) {
        TrptTextMeasurer measurer;  // no cache carried from one run to the next
        for (const QString& name : names) {
            benchmark::DoNotOptimize(measurer.measure(style, name, 213.36, 37.8).Lines.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MeasureNamesPeerTextLayout(benchmark::State& state) {
    const QStringList names = breakerNames(static_cast<int>(state.range(0)));
    const QFont font = makeReportFont(nameStyle().Font);
    const TrptFontForms forms(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::RightToLeft);
    option.setUseDesignMetrics(true);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    for (auto _ : state) {
        for (const QString& name : names) {
            QTextLayout layout(forms.convert(name), font);
            layout.setTextOption(option);
            layout.setCacheEnabled(false);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(211.36);
            }
            layout.endLayout();
            benchmark::DoNotOptimize(layout.lineAt(0).glyphRuns().size());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MeasureNames)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureNamesPeerTextLayout)->Arg(10000)->Unit(benchmark::kMillisecond);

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
