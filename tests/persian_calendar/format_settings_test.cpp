// The calendar's format settings: defaults, writes and notifications, Assign, the exchange with
// the process-wide settings, and the stored predicates.

#include <gtest/gtest.h>

#include <vector>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/format_settings.h"

namespace persian_calendar {
namespace {

// Copies the list into a vector so that one EXPECT_EQ checks count, order and text together.
std::vector<std::u16string> Entries(const TPersianStringList& list) {
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

// Counts the change notifications of a settings object.
struct Counter {
    // The handler keeps a pointer to this counter and a reference to the settings. A Counter must
    // therefore stay where it was built, and the settings must not be changed after it is gone.
    explicit Counter(TPersianFormatSettings& s) {
        s.SetOnChange([this, &s](runtime::TObject* sender) {
            ++count;
            // The sender has to be the settings object even when the change began in one of its
            // lists, as with the direct Add and Clear calls below.
            EXPECT_EQ(sender, &s);
        });
    }
    int count = 0;
};

// The texts are written as escapes because look-alike letters would pass unnoticed on screen:
// these names use U+064A for yeh but U+06A9 for kaf, and a swap for a similar letter is a
// different string.
TEST(FormatSettings, CalendarDefaultsWithTheirExactCodePoints) {
    TMyPersianDate cal;
    const TPersianFormatSettings& s = *cal.FormatSettings();
    EXPECT_EQ(s.DecimalSeparator(), u'.');
    EXPECT_EQ(s.DateSeparator(), u'/');
    EXPECT_EQ(s.TimeSeparator(), u':');
    EXPECT_EQ(s.ShortDateFormat(), u"yyyy/MM/dd");
    EXPECT_EQ(s.LongDateFormat(), u"yyyy/MM/dd");
    EXPECT_EQ(s.TimeAMString(), u"\u0642\u002E\u0638");
    EXPECT_EQ(s.TimePMString(), u"\u0628\u002E\u0638");
    // Here mm means minutes because it follows the hour, while the date formats above use MM for
    // the month.
    EXPECT_EQ(s.ShortTimeFormat(), u"hh:mm AMPM");
    EXPECT_EQ(s.LongTimeFormat(), u"hh:mm:ss AMPM");
    EXPECT_EQ(s.TwoDigitYearCenturyWindow(), 50);
    const std::vector<std::u16string> months = {u"\u0641\u0631\u0648\u0631\u062F\u064A\u0646",
                                                u"\u0627\u0631\u062F\u064A\u0628\u0647\u0634\u062A",
                                                u"\u062E\u0631\u062F\u0627\u062F",
                                                u"\u062A\u064A\u0631",
                                                u"\u0645\u0631\u062F\u0627\u062F",
                                                u"\u0634\u0647\u0631\u064A\u0648\u0631",
                                                u"\u0645\u0647\u0631",
                                                u"\u0622\u0628\u0627\u0646",
                                                u"\u0622\u0630\u0631",
                                                u"\u062F\u064A",
                                                u"\u0628\u0647\u0645\u0646",
                                                u"\u0627\u0633\u0641\u0646\u062F"};
    // Both month lists hold the same full names, so the short and the long month specifier print
    // the same text by default.
    EXPECT_EQ(Entries(*s.ShortMonthNames()), months);
    EXPECT_EQ(Entries(*s.LongMonthNames()), months);
    // Day lists start with Sunday at index 0 and end with Saturday at index 6. Code that indexes
    // them relies on this order.
    EXPECT_EQ(Entries(*s.ShortDayNames()),
              (std::vector<std::u16string>{u"\u064A", u"\u062F", u"\u0633", u"\u0686", u"\u067E",
                                           u"\u062C", u"\u0634"}));
    EXPECT_EQ(Entries(*s.LongDayNames()),
              (std::vector<std::u16string>{
                  u"\u064A\u06A9\u0634\u0646\u0628\u0647", u"\u062F\u0648\u0634\u0646\u0628\u0647",
                  u"\u0633\u0647\u0020\u0634\u0646\u0628\u0647",
                  u"\u0686\u0647\u0627\u0631\u0634\u0646\u0628\u0647",
                  u"\u067E\u0646\u062C\u0634\u0646\u0628\u0647", u"\u062C\u0645\u0639\u0647",
                  u"\u0634\u0646\u0628\u0647"}));
}

// The defaults belong to the calendar and not to the settings class, so an object built without an
// owner has zero characters, empty texts and empty lists.
TEST(FormatSettings, CreatedAloneIsEmpty) {
    TPersianFormatSettings s(nullptr);
    EXPECT_EQ(s.DecimalSeparator(), 0);
    EXPECT_EQ(s.DateSeparator(), 0);
    EXPECT_EQ(s.TimeSeparator(), 0);
    EXPECT_TRUE(s.ShortDateFormat().empty() && s.LongDateFormat().empty() &&
                s.TimeAMString().empty() && s.TimePMString().empty() &&
                s.ShortTimeFormat().empty() && s.LongTimeFormat().empty());
    // The counts are unsigned, so a sum of zero means that each of the four lists is empty.
    EXPECT_EQ(s.ShortMonthNames()->Count() + s.LongMonthNames()->Count() +
                  s.ShortDayNames()->Count() + s.LongDayNames()->Count(),
              0u);
    EXPECT_EQ(s.TwoDigitYearCenturyWindow(), 0);
    EXPECT_FALSE(s.OnChange());
    EXPECT_EQ(s.Owner(), nullptr);
}

TEST(FormatSettings, WritesNotifyOnlyOnChange) {
    TMyPersianDate cal;
    TPersianFormatSettings& s = *cal.FormatSettings();
    Counter changes(s);
    // These three writes repeat the default values, so the setters must compare before they notify
    // and the count stays at 0.
    s.SetDateSeparator(u'/');
    s.SetShortDateFormat(u"yyyy/MM/dd");
    s.SetTwoDigitYearCenturyWindow(50);
    EXPECT_EQ(changes.count, 0);
    s.SetDateSeparator(u'-');
    EXPECT_EQ(changes.count, 1);
    s.SetShortDateFormat(u"YYYY/MM/DD");  // case matters
    EXPECT_EQ(changes.count, 2);
    s.SetTwoDigitYearCenturyWindow(0);
    EXPECT_EQ(changes.count, 3);
    // A list write copies and notifies once, even with the same entries; the list stays ours.
    TPersianStringList same;
    for (std::size_t i = 0; i < s.LongDayNames()->Count(); ++i)
        same.Add(s.LongDayNames()->Strings(i));
    // The address is remembered to show that the setter fills the existing list instead of
    // replacing it. Pointers obtained from the getter earlier stay valid across the write.
    const TPersianStringList* own = s.LongDayNames();
    s.SetLongDayNames(same);
    EXPECT_EQ(changes.count, 4);
    EXPECT_EQ(s.LongDayNames(), own);
    // Emptying the source afterwards must leave the seven copied names in place, which would fail
    // if the two lists shared their entries.
    same.Clear();
    EXPECT_EQ(s.LongDayNames()->Count(), 7u);
    // Changing an owned list directly notifies through it.
    s.ShortMonthNames()->Add(u"13");
    // The Add above raised the count from 4 to 5 and this Clear raises it to 6. The next Clear
    // finds nothing to remove and adds nothing.
    s.ShortMonthNames()->Clear();
    s.ShortMonthNames()->Clear();  // already empty: silent
    EXPECT_EQ(changes.count, 6);
}

// The source gets a value different from the default in each scalar and text property, so a
// property that Assign skipped would still show the target's default.
TEST(FormatSettings, AssignCopiesValuesButNotOwnerOrHandler) {
    TMyPersianDate source_cal;
    TPersianFormatSettings& source = *source_cal.FormatSettings();
    source.SetDecimalSeparator(u',');
    source.SetDateSeparator(u'-');
    source.SetTimeSeparator(u'.');
    source.SetShortDateFormat(u"a");
    source.SetLongDateFormat(u"b");
    source.SetTimeAMString(u"c");
    source.SetTimePMString(u"d");
    source.SetShortTimeFormat(u"e");
    source.SetLongTimeFormat(u"f");
    // The source list shrinks from twelve names to one. The target starts with twelve, so Assign
    // has to drop its old entries and not merely append or overwrite.
    source.ShortMonthNames()->Clear();
    source.ShortMonthNames()->Add(u"m");
    source.LongDayNames()->Add(u"extra");
    source.SetTwoDigitYearCenturyWindow(30);

    TMyPersianDate target_cal;
    TPersianFormatSettings& target = *target_cal.FormatSettings();
    // The handler is attached before Assign. The source has none, so taking over the source's
    // handler would disturb the count expected below.
    Counter changes(target);
    target.Assign(&source);
    // The separators, texts and century window change too, but they raise no notifications of
    // their own. They are covered by the single one at the end.
    EXPECT_EQ(changes.count, 5);  // four lists and the final notification
    EXPECT_EQ(target.Owner(), &target_cal);
    EXPECT_EQ(target.DecimalSeparator(), u',');
    EXPECT_EQ(target.DateSeparator(), u'-');
    EXPECT_EQ(target.TimeSeparator(), u'.');
    // Each text is a different letter, so joining them in a fixed order also reveals two
    // properties that were swapped.
    EXPECT_EQ(target.ShortDateFormat() + target.LongDateFormat() + target.TimeAMString() +
                  target.TimePMString() + target.ShortTimeFormat() + target.LongTimeFormat(),
              u"abcdef");
    EXPECT_EQ(Entries(*target.ShortMonthNames()), std::vector<std::u16string>{u"m"});
    // Seven default names plus the added one make 8, so the copy is not limited to the length of a
    // week.
    EXPECT_EQ(target.LongDayNames()->Count(), 8u);
    EXPECT_EQ(target.LongMonthNames()->Text(), source.LongMonthNames()->Text());
    EXPECT_EQ(target.TwoDigitYearCenturyWindow(), 30);
}

TEST(FormatSettings, LoadFromAndCopyToTheProcessWideSettings) {
    // The test writes to settings shared by the whole process, so this scope object must come
    // before the first write. The fields left alone below are expected to hold fallback values,
    // such as '/' and "Dec".
    runtime::ScopedFormatSettings keep(runtime::FallbackFormatSettings());
    runtime::TFormatSettings& global = runtime::FormatSettings();
    global.DecimalSeparator = u',';
    global.TimeAMString = u"vm";
    global.LongMonthNames[0] = u"januari";
    global.ShortDayNames[6] = u"za";
    global.TwoDigitYearCenturyWindow = 20;

    TMyPersianDate cal;
    TPersianFormatSettings& s = *cal.FormatSettings();
    Counter changes(s);
    s.LoadFromGlobalVariables();
    // Four clears, 38 appends, one final notification.
    EXPECT_EQ(changes.count, 4 + 12 * 2 + 7 * 2 + 1);
    EXPECT_EQ(s.DecimalSeparator(), u',');
    EXPECT_EQ(s.DateSeparator(), u'/');
    EXPECT_EQ(s.ShortDateFormat(), global.ShortDateFormat);
    EXPECT_EQ(s.TimeAMString(), u"vm");
    EXPECT_EQ(s.LongMonthNames()->Strings(0), u"januari");
    EXPECT_EQ(s.ShortMonthNames()->Strings(11), u"Dec");
    // List index 6 matches array index 6, so no shift by one happens between the lists and the
    // process-wide arrays.
    EXPECT_EQ(s.ShortDayNames()->Strings(6), u"za");
    EXPECT_EQ(s.LongDayNames()->Count(), 7u);
    EXPECT_EQ(s.TwoDigitYearCenturyWindow(), 20);

    // Publishing: three short month names fill months 1..3, the rest become empty.
    TMyPersianDate persian;
    // This calendar is created while the process-wide settings hold ',' and 20, yet it publishes
    // '.' and 50 below. A new calendar does not take its defaults from those settings.
    TPersianFormatSettings& p = *persian.FormatSettings();
    TPersianStringList three;
    for (const char16_t* name : {u"a", u"b", u"c"})
        three.Add(name);
    p.SetShortMonthNames(three);
    p.LongMonthNames()->Add(u"thirteenth");  // ignored
    p.CopyToGlobalVariables();
    EXPECT_EQ(global.ShortMonthNames[2], u"c");
    EXPECT_EQ(global.ShortMonthNames[3], u"");
    // This slot held "Dec" before, as the load above showed. A short list therefore clears the
    // remaining slots instead of leaving old names behind.
    EXPECT_EQ(global.ShortMonthNames[11], u"");
    // The extra name sits at list index 12. The last month slot must still receive the twelfth
    // name, index 11.
    EXPECT_EQ(global.LongMonthNames[11], p.LongMonthNames()->Strings(11));
    EXPECT_EQ(global.LongDayNames[1], p.LongDayNames()->Strings(1));
    EXPECT_EQ(global.DecimalSeparator, u'.');
    EXPECT_EQ(global.ShortDateFormat, u"yyyy/MM/dd");
    EXPECT_EQ(global.TimePMString, p.TimePMString());
    EXPECT_EQ(global.TwoDigitYearCenturyWindow, 50);
    // Publishing pads the process-wide array, but the calendar's own list keeps its three entries.
    EXPECT_EQ(p.ShortMonthNames()->Count(), 3u);
}

using Predicate = bool (TPersianFormatSettings::*)() const;
// The position of a predicate ties it to the entry of the same index in the changes table below. A
// new property needs an entry at the same place in both tables.
constexpr Predicate kPredicates[] = {
    &TPersianFormatSettings::IsDecimalSeparatorStored,
    &TPersianFormatSettings::IsDateSeparatorStored,
    &TPersianFormatSettings::IsTimeSeparatorStored,
    &TPersianFormatSettings::IsShortDateFormatStored,
    &TPersianFormatSettings::IsLongDateFormatStored,
    &TPersianFormatSettings::IsTimeAMStringStored,
    &TPersianFormatSettings::IsTimePMStringStored,
    &TPersianFormatSettings::IsShortTimeFormatStored,
    &TPersianFormatSettings::IsLongTimeFormatStored,
    &TPersianFormatSettings::IsShortMonthNamesStored,
    &TPersianFormatSettings::IsLongMonthNamesStored,
    &TPersianFormatSettings::IsShortDayNamesStored,
    &TPersianFormatSettings::IsLongDayNamesStored,
    &TPersianFormatSettings::IsTwoDigitYearCenturyWindowStored,
};

// Which predicates hold after each single change, one row per property in predicate order.
TEST(FormatSettings, StoredPredicatesFollowTheDefaults) {
    using Change = void (*)(TPersianFormatSettings&);
    // Each entry moves one property away from its default, some by the smallest step: the short
    // date format differs just in letter case, and the short day names gain one empty entry, which
    // makes 8 instead of 7.
    const Change changes[] = {
        [](TPersianFormatSettings& s) { s.SetDecimalSeparator(u','); },
        [](TPersianFormatSettings& s) { s.SetDateSeparator(u'-'); },
        [](TPersianFormatSettings& s) { s.SetTimeSeparator(u'.'); },
        [](TPersianFormatSettings& s) { s.SetShortDateFormat(u"yyyy/mm/dd"); },
        [](TPersianFormatSettings& s) { s.SetLongDateFormat(u"dddd"); },
        [](TPersianFormatSettings& s) { s.SetTimeAMString(u"AM"); },
        [](TPersianFormatSettings& s) { s.SetTimePMString(u"PM"); },
        [](TPersianFormatSettings& s) { s.SetShortTimeFormat(u"hh:mm"); },
        [](TPersianFormatSettings& s) { s.SetLongTimeFormat(u"hh:mm:ss"); },
        [](TPersianFormatSettings& s) { s.ShortMonthNames()->Add(u"13"); },
        [](TPersianFormatSettings& s) { s.LongMonthNames()->Clear(); },
        [](TPersianFormatSettings& s) { s.ShortDayNames()->Add(u""); },
        [](TPersianFormatSettings& s) { s.LongDayNames()->Clear(); },
        [](TPersianFormatSettings& s) { s.SetTwoDigitYearCenturyWindow(0); },
    };
    // Catches a missing row but not a wrong order. Two swapped rows show up as failures in the
    // loop below.
    static_assert(std::size(changes) == std::size(kPredicates));
    {
        TMyPersianDate fresh;
        for (Predicate p : kPredicates)
            EXPECT_FALSE((fresh.FormatSettings()->*p)());
    }
    // A new calendar for each row keeps earlier changes from adding up. With 14 properties this
    // makes 14 × 14 = 196 checks, and just the 14 with equal indexes expect true.
    for (std::size_t changed = 0; changed < std::size(changes); ++changed) {
        TMyPersianDate cal;
        changes[changed](*cal.FormatSettings());
        for (std::size_t i = 0; i < std::size(kPredicates); ++i)
            EXPECT_EQ((cal.FormatSettings()->*kPredicates[i])(), i == changed)
                << "changed " << changed << ", predicate " << i;
    }
    // Stored means different from the default now, not written at some time: going to ',' and back
    // to '.' leaves nothing to store.
    TMyPersianDate cal;
    cal.FormatSettings()->SetDecimalSeparator(u',');
    cal.FormatSettings()->SetDecimalSeparator(u'.');
    EXPECT_FALSE(cal.FormatSettings()->IsDecimalSeparatorStored());
}

// A derived calendar with other defaults is compared with its own defaults.
class CommaCalendar : public TMyPersianDate {
public:
    // Setting the comma in the constructor makes it this class's default, since each new instance
    // starts with it.
    CommaCalendar() { FormatSettings()->SetDecimalSeparator(u','); }
    // Returns the derived type through a base pointer, so a caller that knows just the base class
    // still gets an instance with the comma default.
    std::unique_ptr<TMyPersianDate> CreateOfSameClass() const override {
        return std::make_unique<CommaCalendar>();
    }
};

TEST(FormatSettings, StoredPredicatesUseTheOwnersClass) {
    CommaCalendar cal;
    EXPECT_FALSE(cal.FormatSettings()->IsDecimalSeparatorStored());
    // The full stop is the plain calendar's default, but it differs from this class's comma and so
    // has to be stored.
    cal.FormatSettings()->SetDecimalSeparator(u'.');
    EXPECT_TRUE(cal.FormatSettings()->IsDecimalSeparatorStored());
    // Without an owner the plain calendar's defaults apply.
    TPersianFormatSettings orphan(nullptr);
    // The orphan's separator is still zero, which differs from the plain default '/'. Writing '/'
    // makes the two equal and the predicate turns false.
    EXPECT_TRUE(orphan.IsDateSeparatorStored());
    orphan.SetDateSeparator(u'/');
    EXPECT_FALSE(orphan.IsDateSeparatorStored());
}

TEST(StringList, ItemOrEmptyNeverFails) {
    TPersianStringList list;
    EXPECT_EQ(list.ItemOrEmpty(0), u"");
    list.Add(u"a");
    list.Add(u"b");
    // The index may be negative. Callers can pass a number reduced by one, such as a month of 0,
    // without checking it first.
    EXPECT_EQ(list.ItemOrEmpty(-1), u"");
    EXPECT_EQ(list.ItemOrEmpty(0), u"a");
    EXPECT_EQ(list.ItemOrEmpty(1), u"b");
    EXPECT_EQ(list.ItemOrEmpty(2), u"");
    EXPECT_EQ(list.ClassName(), u"TPersianStringList");
}

}  // namespace
}  // namespace persian_calendar
