// The preview over REP28 on a generated 10,000-breaker substation (one year of records), each
// against its peer in the same run:
// - from ShowReport to page 1 painted, against the report's query alone up to its first row (the
//   query's own wait is the floor: SQLite sorts the whole result before it gives a row);
// - the longest stretch the interface thread spends away from its event loop during the whole
//   build, measured by a zero-interval timer that notes the gaps between its turns;
// - painting one page at 100 % and 200 %, as the page view does, against poppler's pdftoppm
//   rasterizing the same page of our PDF at the same resolution.
#include "bench/report_engine/gui_benchmark_main.h"
#include "database/connection.h"
#include "database/query.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/preview/page_view.h"
#include "report_engine/preview/preview_window.h"
#include "report_engine/render/page_renderer.h"
#include "report_engine/render/report_writers.h"
#include "report_engine/resources/resources.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace report_engine;
using Clock = std::chrono::steady_clock;

// Also part of the database's file name, so another count generates its own file.
constexpr int Breakers = 10000;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The first call generates the database and later runs reuse it. Only the breaker count is in the
// name, so after a change to Years or to the generator the old file has to be deleted by hand.
QString databasePath() {
    const QString folder = QStringLiteral(REPORT_BINARY_DIR "/bench-data");
    const QString path = folder + QStringLiteral("/rep28-%1.db").arg(Breakers);
    if (!QFile::exists(path)) {
        QDir().mkpath(folder);
        report::demo::TDemoOptions options;
        options.Breakers = Breakers;
        options.Years = 1;
        report::demo::WriteDemoDatabase(path.toStdString(), options);
    }
    return path;
}

void openConnection(database::TConnection& connection) {
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                   databasePath().toStdU16String());
    connection.Open();
}

// Carries results between benchmarks: BM_QueryFirstRow fills the first field,
// BM_ShowReportToFirstPage the other three, and BM_FirstPageAgainstFirstRow reads them. A figure
// stays 0 when its benchmark is filtered out.
struct Figures {
    double FirstRowMs = 0;
    double FirstPageMs = 0;
    double MaxBusyMs = 0;
    double BuildMs = 0;
};
Figures figures;

void BM_QueryFirstRow(benchmark::State& state) {
    database::TConnection connection;
    openConnection(connection);
    TrptReport report;
    report::loadRep28(report);
    const auto* query =
        dynamic_cast<const TrptADOQuery*>(report.FindDataSet(QStringLiteral("ADOQuery1")));
    double total = 0;
    for (auto _ : state) {
        // A new data set each time, made before the clock starts, so first_row_ms covers open()
        // alone. The time the library prints also includes making and closing it.
        TrptADOQueryDataSet dataSet(*query, &connection);
        const auto start = Clock::now();
        dataSet.open();  // stands on the first row
        total += msSince(start);
        benchmark::DoNotOptimize(dataSet.eof());
        dataSet.close();
    }
    figures.FirstRowMs = total / static_cast<double>(state.iterations());
    state.counters["first_row_ms"] = figures.FirstRowMs;
}

void BM_ShowReportToFirstPage(benchmark::State& state) {
    database::TConnection connection;
    openConnection(connection);
    TrptADOComponents adapter;
    adapter.SetDefaultDatabase(&connection);
    double firstPage = 0, maxBusy = 0, build = 0;
    for (auto _ : state) {
        TrptReport report;
        report::loadRep28(report);
        report.PreviewOptions().SetButtons(59817);
        report.PreviewOptions().SetShowCaptions(true);
        const auto start = Clock::now();
        // The value -1 means not seen yet; the handler below uses it to note the first page only
        // once.
        double pageAt = -1, builtAt = -1, busiest = 0;
        // Taken before ShowReport, so the first gap includes the work done before the event loop
        // gets its first turn.
        auto lastTurn = Clock::now();
        // Turns of the event loop: the gap between two is time the interface thread was busy.
        QTimer turns;
        turns.setInterval(0);
        // Captures the locals by reference. They are declared before the timer, so they outlive
        // it.
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            // Keeps the longest gap: turns at 100, 102 and 150 ms leave 48.
            busiest = std::max(busiest,
                               std::chrono::duration<double, std::milli>(now - lastTurn).count());
            lastTurn = now;
            // The window is created inside ShowReport and no pointer to it is at hand, so it is
            // looked for among the top-level widgets on each turn.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = dynamic_cast<TrptPreviewWindow*>(widget);
                if (window == nullptr || !window->isVisible()) {
                    continue;
                }
                // The painting is noticed on the first turn after it, so the figure can include
                // the rest of that busy stretch.
                if (pageAt < 0 && window->pageView()->picturesPainted() > 0) {
                    pageAt = msSince(start);
                }
                // Waits for both the first page and the end of the build, which may fall in the
                // same turn. The timer stops before the window closes, so no later turn can change
                // the figures.
                if (pageAt >= 0 && !window->building()) {
                    builtAt = msSince(start);
                    turns.stop();
                    window->closeOrCancel();
                }
            }
        });
        turns.start();
        // The figures are read right after this call, so it has to run the event loop and return
        // only once the handler has closed the window.
        report.ShowReport(true);
        firstPage += pageAt;
        build += builtAt;
        // The worst gap of all the runs is kept, while the two times are averaged: one long freeze
        // must not vanish in a mean.
        maxBusy = std::max(maxBusy, busiest);
    }
    const double runs = static_cast<double>(state.iterations());
    figures.FirstPageMs = firstPage / runs;
    figures.BuildMs = build / runs;
    figures.MaxBusyMs = maxBusy;
    state.counters["first_page_ms"] = figures.FirstPageMs;
    state.counters["whole_build_ms"] = figures.BuildMs;
    state.counters["max_busy_ms"] = figures.MaxBusyMs;
}

void BM_FirstPageAgainstFirstRow(benchmark::State& state) {
    // Nothing is timed here, but the library expects every benchmark to run its loop to the end.
    for (auto _ : state) {
    }
    state.counters["first_row_ms"] = figures.FirstRowMs;
    state.counters["first_page_ms"] = figures.FirstPageMs;
    state.counters["over_first_row_ms"] = figures.FirstPageMs - figures.FirstRowMs;
    state.counters["max_busy_ms"] = figures.MaxBusyMs;
}

// One built report and its PDF, for the painting benchmarks.
struct Built {
    // Lays the report out once and writes the PDF from those same pages, so the renderer and
    // poppler draw the same content.
    Built() {
        openConnection(Connection);
        report::loadRep28(Report);
        TrptReportBuilder builder(Report, Pages);
        builder.setDefaultDatabase(&Connection);
        builder.run();
        QString error;
        Pdf = Folder.filePath(QStringLiteral("rep28.pdf"));
        writePdf(Pages, Pdf, error);
    }
    database::TConnection Connection;
    TrptReport Report;
    TrptPreparedReport Pages;
    // Removes its directory when destroyed, so the PDF and poppler's images last as long as this
    // object.
    QTemporaryDir Folder;
    QString Pdf;
};
// Built on the first call and then shared. The benchmarks call it before their loops, which keeps
// the query and the layout out of their times.
Built& built() {
    static Built instance;
    return instance;
}

// Counted from 1, as pdftoppm counts pages; pageAt counts from 0, hence the - 1 where it is
// called.
constexpr int PaintedPage = 2;  // a page full of lines
// Indexed by zoom, 1 or 2; element 0 is not used.
double paintMs[3] = {0, 0, 0};
double popplerMs[3] = {0, 0, 0};

void BM_PaintPage(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const auto page = built().Pages.pageAt(PaintedPage - 1);
    TrptPageRenderer renderer;
    const double scale = zoom * 96.0 / 96.0;  // the view's scale at 96 dpi, device pixel ratio 1
    for (auto _ : state) {
        // The cast drops the fraction and the + 1 makes room for it: a width of 793.7 gives 794
        // pixels at zoom 1 and 1588 at zoom 2.
        QPixmap pixmap(static_cast<int>(page->Size.width() * scale + 1),
                       static_cast<int>(page->Size.height() * scale + 1));
        // A new pixmap's content is undefined, so the paper has to be filled in first.
        pixmap.fill(Qt::white);
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        renderer.paint(painter, *page);
        painter.end();
        benchmark::DoNotOptimize(pixmap);
    }
    state.SetLabel(zoom == 1 ? "100 %" : "200 %");
}

void BM_PopplerPage(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const QString out = built().Folder.filePath(QStringLiteral("poppler"));
    for (auto _ : state) {
        // The time covers the whole run of the tool: starting the process, reading the PDF,
        // rasterizing and writing the PNG. The resolution of 96 times the zoom matches the
        // pixmap's scale in BM_PaintPage.
        QProcess poppler;
        poppler.start(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QString::number(96 * zoom), QStringLiteral("-f"),
                       QString::number(PaintedPage), QStringLiteral("-l"),
                       QString::number(PaintedPage), QStringLiteral("-png"), built().Pdf, out});
        poppler.waitForFinished(-1);
        if (poppler.exitCode() != 0) {
            state.SkipWithError("pdftoppm failed");
            return;
        }
    }
    state.SetLabel(zoom == 1 ? "96 dpi" : "192 dpi");
}

// Does its own timing, a mean of ten runs for each side and zoom, and reports it in counters. The
// time the library prints is the sum of everything.
void BM_PaintAgainstPoppler(benchmark::State& state) {
    // Both measured here, one after the other, so that the ratio compares like with like.
    const auto page = built().Pages.pageAt(PaintedPage - 1);
    TrptPageRenderer renderer;
    for (auto _ : state) {
        for (int zoom = 1; zoom <= 2; ++zoom) {
            constexpr int runs = 10;
            auto start = Clock::now();
            for (int i = 0; i < runs; ++i) {
                QPixmap pixmap(static_cast<int>(page->Size.width() * zoom + 1),
                               static_cast<int>(page->Size.height() * zoom + 1));
                pixmap.fill(Qt::white);
                QPainter painter(&pixmap);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                painter.scale(zoom, zoom);
                renderer.paint(painter, *page);
            }
            paintMs[zoom] = msSince(start) / runs;
            start = Clock::now();
            for (int i = 0; i < runs; ++i) {
                QProcess poppler;
                poppler.start(
                    QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QString::number(96 * zoom), QStringLiteral("-f"),
                     QString::number(PaintedPage), QStringLiteral("-l"),
                     QString::number(PaintedPage), QStringLiteral("-png"), built().Pdf,
                     built().Folder.filePath(QStringLiteral("ratio"))});
                poppler.waitForFinished(-1);
            }
            popplerMs[zoom] = msSince(start) / runs;
        }
    }
    state.counters["paint_100_ms"] = paintMs[1];
    state.counters["poppler_96dpi_ms"] = popplerMs[1];
    // Poppler's time over ours, so above 1 our painting is the faster: 120 ms against 15 ms gives
    // 8.
    state.counters["ratio_100"] = popplerMs[1] / paintMs[1];
    state.counters["paint_200_ms"] = paintMs[2];
    state.counters["poppler_192dpi_ms"] = popplerMs[2];
    state.counters["ratio_200"] = popplerMs[2] / paintMs[2];
}

// Benchmarks run in the order they are registered, so the comparison has to stay after the two
// that fill its figures.
BENCHMARK(BM_QueryFirstRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShowReportToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPageAgainstFirstRow)->Iterations(1);
BENCHMARK(BM_PaintPage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopplerPage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PaintAgainstPoppler)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The preview window is a widget, so this needs QApplication; QGuiApplication would not do.
int main(int argc, char** argv) {
    return report_engine::bench::RunGuiBenchmarks<QApplication>(argc, argv);
}
