#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../clock_scope.h"
#include "api/hotplug.h"
#include "base/log.h"
#include "failing_allocations.h"
#include "kestrio.h"
#include "umockdev_bus.h"
#include "usb/device_ids.h"

namespace kestrio {
namespace hotplug_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Observer {
    std::atomic<int> calls{0};
    std::atomic<Clock::rep> lastCall{0};
    bool stopInside = false;
    bool endThread = false;

    static void Notify(void *ctx)
    {
        auto *self = static_cast<Observer *>(ctx);
        self->lastCall = Clock::now().time_since_epoch().count();
        ++self->calls;
        if (self->stopInside)
            Kestrio_HotPlug(nullptr, nullptr);  // must not deadlock on its own thread
        if (self->endThread)
            pthread_exit(nullptr);
    }
    Clock::duration SinceEpoch() const { return Clock::duration(lastCall.load()); }
};

// The bus exists before the hot-plug context, so libusb's monitor watches the testbed. The
// debounce is measured in real time: the library clock runs at its real speed.
class HotPlug : public testing::Test {
protected:
    void TearDown() override { Kestrio_HotPlug(nullptr, nullptr); }

    test::ClockSpeedScope realTime_{1};

    std::string Plug(uint16_t productId, uint8_t address, uint16_t vendorId = ids::kVendorId)
    {
        return bus_.add(std::make_shared<sim::SimCamera>(vendorId, productId), 1, address, true);
    }

    sim::UmockdevBus bus_;
    Observer observer_;
};

// The quiet time is 500 ms, checked after each 50 ms slice of event handling. A callback that
// is due is waited for up to a bound no load reaches; one that must not come is given the quiet
// time and more, on a loaded machine perhaps too little to see a stray one, never so little
// that a right answer fails.
constexpr auto kDebounce = 500ms;
constexpr auto kLateBound = 1500ms;
constexpr auto kCallBound = 60s;

// Waits until the observer has had `calls` callbacks; false if they did not come within the bound.
bool CallsReach(const Observer &observer, int calls)
{
    const auto deadline = Clock::now() + kCallBound;
    while (observer.calls < calls && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return observer.calls >= calls;
}

// Waits until the observer has had `calls` callbacks, then for the quiet time and more, in which
// no further one may come; false if they did not come within the bound.
bool CallsSettleAt(const Observer &observer, int calls)
{
    if (!CallsReach(observer, calls))
        return false;
    std::this_thread::sleep_for(kDebounce + kLateBound);
    return true;
}

TEST_F(HotPlug, OneCallbackPerBurstAfterTheBusIsQuiet)
{
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Plug(ids::kKelvast01, 2);
    std::this_thread::sleep_for(150ms);
    auto lastChange = Clock::now();
    Plug(ids::kKelvast04Usb2, 3);
    ASSERT_TRUE(CallsSettleAt(observer_, 1));
    EXPECT_EQ(observer_.calls, 1);
    auto delay = observer_.SinceEpoch() - lastChange.time_since_epoch();
    EXPECT_GE(delay, kDebounce);
}

TEST_F(HotPlug, DeparturesCountAndUnregisteredProductsDoNot)
{
    std::string camera = Plug(ids::kKelvast05, 2);
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Plug(0x7777, 3);
    Plug(ids::kKelvast01, 4, 0x1234);  // another vendor with a registered product ID counts
    ASSERT_TRUE(CallsSettleAt(observer_, 1));
    EXPECT_EQ(observer_.calls, 1);

    bus_.unplug(camera);
    ASSERT_TRUE(CallsSettleAt(observer_, 2));
    EXPECT_EQ(observer_.calls, 2);
}

TEST_F(HotPlug, UnregisteredProductAloneGivesNoCallback)
{
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Plug(0x7777, 2);
    Plug(0, 3);
    std::this_thread::sleep_for(kDebounce + kLateBound);
    EXPECT_EQ(observer_.calls, 0);
}

TEST_F(HotPlug, FirstRegistrationStaysInForce)
{
    Observer second;
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Kestrio_HotPlug(Observer::Notify, &second);
    Plug(ids::kKelvast01, 2);
    ASSERT_TRUE(CallsSettleAt(observer_, 1));
    EXPECT_EQ(observer_.calls, 1);
    EXPECT_EQ(second.calls, 0);
}

TEST_F(HotPlug, StopsAndStartsAgain)
{
    Kestrio_HotPlug(nullptr, nullptr);  // nothing registered: quiet
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Kestrio_HotPlug(nullptr, nullptr);
    Plug(ids::kKelvast01, 2);
    std::this_thread::sleep_for(kDebounce + kLateBound);
    EXPECT_EQ(observer_.calls, 0);

    Kestrio_HotPlug(Observer::Notify, &observer_);
    Plug(ids::kKelvast01, 3);
    ASSERT_TRUE(CallsSettleAt(observer_, 1));
    EXPECT_EQ(observer_.calls, 1);
}

TEST_F(HotPlug, StopFromInsideTheCallback)
{
    observer_.stopInside = true;
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Plug(ids::kKelvast01, 2);
    ASSERT_TRUE(CallsSettleAt(observer_, 1));
    ASSERT_EQ(observer_.calls, 1);
    Plug(ids::kKelvast01, 3);
    std::this_thread::sleep_for(kDebounce + kLateBound);
    EXPECT_EQ(observer_.calls, 1);

    // A new registration works as the first one did.
    Observer again;
    Kestrio_HotPlug(Observer::Notify, &again);
    Plug(ids::kKelvast01, 4);
    ASSERT_TRUE(CallsSettleAt(again, 1));
    EXPECT_EQ(again.calls, 1);
    Kestrio_HotPlug(nullptr, nullptr);  // before `again` goes away
}

// A callback that ends the notification thread (pthread_exit) ends the deliveries of its
// registration, not notification: the removal returns, and a new registration tells a plug.
TEST_F(HotPlug, CallbackThatEndsItsThread)
{
    observer_.endThread = true;
    Kestrio_HotPlug(Observer::Notify, &observer_);
    Plug(ids::kKelvast01, 2);
    ASSERT_TRUE(CallsReach(observer_, 1));

    // Shared with the removing thread, which outlives a removal that never returns.
    const auto removed = std::make_shared<std::atomic<bool>>(false);
    std::thread([removed] {
        Kestrio_HotPlug(nullptr, nullptr);
        *removed = true;
    }).detach();
    const auto deadline = Clock::now() + kCallBound;
    while (!*removed && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(*removed) << "the removal did not return";

    Observer again;
    Kestrio_HotPlug(Observer::Notify, &again);
    Plug(ids::kKelvast01, 3);
    EXPECT_TRUE(CallsReach(again, 1));
    Kestrio_HotPlug(nullptr, nullptr);  // before `again` goes away
}

// The library's log, in a file of this process's own; the lines written since a LogLines was
// made.
class LogLines {
public:
    LogLines() : start_(Text().size()) {}

    size_t Count(const std::string &line) const
    {
        const std::string text = Text().substr(start_);
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
            count++;
        return count;
    }

private:
    static std::string Text()
    {
        static const std::string path = [] {
            const std::string p = testing::TempDir() + "kestrio-hotplug-test-" + std::to_string(getpid()) + ".log";
            if (std::FILE *file = std::fopen(p.c_str(), "w"))
                std::fclose(file);
            OpenLogFile(p.c_str());
            return p;
        }();
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    size_t start_;
};

// A start whose k-th allocation fails, for k = 1, 2, ... until a start makes fewer: it leaves
// nothing that keeps the next start from working, and the one that got no thread says so.
TEST_F(HotPlug, StartAfterAStartWithoutMemoryTellsAPlug)
{
    const LogLines log;
    uint8_t address = 2;
    for (unsigned long k = 1;; k++) {
        Observer first;
        const bool failed = test::WithAllocationFailing(k, [&] { Kestrio_HotPlug(Observer::Notify, &first); });
        if (failed) {
            Observer again;
            Kestrio_HotPlug(Observer::Notify, &again);
            Plug(ids::kKelvast01, address++);
            EXPECT_TRUE(CallsReach(again, 1)) << "no plug told after the start whose allocation " << k << " failed";
        }
        Kestrio_HotPlug(nullptr, nullptr);
        if (!failed)
            break;
    }
    EXPECT_EQ(log.Count(kNoHotPlugThreadLine), 1u);
}

}  // namespace hotplug_test
}  // namespace kestrio
