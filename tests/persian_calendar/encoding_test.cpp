// Day numbers, encoding, decoding and validation of the calendar.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/format_settings.h"
#include "runtime/local_clock.h"

namespace persian_calendar {
namespace {

struct WorkedPair {
    Word year, month, day;
    int day_number;
    Word day_of_week;
};

// Each pair also fixes the Gregorian date through the day number (day 0 is 1899-12-30).
constexpr WorkedPair kWorkedPairs[] = {
    {1, 1, 1, -466699, 5},      {1, 12, 30, -466334, 6},  {2, 1, 1, -466333, 7},
    {1278, 10, 8, -1, 6},       {1278, 10, 9, 0, 7},      {1300, 1, 1, 7751, 2},
    {1399, 1, 1, 43910, 6},     {1399, 12, 30, 44275, 7}, {1400, 1, 1, 44276, 1},
    {1403, 1, 1, 45371, 4},     {1403, 5, 9, 45503, 3},   {1403, 12, 30, 45736, 5},
    {9999, 12, 29, 3185359, 2},
};

TEST(Encoding, WorkedPairsBothWays) {
    TMyPersianDate cal;
    for (const auto& p : kWorkedPairs) {
        SCOPED_TRACE(testing::Message() << p.year << "/" << p.month << "/" << p.day);
        EXPECT_EQ(cal.EncodeDate(p.year, p.month, p.day), p.day_number);
        Word y = 0, m = 0, d = 0, dow = 0;
        EXPECT_EQ(cal.DecodeDateFully(p.day_number, y, m, d, dow), cal.IsLeapYear(p.year));
        EXPECT_EQ(y, p.year);
        EXPECT_EQ(m, p.month);
        EXPECT_EQ(d, p.day);
        EXPECT_EQ(dow, p.day_of_week);
        EXPECT_EQ(cal.DayOfWeek(p.year, p.month, p.day), p.day_of_week);
    }
}

}  // namespace
}  // namespace persian_calendar
