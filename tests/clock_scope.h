// Runs the library clock at another rate for the life of a scope.
#pragma once

#include "base/clock.h"

namespace kestrio::test {

// A frame read's deadline that no load reaches: a fiftieth of real time, so that a deadline of a
// few seconds lasts minutes while the simulated camera, slowed by a sanitizer or a crowded
// machine, puts the frame together. A test that tests a deadline runs the clock faster instead.
constexpr ClockRate kPatientClock{1, 50};

class ClockSpeedScope {
public:
    explicit ClockSpeedScope(unsigned speed) : ClockSpeedScope(ClockRate{speed, 1}) {}
    explicit ClockSpeedScope(ClockRate rate) : previous_(CurrentClockRate()) { SetClockRate(rate); }
    ~ClockSpeedScope() { SetClockRate(previous_); }
    ClockSpeedScope(const ClockSpeedScope &) = delete;
    ClockSpeedScope &operator=(const ClockSpeedScope &) = delete;

private:
    ClockRate previous_;
};

}  // namespace kestrio::test
