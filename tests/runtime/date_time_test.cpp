// The runtime's Gregorian dates, times and the day-and-millisecond split.

#include <gtest/gtest.h>

#include "runtime/date_time.h"
#include "runtime/e_convert_error.h"

namespace runtime {
namespace {

TEST(GregorianDate, KnownDays) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2024, 3, 20), 45371);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
}

}  // namespace
}  // namespace runtime
