// Arbitrary text under arbitrary settings through every parsing entry: nothing may crash, only
// EConvertError may be raised, and what is accepted must be a date-time the calendar can encode.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "runtime/local_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace persian_calendar;
    FuzzedDataProvider data(bytes, size);
    TMyPersianDate calendar;
    // Today moves too: it decides the missing year and the two-digit-year window.
    const runtime::TSystemTime today{data.ConsumeIntegralInRange<Word>(623, 9999),
                                     data.ConsumeIntegralInRange<Word>(1, 12),
                                     data.ConsumeIntegralInRange<Word>(1, 28),
                                     12,
                                     0,
                                     0,
                                     0};
    const runtime::ScopedLocalClock clock(today);
    fuzz::ConsumeLocale(data);
    fuzz::ConsumeSettings(data, *calendar.FormatSettings());
    const std::u16string text = fuzz::ConsumeText(data, 64);

    // The last valid day plus one, and the day before 1/1/1: no accepted value lies outside.
    constexpr double kEnd = 3185360, kStart = -466699;
    TDateTime value = 0;
    if (calendar.TryStrToDate(text, value)) {
        if (value != std::floor(value) || value < kStart || value >= kEnd) {
            std::abort();
        }
        if (!calendar.IsValidStrDate(text)) {
            std::abort();
        }
    }
    if (calendar.TryStrToTime(text, value) && !(value >= 0 && value < 1)) {
        std::abort();
    }
    if (calendar.TryStrToDateTime(text, value) && !(value > kStart - 1 && value < kEnd)) {
        std::abort();
    }
    try {
        calendar.StrToDateTime(text);
    } catch (const runtime::EConvertError&) {
    }
    try {
        calendar.StrToDate(text);
    } catch (const runtime::EConvertError&) {
    }
    return 0;
}
