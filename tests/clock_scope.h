// Runs the library clock at another speed for the life of a scope.
#pragma once

#include "base/clock.h"

namespace kestrio::test {

class ClockSpeedScope {
public:
    explicit ClockSpeedScope(unsigned speed) : previous_(ClockSpeed()) { SetClockSpeed(speed); }
    ~ClockSpeedScope() { SetClockSpeed(previous_); }
    ClockSpeedScope(const ClockSpeedScope &) = delete;
    ClockSpeedScope &operator=(const ClockSpeedScope &) = delete;

private:
    unsigned previous_;
};

}  // namespace kestrio::test
