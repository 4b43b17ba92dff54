// REP28 over generated demo substations of 1,000 and 10,000 breakers (one year of records), in
// one run: the report's query alone (read to the end, every field as text), the build (the query
// and the layout), and the PDF writing of the built pages. The last benchmark of each size puts
// them together: layout and rendering in lines per second, and the whole report (query, layout,
// PDF) as a multiple of the query alone. Peak memory is the process's high-water mark.
#include "bench/report_engine/gui_benchmark_main.h"
#include "database/connection.h"
#include "database/query.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace report_engine;

struct Timings {
    double Query = 0;  // seconds per run
    double Build = 0;
    double Pdf = 0;
    int Lines = 0;
};
std::map<int, Timings> measured;

QString dataFolder() {
    return QStringLiteral(REPORT_BINARY_DIR "/bench-data");
}

// Generated once and kept in the build folder: a 10,000-breaker substation takes a while.
QString databaseFor(int breakers) {
    const QString path = dataFolder() + QStringLiteral("/rep28-%1.db").arg(breakers);
    if (!QFile::exists(path)) {
        QDir().mkpath(dataFolder());
        report::demo::TDemoOptions options;
        options.Breakers = breakers;
        options.Years = 1;
        report::demo::WriteDemoDatabase(path.toStdString(), options);
    }
    return path;
}

void openConnection(database::TConnection& connection, int breakers) {
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                   databaseFor(breakers).toStdU16String());
    connection.Open();
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Rep28Query(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    database::TConnection connection;
    openConnection(connection, breakers);
    TrptReport report;
    report::loadRep28(report);
    const auto* definition =
        dynamic_cast<const TrptADOQuery*>(report.FindDataSet(QStringLiteral("ADOQuery1")));
    int lines = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        database::TQuery query(&connection);
        query.SetSQL(definition->SQL().toStdU16String());
        query.Open();
        lines = 0;
        for (; !query.Eof(); query.Next()) {
            for (int i = 0; i < query.FieldCount(); ++i) {
                benchmark::DoNotOptimize(query.Fields(i).AsString());
            }
            ++lines;
        }
        query.Close();
        total += secondsSince(start);
    }
    measured[breakers].Query = total / static_cast<double>(state.iterations());
    measured[breakers].Lines = lines;
    state.counters["lines"] = lines;
    state.counters["lines_per_s"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_Rep28Build(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    database::TConnection connection;
    openConnection(connection, breakers);
    TrptReport report;
    report::loadRep28(report);
    double total = 0;
    int pages = 0;
    for (auto _ : state) {
        TrptPreparedReport prepared;
        TrptReportBuilder builder(report, prepared);
        builder.setDefaultDatabase(&connection);
        const auto start = std::chrono::steady_clock::now();
        if (!builder.run()) {
            state.SkipWithError(prepared.errors().join(u'\n').toStdString().c_str());
            return;
        }
        total += secondsSince(start);
        pages = prepared.pageCount();
    }
    measured[breakers].Build = total / static_cast<double>(state.iterations());
    const int lines = measured[breakers].Lines;
    state.counters["pages"] = pages;
    state.counters["lines_per_s"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_Rep28Pdf(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    database::TConnection connection;
    openConnection(connection, breakers);
    TrptReport report;
    report::loadRep28(report);
    TrptPreparedReport prepared;
    TrptReportBuilder builder(report, prepared);
    builder.setDefaultDatabase(&connection);
    builder.run();
    const QString pdf = dataFolder() + QStringLiteral("/rep28-%1.pdf").arg(breakers);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QString error;
        if (!writePdf(prepared, pdf, error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        total += secondsSince(start);
    }
    measured[breakers].Pdf = total / static_cast<double>(state.iterations());
    state.counters["pages"] = prepared.pageCount();
    state.counters["lines_per_s"] =
        benchmark::Counter(measured[breakers].Lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pdf_MB"] = static_cast<double>(QFile(pdf).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peakMegabytes();
}

// Reads what the three before it measured for the same size; costs nothing itself.
void BM_Rep28Summary(benchmark::State& state) {
    const Timings& t = measured[static_cast<int>(state.range(0))];
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.Lines);
    }
    const double layout = t.Build - t.Query;
    state.counters["lines"] = t.Lines;
    state.counters["layout_lines_per_s"] = layout > 0 ? t.Lines / layout : 0;
    state.counters["layout_render_lines_per_s"] =
        layout + t.Pdf > 0 ? t.Lines / (layout + t.Pdf) : 0;
    state.counters["whole_to_query_ratio"] = t.Query > 0 ? (t.Build + t.Pdf) / t.Query : 0;
    state.counters["peak_MB"] = peakMegabytes();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK(BM_Rep28Query)->Apply(Sizes);
BENCHMARK(BM_Rep28Build)->Apply(Sizes);
BENCHMARK(BM_Rep28Pdf)->Apply(Sizes);
BENCHMARK(BM_Rep28Summary)->Arg(1000)->Arg(10000)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return report_engine::bench::RunGuiBenchmarks<QGuiApplication>(argc, argv);
}
