// The main of every test binary. The library clock runs faster than real time, so the sensors'
// fixed pauses and the deadlines of long exposures take a fraction of their real durations; a
// test that needs real time sets the speed back with ClockSpeedScope.
#include <gtest/gtest.h>

#include "api/clock.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    kestrio::SetClockSpeed(KESTRIO_TEST_CLOCK_SPEED);
    return RUN_ALL_TESTS();
}
