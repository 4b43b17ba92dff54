/*
 * Supplies the current local time from one replaceable source and encodes it as a TDateTime. Now
 * and Date go through GetLocalTime, which calls the function held in a static when one is set and
 * otherwise reads the machine's clock; SetLocalClock swaps that function without taking a lock.
 */
#include "runtime/local_clock.h"

#include <chrono>
#include <ctime>

#include "runtime/date_time.h"

namespace runtime {

namespace {

TLocalClock& Replacement() {
    static TLocalClock clock;
    return clock;
}

TSystemTime MachineLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // The cast rounds toward zero: 1.5 seconds before 1970 gives -1 and -500 ms, corrected below
    // to second -2 and 500 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
    std::time_t t = static_cast<std::time_t>(seconds.count());
    if (ms < 0) {  // before 1970: the second is the one before
        ms += 1000;
        --t;
    }
    std::tm local{};
    localtime_r(&t, &local);
    TSystemTime st;
    st.Year = static_cast<Word>(local.tm_year + 1900);
    st.Month = static_cast<Word>(local.tm_mon + 1);
    st.Day = static_cast<Word>(local.tm_mday);
    st.Hour = static_cast<Word>(local.tm_hour);
    st.Minute = static_cast<Word>(local.tm_min);
    // A leap second reads as the last second of its minute.
    st.Second = static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec);
    st.MilliSecond = static_cast<Word>(ms);
    return st;
}

}  // namespace

TSystemTime GetLocalTime() {
    const TLocalClock& clock = Replacement();
    return clock ? clock() : MachineLocalTime();
}

TLocalClock SetLocalClock(TLocalClock Clock) {
    TLocalClock previous = std::move(Replacement());
    Replacement() = std::move(Clock);
    return previous;
}

TDateTime Date() {
    const TSystemTime st = GetLocalTime();
    return EncodeDate(st.Year, st.Month, st.Day);
}

TDateTime Now() {
    // One reading serves both parts, so midnight cannot fall between them.
    const TSystemTime st = GetLocalTime();
    const TDateTime date = EncodeDate(st.Year, st.Month, st.Day);
    const TDateTime time = EncodeTime(st.Hour, st.Minute, st.Second, st.MilliSecond);
    // For negative dates the time counts away from zero: noon on day -2 is -2.5.
    return date >= 0 ? date + time : date - time;
}

}  // namespace runtime
