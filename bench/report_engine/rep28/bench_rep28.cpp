// REP28 over generated demo substations of 1,000 and 10,000 breakers (one year of records), in
// one run: the report's query alone (read to the end, every field as text), the build (the query
// and the layout), and the PDF writing of the built pages. The last benchmark of each size puts
// them together: layout and rendering in lines per second, and the whole report (query, layout,
// PDF) as a multiple of the query alone. Peak memory is the process's high-water mark; the build
// also gives the heap it holds at most above what it started with (sampled between steps of 50
// rows, as report-render steps) and the heap allocations it makes per line.
#include "bench/report_engine/gui_benchmark_main.h"
#include "database/connection.h"
#include "database/query.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/data/data_set_factory.h"
#include "report_engine/data/report_data_set.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

// Every heap allocation of the process, Qt's and SQLite's included, counted on its way to the C
// library's allocator (which does the work, so the four stay one allocator).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace
extern "C" {
void* malloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void free(void* block) {
    __libc_free(block);
}
}

namespace {

using namespace report_engine;

struct Timings {
    double Query = 0;  // seconds per run
    double Build = 0;
    double Pdf = 0;
    int Lines = 0;
    double AllocationsPerLine = 0;  // of the build
    double BuildHeapMegabytes = 0;  // most heap held by the build above its start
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

// Heap in use now: the arenas' allocated chunks and the blocks mapped on their own.
double heapMegabytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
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

// The report's rows read once into memory and given to the build again and again, so that the
// layout is timed without the query.
class RecordedDataSet : public TrptReportDataSet {
public:
    RecordedDataSet(TrptReportDataSet& source, const QStringList& aliases)
        : m_name(source.name()), m_aliases(aliases) {
        source.open();
        for (const QString& alias : aliases) {
            m_kinds.push_back(source.fieldKind(source.fieldIndex(alias)));
        }
        for (; !source.eof(); source.next()) {
            Row row;
            for (const QString& alias : aliases) {
                const int field = source.fieldIndex(alias);
                row.Values.push_back(source.fieldValue(field));
                row.Texts.push_back(source.fieldText(field));
            }
            m_rows.push_back(std::move(row));
        }
        source.close();
    }
    int rows() const { return static_cast<int>(m_rows.size()); }

    QString name() const override { return m_name; }
    void open() override { m_row = 0; }
    void close() override { m_row = -1; }
    bool active() const override { return m_row >= 0; }
    bool eof() const override { return m_row < 0 || m_row >= rows(); }
    void next() override {
        if (!eof()) {
            ++m_row;
        }
    }
    int recNo() const override { return eof() ? 0 : m_row + 1; }
    int fieldIndex(const QString& alias) const override {
        if (!active()) {
            return -1;
        }
        for (qsizetype i = 0; i < m_aliases.size(); ++i) {
            if (m_aliases[i].compare(alias, Qt::CaseInsensitive) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    TrptFieldKind fieldKind(int index) const override {
        return m_kinds[static_cast<std::size_t>(index)];
    }
    TrptValue fieldValue(int index) const override {
        return eof() ? TrptValue() : current().Values[static_cast<std::size_t>(index)];
    }
    QString fieldText(int index) const override {
        return eof() ? QString() : current().Texts[static_cast<std::size_t>(index)];
    }

private:
    struct Row {
        std::vector<TrptValue> Values;
        std::vector<QString> Texts;
    };
    const Row& current() const { return m_rows[static_cast<std::size_t>(m_row)]; }
    QString m_name;
    QStringList m_aliases;
    std::vector<TrptFieldKind> m_kinds;
    std::vector<Row> m_rows;
    int m_row = -1;
};

// The report's rows, read once.
std::unique_ptr<RecordedDataSet> recordRows(const TrptReport& report,
                                            database::TConnection& connection) {
    const auto* definition =
        dynamic_cast<const TrptADOQuery*>(report.FindDataSet(QStringLiteral("ADOQuery1")));
    QStringList aliases;
    {
        database::TQuery query(&connection);
        query.SetSQL(definition->SQL().toStdU16String());
        query.Open();
        // Every column, under its alias where the template gives one.
        for (int i = 0; i < query.FieldCount(); ++i) {
            aliases << QString::fromStdU16String(query.Fields(i).FieldName());
        }
        for (const TrptFieldAlias& alias : definition->FieldAliases()) {
            aliases << alias.Alias;
        }
        query.Close();
    }
    const auto source = makeDataSet(*definition, &connection);
    return std::make_unique<RecordedDataSet>(*source, aliases);
}

// The layout alone: the build over the rows recorded in memory, as report-render steps it.
void BM_Rep28Layout(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    database::TConnection connection;
    openConnection(connection, breakers);
    TrptReport report;
    report::loadRep28(report);
    const QString name = QStringLiteral("ADOQuery1");
    const auto recorded = recordRows(report, connection);
    RecordedDataSet& rows = *recorded;
    double total = 0;
    int pages = 0;
    for (auto _ : state) {
        TrptPreparedReport prepared;
        TrptReportBuilder builder(report, prepared);
        builder.setDataSet(name, &rows);
        const auto start = std::chrono::steady_clock::now();
        bool running = builder.start();
        while (running) {
            running = builder.step(50);
        }
        total += secondsSince(start);
        if (builder.cancelled() || !prepared.errors().isEmpty() ||
            builder.rowCount() != rows.rows()) {
            state.SkipWithError(prepared.errors().join(u'\n').toStdString().c_str());
            return;
        }
        pages = prepared.pageCount();
    }
    state.counters["pages"] = pages;
    state.counters["lines_per_s"] =
        benchmark::Counter(rows.rows(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peakMegabytes();
}

// The layout as report-render runs it with streamed outputs alone: every complete page is handed
// out after each step, then either let go (second argument 1) or left to the template's page
// cache, which writes the older pages to its file (0, the peer). The heap that the build holds
// at most above its start, and the bytes the cache file took, are given with the time.
void BM_Rep28LayoutStreamed(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    const bool letGo = state.range(1) != 0;
    database::TConnection connection;
    openConnection(connection, breakers);
    TrptReport report;
    report::loadRep28(report);
    const QString name = QStringLiteral("ADOQuery1");
    const auto recorded = recordRows(report, connection);
    RecordedDataSet& rows = *recorded;
    int pages = 0;
    double heapAbove = 0;
    qint64 cacheBytes = 0;
    for (auto _ : state) {
        TrptPreparedReport prepared;
        TrptReportBuilder builder(report, prepared);
        builder.setDataSet(name, &rows);
        const double heapAtStart = heapMegabytes();
        double heapMost = heapAtStart;
        int handed = 0;
        bool running = builder.start();
        while (running) {
            running = builder.step(50);
            const int complete = running ? prepared.pageCount() - 1 : prepared.pageCount();
            for (; handed < complete; ++handed) {
                benchmark::DoNotOptimize(prepared.pageAt(handed));
            }
            if (letGo) {
                prepared.releasePages(handed);
            }
            heapMost = std::max(heapMost, heapMegabytes());
        }
        if (builder.cancelled() || !prepared.errors().isEmpty() ||
            builder.rowCount() != rows.rows()) {
            state.SkipWithError(prepared.errors().join(u'\n').toStdString().c_str());
            return;
        }
        pages = prepared.pageCount();
        heapAbove = std::max(heapAbove, heapMost - heapAtStart);
        cacheBytes = prepared.pageCacheBytes();
    }
    state.counters["pages"] = pages;
    state.counters["lines_per_s"] =
        benchmark::Counter(rows.rows(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["build_heap_MB"] = heapAbove;
    state.counters["cache_file_MB"] = static_cast<double>(cacheBytes) / (1024.0 * 1024.0);
}

void BM_Rep28Build(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    database::TConnection connection;
    openConnection(connection, breakers);
    TrptReport report;
    report::loadRep28(report);
    double total = 0;
    int pages = 0;
    int rows = 0;
    std::uint64_t allocated = 0;
    double heapAbove = 0;
    for (auto _ : state) {
        TrptPreparedReport prepared;
        TrptReportBuilder builder(report, prepared);
        builder.setDefaultDatabase(&connection);
        const double heapAtStart = heapMegabytes();
        double heapMost = heapAtStart;
        const std::uint64_t allocatedAtStart = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        bool running = builder.start();
        while (running) {
            running = builder.step(50);
            heapMost = std::max(heapMost, heapMegabytes());
        }
        total += secondsSince(start);
        allocated += allocations.load(std::memory_order_relaxed) - allocatedAtStart;
        heapAbove = std::max(heapAbove, heapMost - heapAtStart);
        if (builder.cancelled() || !prepared.errors().isEmpty() || prepared.pageCount() == 0) {
            state.SkipWithError(prepared.errors().join(u'\n').toStdString().c_str());
            return;
        }
        pages = prepared.pageCount();
        rows = builder.rowCount();
    }
    Timings& t = measured[breakers];
    t.Build = total / static_cast<double>(state.iterations());
    t.AllocationsPerLine =
        rows > 0 ? static_cast<double>(allocated) / static_cast<double>(state.iterations()) / rows
                 : 0;
    t.BuildHeapMegabytes = heapAbove;
    state.counters["pages"] = pages;
    state.counters["lines_per_s"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_line"] = t.AllocationsPerLine;
    state.counters["build_heap_MB"] = heapAbove;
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
    state.counters["build_allocs_per_line"] = t.AllocationsPerLine;
    state.counters["build_heap_MB"] = t.BuildHeapMegabytes;
    state.counters["peak_MB"] = peakMegabytes();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK(BM_Rep28Query)->Apply(Sizes);
BENCHMARK(BM_Rep28Build)->Apply(Sizes);
BENCHMARK(BM_Rep28Pdf)->Apply(Sizes);
BENCHMARK(BM_Rep28Summary)->Arg(1000)->Arg(10000)->Iterations(1);
// Last, since the rows it holds in memory would raise the peaks of the others.
BENCHMARK(BM_Rep28Layout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Rep28LayoutStreamed)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"breakers", "let_go"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return report_engine::bench::RunGuiBenchmarks<QGuiApplication>(argc, argv);
}
