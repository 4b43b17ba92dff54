// EncodeDate and DecodeDate of random dates over the whole range, against ICU's Persian calendar
// on the same dates in the same run. Prints operations per second and the ratios.

#include <benchmark/benchmark.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "persian_calendar/MyPersianDate.h"

namespace {

using persian_calendar::TDateTime;
using persian_calendar::TMyPersianDate;
using persian_calendar::Word;

// One date in both forms: the fields are the input for encoding, the day number the input for
// decoding.
struct Sample {
    Word year, month, day;
    TDateTime value;
};

// Drawn once from a fixed seed and shared by all the benchmarks, so every side works on the same
// 4096 dates. The values are whole days without a time part, and both range bounds are inclusive.
// The fields come from our own DecodeDate, so the ICU encoder is also fed dates that our calendar
// produced.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        TMyPersianDate cal;
        std::mt19937 rng(20240730);
        std::uniform_int_distribution<int> day_number(-466699, 3185359);
        std::vector<Sample> out;
        for (int i = 0; i < 4096; ++i) {
            const TDateTime v = day_number(rng);
            Sample s{0, 0, 0, v};
            cal.DecodeDate(v, s.year, s.month, s.day);
            out.push_back(s);
        }
        return out;
    }();
    return samples;
}

// A derived class with the base rules: it measures the step-by-step path that honours overrides.
class DerivedCalendar : public TMyPersianDate {
public:
    // Forwards to the base rule, so the results stay the same and only the presence of an override
    // differs.
    bool IsLeapYear(Word Year) const override { return TMyPersianDate::IsLeapYear(Year); }
};

// createInstance takes ownership of the zone it is given, while getGMT returns one that ICU keeps;
// hence the clone. Returns null on failure, which the callers must check before use.
std::unique_ptr<icu::Calendar> IcuPersian() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale("fa_IR@calendar=persian"), status));
    if (U_FAILURE(status))
        return nullptr;
    return cal;
}

constexpr double kUnixEpoch = 25569;

// One pass of the timed loop encodes the whole sample list, so the item count is passes times
// samples: 10 passes count as 40,960 operations. The other benchmarks here count the same way,
// which keeps the ratios meaningful.
template <typename Calendar>
void Encode(benchmark::State& state) {
    Calendar cal;
    const auto& samples = Samples();
    for (auto _ : state)
        for (const Sample& s : samples)
            benchmark::DoNotOptimize(cal.EncodeDate(s.year, s.month, s.day));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

template <typename Calendar>
void Decode(benchmark::State& state) {
    Calendar cal;
    const auto& samples = Samples();
    for (auto _ : state)
        for (const Sample& s : samples) {
            Word y, m, d;
            cal.DecodeDate(s.value, y, m, d);
            benchmark::DoNotOptimize(y);
            benchmark::DoNotOptimize(m);
            benchmark::DoNotOptimize(d);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void IcuEncode(benchmark::State& state) {
    auto cal = IcuPersian();
    if (!cal)
        return state.SkipWithError("ICU has no Persian calendar");
    const auto& samples = Samples();
    UErrorCode status = U_ZERO_ERROR;
    for (auto _ : state)
        for (const Sample& s : samples) {
            // Drops the fields and the time left from the previous date, so that the result
            // depends only on the three values set next.
            cal->clear();
            // ICU counts months from 0, so month 1 is passed as 0.
            cal->set(s.year, s.month - 1, s.day);
            // set() only stores the fields; asking for the time is what makes ICU do the
            // conversion being measured.
            benchmark::DoNotOptimize(cal->getTime(status));
        }
    // One check after the loop is enough: ICU calls leave a failed status as it is, so an error in
    // any pass is still visible here.
    if (U_FAILURE(status))
        state.SkipWithError("ICU failed");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void IcuDecode(benchmark::State& state) {
    auto cal = IcuPersian();
    if (!cal)
        return state.SkipWithError("ICU has no Persian calendar");
    const auto& samples = Samples();
    UErrorCode status = U_ZERO_ERROR;
    for (auto _ : state)
        for (const Sample& s : samples) {
            // Days to milliseconds since 1970: day 25570 becomes 86,400,000.
            cal->setTime((s.value - kUnixEpoch) * 86400000.0, status);
            // The fields are worked out on demand, so reading them belongs to the measured work.
            // The extended year is a plain running number without an era.
            benchmark::DoNotOptimize(cal->get(UCAL_EXTENDED_YEAR, status));
            benchmark::DoNotOptimize(cal->get(UCAL_MONTH, status));
            benchmark::DoNotOptimize(cal->get(UCAL_DATE, status));
        }
    if (U_FAILURE(status))
        state.SkipWithError("ICU failed");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

// These names are the keys main looks up, built as operation, slash and side. After a change on
// one side only, the lookup would find no rate.
BENCHMARK(Encode<TMyPersianDate>)->Name("Encode/ours");
BENCHMARK(Encode<DerivedCalendar>)->Name("Encode/ours_derived");
BENCHMARK(IcuEncode)->Name("Encode/icu");
BENCHMARK(Decode<TMyPersianDate>)->Name("Decode/ours");
BENCHMARK(Decode<DerivedCalendar>)->Name("Decode/ours_derived");
BENCHMARK(IcuDecode)->Name("Decode/icu");

// Keeps the rate of every run so that the ratios can be printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            // A skipped or failed benchmark stores nothing, so its rate later reads as 0.
            if (it != run.counters.end() && !run.error_occurred)
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %16s %16s %16s %10s %10s\n", "", "ours ops/s", "derived ops/s",
                "ICU ops/s", "ours/ICU", "derived/ICU");
    for (const char* op : {"Encode", "Decode"}) {
        const std::string name = op;
        // Indexing the map yields 0 for a benchmark that did not run, for instance because of a
        // filter.
        const double ours = reporter.rates[name + "/ours"];
        const double derived = reporter.rates[name + "/ours_derived"];
        const double icu = reporter.rates[name + "/icu"];
        // Without our rate or ICU's the row is left out, which also keeps the divisions below from
        // dividing by zero. The derived rate is not required: if it is missing, its columns show
        // 0.
        if (ours == 0 || icu == 0)
            continue;
        std::printf("%-10s %16.0f %16.0f %16.0f %9.1fx %9.1fx\n", op, ours, derived, icu,
                    ours / icu, derived / icu);
    }
    benchmark::Shutdown();
    return 0;
}
