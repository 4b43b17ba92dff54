// The whole report-render run against a ReportLab program that draws the same rows as the same
// framed table (rep28_reportlab_peer.py, Debian's python3-reportlab), on generated substations of
// 1,000, 10,000 and 50,000 breakers (one year). Both are child processes, run one after the
// other in every iteration; the peer reads the rows from the same database with the same
// translated query. For each: the wall time of the run, the peak memory of the child (its
// getrusage high-water mark), the moment the first bytes of the PDF reach the disk (its folder
// polled every half millisecond; the report's writer writes a temporary file beside the target),
// and the page count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "report/demo/demo_database.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = REPORT_SOURCE_DIR;
const std::string kBinary = REPORT_BINARY_DIR;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same files as bench_rep28's and bench_tsql's, generated once.
std::string DatabaseFor(int breakers) {
    const std::string folder = kBinary + "/bench-data";
    const std::string file = folder + "/rep28-" + std::to_string(breakers) + ".db";
    if (!fs::exists(file)) {
        fs::create_directories(folder);
        std::fprintf(stderr, "writing %s ...\n", file.c_str());
        report::demo::TDemoOptions options;
        options.Breakers = breakers;
        options.Years = 1;
        report::demo::WriteDemoDatabase(file, options);
    }
    return file;
}

// The report's query as the SQLite provider runs it, for the peer to run too.
std::string TranslatedQueryFile(const std::string& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    const database::tsql::TSqliteCatalog catalog(db);
    const std::string sql =
        database::tsql::Translate(ReadFile(kSource + "/report/rep28/ADOQuery1.sql"), &catalog).Sql;
    sqlite3_close(db);
    const std::string file = database + ".sql";
    std::ofstream(file, std::ios::binary) << sql;
    return file;
}

struct TRun {
    bool Ok = false;
    double Seconds = 0;
    double FirstBytes = -1;  // seconds from the start; -1 when never seen
    double PeakMegabytes = 0;
};

// Any file of the folder with bytes in it.
bool HasBytes(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.file_size(error) > 0) {
            return true;
        }
    }
    return false;
}

// Runs the program with its output going into folder (emptied first).
TRun RunChild(const std::vector<std::string>& argv, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(args[0], args.data());
        _exit(127);
    }
    TRun run;
    if (pid < 0) {
        return run;
    }
    std::atomic<bool> done{false};
    std::thread poll([&] {
        while (!done.load()) {
            if (HasBytes(folder)) {
                run.FirstBytes =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    int status = 0;
    rusage usage{};
    const pid_t waited = wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    poll.join();
    run.Ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.PeakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

int PageCount(const fs::path& pdf) {
    const std::string command = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        return -1;
    }
    char line[512];
    int pages = -1;
    while (std::fgets(line, sizeof line, out)) {
        if (std::sscanf(line, "Pages: %d", &pages) == 1) {
            break;
        }
    }
    pclose(out);
    return pages;
}

void BM_Rep28AgainstReportLab(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    const std::string database = DatabaseFor(breakers);
    const std::string sqlFile = TranslatedQueryFile(database);
    if (sqlFile.empty()) {
        state.SkipWithError("cannot open the substation");
        return;
    }
    const fs::path runs = kBinary + "/bench-data/peer-runs";
    const fs::path oursFolder = runs / "report-render";
    const fs::path peerFolder = runs / "reportlab";
    const std::vector<std::string> ours = {
        kBinary + "/bin/report-render",     "--provider", "SQLite", "--server", database, "--pdf",
        (oursFolder / "rep28.pdf").string()};
    const std::vector<std::string> peer = {
        "/usr/bin/python3",
        kSource + "/bench/report_engine/rep28/rep28_reportlab_peer.py",
        database,
        sqlFile,
        (peerFolder / "rep28.pdf").string(),
        kSource + "/third_party/node_modules/vazir-font/dist"};
    double seconds[2] = {0, 0};
    double firstBytes[2] = {0, 0};
    double peak[2] = {0, 0};
    double best[2] = {1e9, 1e9};
    for (auto _ : state) {
        const TRun run[2] = {RunChild(ours, oursFolder), RunChild(peer, peerFolder)};
        for (int i = 0; i < 2; ++i) {
            if (!run[i].Ok || run[i].FirstBytes < 0) {
                state.SkipWithError(i == 0 ? "report-render failed" : "the ReportLab peer failed");
                return;
            }
            seconds[i] += run[i].Seconds;
            firstBytes[i] += run[i].FirstBytes;
            peak[i] = std::max(peak[i], run[i].PeakMegabytes);
            best[i] = std::min(best[i], run[i].Seconds);
        }
    }
    const auto n = static_cast<double>(state.iterations());
    const char* names[2] = {"ours", "peer"};
    for (int i = 0; i < 2; ++i) {
        const std::string name = names[i];
        state.counters[name + "_s"] = seconds[i] / n;
        state.counters[name + "_peak_MB"] = peak[i];
        // The share of the run that had passed when the first bytes of the PDF were on disk.
        state.counters[name + "_first_bytes_at"] = firstBytes[i] / seconds[i];
    }
    state.counters["peer_to_ours_mean"] = seconds[1] / seconds[0];
    state.counters["peer_to_ours_best"] = best[1] / best[0];
    state.counters["ours_pages"] = PageCount(oursFolder / "rep28.pdf");
    state.counters["peer_pages"] = PageCount(peerFolder / "rep28.pdf");
}
BENCHMARK(BM_Rep28AgainstReportLab)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
