// An arbitrary pattern under arbitrary settings and names: nothing may crash and no result may
// exceed the 256 code units of the output buffer.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace persian_calendar;
    FuzzedDataProvider data(bytes, size);
    TMyPersianDate calendar;
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    fuzz::ConsumeLocale(data);
    fuzz::ConsumeSettings(data, settings);
    if (data.ConsumeBool()) {
        TPersianStringList names;
        const int count = data.ConsumeIntegralInRange(0, 14);
        for (int i = 0; i < count; ++i) {
            names.Add(fuzz::ConsumeText(data, 80));
        }
        switch (data.ConsumeIntegralInRange(0, 3)) {
            case 0:
                settings.SetShortMonthNames(names);
                break;
            case 1:
                settings.SetLongMonthNames(names);
                break;
            case 2:
                settings.SetShortDayNames(names);
                break;
            default:
                settings.SetLongDayNames(names);
                break;
        }
    }
    // Mostly from before 1/1/1 to past year 60000, the span that decoding serves; now and then
    // any bit pattern at all, infinities and NaNs included.
    TDateTime value = 0;
    if (data.ConsumeBool()) {
        value = data.ConsumeFloatingPointInRange(-1.0e6, 2.2e7);
    } else {
        const auto bits = data.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&value, &bits, sizeof value);
    }
    const std::u16string pattern = fuzz::ConsumeText(data, 400);

    if (calendar.FormatDateTime(pattern, value).size() > 256) {
        std::abort();
    }
    std::u16string result;
    calendar.DateTimeToString(result, pattern, value);
    if (result.size() > 256 || calendar.DateTimeToStr(value).size() > 256 ||
        calendar.TimeToStr(value).size() > 256) {
        std::abort();
    }
    return 0;
}
