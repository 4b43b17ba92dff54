// Small numeric helpers shared by the arithmetic, week and occurrence operations of
// TMyPersianDate. Internal: not part of the library's public headers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "persian_calendar/MyPersianDate.h"

namespace persian_calendar::detail {

inline constexpr double kMilliSecondsPerDay = 86400000.0;
// The tolerance of the comparisons: one millisecond, as a fraction of a day.
inline constexpr double kOneMilliSecond = 1.0 / kMilliSecondsPerDay;
inline constexpr runtime::Word kKeepComponent = 65535;

// A negative TDateTime counts its day toward zero and its time forward, so the raw value does
// not grow with elapsed time across 1899-12-30; the linear time does.
inline double LinearTime(runtime::TDateTime AValue) {
    if (AValue >= 0 || !std::isfinite(AValue)) {
        return AValue;
    }
    const double whole = std::trunc(AValue);
    return whole + std::fabs(AValue - whole);
}

inline runtime::TDateTime FromLinearTime(double ALinear) {
    if (!std::isfinite(ALinear)) {
        return ALinear;
    }
    const double whole = std::trunc(ALinear);
    const double frac = ALinear - whole;
    if (frac >= 0) {
        return ALinear;
    }
    return whole - 2 - frac;
}

// The day number that decoding uses: the value brought to the nearest millisecond (halves to
// even) and truncated toward zero. Using it wherever a weekday is paired with a day keeps both
// on the same day for values within half a millisecond of midnight. Beyond a billion days a
// double has no millisecond left to round, so plain truncation is the same day.
inline double SplitDayNumber(runtime::TDateTime AValue) {
    if (!(std::fabs(AValue) < 1e9)) {
        return std::trunc(AValue);
    }
    constexpr std::int64_t kPerDay = 86400000;
    const auto ms = static_cast<std::int64_t>(std::nearbyint(AValue * kMilliSecondsPerDay));
    return ms >= 0 ? static_cast<double>(ms / kPerDay) : -static_cast<double>((-ms) / kPerDay);
}

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
template <typename Int>
Int TruncSaturated(double AValue) {
    if (std::isnan(AValue)) {
        return 0;
    }
    constexpr double kMax = static_cast<double>(std::numeric_limits<Int>::max());
    constexpr double kMin = static_cast<double>(std::numeric_limits<Int>::min());
    if (AValue >= kMax) {
        return std::numeric_limits<Int>::max();
    }
    if (AValue <= kMin) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(AValue);
}

}  // namespace persian_calendar::detail
