// Formatting and parsing "yyyy/mm/dd hh:nn:ss" date-times, against ICU's SimpleDateFormat with
// its Persian calendar formatting and parsing the same values in the same run.

#include <benchmark/benchmark.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "persian_calendar/MyPersianDate.h"

namespace {

using persian_calendar::TDateTime;
using persian_calendar::TMyPersianDate;

constexpr std::size_t kValueCount = 4096;
constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a day number

// Here mm is the month and nn the minutes; the ICU pattern below writes the same two fields as MM
// and mm.
const std::u16string kOurPattern = u"yyyy/mm/dd hh:nn:ss";

// Whole seconds since 1899-12-30, from 1300/01/01 to 1500/01/01, the same for both sides.
const std::vector<long long>& Seconds() {
    // Built on the first call and shared afterwards. The fixed seed repeats the same draws in
    // every run of a build, so the rates of two runs can be compared.
    static const std::vector<long long> seconds = [] {
        std::mt19937_64 random(1403);
        // Both bounds are inclusive. The LL suffix is needed because 80800 * 86400 is
        // 6,981,120,000, more than a 32-bit int can hold.
        std::uniform_int_distribution<long long> second(7751LL * 86400, 80800LL * 86400);
        std::vector<long long> v(kValueCount);
        for (long long& s : v) {
            s = second(random);
        }
        return v;
    }();
    return seconds;
}

// The instants of Seconds() at the same indexes, as days with a fraction: 43200 seconds would
// become 0.5. CheckAgreement relies on the two lists staying in step.
const std::vector<TDateTime>& Values() {
    static const std::vector<TDateTime> values = [] {
        std::vector<TDateTime> v;
        for (const long long s : Seconds()) {
            v.push_back(static_cast<double>(s) / 86400.0);
        }
        return v;
    }();
    return values;
}

// Exact, unlike a conversion of the day fraction, so that ICU sees the very same second.
UDate ToUDate(long long seconds) {
    // Subtracts in whole seconds and only then scales to ICU's milliseconds since 1970:
    // 2,209,161,600 seconds, which is day 25569, gives 0.
    return static_cast<double>(seconds - static_cast<long long>(kUnixEpochDay) * 86400) * 1000.0;
}

std::unique_ptr<icu::SimpleDateFormat> MakeIcuFormat() {
    UErrorCode status = U_ZERO_ERROR;
    // numbers=latn asks for ASCII digits in place of the locale's Persian ones, because
    // CheckAgreement compares the texts unit by unit.
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(u"yyyy/MM/dd HH:mm:ss"),
        icu::Locale("fa_IR@calendar=persian;numbers=latn"), status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU date format: %s\n", u_errorName(status));
        std::exit(1);
    }
    // The format takes ownership of the zone. With GMT the clock time is written as given; the
    // machine's own zone would shift it by that zone's offset.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/GMT"));
    return format;
}

std::vector<std::u16string> OurTexts() {
    TMyPersianDate calendar;
    std::vector<std::u16string> texts;
    for (const TDateTime value : Values()) {
        texts.push_back(calendar.FormatDateTime(kOurPattern, value));
    }
    return texts;
}

std::vector<icu::UnicodeString> IcuTexts() {
    const auto format = MakeIcuFormat();
    std::vector<icu::UnicodeString> texts;
    for (const long long seconds : Seconds()) {
        icu::UnicodeString text;
        format->format(ToUDate(seconds), text);
        texts.push_back(text);
    }
    return texts;
}

// Both sides must write the same texts and read back the same values, or the rates mean nothing.
void CheckAgreement() {
    TMyPersianDate calendar;
    const auto format = MakeIcuFormat();
    const std::vector<std::u16string> ours = OurTexts();
    const std::vector<icu::UnicodeString> theirs = IcuTexts();
    for (std::size_t i = 0; i < kValueCount; ++i) {
        const std::u16string icuText(theirs[i].getBuffer(), theirs[i].length());
        // ICU parses from this position and moves it forward, so each text needs a new one that
        // starts at 0.
        icu::ParsePosition position(0);
        const UDate icuBack = format->parse(theirs[i], position);
        const TDateTime ourBack = calendar.StrToDateTime(ours[i]);
        // The texts and ICU's value must match exactly. Our value may differ by up to a
        // millisecond, since a day fraction in a double is rarely exact: near day 80800
        // neighbouring doubles lie about 1.3 microseconds apart. The factor 86400 turns the
        // difference from days into seconds.
        if (icuText != ours[i] || icuBack != ToUDate(Seconds()[i]) ||
            std::abs(ourBack - Values()[i]) * 86400.0 > 1e-3) {
            std::string a(ours[i].begin(), ours[i].end()), b(icuText.begin(), icuText.end());
            std::fprintf(stderr, "disagreement at %.9f: ours \"%s\", ICU \"%s\"\n", Values()[i],
                         a.c_str(), b.c_str());
            std::exit(1);
        }
    }
}

void BM_OursFormat(benchmark::State& state) {
    TMyPersianDate calendar;
    const std::vector<TDateTime>& values = Values();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps, so pass 4096 takes value 0 again. The string is created and destroyed
        // inside the loop, and both costs are part of the rate.
        std::u16string text = calendar.FormatDateTime(kOurPattern, values[i++ % kValueCount]);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_IcuFormat(benchmark::State& state) {
    const auto format = MakeIcuFormat();
    // Converted before the timed loop, so that the ICU rate covers formatting alone.
    std::vector<UDate> dates;
    for (const long long seconds : Seconds()) {
        dates.push_back(ToUDate(seconds));
    }
    std::size_t i = 0;
    icu::UnicodeString text;
    for (auto _ : state) {
        // format() appends to the text, so without this the string would grow with every pass and
        // slow the loop down.
        text.remove();
        format->format(dates[i++ % kValueCount], text);
        benchmark::DoNotOptimize(text.getBuffer());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OursParse(benchmark::State& state) {
    TMyPersianDate calendar;
    // Each parser reads the texts its own side wrote; CheckAgreement has already shown the two
    // sets to be equal.
    const std::vector<std::u16string> texts = OurTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.StrToDateTime(texts[i++ % kValueCount]));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_IcuParse(benchmark::State& state) {
    const auto format = MakeIcuFormat();
    const std::vector<icu::UnicodeString> texts = IcuTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        // Has to be reset inside the loop: the previous parse left its position at the end of the
        // text.
        icu::ParsePosition position(0);
        benchmark::DoNotOptimize(format->parse(texts[i++ % kValueCount], position));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OursFormat);
BENCHMARK(BM_IcuFormat);
BENCHMARK(BM_OursParse);
BENCHMARK(BM_IcuParse);

// Prints the usual table, keeps each benchmark's rate and ends with ours-to-ICU ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            // Only measured runs are kept. Aggregates such as the mean or median of repetitions
            // are passed over, and a later run of the same name replaces the earlier rate.
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end()) {
                rates_[run.benchmark_name()] = rate->second.value;
            }
        }
    }

    void PrintRatios() const {
        std::printf("\n");
        // The names are put together from the function names, for example BM_Ours + Format, so
        // renaming a benchmark function means changing this too. A pair with one side filtered out
        // on the command line has a rate of 0 and gets no line, which also avoids dividing by
        // zero.
        for (const char* what : {"Format", "Parse"}) {
            const double ours = Rate(std::string("BM_Ours") + what);
            const double icu = Rate(std::string("BM_Icu") + what);
            if (ours > 0 && icu > 0) {
                std::printf("%-6s ours %12.0f/s  ICU %12.0f/s  ours/ICU %.1fx\n", what, ours, icu,
                            ours / icu);
            }
        }
    }

private:
    double Rate(const std::string& name) const {
        const auto it = rates_.find(name);
        return it == rates_.end() ? 0 : it->second;
    }

    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    // Runs before the flags are read, so even a filtered run starts with the full comparison, and
    // a disagreement ends the process with code 1 before anything is timed.
    CheckAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Passed in by address so that the collected rates are still here once the runs are over.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
