// The library's one clock: every wait and every time limit of the library (sensor pauses,
// retries, frame deadlines and transfer timeouts, the no-frame limit, the hot-plug debounce) is
// measured on it.
//
// A shipped library runs it at the speed of the monotonic clock. The tests make it run faster,
// so that a 200 ms sensor pause takes a few milliseconds and a 1000 s deadline ten seconds;
// the speed is set only through SetClockSpeed, which no export and no environment variable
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

// How many times faster than real time the clock runs (1 in a shipped library). Readings taken
// before a change stay valid: the clock goes on from where it was.
void SetClockSpeed(unsigned factor);
unsigned ClockSpeed();

}  // namespace kestrio
