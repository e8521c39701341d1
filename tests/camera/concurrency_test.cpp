// Several host threads on one simulated camera, as a GUI host has them: one starts, pulls and
// stops while another sets and reads properties; a pull that holds its image while the stream
// stops; hot-plug registration from several threads; callbacks after Stop; a region set
// against a resolution change. Every loop is bounded by a count of iterations; the suite runs
// on its own (concurrency_test) and is meant for the sanitizer builds as much as the native one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../build_kind.h"
#include "../process_threads.h"
#include "../drivers/camera_fixture.h"
#include "api/hotplug.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace concurrency_test {

// Brannoc02: 640 x 480 and 320 x 240.
constexpr unsigned kLargeIndex = 0, kSmallIndex = 1;
constexpr unsigned kLargeWidth = 640, kLargeHeight = 480, kSmallWidth = 320, kSmallHeight = 240;

class Concurrency : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeBrannoc02(), "Brannoc02", 0x01); }
};

// Runs body over and over on a thread of its own until stopped; stops and joins when it goes
// out of scope, so a failed assertion never leaves it running.
class Repeating {
public:
    explicit Repeating(std::function<void(unsigned)> body)
        : thread_([this, body = std::move(body)] {
              for (unsigned i = 0; run_.load(); i++) {
                  body(i);
                  rounds_++;
              }
          })
    {
    }
    ~Repeating() { Stop(); }
    void Stop()
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    unsigned rounds() const { return rounds_.load(); }

private:
    std::atomic<bool> run_{true};
    std::atomic<unsigned> rounds_{0};
    std::thread thread_;
};

// Starts pull mode and waits for count images.
::testing::AssertionResult StartAndWait(HKestrio h, Recorder &events, size_t count = 1)
{
    if (Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events) != S_OK)
        return ::testing::AssertionFailure() << "start refused";
    if (!events.WaitUntil([&] { return events.CountLocked(EventImage) >= count; }))
        return ::testing::AssertionFailure() << "no image";
    return ::testing::AssertionSuccess();
}

// --- Setters and getters while another thread starts, pulls and stops ----------------------

TEST_F(Concurrency, SettersAndGettersWhileAnotherThreadStartsPullsAndStops)
{
    constexpr int kCycles = 12;
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();

    // Property slots of every family: sensor writes (exposure, gain, speed), engine settings,
    // events raised on the host's thread (chrome), vendor requests (versions, LED).
    using Slot = std::function<HRESULT(unsigned)>;
    const std::vector<Slot> slots = {
        [&](unsigned i) { return Kestrio_put_ExpoAGain(h, static_cast<unsigned short>(100 + i % 200)); },
        [&](unsigned i) { return Kestrio_put_ExpoTime(h, 1000 + i % 50000); },
        [&](unsigned) { unsigned us; return Kestrio_get_ExpoTime(h, &us); },
        [&](unsigned) { unsigned short gain; return Kestrio_get_ExpoAGain(h, &gain); },
        [&](unsigned i) { return Kestrio_put_Speed(h, static_cast<unsigned short>(i % 2)); },
        [&](unsigned) { unsigned short speed; return Kestrio_get_Speed(h, &speed); },
        [&](unsigned i) { return Kestrio_put_AutoExpoEnable(h, static_cast<int>(i % 2)); },
        [&](unsigned i) { return Kestrio_put_Hue(h, static_cast<int>(i % 90)); },
        [&](unsigned i) { return Kestrio_put_Saturation(h, static_cast<int>(i % 255)); },
        [&](unsigned i) { return Kestrio_put_Brightness(h, static_cast<int>(i % 64)); },
        [&](unsigned i) { return Kestrio_put_Contrast(h, static_cast<int>(i % 100)); },
        [&](unsigned i) { return Kestrio_put_Gamma(h, static_cast<int>(100 + i % 50)); },
        [&](unsigned i) { return Kestrio_put_TempTint(h, static_cast<int>(4000 + i % 3000), 1000); },
        [&](unsigned i) { return Kestrio_put_HFlip(h, static_cast<int>(i % 2)); },
        [&](unsigned i) { return Kestrio_put_VFlip(h, static_cast<int>(i % 2)); },
        [&](unsigned i) { return Kestrio_put_Chrome(h, static_cast<int>(i % 2)); },
        [&](unsigned) { char version[16]; return Kestrio_get_FwVersion(h, version); },
        [&](unsigned i) { return Kestrio_put_LEDState(h, 0, static_cast<unsigned short>(i % 2), 0); },
    };
    std::atomic<unsigned> unexpected{0};
    Repeating setter([&](unsigned i) {
        for (const Slot &slot : slots) {
            const HRESULT hr = slot(i);
            // A refusal for a wrong state or a failed transfer is an answer; anything else is not.
            if (hr != S_OK && hr != S_FALSE && hr != E_UNEXPECTED && hr != E_FAIL)
                unexpected++;
        }
    });

    std::vector<uint8_t> image(size_t{kLargeWidth} * kLargeHeight * 3);
    for (int cycle = 0; cycle < kCycles; cycle++) {
        SCOPED_TRACE(cycle);
        Recorder events;
        ASSERT_TRUE(StartAndWait(h, events));
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, kLargeWidth);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    setter.Stop();
    EXPECT_GT(setter.rounds(), 0u);
    EXPECT_EQ(unexpected.load(), 0u);
}

// --- A pull that holds its image while Stop runs ------------------------------------------

// The host's buffer is unwritable until a fault handler lets the first write through, after
// the test has stopped the stream: the pull holds its image exactly across Stop.
std::atomic<int> gFaults{0};
std::atomic<bool> gRelease{false};
void *gPage = nullptr;
size_t gPageBytes = 0;

void LetTheWriteThrough(int, siginfo_t *, void *)
{
    gFaults++;
    while (!gRelease.load()) {
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    mprotect(gPage, gPageBytes, PROT_READ | PROT_WRITE);
}

TEST_F(Concurrency, APullOverlappingStopLeavesNoBufferToTheNextStartAtALargerResolution)
{
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    ASSERT_EQ(Kestrio_put_eSize(h, kSmallIndex), S_OK);
    Recorder small;
    ASSERT_TRUE(StartAndWait(h, small));

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    gPageBytes = (size_t{kSmallWidth} * kSmallHeight * 3 + page - 1) / page * page;
    gPage = mmap(nullptr, gPageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gPage, MAP_FAILED);
    gFaults = 0;
    gRelease = false;
    struct sigaction handler {}, previous {};
    handler.sa_sigaction = LetTheWriteThrough;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &handler, &previous), 0);

    HRESULT pulled = E_UNEXPECTED;
    unsigned width = 0, height = 0;
    std::thread puller([&] { pulled = Kestrio_PullImage(h, gPage, 24, &width, &height); });
    const bool holding = WaitFor([] { return gFaults.load() > 0; });
    const HRESULT stopped = Kestrio_Stop(h);
    gRelease = true;
    puller.join();
    sigaction(SIGSEGV, &previous, nullptr);
    munmap(gPage, gPageBytes);
    ASSERT_TRUE(holding);
    ASSERT_EQ(stopped, S_OK);
    EXPECT_EQ(pulled, S_OK);
    EXPECT_EQ(width, kSmallWidth);
    EXPECT_EQ(height, kSmallHeight);

    // The larger stream has its three pull buffers and no other: with none pulled, three
    // images wait, each of the larger size.
    ASSERT_EQ(Kestrio_put_eSize(h, kLargeIndex), S_OK);
    Recorder large;
    ASSERT_TRUE(StartAndWait(h, large, 3));
    // Frames go on arriving; with every buffer waiting for the host they are dropped. A
    // fourth image would be one in a buffer this stream did not make (and too small for it).
    const uint32_t read = camera_->frameNumber();
    ASSERT_TRUE(WaitFor([&] { return camera_->frameNumber() >= read + 4; }));
    for (int i = 0; i < 50 && large.Count(EventImage) < 4; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(large.Count(EventImage), 3u);
}

// --- Callbacks after Stop -------------------------------------------------------------------

// One start's event callback; counts the calls that come after its Stop returned.
struct StartEvents {
    std::atomic<bool> stopped{false};
    std::atomic<unsigned> images{0};
    std::atomic<unsigned> late{0};
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *self = static_cast<StartEvents *>(ctx);
        if (self->stopped.load())
            self->late++;
        if (event == EventImage)
            self->images++;
    }
};

TEST_F(Concurrency, NoCallbackOfAStartIsCalledOnceItsStopReturned)
{
    constexpr int kCycles = 10;
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    // Events raised on a host thread (EventChromeChanged), racing Start's writes of the
    // callback and Stop's end of it.
    Repeating chrome([&](unsigned i) { Kestrio_put_Chrome(h, static_cast<int>(i % 2)); });

    std::vector<std::unique_ptr<StartEvents>> starts;
    for (int cycle = 0; cycle < kCycles; cycle++) {
        SCOPED_TRACE(cycle);
        starts.push_back(std::make_unique<StartEvents>());
        StartEvents &events = *starts.back();
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, StartEvents::OnEvent, &events), S_OK);
        ASSERT_TRUE(WaitFor([&] { return events.images.load() > 0; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        events.stopped = true;
        // And on this thread, after Stop.
        EXPECT_EQ(Kestrio_put_Chrome(h, 1), S_OK);
        EXPECT_EQ(Kestrio_put_Chrome(h, 0), S_OK);
    }
    chrome.Stop();
    for (size_t i = 0; i < starts.size(); i++)
        EXPECT_EQ(starts[i]->late.load(), 0u) << "start " << i;
}

// --- Region against resolution --------------------------------------------------------------

TEST_F(Concurrency, ARegionIsNeverStoredOutsideTheResolution)
{
    constexpr int kRounds = 300;
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    // Inside 640 x 480 only.
    constexpr unsigned x = 336, y = 256, w = 64, ht = 64;
    for (int round = 0; round < kRounds; round++) {
        ASSERT_EQ(Kestrio_put_eSize(h, kLargeIndex), S_OK);
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
        std::atomic<int> ready{0};
        auto together = [&] {
            ready++;
            while (ready.load() < 2) {
            }
        };
        std::thread resize([&] {
            together();
            Kestrio_put_eSize(h, kSmallIndex);
        });
        together();
        const HRESULT set = Kestrio_put_Roi(h, x, y, w, ht);
        resize.join();
        unsigned index = 0, rx = 0, ry = 0, rw = 0, rh = 0;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        ASSERT_EQ(index, kSmallIndex);
        ASSERT_EQ(Kestrio_get_Roi(h, &rx, &ry, &rw, &rh), S_OK);
        // Either the region came first and the resolution change dropped it, or it was refused.
        ASSERT_LE(rx + rw, kSmallWidth) << "round " << round << " put_Roi " << set;
        ASSERT_LE(ry + rh, kSmallHeight) << "round " << round << " put_Roi " << set;
        EXPECT_TRUE(set == S_OK || set == E_INVALIDARG) << set;
    }
    // The stream then runs at the resolution with no region.
    Recorder events;
    ASSERT_TRUE(StartAndWait(h, events));
    EXPECT_EQ(events.Count(EventError), 0u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

// --- A pull sized by its query while the region changes -------------------------------------

// The host sizes each buffer by the size query and pulls after a while of its own; its other
// thread sets and clears a 64 x 48 region all along, so that in real-time mode a newer image of
// the other size has come in by the pull. The pull copies the image the query named: the
// buffer is exactly that size (an overrun is a heap overflow to the address sanitizer), and
// the size the pull reports is the one the query gave.
TEST_F(Concurrency, APullNeverWritesMoreThanItsSizeQueryGaveWhileTheRegionChanges)
{
    constexpr int kRounds = 200;
    constexpr unsigned kRegionWidth = 64, kRegionHeight = 48;
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    ASSERT_EQ(Kestrio_put_eSize(h, kSmallIndex), S_OK);
    ASSERT_EQ(Kestrio_put_RealTime(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_TRUE(StartAndWait(h, events));
    Repeating region([&](unsigned i) {
        if (i % 2 == 0)
            Kestrio_put_Roi(h, 0, 0, kRegionWidth, kRegionHeight);
        else
            Kestrio_put_Roi(h, 0, 0, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });

    unsigned pulls = 0, regionPulls = 0;
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        unsigned width = 0, height = 0;
        if (Kestrio_PullImage(h, nullptr, 24, &width, &height) != S_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // nothing queued yet
            continue;
        }
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[Rgb24ImageBytes(width, height)]);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        unsigned pulledWidth = 0, pulledHeight = 0;
        // Nothing but this thread's pull takes the named image out of the queue.
        ASSERT_EQ(Kestrio_PullImage(h, buffer.get(), 24, &pulledWidth, &pulledHeight), S_OK);
        ASSERT_EQ(pulledWidth, width);
        ASSERT_EQ(pulledHeight, height);
        pulls++;
        regionPulls += width == kRegionWidth ? 1 : 0;
    }
    region.Stop();
    EXPECT_GT(pulls, 0u);
    EXPECT_GT(regionPulls, 0u);  // the region was in force for some images
    EXPECT_LT(regionPulls, pulls);  // and not for others
}

// --- A setter's restart against Stop and Start on another thread ----------------------------

// One thread changes, over and over, a setting that restarts a running stream (the trigger
// mode; a CCD's speed; a parameter group of the other output depth); another cycles Start and
// Stop. A restart never undoes the other
// thread's Stop: each of its Starts, right after its own Stop, succeeds. Under the thread
// sanitizer no bring-up runs while a restart reprograms the sensor.
struct RestartCase {
    const char *name;
    std::shared_ptr<sim::SimController> (*make)();
    const char *displayName;
    uint32_t flags;
    HRESULT (*change)(HKestrio h, unsigned i);
    void (*prepare)(HKestrio h) = nullptr;  // on the stopped camera, before the threads run
};

StreamingCamera &Slots(HKestrio h)
{
    return *dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
}

// Group 0 of two-byte samples, group 1 of one-byte samples.
void SaveDepthGroups(HKestrio h)
{
    for (int depth : {1, 0}) {
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, depth), S_OK);
        ASSERT_EQ(Slots(h).SaveParameterGroup(depth != 0 ? "two bytes" : "one byte"), ParameterGroup::kChanged);
    }
    ASSERT_EQ(Slots(h).get_ParameterGroupNumber(), 2);
    for (unsigned index : {0u, 1u}) {
        ParameterGroupV4T group{};
        ASSERT_EQ(Slots(h).get_ParameterGroup(index, &group), S_OK);
        ImgEngineSettings settings;
        std::memcpy(&settings, group.settings, sizeof settings);
        ASSERT_EQ((settings.options & kestrio::OptionHighBitDepth) != 0, index == 0);
    }
}

const RestartCase kRestartCases[] = {
    {"Brannoc02TriggerMode", sim::MakeBrannoc02, "Brannoc02", 0x01,
     [](HKestrio h, unsigned i) { return Kestrio_put_Option(h, OptionTriggerMode, i % 2); }},
    {"Wyrdane15TriggerMode", sim::MakeWyrdane15, "Holvane07    ",
     ModelFlagCcdProgressive | ModelFlagMono | ModelFlagTriggerSoftware,
     [](HKestrio h, unsigned i) { return Kestrio_put_Option(h, OptionTriggerMode, i % 2); }},
    {"Wyrdane01Speed", sim::MakeWyrdane01, "Holvane07    ", ModelFlagCcdProgressive | ModelFlagMono,
     [](HKestrio h, unsigned i) { return Kestrio_put_Speed(h, static_cast<unsigned short>(i % 2)); }},
    {"Pavrel01BitDepthGroup", [] { return sim::MakePavrel01(); }, "Pavrel01", 0x2041u,
     [](HKestrio h, unsigned i) { return Slots(h).ApplyParameterGroup(i % 2); }, SaveDepthGroups},
};

void PrintTo(const RestartCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetterRestart : public Concurrency, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(SetterRestart, NeverUndoesAStopOfAnotherThread)
{
    constexpr int kCycles = 12;
    const RestartCase &c = GetParam();
    CameraHandle camera = OpenPresented(c.make(), c.displayName, c.flags);
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    if (c.prepare != nullptr) {
        c.prepare(h);
        ASSERT_FALSE(HasFatalFailure());
    }
    StopStreamOnExit stop{h};
    std::atomic<unsigned> unexpected{0};
    Repeating changer([&](unsigned i) {
        const HRESULT hr = c.change(h, i);
        if (hr != S_OK && hr != S_FALSE)
            unexpected++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int cycle = 0; cycle < kCycles; cycle++) {
        SCOPED_TRACE(cycle);
        StartEvents events;
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, StartEvents::OnEvent, &events), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 3 * 5));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        events.stopped = true;
        // Nothing of that start runs on: no callback, and the camera starts anew.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(events.late.load(), 0u);
    }
    changer.Stop();
    EXPECT_GT(changer.rounds(), 0u);
    EXPECT_EQ(unexpected.load(), 0u);
    StartEvents last;
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, StartEvents::OnEvent, &last), S_OK);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Models, SetterRestart, ::testing::ValuesIn(kRestartCases),
                         [](const ::testing::TestParamInfo<RestartCase> &info) { return std::string(info.param.name); });

// --- Hot-plug registration from several threads ---------------------------------------------

// Threads of notification, that is, before their last callback (one past it only ends, and may
// still be listed while the next starts).
size_t HotPlugThreads()
{
    return test::ThreadsNamed(kHotPlugThreadName);
}

// A joined thread can still be listed for a moment (longer under the 32-bit emulator, whose
// threads end after the guest's join returns); one the library left running stays.
bool HotPlugThreadsGone()
{
    return WaitFor([] { return HotPlugThreads() + test::ThreadsNamed(kHotPlugEndingThreadName) == 0; });
}

void IgnoreHotPlug(void *) {}

TEST(HotPlugConcurrency, RegistrationAndRemovalFromSeveralThreadsLeaveAtMostOneThread)
{
    constexpr int kThreads = 4, kRounds = 40;
    std::atomic<size_t> most{0};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; t++) {
        hosts.emplace_back([&, t] {
            for (int r = 0; r < kRounds; r++)
                Kestrio_HotPlug((r + t) % 2 == 0 ? IgnoreHotPlug : nullptr, nullptr);
            running--;
        });
    }
    // The thread sanitizer takes the /proc reads here and libusb's descriptors in the hosts'
    // threads for a race on reused descriptor numbers; under the 32-bit emulator a thread the
    // library joined is still listed while its successor starts. Both only check what follows.
    while (running.load() > 0 && !kThreadSanitizer && !kEmulated) {
        const size_t now = HotPlugThreads();
        if (now > most.load())
            most = now;
    }
    for (std::thread &host : hosts)
        host.join();
    EXPECT_LE(most.load(), 1u);
    Kestrio_HotPlug(nullptr, nullptr);
    EXPECT_TRUE(HotPlugThreadsGone());

    // Once more, each thread ending with a removal: none runs after the last one returned.
    hosts.clear();
    for (int t = 0; t < kThreads; t++) {
        hosts.emplace_back([] {
            for (int r = 0; r < kRounds; r++)
                Kestrio_HotPlug(r % 2 == 0 ? IgnoreHotPlug : nullptr, nullptr);
        });
    }
    for (std::thread &host : hosts)
        host.join();
    EXPECT_TRUE(HotPlugThreadsGone());
}

}  // namespace concurrency_test
}  // namespace kestrio::test
