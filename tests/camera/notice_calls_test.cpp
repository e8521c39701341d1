// Calls from inside the callbacks a camera raises on a thread that holds its control lock: the
// exposure notice of a start's sensor open, and of a restart's reopen (a speed that restarts the
// stream), in pull mode (EventExpoChanged) and push mode (the exposure callback). A call that
// would take that lock again answers without waiting for its own thread, as the header lists, and
// the start or the setter returns with a stream that runs. Before, OptionRawOutput and
// OptionRgb48Output waited for the lock their own thread held, and so did put_Roi's hand-over in
// trigger mode, a restarting setter, a start and Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "test_camera.h"

namespace kestrio {
namespace notice_calls_test {

const ModelRecord kModel = test::TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12);

// Where the notice comes from.
struct NoticeKind {
    const char *name;
    bool restart;  // a speed's restart reopens the sensor; else the start opens it
    bool pull;
};
const NoticeKind kKinds[] = {
    {"start, pull", false, true},
    {"start, push", false, false},
    {"restart, pull", true, true},
    {"restart, push", true, false},
};

// The call made from the notice, in video mode or trigger mode, and its answer.
struct InnerCall {
    const char *name;
    bool triggerMode;
    HRESULT expected;
    HRESULT (*call)(HKestrio h);
};
void IgnoreImage(const void *, const BITMAPINFOHEADER *, int, void *) {}
const InnerCall kCalls[] = {
    {"OptionRawOutput", false, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_Option(h, OptionRawOutput, 1); }},
    {"OptionRgb48Output", false, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_Option(h, OptionRgb48Output, 1); }},
    // A region was set before the start: clearing it is a change the read thread takes.
    {"put_Roi in trigger mode", true, S_OK, [](HKestrio h) { return Kestrio_put_Roi(h, 0, 0, 0, 0); }},
    {"a speed that restarts", false, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_Speed(h, 2); }},
    {"OptionTriggerMode", false, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_Option(h, OptionTriggerMode, 1); }},
    {"Snap", false, S_OK, [](HKestrio h) { return Kestrio_Snap(h, 0); }},
    {"Trigger", true, S_OK, [](HKestrio h) { return Kestrio_Trigger(h, 2); }},
    {"Pause", false, S_OK, [](HKestrio h) { return Kestrio_Pause(h, 0); }},
    {"Flush", false, S_OK, [](HKestrio h) { return Kestrio_Flush(h); }},
    {"Stop", false, E_UNEXPECTED, [](HKestrio h) { return Kestrio_Stop(h); }},
    {"a start", false, E_UNEXPECTED, [](HKestrio h) { return Kestrio_StartPushMode(h, IgnoreImage, nullptr); }},
};

// Makes its call from the first exposure notice the sensor's open raises once armed.
struct NoticeHost {
    HKestrio h = nullptr;
    test::TestDevice *fake = nullptr;
    const InnerCall *inner = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};
    std::atomic<HRESULT> answer{S_OK};
    std::atomic<int> images{0};
    std::atomic<int> errors{0};

    void Notice()
    {
        if (!fake->openingExposure || !armed.exchange(false))
            return;
        answer = inner->call(h);
        calls++;
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<NoticeHost *>(ctx);
        if (event == EventExpoChanged)
            host->Notice();
        else if (event == EventImage || event == EventStillImage)
            host->images++;
        else if (event == EventError)
            host->errors++;
    }
    static void OnExposure(void *ctx) { static_cast<NoticeHost *>(ctx)->Notice(); }
    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        auto *host = static_cast<NoticeHost *>(ctx);
        (image != nullptr ? host->images : host->errors)++;
    }
};

// Runs a call that must return within the tests' bound. A hang cannot be undone: the process ends
// rather than wait for the run's time limit.
HRESULT Bounded(const char *what, const std::function<HRESULT()> &call)
{
    std::packaged_task<HRESULT()> task(call);
    std::future<HRESULT> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(test::kWaitBound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return\n", what);
        std::abort();
    }
    runner.join();
    return done.get();
}

TEST(NoticeCalls, ACallFromANoticeRaisedUnderTheControlLockAnswersAndTheOuterCallReturns)
{
    for (const NoticeKind &kind : kKinds) {
        for (const InnerCall &inner : kCalls) {
            SCOPED_TRACE(testing::Message() << kind.name << ": " << inner.name);
            auto camera = test::OpenCameraOf<test::TestDepthCamera>(kModel);
            HKestrio h = HandleFromCamera(camera.get());
            test::TestDevice &fake = camera->fake();
            fake.writesExposureOnOpen = true;
            fake.speedNeedsRestart = true;
            if (inner.triggerMode) {
                ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
            }
            const RECT region{0, 0, 8, 4};
            fake.put_DeviceRoi(&region);
            NoticeHost host;
            host.h = h;
            host.fake = &fake;
            host.inner = &inner;
            test::StopStreamOnExit stop{h};
            if (!kind.pull) {
                ASSERT_EQ(Kestrio_put_ExpoCallback(h, NoticeHost::OnExposure, &host), S_OK);
            }
            const auto start = [&] {
                return kind.pull ? Kestrio_StartPullModeWithCallback(h, NoticeHost::OnEvent, &host)
                                 : Kestrio_StartPushMode(h, NoticeHost::OnData, &host);
            };
            host.armed = !kind.restart;
            ASSERT_EQ(Bounded("the start", start), S_OK);
            if (kind.restart) {
                host.armed = true;
                EXPECT_EQ(Bounded("the restarting setter", [&] { return Kestrio_put_Speed(h, 1); }), S_OK);
            }
            ASSERT_EQ(host.calls.load(), 1);
            EXPECT_EQ(host.answer.load(), inner.expected);
            // The stream runs on: a trigger's frames come in trigger mode.
            if (inner.triggerMode) {
                EXPECT_EQ(Kestrio_Trigger(h, 3), S_OK);
            }
            EXPECT_TRUE(test::WaitFor([&] { return host.images.load() >= 1; }));
            EXPECT_EQ(Bounded("the stop", [&] { return Kestrio_Stop(h); }), S_OK);
            EXPECT_EQ(host.errors.load(), 0);
        }
    }
}

}  // namespace notice_calls_test
}  // namespace kestrio
