// The calendar object: defaults, property writes, events, the update bracket and ownership.

#include <gtest/gtest.h>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/string_list.h"

namespace persian_calendar {
namespace {

TEST(CalendarObject, Defaults) {
    TMyPersianDate cal;
    EXPECT_EQ(cal.Version(), u"1");
    EXPECT_EQ(cal.WeekRule(), WrFullWeek);
    EXPECT_EQ(cal.MinWeekDays(), 7);
    EXPECT_EQ(cal.WeekStartDay(), 7);
    EXPECT_EQ(cal.MinYear(), 1);
    EXPECT_EQ(cal.MaxYear(), 9999);
    // EXPECT_EQ compares doubles exactly, so the month length must be precisely the year length
    // divided by 12.
    EXPECT_EQ(cal.ApproxDaysPerYear(), 365.24242424);
    EXPECT_EQ(cal.ApproxDaysPerMonth(), 365.24242424 / 12);
    EXPECT_DOUBLE_EQ(cal.ApproxDaysPerMonth(), 30.436868686666667);
    EXPECT_EQ(cal.UpdateCount(), 0);
    EXPECT_FALSE(cal.OnFormatChanged());
    EXPECT_EQ(cal.FormatSettings()->Owner(), &cal);
    EXPECT_EQ(cal.ClassName(), u"TMyPersianDate");
}

TEST(CalendarObject, PropertyWrites) {
    TMyPersianDate cal;
    // The write raises no error and has no effect.
    cal.SetVersion(u"2");
    EXPECT_EQ(cal.Version(), u"1");

    // Values outside 1..7 are dropped without an error, and the start day keeps its previous
    // value.
    for (Word ignored : {0, 8, 65535}) {
        cal.SetWeekStartDay(ignored);
        EXPECT_EQ(cal.WeekStartDay(), 7) << ignored;
    }
    cal.SetWeekStartDay(1);
    EXPECT_EQ(cal.WeekStartDay(), 1);

    struct Case {
        TPersianWeekRule rule;
        Word min_days;
    };
    // Setting the rule also sets the minimum days. WrOneDayWeek comes twice to show that writing
    // the current rule again changes neither value.
    for (const auto& c : {Case{WrFourDayWeek, 4}, Case{WrOneDayWeek, 1}, Case{WrOneDayWeek, 1},
                          Case{WrFullWeek, 7}}) {
        cal.SetWeekRule(c.rule);
        EXPECT_EQ(cal.WeekRule(), c.rule);
        EXPECT_EQ(cal.MinWeekDays(), c.min_days);
    }

    cal.SetWeekRule(static_cast<TPersianWeekRule>(3));
    EXPECT_EQ(cal.WeekRule(), WrFullWeek);
    EXPECT_EQ(cal.MinWeekDays(), 7);

    // Zero and negative lengths are stored as given, and writing the month afterwards leaves the
    // year at 0.
    cal.SetApproxDaysPerYear(0);
    cal.SetApproxDaysPerMonth(-3.5);
    EXPECT_EQ(cal.ApproxDaysPerYear(), 0);
    EXPECT_EQ(cal.ApproxDaysPerMonth(), -3.5);
}

TEST(CalendarObject, OnlyWritingFormatSettingsRaisesTheEvent) {
    TMyPersianDate cal;
    TMyPersianDate other;
    other.FormatSettings()->SetDateSeparator(u'-');
    other.FormatSettings()->SetShortDateFormat(u"dd-MM-yyyy");

    // Kept to prove that the later assignment fills the existing settings object instead of
    // replacing it, so a pointer obtained earlier still refers to the calendar's settings.
    const TPersianFormatSettings* before = cal.FormatSettings();
    int calls = 0;
    runtime::TObject* sender = nullptr;
    char16_t separator_seen = 0;
    cal.SetOnFormatChanged([&](runtime::TObject* s) {
        ++calls;
        sender = s;
        separator_seen = cal.FormatSettings()->DateSeparator();
    });
    // Changing other properties, or editing the settings object through its own setters and lists,
    // makes no call. Code that edits in place gets no notification.
    cal.SetWeekRule(WrOneDayWeek);
    cal.SetWeekStartDay(2);
    cal.FormatSettings()->SetTimeSeparator(u'.');
    cal.FormatSettings()->ShortMonthNames()->Add(u"x");
    EXPECT_EQ(calls, 0);

    cal.SetFormatSettings(other.FormatSettings());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &cal);
    EXPECT_EQ(separator_seen, u'-');  // the handler runs after the copy
    EXPECT_EQ(cal.FormatSettings(), before);
    EXPECT_EQ(cal.FormatSettings()->ShortDateFormat(), u"dd-MM-yyyy");
    EXPECT_EQ(cal.FormatSettings()->Owner(), &cal);
}

TEST(CalendarObject, WritingAnythingButFormatSettingsFails) {
    TMyPersianDate cal;
    runtime::TStringList list;
    int calls = 0;
    cal.SetOnFormatChanged([&](runtime::TObject*) { ++calls; });
    struct Case {
        const runtime::TPersistent* source;
        const char16_t* message;
    };
    // The message names the classes of source and target, with nil for a null pointer. A calendar
    // is refused too, although it holds such settings.
    for (const auto& c :
         {Case{&list, u"Cannot assign a TStringList to a TPersianFormatSettings"},
          Case{nullptr, u"Cannot assign a nil to a TPersianFormatSettings"},
          Case{&cal, u"Cannot assign a TMyPersianDate to a TPersianFormatSettings"}}) {
        try {
            cal.SetFormatSettings(c.source);
            ADD_FAILURE() << "no error";
        } catch (const runtime::EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // The error leaves before the event is raised, and the separator still has its default.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cal.FormatSettings()->DateSeparator(), u'/');
}

TEST(CalendarObject, UpdateBracketNeverGoesBelowZero) {
    TMyPersianDate cal;
    // An End without a Begin is not remembered as a debt: the two Begins that follow still count
    // up to 2.
    cal.EndUpdateSettings();
    EXPECT_EQ(cal.UpdateCount(), 0);
    cal.BeginUpdateSettings();
    cal.BeginUpdateSettings();
    EXPECT_EQ(cal.UpdateCount(), 2);
    cal.EndUpdateSettings();
    cal.EndUpdateSettings();
    cal.EndUpdateSettings();
    EXPECT_EQ(cal.UpdateCount(), 0);
}

class TrackedCalendar : public TMyPersianDate {
public:
    // The flag is held by reference and written in the destructor, so it must outlive the
    // calendar.
    TrackedCalendar(runtime::TComponent* owner, bool& destroyed)
        : TMyPersianDate(owner), FDestroyed(destroyed) {}
    ~TrackedCalendar() override { FDestroyed = true; }

private:
    bool& FDestroyed;
};

TEST(CalendarObject, AnOwnerDestroysItsCalendars) {
    bool first = false, second = false;
    {
        // The inner block ends the owner's life before the last check, while both flags, declared
        // outside, are still there to be written.
        runtime::TComponent owner;
        // No delete matches this new: passing the owner to the constructor hands over the
        // calendar's lifetime.
        new TrackedCalendar(&owner, first);
        auto* early = new TrackedCalendar(&owner, second);
        ASSERT_EQ(owner.ComponentCount(), 2u);
        EXPECT_EQ(early->Owner(), &owner);
        // Leaving the list matters because the owner would otherwise delete the same calendar a
        // second time at the end of the block.
        delete early;  // leaves the owner's list
        EXPECT_TRUE(second);
        EXPECT_EQ(owner.ComponentCount(), 1u);
        EXPECT_FALSE(first);
    }
    EXPECT_TRUE(first);
}

}  // namespace
}  // namespace persian_calendar
