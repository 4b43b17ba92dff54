// What DateTimeToStr writes, StrToDateTime reads back to the same second, over the whole range of
// the calendar and under settings that change the order, the separators and the clock.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "persian_calendar/MyPersianDate.h"

namespace persian_calendar {
namespace {

// Writes random moments as text, reads the text back with the same calendar and compares the
// decoded fields. The one test body runs once per Settings entry, whose function alters a new
// calendar's format settings before the first value is written. Milliseconds are lost in the text,
// so agreement is required down to the second only.
constexpr double kFirstDay = -466699;  // 1/01/01
constexpr double kLastDay = 3185359;   // 9999/12/29

struct Settings {
    const char* name;
    // Applied to one calendar that both writes and reads, so the two directions share the
    // settings.
    std::function<void(TPersianFormatSettings&)> apply;
};

// Used for failure messages only; a character outside ASCII shows as a question mark.
std::string Utf8Ascii(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

class RoundTripTest : public ::testing::TestWithParam<Settings> {};

TEST_P(RoundTripTest, RandomDateTimesComeBackToTheSecond) {
    TMyPersianDate calendar;
    GetParam().apply(*calendar.FormatSettings());
    std::mt19937_64 random(20240324);
    // The upper bound is excluded, so one day is added to let times on the last day occur.
    std::uniform_real_distribution<double> day(kFirstDay, kLastDay + 1);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 5; ++i) {
        // Every fifth value is a whole day, where the text carries the date alone.
        const TDateTime value = i % 5 == 0 ? std::floor(day(random)) : day(random);
        // Rounding inside the distribution can still return the upper bound, which lies past the
        // last day.
        if (value >= kLastDay + 1) {
            continue;
        }
        const std::u16string text = calendar.DateTimeToStr(value);
        TDateTime back = 0;
        Word y1, mo1, d1, h1, mi1, s1, ms1, y2, mo2, d2, h2, mi2, s2, ms2;
        calendar.DecodeDateTime(value, y1, mo1, d1, h1, mi1, s1, ms1);
        const bool read = calendar.TryStrToDateTime(text, back);
        // The second set of fields is filled only after a successful read; the condition below
        // tests read first and so never looks at unset ones.
        if (read) {
            calendar.DecodeDateTime(back, y2, mo2, d2, h2, mi2, s2, ms2);
        }
        // Fields are compared because the numbers differ by the lost milliseconds: 10:30:15.700
        // has to return as 10:30:15.000.
        if (!read || y1 != y2 || mo1 != mo2 || d1 != d2 || h1 != h2 || mi1 != mi2 || s1 != s2 ||
            ms2 != 0) {
            ++failures;
            ADD_FAILURE() << "value " << value << " written \"" << Utf8Ascii(text) << "\" read "
                          << (read ? "as " + std::to_string(back) : std::string("not at all"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTripTest,
                         ::testing::Values(Settings{"Defaults", [](TPersianFormatSettings&) {}},
                                           Settings{"DayMonthYear24Hour",
                                                    [](TPersianFormatSettings& s) {
                                                        s.SetShortDateFormat(u"dd/mm/yyyy");
                                                        s.SetDateSeparator(u'-');
                                                        s.SetLongTimeFormat(u"hh:nn:ss");
                                                        s.SetTimeSeparator(u'.');
                                                    }},
                                           Settings{"MonthDayYearNamedMarkers",
                                                    [](TPersianFormatSettings& s) {
                                                        s.SetShortDateFormat(u"m/d/yyyy");
                                                        s.SetDateSeparator(u'.');
                                                        s.SetLongTimeFormat(u"h:nn:ss AMPM");
                                                        // These markers contain the date separator, so the
                                                        // reader must not confuse the two.
                                                        s.SetTimeAMString(u"Vorm.");
                                                        s.SetTimePMString(u"Nachm.");
                                                    }},
                                           Settings{"MarkerFirstTwelveHour",
                                                    [](TPersianFormatSettings& s) {
                                                        s.SetDateSeparator(u'_');
                                                        s.SetShortDateFormat(u"yyyy/m/d");
                                                        // Here the marker precedes the hour, and no part is
                                                        // padded with zeros.
                                                        s.SetLongTimeFormat(u"am/pm h:n:s");
                                                    }}),
                         [](const ::testing::TestParamInfo<Settings>& info) {
                             // Becomes part of the test's name, so it must be unique and hold only
                             // letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace persian_calendar
