// The host side of the camera object's tests: a recorder for what the stream delivers, bounded
// waits, start/stop cycles, and a lock-guarded log of strings. Every wait has a generous bound
// so that a broken stream fails its test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../build_kind.h"
#include "../clock_scope.h"
#include "kestrio.h"

#include "base/clock.h"
#include "base/sync_event.h"

namespace kestrio::test {

// How long a test waits for what a stream should produce before it fails. The sanitized and
// emulated builds run the library several times slower, and a full-resolution frame of a large
// sensor through the engine takes them tens of seconds on a busy two-core machine.
constexpr std::chrono::seconds kWaitBound{kSlowerBuild ? 60 : 20};

// For conditions on counters that change without a notification.
inline bool WaitFor(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepMs(1);
    }
    return true;
}

// A host thread that runs the calls handed to it one at a time; Run returns once the call is
// done, so the test orders the calls of several threads exactly.
class HostThread {
public:
    HostThread() : thread_([this] { Loop(); }) {}
    ~HostThread()
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    HostThread(const HostThread &) = delete;
    HostThread &operator=(const HostThread &) = delete;

    void Run(std::function<void()> call)
    {
        std::unique_lock<std::mutex> lock(lock_);
        call_ = std::move(call);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !call_; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || call_; });
            if (!call_)
                return;
            call_();
            call_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> call_;
    bool quit_ = false;
    std::thread thread_;
};

// Strings appended from any thread, read as a copy.
class LockedLog {
public:
    void Add(const std::string &entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> All()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.clear();
    }
    size_t Count(const std::string &entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<size_t>(std::count(entries_.begin(), entries_.end(), entry));
    }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

inline bool AnyStartsWith(const std::vector<std::string> &calls, const std::string &prefix)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string &call) { return call.rfind(prefix, 0) == 0; });
}

inline size_t CountOf(const std::vector<std::string> &calls, const std::string &call)
{
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// Counts frames only, for tests that need the stream to be running and nothing more.
struct FrameCounter {
    std::atomic<int> frames{0};
    std::atomic<int> events{0};  // image events of pull mode

    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            static_cast<FrameCounter *>(ctx)->frames++;
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        if (event == EventImage)
            static_cast<FrameCounter *>(ctx)->events++;
    }
};

// One push-mode delivery, with a copy of its bytes.
struct Delivery {
    bool null;
    const void *image;
    BITMAPINFOHEADER header;
    int isSnap;
    unsigned fourcc;
    std::vector<uint8_t> bytes;
};

// One call of the raw callback, with the first rawBytes bytes of its frame.
struct RawSeen {
    bool hasRect;
    RECT rect;
    std::vector<uint8_t> bytes;
};

// Everything the stream hands the host, in order. The vectors are guarded by lock: read them
// inside a WaitUntil condition (which holds it), through the copying readers, or after Stop.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Delivery> images;
    std::vector<unsigned> events;
    std::vector<RawSeen> raws;
    size_t rawBytes = 0;
    std::function<void()> inCallback;  // run inside the next callback, then cleared
    bool keepBytes = true;             // false: deliveries keep their headers only (tests of sizes)

    bool WaitUntil(const std::function<bool()> &condition)
    {
        // Device counters change without a notification: look again every few milliseconds.
        const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
        std::unique_lock<std::mutex> guard(lock);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            changed.wait_for(guard, std::chrono::milliseconds(2));
        }
        return true;
    }

    size_t CountLocked(unsigned event) const { return static_cast<size_t>(std::count(events.begin(), events.end(), event)); }
    // Images with bytes and image events: what a running stream produces.
    size_t FramesLocked() const
    {
        const auto real = std::count_if(images.begin(), images.end(), [](const Delivery &d) { return !d.null; });
        return static_cast<size_t>(real) + CountLocked(EventImage);
    }
    size_t Count(unsigned event)
    {
        std::lock_guard<std::mutex> guard(lock);
        return CountLocked(event);
    }
    size_t ImageCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return images.size();
    }
    std::vector<Delivery> Images()
    {
        std::lock_guard<std::mutex> guard(lock);
        return images;
    }
    std::vector<unsigned> Events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

    static void OnData(const void *image, const BITMAPINFOHEADER *header, int isSnap, void *ctx)
    {
        static_cast<Recorder *>(ctx)->Record(image, header, isSnap, 0);
    }
    static void OnDataEx(const void *image, const BITMAPINFOHEADER *header, int isSnap, void *, void *, int,
                         unsigned fourcc, void *ctx)
    {
        static_cast<Recorder *>(ctx)->Record(image, header, isSnap, fourcc);
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<Recorder *>(ctx);
        host->RunHook();
        std::lock_guard<std::mutex> guard(host->lock);
        host->events.push_back(event);
        host->changed.notify_all();
    }
    static void OnRaw(const void *raw, const RECT *rect, int, void *ctx)
    {
        auto *host = static_cast<Recorder *>(ctx);
        std::lock_guard<std::mutex> guard(host->lock);
        const auto *p = static_cast<const uint8_t *>(raw);
        host->raws.push_back({rect != nullptr, rect != nullptr ? *rect : RECT{}, {p, p + host->rawBytes}});
    }

private:
    void RunHook()
    {
        // Taken out under the lock and run without it: the hook calls back into the camera.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(lock);
            hook.swap(inCallback);
        }
        if (hook)
            hook();
    }
    void Record(const void *image, const BITMAPINFOHEADER *header, int isSnap, unsigned fourcc)
    {
        RunHook();
        Delivery d{image == nullptr, image, {}, isSnap, fourcc, {}};
        if (header != nullptr) {
            d.header = *header;
            if (image != nullptr && keepBytes) {
                const auto *p = static_cast<const uint8_t *>(image);
                d.bytes.assign(p, p + header->biSizeImage);
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        images.push_back(std::move(d));
        changed.notify_all();
    }
};

// Runs a step when the scope ends, however it ends (a failed assertion's early return included):
// a gate opened before the stream is stopped, say.
class OnExit {
public:
    explicit OnExit(std::function<void()> step) : step_(std::move(step)) {}
    ~OnExit() { step_(); }
    OnExit(const OnExit &) = delete;
    OnExit &operator=(const OnExit &) = delete;

private:
    std::function<void()> step_;
};

// Ends the process if a scope does not end within the tests' bound: a hang cannot be undone, and
// the process ends rather than wait for the run's time limit.
class Watchdog {
public:
    explicit Watchdog(const char *what) : what_(what), thread_([this] { Watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void Watch()
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, 2 * kWaitBound, [&] { return done_; })) {
            std::fprintf(stderr, "%s did not return\n", what_);
            std::abort();
        }
    }
    const char *what_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// Stops a camera's stream when the scope ends, so that a failed assertion's early return never
// leaves a stream calling into a host that is gone. Declare it after the host.
struct StopStreamOnExit {
    HKestrio handle;
    ~StopStreamOnExit() { Kestrio_Stop(handle); }
};

// Starts anything with the camera's Start (the camera object or its stream core) in push or
// pull mode with a recorder's callbacks.
template <class Streamer>
HRESULT StartPush(Streamer &streamer, Recorder &host, int paused = 0)
{
    return streamer.Start(Recorder::OnData, nullptr, nullptr, &host, nullptr, nullptr, paused);
}
template <class Streamer>
HRESULT StartPull(Streamer &streamer, Recorder &host, int paused = 0)
{
    return streamer.Start(nullptr, nullptr, nullptr, nullptr, Recorder::OnEvent, &host, paused);
}

// Starts through the exports as a host does, with any host that has OnData and OnEvent.
template <class Host>
HRESULT StartThroughExports(HKestrio h, Host &host, bool pull)
{
    return pull ? Kestrio_StartPullModeWithCallback(h, Host::OnEvent, &host)
                : Kestrio_StartPushMode(h, Host::OnData, &host);
}

// The clock that stops are timed on: a tenth of real time, so that a nap or a read a stop waited
// for stands out from what the machine itself takes.
constexpr ClockRate kStopTimingClock{1, 10};

// Start/stop cycles, push on even cycles and pull on odd ones. On the cycles seeFrames picks, a
// frame must reach the host before the stop. Each stop is timed into stopMs on the library
// clock: run slower than real time, a stop that waits on a parked thread's nap or a read shows
// there, and the machine's own slowness hardly does. Call under ASSERT_NO_FATAL_FAILURE.
inline void StartStopCycles(Recorder &host, int cycles, const std::function<HRESULT(bool pull)> &start,
                            const std::function<HRESULT()> &stop, bool (*seeFrames)(int cycle),
                            std::vector<int64_t> &stopMs)
{
    stopMs.clear();
    for (int i = 0; i < cycles; i++) {
        // Counted before the start: a pull stream fills its three buffers at once and then
        // waits for the host, so frames that came before the count would never be followed.
        const size_t before = [&] {
            std::lock_guard<std::mutex> guard(host.lock);
            return host.FramesLocked();
        }();
        ASSERT_EQ(start(i % 2 != 0), S_OK) << i;
        if (seeFrames(i)) {
            ASSERT_TRUE(host.WaitUntil([&] { return host.FramesLocked() > before; })) << i;
        }
        const uint64_t t0 = ClockNowMs();
        ASSERT_EQ(stop(), S_OK) << i;
        stopMs.push_back(static_cast<int64_t>(ClockNowMs() - t0));
    }
}

}  // namespace kestrio::test
