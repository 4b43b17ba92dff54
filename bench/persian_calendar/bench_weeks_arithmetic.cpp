// Throughput of week decoding, month steps and weekday occurrences over random dates.
// Google Benchmark prints items_per_second: operations per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "persian_calendar/MyPersianDate.h"

namespace {

using persian_calendar::TMyPersianDate;
using runtime::TDateTime;
using runtime::Word;

constexpr std::size_t kSamples = 4096;  // a power of two, for the index mask

// Whole days and times of years 2 to 9998, so that no week or month step leaves the range.
std::vector<TDateTime> RandomValues() {
    // The fixed seed gives each benchmark that calls this the same values.
    std::mt19937 random(1403);
    std::uniform_int_distribution<int> days(-466333, 3184994);
    std::uniform_int_distribution<int> milliSeconds(0, 86399999);
    std::vector<TDateTime> values(kSamples);
    for (TDateTime& v : values) {
        // The time is below one day, so it never carries into the next: day 10 with 43,200,000
        // milliseconds gives 10.5.
        v = days(random) + milliSeconds(random) / 86400000.0;
    }
    return values;
}

void BM_DecodeDateWeek(benchmark::State& AState) {
    TMyPersianDate cal(nullptr);
    // The argument registered below selects the week rule. It is set before the loop, so only the
    // decoding is timed.
    cal.SetWeekRule(static_cast<persian_calendar::TPersianWeekRule>(AState.range(0)));
    const std::vector<TDateTime> values = RandomValues();
    std::size_t i = 0;
    for (auto _ : AState) {
        Word year, week, dayOfWeek;
        // The mask wraps the index without a division: 4096 & 4095 is 0.
        cal.DecodeDateWeek(values[i++ & (kSamples - 1)], year, week, dayOfWeek);
        benchmark::DoNotOptimize(year);
        benchmark::DoNotOptimize(week);
        benchmark::DoNotOptimize(dayOfWeek);
    }
    AState.SetItemsProcessed(AState.iterations());
}
// 0, 1, 2: full, four-day and one-day weeks.
BENCHMARK(BM_DecodeDateWeek)->Arg(0)->Arg(1)->Arg(2);

// Steps of at most 12 months either way fit the one-year margin that RandomValues leaves at both
// ends of the range. The counts are drawn beforehand to keep the generator out of the timing.
void BM_IncMonth(benchmark::State& AState) {
    TMyPersianDate cal(nullptr);
    const std::vector<TDateTime> values = RandomValues();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> months(-12, 12);
    std::vector<int> counts(kSamples);
    for (int& c : counts) {
        c = months(random);
    }
    std::size_t i = 0;
    for (auto _ : AState) {
        // One index for both lists, so a value always meets the same step.
        const std::size_t k = i++ & (kSamples - 1);
        benchmark::DoNotOptimize(cal.IncMonth(values[k], counts[k]));
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_IncMonth);

void BM_EncodeDayOfWeekInMonth(benchmark::State& AState) {
    TMyPersianDate cal(nullptr);
    struct Query {
        Word year, month, dayOfWeek;
        std::int16_t nth;
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> years(1, 9999), months(1, 12), weekdays(1, 7);
    std::uniform_int_distribution<int> nths(-4, 4);  // every month has four of each weekday
    std::vector<Query> queries(kSamples);
    for (Query& q : queries) {
        int nth = 0;
        // Draws again until the number is not 0, which leaves -4 to -1 and 1 to 4. Four full weeks
        // are 28 days and no Persian month is shorter than 29, so each of these occurrences
        // exists.
        while (nth == 0) {
            nth = nths(random);
        }
        q = {static_cast<Word>(years(random)), static_cast<Word>(months(random)),
             static_cast<Word>(weekdays(random)), static_cast<std::int16_t>(nth)};
    }
    std::size_t i = 0;
    for (auto _ : AState) {
        const Query& q = queries[i++ & (kSamples - 1)];
        // The call takes the occurrence before the weekday, the reverse of the order in Query.
        // Both are integers, so the compiler would accept a swap.
        benchmark::DoNotOptimize(cal.EncodeDayOfWeekInMonth(q.year, q.month, q.nth, q.dayOfWeek));
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_EncodeDayOfWeekInMonth);

}  // namespace

// Supplies main, which reads the benchmark flags and runs what the registrations above have
// listed.
BENCHMARK_MAIN();
