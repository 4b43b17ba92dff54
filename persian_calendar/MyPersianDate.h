#pragma once

// The Persian (Solar Hijri) calendar library: one class, TMyPersianDate, over the shared
// TDateTime, with its own format settings.

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "persian_calendar/convert_errors.h"
#include "persian_calendar/persian_format_settings.h"
#include "persian_calendar/persian_string_list.h"
#include "runtime/component.h"
#include "runtime/persistent.h"
#include "runtime/types.h"

namespace persian_calendar {

using runtime::TDateTime;
using runtime::Word;

// How a week cut by the start or end of a year or month is counted.
enum TPersianWeekRule : std::uint8_t {
    WrFullWeek = 0,     // only whole weeks count
    WrFourDayWeek = 1,  // a week counts where at least four of its days lie
    WrOneDayWeek = 2,   // a week counts where any of its days lies
};

// The calendar. It owns its format settings. As a TComponent it may be given an owner, which
// then destroys it (create it with new in that case); without one, whoever created it owns it.
//
// Seven operations are virtual (TryEncodeDate, DecodeDateFully, CurrentYear, IsLeapYear,
// DaysInAYear, DaysInAMonth, MonthsInAYear) and every operation of the library reaches them
// through the object, so that a derived class changes them everywhere. Encoding and decoding take
// a closed-form path only while the object is exactly a TMyPersianDate; an object of a derived
// class always takes the step-by-step path that asks its own IsLeapYear.
class TMyPersianDate : public runtime::TComponent {
public:
    explicit TMyPersianDate(runtime::TComponent* AOwner = nullptr);
    ~TMyPersianDate() override;

    // A new calendar of this object's own class, without an owner and in its default settings.
    // The stored predicates of the format settings compare with it; a derived class whose
    // defaults differ overrides it.
    virtual std::unique_ptr<TMyPersianDate> CreateOfSameClass() const;

    std::u16string ClassName() const override { return u"TMyPersianDate"; }

    // ---- Properties ----------------------------------------------------------------------

    // Always "1"; writes are ignored.
    const std::u16string& Version() const { return FVersion; }
    void SetVersion(const std::u16string& Value);
    // The owned settings; writing copies Source into them (the object stays the same) and then
    // raises OnFormatChanged once. Anything but format settings fails with "Cannot assign".
    TPersianFormatSettings* FormatSettings() { return FFormatSettings.get(); }
    const TPersianFormatSettings* FormatSettings() const { return FFormatSettings.get(); }
    void SetFormatSettings(const runtime::TPersistent* Value);
    TPersianWeekRule WeekRule() const { return FWeekRule; }
    void SetWeekRule(TPersianWeekRule Value);
    // 1 = Sunday ... 7 = Saturday; other values are ignored.
    Word WeekStartDay() const { return FWeekStartDay; }
    void SetWeekStartDay(Word Value);
    const runtime::TNotifyEvent& OnFormatChanged() const { return FOnFormatChanged; }
    void SetOnFormatChanged(runtime::TNotifyEvent Value) { FOnFormatChanged = std::move(Value); }
    double ApproxDaysPerYear() const { return FApproxDaysPerYear; }
    void SetApproxDaysPerYear(double Value) { FApproxDaysPerYear = Value; }
    double ApproxDaysPerMonth() const { return FApproxDaysPerMonth; }
    void SetApproxDaysPerMonth(double Value) { FApproxDaysPerMonth = Value; }

    // The smallest number of days a cut week needs inside a year or month: 7, 4 or 1.
    Word MinWeekDays() const { return FMinWeekDays; }
    Word MinYear() const { return FMinYear; }
    Word MaxYear() const { return FMaxYear; }

    void BeginUpdateSettings();
    void EndUpdateSettings();
    std::int32_t UpdateCount() const { return FUpdateCount; }

    // ---- Overridable operations ----------------------------------------------------------

    virtual bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) const;
    // Gives zeros and false for a value before 1/1/1; otherwise returns whether the decoded
    // year is a leap year. DOW is 1 = Sunday ... 7 = Saturday.
    virtual bool DecodeDateFully(TDateTime DateTime, Word& Year, Word& Month, Word& Day,
                                 Word& DOW) const;
    // The Persian year of the machine's current local date.
    virtual Word CurrentYear() const;
    virtual bool IsLeapYear(Word Year) const;
    virtual Word DaysInAYear(Word AYear) const;
    // AMonth must be 1..12; any other month gives 0.
    virtual Word DaysInAMonth(Word AYear, Word AMonth) const;
    virtual Word MonthsInAYear(Word AYear) const;

    // ---- Day numbers, encoding and validation --------------------------------------------

    bool IsInLeapYear(TDateTime AValue) const;
    Word DaysInYear(TDateTime AValue) const;
    Word DaysInMonth(TDateTime AValue) const;
    Word MonthsInYear(TDateTime AValue) const;

    TDateTime EncodeDate(Word Year, Word Month, Word Day) const;
    void DecodeDate(TDateTime DateTime, Word& Year, Word& Month, Word& Day) const;

    bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time) const;
    TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec) const;
    void DecodeTime(TDateTime DateTime, Word& Hour, Word& Min, Word& Sec, Word& MSec) const;

    bool TryEncodeDateTime(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute,
                           Word ASecond, Word AMilliSecond, TDateTime& AValue) const;
    TDateTime EncodeDateTime(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute,
                             Word ASecond, Word AMilliSecond) const;
    void DecodeDateTime(TDateTime AValue, Word& AYear, Word& AMonth, Word& ADay, Word& AHour,
                        Word& AMinute, Word& ASecond, Word& AMilliSecond) const;

    bool TryEncodeDateDay(Word AYear, Word ADayOfYear, TDateTime& AValue) const;
    TDateTime EncodeDateDay(Word AYear, Word ADayOfYear) const;
    void DecodeDateDay(TDateTime AValue, Word& AYear, Word& ADayOfYear) const;

    bool IsValidDate(Word AYear, Word AMonth, Word ADay) const;
    // Also true for 24:00:00.000, the end of a day.
    bool IsValidTime(Word AHour, Word AMinute, Word ASecond, Word AMilliSecond) const;
    bool IsValidDateTime(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute, Word ASecond,
                         Word AMilliSecond) const;
    bool IsValidDateDay(Word AYear, Word ADayOfYear) const;

    Word DayOfWeek(TDateTime DateTime) const;
    Word DayOfWeek(Word AYear, Word AMonth, Word ADay) const;

    TDateTime DateOf(TDateTime AValue) const;
    TDateTime TimeOf(TDateTime AValue) const;
    bool IsPM(TDateTime AValue) const;
    TDateTime Today() const;
    TDateTime Yesterday() const;
    TDateTime Tomorrow() const;
    bool IsToday(TDateTime AValue) const;
    bool IsSameDay(TDateTime AValue, TDateTime ABasis) const;

    // The text that "'%s' is not a valid date and time" shows for a failed encode or recode:
    // each requested component, or for 65535 the one decoded from ABase (when ABase is not 0)
    // or "?", joined with the process-wide date, time and decimal separators.
    std::u16string ComposeDateTimeText(Word AYear, Word AMonth, Word ADay, Word AHour, Word AMinute,
                                       Word ASecond, Word AMilliSecond, TDateTime ABase) const;

    // Formatting
    //
    // The pattern language of letters and counts, over Solar Hijri date parts; names, separators,
    // AM/PM texts and nested patterns come from FormatSettings(). The result holds at most 256
    // code units; whatever goes beyond is dropped. An empty Format means "C".
    std::u16string FormatDateTime(const std::u16string& Format, TDateTime DateTime) const;
    void DateTimeToString(std::u16string& Result, const std::u16string& Format,
                          TDateTime DateTime) const;
    // Under ShortDateFormat, LongTimeFormat and "C".
    std::u16string DateToStr(TDateTime DateTime) const;
    std::u16string TimeToStr(TDateTime DateTime) const;
    std::u16string DateTimeToStr(TDateTime DateTime) const;
    // Today's local date under ShortDateFormat.
    std::u16string TodayStr() const;

    // Parsing
    //
    // A date is two or three numbers between DateSeparators, ordered as ShortDateFormat shows; a
    // two-digit year lands in the window around CurrentYear(), a missing one is CurrentYear(). A
    // time is an hour with optional minute, second and millisecond, and an optional AM/PM marker
    // before or after. Try forms write Value only on success; the others raise EConvertError.
    bool TryStrToDate(const std::u16string& S, TDateTime& Value) const;
    TDateTime StrToDate(const std::u16string& S) const;
    TDateTime StrToDateDef(const std::u16string& S, TDateTime Default) const;
    bool TryStrToTime(const std::u16string& S, TDateTime& Value) const;
    TDateTime StrToTime(const std::u16string& S) const;
    TDateTime StrToTimeDef(const std::u16string& S, TDateTime Default) const;
    bool TryStrToDateTime(const std::u16string& S, TDateTime& Value) const;
    TDateTime StrToDateTime(const std::u16string& S) const;
    TDateTime StrToDateTimeDef(const std::u16string& S, TDateTime Default) const;
    bool IsValidStrDate(const std::u16string& Date) const;

    // Components and arithmetic
    // Components of a value.
    Word YearOf(TDateTime AValue) const;
    Word MonthOf(TDateTime AValue) const;
    Word MonthOfTheYear(TDateTime AValue) const;
    Word DayOf(TDateTime AValue) const;
    Word DayOfTheMonth(TDateTime AValue) const;
    Word HourOf(TDateTime AValue) const;
    Word HourOfTheDay(TDateTime AValue) const;
    Word MinuteOf(TDateTime AValue) const;
    Word MinuteOfTheHour(TDateTime AValue) const;
    Word SecondOf(TDateTime AValue) const;
    Word SecondOfTheMinute(TDateTime AValue) const;
    Word MilliSecondOf(TDateTime AValue) const;
    Word MilliSecondOfTheSecond(TDateTime AValue) const;

    // Counts within the containing year, month, day, hour and minute. Before 1/1/1 (day 0) the
    // counts of the month are those of the time of day.
    Word DayOfTheYear(TDateTime AValue) const;
    Word HourOfTheYear(TDateTime AValue) const;
    std::uint32_t MinuteOfTheYear(TDateTime AValue) const;
    std::uint32_t SecondOfTheYear(TDateTime AValue) const;
    std::int64_t MilliSecondOfTheYear(TDateTime AValue) const;
    Word HourOfTheMonth(TDateTime AValue) const;
    Word MinuteOfTheMonth(TDateTime AValue) const;
    std::uint32_t SecondOfTheMonth(TDateTime AValue) const;
    std::uint32_t MilliSecondOfTheMonth(TDateTime AValue) const;
    Word MinuteOfTheDay(TDateTime AValue) const;
    std::uint32_t SecondOfTheDay(TDateTime AValue) const;
    std::uint32_t MilliSecondOfTheDay(TDateTime AValue) const;
    Word SecondOfTheHour(TDateTime AValue) const;
    std::uint32_t MilliSecondOfTheHour(TDateTime AValue) const;
    std::uint32_t MilliSecondOfTheMinute(TDateTime AValue) const;

    // First and last moments.
    TDateTime StartOfTheYear(TDateTime AValue) const;
    TDateTime EndOfTheYear(TDateTime AValue) const;
    TDateTime StartOfAYear(Word AYear) const;
    TDateTime EndOfAYear(Word AYear) const;
    TDateTime StartOfTheMonth(TDateTime AValue) const;
    TDateTime EndOfTheMonth(TDateTime AValue) const;
    TDateTime StartOfAMonth(Word AYear, Word AMonth) const;
    TDateTime EndOfAMonth(Word AYear, Word AMonth) const;
    TDateTime StartOfTheDay(TDateTime AValue) const;
    TDateTime EndOfTheDay(TDateTime AValue) const;
    TDateTime StartOfADay(Word AYear, Word AMonth, Word ADay) const;
    TDateTime StartOfADay(Word AYear, Word ADayOfYear) const;
    TDateTime EndOfADay(Word AYear, Word AMonth, Word ADay) const;
    TDateTime EndOfADay(Word AYear, Word ADayOfYear) const;

    // Spans, whole counts and within-past tests (order of the arguments does not matter).
    double YearSpan(TDateTime ANow, TDateTime AThen) const;
    double MonthSpan(TDateTime ANow, TDateTime AThen) const;
    double WeekSpan(TDateTime ANow, TDateTime AThen) const;
    double DaySpan(TDateTime ANow, TDateTime AThen) const;
    double HourSpan(TDateTime ANow, TDateTime AThen) const;
    double MinuteSpan(TDateTime ANow, TDateTime AThen) const;
    double SecondSpan(TDateTime ANow, TDateTime AThen) const;
    double MilliSecondSpan(TDateTime ANow, TDateTime AThen) const;
    std::int32_t YearsBetween(TDateTime ANow, TDateTime AThen) const;
    std::int32_t MonthsBetween(TDateTime ANow, TDateTime AThen) const;
    std::int32_t WeeksBetween(TDateTime ANow, TDateTime AThen) const;
    std::int32_t DaysBetween(TDateTime ANow, TDateTime AThen) const;
    std::int64_t HoursBetween(TDateTime ANow, TDateTime AThen) const;
    std::int64_t MinutesBetween(TDateTime ANow, TDateTime AThen) const;
    std::int64_t SecondsBetween(TDateTime ANow, TDateTime AThen) const;
    std::int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen) const;
    bool WithinPastYears(TDateTime ANow, TDateTime AThen, std::int32_t AYears) const;
    bool WithinPastMonths(TDateTime ANow, TDateTime AThen, std::int32_t AMonths) const;
    bool WithinPastWeeks(TDateTime ANow, TDateTime AThen, std::int32_t AWeeks) const;
    bool WithinPastDays(TDateTime ANow, TDateTime AThen, std::int32_t ADays) const;
    bool WithinPastHours(TDateTime ANow, TDateTime AThen, std::int64_t AHours) const;
    bool WithinPastMinutes(TDateTime ANow, TDateTime AThen, std::int64_t AMinutes) const;
    bool WithinPastSeconds(TDateTime ANow, TDateTime AThen, std::int64_t ASeconds) const;
    bool WithinPastMilliSeconds(TDateTime ANow, TDateTime AThen, std::int64_t AMilliSeconds) const;

    // Adding years, months, days and smaller units. IncAMonth and IncAYear refuse month 0 and a
    // resulting year beyond 16 bits with "Invalid argument to date encode", changing nothing;
    // any other count is exact. IncDay and IncWeek add to the raw value.
    void IncAMonth(Word& Year, Word& Month, Word& Day, std::int32_t NumberOfMonths) const;
    void IncAYear(Word& Year, Word& Month, Word& Day, std::int32_t NumberOfYears) const;
    TDateTime IncMonth(TDateTime DateTime, std::int32_t NumberOfMonths) const;
    TDateTime IncYear(TDateTime AValue, std::int32_t ANumberOfYears) const;
    TDateTime IncWeek(TDateTime AValue, std::int32_t ANumberOfWeeks) const;
    TDateTime IncDay(TDateTime AValue, std::int32_t ANumberOfDays) const;
    std::u16string IncDay(const std::u16string& AValue, std::int32_t ANumberOfDays) const;
    TDateTime IncHour(TDateTime AValue, std::int64_t ANumberOfHours) const;
    TDateTime IncMinute(TDateTime AValue, std::int64_t ANumberOfMinutes) const;
    TDateTime IncSecond(TDateTime AValue, std::int64_t ANumberOfSeconds) const;
    TDateTime IncMilliSecond(TDateTime AValue, std::int64_t ANumberOfMilliSeconds) const;

    // Recoding; a component given as 65535 is kept from AValue.
    bool TryRecodeDateTime(TDateTime AValue, Word AYear, Word AMonth, Word ADay, Word AHour,
                           Word AMinute, Word ASecond, Word AMilliSecond, TDateTime& AResult) const;
    TDateTime RecodeDateTime(TDateTime AValue, Word AYear, Word AMonth, Word ADay, Word AHour,
                             Word AMinute, Word ASecond, Word AMilliSecond) const;
    TDateTime RecodeYear(TDateTime AValue, Word AYear) const;
    TDateTime RecodeMonth(TDateTime AValue, Word AMonth) const;
    TDateTime RecodeDay(TDateTime AValue, Word ADay) const;
    TDateTime RecodeHour(TDateTime AValue, Word AHour) const;
    TDateTime RecodeMinute(TDateTime AValue, Word AMinute) const;
    TDateTime RecodeSecond(TDateTime AValue, Word ASecond) const;
    TDateTime RecodeMilliSecond(TDateTime AValue, Word AMilliSecond) const;
    TDateTime RecodeDate(TDateTime AValue, Word AYear, Word AMonth, Word ADay) const;
    TDateTime RecodeTime(TDateTime AValue, Word AHour, Word AMinute, Word ASecond,
                         Word AMilliSecond) const;

    // Comparison, with a tolerance of one millisecond on the time.
    std::int32_t CompareDateTime(TDateTime A, TDateTime B) const;
    bool SameDateTime(TDateTime A, TDateTime B) const;
    std::int32_t CompareDate(TDateTime A, TDateTime B) const;
    bool SameDate(TDateTime A, TDateTime B) const;
    std::int32_t CompareTime(TDateTime A, TDateTime B) const;
    bool SameTime(TDateTime A, TDateTime B) const;

    // Weeks
    // Read WeekStartDay and WeekRule at every call. Weekdays are numbered 1 = Sunday ... 7 =
    // Saturday whatever the start day; an offset counts days from the start of the week. A week
    // form's year (and month) is the one its week belongs to, which at a turn of the year may
    // differ from the date's own. Decoding raises for dates outside years 1 to 9999, and for the
    // first days of year 1 when their week would belong to year 0.
    Word DayOfWeekToOffset(Word ADayOfWeek) const;
    Word OffsetToDayOfWeek(Word AOffset) const;
    Word WeeksInAYear(Word AYear) const;
    Word WeeksInYear(TDateTime AValue) const;
    Word WeeksInAMonth(Word AYear, Word AMonth) const;
    Word WeeksInMonth(TDateTime AValue) const;
    void DecodeDateWeek(TDateTime AValue, Word& AYear, Word& AWeekOfYear, Word& ADayOfWeek) const;
    Word WeekOfTheYear(TDateTime AValue) const;
    Word WeekOfTheYear(TDateTime AValue, Word& AYear) const;
    Word WeekOf(TDateTime AValue) const;
    void DecodeDateMonthWeek(TDateTime AValue, Word& AYear, Word& AMonth, Word& AWeekOfMonth,
                             Word& ADayOfWeek) const;
    Word WeekOfTheMonth(TDateTime AValue) const;
    Word WeekOfTheMonth(TDateTime AValue, Word& AYear, Word& AMonth) const;
    bool IsValidDateWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const;
    bool IsValidDateMonthWeek(Word AYear, Word AMonth, Word AWeekOfMonth, Word ADayOfWeek) const;
    // The result comes before the day of the week here, unlike the month form.
    bool TryEncodeDateWeek(Word AYear, Word AWeekOfYear, TDateTime& AValue, Word ADayOfWeek) const;
    TDateTime EncodeDateWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const;
    bool TryEncodeDateMonthWeek(Word AYear, Word AMonth, Word AWeekOfMonth, Word ADayOfWeek,
                                TDateTime& AValue) const;
    TDateTime EncodeDateMonthWeek(Word AYear, Word AMonth, Word AWeekOfMonth,
                                  Word ADayOfWeek) const;
    TDateTime StartOfTheWeek(TDateTime AValue) const;
    TDateTime EndOfTheWeek(TDateTime AValue) const;
    TDateTime StartOfAWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const;
    TDateTime EndOfAWeek(Word AYear, Word AWeekOfYear, Word ADayOfWeek) const;
    Word HourOfTheWeek(TDateTime AValue) const;
    Word MinuteOfTheWeek(TDateTime AValue) const;
    std::uint32_t SecondOfTheWeek(TDateTime AValue) const;
    std::uint32_t MilliSecondOfTheWeek(TDateTime AValue) const;

    // Weekday occurrences
    // Independent of the week settings; results are whole days. A negative ANthDayOfWeek counts
    // from the end of the month, or backward from the date.
    Word NthDayOfWeek(TDateTime AValue) const;
    void DecodeDayOfWeekInMonth(TDateTime AValue, Word& AYear, Word& AMonth, Word& ANthDayOfWeek,
                                Word& ADayOfWeek) const;
    bool TryEncodeDayOfWeekInMonth(Word AYear, Word AMonth, std::int16_t ANthDayOfWeek,
                                   Word ADayOfWeek, TDateTime& AValue) const;
    TDateTime EncodeDayOfWeekInMonth(Word AYear, Word AMonth, std::int16_t ANthDayOfWeek,
                                     Word ADayOfWeek) const;
    bool TryEncodeDayOfWeekAfterADate(TDateTime AFromDate, std::int16_t ANthDayOfWeek,
                                      Word ADayOfWeek, TDateTime& AValue) const;
    TDateTime EncodeDayOfWeekAfterADate(TDateTime AFromDate, std::int16_t ANthDayOfWeek,
                                        Word ADayOfWeek) const;
    bool TryEncodeNearestDayOfWeekToADate(TDateTime ADate, Word ADayOfWeek,
                                          TDateTime& AValue) const;
    TDateTime EncodeNearestDayOfWeekToADate(TDateTime ADate, Word ADayOfWeek) const;

private:
    // True while every virtual operation is the one of this class.
    bool HasBaseRules() const { return typeid(*this) == typeid(TMyPersianDate); }
    void FormatSettingsChanged(runtime::TObject* Sender);
    void ApplyDefaultFormatSettings();

    runtime::TNotifyEvent FOnFormatChanged;
    std::u16string FVersion;
    std::unique_ptr<TPersianFormatSettings> FFormatSettings;
    Word FMinWeekDays;
    TPersianWeekRule FWeekRule;
    Word FWeekStartDay;
    Word FMinYear;
    Word FMaxYear;
    double FApproxDaysPerMonth;
    double FApproxDaysPerYear;
    std::int32_t FUpdateCount;
};

}  // namespace persian_calendar
