/*
 * Holds a calendar's format values, tells a handler when they change and decides which of them
 * differ from the defaults. The single-value setters compare first, store and then call Changed,
 * while the four name lists reach Changed through their own change events. Assign and
 * LoadFromGlobalVariables replace the whole set by writing the fields directly and announce it at
 * the end; CopyToGlobalVariables goes the other way, into settings shared by the process. The
 * questions about stored values all go through DiffersFromDefault, which builds a fresh calendar
 * to compare with.
 */
#include "persian_calendar/persian_format_settings.h"

#include "persian_calendar/MyPersianDate.h"
#include "runtime/format_settings.h"

namespace persian_calendar {

TPersianFormatSettings::TPersianFormatSettings(TMyPersianDate* AOwner)
    : FShortMonthNames(std::make_unique<TPersianStringList>()),
      FLongMonthNames(std::make_unique<TPersianStringList>()),
      FShortDayNames(std::make_unique<TPersianStringList>()),
      FLongDayNames(std::make_unique<TPersianStringList>()),
      FOwner(AOwner) {
    // The lists report their own edits, so a change made straight through a list pointer reaches
    // Changed as a setter's does.
    for (TPersianStringList* list :
         {FShortMonthNames.get(), FLongMonthNames.get(), FShortDayNames.get(), FLongDayNames.get()})
        list->SetOnChange([this](runtime::TObject*) { Changed(); });
}

TPersianFormatSettings::~TPersianFormatSettings() = default;

// Does nothing without a handler. The setters store the value before they call this, so a handler
// reads the new one.
void TPersianFormatSettings::Changed() {
    if (FOnChange)
        FOnChange(this);
}

void TPersianFormatSettings::SetChar(char16_t& Field, char16_t Value) {
    // Field is the member that the calling setter passes. Leaving early on an equal value also
    // ends the round when a handler writes the same value back.
    if (Field == Value)
        return;
    Field = Value;
    Changed();
}

void TPersianFormatSettings::SetText(std::u16string& Field, const std::u16string& Value) {
    // The comparison is exact, so a change of letter case alone is stored and announced.
    if (Field == Value)
        return;
    Field = Value;
    Changed();
}

void TPersianFormatSettings::SetDecimalSeparator(char16_t Value) {
    SetChar(FDecimalSeparator, Value);
}
void TPersianFormatSettings::SetDateSeparator(char16_t Value) {
    SetChar(FDateSeparator, Value);
}
void TPersianFormatSettings::SetTimeSeparator(char16_t Value) {
    SetChar(FTimeSeparator, Value);
}

void TPersianFormatSettings::SetShortDateFormat(const std::u16string& Value) {
    SetText(FShortDateFormat, Value);
}
void TPersianFormatSettings::SetLongDateFormat(const std::u16string& Value) {
    SetText(FLongDateFormat, Value);
}
void TPersianFormatSettings::SetTimeAMString(const std::u16string& Value) {
    SetText(FTimeAMString, Value);
}
void TPersianFormatSettings::SetTimePMString(const std::u16string& Value) {
    SetText(FTimePMString, Value);
}
void TPersianFormatSettings::SetShortTimeFormat(const std::u16string& Value) {
    SetText(FShortTimeFormat, Value);
}
void TPersianFormatSettings::SetLongTimeFormat(const std::u16string& Value) {
    SetText(FLongTimeFormat, Value);
}

// The list's own change event notifies, once for the whole copy.
void TPersianFormatSettings::SetShortMonthNames(const runtime::TStringList& Value) {
    FShortMonthNames->Assign(&Value);
}
void TPersianFormatSettings::SetLongMonthNames(const runtime::TStringList& Value) {
    FLongMonthNames->Assign(&Value);
}
void TPersianFormatSettings::SetShortDayNames(const runtime::TStringList& Value) {
    FShortDayNames->Assign(&Value);
}
void TPersianFormatSettings::SetLongDayNames(const runtime::TStringList& Value) {
    FLongDayNames->Assign(&Value);
}

void TPersianFormatSettings::SetTwoDigitYearCenturyWindow(runtime::Word Value) {
    // The same compare, store and announce as in SetChar and SetText, which take other types.
    if (FTwoDigitYearCenturyWindow == Value)
        return;
    FTwoDigitYearCenturyWindow = Value;
    Changed();
}

void TPersianFormatSettings::Assign(const runtime::TPersistent* Source) {
    const auto* source = dynamic_cast<const TPersianFormatSettings*>(Source);
    // A null Source takes this branch too, because dynamic_cast gives null for it.
    if (source == nullptr) {
        runtime::TPersistent::Assign(Source);
        return;
    }
    // The plain values go straight to the fields, past the setters, so that they are not announced
    // one by one.
    FDecimalSeparator = source->FDecimalSeparator;
    FDateSeparator = source->FDateSeparator;
    FTimeSeparator = source->FTimeSeparator;
    FShortDateFormat = source->FShortDateFormat;
    FLongDateFormat = source->FLongDateFormat;
    FTimeAMString = source->FTimeAMString;
    FTimePMString = source->FTimePMString;
    FShortTimeFormat = source->FShortTimeFormat;
    FLongTimeFormat = source->FLongTimeFormat;
    // Each list announces its own copy, so a handler can run while the lists after it and the year
    // window still hold their old values.
    FShortMonthNames->Assign(source->FShortMonthNames.get());
    FLongMonthNames->Assign(source->FLongMonthNames.get());
    FShortDayNames->Assign(source->FShortDayNames.get());
    FLongDayNames->Assign(source->FLongDayNames.get());
    FTwoDigitYearCenturyWindow = source->FTwoDigitYearCenturyWindow;
    // Announces the complete copy, even where every value was equal before.
    Changed();
}

void TPersianFormatSettings::LoadFromGlobalVariables() {
    const runtime::TFormatSettings& global = runtime::FormatSettings();
    FDecimalSeparator = global.DecimalSeparator;
    FDateSeparator = global.DateSeparator;
    FTimeSeparator = global.TimeSeparator;
    FShortDateFormat = global.ShortDateFormat;
    FLongDateFormat = global.LongDateFormat;
    FTimeAMString = global.TimeAMString;
    FTimePMString = global.TimePMString;
    FShortTimeFormat = global.ShortTimeFormat;
    FLongTimeFormat = global.LongTimeFormat;
    // Emptying the lists first keeps Add from appending to the older names; after the loops they
    // hold 12 and 7 entries. Clear and Add act on the lists themselves, so a handler can run
    // before the refill is complete.
    FShortMonthNames->Clear();
    FLongMonthNames->Clear();
    for (std::size_t i = 0; i < 12; ++i) {
        // Slot i of the shared arrays becomes entry i, which names month i + 1.
        FShortMonthNames->Add(global.ShortMonthNames[i]);
        FLongMonthNames->Add(global.LongMonthNames[i]);
    }
    FShortDayNames->Clear();
    FLongDayNames->Clear();
    for (std::size_t i = 0; i < 7; ++i) {
        FShortDayNames->Add(global.ShortDayNames[i]);
        FLongDayNames->Add(global.LongDayNames[i]);
    }
    FTwoDigitYearCenturyWindow = global.TwoDigitYearCenturyWindow;
    // Coming last, this call lets a handler see the whole new set, the year window included.
    Changed();
}

void TPersianFormatSettings::CopyToGlobalVariables() const {
    // The reference leads to the shared settings themselves, so each assignment below takes effect
    // for the whole process. This object does not change, so nothing is announced.
    runtime::TFormatSettings& global = runtime::FormatSettings();
    global.DecimalSeparator = FDecimalSeparator;
    global.DateSeparator = FDateSeparator;
    global.TimeSeparator = FTimeSeparator;
    global.ShortDateFormat = FShortDateFormat;
    global.LongDateFormat = FLongDateFormat;
    global.TimeAMString = FTimeAMString;
    global.TimePMString = FTimePMString;
    global.ShortTimeFormat = FShortTimeFormat;
    global.LongTimeFormat = FLongTimeFormat;
    // Twelve slots are written whatever the length of the lists: with 3 names, slots 3 to 11
    // become empty instead of keeping earlier names, and a 13th name is left out.
    for (std::int32_t i = 0; i < 12; ++i) {
        global.ShortMonthNames[i] = FShortMonthNames->ItemOrEmpty(i);
        global.LongMonthNames[i] = FLongMonthNames->ItemOrEmpty(i);
    }
    // The same for the day names, with 7 slots.
    for (std::int32_t i = 0; i < 7; ++i) {
        global.ShortDayNames[i] = FShortDayNames->ItemOrEmpty(i);
        global.LongDayNames[i] = FLongDayNames->ItemOrEmpty(i);
    }
    global.TwoDigitYearCenturyWindow = FTwoDigitYearCenturyWindow;
}

// Builds a calendar for each question and drops it again. Taking it from the owner's class means
// that a derived calendar with defaults of its own is compared with those.
template <typename Differs>
bool TPersianFormatSettings::DiffersFromDefault(Differs differs) const {
    // The fresh calendar goes away on every path, also when the comparison throws.
    const std::unique_ptr<TMyPersianDate> fresh =
        FOwner != nullptr ? FOwner->CreateOfSameClass() : std::make_unique<TMyPersianDate>();
    // The order is fixed: this object comes first and the defaults second, as a and b in the
    // lambdas below.
    return differs(*this, *fresh->FormatSettings());
}

// This and the methods after it differ only in the value they compare. An unequal value gives
// true, so a value set back to its default gives false again.
bool TPersianFormatSettings::IsDecimalSeparatorStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.DecimalSeparator() != b.DecimalSeparator(); });
}
bool TPersianFormatSettings::IsDateSeparatorStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.DateSeparator() != b.DateSeparator(); });
}
bool TPersianFormatSettings::IsTimeSeparatorStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.TimeSeparator() != b.TimeSeparator(); });
}
bool TPersianFormatSettings::IsShortDateFormatStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.ShortDateFormat() != b.ShortDateFormat(); });
}
bool TPersianFormatSettings::IsLongDateFormatStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.LongDateFormat() != b.LongDateFormat(); });
}
bool TPersianFormatSettings::IsTimeAMStringStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.TimeAMString() != b.TimeAMString(); });
}
bool TPersianFormatSettings::IsTimePMStringStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.TimePMString() != b.TimePMString(); });
}
bool TPersianFormatSettings::IsShortTimeFormatStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.ShortTimeFormat() != b.ShortTimeFormat(); });
}
bool TPersianFormatSettings::IsLongTimeFormatStored() const {
    return DiffersFromDefault(
        [](const auto& a, const auto& b) { return a.LongTimeFormat() != b.LongTimeFormat(); });
}
// The two calendars hold separate lists, so the lists are compared by their text and not by
// pointer.
bool TPersianFormatSettings::IsShortMonthNamesStored() const {
    return DiffersFromDefault([](const auto& a, const auto& b) {
        return a.ShortMonthNames()->Text() != b.ShortMonthNames()->Text();
    });
}
bool TPersianFormatSettings::IsLongMonthNamesStored() const {
    return DiffersFromDefault([](const auto& a, const auto& b) {
        return a.LongMonthNames()->Text() != b.LongMonthNames()->Text();
    });
}
bool TPersianFormatSettings::IsShortDayNamesStored() const {
    return DiffersFromDefault([](const auto& a, const auto& b) {
        return a.ShortDayNames()->Text() != b.ShortDayNames()->Text();
    });
}
bool TPersianFormatSettings::IsLongDayNamesStored() const {
    return DiffersFromDefault([](const auto& a, const auto& b) {
        return a.LongDayNames()->Text() != b.LongDayNames()->Text();
    });
}
bool TPersianFormatSettings::IsTwoDigitYearCenturyWindowStored() const {
    // A plain number, compared by value like the separators.
    return DiffersFromDefault([](const auto& a, const auto& b) {
        return a.TwoDigitYearCenturyWindow() != b.TwoDigitYearCenturyWindow();
    });
}

}  // namespace persian_calendar
