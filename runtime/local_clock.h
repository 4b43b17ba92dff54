#pragma once

#include <functional>

#include "runtime/types.h"

namespace runtime {

// A local date and time of the Gregorian calendar, as the machine's clock gives it.
struct TSystemTime {
    Word Year = 0;
    Word Month = 0;
    Word Day = 0;
    Word Hour = 0;
    Word Minute = 0;
    Word Second = 0;
    Word MilliSecond = 0;
};

using TLocalClock = std::function<TSystemTime()>;

// The machine's current local date and time, or what a replaced clock says.
TSystemTime GetLocalTime();
// Replaces the clock; an empty function puts the machine's clock back. Returns the previous one
// (empty when it was the machine's).
TLocalClock SetLocalClock(TLocalClock Clock);

// The current local date and time, and the local date alone, as TDateTime.
TDateTime Now();
TDateTime Date();

// Replaces the clock for the life of the object (for tests): a fixed time or any function.
class ScopedLocalClock {
public:
    explicit ScopedLocalClock(TLocalClock Clock) : FSaved(SetLocalClock(std::move(Clock))) {}
    explicit ScopedLocalClock(const TSystemTime& Fixed)
        : ScopedLocalClock(TLocalClock([Fixed] { return Fixed; })) {}
    ~ScopedLocalClock() { SetLocalClock(std::move(FSaved)); }
    ScopedLocalClock(const ScopedLocalClock&) = delete;
    ScopedLocalClock& operator=(const ScopedLocalClock&) = delete;

private:
    TLocalClock FSaved;
};

}  // namespace runtime
