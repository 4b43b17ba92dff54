#pragma once

// Turns fuzz input into settings and texts for the calendar's formatting and parsing.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/sys_locale.h"

namespace persian_calendar::fuzz {

// A short UTF-16 text; code units are drawn whole, so unpaired surrogates and NULs occur too.
inline std::u16string ConsumeText(FuzzedDataProvider& data, std::size_t maxLength) {
    const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, maxLength);
    std::u16string text;
    for (std::size_t i = 0; i < length && data.remaining_bytes() > 0; ++i) {
        // Mostly ASCII, where the pattern letters and digits live; now and then anything.
        text += data.ConsumeBool()
                    ? static_cast<char16_t>(data.ConsumeIntegral<std::uint8_t>() & 0x7F)
                    : data.ConsumeIntegral<char16_t>();
    }
    return text;
}

inline char16_t ConsumeSeparator(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return data.PickValueInArray({u'/', u':', u'.', u'-', u' ', u'\0'});
        default:
            return data.ConsumeIntegral<char16_t>();
    }
}

// The locale flags are process-wide: every input sets them afresh.
inline void ConsumeLocale(FuzzedDataProvider& data) {
    runtime::TSysLocale locale;
    locale.FarEast = data.ConsumeBool();
    if (data.ConsumeBool()) {
        for (unsigned c = 0x81; c <= 0x9F; ++c) {
            locale.LeadBytes.set(c);
        }
        locale.LeadBytes.set(data.ConsumeIntegral<std::uint8_t>());
    }
    runtime::SetSysLocale(locale);
}

inline void ConsumeSettings(FuzzedDataProvider& data, TPersianFormatSettings& settings) {
    settings.SetDateSeparator(ConsumeSeparator(data));
    settings.SetTimeSeparator(ConsumeSeparator(data));
    settings.SetDecimalSeparator(ConsumeSeparator(data));
    if (data.ConsumeBool()) {
        settings.SetShortDateFormat(ConsumeText(data, 24));
    }
    if (data.ConsumeBool()) {
        settings.SetLongDateFormat(ConsumeText(data, 24));
    }
    if (data.ConsumeBool()) {
        settings.SetShortTimeFormat(ConsumeText(data, 24));
    }
    if (data.ConsumeBool()) {
        settings.SetLongTimeFormat(ConsumeText(data, 24));
    }
    if (data.ConsumeBool()) {
        settings.SetTimeAMString(ConsumeText(data, 6));
        settings.SetTimePMString(ConsumeText(data, 6));
    }
    settings.SetTwoDigitYearCenturyWindow(data.ConsumeIntegral<Word>());
}

}  // namespace persian_calendar::fuzz
