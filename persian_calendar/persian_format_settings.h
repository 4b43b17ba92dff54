#pragma once

#include <memory>
#include <string>

#include "persian_calendar/persian_string_list.h"
#include "runtime/persistent.h"
#include "runtime/string_list.h"
#include "runtime/types.h"

namespace persian_calendar {

class TMyPersianDate;

// A calendar's own date and time format settings: separators, patterns, AM/PM texts, month and
// day names and the two-digit-year window. It starts out empty; the owning calendar writes its
// defaults. Every change of a value is announced through OnChange (the sender is this object);
// writing a value equal to the stored one announces nothing.
class TPersianFormatSettings : public runtime::TPersistent {
public:
    // AOwner is the calendar that owns this object; it is not owned here.
    explicit TPersianFormatSettings(TMyPersianDate* AOwner);
    ~TPersianFormatSettings() override;

    char16_t DecimalSeparator() const { return FDecimalSeparator; }
    void SetDecimalSeparator(char16_t Value);
    char16_t DateSeparator() const { return FDateSeparator; }
    void SetDateSeparator(char16_t Value);
    char16_t TimeSeparator() const { return FTimeSeparator; }
    void SetTimeSeparator(char16_t Value);
    const std::u16string& ShortDateFormat() const { return FShortDateFormat; }
    void SetShortDateFormat(const std::u16string& Value);
    const std::u16string& LongDateFormat() const { return FLongDateFormat; }
    void SetLongDateFormat(const std::u16string& Value);
    const std::u16string& TimeAMString() const { return FTimeAMString; }
    void SetTimeAMString(const std::u16string& Value);
    const std::u16string& TimePMString() const { return FTimePMString; }
    void SetTimePMString(const std::u16string& Value);
    const std::u16string& ShortTimeFormat() const { return FShortTimeFormat; }
    void SetShortTimeFormat(const std::u16string& Value);
    const std::u16string& LongTimeFormat() const { return FLongTimeFormat; }
    void SetLongTimeFormat(const std::u16string& Value);
    // Entry m-1 names month m. The list stays this object's; changing it through the pointer
    // notifies like any other change. Writing takes a copy of Value's entries (one notification).
    TPersianStringList* ShortMonthNames() { return FShortMonthNames.get(); }
    const TPersianStringList* ShortMonthNames() const { return FShortMonthNames.get(); }
    void SetShortMonthNames(const runtime::TStringList& Value);
    TPersianStringList* LongMonthNames() { return FLongMonthNames.get(); }
    const TPersianStringList* LongMonthNames() const { return FLongMonthNames.get(); }
    void SetLongMonthNames(const runtime::TStringList& Value);
    // Entry d-1 names week day d (1 = Sunday ... 7 = Saturday).
    TPersianStringList* ShortDayNames() { return FShortDayNames.get(); }
    const TPersianStringList* ShortDayNames() const { return FShortDayNames.get(); }
    void SetShortDayNames(const runtime::TStringList& Value);
    TPersianStringList* LongDayNames() { return FLongDayNames.get(); }
    const TPersianStringList* LongDayNames() const { return FLongDayNames.get(); }
    void SetLongDayNames(const runtime::TStringList& Value);
    runtime::Word TwoDigitYearCenturyWindow() const { return FTwoDigitYearCenturyWindow; }
    void SetTwoDigitYearCenturyWindow(runtime::Word Value);

    const runtime::TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(runtime::TNotifyEvent Value) { FOnChange = std::move(Value); }

    TMyPersianDate* Owner() const { return FOwner; }

    // Copies every value of another TPersianFormatSettings (not its owner or handler); anything
    // else fails with "Cannot assign a %s to a %s" before anything is copied.
    void Assign(const runtime::TPersistent* Source) override;

    // Replaces the values by the process-wide format settings.
    void LoadFromGlobalVariables();
    // Publishes the values to the process-wide format settings; missing names become empty.
    void CopyToGlobalVariables() const;

    // True when the value differs from the defaults of a new calendar of the owner's own class
    // (a plain TMyPersianDate when there is no owner), i.e. when a saved calendar must carry it.
    bool IsDecimalSeparatorStored() const;
    bool IsDateSeparatorStored() const;
    bool IsTimeSeparatorStored() const;
    bool IsShortDateFormatStored() const;
    bool IsLongDateFormatStored() const;
    bool IsTimeAMStringStored() const;
    bool IsTimePMStringStored() const;
    bool IsShortTimeFormatStored() const;
    bool IsLongTimeFormatStored() const;
    bool IsShortMonthNamesStored() const;
    bool IsLongMonthNamesStored() const;
    bool IsShortDayNamesStored() const;
    bool IsLongDayNamesStored() const;
    bool IsTwoDigitYearCenturyWindowStored() const;

    std::u16string ClassName() const override { return u"TPersianFormatSettings"; }

private:
    void Changed();
    void SetChar(char16_t& Field, char16_t Value);
    void SetText(std::u16string& Field, const std::u16string& Value);
    // Compares with the defaults of a fresh calendar of the owner's class; Differs gets both.
    template <typename Differs>
    bool DiffersFromDefault(Differs differs) const;

    char16_t FDecimalSeparator = 0;
    char16_t FDateSeparator = 0;
    char16_t FTimeSeparator = 0;
    std::u16string FShortDateFormat;
    std::u16string FLongDateFormat;
    std::u16string FTimeAMString;
    std::u16string FTimePMString;
    std::u16string FShortTimeFormat;
    std::u16string FLongTimeFormat;
    std::unique_ptr<TPersianStringList> FShortMonthNames;
    std::unique_ptr<TPersianStringList> FLongMonthNames;
    std::unique_ptr<TPersianStringList> FShortDayNames;
    std::unique_ptr<TPersianStringList> FLongDayNames;
    runtime::Word FTwoDigitYearCenturyWindow = 0;
    TMyPersianDate* FOwner;  // not owned
    runtime::TNotifyEvent FOnChange;
};

}  // namespace persian_calendar
