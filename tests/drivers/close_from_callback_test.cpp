// A Close made from inside a callback always takes effect, and never frees the camera under a
// running call: on the camera's own stream threads, inside its event callback raised by a setter
// on the host's thread, and where two callbacks close each other's camera or the hot-plug
// callback closes a camera whose callback ends notification. Afterwards the camera delivers
// nothing, its threads end, and the device opens and streams again. Before, the setter's row
// freed the camera under the setter, and the others left it open and streaming.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "../clock_scope.h"
#include "../process_threads.h"
#include "base/wait_graph.h"
#include "camera/closing.h"
#include "camera/device_data_builder.h"
#include "camera/parameter_group.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace close_from_callback_test {

// Where the Close of camera 0 is made.
enum class Where {
    OwnData,         // its push-mode data callback, on its process thread
    OwnEvent,        // its pull-mode event callback for an image, on its process thread
    ExpoTime,        // its event callback raised inside put_ExpoTime on the host's thread
    ExpoAGain,       // ... inside put_ExpoAGain
    Chrome,          // ... inside put_Chrome
    ParameterGroup,  // ... inside applying a parameter group, which holds the restart lock
    OtherCamera,     // camera 1's data callback, while camera 0's closes camera 1
    HotPlug,         // the hot-plug callback, while camera 0's data callback ends notification
};

struct CloseCase {
    const char *name;
    Where where;
};

const CloseCase kCases[] = {
    {"OwnDataCallback", Where::OwnData},
    {"OwnEventCallback", Where::OwnEvent},
    {"EventInsidePutExpoTime", Where::ExpoTime},
    {"EventInsidePutExpoAGain", Where::ExpoAGain},
    {"EventInsidePutChrome", Where::Chrome},
    {"EventInsideApplyingAParameterGroup", Where::ParameterGroup},
    {"OtherCamerasCallbackWhileClosedByIt", Where::OtherCamera},
    {"HotPlugCallbackWhileTheCameraEndsNotification", Where::HotPlug},
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

// The process's threads, by name, but for GLib's own, which the simulated bus starts on first use
// and which stay for the life of the process.
std::vector<std::string> ProcessThreads()
{
    std::vector<std::string> names;
    for (const std::string &name : ProcessThreadNames())
        if (name != "gmain" && name != "gdbus" && name.rfind("pool-", 0) != 0)
            names.push_back(name);
    return names;
}

std::string Joined(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &name : names)
        all += (all.empty() ? "" : ", ") + name;
    return all;
}

class CloseFromCallback : public SimCameraTest, public testing::WithParamInterface<CloseCase> {
protected:
    // Fast sensor pauses and hot-plug quiet time; the small frames keep their deadlines.
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    static constexpr const char *kName = "Holvane05    ";

    void TearDown() override
    {
        Kestrio_HotPlug(nullptr, nullptr);
        for (HKestrio &h : handle_) {
            if (h != nullptr)
                Kestrio_Close(h);
            h = nullptr;
        }
        WaitForAllCloses();
        SimCameraTest::TearDown();
    }

    // Presents and opens camera i, automatic exposure off: an exposure event then comes only
    // from a setter.
    void Open(int i)
    {
        id_[i] = Present(sim::MakeWyrdane06Camera().controller);
        handle_[i] = Kestrio_Open(id_[i].c_str());
        ASSERT_NE(handle_[i], nullptr);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(handle_[i], 0), S_OK);
    }

    // The two callbacks of a crossing meet before either calls.
    bool Meet()
    {
        std::unique_lock<std::mutex> lock(meetLock_);
        met_++;
        meetChanged_.notify_all();
        return meetChanged_.wait_for(lock, kWaitBound, [&] { return met_ >= 2; });
    }

    // A callback's side: which camera it belongs to and what it does once.
    struct Side {
        CloseFromCallback *test;
        int camera;
    };

    // Camera 0's close and what its caller saw.
    void CloseCamera0()
    {
        Kestrio_Close(handle_[0]);
        closeReturned_ = true;
    }

    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        auto *side = static_cast<Side *>(ctx);
        CloseFromCallback *t = side->test;
        if (image == nullptr)
            return;
        t->delivered_[side->camera]++;
        bool expected = true;
        if (!t->armed_[side->camera].compare_exchange_strong(expected, false))
            return;
        switch (t->GetParam().where) {
        case Where::OwnData:
            t->CloseCamera0();
            break;
        case Where::OtherCamera:
            if (t->Meet())
                Kestrio_Close(t->handle_[1 - side->camera]);
            if (side->camera == 1)
                t->closeReturned_ = true;
            break;
        case Where::HotPlug:
            if (t->Meet())
                Kestrio_HotPlug(nullptr, nullptr);
            break;
        default:
            break;
        }
        t->callbackReturning_[side->camera] = true;
    }

    static void OnEvent(unsigned event, void *ctx)
    {
        auto *side = static_cast<Side *>(ctx);
        CloseFromCallback *t = side->test;
        if (event == EventImage) {
            t->delivered_[side->camera]++;
            Kestrio_Flush(t->handle_[side->camera]);  // the queue never fills
        }
        const Where where = t->GetParam().where;
        const bool own = where == Where::OwnEvent && event == EventImage;
        // A setter's event on the thread that called the setter, and only there.
        const bool fromSetter = where != Where::OwnEvent && std::this_thread::get_id() == t->setterThread_.load() &&
                                event == (where == Where::Chrome ? EventChromeChanged : EventExpoChanged);
        bool expected = true;
        if ((own || fromSetter) && t->armed_[side->camera].compare_exchange_strong(expected, false)) {
            t->CloseCamera0();
            t->callbackReturning_[side->camera] = true;
        }
    }

    static void OnHotPlug(void *ctx)
    {
        auto *t = static_cast<CloseFromCallback *>(ctx);
        bool expected = true;
        if (!t->hotPlugArmed_.compare_exchange_strong(expected, false))
            return;
        if (t->Meet())
            t->CloseCamera0();
    }

    // Runs camera 0's setter on a thread of its own, as a host thread would; its result. A setter
    // that never returns (a Close waiting for the call it is inside) ends the process rather than
    // the run's time limit.
    HRESULT RunSetter(Where where)
    {
        std::atomic<HRESULT> result{E_FAIL};
        std::atomic<bool> returned{false};
        std::thread setter([&] {
            setterThread_ = std::this_thread::get_id();
            const HKestrio h = handle_[0];
            switch (where) {
            case Where::ExpoTime:
                result = Kestrio_put_ExpoTime(h, 20000);
                break;
            case Where::ExpoAGain:
                result = Kestrio_put_ExpoAGain(h, 200);
                break;
            case Where::Chrome:
                result = Kestrio_put_Chrome(h, 1);
                break;
            case Where::ParameterGroup: {
                void *part = nullptr;
                if (CameraFromHandle(h)->QueryInterface(IID_IKestrioPgt, &part) == S_OK)
                    result = static_cast<IKestrioPgt *>(part)->ApplyParameterGroup(0);
                break;
            }
            default:
                break;
            }
            returned = true;
        });
        if (!WaitFor([&] { return returned.load(); })) {
            std::fprintf(stderr, "the setter did not return\n");
            std::abort();
        }
        setter.join();
        return result;
    }

    std::string id_[2];
    HKestrio handle_[2] = {nullptr, nullptr};
    Side sides_[2] = {{this, 0}, {this, 1}};
    std::atomic<int> delivered_[2] = {{0}, {0}};
    std::atomic<bool> armed_[2] = {{false}, {false}};
    std::atomic<bool> callbackReturning_[2] = {{false}, {false}};
    std::atomic<bool> hotPlugArmed_{false};
    std::atomic<bool> closeReturned_{false};
    std::atomic<std::thread::id> setterThread_{};
    std::mutex meetLock_;
    std::condition_variable meetChanged_;
    int met_ = 0;
};

TEST_P(CloseFromCallback, TakesEffectOnceTheCallbackReturns)
{
    const Where where = GetParam().where;
    const bool pull = where != Where::OwnData && where != Where::OtherCamera && where != Where::HotPlug;
    const int cameras = where == Where::OtherCamera ? 2 : 1;
    const std::vector<std::string> threadsBefore = ProcessThreads();
    for (int i = 0; i < cameras; i++)
        ASSERT_NO_FATAL_FAILURE(Open(i));
    if (where == Where::ParameterGroup) {
        void *part = nullptr;
        ASSERT_EQ(CameraFromHandle(handle_[0])->QueryInterface(IID_IKestrioPgt, &part), S_OK);
        ASSERT_EQ(static_cast<IKestrioPgt *>(part)->SaveParameterGroup("before"), ParameterGroup::kChanged);
    }
    for (int i = 0; i < cameras; i++) {
        armed_[i] = where == Where::OwnData || where == Where::OwnEvent || where == Where::OtherCamera ||
                    (where == Where::HotPlug && i == 0);
        const HRESULT started = pull ? Kestrio_StartPullModeWithCallback(handle_[i], OnEvent, &sides_[i])
                                     : Kestrio_StartPushMode(handle_[i], OnData, &sides_[i]);
        ASSERT_EQ(started, S_OK) << i;
    }
    if (where == Where::HotPlug) {
        hotPlugArmed_ = true;
        Kestrio_HotPlug(OnHotPlug, this);
        Present(sim::MakeWyrdane01());  // an arrival: the hot-plug callback comes
    }
    if (pull && where != Where::OwnEvent) {
        ASSERT_TRUE(WaitFor([&] { return delivered_[0] >= 1; }));
        armed_[0] = true;
        EXPECT_EQ(RunSetter(where), S_OK);
        // The setter returned with the camera closed inside it: nothing freed under it.
        EXPECT_TRUE(closeReturned_);
    }

    ASSERT_TRUE(WaitFor([&] { return closeReturned_ && callbackReturning_[0]; }));
    if (where == Where::OtherCamera) {
        ASSERT_TRUE(WaitFor([&] { return callbackReturning_[1].load(); }));
    }
    // The handles are gone from here on, whichever thread finishes their close.
    const int closed = cameras;
    const int deliveredAtClose[2] = {delivered_[0].load(), delivered_[1].load()};
    for (int i = 0; i < closed; i++)
        handle_[i] = nullptr;
    if (where == Where::HotPlug)
        Kestrio_HotPlug(nullptr, nullptr);

    // The threads end: every close finishes by itself.
    EXPECT_TRUE(WaitFor([&] { return ProcessThreads().size() <= threadsBefore.size(); }))
        << Joined(ProcessThreads()) << "; before: " << Joined(threadsBefore);
    for (int i = 0; i < closed; i++)
        EXPECT_EQ(delivered_[i].load(), deliveredAtClose[i]) << i;

    // Each camera opens again, and streams.
    for (int i = 0; i < closed; i++) {
        CameraHandle again(Kestrio_Open(id_[i].c_str()));
        ASSERT_NE(again, nullptr) << i;
        ExpectPushModeImages(again.get(), 748, 578);
    }
}

INSTANTIATE_TEST_SUITE_P(, CloseFromCallback, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CloseCase> &info) { return info.param.name; });

// Who closes camera 0.
enum class Closer {
    PushData,     // its push-mode data callback, on its process thread
    PullImage,    // its pull-mode event callback for an image, on its process thread
    SetterEvent,  // its pull-mode event callback raised inside put_ExpoTime, on the setter's thread
    HostAtOnce,   // a host thread, at once, while the push-mode data callback is held
};

// What the host's thread does with the new handle while the close finishes.
enum class HostCall {
    Start,            // starts it in push mode
    SerialThenStart,  // reads its serial number (the device opened on demand), then starts it
    Serial,           // reads its serial number only (a row whose callback frees the handle meanwhile)
};

// Whether a close of the device is under way once the host's last call has returned.
enum class CloseAtReturn {
    Finished,  // none: the host's call waited for the old camera's
    MayRun,    // the new handle's own close, made by the callback, may still be finishing
};

// The answer of a call the row does not make; no call returns it.
constexpr HRESULT kNotCalled = -1;

struct ReopenCase {
    const char *name;
    Closer closer;
    // Another callback of camera 0, under way on another thread, opens the device once the close
    // has returned (the exposure callback or event inside put_ExpoTime, or the image event);
    // false: the closing callback itself, right after its Close. A host thread that closes at
    // once has the host's thread open the device before the close.
    bool otherOpens;
    HostCall host;
    // The closing callback also closes the new handle, once the host's call waits for the close.
    bool closesNew;

    // Expected: the answers of the new handle's start from the callback that opened it, of the
    // host's serial number and of the host's start (kNotCalled where not made); the device's
    // self-checks by the end, one each time it was opened; whether the close has finished when
    // the host's call returns; and whether the new handle streams.
    HRESULT callbackStart;
    HRESULT serial;
    HRESULT start;
    size_t deviceOpens;
    CloseAtReturn closeAtReturn;
    bool streams;
};

constexpr CloseAtReturn kFinished = CloseAtReturn::Finished;
constexpr CloseAtReturn kMayRun = CloseAtReturn::MayRun;

const ReopenCase kReopenCases[] = {
    // name, closer, another callback opens, host's call, callback closes the new handle;
    //   expected: callback's start, host's serial number, host's start, device opens, close at
    //   the host's return, new handle streams
    {"PushDataCallback", Closer::PushData, false, HostCall::Start, false,
     E_FAIL, kNotCalled, S_OK, 2, kFinished, true},
    {"PushDataCallbackWhileTheSetterExpoCallbackOpens", Closer::PushData, true, HostCall::Start, false,
     E_FAIL, kNotCalled, S_OK, 2, kFinished, true},
    {"PullImageEvent", Closer::PullImage, false, HostCall::Start, false,
     E_FAIL, kNotCalled, S_OK, 2, kFinished, true},
    {"PullImageEventWhileTheSetterEventOpens", Closer::PullImage, true, HostCall::Start, false,
     E_FAIL, kNotCalled, S_OK, 2, kFinished, true},
    {"SetterEvent", Closer::SetterEvent, false, HostCall::Start, false,
     E_FAIL, kNotCalled, S_OK, 2, kFinished, true},
    {"SetterEventWhileTheImageEventOpens", Closer::SetterEvent, true, HostCall::Start, false,
     E_FAIL, kNotCalled, S_OK, 2, kFinished, true},
    // No callback opens: the host's thread had the new handle before the close.
    {"HostThreadClosingAtOnceWhileTheDataCallbackIsHeld", Closer::HostAtOnce, false, HostCall::Start, false,
     kNotCalled, kNotCalled, S_OK, 2, kFinished, true},
    // The serial number opens the device on demand; the start finds it open.
    {"PullImageEventWhileTheHostReadsTheSerialNumber", Closer::PullImage, false, HostCall::SerialThenStart, false,
     E_FAIL, S_OK, S_OK, 2, kFinished, true},
    // Closed while the host's call waited: it answers as on a closing handle, and the device is not
    // opened again (the old camera's start opened it once).
    {"PushDataCallbackClosingTheNewHandleWhileTheHostsStartWaits", Closer::PushData, false, HostCall::Start, true,
     E_FAIL, kNotCalled, E_UNEXPECTED, 1, kMayRun, false},
    {"PullImageEventClosingTheNewHandleWhileTheHostsSerialNumberWaits", Closer::PullImage, false, HostCall::Serial,
     true, E_FAIL, E_UNEXPECTED, kNotCalled, 1, kMayRun, false},
};

void PrintTo(const ReopenCase &c, std::ostream *os)
{
    *os << c.name;
}

// The device's self-checks: one each time the device is opened.
size_t DeviceOpens(const sim::SimController &device)
{
    size_t opens = 0;
    for (const sim::RequestRecord &r : device.requests())
        opens += r.request == wire::kSelfCheck ? 1 : 0;
    return opens;
}

// A callback closes its camera and then it, or another callback of the camera under way on
// another thread, opens the same device: the open gives a handle at once. A start of the new
// handle from that callback fails, the device still held; the host's thread, which the close
// does not wait for, waits for the close to finish and then streams. So does it when a host
// thread's close, made at once, waits for a callback, and a call that opens the device on demand
// (the serial number) waits as the start does. A start or a serial number whose handle a callback
// of the old camera closes meanwhile answers as a call on a closing handle, and opens nothing.
class ReopenWhileClosing : public SimCameraTest, public testing::WithParamInterface<ReopenCase> {
protected:
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    void TearDown() override
    {
        for (HKestrio h : {old_.load(), reopened_.load()})
            if (h != nullptr)
                Kestrio_Close(h);
        WaitForAllCloses();
        SimCameraTest::TearDown();
    }

    // A wait inside a callback; a callback that cannot go on ends the process rather than
    // leaving the run to its time limit.
    template <class Condition>
    static void WaitOrAbort(const char *what, Condition condition)
    {
        if (!WaitFor(condition)) {
            std::fprintf(stderr, "%s did not come\n", what);
            std::abort();
        }
    }

    void CloseOld()
    {
        const HKestrio h = old_.load();
        Kestrio_Close(h);
        old_ = nullptr;
        closed_ = true;
    }

    void OpenAgain()
    {
        const HKestrio h = Kestrio_Open(id_.c_str());
        reopened_ = h;
        if (h != nullptr)
            startFromCallback_ = Kestrio_StartPushMode(h, OnNewData, this);
    }

    // An acting callback has made its calls; it returns once the host's call on the new handle
    // waits for the close, which waits for this callback (or once that call has returned), so
    // that the call certainly finds the device still held.
    void Return()
    {
        returning_++;
        WaitOrAbort("the host's call", [&] { return hostCallReturned_ || HostCallWaitsForCaller(); });
    }

    // The host's call is a call on the new camera that waits for this callback.
    bool HostCallWaitsForCaller()
    {
        auto *camera = dynamic_cast<StreamingCamera *>(CameraFromHandle(reopened_.load()));
        return camera != nullptr && WaitWouldBeRefused(&camera->stream(), WaitDepth::Calls);
    }

    // One callback of camera 0 that may act: the closer, the opener, or both in turn.
    void Act(bool closes, bool opens)
    {
        if (GetParam().closer == Closer::HostAtOnce) {
            // Held until the host's start waits for the close that waits for this callback.
            if (closeArmed_.exchange(false)) {
                held_ = true;
                Return();
            }
            return;
        }
        if (closes && opens) {
            if (closeArmed_.exchange(false)) {
                CloseOld();
                OpenAgain();
                Return();
                if (GetParam().closesNew) {
                    Kestrio_Close(reopened_.exchange(nullptr));
                    newClosed_ = true;
                }
            }
            return;
        }
        if (closes && closeArmed_.exchange(false)) {
            WaitOrAbort("the opening callback", [&] { return openerWaiting_.load(); });
            CloseOld();
            Return();
        } else if (opens && openArmed_.exchange(false)) {
            openerWaiting_ = true;
            WaitOrAbort("the close", [&] { return closed_.load(); });
            OpenAgain();
            Return();
        }
    }

    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        auto *t = static_cast<ReopenWhileClosing *>(ctx);
        t->begun_++;
        if (image != nullptr)
            t->Act(true, !t->GetParam().otherOpens);
    }

    static void OnExpo(void *ctx)
    {
        auto *t = static_cast<ReopenWhileClosing *>(ctx);
        t->begun_++;
        if (std::this_thread::get_id() == t->setterThread_.load())
            t->Act(false, true);
    }

    static void OnEvent(unsigned event, void *ctx)
    {
        auto *t = static_cast<ReopenWhileClosing *>(ctx);
        t->begun_++;
        const ReopenCase &c = t->GetParam();
        if (event == EventImage) {
            Kestrio_Flush(t->old_.load());  // the queue never fills
            const bool closes = c.closer == Closer::PullImage;
            t->Act(closes, closes ? !c.otherOpens : c.otherOpens);
        } else if (event == EventExpoChanged && std::this_thread::get_id() == t->setterThread_.load()) {
            const bool closes = c.closer == Closer::SetterEvent;
            t->Act(closes, closes ? !c.otherOpens : c.otherOpens);
        }
    }

    static void OnNewData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            static_cast<ReopenWhileClosing *>(ctx)->newImages_++;
    }

    std::string id_;
    std::shared_ptr<sim::SimController> device_;
    std::atomic<HKestrio> old_{nullptr};
    std::atomic<HKestrio> reopened_{nullptr};
    std::atomic<HRESULT> startFromCallback_{kNotCalled};
    std::atomic<bool> closeArmed_{true}, openArmed_{true};
    std::atomic<bool> openerWaiting_{false}, closed_{false}, held_{false}, newClosed_{false};
    std::atomic<bool> hostCallReturned_{false};
    std::atomic<int> begun_{0}, returning_{0}, newImages_{0};
    std::atomic<std::thread::id> setterThread_{};
};

TEST_P(ReopenWhileClosing, OpenGivesAHandleAtOnceAndTheHostsStartStreams)
{
    const ReopenCase &c = GetParam();
    device_ = sim::MakeWyrdane06Camera().controller;
    id_ = Present(device_);
    DeviceIdentifier place{};
    ASSERT_TRUE(ParseIdentifier(id_.c_str(), &place));
    old_ = Kestrio_Open(id_.c_str());
    ASSERT_NE(old_.load(), nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(old_, 0), S_OK);
    const bool pushMode = c.closer == Closer::PushData || c.closer == Closer::HostAtOnce;
    if (pushMode) {
        ASSERT_EQ(Kestrio_put_ExpoCallback(old_, OnExpo, this), S_OK);
        ASSERT_EQ(Kestrio_StartPushMode(old_, OnData, this), S_OK);
    } else {
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(old_, OnEvent, this), S_OK);
    }
    // The setter's notice acts where a row has it (the image callbacks wait for it meanwhile).
    const bool setterActs = c.closer == Closer::SetterEvent || c.otherOpens;
    std::thread setter, closer;
    if (setterActs) {
        ASSERT_TRUE(WaitFor([&] { return begun_ >= 1; }));
        const HKestrio h = old_.load();
        setter = std::thread([this, h] {
            setterThread_ = std::this_thread::get_id();
            EXPECT_EQ(Kestrio_put_ExpoTime(h, 20000), S_OK);
        });
    }
    if (c.closer == Closer::HostAtOnce) {
        // The new handle is had before the close; a host thread then closes the old one at once,
        // which waits for the held callback.
        reopened_ = Kestrio_Open(id_.c_str());
        ASSERT_NE(reopened_.load(), nullptr);
        WaitOrAbort("the held callback", [&] { return held_.load(); });
        closer = std::thread([this] { CloseOld(); });
        WaitOrAbort("the close", [&] { return CloseUnderWay(place.bus, place.address); });
    }
    // Every callback that acts makes its calls within the bound.
    const int acting = c.otherOpens ? 2 : 1;
    WaitOrAbort("the callbacks' calls", [&] { return returning_.load() == acting; });
    const HKestrio fresh = reopened_.load();
    ASSERT_NE(fresh, nullptr);
    // A callback is in the close's way: the device is still held for its start.
    EXPECT_EQ(startFromCallback_.load(), c.callbackStart);

    // The host's thread waits for the close, which waits for the callbacks. Where the callback
    // closes the new handle, the handle is freed once that close finishes: the host's call holds
    // it while it runs, and nothing is called on it afterwards.
    HRESULT serialAnswer = kNotCalled;
    HRESULT started = kNotCalled;
    char serial[32] = {};
    if (c.host != HostCall::Start) {
        serialAnswer = Kestrio_get_SerialNumber(fresh, serial);
        hostCallReturned_ = true;
    }
    if (c.host != HostCall::Serial) {
        started = Kestrio_StartPushMode(fresh, OnNewData, this);
        hostCallReturned_ = true;
    }
    // The old camera's close has finished: no callback of it begins from here on.
    const int begunAtFinish = begun_.load();
    const bool closeUnderWay = CloseUnderWay(place.bus, place.address);
    if (setter.joinable())
        setter.join();
    if (closer.joinable())
        closer.join();

    EXPECT_EQ(serialAnswer, c.serial);
    if (serialAnswer == S_OK) {
        EXPECT_EQ(std::string(serial), kSampleSerialTrailer);
    }
    EXPECT_EQ(started, c.start);
    if (c.closeAtReturn == CloseAtReturn::Finished) {
        EXPECT_FALSE(closeUnderWay);
    }
    EXPECT_EQ(newClosed_.load(), c.closesNew);
    if (c.streams) {
        EXPECT_TRUE(WaitFor([&] { return newImages_ >= 2; }));
    }
    if (started == S_OK && !c.closesNew) {
        EXPECT_EQ(Kestrio_Stop(fresh), S_OK);
    }
    WaitForAllCloses();
    EXPECT_EQ(DeviceOpens(*device_), c.deviceOpens);
    if (!c.streams) {
        EXPECT_EQ(newImages_.load(), 0);
    }
    EXPECT_EQ(begun_.load(), begunAtFinish);
}

INSTANTIATE_TEST_SUITE_P(, ReopenWhileClosing, testing::ValuesIn(kReopenCases),
                         [](const testing::TestParamInfo<ReopenCase> &info) { return info.param.name; });

// A host that closed its camera from a callback, and so cannot tell when the close finishes, asks
// a Kestrio_Open with the camera's identifier from a thread in no callback: it returns once the
// close has finished, the callback returned, also once the camera is unplugged (as after an
// EventDisconnected), and its handle touches nothing of the device.
class OpenAfterACloseFromACallback : public SimCameraTest {
protected:
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    static void OnEvent(unsigned event, void *ctx)
    {
        auto *t = static_cast<OpenAfterACloseFromACallback *>(ctx);
        if (event != EventImage || t->closed_.exchange(true))
            return;
        Kestrio_Close(t->handle_.load());
        // Held until the host waits in its Open: the close cannot finish before.
        if (!WaitFor([&] { return t->released_.load(); }))
            std::abort();
        t->callbackReturned_ = true;
    }

    std::atomic<HKestrio> handle_{nullptr};
    std::atomic<bool> closed_{false}, released_{false}, callbackReturned_{false};
};

TEST_F(OpenAfterACloseFromACallback, ReturnsOnceTheCloseHasFinishedThoughTheCameraIsGone)
{
    const std::string id = Present(sim::MakeWyrdane06Camera().controller);
    DeviceIdentifier place{};
    ASSERT_TRUE(ParseIdentifier(id.c_str(), &place));
    handle_ = Kestrio_Open(id.c_str());
    ASSERT_NE(handle_.load(), nullptr);
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(handle_, OnEvent, this), S_OK);
    ASSERT_TRUE(WaitFor([&] { return closed_.load(); }));
    bus_.unplug(path_);
    const size_t requestsBefore = camera_->requests().size();
    // Let go once the Open below has had time to begin its wait, on a loaded machine too; an Open
    // that did not wait returns before it and fails the check after it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        released_ = true;
    });
    const HKestrio again = Kestrio_Open(id.c_str());
    const bool returnedAfterTheCallback = callbackReturned_;
    const bool closeUnderWay = CloseUnderWay(place.bus, place.address);
    releaser.join();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(returnedAfterTheCallback);
    EXPECT_FALSE(closeUnderWay);
    Kestrio_Close(again);
    EXPECT_EQ(camera_->requests().size(), requestsBefore);
}

// A callback of a closed camera opens the device again and reads the new handle's serial number,
// at once and again once the old camera's stream has stopped: the close waits for the callback,
// so the device is still held, and both reads answer E_UNEXPECTED and open nothing. Before, each
// read opened the device again and answered S_OK.
class SerialNumberFromTheClosingCallback : public SimCameraTest {
protected:
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    void TearDown() override
    {
        if (reopened_ != nullptr)
            Kestrio_Close(reopened_);
        WaitForAllCloses();
        SimCameraTest::TearDown();
    }

    // The exposure event that put_ExpoTime raises on the setter's thread closes the camera.
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *t = static_cast<SerialNumberFromTheClosingCallback *>(ctx);
        if (event == EventImage) {
            t->images_++;
            Kestrio_Flush(t->old_);  // the queue never fills
            return;
        }
        if (event != EventExpoChanged || std::this_thread::get_id() != t->setterThread_.load() ||
            t->closed_.exchange(true))
            return;
        const StreamCore &oldStream = dynamic_cast<StreamingCamera *>(CameraFromHandle(t->old_))->stream();
        Kestrio_Close(t->old_);
        t->reopened_ = Kestrio_Open(t->id_.c_str());
        if (t->reopened_ == nullptr)
            return;
        char serial[32];
        t->serialAtOnce_ = Kestrio_get_SerialNumber(t->reopened_, serial);
        // The close's own thread stops the stream, then waits for this callback.
        t->oldStopped_ = WaitFor([&] { return !oldStream.busy(); });
        t->serialOnceStopped_ = Kestrio_get_SerialNumber(t->reopened_, serial);
    }

    std::string id_;
    HKestrio old_ = nullptr;
    HKestrio reopened_ = nullptr;
    std::atomic<int> images_{0};
    std::atomic<bool> closed_{false}, oldStopped_{false};
    std::atomic<HRESULT> serialAtOnce_{S_OK}, serialOnceStopped_{S_OK};
    std::atomic<std::thread::id> setterThread_{};
};

TEST_F(SerialNumberFromTheClosingCallback, AnswersEUnexpectedAndOpensNothing)
{
    const std::shared_ptr<sim::SimController> device = sim::MakeWyrdane06Camera().controller;
    id_ = Present(device);
    old_ = Kestrio_Open(id_.c_str());
    ASSERT_NE(old_, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(old_, 0), S_OK);
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(old_, OnEvent, this), S_OK);
    ASSERT_TRUE(WaitFor([&] { return images_ >= 1; }));
    std::thread setter([this] {
        setterThread_ = std::this_thread::get_id();
        Kestrio_put_ExpoTime(old_, 20000);
    });
    setter.join();
    ASSERT_TRUE(closed_);
    ASSERT_NE(reopened_, nullptr);
    EXPECT_EQ(serialAtOnce_.load(), E_UNEXPECTED);
    EXPECT_TRUE(oldStopped_);
    EXPECT_EQ(serialOnceStopped_.load(), E_UNEXPECTED);
    WaitForAllCloses();
    // The old camera's start opened the device, and nothing since.
    EXPECT_EQ(DeviceOpens(*device), 1u);
}

// Two callbacks of one camera close it at once: its push-mode data callback on its process thread
// and its exposure callback inside put_ExpoTime on the setter's thread. Both Closes return, the
// second at once, and the host's Open with the identifier then streams a new handle. Before, the
// camera was freed twice.
class TwoCallbacksClose : public SimCameraTest {
protected:
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    // Both callbacks are inside before either closes.
    void MeetThenClose()
    {
        {
            std::unique_lock<std::mutex> lock(meetLock_);
            met_++;
            meetChanged_.notify_all();
            if (!meetChanged_.wait_for(lock, kWaitBound, [&] { return met_ >= 2; }))
                return;
        }
        Kestrio_Close(handle_);
        closesReturned_++;
    }

    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        auto *t = static_cast<TwoCallbacksClose *>(ctx);
        if (image != nullptr && !t->dataClosed_.exchange(true))
            t->MeetThenClose();
    }

    static void OnExpo(void *ctx)
    {
        auto *t = static_cast<TwoCallbacksClose *>(ctx);
        if (std::this_thread::get_id() == t->setterThread_.load() && !t->expoClosed_.exchange(true))
            t->MeetThenClose();
    }

    static void OnNewData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            static_cast<TwoCallbacksClose *>(ctx)->newImages_++;
    }

    HKestrio handle_ = nullptr;
    std::atomic<bool> dataClosed_{false}, expoClosed_{false};
    std::atomic<int> closesReturned_{0}, newImages_{0};
    std::atomic<std::thread::id> setterThread_{};
    std::mutex meetLock_;
    std::condition_variable meetChanged_;
    int met_ = 0;
};

TEST_F(TwoCallbacksClose, BothReturnAndTheDeviceStreamsAgain)
{
    const std::string id = Present(sim::MakeWyrdane06Camera().controller);
    handle_ = Kestrio_Open(id.c_str());
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(handle_, 0), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoCallback(handle_, OnExpo, this), S_OK);
    ASSERT_EQ(Kestrio_StartPushMode(handle_, OnData, this), S_OK);
    ASSERT_TRUE(WaitFor([&] { return dataClosed_.load(); }));
    std::thread setter([this] {
        setterThread_ = std::this_thread::get_id();
        Kestrio_put_ExpoTime(handle_, 20000);
    });
    setter.join();
    ASSERT_TRUE(WaitFor([&] { return closesReturned_ == 2; }));
    CameraHandle again(Kestrio_Open(id.c_str()));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(Kestrio_StartPushMode(again.get(), OnNewData, this), S_OK);
    EXPECT_TRUE(WaitFor([&] { return newImages_ >= 2; }));
}

}  // namespace close_from_callback_test
}  // namespace kestrio::test
