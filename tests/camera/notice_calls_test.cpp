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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "test_camera.h"

namespace kestrio {
namespace notice_calls_test {

const ModelRecord kModel = test::TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12);

// The exposure notices a host thread gets from inside a start or a setter's restart.
enum class Notice {
    StartOpen,      // the sensor's open in a start
    RestartSpeed,   // a speed's write, between the restart's stop and its reopen
    RestartReopen,  // the sensor's reopen in that restart
};

bool Raising(test::TestDevice &fake, Notice notice)
{
    return notice == Notice::RestartSpeed ? fake.settingSpeed.load() : fake.openingExposure.load();
}

struct NoticeKind {
    const char *name;
    Notice notice;
    bool pull;
};
const NoticeKind kKinds[] = {
    {"start, pull", Notice::StartOpen, true},
    {"start, push", Notice::StartOpen, false},
    {"restart's speed write, pull", Notice::RestartSpeed, true},
    {"restart's speed write, push", Notice::RestartSpeed, false},
    {"restart's reopen, pull", Notice::RestartReopen, true},
    {"restart's reopen, push", Notice::RestartReopen, false},
};

// The call made from the notice, in video mode or trigger mode, and its answer: from the notices
// of a start or of a restart's reopen, and from one between the restart's stop and its reopen.
struct InnerCall {
    const char *name;
    bool triggerMode;
    HRESULT expected;
    HRESULT expectedBeforeReopen;
    HRESULT (*call)(HKestrio h);
};
void IgnoreImage(const void *, const BITMAPINFOHEADER *, int, void *) {}
const InnerCall kCalls[] = {
    {"OptionRawOutput", false, E_UNEXPECTED, E_UNEXPECTED,
     [](HKestrio h) { return Kestrio_put_Option(h, OptionRawOutput, 1); }},
    {"OptionRgb48Output", false, E_UNEXPECTED, E_UNEXPECTED,
     [](HKestrio h) { return Kestrio_put_Option(h, OptionRgb48Output, 1); }},
    {"put_Size", false, E_UNEXPECTED, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_Size(h, 8, 4); }},
    {"put_eSize", false, E_UNEXPECTED, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_eSize(h, 1); }},
    // A region was set before the start: clearing it is a change the read thread takes.
    {"put_Roi in trigger mode", true, S_OK, S_OK, [](HKestrio h) { return Kestrio_put_Roi(h, 0, 0, 0, 0); }},
    {"a speed that restarts", false, E_UNEXPECTED, E_UNEXPECTED, [](HKestrio h) { return Kestrio_put_Speed(h, 2); }},
    {"OptionTriggerMode", false, E_UNEXPECTED, E_UNEXPECTED,
     [](HKestrio h) { return Kestrio_put_Option(h, OptionTriggerMode, 1); }},
    {"Snap", false, S_OK, S_OK, [](HKestrio h) { return Kestrio_Snap(h, 0); }},
    // Between the restart's stop and its reopen a trigger would be lost with the stream.
    {"Trigger", true, S_OK, E_UNEXPECTED, [](HKestrio h) { return Kestrio_Trigger(h, 2); }},
    {"Pause", false, S_OK, S_OK, [](HKestrio h) { return Kestrio_Pause(h, 0); }},
    {"Flush", false, S_OK, S_OK, [](HKestrio h) { return Kestrio_Flush(h); }},
    {"Stop", false, E_UNEXPECTED, E_UNEXPECTED, [](HKestrio h) { return Kestrio_Stop(h); }},
    {"a start", false, E_UNEXPECTED, E_UNEXPECTED,
     [](HKestrio h) { return Kestrio_StartPushMode(h, IgnoreImage, nullptr); }},
};

// Makes its call from the first notice of the chosen kind once armed.
struct NoticeHost {
    HKestrio h = nullptr;
    test::TestDevice *fake = nullptr;
    Notice notice = Notice::StartOpen;
    std::function<HRESULT()> inner;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};
    std::atomic<HRESULT> answer{S_OK};
    std::atomic<int> images{0};
    std::atomic<int> errors{0};
    std::function<void()> onImage;  // run in each image's callback; set before the start

    void Image()
    {
        images++;
        if (onImage)
            onImage();
    }
    void OnNotice()
    {
        if (!Raising(*fake, notice) || !armed.exchange(false))
            return;
        answer = inner();
        calls++;
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<NoticeHost *>(ctx);
        if (event == EventExpoChanged)
            host->OnNotice();
        else if (event == EventImage || event == EventStillImage)
            host->Image();
        else if (event == EventError)
            host->errors++;
    }
    static void OnExposure(void *ctx) { static_cast<NoticeHost *>(ctx)->OnNotice(); }
    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        auto *host = static_cast<NoticeHost *>(ctx);
        if (image != nullptr)
            host->Image();
        else
            host->errors++;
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

// A camera whose speed change restarts the stream and whose opens write the exposure.
struct NoticeCamera {
    explicit NoticeCamera(bool triggerMode)
        : camera(test::OpenCameraOf<test::TestDepthCamera>(kModel)), h(HandleFromCamera(camera.get())),
          fake(camera->fake())
    {
        fake.writesExposureOnOpen = true;
        fake.speedNeedsRestart = true;
        if (triggerMode) {
            EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
        }
    }
    // Starts with the host's callbacks, arming it for the start's notice or for the restart's
    // notices of a later put_Speed.
    HRESULT Start(NoticeHost &host, Notice notice, bool pull)
    {
        host.h = h;
        host.fake = &fake;
        host.notice = notice;
        if (!pull) {
            EXPECT_EQ(Kestrio_put_ExpoCallback(h, NoticeHost::OnExposure, &host), S_OK);
        }
        host.armed = notice == Notice::StartOpen;
        return Bounded("the start", [&] {
            return pull ? Kestrio_StartPullModeWithCallback(h, NoticeHost::OnEvent, &host)
                        : Kestrio_StartPushMode(h, NoticeHost::OnData, &host);
        });
    }

    test::CameraPtr<test::TestDepthCamera> camera;
    HKestrio h;
    test::TestDevice &fake;
};

TEST(NoticeCalls, ACallFromANoticeRaisedInsideAStartOrRestartAnswersAndTheOuterCallReturns)
{
    for (const NoticeKind &kind : kKinds) {
        for (const InnerCall &inner : kCalls) {
            SCOPED_TRACE(testing::Message() << kind.name << ": " << inner.name);
            NoticeCamera c(inner.triggerMode);
            const RECT region{0, 0, 8, 4};
            c.fake.put_DeviceRoi(&region);
            NoticeHost host;
            host.inner = [&] { return inner.call(c.h); };
            test::StopStreamOnExit stop{c.h};
            ASSERT_EQ(c.Start(host, kind.notice, kind.pull), S_OK);
            if (kind.notice != Notice::StartOpen) {
                host.armed = true;
                EXPECT_EQ(Bounded("the restarting setter", [&] { return Kestrio_put_Speed(c.h, 1); }), S_OK);
            }
            ASSERT_EQ(host.calls.load(), 1);
            EXPECT_EQ(host.answer.load(),
                      kind.notice == Notice::RestartSpeed ? inner.expectedBeforeReopen : inner.expected);
            // The stream runs on: a trigger's frames come in trigger mode.
            if (inner.triggerMode) {
                EXPECT_EQ(Kestrio_Trigger(c.h, 3), S_OK);
            }
            EXPECT_TRUE(test::WaitFor([&] { return host.images.load() >= 1; }));
            EXPECT_EQ(Bounded("the stop", [&] { return Kestrio_Stop(c.h); }), S_OK);
            EXPECT_EQ(host.errors.load(), 0);
        }
    }
}

// Kestrio_Trigger(1) made inside a speed's restart of a stream in trigger mode: from the notice of
// the speed's write (before the board is reopened), from the reopen's notice, and from an image
// callback that the restart, on another thread, waits for. Each answer is its outcome: S_OK and
// its frame comes with no other trigger, or E_UNEXPECTED and the host triggers again once the
// setter has returned. Before, the first and the last answered S_OK and no frame ever came: the
// restart dropped the trigger with the stream.
TEST(NoticeCalls, ATriggerFromInsideARestartIsServedOrRefused)
{
    enum Place { SpeedNotice, ReopenNotice, ImageCallback };
    const struct {
        const char *name;
        Place place;
        HRESULT expected;
    } kPlaces[] = {
        {"the speed write's notice", SpeedNotice, E_UNEXPECTED},
        {"the reopen's notice", ReopenNotice, S_OK},
        {"an image callback the restart waits for", ImageCallback, E_UNEXPECTED},
    };
    for (const auto &where : kPlaces) {
        for (bool pull : {true, false}) {
            SCOPED_TRACE(testing::Message() << where.name << (pull ? ", pull" : ", push"));
            NoticeCamera c(true);
            // The image callback's hold, for the last place; it outlives the stream.
            std::mutex lock;
            std::condition_variable changed;
            bool held = false, released = false;
            NoticeHost host;
            std::atomic<HRESULT> answer{S_FALSE};
            host.inner = [&] { return answer = Kestrio_Trigger(c.h, 1); };
            test::StopStreamOnExit stop{c.h};
            const auto release = [&] {
                std::lock_guard<std::mutex> guard(lock);
                released = true;
                changed.notify_all();
            };
            // Before the stop, on every way out: the stop waits for the held callback.
            const test::OnExit releaseOnExit(release);
            // Images before the trigger made inside the restart: its frame may come before the
            // setter has returned.
            int before = 0;
            if (where.place != ImageCallback) {
                ASSERT_EQ(c.Start(host, where.place == SpeedNotice ? Notice::RestartSpeed : Notice::RestartReopen,
                                  pull),
                          S_OK);
                host.armed = true;
                before = host.images.load();
                EXPECT_EQ(Bounded("the restarting setter", [&] { return Kestrio_put_Speed(c.h, 1); }), S_OK);
            } else {
                // The first image's callback is held while the restart begins: the read thread's
                // next read, waiting for its frame, ends as the restart drops the read flag.
                host.onImage = [&] {
                    std::unique_lock<std::mutex> guard(lock);
                    if (held)
                        return;
                    held = true;
                    changed.notify_all();
                    changed.wait(guard, [&] { return released; });
                    guard.unlock();
                    answer = Kestrio_Trigger(c.h, 1);
                };
                // Armed for no notice: the later put_Speed's are not armed.
                ASSERT_EQ(c.Start(host, Notice::RestartSpeed, pull), S_OK);
                c.fake.framesAllowed = 1;
                ASSERT_EQ(Kestrio_Trigger(c.h, 2), S_OK);
                {
                    std::unique_lock<std::mutex> guard(lock);
                    ASSERT_TRUE(changed.wait_for(guard, test::kWaitBound, [&] { return held; }));
                }
                before = host.images.load();
                // The second read is under way, waiting for its frame, before the restart begins.
                ASSERT_TRUE(test::WaitFor([&] { return c.fake.grabs.load() >= 2; }));
                std::future<HRESULT> setter = std::async(std::launch::async, [&] { return Kestrio_put_Speed(c.h, 1); });
                const bool restartBegan = test::WaitFor([&] { return c.fake.readsCutShort.load() >= 1; });
                release();
                ASSERT_TRUE(restartBegan);
                ASSERT_EQ(setter.wait_for(test::kWaitBound), std::future_status::ready);
                EXPECT_EQ(setter.get(), S_OK);
            }
            c.fake.framesAllowed = -1;
            EXPECT_EQ(answer.load(), where.expected);
            if (answer.load() != S_OK) {
                EXPECT_EQ(Kestrio_Trigger(c.h, 1), S_OK);
            }
            EXPECT_TRUE(test::WaitFor([&] { return host.images.load() > before; }));
            EXPECT_EQ(Bounded("the stop", [&] { return Kestrio_Stop(c.h); }), S_OK);
            EXPECT_EQ(host.errors.load(), 0);
        }
    }
}

}  // namespace notice_calls_test
}  // namespace kestrio
