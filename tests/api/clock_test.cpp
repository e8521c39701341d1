// The library clock: library time against real time at speed 1 and faster, and the real limits
// handed to libusb.
#include <gtest/gtest.h>

#include <chrono>

#include "../clock_scope.h"
#include "base/clock.h"

namespace kestrio::test {
namespace clock_test {

using RealClock = std::chrono::steady_clock;

long long RealMsSince(RealClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - start).count();
}

TEST(LibraryClock, AtSpeedOneASleepTakesItsRealDuration)
{
    ClockSpeedScope speed(1);
    const uint64_t before = ClockNowMs();
    const auto start = RealClock::now();
    SleepMs(60);
    EXPECT_GE(RealMsSince(start), 60);
    EXPECT_GE(ClockNowMs() - before, 60u);
    EXPECT_EQ(RealTimeoutMs(1000), 1000u);
    EXPECT_EQ(RealTimeoutMs(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(LibraryClock, FasterASleepTakesAFractionAndLibraryTimeStillPasses)
{
    ClockSpeedScope speed(100);
    // 20 ms of real time (how long the machine takes to wake the sleeper is its own).
    const timespec asked = RealDuration(2000);
    EXPECT_EQ(asked.tv_sec, 0);
    EXPECT_EQ(asked.tv_nsec, 20000000);
    const uint64_t before = ClockNowMs();
    const auto start = RealClock::now();
    SleepMs(2000);
    EXPECT_GE(RealMsSince(start), 20);
    EXPECT_GE(ClockNowMs() - before, 2000u);
}

TEST(LibraryClock, RealTimeoutsKeepNoLimitAndNeverRoundToIt)
{
    ClockSpeedScope speed(50);
    struct Case {
        uint32_t libraryMs;
        unsigned realMs;
    } const cases[] = {
        {0, 0},           // libusb's "no limit" stays so
        {1, 1},           // never rounded down to "no limit"
        {49, 1},
        {4128, 82},
        {1000000, 20000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RealTimeoutMs(c.libraryMs), c.realMs) << c.libraryMs;
    const timespec d = RealDuration(2000);
    EXPECT_EQ(d.tv_sec, 0);
    EXPECT_EQ(d.tv_nsec, 40000000);
}

TEST(LibraryClock, SlowerALimitLastsLongerAndNeverWrapsToNoLimit)
{
    ClockSpeedScope slow(ClockRate{1, 50});
    struct Case {
        uint32_t libraryMs;
        unsigned realMs;
    } const cases[] = {
        {0, 0},                    // still libusb's "no limit"
        {1, 50},
        {4077, 203850},            // a frame deadline of about 4 s lasts over three minutes
        {0xFFFFFFFF, 0xFFFFFFFF},  // held at the longest limit, not wrapped to a short one
    };
    for (const Case &c : cases)
        EXPECT_EQ(RealTimeoutMs(c.libraryMs), c.realMs) << c.libraryMs;
    const timespec d = RealDuration(0xFFFFFFFF);
    EXPECT_EQ(d.tv_sec, 214748364);
    EXPECT_EQ(d.tv_nsec, 750000000);
    const uint64_t before = ClockNowMs();
    const auto start = RealClock::now();
    SleepMs(2);
    EXPECT_GE(RealMsSince(start), 100);
    EXPECT_GE(ClockNowMs() - before, 2u);
}

TEST(LibraryClock, ChangingTheSpeedNeverTurnsTheClockBack)
{
    uint64_t last = ClockNowMs();
    for (const ClockRate rate : {ClockRate{100, 1}, ClockRate{1, 1}, ClockRate{1, 10}, ClockRate{1000, 1},
                                 ClockRate{1, 1}, ClockRate{20, 1}}) {
        ClockSpeedScope scope(rate);
        SleepMs(5);
        const uint64_t now = ClockNowMs();
        EXPECT_GE(now, last + 5) << rate.library << "/" << rate.real;
        last = now;
    }
    EXPECT_GE(ClockNowMs(), last);
}

}  // namespace clock_test
}  // namespace kestrio::test
