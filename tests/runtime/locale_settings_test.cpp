// The process-wide format settings, taken from a locale's LC_TIME and LC_NUMERIC items.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/date_time_format.h"
#include "runtime/format_settings.h"
#include "runtime/unicode.h"

namespace runtime {
namespace {

TEST(LocaleSettings, CLocalesAndMissingLocalesFallBack) {
    const TFormatSettings fallback = FallbackFormatSettings();
    EXPECT_EQ(fallback.DateSeparator, u'/');
    EXPECT_EQ(fallback.TimeSeparator, u':');
    EXPECT_EQ(fallback.DecimalSeparator, u'.');
    EXPECT_EQ(fallback.ShortDateFormat, u"yyyy/mm/dd");
    EXPECT_EQ(fallback.LongTimeFormat, u"hh:nn:ss");
    EXPECT_EQ(fallback.LongMonthNames[0], u"January");
    EXPECT_EQ(fallback.ShortDayNames[0], u"Sun");
    EXPECT_EQ(fallback.LongDayNames[6], u"Saturday");
    for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"})
        EXPECT_TRUE(FormatSettingsFromLocale(name) == fallback) << name;
}

// One row gives a locale's items and the settings expected from them. In the expected formats '/'
// and ':' stand for the row's separators, whatever those are.
struct LocaleCase {
    const char* name;
    TLocaleInfo info;
    char16_t date_separator, time_separator, decimal;
    const char16_t* short_date;
    const char16_t* long_date;
    const char16_t* long_time;
    const char16_t* short_time;
};

TEST(LocaleSettings, StrftimeItemsBecomeFormats) {
    TLocaleInfo us;
    us.DateFormat = "%m/%d/%Y";
    // %r leaves the layout to the locale's 12-hour item, so the result follows TimeFormatAmPm:
    // "%I:%M:%S %p" becomes "hh:nn:ss AMPM".
    us.TimeFormat = "%r";
    us.TimeFormatAmPm = "%I:%M:%S %p";
    us.AmString = "AM";
    us.PmString = "PM";
    us.DecimalPoint = ".";
    TLocaleInfo de;
    de.DateFormat = "%d.%m.%Y";
    // %T is short for %H:%M:%S. Minutes come out as nn because mm already means the month.
    de.TimeFormat = "%T";
    de.DecimalPoint = ",";
    de.MonthNames[2] = "M\xC3\xA4rz";  // UTF-8
    TLocaleInfo fa;
    // The O modifier asks strftime for the locale's own digits; the expected formats have no such
    // form, so %Oy gives plain yy.
    fa.DateFormat = "%Oy/%Om/%Od";
    fa.TimeFormat = "%OH:%OM:%OS";
    fa.DecimalPoint = "\xD9\xAB";  // U+066B
    TLocaleInfo ja;
    // The first mark, after the year, becomes the date separator and is written '/'; the later
    // marks stay as quoted literals. The time below follows the same rule, and its short form
    // drops the seconds with their mark but keeps the one after the minutes.
    ja.DateFormat = "%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5";  // year, month, day marks
    ja.TimeFormat = "%H\xE6\x99\x82%M\xE5\x88\x86%S\xE7\xA7\x92";
    TLocaleInfo iso;
    iso.DateFormat = "%F";
    iso.TimeFormat = "%H.%M";
    // The long date takes its order from the short one: month first gives "mmmm d, yyyy", day
    // first "d mmmm yyyy", year first "yyyy mmmm d".
    const LocaleCase cases[] = {
        {"us", us, u'/', u':', u'.', u"mm/dd/yyyy", u"dddd, mmmm d, yyyy", u"hh:nn:ss AMPM",
         u"hh:nn AMPM"},
        {"de", de, u'.', u':', u',', u"dd/mm/yyyy", u"dddd, d mmmm yyyy", u"hh:nn:ss", u"hh:nn"},
        {"fa", fa, u'/', u':', u'\u066B', u"yy/mm/dd", u"dddd, yyyy mmmm d", u"hh:nn:ss", u"hh:nn"},
        {"ja", ja, u'\u5E74', u'\u6642', u'.', u"yyyy/mm\"\u6708\"dd\"\u65E5\"",
         u"dddd, yyyy mmmm d", u"hh:nn\"\u5206\"ss\"\u79D2\"", u"hh:nn\"\u5206\""},
        {"iso", iso, u'-', u'.', u'.', u"yyyy/mm/dd", u"dddd, yyyy mmmm d", u"hh:nn", u"hh:nn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TFormatSettings s = FormatSettingsFromLocaleInfo(c.info);
        EXPECT_EQ(s.DateSeparator, c.date_separator);
        EXPECT_EQ(s.TimeSeparator, c.time_separator);
        EXPECT_EQ(s.DecimalSeparator, c.decimal);
        EXPECT_EQ(Utf16ToUtf8(s.ShortDateFormat), Utf16ToUtf8(c.short_date));
        EXPECT_EQ(Utf16ToUtf8(s.LongDateFormat), Utf16ToUtf8(c.long_date));
        EXPECT_EQ(Utf16ToUtf8(s.LongTimeFormat), Utf16ToUtf8(c.long_time));
        EXPECT_EQ(Utf16ToUtf8(s.ShortTimeFormat), Utf16ToUtf8(c.short_time));
    }
    const TFormatSettings german = FormatSettingsFromLocaleInfo(de);
    EXPECT_EQ(german.LongMonthNames[2], u"M\u00E4rz");
    EXPECT_EQ(german.LongMonthNames[3], u"April");  // items the locale left empty keep English
    EXPECT_EQ(german.TimeAMString, u"");            // a 24-hour locale has no AM text
}

TEST(LocaleSettings, ProcessWideSettingsAreWritableAndRestored) {
    // A copy, not a reference, or the changes below would show in it too.
    const TFormatSettings before = FormatSettings();
    {
        ScopedFormatSettings keep;
        FormatSettings().DateSeparator = u'-';
        FormatSettings().LongMonthNames[11] = std::u16string(3, u'x');
        EXPECT_EQ(FormatSettings().DateSeparator, u'-');
    }
    EXPECT_TRUE(FormatSettings() == before);
}

}  // namespace
}  // namespace runtime

namespace runtime {
namespace {

// A "%d" that is a conversion, not a literal "%" followed by "d".
bool HasDayConversion(const std::string& format) {
    // Stopping one short of the end keeps i + 1 in range, for an empty text and a final lone '%'
    // too.
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (format[i + 1] == 'd')
            return true;
        // For "%-d" and "%Od" the skipped character is the flag, so the result is false and the
        // caller leaves its check out.
        ++i;  // "%%" and any other conversion letter
    }
    return false;
}

// Locale items come from the environment; whatever they hold, the conversion must stay sound.
TEST(LocaleSettings, ArbitraryItemsNeverBreakTheConversion) {
    // A fixed seed gives the same 2000 rounds in each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    // Loose UTF-8 bytes are mixed in so that items can be malformed; the index below leaves out
    // the terminating NUL.
    const char alphabet[] = "%%%-_0EOdemyYbhBaAHkIlMSpPDFTRrnt/:.,' \"\xC3\xA9\xFF\xE5\xB9\xB4";
    for (int round = 0; round < 2000; ++round) {
        TLocaleInfo info;
        for (std::string* item : {&info.DateFormat, &info.TimeFormat, &info.TimeFormatAmPm,
                                  &info.DecimalPoint, &info.MonthNames[0]}) {
            // From 0 to 11 bytes, so empty items occur as well, and even these must yield
            // separators other than NUL.
            const unsigned length = next() % 12;
            for (unsigned i = 0; i < length; ++i)
                item->push_back(alphabet[next() % (sizeof alphabet - 1)]);
        }
        const TFormatSettings s = FormatSettingsFromLocaleInfo(info);
        EXPECT_NE(s.DateSeparator, 0);
        EXPECT_NE(s.TimeSeparator, 0);
        EXPECT_NE(s.DecimalSeparator, 0);
        // The formats it made, and the raw text read as a format, write without fault; the
        // numeric fields of a known date come out whole.
        for (const std::u16string& format :
             {s.ShortDateFormat, s.LongDateFormat, s.LongTimeFormat, Utf8ToUtf16(info.DateFormat)})
            FormatDateTime(format, -693593.5 + round, s);
        if (HasDayConversion(info.DateFormat)) {
            // Day 45371 is 20 March 2024, so the day field writes 20.
            EXPECT_NE(FormatDateTime(s.ShortDateFormat, 45371, s).find(u"20"), std::u16string::npos)
                << info.DateFormat << " became " << Utf16ToUtf8(s.ShortDateFormat);
        }
    }
}

}  // namespace
}  // namespace runtime
