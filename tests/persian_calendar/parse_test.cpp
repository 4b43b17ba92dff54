// Reading dates and times: the scanning steps, the order of the date parts, the two-digit-year
// window around a controlled "today", markers, the Far East path and the error texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/local_clock.h"
#include "runtime/sys_locale.h"

namespace persian_calendar {
namespace {

// Feeds texts to the date, time and date-time readers and compares the results with day numbers
// whose fraction is the time of day. Most tests hand a table and a pointer to one Try method to
// ExpectCases, which also checks that refused text leaves the output alone. The fixture replaces
// the local clock, which supplies missing years and centuries, and a derived fixture replaces the
// system locale as well. Settings changed within a test stay in force for its later tables.
constexpr TDateTime kFarvardin5 = 45375;  // 1403/01/05

// Gives the fraction of a day without checking ranges: 10:30 is 37800000 of 86400000 milliseconds,
// or 0.4375.
TDateTime Time(int hour, int minute, int second = 0, int milliSecond = 0) {
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + milliSecond) / 86400000.0;
}

// Encodes one UTF-16 unit at a time into one to three bytes, so it expects text without surrogate
// pairs. U+0642 becomes D9 82.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

using Parser = bool (TMyPersianDate::*)(const std::u16string&, TDateTime&) const;

struct ParseCase {
    std::u16string text;
    std::optional<TDateTime> expected;  // empty: the text is refused
};

class ParseTest : public ::testing::Test {
protected:
    // Every case runs under 2024-07-30 (1403/05/09) as today, unless a test says otherwise.
    void SetToday(Word year, Word month, Word day) {
        // Takes a Gregorian date. The clock reads this member whenever it is asked, so the change
        // applies from the next parse on.
        today_ = runtime::TSystemTime{year, month, day, 10, 0, 0, 0};
    }

    TDateTime Date(Word year, Word month, Word day) {
        // Uses the calendar's own encoder; literal day numbers in the tables, such as 45736, don't
        // depend on it.
        return calendar.EncodeDate(year, month, day);
    }

    void ExpectCases(Parser parse, const std::vector<ParseCase>& cases) {
        for (const ParseCase& c : cases) {
            // No case expects this number, so finding it afterwards proves nothing was written.
            constexpr TDateTime kUntouched = -123456.5;
            TDateTime value = kUntouched;
            const bool accepted = (calendar.*parse)(c.text, value);
            if (c.expected) {
                EXPECT_TRUE(accepted) << "\"" << Utf8(c.text) << "\"";
                // Allows for the last bits, since the parser may add up the time fraction in
                // another order than Time does.
                EXPECT_DOUBLE_EQ(value, *c.expected) << "\"" << Utf8(c.text) << "\"";
            } else {
                EXPECT_FALSE(accepted) << "\"" << Utf8(c.text) << "\"";
                EXPECT_EQ(value, kUntouched) << "\"" << Utf8(c.text) << "\" wrote its output";
            }
        }
    }

    runtime::TSystemTime today_{2024, 7, 30, 10, 0, 0, 0};
    // The function reads today_ through this, so today_ has to be declared before the clock: it is
    // then set up earlier and destroyed later.
    runtime::ScopedLocalClock clock_{[this] { return today_; }};
    TMyPersianDate calendar;
};

TEST_F(ParseTest, DatesUnderDefaultSettings) {
    // Two numbers are month and day, which is why 1/5 works and 1403/05, with month 1403, doesn't.
    // A single closing separator is accepted, but not a second one. Leading zeros are harmless,
    // while digits other than ASCII ones are refused. 1403 is a leap year and 1402 is not, hence
    // the two answers for 12/30.
    ExpectCases(&TMyPersianDate::TryStrToDate,
                {
                    {u"1403/01/05", kFarvardin5},
                    {u"  1403/1/5/  ", kFarvardin5},
                    {u"1403 / 1 /5", kFarvardin5},  // blanks may stand before every number
                    {u"0001403/01/05", kFarvardin5},
                    {u"1/5", kFarvardin5},  // the current year
                    {u"1403/05", std::nullopt},
                    {u"0099/1/1", Date(99, 1, 1)},
                    {u"1403-01-05", std::nullopt},
                    {u"12345/1/1", std::nullopt},
                    {u"1402/12/30", std::nullopt},
                    {u"1403/12/30", 45736},
                    {u"1403/13/01", std::nullopt},
                    {u"1403/07/31", std::nullopt},
                    {u"\u06F1\u06F4\u06F0\u06F3/1/5", std::nullopt},
                    {u"1403/01/05//", std::nullopt},
                    {u"1403/01/05 10:30", std::nullopt},
                    {u"1403/01/05\t", std::nullopt},  // only spaces are blanks
                    {u"", std::nullopt},
                    {u"/1/5", std::nullopt},
                    {u"1403/01/", std::nullopt},
                });
}

TEST_F(ParseTest, TwoDigitYearsFollowTheWindowAroundToday) {
    // Today is in 1403 and the window 50, so two-digit years land in 1353 to 1452.
    ExpectCases(&TMyPersianDate::TryStrToDate, {
                                                   {u"03/1/5", kFarvardin5},
                                                   {u"99/1/1", 43910},
                                                   {u"53/1/1", Date(1353, 1, 1)},
                                                   {u"52/1/1", Date(1452, 1, 1)},
                                                   {u"099/1/1", Date(99, 1, 1)},
                                               });
    calendar.FormatSettings()->SetTwoDigitYearCenturyWindow(0);  // no window: this century
    ExpectCases(&TMyPersianDate::TryStrToDate, {
                                                   {u"02/1/1", Date(1402, 1, 1)},
                                                   {u"99/1/1", Date(1499, 1, 1)},
                                               });
    // The window moves with the clock: 1430 - 50 = 1380, so 80 stays in the 1300s and 79 becomes
    // 1479. The year filled in for 1/5 moves too.
    SetToday(2051, 6, 1);  // 1430
    calendar.FormatSettings()->SetTwoDigitYearCenturyWindow(50);
    ExpectCases(&TMyPersianDate::TryStrToDate, {
                                                   {u"80/1/1", Date(1380, 1, 1)},
                                                   {u"79/1/1", Date(1479, 1, 1)},
                                                   {u"1/5", Date(1430, 1, 5)},
                                               });
}

TEST_F(ParseTest, OrderOfTheDatePartsComesFromTheShortDateFormat) {
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    settings.SetShortDateFormat(u"dd/mm/yyyy");
    // Day first now. Two numbers are day and month, and the year-first text fails because 1403
    // can't be a day.
    ExpectCases(&TMyPersianDate::TryStrToDate, {
                                                   {u"05/01/1403", kFarvardin5},
                                                   {u"5/1", kFarvardin5},
                                                   {u"05/01/03", kFarvardin5},
                                                   {u"1403/01/05", std::nullopt},
                                               });
    // The quoted x is passed over and the capital M puts the month first.
    settings.SetShortDateFormat(u"'x' M/d/y");
    ExpectCases(&TMyPersianDate::TryStrToDate, {
                                                   {u"01/05/1403", kFarvardin5},
                                                   {u"1/5", kFarvardin5},
                                               });
    // Only the low byte of each character counts: U+0164 reads as D.
    settings.SetShortDateFormat(u"\u0164");
    ExpectCases(&TMyPersianDate::TryStrToDate, {{u"05/01/1403", kFarvardin5}});
    // Without a letter to go by, the order is year, month, day.
    settings.SetShortDateFormat(u"");
    ExpectCases(&TMyPersianDate::TryStrToDate, {{u"1403/01/05", kFarvardin5}});
}

TEST_F(ParseTest, DateSeparatorFromTheSettings) {
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    settings.SetDateSeparator(u'-');
    // The configured separator replaces the slash rather than joining it, and may also close the
    // text.
    ExpectCases(&TMyPersianDate::TryStrToDate, {
                                                   {u"1403-01-05-", kFarvardin5},
                                                   {u"1403/01/05", std::nullopt},
                                               });
    settings.SetDateSeparator(u' ');  // blanks are skipped before it is compared
    ExpectCases(&TMyPersianDate::TryStrToDate, {{u"1403 01 05", std::nullopt}});
}

TEST_F(ParseTest, Times) {
    const std::u16string am = u"\u0642.\u0638";
    const std::u16string pm = u"\u0628.\u0638";
    // A marker may stand before or after the time and calls for a 12-hour clock: 12 AM is hour 0,
    // 12 PM stays 12, 10 PM becomes 22, and 0 or 13 with PM is refused. A separator must be
    // followed by a number. The digits after the decimal separator count milliseconds, not a
    // decimal fraction, so 15.5 is 15 seconds and 5 milliseconds.
    ExpectCases(&TMyPersianDate::TryStrToTime,
                {
                    {u"10", Time(10, 0)},
                    {u"10:30 " + am, Time(10, 30)},
                    {u"10:30 " + pm, Time(22, 30)},
                    {pm + u"10:30", Time(22, 30)},
                    {u"PM 10:30", Time(22, 30)},
                    {u"12:00 AM", Time(0, 0)},
                    {u"12:15 pm", Time(12, 15)},
                    {u"  9:05:07 aM ", Time(9, 5, 7)},
                    {u"0:30 PM", std::nullopt},
                    {u"13:00 PM", std::nullopt},
                    {u"PM 10:30 AM", std::nullopt},  // one marker only
                    {u"10:", std::nullopt},
                    {u"10:30:", std::nullopt},
                    {u"10:30:15.", std::nullopt},
                    {u"10:30:15.5", Time(10, 30, 15, 5)},
                    {u"10:30:15.500", Time(10, 30, 15, 500)},
                    {u"10:30.5", std::nullopt},  // milliseconds only after seconds
                    {u"23:59:59.999", Time(23, 59, 59, 999)},
                    {u"24:00", std::nullopt},
                    {u"10:60", std::nullopt},
                    {u"10:30 x", std::nullopt},
                    {u"x", std::nullopt},
                    {u"", std::nullopt},
                });
}

TEST_F(ParseTest, MarkersFromTheSettingsIgnoreCaseBeyondAscii) {
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    settings.SetTimeAMString(u"\u03A0\u039C");  // Greek capitals
    settings.SetTimePMString(u"\u039C\u039C");
    settings.SetTimeSeparator(u'.');
    settings.SetDecimalSeparator(u',');
    // Small Greek letters match the capitals set above. Plain am and pm are still understood
    // beside the configured markers, as the third case shows.
    ExpectCases(&TMyPersianDate::TryStrToTime, {
                                                   {u"10.30 \u03C0\u03BC", Time(10, 30)},
                                                   {u"\u03BC\u03BC 10.30", Time(22, 30)},
                                                   {u"10.30.01,2 pm", Time(22, 30, 1, 2)},
                                                   {u"10:30", std::nullopt},
                                               });
    settings.SetTimeAMString(u"");  // an empty marker never matches
    settings.SetTimePMString(u"");
    ExpectCases(&TMyPersianDate::TryStrToTime, {
                                                   {u"10.30", Time(10, 30)},
                                                   {u"10.30 am", Time(10, 30)},
                                               });
}

TEST_F(ParseTest, DateTimes) {
    // A time alone belongs to day 0. Text after a complete time is ignored here, although
    // TryStrToTime refuses it, but what follows a date must be a time. For the last case the day
    // is -1 and 06:00 is 0.25, which is subtracted to give -1.25; adding it would give -0.75, a
    // moment on day 0.
    ExpectCases(&TMyPersianDate::TryStrToDateTime,
                {
                    {u"1403/01/05", kFarvardin5},
                    {u"1403/01/05 10:30", kFarvardin5 + Time(10, 30)},
                    {u"1403/01/05/ 10:30", kFarvardin5 + Time(10, 30)},
                    {u"1403/01/05 10:30 x", kFarvardin5 + Time(10, 30)},
                    {u"1/5 PM 1:00", kFarvardin5 + Time(13, 0)},
                    {u"10:30", Time(10, 30)},
                    {u"1403/01/05 x", std::nullopt},
                    {u"1403/13/05 10:30", std::nullopt},
                    {u"1278/10/08 06:00", -1.25},  // a negative day counts its time forward
                });
}

TEST_F(ParseTest, RaisingAndDefaultForms) {
    // Generic because the raising methods return their value and so don't fit the Parser type.
    const auto message = [&](auto parse, const std::u16string& text) -> std::u16string {
        try {
            (calendar.*parse)(text);
        } catch (const runtime::EConvertError& e) {
            return e.Message();
        }
        return u"(nothing raised)";
    };
    EXPECT_EQ(Utf8(message(&TMyPersianDate::StrToDate, u"1403/01/05 10:30")),
              "'1403/01/05 10:30' is not a valid date");
    // The message quotes the text exactly as passed, leading blank included.
    EXPECT_EQ(Utf8(message(&TMyPersianDate::StrToTime, u" 25:00")), "' 25:00' is not a valid time");
    EXPECT_EQ(Utf8(message(&TMyPersianDate::StrToDateTime, u"1403/01/05 x")),
              "'1403/01/05 x' is not a valid date and time");

    EXPECT_EQ(calendar.StrToDate(u"1403/01/05"), kFarvardin5);
    EXPECT_DOUBLE_EQ(calendar.StrToTime(u"18:00"), 0.75);
    EXPECT_DOUBLE_EQ(calendar.StrToDateTime(u"1403/01/05 18:00"), kFarvardin5 + 0.75);
    EXPECT_EQ(calendar.StrToDateDef(u"1403/01/05", 7), kFarvardin5);
    // The default 7 differs from the right answers, so it shows that the text was refused.
    EXPECT_EQ(calendar.StrToDateDef(u"1403/01/32", 7), 7);
    EXPECT_DOUBLE_EQ(calendar.StrToTimeDef(u"18:00", 7), 0.75);
    EXPECT_EQ(calendar.StrToTimeDef(u"18:00:", 7), 7);
    EXPECT_DOUBLE_EQ(calendar.StrToDateTimeDef(u"1403/01/05 18:00", 7), kFarvardin5 + 0.75);
    EXPECT_EQ(calendar.StrToDateTimeDef(u"1403/01/05 x", 7), 7);
    EXPECT_TRUE(calendar.IsValidStrDate(u"1403/12/30"));
    EXPECT_FALSE(calendar.IsValidStrDate(u"1402/12/30"));
}

// A derived calendar's TryEncodeDate decides which dates the scan accepts.
TEST_F(ParseTest, DateScanAsksTheOverriddenEncoder) {
    class NoEsfand : public TMyPersianDate {
    public:
        bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) const override {
            return Month != 12 && TMyPersianDate::TryEncodeDate(Year, Month, Day, Date);
        }
    } noEsfand;
    TDateTime value = 0;
    // The base class accepts this date, so the refusal can only come from the override, reached
    // through the virtual call.
    EXPECT_FALSE(noEsfand.TryStrToDate(u"1403/12/01", value));
    EXPECT_TRUE(noEsfand.TryStrToDate(u"1403/11/01", value));
}

runtime::TSysLocale FarEast(bool farEast, std::optional<char16_t> leadByte = std::nullopt) {
    runtime::TSysLocale locale;
    locale.FarEast = farEast;
    if (leadByte) {
        locale.LeadBytes.set(*leadByte);
    }
    return locale;
}

// The system locale is process-wide; the fixture puts the old one back.
class FarEastParseTest : public ParseTest {
protected:
    // Both a Far East locale and ddd in the short date format are needed before words after a date
    // are skipped.
    void SetUp() override { calendar.FormatSettings()->SetShortDateFormat(u"yyyy/mm/dd ddd"); }

    // Optional so that a test can end the replacement early or install another locale.
    std::optional<runtime::ScopedSysLocale> locale_{std::in_place, FarEast(true)};
};

TEST_F(FarEastParseTest, WordsAfterTheDateAreSkippedUpToTheMarker) {
    const std::u16string am = u"\u0642.\u0638";
    ExpectCases(&TMyPersianDate::TryStrToDate, {{u"1403/01/05 Sun day", kFarvardin5}});
    // The skip stops at a time marker, so the time after it is read. Without one the skip runs to
    // the end and 10:30 is lost, leaving the bare date.
    ExpectCases(&TMyPersianDate::TryStrToDateTime,
                {
                    {u"1403/01/05 Sun " + am + u" 10:30", kFarvardin5 + Time(10, 30)},
                    {u"1403/01/05 Sun 10:30", kFarvardin5},  // no marker: all is skipped
                });
    // The search is exact: "DDD" does not turn the path on.
    calendar.FormatSettings()->SetShortDateFormat(u"yyyy/mm/dd DDD");
    ExpectCases(&TMyPersianDate::TryStrToDate, {{u"1403/01/05 Sun", std::nullopt}});
    // Brings back the previous locale; the format that worked above then no longer lets the word
    // through.
    locale_.reset();
    calendar.FormatSettings()->SetShortDateFormat(u"yyyy/mm/dd ddd");
    ExpectCases(&TMyPersianDate::TryStrToDate, {{u"1403/01/05 Sun", std::nullopt}});
}

TEST_F(FarEastParseTest, DigitTimeFormatSkipsToTheNextNumber) {
    calendar.FormatSettings()->SetShortTimeFormat(u"0h:mm");
    // With this short time format the skip ends at the next digit, so no marker is needed. In the
    // second text that digit is the 5 right after U+0081: it is read as hour 5, and the rest is
    // ignored.
    ExpectCases(&TMyPersianDate::TryStrToDateTime,
                {
                    {u"1403/01/05 (Sun) 10:30", kFarvardin5 + Time(10, 30)},
                    {u"1403/01/05 \u00815 10:30", kFarvardin5 + Time(5, 0)},
                });
    locale_.reset();
    // With 0x81 as a lead byte, U+0081 and the unit after it are skipped as one character, so the
    // next number is 10:30.
    locale_.emplace(FarEast(true, 0x81));  // now the 5 belongs to the lead character
    ExpectCases(&TMyPersianDate::TryStrToDateTime,
                {{u"1403/01/05 \u00815 10:30", kFarvardin5 + Time(10, 30)}});
}

}  // namespace
}  // namespace persian_calendar
