/*
 * Converts between TDateTime values and calendar or clock fields. Decoding first rounds the whole
 * value to a millisecond in SplitDateTime, so date, weekday and time agree about a value that
 * rounds over midnight. Dates then pass through a day count from 1970-01-01, shifted by
 * kUnixToDateTime to or from the TDateTime day number. Encoding checks its fields first; the Try
 * forms report failure by result and the others throw.
 */
#include "runtime/date_time.h"

#include <cmath>

#include "runtime/e_convert_error.h"

namespace runtime {

namespace {

constexpr Word kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Far beyond any date that a 16-bit year can name, and well inside what int64 holds in ms.
constexpr double kMaxMagnitudeMs = 9.0e18;

// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kUnixToDateTime = -25569;

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day is the last day of its year and cannot shift
    // later months.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: 1 March gives 0, 29 February gives (153 * 11 + 2) / 5 +
    // 28 = 365.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing. On the last day of an era, 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool SplitDateTime(TDateTime Value, std::int64_t& Day, std::int32_t& MSecOfDay) {
    // nearbyint follows the current rounding mode, which is to-nearest-even by default.
    const double scaled = std::nearbyint(Value * static_cast<double>(kMSecsPerDay));
    // Written as a negated comparison so that NaN, which compares false, is rejected before the
    // integer cast.
    if (!(std::fabs(scaled) < kMaxMagnitudeMs)) {
        Day = 0;
        MSecOfDay = 0;
        return false;
    }
    const auto ms = static_cast<std::int64_t>(scaled);
    if (ms >= 0) {
        Day = ms / kMSecsPerDay;
        MSecOfDay = static_cast<std::int32_t>(ms % kMSecsPerDay);
    } else {
        // The day keeps the sign but the time does not: -1.25 becomes day -1 at 21600000 ms, which
        // is 06:00.
        Day = -(-ms / kMSecsPerDay);
        MSecOfDay = static_cast<std::int32_t>(-ms % kMSecsPerDay);
    }
    return true;
}

Word DayOfWeekOfDayNumber(std::int64_t Day) {
    std::int64_t r = (Day + 6) % 7;
    // The remainder takes the dividend's sign: day -7 gives -1, raised to 6, so the result is 7,
    // Saturday.
    if (r < 0)
        r += 7;
    return static_cast<Word>(1 + r);
}

Word DayOfWeek(TDateTime Value) {
    std::int64_t day = 0;
    std::int32_t ms = 0;
    SplitDateTime(Value, day, ms);
    return DayOfWeekOfDayNumber(day);
}

bool IsGregorianLeapYear(std::int64_t Year) {
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

unsigned DaysInGregorianMonth(std::int64_t Year, unsigned Month) {
    if (Month < 1 || Month > 12)
        return 0;
    return kMonthDays[IsGregorianLeapYear(Year) ? 1 : 0][Month - 1];
}

bool IsLeapYear(Word Year) {
    return IsGregorianLeapYear(Year);
}

Word DaysInAMonth(Word Year, Word Month) {
    return static_cast<Word>(DaysInGregorianMonth(Year, Month));
}

bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) {
    // The month is tested before its length is looked up. On failure Date keeps its old value.
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
        Day > DaysInAMonth(Year, Month))
        return false;
    Date = static_cast<double>(DaysFromCivil(Year, Month, Day) - kUnixToDateTime);
    return true;
}

TDateTime EncodeDate(Word Year, Word Month, Word Day) {
    TDateTime result = 0;
    if (!TryEncodeDate(Year, Month, Day, result))
        throw EConvertError(u"Invalid argument to date encode");
    return result;
}

bool DecodeDateFully(TDateTime Value, Word& Year, Word& Month, Word& Day, Word& DOW) {
    std::int64_t day = 0;
    std::int32_t ms = 0;
    // Day numbers of -693594 and below lie before 0001-01-01.
    if (!SplitDateTime(Value, day, ms) || day + kDateDelta <= 0) {
        Year = Month = Day = DOW = 0;
        return false;
    }
    DOW = DayOfWeekOfDayNumber(day);
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(day + kUnixToDateTime, y, m, d);
    Year = static_cast<Word>(y);  // years past 65535 wrap; outside the served range
    Month = static_cast<Word>(m);
    Day = static_cast<Word>(d);
    // False can also mean a common year; only the zeroed month and day tell a rejected value
    // apart.
    return IsLeapYear(Year);
}

void DecodeDate(TDateTime Value, Word& Year, Word& Month, Word& Day) {
    Word dow = 0;
    DecodeDateFully(Value, Year, Month, Day, dow);
}

bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time) {
    if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000)
        return false;
    // The sum stays below 86400000, so the fraction is below 1; 12:00 gives 43200000 / 86400000 =
    // 0.5.
    Time = static_cast<double>(Hour * 3600000 + Min * 60000 + Sec * 1000 + MSec) /
           static_cast<double>(kMSecsPerDay);
    return true;
}

TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec) {
    TDateTime result = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, result))
        throw EConvertError(u"Invalid argument to time encode");
    return result;
}

void DecodeTime(TDateTime Value, Word& Hour, Word& Min, Word& Sec, Word& MSec) {
    std::int64_t day = 0;
    std::int32_t ms = 0;
    // The result is ignored because a rejected value leaves ms at zero and so reads as midnight.
    SplitDateTime(Value, day, ms);
    const std::int32_t minutes = ms / 60000;
    const std::int32_t rest = ms % 60000;
    Hour = static_cast<Word>(minutes / 60);
    Min = static_cast<Word>(minutes % 60);
    Sec = static_cast<Word>(rest / 1000);
    MSec = static_cast<Word>(rest % 1000);
}

}  // namespace runtime
