// Calls from inside the library's callbacks that wait for another object's threads: a Stop, a
// restarting speed or a Close of another camera, the end of hot-plug notification, and the
// hot-plug callback's calls on a camera. Two callbacks meet and call across at the same moment;
// each call returns, with the answer the header gives: where the two calls would wait for each
// other, exactly the second is refused (Stop and the setter E_UNEXPECTED, notification ends
// without waiting for its thread) and the first goes through; a Close always takes effect, the
// second one once the callback in its way has returned. Before, both waited for ever, and every
// later Stop, Close or end of notification with them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "../clock_scope.h"
#include "camera/closing.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace callback_calls_test {

using std::chrono::steady_clock;

// Whose callback calls: a camera's push data callback, its pull-mode event callback on its
// process thread or raised inside put_ExpoTime on a host thread, or the hot-plug callback.
enum class Caller { Data, Event, SetterEvent, HotPlug };
// What it calls, on the object named by the side's target.
enum class Call { Stop, Speed, Close, EndHotPlug };

constexpr int kHotPlugObject = -1;

struct Side {
    Caller caller;
    int camera;  // whose callback (0 or 1), or kHotPlugObject
    Call call;
    int target;  // the camera called (0 or 1), or kHotPlugObject
};

struct CallbackCase {
    const char *name;
    Side first, second;
    // The two calls wait for each other: one goes through, the other is refused. Otherwise
    // neither waits for the other and both go through.
    bool crossing;
};

const CallbackCase kCases[] = {
    {"DataStopsEachOther", {Caller::Data, 0, Call::Stop, 1}, {Caller::Data, 1, Call::Stop, 0}, true},
    {"DataRestartsEachOther", {Caller::Data, 0, Call::Speed, 1}, {Caller::Data, 1, Call::Speed, 0}, true},
    {"DataClosesEachOther", {Caller::Data, 0, Call::Close, 1}, {Caller::Data, 1, Call::Close, 0}, true},
    {"DataClosesWhileTheOtherStops", {Caller::Data, 0, Call::Close, 1}, {Caller::Data, 1, Call::Stop, 0}, true},
    {"DataEndsHotPlugWhileItStopsTheCamera",
     {Caller::Data, 0, Call::EndHotPlug, kHotPlugObject}, {Caller::HotPlug, kHotPlugObject, Call::Stop, 0}, true},
    {"EventStopsEachOther", {Caller::Event, 0, Call::Stop, 1}, {Caller::Event, 1, Call::Stop, 0}, true},
    {"EventRestartsWhileDataRestarts", {Caller::Event, 0, Call::Speed, 1}, {Caller::Data, 1, Call::Speed, 0}, true},
    {"EventClosesEachOther", {Caller::Event, 0, Call::Close, 1}, {Caller::Event, 1, Call::Close, 0}, true},
    {"EventEndsHotPlugWhileItRestartsTheCamera",
     {Caller::Event, 0, Call::EndHotPlug, kHotPlugObject}, {Caller::HotPlug, kHotPlugObject, Call::Speed, 0}, true},
    {"HotPlugClosesTheCameraEndingHotPlug",
     {Caller::HotPlug, kHotPlugObject, Call::Close, 0}, {Caller::Data, 0, Call::EndHotPlug, kHotPlugObject}, true},
    // Ending notification from its own callback never waits: the camera's end waits for the
    // thread, which ends once its callback has returned.
    {"HotPlugEndsItselfWhileTheCameraEndsIt",
     {Caller::HotPlug, kHotPlugObject, Call::EndHotPlug, kHotPlugObject},
     {Caller::Data, 0, Call::EndHotPlug, kHotPlugObject}, false},
    // A chain, no cycle: the hot-plug callback's Stop waits for camera 0's callback, whose Close
    // waits for camera 1's threads, which wait for nobody. Nothing is refused.
    {"HotPlugStopsACameraClosingAnother",
     {Caller::HotPlug, kHotPlugObject, Call::Stop, 0}, {Caller::Event, 0, Call::Close, 1}, false},
    // No cycle: the restart of camera 0 joins its stream threads only, and the Stop of camera 1
    // waits for camera 1's callback only; the host thread inside camera 0's event callback is
    // waited for by neither. Nothing is refused.
    {"SetterEventStopsWhileDataRestartsItsCamera",
     {Caller::SetterEvent, 0, Call::Stop, 1}, {Caller::Data, 1, Call::Speed, 0}, false},
};

void PrintTo(const CallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

// How long a call may take, and how long a callback waits for its partner at the meeting point.
const auto kCallBound = kWaitBound;

// One side's callback: it meets the other side's, then makes its call once.
struct SideState {
    Side side{};
    std::atomic<bool> armed{false};
    std::atomic<bool> met{false};
    std::atomic<bool> returned{false};
    std::atomic<HRESULT> result{E_FAIL};
    std::atomic<int> order{0};  // 1 for the call that returned first
};

class CallbackCalls : public SimCameraTest, public testing::WithParamInterface<CallbackCase> {
protected:
    // Fast sensor pauses and hot-plug quiet time; the small frames keep their deadlines.
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    void SetUp() override
    {
        for (int i = 0; i < 2; i++) {
            board_[i] = sim::MakeWyrdane01Camera();
            handle_[i] = OpenPresented(board_[i].controller, "Holvane07    ", ModelFlagCcdProgressive | ModelFlagMono)
                             .release();
            ASSERT_NE(handle_[i], nullptr);
            ASSERT_EQ(Kestrio_put_Speed(handle_[i], 0), S_OK);
        }
    }

    void TearDown() override
    {
        // Whatever happened above, nothing may run on: notification ends and the cameras left
        // open stop and close from this thread, each within the bound; a close finishing on its
        // own thread finishes too.
        Bounded("ending notification", [] { Kestrio_HotPlug(nullptr, nullptr); });
        for (int i = 0; i < 2; i++) {
            if (handle_[i] == nullptr)
                continue;
            HRESULT stopped = E_FAIL;
            Bounded("stopping a camera", [&] { stopped = Kestrio_Stop(handle_[i]); });
            EXPECT_EQ(stopped, S_OK);
            Bounded("closing a camera", [&] { Kestrio_Close(handle_[i]); });
        }
        Bounded("finishing the closes", [] { WaitForAllCloses(); });
        SimCameraTest::TearDown();
    }

    // Runs an action that must end within the bound. A hang cannot be undone: the test process
    // ends rather than wait for the run's time limit.
    static void Bounded(const char *what, const std::function<void()> &action,
                        std::chrono::seconds bound = kCallBound)
    {
        std::packaged_task<void()> task(action);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        if (done.wait_for(bound) != std::future_status::ready) {
            std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(bound.count()));
            std::abort();
        }
        runner.join();
    }

    // The side whose callback this is reaches the meeting point once, then calls.
    void Inside(SideState &state)
    {
        bool expected = true;
        if (!state.armed.compare_exchange_strong(expected, false))
            return;
        bool partnerCame;
        {
            std::unique_lock<std::mutex> lock(meetLock_);
            state.met = true;
            meetChanged_.notify_all();
            partnerCame = meetChanged_.wait_for(lock, kCallBound, [&] { return states_[0].met && states_[1].met; });
        }
        if (partnerCame) {
            const Side &s = state.side;
            HRESULT result = S_OK;
            switch (s.call) {
            case Call::Stop:
                result = Kestrio_Stop(handle_[s.target]);
                break;
            case Call::Speed:
                result = Kestrio_put_Speed(handle_[s.target], 1);
                break;
            case Call::Close:
                Kestrio_Close(handle_[s.target]);
                break;
            case Call::EndHotPlug:
                Kestrio_HotPlug(nullptr, nullptr);
                break;
            }
            state.result = result;
            state.order = ++returns_;
        }
        state.returned = true;
    }

    // A side's callback context.
    struct Context {
        SideState *state;
        CallbackCalls *test;
    };
    static void OnDataSide(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        auto *c = static_cast<Context *>(ctx);
        if (image == nullptr)
            return;
        c->test->callbacks_[c->state->side.camera]++;
        c->test->Inside(*c->state);
    }
    static void OnEventSide(unsigned event, void *ctx)
    {
        auto *c = static_cast<Context *>(ctx);
        if (event != EventImage)
            return;
        c->test->callbacks_[c->state->side.camera]++;
        Kestrio_Flush(c->test->handle_[c->state->side.camera]);  // the queue never fills
        c->test->Inside(*c->state);
    }
    // Camera's events in pull mode; only an exposure event on the thread running put_ExpoTime
    // is the side's.
    static void OnSetterEventSide(unsigned event, void *ctx)
    {
        auto *c = static_cast<Context *>(ctx);
        if (event == EventImage) {
            c->test->callbacks_[c->state->side.camera]++;
            Kestrio_Flush(c->test->handle_[c->state->side.camera]);
        }
        if (event == EventExpoChanged && std::this_thread::get_id() == c->test->setterThread_.load())
            c->test->Inside(*c->state);
    }
    static void OnHotPlugSide(void *ctx)
    {
        auto *c = static_cast<Context *>(ctx);
        c->test->Inside(*c->state);
    }
    static void OnDataCounted(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            ++*static_cast<std::atomic<int> *>(ctx);
    }

    sim::CcdCamera board_[2];
    HKestrio handle_[2] = {nullptr, nullptr};
    std::atomic<int> callbacks_[2] = {{0}, {0}};  // images each camera delivered
    SideState states_[2];
    Context contexts_[2];
    std::mutex meetLock_;
    std::condition_variable meetChanged_;
    std::atomic<int> returns_{0};
    std::atomic<std::thread::id> setterThread_{};
};

enum class After { Streaming, Stopped, Closed };

TEST_P(CallbackCalls, EachCallReturnsWithItsAnswer)
{
    const CallbackCase &c = GetParam();
    const Side *sides[2] = {&c.first, &c.second};
    for (int i = 0; i < 2; i++) {
        states_[i].side = *sides[i];
        contexts_[i] = {&states_[i], this};
        states_[i].armed = true;
    }
    // Each camera streams in the mode its side's callback needs; a camera with no side pushes
    // to a counter.
    for (int camera = 0; camera < 2; camera++) {
        Context *context = nullptr;
        for (int i = 0; i < 2; i++)
            if (sides[i]->caller != Caller::HotPlug && sides[i]->camera == camera)
                context = &contexts_[i];
        HRESULT started;
        if (context == nullptr) {
            started = Kestrio_StartPushMode(handle_[camera], OnDataCounted, &callbacks_[camera]);
        } else if (context->state->side.caller == Caller::Event) {
            started = Kestrio_StartPullModeWithCallback(handle_[camera], OnEventSide, context);
        } else if (context->state->side.caller == Caller::SetterEvent) {
            // Exposure events then come from the setter alone.
            ASSERT_EQ(Kestrio_put_AutoExpoEnable(handle_[camera], 0), S_OK);
            started = Kestrio_StartPullModeWithCallback(handle_[camera], OnSetterEventSide, context);
        } else {
            started = Kestrio_StartPushMode(handle_[camera], OnDataSide, context);
        }
        ASSERT_EQ(started, S_OK) << camera;
    }
    // A host thread sets the exposure of a camera whose side is its event callback inside it.
    std::thread setter;
    for (int i = 0; i < 2; i++) {
        if (sides[i]->caller == Caller::SetterEvent) {
            const HKestrio h = handle_[sides[i]->camera];
            setter = std::thread([this, h] {
                setterThread_ = std::this_thread::get_id();
                EXPECT_EQ(Kestrio_put_ExpoTime(h, 20000), S_OK);
            });
        }
    }
    for (int i = 0; i < 2; i++) {
        if (sides[i]->caller == Caller::HotPlug) {
            Kestrio_HotPlug(OnHotPlugSide, &contexts_[i]);
            Present(sim::MakeWyrdane01());  // a burst of one arrival
        }
    }

    // Each side waits at most the bound for its partner, then the bound for its call.
    Bounded(
        "the two calls", [&] {
            while (!states_[0].returned || !states_[1].returned)
                SleepMs(1);
        },
        2 * kCallBound);
    if (setter.joinable())
        Bounded("the setter", [&] { setter.join(); });
    ASSERT_TRUE(states_[0].met && states_[1].met) << "the callbacks did not meet";

    // A call that went through waited for the other side's callback to return; a refused one
    // returned at once. So in a crossing pair the refused call is the one that returned first.
    After after[2] = {After::Streaming, After::Streaming};
    for (int i = 0; i < 2; i++) {
        const SideState &s = states_[i];
        const bool through = !c.crossing || s.order == 2;
        SCOPED_TRACE(std::string(i == 0 ? "first" : "second") + (through ? " side, through" : " side, refused"));
        switch (s.side.call) {
        case Call::Stop:
            EXPECT_EQ(s.result.load(), through ? S_OK : E_UNEXPECTED);
            if (through)
                after[s.side.target] = After::Stopped;
            break;
        case Call::Speed: {
            EXPECT_EQ(s.result.load(), through ? S_OK : E_UNEXPECTED);
            unsigned short speed = 9;
            ASSERT_EQ(Kestrio_get_Speed(handle_[s.side.target], &speed), S_OK);
            EXPECT_EQ(speed, through ? 1 : 0);  // a refused speed changed nothing
            break;
        }
        case Call::Close:
            // At once, or once the callback in its way has returned.
            after[s.side.target] = After::Closed;
            break;
        case Call::EndHotPlug:
            break;
        }
    }
    // What the calls left shows in the images: a camera stopped or closed delivers none, one
    // whose Stop was refused streams on.
    const int before[2] = {callbacks_[0].load(), callbacks_[1].load()};
    for (int camera = 0; camera < 2; camera++) {
        if (after[camera] == After::Streaming) {
            EXPECT_TRUE(WaitFor([&] { return callbacks_[camera] >= before[camera] + 2; })) << camera;
        }
    }
    for (int camera = 0; camera < 2; camera++) {
        if (after[camera] != After::Streaming) {
            EXPECT_EQ(callbacks_[camera].load(), before[camera]) << camera;
        }
        if (after[camera] == After::Closed)
            handle_[camera] = nullptr;  // gone; the other is closed at the end
    }
}

INSTANTIATE_TEST_SUITE_P(, CallbackCalls, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CallbackCase> &info) { return info.param.name; });

}  // namespace callback_calls_test
}  // namespace kestrio::test
