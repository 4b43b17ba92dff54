// What the handler adds (argument vector, dispatch on the name, digits to integer, result value)
// to the peer, the same question asked of a calendar directly; and the number words alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "persian_calendar/MyPersianDate.h"
#include "report_functions/persian_number_words.h"
#include "report_functions/report_functions.h"

namespace {

using report_engine::TrptValue;

void PersianDayOfThroughHandler(benchmark::State& state) {
    const QString name = QStringLiteral("PERSIANDAYOF");
    double day = 45371.0;
    for (auto _ : state) {
        // Built inside the loop, so each iteration also pays for allocating the vector and making
        // its value, as part of the handler's cost.
        const std::vector<TrptValue> arguments{TrptValue::fromDateTime(day)};
        benchmark::DoNotOptimize(report_functions::CallReportFunction(name, arguments));
        // Steps through the whole days 45371 to 47000 and then starts again, 1630 different
        // inputs, so no single date decides the result.
        day = day < 47000.0 ? day + 1.0 : 45371.0;
    }
}
BENCHMARK(PersianDayOfThroughHandler);

void PersianDayOfCalendarAlone(benchmark::State& state) {
    // Constructed before the loop, so only the formatting is timed.
    const persian_calendar::TMyPersianDate calendar;
    double day = 45371.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.FormatDateTime(u"d", day));
        // Must step as in the handler's benchmark, or the two times would cover different dates.
        day = day < 47000.0 ? day + 1.0 : 45371.0;
    }
}
BENCHMARK(PersianDayOfCalendarAlone);

void PersianFormatDateTimeThroughHandler(benchmark::State& state) {
    const QString name = QStringLiteral("PERSIANFORMATDATETIME");
    // Built once here, unlike the day benchmark above, so this time leaves out making the
    // arguments.
    const std::vector<TrptValue> arguments{TrptValue(u"yyyy/mm/dd dddd"),
                                           TrptValue::fromDateTime(45371.5)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(report_functions::CallReportFunction(name, arguments));
    }
}
BENCHMARK(PersianFormatDateTimeThroughHandler);

void PersianFormatDateTimeCalendarAlone(benchmark::State& state) {
    const persian_calendar::TMyPersianDate calendar;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.FormatDateTime(u"yyyy/mm/dd dddd", 45371.5));
    }
}
BENCHMARK(PersianFormatDateTimeCalendarAlone);

void NumberWords(benchmark::State& state) {
    std::int64_t n = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(report_functions::PersianNumberWords(n));
        // Gives 1, 10, 73, 514 and so on, 18 values of one to fifteen digits before the restart.
        n = n * 7 + 3;
        // Checked after the multiplication, which stays near 7e15 at most and so cannot overflow
        // 64 bits.
        if (n > 999999999999999) {
            n = 1;
        }
    }
}
BENCHMARK(NumberWords);

}  // namespace

BENCHMARK_MAIN();
