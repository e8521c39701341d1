#include "base/clock.h"

#include <cerrno>
#include <climits>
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

// Library time is originNs + (real - realOriginNs) * library / real, or originNs while held; a
// change of rate or a hold moves both origins to the present so the clock never jumps.
struct ClockState {
    std::mutex lock;
    uint64_t realOriginNs = RealNowNs();
    uint64_t originNs = realOriginNs;
    ClockRate rate;
    unsigned holds = 0;
};

// Trivially destructible, so it stays usable while other static destructors still sleep.
static_assert(std::is_trivially_destructible_v<ClockState>, "the clock must outlive static destructors");

ClockState &State()
{
    static ClockState state;
    return state;
}

uint64_t NowNsLocked(const ClockState &s)
{
    if (s.holds != 0)
        return s.originNs;
    return s.originNs + (RealNowNs() - s.realOriginNs) * s.rate.library / s.rate.real;
}

// Moves the origins to the present.
void RebaseLocked(ClockState &s)
{
    s.originNs = NowNsLocked(s);
    s.realOriginNs = RealNowNs();
}

uint64_t ClockNowNs()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    return NowNsLocked(s);
}

}  // namespace

uint64_t ClockNowMs()
{
    return ClockNowNs() / 1000000u;
}

uint32_t MonotonicMs()
{
    return static_cast<uint32_t>(ClockNowMs());
}

timespec RealDuration(uint64_t ms)
{
    const ClockRate rate = CurrentClockRate();
    // In 64 bits for any 32-bit count of milliseconds, at the slowest rate too.
    const uint64_t ns = ms * 1000000u * rate.real / rate.library;
    return {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
}

void SleepMs(uint32_t ms)
{
    // Until the library time has passed, however its rate changes meanwhile or it is held. The
    // rest is taken in whole milliseconds, rounded up: the first pass sleeps exactly ms.
    const uint64_t end = ClockNowNs() + uint64_t{ms} * 1000000u;
    for (uint64_t now = ClockNowNs(); now < end; now = ClockNowNs()) {
        timespec remaining = RealDuration((end - now + 999999u) / 1000000u);
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }
}

unsigned RealTimeoutMs(uint32_t ms)
{
    if (ms == 0)
        return 0;
    const ClockRate rate = CurrentClockRate();
    const uint64_t real = uint64_t{ms} * rate.real / rate.library;
    if (real == 0)
        return 1;
    return real > UINT_MAX ? UINT_MAX : static_cast<unsigned>(real);
}

void SetClockRate(ClockRate rate)
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    RebaseLocked(s);
    s.rate.library = rate.library == 0 ? 1 : rate.library;
    s.rate.real = rate.real == 0 ? 1 : rate.real > kMaxClockSlowdown ? kMaxClockSlowdown : rate.real;
}

ClockRate CurrentClockRate()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.rate;
}

void HoldClock()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.holds == 0)
        RebaseLocked(s);
    s.holds++;
}

void ReleaseClock()
{
    ClockState &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.holds == 0)
        return;
    if (--s.holds == 0)
        s.realOriginNs = RealNowNs();
}

}  // namespace kestrio
