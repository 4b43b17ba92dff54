// The local clock and the system locale's double-byte facts.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "runtime/date_time.h"
#include "runtime/local_clock.h"
#include "runtime/sys_locale.h"

namespace runtime {
namespace {

TEST(LocalClock, ReplaceableAndRestored) {
    {
        ScopedLocalClock clock(TSystemTime{2024, 7, 30, 18, 0, 0, 0});
        EXPECT_EQ(Date(), 45503);
        EXPECT_EQ(Now(), 45503.75);
        {
            ScopedLocalClock inner(TSystemTime{1899, 12, 29, 6, 0, 0, 0});
            EXPECT_EQ(Now(), -1.25);  // a negative day keeps its time forward from midnight
        }
        EXPECT_EQ(GetLocalTime().Year, 2024);
    }
    // The machine's clock again: compare with the C library's local date, allowing for midnight.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const TDateTime expected =
        EncodeDate(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                   static_cast<Word>(local.tm_mday));
    EXPECT_LE(std::abs(Date() - expected), 1);
    EXPECT_GE(Now(), Date());
}

TEST(SysLocale, EmptyHereAndReplaceable) {
    EXPECT_FALSE(SysLocale().FarEast);
    EXPECT_TRUE(SysLocale().LeadBytes.none());
    EXPECT_FALSE(IsLeadChar(0x81));
    {
        TSysLocale far_east;
        far_east.FarEast = true;
        for (int b = 0x81; b <= 0x9F; ++b)
            far_east.LeadBytes.set(b);
        ScopedSysLocale replaced(far_east);
        EXPECT_TRUE(SysLocale().FarEast);
        EXPECT_TRUE(IsLeadChar(0x81));
        EXPECT_FALSE(IsLeadChar(0x80));
        EXPECT_FALSE(IsLeadChar(0x181));  // only codes up to 255 can be lead bytes
    }
    EXPECT_FALSE(SysLocale().FarEast);
    EXPECT_FALSE(IsLeadChar(0x81));
}

}  // namespace
}  // namespace runtime
