#include "base/clock.h"

#include <cerrno>
#include <mutex>
#include <type_traits>

namespace kestrio {

namespace {

uint64_t RealNowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Library time is originNs + (real - realOriginNs) * speed; a change of speed moves both origins
// to the present so the clock never jumps.
struct ClockState {
    std::mutex lock;
    uint64_t realOriginNs = RealNowNs();
    uint64_t originNs = realOriginNs;
    unsigned speed = 1;
};

// Trivially destructible, so it stays usable while other static destructors still sleep, and it
// goes with the library when a host unloads it (a heap copy would be left behind).
static_assert(std::is_trivially_destructible_v<ClockState>, "the clock must outlive static destructors");

ClockState &State()
{
    static ClockState state;
    return state;
}

uint64_t NowNsLocked(const ClockState &s)
{
    return s.originNs + (RealNowNs() - s.realOriginNs) * s.speed;
}

}  // namespace

uint64_t ClockNowMs()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    return NowNsLocked(s) / 1000000u;
}

uint32_t MonotonicMs()
{
    return static_cast<uint32_t>(ClockNowMs());
}

timespec RealDuration(uint64_t ms)
{
    const uint64_t ns = ms * 1000000u / ClockSpeed();
    return {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
}

void SleepMs(uint32_t ms)
{
    timespec remaining = RealDuration(ms);
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

unsigned RealTimeoutMs(uint32_t ms)
{
    if (ms == 0)
        return 0;
    const unsigned real = ms / ClockSpeed();
    return real == 0 ? 1 : real;
}

void SetClockSpeed(unsigned factor)
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    const uint64_t now = NowNsLocked(s);
    s.realOriginNs = RealNowNs();
    s.originNs = now;
    s.speed = factor == 0 ? 1 : factor;
}

unsigned ClockSpeed()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.speed;
}

}  // namespace kestrio
