// Formatting under the calendar's own settings: the pattern language, nesting, the 12-hour rules,
// quoting, lead characters and the fixed output size.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/local_clock.h"
#include "runtime/sys_locale.h"

namespace persian_calendar {
namespace {

// Sunday 5 Farvardin 1403 (24 March 2024), 14:05:09.007.
constexpr TDateTime kSample =
    45375.0 + (14 * 3600000.0 + 5 * 60000.0 + 9 * 1000.0 + 7) / 86400000.0;

// Turns the time into milliseconds and divides by the 86400000 of a day, so At(45375, 12, 0) gives
// 45375.5.
TDateTime At(double day, int hour, int minute, int second = 0, int milliSecond = 0) {
    return day + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + milliSecond) / 86400000.0;
}

// Lets failure messages show readable Persian text, since both the actual and the expected string
// go through it before they are compared.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes cover the Arabic block used here: U+064A becomes D9 8A.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The default settings' texts.
const std::u16string kAm = u"\u0642.\u0638";
const std::u16string kPm = u"\u0628.\u0638";
// This and the day names below repeat the first entries of the default lists, which fit the sample
// date: month 1 and a Sunday.
const std::u16string kFarvardin = u"\u0641\u0631\u0648\u0631\u062F\u064A\u0646";
const std::u16string kSundayLong = u"\u064A\u06A9\u0634\u0646\u0628\u0647";
const std::u16string kSundayShort = u"\u064A";

struct FormatCase {
    const char16_t* pattern;
    TDateTime value;
    std::u16string expected;
};

// The test framework builds a new fixture for each test, so settings changed in one test do not
// reach another.
class FormatTest : public ::testing::Test {
protected:
    // Uses the calendar's settings as they are at the call, so a test can change a setting between
    // two calls. A failing case does not stop the ones after it.
    void ExpectCases(const std::vector<FormatCase>& cases) {
        for (const FormatCase& c : cases) {
            EXPECT_EQ(Utf8(calendar.FormatDateTime(c.pattern, c.value)), Utf8(c.expected))
                << "pattern \"" << Utf8(c.pattern) << "\" value " << c.value;
        }
    }

    TMyPersianDate calendar;
};

// In "mm:ss" no hour comes first, so mm is the month and gives 01. The "c" case joins the short
// date and the long time format with a space, and the AMPM in the latter turns 14 into 02.
TEST_F(FormatTest, WorkedExamplesUnderDefaultSettings) {
    ExpectCases({
        {u"yyyy/mm/dd", kSample, u"1403/01/05"},
        {u"yy/m/d", kSample, u"03/1/5"},
        {u"dddd d mmmm yyyy", kSample, kSundayLong + u" 5 " + kFarvardin + u" 1403"},
        {u"ddd", kSample, kSundayShort},
        {u"hh:nn:ss.zzz", kSample, u"14:05:09.007"},
        {u"h:mm AMPM", kSample, u"2:05 " + kPm},
        {u"hh:mm am/pm", kSample, u"02:05 pm"},
        {u"mm:ss", kSample, u"01:09"},
        {u"c", kSample, u"1403/01/05 02:05:09 " + kPm},
        {u"t", kSample, u"02:05 " + kPm},
        {u"'yyyy' yyyy", kSample, u"yyyy 1403"},
    });
}

// One or two y give the two-digit year, three or more the full one. The value for year 99 lies 98
// years of 365 days plus 24 leap days after day one, and its year is padded to 0099.
TEST_F(FormatTest, SpecifierCountsAndRuns) {
    ExpectCases({
        {u"y", kSample, u"03"},
        {u"yyy", kSample, u"1403"},
        {u"yyyyyy", kSample, u"1403"},
        {u"Dd", kSample, u"55"},  // a run is one character in one case
        {u"mmm", kSample, kFarvardin},
        {u"MMMMMM", kSample, kFarvardin},
        {u"hhh", kSample, u"14"},
        {u"n", At(45375, 0, 5), u"5"},
        {u"s", kSample, u"9"},
        {u"z", kSample, u"7"},
        {u"zz", kSample, u"07"},
        {u"zzzz", kSample, u"007"},
        {u"z", At(45375, 0, 0, 0, 123), u"123"},      // widths are minimums, never cuts
        {u"yyyy", -466699 + 98 * 365 + 24, u"0099"},  // 99/01/01
        {u"ddddd|dddddd|tt", kSample, u"1403/01/05|1403/01/05|02:05:09 " + kPm},
        {u"aaaa aaa", kSample, kSundayLong + u" " + kSundayShort},
        {u"A a Ab", kSample, u"A a Ab"},
        {u"qxbw!", kSample, u"qxbw!"},
    });
}

// An m run means minutes if the last letter seen was an hour specifier. Spaces, separators and
// quoted text do not count as letters, so "hh mm" still gives 14 05.
TEST_F(FormatTest, MonthAfterHourIsMinute) {
    ExpectCases({
        {u"h:m", kSample, u"14:5"},
        {u"hh mm", kSample, u"14 05"},
        {u"h'x'mm", kSample, u"14x05"},  // quoted letters leave the last letter alone
        {u"hxmm", kSample, u"14x01"},    // any other letter does not
        {u"mm hh mm", kSample, u"01 14 05"},
    });
}

// An hour specifier looks ahead for an AM/PM marker and stops at the next hour specifier, so in
// "hh 'at' h AMPM" the first stays at 14. In "hh 'am/pm'" the marker is quoted and does not count.
// AMPM writes the settings' texts, while am/pm and a/p keep the letters of the pattern.
TEST_F(FormatTest, TwelveHourClock) {
    ExpectCases({
        {u"hh", At(45375, 0, 30), u"00"},
        {u"hh AMPM", At(45375, 0, 30), u"12 " + kAm},
        {u"h AMPM", At(45375, 12, 0), u"12 " + kPm},
        {u"h A/P", At(45375, 9, 0), u"9 A"},
        {u"h a/p", At(45375, 23, 0), u"11 p"},
        {u"h Am/pM", At(45375, 1, 0), u"1 Am"},
        {u"hh 'am/pm'", kSample, u"14 am/pm"},
        {u"hh \"x'\" am/pm", kSample, u"14 x' pm"},  // either quote toggles the look-ahead
        {u"hh 'at' h AMPM", kSample, u"14 at 2 " + kPm},
        {u"AMPM hh", kSample, kPm + u" 02"},  // the flag stays on for later hours
        {u"hh aaaa AMPM", kSample, u"14 " + kSundayLong + u" " + kPm},  // "aaaa" ends the look
        {u"h:nn ampm", At(45375, 13, 0), u"1:00 " + kPm},
    });
}

// An empty pattern acts like "c". The time is left out when it has no whole second: 500
// milliseconds after midnight give the date alone, one second gives 12:00:01.
TEST_F(FormatTest, DateTimeSpecifierC) {
    ExpectCases({
        {u"", kSample, u"1403/01/05 02:05:09 " + kPm},
        {u"C", At(45375, 0, 0), u"1403/01/05"},
        {u"c", At(45375, 0, 0, 0, 500), u"1403/01/05"},
        {u"c", At(45375, 0, 0, 1), u"1403/01/05 12:00:01 " + kAm},
        {u"cc", kSample, u"1403/01/05 02:05:09 " + kPm},  // one specifier per run
    });
    // The old content shows that the result is replaced and not appended to.
    std::u16string result = u"old";
    calendar.DateTimeToString(result, u"", kSample);
    EXPECT_EQ(Utf8(result), Utf8(u"1403/01/05 02:05:09 " + kPm));
    EXPECT_EQ(Utf8(calendar.DateTimeToStr(At(45375, 0, 0))), "1403/01/05");
    EXPECT_EQ(Utf8(calendar.DateToStr(kSample)), "1403/01/05");
    EXPECT_EQ(Utf8(calendar.TimeToStr(kSample)), Utf8(u"02:05:09 " + kPm));
}

TEST_F(FormatTest, TodayStrReadsTheClock) {
    // The last millisecond of the day catches rounding: a value rounded up would print the 6th
    // instead of the 5th.
    const runtime::ScopedLocalClock clock(runtime::TSystemTime{2024, 3, 24, 23, 59, 59, 999});
    EXPECT_EQ(Utf8(calendar.TodayStr()), "1403/01/05");
    calendar.FormatSettings()->SetShortDateFormat(u"d mmmm yy");
    EXPECT_EQ(Utf8(calendar.TodayStr()), Utf8(u"5 " + kFarvardin + u" 03"));
}

TEST_F(FormatTest, NestedPatternsStopAtTheSecondLevel) {
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    // The format contains the specifiers that would expand it again. Inside an expanded format c,
    // ddddd and t write nothing, which ends the recursion, while yyyy still prints: "[|||1403]".
    settings.SetShortDateFormat(u"[c|ddddd|t|yyyy]");
    settings.SetLongTimeFormat(u"<tt hh>");
    settings.SetShortTimeFormat(u"HH!");
    ExpectCases({
        {u"ddddd", kSample, u"[|||1403]"},
        {u"c", kSample, u"[|||1403] < 14>"},
        {u"t tt", kSample, u"14! < 14>"},
    });
    // A fresh 12-hour flag for every expanded pattern: the marker of the outer one stays outside.
    settings.SetShortTimeFormat(u"hh");
    // The outer AMPM switches later outer hours to 12-hour form, giving 02. The "hh" expanded from
    // t has its own flag and gives 14.
    ExpectCases({{u"AMPM t hh", kSample, kPm + u" 14 02"}});
}

// Inside quotes the other quote character is plain text. An unclosed quote runs to the end of the
// pattern, and an empty pair writes nothing.
TEST_F(FormatTest, QuotedText) {
    ExpectCases({
        {u"\"it's\" yy", kSample, u"it's 03"},
        {u"'say \"hh\"'", kSample, u"say \"hh\""},
        {u"yy 'open", kSample, u"03 open"},
        {u"yy \"", kSample, u"03 "},
        {u"''yy", kSample, u"03"},
    });
}

TEST_F(FormatTest, SeparatorsComeFromTheSettings) {
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    settings.SetDateSeparator(u'-');
    settings.SetTimeSeparator(u'.');
    ExpectCases({{u"yyyy/mm/dd hh:nn", kSample, u"1403-01-05 14.05"}});
    // A zero separator means that none is written, so the digits run together and no null
    // character lands in the text.
    settings.SetDateSeparator(u'\0');
    settings.SetTimeSeparator(u'\0');
    ExpectCases({{u"yyyy/mm/dd hh:nn", kSample, u"14030105 1405"}});
}

TEST_F(FormatTest, MissingNamesAreEmpty) {
    TPersianFormatSettings& settings = *calendar.FormatSettings();
    // Two entries leave most lookups past the end. Day 45371 is 1403/01/01, and 186 days later six
    // months of 31 days have passed, so month 7 asks for index 6 and gets an empty text.
    TPersianStringList two;
    two.Add(u"one");
    two.Add(u"two");
    settings.SetShortMonthNames(two);
    settings.SetLongDayNames(two);
    ExpectCases({
        {u"[mmm]", 45371 + 186, u"[]"},  // 1403/07/01
        {u"[mmm]", kSample + 31, u"[two]"},
        {u"[dddd][aaaa]", kSample + 2, u"[][]"},  // Tuesday
        {u"[dddd]", kSample + 1, u"[two]"},       // Monday
    });
}

TEST_F(FormatTest, ValuesBeforeTheFirstDayWriteZeros) {
    // One day before 1/1/1. The date decodes to zeros, and month 0 has no name.
    const TDateTime before = -466700;
    ExpectCases({
        {u"yyyy/mm/dd", before, u"0000/00/00"},
        {u"[mmm][mmmm]", before, u"[][]"},
    });
}

TEST_F(FormatTest, OutputIsCutAt256CodeUnits) {
    // 255 literal characters, then a seven-letter month name: only its first letter fits.
    const std::u16string filler(255, u'x');
    std::u16string result = calendar.FormatDateTime(filler + u"mmmm yyyy", kSample);
    EXPECT_EQ(result.size(), 256u);
    EXPECT_EQ(Utf8(result), Utf8(filler + kFarvardin.substr(0, 1)));

    // Quoted text is copied along its own path through the pattern, so the limit is checked there
    // as well.
    const std::u16string quoted = u"'" + std::u16string(300, u'q') + u"'";
    EXPECT_EQ(calendar.FormatDateTime(quoted, kSample), std::u16string(256, u'q'));

    std::u16string many;
    for (int i = 0; i < 100; ++i) {
        many += u"yyyy-";
    }
    result = calendar.FormatDateTime(many, kSample);
    EXPECT_EQ(result.size(), 256u);
    // Each round writes five characters, "1403-". 51 rounds fill 255, and one more digit fits, so
    // the text ends in "1".
    EXPECT_EQ(result.substr(247), u"03-1403-1");
}

// Marks one character as a lead, which makes the formatter treat it and the character after it as
// a pair.
runtime::TSysLocale WithLeadByte(char16_t lead) {
    runtime::TSysLocale locale;
    locale.LeadBytes.set(lead);
    return locale;
}

TEST_F(FormatTest, LeadCharactersTakeTheirFollowerAlong) {
    // Held in an optional so that the locale can be dropped in the middle of the test and the last
    // pattern run again without it.
    std::optional<runtime::ScopedSysLocale> doubleByte(std::in_place, WithLeadByte(0x81));
    ExpectCases({
        {u"\u0081yyyy", kSample, u"1403"},              // the lead and one y are skipped
        {u"yy\u0081", kSample, u"03"},                  // a lead at the very end ends the scan
        {u"h\u0081xm", kSample, u"141"},                // and resets the last letter
        {u"'a\u0081'b' yy", kSample, u"a\u0081'b 03"},  // the follower never closes a quote
        {u"hh \u0081a AMPM", kSample, u"02  " + kPm},   // the look-ahead skips the pair
    });
    doubleByte.reset();
    // With no lead character set, the look-ahead meets the plain "a", which starts no marker, and
    // gives up. The hour stays at 14 and both characters are printed.
    ExpectCases({{u"hh \u0081a AMPM", kSample, u"14 \u0081a " + kPm}});
}

}  // namespace
}  // namespace persian_calendar
