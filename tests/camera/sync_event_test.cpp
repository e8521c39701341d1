/*
 * Checks an auto-reset event and SleepMs. A set made before any wait is kept for the next waiter,
 * several sets release only one wait, ClearAndWakeSyncEvent wakes a waiter without releasing it,
 * and every call does nothing on a null event. SleepMs must sleep its full time even when a signal
 * cuts its sleep short.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <thread>

#include "../clock_scope.h"
#include "base/sync_event.h"

namespace kestrio {
namespace sync_event_test {

using namespace std::chrono_literals;

// Lets each case's event be destroyed when it leaves scope, even after a failed ASSERT.
struct EventDeleter {
    void operator()(SyncEvent *event) const { DestroySyncEvent(event); }
};
using Event = std::unique_ptr<SyncEvent, EventDeleter>;

// A thread that waits on the event once and tells when it got through.
class Waiter {
public:
    // done_ is declared before thread_, so it is initialised before the thread can write it.
    explicit Waiter(SyncEvent *event) : thread_([this, event] {
        WaitSyncEvent(event);
        done_ = true;
    }) {}
    // Join blocks until the wait returns, so the event must be set before a Waiter leaves scope.
    ~Waiter() { thread_.join(); }
    // True when the wait has returned within a while; a blocked waiter stays false.
    bool Returned(std::chrono::milliseconds within = 100ms) const
    {
        // Polls in 5 ms steps up to the limit.
        for (auto waited = 0ms; !done_ && waited < within; waited += 5ms)
            std::this_thread::sleep_for(5ms);
        return done_;
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(SyncEvent, SetBeforeWaitIsNotLostAndSetsDoNotCount)
{
    struct Case {
        bool initial;
        int setsBefore;
    } const cases[] = {{false, 1}, {false, 2}, {true, 0}, {true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << ", sets " << c.setsBefore);
        Event event(SyncEvent::Create(c.initial));
        ASSERT_TRUE(event);
        for (int i = 0; i < c.setsBefore; ++i)
            SetSyncEvent(event.get());
        {
            // Scoped so the first waiter is joined before the second starts waiting.
            Waiter first(event.get());
            EXPECT_TRUE(first.Returned());
        }
        // Auto-reset: however many sets came before, the next wait blocks until a new set.
        Waiter second(event.get());
        EXPECT_FALSE(second.Returned(50ms));
        SetSyncEvent(event.get());
        EXPECT_TRUE(second.Returned(1000ms));
    }
}

TEST(SyncEvent, ClearAndWakeLeavesTheWaiterWaiting)
{
    Event event(SyncEvent::Create(false));
    Waiter waiter(event.get());
    // Gives the waiter time to be inside the wait before the wake.
    std::this_thread::sleep_for(20ms);
    ClearAndWakeSyncEvent(event.get());
    EXPECT_FALSE(waiter.Returned(50ms));
    SetSyncEvent(event.get());
    EXPECT_TRUE(waiter.Returned(1000ms));
}

TEST(SyncEvent, NullEventIsIgnored)
{
    SetSyncEvent(nullptr);
    ClearAndWakeSyncEvent(nullptr);
    WaitSyncEvent(nullptr);  // returns at once
    DestroySyncEvent(nullptr);
}

void IgnoreSignal(int) {}

TEST(SleepMs, ResumesAfterASignal)
{
    test::ClockSpeedScope realTime(1);
    struct sigaction action = {};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: the signal interrupts nanosleep
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> asleep{false};
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        asleep = true;
        auto start = std::chrono::steady_clock::now();
        SleepMs(250);
        slept = std::chrono::steady_clock::now() - start;
    });
    // The 100 ms pause after this puts the signal at about 100 ms into the 250 ms sleep.
    while (!asleep)
        std::this_thread::yield();
    std::this_thread::sleep_for(100ms);
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    sleeper.join();
    // Puts back the previous SIGUSR1 handler for later tests.
    sigaction(SIGUSR1, &previous, nullptr);
    // At least 250 ms shows the sleep resumed for the remaining time instead of returning at the
    // signal.
    EXPECT_GE(slept, 250ms);
}

}  // namespace sync_event_test
}  // namespace kestrio
