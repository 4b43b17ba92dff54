// Every day of years 1 to 9999 against ICU's Persian calendar, an independent implementation of
// the same 33-year leap rule.

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <memory>

#include "persian_calendar/MyPersianDate.h"

namespace persian_calendar {
namespace {

// Both ends are included, so the range holds 3185359 + 466699 + 1 = 3652059 days.
constexpr int kFirstDay = -466699;    // 1/1/1
constexpr int kLastDay = 3185359;     // 9999/12/29
constexpr double kUnixEpoch = 25569;  // 1970-01-01 as a day number

struct IcuDate {
    int year, month, day;
};

class IcuPersian {
public:
    IcuPersian() {
        UErrorCode status = U_ZERO_ERROR;
        // ICU takes ownership of the time zone, hence the clone. GMT has no daylight saving, so
        // midnight stays on the intended day.
        FCalendar.reset(icu::Calendar::createInstance(
            icu::TimeZone::getGMT()->clone(), icu::Locale("fa_IR@calendar=persian"), status));
        // ICU can hand back another calendar than the one asked for, so the type is checked too.
        // On a mismatch the pointer is cleared and Ok() reports false.
        if (U_FAILURE(status) || FCalendar == nullptr ||
            std::string(FCalendar->getType()) != "persian")
            FCalendar.reset();
    }
    bool Ok() const { return FCalendar != nullptr; }

    IcuDate Decode(int day_number) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts milliseconds from 1970: day 45375 gives 19806 days, 24 March 2024.
        FCalendar->setTime((day_number - kUnixEpoch) * 86400000.0, status);
        // ICU months start at 0, hence the + 1. ICU calls do nothing once the status holds an
        // error, so one check at the end covers all four.
        IcuDate d{FCalendar->get(UCAL_EXTENDED_YEAR, status),
                  FCalendar->get(UCAL_MONTH, status) + 1, FCalendar->get(UCAL_DATE, status)};
        EXPECT_TRUE(U_SUCCESS(status));
        return d;
    }

private:
    std::unique_ptr<icu::Calendar> FCalendar;
};

// One walk over all 3.65 million days checks decoding, encoding, leap years and month lengths.
TEST(IcuDifferential, EveryDayOfTheRange) {
    IcuPersian icu;
    // Must stop the test here, because Decode uses the calendar pointer without checking it.
    ASSERT_TRUE(icu.Ok()) << "ICU has no Persian calendar";
    TMyPersianDate cal;

    // Ends the walk after ten mismatches, since one wrong rule could otherwise report millions of
    // days.
    int mismatches = 0;
    IcuDate previous{0, 0, 0};
    int days_in_year = 0;
    for (int d = kFirstDay; d <= kLastDay && mismatches < 10; ++d) {
        const IcuDate expected = icu.Decode(d);
        Word y = 0, m = 0, day = 0, dow = 0;
        const bool leap = cal.DecodeDateFully(d, y, m, day, dow);
        TDateTime encoded = 0;
        // Encodes ICU's date and not the one decoded above, so an error in decoding cannot cancel
        // out one in encoding.
        const bool encodes =
            cal.TryEncodeDate(static_cast<Word>(expected.year), static_cast<Word>(expected.month),
                              static_cast<Word>(expected.day), encoded);
        if (y != expected.year || m != expected.month || day != expected.day || !encodes ||
            encoded != d || leap != cal.IsLeapYear(y)) {
            ADD_FAILURE() << "day " << d << ": ICU " << expected.year << "/" << expected.month
                          << "/" << expected.day << ", ours " << y << "/" << m << "/" << day
                          << (encodes ? "" : ", does not encode") << ", encodes to " << encoded;
            ++mismatches;
        }
        // When ICU moves to a new month, the last day of the old one is that month's length.
        if (previous.year != 0 && expected.month != previous.month) {
            EXPECT_EQ(cal.DaysInAMonth(static_cast<Word>(previous.year),
                                       static_cast<Word>(previous.month)),
                      previous.day)
                << previous.year << "/" << previous.month;
            EXPECT_EQ(expected.day, 1);
        }
        // The walk starts on the first day of year 1, so the counter holds the full length of the
        // old year here. Year 0 marks that no day came before.
        if (previous.year != 0 && expected.year != previous.year) {
            const auto year = static_cast<Word>(previous.year);
            EXPECT_EQ(cal.DaysInAYear(year), days_in_year) << previous.year;
            EXPECT_EQ(cal.IsLeapYear(year), days_in_year == 366) << previous.year;
            EXPECT_EQ(expected.year, previous.year + 1);
            // The increment below then counts the new year's first day as 1.
            days_in_year = 0;
        }
        ++days_in_year;
        previous = expected;
    }
    // No later year follows to trigger the length checks for 9999, so its end is checked here. An
    // early stop of the walk fails here too.
    EXPECT_EQ(previous.year, 9999);
    EXPECT_EQ(previous.month, 12);
    EXPECT_EQ(previous.day, 29);
}

// Encoding every valid date in order gives consecutive day numbers, 1/1/1 through 9999/12/29.
TEST(IcuDifferential, ValidDatesEncodeToConsecutiveDays) {
    TMyPersianDate cal;
    double expected = kFirstDay;
    int failures = 0;
    // The limit is tested between years, so a bad year is still reported to its end.
    for (int y = 1; y <= 9999 && failures < 10; ++y)
        for (Word m = 1; m <= 12; ++m)
            for (Word d = 1; d <= cal.DaysInAMonth(static_cast<Word>(y), m); ++d) {
                TDateTime value = 0;
                if (!cal.TryEncodeDate(static_cast<Word>(y), m, d, value) || value != expected) {
                    ADD_FAILURE() << y << "/" << m << "/" << d << " gives " << value
                                  << ", expected " << expected;
                    ++failures;
                }
                // Advances after a failure as well, so one wrong date does not make the following
                // ones fail.
                ++expected;
            }
    // The counter has moved one past the last date, hence the - 1. A wrong month length anywhere
    // would shift this total.
    EXPECT_EQ(expected - 1, kLastDay);
}

}  // namespace
}  // namespace persian_calendar
