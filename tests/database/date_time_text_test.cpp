/*
 * Checks the conversion between date texts and day numbers in both directions, including texts
 * that must be refused.
 */
#include "database/date_time_text.h"

#include <gtest/gtest.h>

using namespace database;

namespace {

TEST(DateTimeText, ReadsTheFormsDatabasesStore) {
    struct Case {
        const char16_t* text;
        double value;
    };
    // Values count days from 1899-12-30, so noon on 1900-01-01 is 2 + 0.5 = 2.5.
    const Case cases[] = {
        {u"1899-12-30", 0.0},
        {u"1899-12-29 06:00", -1.25},  // before day 0 the time still counts forward
        {u"1900-01-01T12:00:00", 2.5},
        {u"2024-02-29 18:00:00.000", 45351.75},
        {u"0001-01-01", -693593.0},
        {u"12:00", 0.5},
        {u"00:00:00.5", 0.5 / 86400.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(std::u16string_view(c.text).begin(), std::u16string_view(c.text).end()));
        // Starts at a value that no case expects, so a parser that left it unset would fail.
        TDateTime value = 99;
        ASSERT_TRUE(TryParseDateTimeText(c.text, value));
        EXPECT_NEAR(value, c.value, 1e-9);
    }
    // 2023 has no 29 February, and a point needs digits after it.
    for (const char16_t* bad :
         {u"", u"2023-02-29", u"2024-13-01", u"2024-1-01", u"2024-01-01 24:00", u"2024-01-01x",
          u"12:60", u"2024-01-01 10:00:00."}) {
        TDateTime value = 0;
        EXPECT_FALSE(TryParseDateTimeText(bad, value));
    }
}

TEST(DateTimeText, WritesWhatItReads) {
    for (const char16_t* text : {u"1899-12-29 06:00:00", u"2024-03-20 13:45:10.250",
                                 u"0001-01-01 00:00:00", u"9999-12-31 23:59:59.999"}) {
        TDateTime value = 0;
        ASSERT_TRUE(TryParseDateTimeText(text, value));
        // The fraction is expected only when it is not zero, with three digits.
        EXPECT_EQ(FormatDateTimeText(value), text);
    }
}

}  // namespace
