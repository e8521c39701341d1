// The library's one clock: every wait and every time limit of the library (sensor pauses,
// retries, frame deadlines and transfer timeouts, the no-frame limit, the hot-plug debounce) is
// measured on it.
//
// A shipped library runs it at the speed of the monotonic clock. The tests make it run faster,
// so that a 200 ms sensor pause takes a few milliseconds and a 1000 s deadline ten seconds, or
// slower, so that a frame's deadline is longer than any load can stretch the simulated camera's
// work; the rate is set only through SetClockRate, which no export and no environment variable
// reaches.
#pragma once

#include <cstdint>
#include <ctime>

namespace kestrio {

// Milliseconds of library time since an arbitrary origin; never goes back.
uint64_t ClockNowMs();

// The low 32 bits of ClockNowMs: compare two readings by their unsigned difference.
uint32_t MonotonicMs();

// Waits ms milliseconds of library time in all, resuming after a signal interrupts the sleep.
void SleepMs(uint32_t ms);

// The real milliseconds that ms of library time take, for a time limit handed to libusb or the
// kernel: 0 stays 0 (libusb's "no limit"), anything else is at least 1.
unsigned RealTimeoutMs(uint32_t ms);

// The real time that ms of library time take.
timespec RealDuration(uint64_t ms);

// How fast library time runs: `library` milliseconds of it in every `real` milliseconds of real
// time (1 in 1 in a shipped library). Readings taken before a change stay valid: the clock goes
// on from where it was.
struct ClockRate {
    unsigned library = 1;
    unsigned real = 1;  // at most kMaxClockSlowdown
};
constexpr unsigned kMaxClockSlowdown = 1000;
void SetClockRate(ClockRate rate);
ClockRate CurrentClockRate();

// The clock `factor` times faster than real time.
inline void SetClockSpeed(unsigned factor)
{
    SetClockRate({factor, 1});
}

// Library time stands still from the first hold to the last release (holds from several threads
// nest): the simulated cameras hold it while they put a frame's bytes together, which takes no
// time on a camera's wire but real time on a loaded machine. Waits and limits on the clock wait
// on through a hold.
void HoldClock();
void ReleaseClock();

}  // namespace kestrio
