// The report's query translated from SQL Server's dialect against the same query written for
// SQLite by hand, on a demo database of 5,000 breakers with ten years of readings; the query
// alone on substations of 1,000, 10,000 and 50,000 breakers (one year), the translation of now
// against the ones of before and the hand-written peer, to the first row and to the last, with
// SQLite's memory high-water mark; and the time the translation itself takes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "database/connection.h"
#include "database/providers/sqlite_session.h"
#include "database/query.h"
#include "database/tsql/runtime_functions.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"
#include "report/demo/demo_database.h"
#include "runtime/unicode.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Generated once and kept in the build folder: writing it takes a while.
const std::string& DatabasePath() {
    static const std::string path = [] {
        const std::string file = std::string(REPORT_BINARY_DIR) + "/bench_tsql_5000x10.db";
        if (!std::filesystem::exists(file)) {
            std::fprintf(stderr, "writing %s ...\n", file.c_str());
            report::demo::WriteDemoDatabase(file, {5000, 10, 42});
        }
        return file;
    }();
    return path;
}

struct TConnectionFixture {
    TConnectionFixture() {
        if (sqlite3_open_v2(DatabasePath().c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) !=
                SQLITE_OK ||
            database::tsql::RegisterRuntimeFunctions(Db) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", DatabasePath().c_str());
            std::abort();
        }
        Catalog = std::make_unique<database::tsql::TSqliteCatalog>(Db);
    }
    ~TConnectionFixture() { sqlite3_close(Db); }
    sqlite3* Db = nullptr;
    std::unique_ptr<database::tsql::TSqliteCatalog> Catalog;
};

TConnectionFixture& Fixture() {
    static TConnectionFixture fixture;
    return fixture;
}

const std::string& ReportQuery() {
    static const std::string text =
        ReadFile(std::string(REPORT_SOURCE_DIR) + "/report/rep28/ADOQuery1.sql");
    return text;
}

const std::string& HandWrittenQuery() {
    static const std::string text =
        ReadFile(std::string(REPORT_SOURCE_DIR) + "/bench/tsql/hand_written_query.sql");
    return text;
}

using TRows = std::vector<std::vector<std::string>>;

// Runs SQLite SQL and reads every value as text, as a report reads its fields.
TRows Run(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    TRows rows;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "\x01NULL");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Both queries in every iteration, so that the ratio compares the same moments of the machine.
void BM_TranslatedVersusHandWritten(benchmark::State& state) {
    TConnectionFixture& fixture = Fixture();
    database::tsql::TTranslationCache cache;
    {
        // Same result: the rows as multisets (rows equal in number and name have no order).
        TRows translated =
            Run(fixture.Db, cache.Translate(ReportQuery(), fixture.Catalog.get())->Sql);
        TRows hand = Run(fixture.Db, HandWrittenQuery());
        std::sort(translated.begin(), translated.end());
        std::sort(hand.begin(), hand.end());
        if (translated != hand || translated.empty()) {
            state.SkipWithError("the two queries give different rows");
            return;
        }
        state.counters["rows"] = static_cast<double>(hand.size());
    }
    // The machine may be busy with other work: the best of each is the fairest comparison, the
    // means are shown beside it.
    double adapter = 0;
    double handWritten = 0;
    double bestAdapter = 1e9;
    double bestHandWritten = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto translation = cache.Translate(ReportQuery(), fixture.Catalog.get());
        benchmark::DoNotOptimize(Run(fixture.Db, translation->Sql));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Run(fixture.Db, HandWrittenQuery()));
        const auto t2 = std::chrono::steady_clock::now();
        adapter += Seconds(t1 - t0);
        handWritten += Seconds(t2 - t1);
        bestAdapter = std::min(bestAdapter, Seconds(t1 - t0));
        bestHandWritten = std::min(bestHandWritten, Seconds(t2 - t1));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["translated_s"] = adapter / n;
    state.counters["hand_written_s"] = handWritten / n;
    state.counters["ratio_mean"] = adapter / handWritten;
    state.counters["ratio_best"] = bestAdapter / bestHandWritten;
}
BENCHMARK(BM_TranslatedVersusHandWritten)->Unit(benchmark::kMillisecond)->Iterations(10);

// Generated once and kept in the build folder, the same files as bench_rep28's.
std::string SubstationPath(int breakers) {
    const std::string folder = std::string(REPORT_BINARY_DIR) + "/bench-data";
    const std::string file = folder + "/rep28-" + std::to_string(breakers) + ".db";
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(folder);
        std::fprintf(stderr, "writing %s ...\n", file.c_str());
        report::demo::TDemoOptions options;
        options.Breakers = breakers;
        options.Years = 1;
        report::demo::WriteDemoDatabase(file, options);
    }
    return file;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one run of a query to its last row took: the time to its first row (the first step
// that gives one, counted from the prepare), to its end, and the most memory SQLite held above
// what it held before the run (its page cache is warm by then).
struct TRunMeasure {
    double FirstRow = 0;
    double Whole = 0;
    double PeakBytes = 0;
};

TRunMeasure MeasureRun(sqlite3* db, const std::string& sql) {
    sqlite3_int64 current = 0;
    sqlite3_int64 high = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &high, /*resetFlag=*/1);
    const sqlite3_int64 before = current;
    TRunMeasure measure;
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    bool first = true;
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (first) {
            measure.FirstRow = Seconds(std::chrono::steady_clock::now() - t0);
            first = false;
        }
        for (int i = 0; i < columns; ++i) {
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
        }
    }
    sqlite3_finalize(statement);
    measure.Whole = Seconds(std::chrono::steady_clock::now() - t0);
    benchmark::DoNotOptimize(bytes);
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &high, /*resetFlag=*/0);
    measure.PeakBytes = static_cast<double>(high - before);
    return measure;
}

// The forms of the report's query in turn in every iteration, read to the end: the translation
// of now, the one of before each PIVOT was grouped once and the look-ups ran after the sort, the
// one of before the rows were sorted first, the one of before the first-row rewrite (the three
// kept as text), the hand-written peer.
// The rows must be the same, in the same order. Processor time beside the wall time: the machine
// may be busy. The time to the first row is what the layout waits for; first_to_whole is its share
// of the whole query.
void BM_QueryBySize(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(SubstationPath(breakers).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        database::tsql::RegisterRuntimeFunctions(db) != SQLITE_OK) {
        state.SkipWithError("cannot open the substation");
        return;
    }
    const database::tsql::TSqliteCatalog catalog(db);
    constexpr int kForms = 5;
    const char* const names[kForms] = {"now", "before_pivot", "before_sort", "before", "hand"};
    const std::string sql[kForms] = {
        database::tsql::Translate(ReportQuery(), &catalog).Sql,
        ReadFile(std::string(REPORT_SOURCE_DIR) +
                 "/bench/tsql/translated_before_one_level_pivot.sql"),
        ReadFile(std::string(REPORT_SOURCE_DIR) + "/bench/tsql/translated_before_sort_first.sql"),
        ReadFile(std::string(REPORT_SOURCE_DIR) +
                 "/bench/tsql/translated_before_first_row_rewrite.sql"),
        HandWrittenQuery(),
    };
    const TRows now = Run(db, sql[0]);
    for (int i = 1; i < kForms; ++i) {
        if (now.empty() || Run(db, sql[i]) != now) {
            state.SkipWithError("the forms give different rows");
            sqlite3_close(db);
            return;
        }
    }
    double wall[kForms] = {};
    double cpu[kForms] = {};
    double best[kForms] = {1e9, 1e9, 1e9, 1e9, 1e9};
    double firstRow[kForms] = {};
    double bestFirstRow[kForms] = {1e9, 1e9, 1e9, 1e9, 1e9};
    double peak[kForms] = {};
    int first = 0;  // each form leads in turn: the one that runs first pays for a cold cache
    for (auto _ : state) {
        for (int k = 0; k < kForms; ++k) {
            const int i = (first + k) % kForms;
            const double c0 = CpuSeconds();
            const TRunMeasure measure = MeasureRun(db, sql[i]);
            wall[i] += measure.Whole;
            cpu[i] += CpuSeconds() - c0;
            best[i] = std::min(best[i], measure.Whole);
            firstRow[i] += measure.FirstRow;
            bestFirstRow[i] = std::min(bestFirstRow[i], measure.FirstRow);
            peak[i] = std::max(peak[i], measure.PeakBytes);
        }
        first = (first + 1) % kForms;
    }
    sqlite3_close(db);
    const auto n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(now.size());
    for (int i = 0; i < kForms; ++i) {
        const std::string name = names[i];
        state.counters[name + "_s"] = wall[i] / n;
        state.counters[name + "_cpu_s"] = cpu[i] / n;
        state.counters[name + "_first_row_s"] = firstRow[i] / n;
        state.counters[name + "_first_to_whole"] = bestFirstRow[i] / best[i];
        state.counters[name + "_peak_mib"] = peak[i] / (1024.0 * 1024.0);
    }
    state.counters["now_to_before_pivot_best"] = best[0] / best[1];
    state.counters["now_to_before_sort_best"] = best[0] / best[2];
    state.counters["now_to_before_best"] = best[0] / best[3];
    state.counters["now_to_hand_best"] = best[0] / best[4];
    state.counters["now_first_row_to_before_pivot_best"] = bestFirstRow[0] / bestFirstRow[1];
    state.counters["now_first_row_to_before_sort_best"] = bestFirstRow[0] / bestFirstRow[2];
    state.counters["now_first_row_to_hand_best"] = bestFirstRow[0] / bestFirstRow[4];
}
BENCHMARK(BM_QueryBySize)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The whole road of the report: provider, translation (cached per text), fields.
void BM_ReportThroughProvider(benchmark::State& state) {
    database::TConnection connection;
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                   runtime::Utf8ToUtf16(DatabasePath()));
    connection.Open();
    database::TQuery query(&connection);
    query.SetSQL(runtime::Utf8ToUtf16(ReportQuery()));
    std::size_t rows = 0;
    for (auto _ : state) {
        query.Open();
        rows = 0;
        for (; !query.Eof(); query.Next()) {
            for (int i = 0; i < query.FieldCount(); ++i) {
                benchmark::DoNotOptimize(query.Fields(i).AsString());
            }
            ++rows;
        }
        query.Close();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReportThroughProvider)->Unit(benchmark::kMillisecond)->Iterations(3);

// The report's query through the SQLite provider, read whole and read in pieces in turn in every
// iteration: the time to its first row (what page 1 waits for, from the statement's start) and
// to its last. The rows must be the same, in the same order. A substation of more keys than the
// pieces take at most is read whole both ways.
void BM_FirstRowWholeVersusPieces(benchmark::State& state) {
    const int breakers = static_cast<int>(state.range(0));
    database::TSQLiteSession session(runtime::Utf8ToUtf16(SubstationPath(breakers)), 5);
    const database::TSQLiteSession::TPieces pieces = session.Pieces();
    const std::u16string sql = runtime::Utf8ToUtf16(ReportQuery());
    const auto read = [&](bool inPieces, double& firstRow, std::vector<std::u16string>* rows) {
        database::TSQLiteSession::TPieces policy = pieces;
        policy.Most = inPieces ? pieces.Most : 1;
        session.SetPieces(policy);
        const auto t0 = std::chrono::steady_clock::now();
        const auto cursor = session.Execute(sql, {});
        std::vector<database::TField> row = cursor->Columns();
        bool first = true;
        while (cursor->Fetch(row)) {
            if (first) {
                firstRow = Seconds(std::chrono::steady_clock::now() - t0);
                first = false;
            }
            if (rows != nullptr) {
                std::u16string line;
                for (const database::TField& field : row) {
                    line += (field.IsNull() ? u"NULL" : field.AsString()) + u"|";
                }
                rows->push_back(std::move(line));
            }
        }
        return Seconds(std::chrono::steady_clock::now() - t0);
    };
    {
        std::vector<std::u16string> whole;
        std::vector<std::u16string> merged;
        double ignored = 0;
        read(false, ignored, &whole);
        read(true, ignored, &merged);
        if (whole != merged || whole.empty()) {
            state.SkipWithError("the pieces give other rows than the whole statement");
            return;
        }
    }
    double first[2] = {0, 0};
    double all[2] = {0, 0};
    double bestFirst[2] = {1e9, 1e9};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            double firstRow = 0;
            all[i] += read(i == 1, firstRow, nullptr);
            first[i] += firstRow;
            bestFirst[i] = std::min(bestFirst[i], firstRow);
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["pieces_most"] = pieces.Most;
    state.counters["whole_first_row_ms"] = 1000 * first[0] / n;
    state.counters["pieces_first_row_ms"] = 1000 * first[1] / n;
    state.counters["first_row_whole_to_pieces_best"] = bestFirst[0] / bestFirst[1];
    state.counters["whole_all_ms"] = 1000 * all[0] / n;
    state.counters["pieces_all_ms"] = 1000 * all[1] / n;
}
BENCHMARK(BM_FirstRowWholeVersusPieces)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// Parse, rewrite (with the schema looked up in the database) and emit, without the cache.
void BM_TranslateReportQuery(benchmark::State& state) {
    TConnectionFixture& fixture = Fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(database::tsql::Translate(ReportQuery(), fixture.Catalog.get()));
    }
}
BENCHMARK(BM_TranslateReportQuery)->Unit(benchmark::kMicrosecond);

// The same without the schema look-ups: the parser, rewriter and emitter alone.
void BM_TranslateReportQueryFixedCatalog(benchmark::State& state) {
    TConnectionFixture& fixture = Fixture();
    // Answers from memory, filled from the database once.
    class TMemoryCatalog : public database::tsql::TCatalog {
    public:
        explicit TMemoryCatalog(const database::tsql::TCatalog& from) {
            for (const char* table :
                 {"Posts", "Get_ActivePost", "Equipments", "OperationSheet_Detail",
                  "Operation20kSheet_Detail", "Def_Counter_Sheet", "Counter_Sheet_Detail",
                  "Def_LogNumber", "LogNumber_Detail"}) {
                FTables.emplace_back(table, *from.TableColumns(table));
            }
        }
        std::optional<std::vector<database::tsql::TColumnInfo>> TableColumns(
            std::string_view name) const override {
            for (const auto& [table, columns] : FTables) {
                if (database::tsql::EqualNoCase(table, name)) {
                    return columns;
                }
            }
            return std::nullopt;
        }
        bool HasFunction(std::string_view) const override { return false; }

    private:
        std::vector<std::pair<std::string, std::vector<database::tsql::TColumnInfo>>> FTables;
    };
    const TMemoryCatalog catalog(*fixture.Catalog);
    for (auto _ : state) {
        benchmark::DoNotOptimize(database::tsql::Translate(ReportQuery(), &catalog));
    }
}
BENCHMARK(BM_TranslateReportQueryFixedCatalog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
