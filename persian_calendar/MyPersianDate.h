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

    // Weeks

    // Weekday occurrences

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
