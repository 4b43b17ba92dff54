// The .xls export of REP28 built over generated substations (about 10,000 and 50,000 lines), in
// one run with its peer: python3-xlwt writing the same grid of texts, formats and merges (read
// back from our workbook before its clock starts, so the peer is timed on writing alone while we
// are timed on laying the grid from the pages as well). The peer's benchmark reports the ratio.
// Memory: the peak heap that an export of about 50,000 lines adds, with the file cache on and off.
#include "bench/report_engine/gui_benchmark_main.h"
#include "database/connection.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/export/xls_file.h"
#include "report_engine/export/xls_grid.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/report.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace report_engine;

QString dataFolder() {
    return QStringLiteral(REPORT_BINARY_DIR "/bench-data");
}

struct Built {
    TrptReport Report;
    TrptPreparedReport Pages;
    QList<int> All;
    int Lines = 0;
};

// Built once per size: the database is kept in the build folder, the pages in memory.
Built& rep28(int breakers) {
    static std::map<int, std::unique_ptr<Built>> built;
    auto& slot = built[breakers];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Built>();
    const QString path = dataFolder() + QStringLiteral("/rep28-%1.db").arg(breakers);
    if (!QFile::exists(path)) {
        QDir().mkpath(dataFolder());
        report::demo::TDemoOptions options;
        options.Breakers = breakers;
        options.Years = 1;
        report::demo::WriteDemoDatabase(path.toStdString(), options);
    }
    database::TConnection connection;
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" + path.toStdU16String());
    connection.Open();
    report::loadRep28(slot->Report);
    TrptReportBuilder builder(slot->Report, slot->Pages);
    builder.setDefaultDatabase(&connection);
    builder.run();
    for (int p = 0; p < slot->Pages.pageCount(); ++p) {
        slot->All.append(p);
        for (const TrptPreparedItem& item : slot->Pages.pageAt(p)->Items) {
            slot->Lines += item.object() == u"Memo3" ? 1 : 0;
        }
    }
    return *slot;
}

QString oursFile(int breakers) {
    return dataFolder() + QStringLiteral("/ours-%1.xls").arg(breakers);
}

std::map<int, double> oursSeconds;

void BM_XlsExportOurs(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    Built& built = rep28(breakers);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QString error;
        if (!saveXlsFile(built.Pages, built.All, {}, oursFile(breakers), error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    oursSeconds[breakers] = total / static_cast<double>(state.iterations());
    state.counters["lines"] = built.Lines;
    state.counters["lines_per_s"] =
        benchmark::Counter(built.Lines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_XlsExportXlwtPeer(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    if (!QFile::exists(oursFile(breakers))) {
        state.SkipWithError("run BM_XlsExportOurs first: the peer writes the grid it wrote");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(REPORT_SOURCE_DIR "/bench/report_engine/export/xlwt_peer.py"),
             oursFile(breakers), dataFolder() + QStringLiteral("/xlwt-%1.xls").arg(breakers)});
        python.waitForFinished(-1);
        bool ok = false;
        const double seconds =
            QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (python.exitCode() != 0 || !ok) {
            state.SkipWithError(python.readAllStandardError().toStdString().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double peer = total / static_cast<double>(state.iterations());
    state.counters["lines"] = rep28(breakers).Lines;
    if (oursSeconds.contains(breakers)) {
        state.counters["ours_faster_x"] = peer / oursSeconds[breakers];
    }
}

// The heap in use (small blocks and mapped ones), sampled while the export runs: after each page
// and on every write of the file.
class Sampler {
public:
    Sampler() : m_base(inUse()), m_peak(m_base) {}
    void sample() { m_peak = std::max(m_peak, inUse()); }
    double addedMegabytes() const { return static_cast<double>(m_peak - m_base) / (1 << 20); }

private:
    static std::size_t inUse() {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }
    std::size_t m_base, m_peak;
};

class SamplingSink : public QIODevice {
public:
    explicit SamplingSink(Sampler& sampler) : m_sampler(sampler) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        m_sampler.sample();
        return size;
    }

private:
    Sampler& m_sampler;
};

// About 50,000 lines: the pages of the 10,000-line build five times over, the row numbers running
// on (building REP28 over a 50,000-breaker database takes far longer than the export).
struct Repeated {
    TrptPreparedReport Pages;
    QList<int> All;
    int Lines = 0;
};

Repeated& repeated(int breakers, int times) {
    static std::map<std::pair<int, int>, std::unique_ptr<Repeated>> made;
    auto& slot = made[{breakers, times}];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Repeated>();
    const Built& built = rep28(breakers);
    for (int t = 0; t < times; ++t) {
        for (int p = 0; p < built.Pages.pageCount(); ++p) {
            const auto from = built.Pages.pageAt(p);
            TrptPreparedPage& page = slot->Pages.addPage(*from);
            for (TrptPreparedItem& item : page.Items) {
                if (item.object() == u"Memo3") {
                    item.Text = QString::number(++slot->Lines);
                }
            }
            slot->All.append(slot->Pages.pageCount() - 1);
        }
    }
    return *slot;
}

void BM_XlsExportPeakMemory(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    const bool cache = state.range(1) != 0;
    Repeated& built = repeated(breakers, 5);
    double added = 0;
    for (auto _ : state) {
        Sampler sampler;
        SamplingSink sink(sampler);
        TrptXlsGridOptions options;
        options.UseFileCache = cache;
        QString error;
        if (!TrptXlsGrid::write(built.Pages, built.All, options, sink, error, [&](int, int) {
                sampler.sample();
                return true;
            })) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        added = sampler.addedMegabytes();
    }
    state.counters["lines"] = built.Lines;
    state.counters["file_cache"] = cache ? 1 : 0;
    state.counters["peak_added_MB"] = added;
}

BENCHMARK(BM_XlsExportOurs)->Arg(9300)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XlsExportXlwtPeer)
    ->Arg(9300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_XlsExportPeakMemory)
    ->Args({9300, 1})
    ->Args({9300, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return report_engine::bench::RunGuiBenchmarks<QGuiApplication>(argc, argv);
}
