// The calendar object, its settings and the arithmetic core: leap years, month lengths and the
// exact mapping between Solar Hijri dates and day numbers.

#include <cmath>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/date_time.h"
#include "runtime/format_settings.h"
#include "runtime/local_clock.h"
#include "runtime/unicode.h"

namespace persian_calendar {

namespace {

// Month lengths, common year first; indexed by the leap flag.
constexpr Word kMonthDays[2][12] = {{31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29},
                                    {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 30}};
// Indexed by the leap flag, like kMonthDays, whose rows add up to these two lengths.
constexpr Word kYearDays[2] = {365, 366};

// Bit k is set for each remainder k of a leap year divided by 33; remainder 32 lies outside.
constexpr std::uint32_t kLeapPattern = (1u << 1) | (1u << 5) | (1u << 9) | (1u << 13) | (1u << 17) |
                                       (1u << 22) | (1u << 26) | (1u << 30);
constexpr std::int64_t kDaysPerCycle = 12053;  // 33 years, 8 of them leap
constexpr std::int64_t kEpoch = -466699;       // day number of 1/1/1

// The test r < 32 comes first because shifting a 32-bit value by 32 is undefined. For example 1403
// % 33 is 17, whose bit is set, so 1403 is leap; 1404 leaves 18 and is common.
constexpr bool LeapByRule(Word year) {
    const Word r = year % 33;
    return r < 32 && ((kLeapPattern >> r) & 1u) != 0;
}

// Days of the cycle positions 1..p, for p = 0..33: the closed form of the year walks below.
constexpr auto kCycleDaysBefore = [] {
    // Entry 0 stays zero, so an entry can be read as the days before position p + 1: entry 1 is
    // 366 because position 1 is leap, and entry 2 is 731.
    std::array<std::int32_t, 34> table{};
    for (Word p = 1; p <= 33; ++p)
        table[p] = table[p - 1] + kYearDays[LeapByRule(p) ? 1 : 0];
    return table;
}();
// Ties the table to the constant: if the leap pattern and the cycle length ever disagree, the
// build stops instead of dates drifting from one cycle to the next.
static_assert(kCycleDaysBefore[33] == kDaysPerCycle);

// Days before month m (1..12), by leap flag.
constexpr auto kMonthStart = [] {
    // The index is the month less one: entry 0 is 0 for month 1, entry 6 is 186 for month 7, and
    // entry 12 holds the whole year, 365 or 366.
    std::array<std::array<Word, 13>, 2> table{};
    for (int leap = 0; leap < 2; ++leap)
        for (int m = 1; m <= 12; ++m)
            table[leap][m] = table[leap][m - 1] + kMonthDays[leap][m - 1];
    return table;
}();

void ZeroDate(Word& Year, Word& Month, Word& Day, Word& DOW) {
    Year = Month = Day = DOW = 0;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

TMyPersianDate::TMyPersianDate(runtime::TComponent* AOwner)
    : runtime::TComponent(AOwner), FVersion(u"1") {
    // The settings object must exist before ApplyDefaultFormatSettings runs below, since that
    // method dereferences it. The handler captures this, so it must not outlive the calendar; the
    // calendar owns the settings for that reason.
    FFormatSettings = std::make_unique<TPersianFormatSettings>(this);
    FFormatSettings->SetOnChange(
        [this](runtime::TObject* Sender) { FormatSettingsChanged(Sender); });
    // A lower bound of 1 keeps year 0 out of the encoding, where Year - 1 would wrap to 65535 in a
    // Word.
    FMinYear = 1;
    FMaxYear = 9999;
    FWeekRule = WrFullWeek;
    // Belongs to WrFullWeek above; SetWeekRule changes the two fields together, and they must stay
    // in step.
    FMinWeekDays = 7;
    FWeekStartDay = 7;
    // The mean year of the 33-year cycle, 12053 / 33. It suits estimates of a span only; the
    // encoding and decoding below count whole days.
    FApproxDaysPerYear = 365.24242424;
    FApproxDaysPerMonth = FApproxDaysPerYear / 12;
    FUpdateCount = 0;
    ApplyDefaultFormatSettings();
}

TMyPersianDate::~TMyPersianDate() {
    FFormatSettings.reset();
}

// Gives a new object with the constructor's defaults; the settings, year range and week rule of
// this one are not carried over.
std::unique_ptr<TMyPersianDate> TMyPersianDate::CreateOfSameClass() const {
    return std::make_unique<TMyPersianDate>();
}

// Writes the defaults through the setters of the settings object. A second call restores them,
// because the name lists are emptied before they are filled.
void TMyPersianDate::ApplyDefaultFormatSettings() {
    TPersianFormatSettings& s = *FFormatSettings;
    s.SetDecimalSeparator(u'.');
    s.SetDateSeparator(u'/');
    s.SetTimeSeparator(u':');
    s.SetShortDateFormat(u"yyyy/MM/dd");
    s.SetLongDateFormat(u"yyyy/MM/dd");
    s.SetTimeAMString(u"\u0642.\u0638");
    s.SetTimePMString(u"\u0628.\u0638");
    s.SetShortTimeFormat(u"hh:mm AMPM");
    s.SetLongTimeFormat(u"hh:mm:ss AMPM");
    static constexpr const char16_t* kMonthNames[12] = {
        u"\u0641\u0631\u0648\u0631\u062F\u064A\u0646",        // Farvardin
        u"\u0627\u0631\u062F\u064A\u0628\u0647\u0634\u062A",  // Ordibehesht
        u"\u062E\u0631\u062F\u0627\u062F",                    // Khordad
        u"\u062A\u064A\u0631",                                // Tir
        u"\u0645\u0631\u062F\u0627\u062F",                    // Mordad
        u"\u0634\u0647\u0631\u064A\u0648\u0631",              // Shahrivar
        u"\u0645\u0647\u0631",                                // Mehr
        u"\u0622\u0628\u0627\u0646",                          // Aban
        u"\u0622\u0630\u0631",                                // Azar
        u"\u062F\u064A",                                      // Dey
        u"\u0628\u0647\u0645\u0646",                          // Bahman
        u"\u0627\u0633\u0641\u0646\u062F",                    // Esfand
    };
    // Both day lists run from Sunday to Saturday and must keep the same order, so that one index
    // finds the short and the long name of a day.
    static constexpr const char16_t* kShortDayNames[7] = {
        u"\u064A", u"\u062F", u"\u0633", u"\u0686", u"\u067E", u"\u062C", u"\u0634"};
    static constexpr const char16_t* kLongDayNames[7] = {
        u"\u064A\u06A9\u0634\u0646\u0628\u0647",              // Sunday
        u"\u062F\u0648\u0634\u0646\u0628\u0647",              // Monday
        u"\u0633\u0647 \u0634\u0646\u0628\u0647",             // Tuesday (with a plain space)
        u"\u0686\u0647\u0627\u0631\u0634\u0646\u0628\u0647",  // Wednesday
        u"\u067E\u0646\u062C\u0634\u0646\u0628\u0647",        // Thursday
        u"\u062C\u0645\u0639\u0647",                          // Friday
        u"\u0634\u0646\u0628\u0647",                          // Saturday
    };
    s.ShortMonthNames()->Clear();
    for (const char16_t* name : kMonthNames)
        s.ShortMonthNames()->Add(name);
    s.LongMonthNames()->Clear();
    for (const char16_t* name : kMonthNames)
        s.LongMonthNames()->Add(name);
    s.ShortDayNames()->Clear();
    for (const char16_t* name : kShortDayNames)
        s.ShortDayNames()->Add(name);
    s.LongDayNames()->Clear();
    for (const char16_t* name : kLongDayNames)
        s.LongDayNames()->Add(name);
    s.SetTwoDigitYearCenturyWindow(50);
}

// ---- Properties -----------------------------------------------------------------------------

void TMyPersianDate::SetVersion(const std::u16string&) {}

// The content is assigned into the object this calendar already owns, so FFormatSettings itself is
// not replaced. The event follows on each call, even when the new content equals the old.
void TMyPersianDate::SetFormatSettings(const runtime::TPersistent* Value) {
    FFormatSettings->Assign(Value);
    if (FOnFormatChanged)
        FOnFormatChanged(this);
}

void TMyPersianDate::SetWeekRule(TPersianWeekRule Value) {
    // A value outside the three rules would leave FMinWeekDays without a meaning; it is ignored.
    if (Value == FWeekRule || Value > WrOneDayWeek)
        return;
    FWeekRule = Value;
    switch (Value) {
        case WrFullWeek:
            FMinWeekDays = 7;
            break;
        case WrFourDayWeek:
            FMinWeekDays = 4;
            break;
        case WrOneDayWeek:
            FMinWeekDays = 1;
            break;
    }
    FormatSettingsChanged(this);
}

// A number outside 1..7 is ignored without an error, so the field keeps its last valid day.
void TMyPersianDate::SetWeekStartDay(Word Value) {
    if (Value == FWeekStartDay || Value < 1 || Value > 7)
        return;
    FWeekStartDay = Value;
    FormatSettingsChanged(this);
}

void TMyPersianDate::BeginUpdateSettings() {
    ++FUpdateCount;
}

// Stops at zero, so a call without a matching BeginUpdateSettings does not take the counter below
// it.
void TMyPersianDate::EndUpdateSettings() {
    if (FUpdateCount > 0)
        --FUpdateCount;
}

// Deliberately inert: individual setting changes raise no event (only writing FormatSettings
// does), and nothing reads the update counter.
void TMyPersianDate::FormatSettingsChanged(runtime::TObject*) {}

// ---- Overridable operations -----------------------------------------------------------------

bool TMyPersianDate::IsLeapYear(Word Year) const {
    return LeapByRule(Year);
}

Word TMyPersianDate::DaysInAYear(Word AYear) const {
    return kYearDays[IsLeapYear(AYear) ? 1 : 0];
}

// A month outside 1..12 yields 0 rather than an index outside the table. IsValidDate gains from
// this, as no day from 1 up fits into a month of length 0.
Word TMyPersianDate::DaysInAMonth(Word AYear, Word AMonth) const {
    if (AMonth < 1 || AMonth > 12)
        return 0;
    return kMonthDays[IsLeapYear(AYear) ? 1 : 0][AMonth - 1];
}

Word TMyPersianDate::MonthsInAYear(Word) const {
    return 12;
}

Word TMyPersianDate::CurrentYear() const {
    Word year = 0, month = 0, day = 0;
    DecodeDate(runtime::Date(), year, month, day);
    return year;
}

// Turns a date into a day number by adding whole 33-year cycles, the years since the last full
// cycle, the months before this one and the day. For 1403/1/1 the 1402 years before make 42 cycles
// and 16 years: 506226 + 5844 + 0 + 1 = 512071, and adding kEpoch - 1 gives 45371. Date is left
// untouched when the result is false.
bool TMyPersianDate::TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) const {
    if (HasBaseRules()) {
        // The closed form of the steps below, with this class's own leap rule.
        const int leap = LeapByRule(Year) ? 1 : 0;
        // The month is tested before the day because the last test uses it as an index into
        // kMonthDays.
        if (Year < FMinYear || Year > FMaxYear || Month < 1 || Month > 12 || Day < 1 ||
            Day > kMonthDays[leap][Month - 1])
            return false;
        const Word before = static_cast<Word>(Year - 1);
        const std::int64_t days = static_cast<std::int64_t>(before / 33) * kDaysPerCycle +
                                  kCycleDaysBefore[before % 33] + kMonthStart[leap][Month - 1] +
                                  Day;
        // Day counts from 1 while kEpoch is already the number of day 1, hence the - 1: 1/1/1 must
        // come out as kEpoch itself.
        Date = static_cast<TDateTime>(days + kEpoch - 1);
        return true;
    }
    // This path serves a replaced leap rule, so it asks IsLeapYear and not LeapByRule. Month
    // lengths still come from the table, chosen by that answer.
    const int leap = IsLeapYear(Year) ? 1 : 0;
    if (Year < FMinYear || Year > FMaxYear || Month == 0 || Month > 12 || Day == 0 ||
        Day > kMonthDays[leap][Month - 1])
        return false;
    std::int64_t n = Day;
    for (Word m = 1; m < Month; ++m)
        n += kMonthDays[leap][m - 1];
    const Word before = static_cast<Word>(Year - 1);
    const Word q = before / 33;
    const Word r = before % 33;
    // IsLeapYear is asked about cycle positions 1..r, not about the actual years, and full cycles
    // count as kDaysPerCycle. A replaced rule therefore has to repeat every 33 years with 8 leap
    // years to agree with this sum. When r is 0 the loop does not run.
    for (Word k = r; k >= 1; --k)
        n += IsLeapYear(k) ? 366 : 365;
    Date = static_cast<TDateTime>(static_cast<std::int64_t>(q) * kDaysPerCycle + n + kEpoch - 1);
    return true;
}

// The inverse of TryEncodeDate, with the weekday in addition. The result tells whether the year is
// leap, not whether decoding worked: false also comes back for a common year, and a value without
// a date is recognised by its zero fields.
bool TMyPersianDate::DecodeDateFully(TDateTime DateTime, Word& Year, Word& Month, Word& Day,
                                     Word& DOW) const {
    std::int64_t d = 0;
    std::int32_t ms = 0;
    // A value that is not a number or lies far beyond any 16-bit year has no date.
    if (!runtime::SplitDateTime(DateTime, d, ms)) {
        ZeroDate(Year, Month, Day, DOW);
        return false;
    }
    // Set ahead of the epoch test, yet a day before kEpoch still ends with all four outputs at
    // zero.
    DOW = runtime::DayOfWeekOfDayNumber(d);
    if (d < kEpoch) {
        ZeroDate(Year, Month, Day, DOW);
        return false;
    }
    // Counts days from 1/1/1 as 0. The test above keeps t from being negative, so the division and
    // remainder round down. Day 45371 gives t = 512070, q = 42 and r = 5844, with y starting at
    // 1387, the first year of that cycle.
    const std::int64_t t = d - kEpoch;
    const std::int64_t q = t / kDaysPerCycle;
    std::int64_t r = t % kDaysPerCycle;
    // Years are 16-bit: beyond year 65535 they wrap, outside the range the library serves.
    Word y = static_cast<Word>(static_cast<std::uint64_t>(q) * 33 + 1);
    int leap = 0;
    if (HasBaseRules()) {
        // The year walk in closed form: r / 365 overshoots the position by at most one.
        std::int64_t p = r / 365;
        // The last eight days of a cycle, r from 12045 to 12052, divide to 33 although the last
        // position is 32.
        if (p > 32)
            p = 32;
        // With r = 5844, p = 16 and the table holds exactly 5844, so p stays and the year is 1387
        // + 16 = 1403. One day earlier, 5843 also divides to 16 but lies below 5844, so p drops to
        // 15 and the year is 1402.
        if (kCycleDaysBefore[p] > r)
            --p;
        r -= kCycleDaysBefore[p];
        y = static_cast<Word>(y + p);
        leap = LeapByRule(y) ? 1 : 0;
        // Months 1 to 6 have 31 days, 7 to 12 have 30 (the last one 29 in a common year).
        Word month = 0;
        // The first six months fill days 0..185. So r = 185 gives month 6, day 31, and r = 186
        // gives month 7, day 1; the final day of a leap year, r = 365, gives month 12, day 30.
        if (r < 186) {
            month = static_cast<Word>(r / 31 + 1);
            r -= (month - 1) * 31;
        } else {
            // r is at most 365, so this stops at month 12 as the walk below does.
            month = static_cast<Word>((r - 186) / 30 + 7);
            r -= 186 + (month - 7) * 30;
        }
        Year = y;
        Month = month;
        Day = static_cast<Word>(r + 1);
        return leap != 0;
    }
    // Walks the cycle positions as TryEncodeDate does for a replaced rule, taking off one year
    // length at a time until r falls inside a year. Both walks must ask IsLeapYear about the same
    // positions, or a date would not survive a round trip.
    for (Word i = 1; i <= 33; ++i) {
        const std::int64_t length = IsLeapYear(i) ? 366 : 365;
        if (r < length)
            break;
        r -= length;
        ++y;
    }
    // Asked again for the actual year, since the walk only saw its position within the cycle.
    leap = IsLeapYear(y) ? 1 : 0;
    // The walk stops at month 12 even where a replaced rule leaves more days than the year has.
    Word month = 1;
    while (month < 12 && r >= kMonthDays[leap][month - 1]) {
        r -= kMonthDays[leap][month - 1];
        ++month;
    }
    Year = y;
    Month = month;
    Day = static_cast<Word>(r + 1);
    return leap != 0;
}

// ---- Lengths --------------------------------------------------------------------------------

bool TMyPersianDate::IsInLeapYear(TDateTime AValue) const {
    Word y = 0, m = 0, d = 0;
    DecodeDate(AValue, y, m, d);
    return IsLeapYear(y);
}

Word TMyPersianDate::DaysInYear(TDateTime AValue) const {
    Word y = 0, m = 0, d = 0;
    DecodeDate(AValue, y, m, d);
    return DaysInAYear(y);
}

// Gives 0 for a value without a date, because month 0 has no length in DaysInAMonth.
Word TMyPersianDate::DaysInMonth(TDateTime AValue) const {
    Word y = 0, m = 0, d = 0;
    DecodeDate(AValue, y, m, d);
    return DaysInAMonth(y, m);
}

Word TMyPersianDate::MonthsInYear(TDateTime AValue) const {
    Word y = 0, m = 0, d = 0;
    DecodeDate(AValue, y, m, d);
    return MonthsInAYear(y);
}

// ---- Dates ----------------------------------------------------------------------------------

TDateTime TMyPersianDate::EncodeDate(Word Year, Word Month, Word Day) const {
    TDateTime result = 0;
    if (!TryEncodeDate(Year, Month, Day, result))
        throw InvalidDateEncodeError();
    return result;
}

// Drops the weekday and the leap flag. It does not throw for a value without a date, so callers
// that care must look for a zero year, month and day.
void TMyPersianDate::DecodeDate(TDateTime DateTime, Word& Year, Word& Month, Word& Day) const {
    Word dow = 0;
    DecodeDateFully(DateTime, Year, Month, Day, dow);
}

// ---- Times ----------------------------------------------------------------------------------

bool TMyPersianDate::TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec,
                                   TDateTime& Time) const {
    return runtime::TryEncodeTime(Hour, Min, Sec, MSec, Time);
}

TDateTime TMyPersianDate::EncodeTime(Word Hour, Word Min, Word Sec, Word MSec) const {
    TDateTime result = 0;
    if (!runtime::TryEncodeTime(Hour, Min, Sec, MSec, result))
        throw InvalidTimeEncodeError();
    return result;
}

void TMyPersianDate::DecodeTime(TDateTime DateTime, Word& Hour, Word& Min, Word& Sec,
                                Word& MSec) const {
    runtime::DecodeTime(DateTime, Hour, Min, Sec, MSec);
}

// ---- Date-times -----------------------------------------------------------------------------

bool TMyPersianDate::TryEncodeDateTime(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute,
                                       Word ASecond, Word AMilliSecond, TDateTime& AValue) const {
    // The date goes straight into AValue, so a later failure of the time leaves the bare date
    // there. Read AValue only after a true result.
    if (!TryEncodeDate(AYear, AMonth, ADay, AValue))
        return false;
    // The time is a fraction of a day: 06:00 is 0.25, which makes 2.25 on day 2 and -2.25 on day
    // -2.
    TDateTime time = 0;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, time))
        return false;
    // A negative day keeps its time of day counted forward from midnight.
    AValue = AValue >= 0 ? AValue + time : AValue - time;
    return true;
}

TDateTime TMyPersianDate::EncodeDateTime(Word AYear, Word AMonth, Word ADay, Word AHour,
                                         Word AMinute, Word ASecond, Word AMilliSecond) const {
    // The error text is composed with a base of 0, so a field passed as 65535 shows as a question
    // mark in the message.
    TDateTime result = 0;
    if (!TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond, result))
        throw InvalidDateTimeError(
            ComposeDateTimeText(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond, 0));
    return result;
}

void TMyPersianDate::DecodeDateTime(TDateTime AValue, Word& AYear, Word& AMonth, Word& ADay,
                                    Word& AHour, Word& AMinute, Word& ASecond,
                                    Word& AMilliSecond) const {
    DecodeDate(AValue, AYear, AMonth, ADay);
    DecodeTime(AValue, AHour, AMinute, ASecond, AMilliSecond);
}

// Builds text for a message from fields that may be out of range, so nothing is validated or
// padded. The value 65535 marks a field as not given: it is filled from ABase, or shown as ? when
// ABase is 0. With / : and . as separators, 1403, 13, 65535, 10, 0, 0, 0 on base 0 reads
// "1403/13/? 10:0:0.0".
std::u16string TMyPersianDate::ComposeDateTimeText(Word AYear, Word AMonth, Word ADay, Word AHour,
                                                   Word AMinute, Word ASecond, Word AMilliSecond,
                                                   TDateTime ABase) const {
    Word base[7] = {};
    DecodeDate(ABase, base[0], base[1], base[2]);
    DecodeTime(ABase, base[3], base[4], base[5], base[6]);
    const Word requested[7] = {AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond};
    // The separators come from the runtime's global settings, not from this object's
    // FFormatSettings.
    const runtime::TFormatSettings& global = runtime::FormatSettings();
    const char16_t separators[6] = {
        global.DateSeparator, global.DateSeparator, u' ',
        global.TimeSeparator, global.TimeSeparator, global.DecimalSeparator};
    std::u16string text;
    for (int i = 0; i < 7; ++i) {
        if (requested[i] != 65535)
            text += runtime::IntToStr(requested[i]);
        else if (ABase != 0)
            text += runtime::IntToStr(base[i]);
        else
            text += u'?';
        if (i < 6)
            text += separators[i];
    }
    return text;
}

// ---- Day of the year ------------------------------------------------------------------------

bool TMyPersianDate::IsValidDateDay(Word AYear, Word ADayOfYear) const {
    return AYear >= FMinYear && AYear <= FMaxYear && ADayOfYear >= 1 &&
           ADayOfYear <= DaysInAYear(AYear);
}

bool TMyPersianDate::TryEncodeDateDay(Word AYear, Word ADayOfYear, TDateTime& AValue) const {
    if (!IsValidDateDay(AYear, ADayOfYear))
        return false;
    // The check above has confirmed the year, so EncodeDate accepts its first day. Day 1 is that
    // first day itself, hence the - 1: day 187 lands on 7/1.
    AValue = EncodeDate(AYear, 1, 1) + ADayOfYear - 1;
    return true;
}

TDateTime TMyPersianDate::EncodeDateDay(Word AYear, Word ADayOfYear) const {
    TDateTime result = 0;
    if (!TryEncodeDateDay(AYear, ADayOfYear, result))
        throw InvalidDateDayError(AYear, ADayOfYear);
    return result;
}

void TMyPersianDate::DecodeDateDay(TDateTime AValue, Word& AYear, Word& ADayOfYear) const {
    Word month = 0, day = 0;
    DecodeDate(AValue, AYear, month, day);
    // Counted on the day that the value falls on, not on the raw value: the time of a day before
    // 1899-12-30 lies below its day number, and would lose a day.
    std::int64_t day_number = 0;
    std::int32_t ms = 0;
    runtime::SplitDateTime(AValue, day_number, ms);
    // EncodeDate throws for a year outside FMinYear..FMaxYear, so this method can throw although
    // DecodeDate does not. With the default minimum of 1, that includes the year 0 of a value
    // without a date.
    const auto first = static_cast<std::int64_t>(EncodeDate(AYear, 1, 1));
    ADayOfYear = static_cast<Word>(day_number - first + 1);
}

// ---- Validity -------------------------------------------------------------------------------

bool TMyPersianDate::IsValidDate(Word AYear, Word AMonth, Word ADay) const {
    return AYear >= FMinYear && AYear <= FMaxYear && AMonth >= 1 &&
           AMonth <= MonthsInAYear(AYear) && ADay >= 1 && ADay <= DaysInAMonth(AYear, AMonth);
}

bool TMyPersianDate::IsValidTime(Word AHour, Word AMinute, Word ASecond, Word AMilliSecond) const {
    // Midnight at the end of a day may be written as 24:00:00.000; one millisecond later,
    // 24:00:00.001, is refused.
    if (AHour == 24 && AMinute == 0 && ASecond == 0 && AMilliSecond == 0)
        return true;
    return AHour < 24 && AMinute < 60 && ASecond < 60 && AMilliSecond < 1000;
}

bool TMyPersianDate::IsValidDateTime(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute,
                                     Word ASecond, Word AMilliSecond) const {
    return IsValidDate(AYear, AMonth, ADay) && IsValidTime(AHour, AMinute, ASecond, AMilliSecond);
}

// ---- Week days, whole days and today --------------------------------------------------------

Word TMyPersianDate::DayOfWeek(TDateTime DateTime) const {
    return runtime::DayOfWeek(DateTime);
}

// Throws the date encode error for an invalid date, since the weekday is read from the encoded
// value.
Word TMyPersianDate::DayOfWeek(Word AYear, Word AMonth, Word ADay) const {
    return DayOfWeek(EncodeDate(AYear, AMonth, ADay));
}

// Rounds toward zero because the time of a negative day is stored away from zero: -2.25 belongs to
// day -2, where rounding down would give -3.
TDateTime TMyPersianDate::DateOf(TDateTime AValue) const {
    return std::trunc(AValue);
}

// Keeps the sign of the value, so -2.25 gives -0.25. DecodeTime is the way to get clock fields.
TDateTime TMyPersianDate::TimeOf(TDateTime AValue) const {
    return AValue - std::trunc(AValue);
}

// Goes by the decoded hour rather than the fraction, which may be negative; noon itself counts as
// PM.
bool TMyPersianDate::IsPM(TDateTime AValue) const {
    Word hour = 0, min = 0, sec = 0, msec = 0;
    DecodeTime(AValue, hour, min, sec, msec);
    return hour >= 12;
}

TDateTime TMyPersianDate::Today() const {
    return runtime::Date();
}

TDateTime TMyPersianDate::Yesterday() const {
    return Today() - 1;
}

TDateTime TMyPersianDate::Tomorrow() const {
    return Today() + 1;
}

bool TMyPersianDate::IsToday(TDateTime AValue) const {
    return IsSameDay(AValue, Today());
}

// Both -0.25 and 0.25 truncate to zero and so share day 0. A value that is not a number equals
// nothing, itself included, and gives false.
bool TMyPersianDate::IsSameDay(TDateTime AValue, TDateTime ABasis) const {
    // Truncated doubles compare as the 64-bit day numbers do, without overflow for odd values.
    return std::trunc(AValue) == std::trunc(ABasis);
}

}  // namespace persian_calendar
