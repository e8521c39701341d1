// OptionHighBitDepth changed while a camera with a 12-bit output streams, through the exports on
// the fake device: images and stills are handed out at the depth in force whatever depth they
// were made at, the depth set last is the one streamed, a trigger's frames all reach the host
// across the change, and a context that cannot be made for the new depth leaves the camera
// streaming at the old one, every image written by its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../api/failing_allocations.h"
#include "camera/stream_core.h"
#include "test_camera.h"

namespace kestrio {
namespace depth_switch_test {

using test::Recorder;
using test::StopStreamOnExit;
using test::WaitFor;
using test::Watchdog;

constexpr unsigned kWidth = test::kTestWidth;  // preview 0: 16 x 8, no row padding at 24 or 48 bits
constexpr unsigned kHeight = test::kTestHeight;
constexpr unsigned kDeepMaximum = (1u << 12) - 1;
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xA5;

const ModelRecord kModel = test::TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12);

struct DepthCamera {
    DepthCamera() : camera(test::OpenCameraOf<test::TestDepthCamera>(kModel)), h(HandleFromCamera(camera.get())) {}
    test::TestDevice &fake() { return camera->fake(); }
    bool deepContext() { return camera->settings().HighBitDepthContext(); }

    test::CameraPtr<test::TestDepthCamera> camera;
    HKestrio h;
};

// The host's buffer for an image as the header sizes it, with a guard after it.
struct GuardedBuffer {
    explicit GuardedBuffer(size_t imageBytes) : bytes(imageBytes), data(imageBytes + kGuardBytes, kGuardByte) {}
    bool GuardIntact() const
    {
        return std::all_of(data.begin() + static_cast<ptrdiff_t>(bytes), data.end(),
                           [](uint8_t b) { return b == kGuardByte; });
    }
    // Two-byte values of the image above maximum.
    size_t ValuesAbove(unsigned maximum) const
    {
        size_t above = 0;
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            uint16_t value;
            std::memcpy(&value, data.data() + i, 2);
            above += value > maximum ? 1 : 0;
        }
        return above;
    }
    size_t bytes;
    std::vector<uint8_t> data;
};

// A raw sample of the fake's frame `frame` as it reaches the host: read at one width (one byte, or
// two holding 12 bits), handed out at another as the sensor would have sent it, shifted by 4.
uint16_t DeliveredSample(uint32_t frame, size_t i, bool readTwoBytes, bool toTwoBytes)
{
    const uint16_t read = readTwoBytes ? static_cast<uint16_t>((test::FakeStreamDevice::PixelOf(frame, 2 * i) |
                                                                test::FakeStreamDevice::PixelOf(frame, 2 * i + 1) << 8) &
                                                               kDeepMaximum)
                                       : test::FakeStreamDevice::PixelOf(frame, i);
    if (readTwoBytes == toTwoBytes)
        return read;
    return static_cast<uint16_t>(toTwoBytes ? read << 4 : read >> 4);
}

// Samples of an image at the width in force that are not the fake's frame as handed out.
size_t WrongSamples(const uint8_t *image, unsigned width, unsigned height, uint32_t frame, bool readTwoBytes,
                    bool toTwoBytes)
{
    size_t wrong = 0;
    for (size_t i = 0; i < size_t{width} * height; i++) {
        uint16_t value = image[i];
        if (toTwoBytes)
            std::memcpy(&value, image + 2 * i, 2);
        wrong += value != DeliveredSample(frame, i, readTwoBytes, toTwoBytes) ? 1 : 0;
    }
    return wrong;
}

// 48-bit values of an 8-bit context taken to 12 bits: each a multiple of 16, some past 8 bits.
bool WidenedFromEightBits(const uint8_t *image, size_t bytes)
{
    bool past = false;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        uint16_t value;
        std::memcpy(&value, image + i, 2);
        if (value % 16 != 0)
            return false;
        past = past || value > 0xFF;
    }
    return past;
}

// An image, a preview still or a still at the other resolution is made at one depth; the host
// switches the option while it is being read, or after its event, and pulls it with a buffer sized
// by the header's rule for the new depth: it is handed out at the new depth, within the buffer and
// the significant bits in force, its samples as the sensor would send them at that depth. Before,
// the query and the pull dropped it and answered E_FAIL (and the event had announced it), and
// before that the pull copied it at its own width, past a buffer sized for one byte a sample.
TEST(DepthSwitch, AnImageOrStillMadeAtTheOtherDepthIsPulledAtTheDepthInForce)
{
    enum Kind { Image, PreviewStill, OtherStill };
    for (bool raw : {true, false}) {
        for (Kind kind : {Image, PreviewStill, OtherStill}) {
            for (bool from : {true, false}) {
                for (bool whileTaken : {true, false}) {
                    const bool to = !from;
                    const bool still = kind != Image;
                    SCOPED_TRACE(testing::Message()
                                 << (raw ? "raw " : "48-bit ")
                                 << (kind == Image ? "image " : kind == PreviewStill ? "still " : "other still ")
                                 << (from ? "on -> off" : "off -> on")
                                 << (whileTaken ? ", switched while taken" : ", switched after its event"));
                    DepthCamera c;
                    ASSERT_EQ(Kestrio_put_Option(c.h, raw ? OptionRawOutput : OptionRgb48Output, 1), S_OK);
                    ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
                    c.fake().twoByteSamples = from;  // the sensor as the open programmed it
                    c.fake().framesAllowed = 0;
                    c.fake().stillFramesAllowed = 0;
                    Recorder host;
                    StopStreamOnExit stop{c.h};
                    ASSERT_EQ(Kestrio_StartPullModeWithCallback(c.h, Recorder::OnEvent, &host), S_OK);
                    const unsigned event = still ? EventStillImage : EventImage;
                    const auto switchDepth = [&] {
                        ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, to ? 1 : 0), S_OK);
                    };
                    // The read that makes it, held until allowed: the first preview frame, or the
                    // still's own read once the preview's frames have let the read thread park.
                    std::atomic<int> &allowed = kind == OtherStill ? c.fake().stillFramesAllowed : c.fake().framesAllowed;
                    const std::atomic<uint32_t> &reads = kind == OtherStill ? c.fake().stillGrabs : c.fake().grabs;
                    if (kind != Image) {
                        ASSERT_EQ(Kestrio_Snap(c.h, kind == OtherStill ? 1 : 0), S_OK);
                    }
                    if (kind == OtherStill)
                        c.fake().framesAllowed = -1;
                    ASSERT_TRUE(WaitFor([&] { return reads.load() >= 1; }));
                    // The read thread is parked while the still is read.
                    const uint32_t frame = c.fake().frames.load() + 1;
                    if (whileTaken)
                        switchDepth();
                    allowed = 1;
                    ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(event) == 1; }));
                    if (!whileTaken)
                        switchDepth();

                    const unsigned width = kind == OtherStill ? kWidth / 2 : kWidth;
                    const unsigned height = kind == OtherStill ? kHeight / 2 : kHeight;
                    unsigned pulledWidth = 0, pulledHeight = 0;
                    const auto pull = [&](void *buffer) {
                        return still ? Kestrio_PullStillImage(c.h, buffer, 48, &pulledWidth, &pulledHeight)
                                     : Kestrio_PullImage(c.h, buffer, 48, &pulledWidth, &pulledHeight);
                    };
                    ASSERT_EQ(pull(nullptr), S_OK);
                    EXPECT_EQ(pulledWidth, width);
                    EXPECT_EQ(pulledHeight, height);
                    GuardedBuffer image(raw ? size_t{width} * height * (to ? 2 : 1)
                                            : size_t{BitmapRowBytes(width, 48)} * height);
                    ASSERT_EQ(pull(image.data.data()), S_OK);
                    EXPECT_TRUE(image.GuardIntact());
                    // Two-byte values: 12 significant bits while the option is on, 8 at 48 bits while off.
                    if (!raw || to) {
                        EXPECT_EQ(image.ValuesAbove(to ? kDeepMaximum : 0xFFu), 0u);
                    }
                    if (raw) {
                        EXPECT_EQ(WrongSamples(image.data.data(), width, height, frame, from, to), 0u);
                    } else if (to) {
                        // Values past 8 bits: of the 12-bit context, or of the 8-bit one widened where
                        // that one surely made it (a preview frame switched for while read may meet
                        // the swap before it is processed).
                        EXPECT_GT(image.ValuesAbove(0xFFu), 0u);
                        if (!whileTaken || kind == OtherStill) {
                            EXPECT_TRUE(WidenedFromEightBits(image.data.data(), image.bytes));
                        }
                    }
                    ASSERT_EQ(Kestrio_Stop(c.h), S_OK);
                    EXPECT_EQ(host.Count(EventError), 0u);
                }
            }
        }
    }
}

// In push mode, the image of a frame read before the host switched the option, and every one
// after, is handed out at the new depth once the setter has returned: raw samples of the new
// width, as its header says, 48-bit values of the new depth. Before, the frame read at the old
// depth went out at it.
TEST(DepthSwitch, APushedImageHasTheDepthSetBeforeItIsHandedOut)
{
    for (bool raw : {true, false}) {
        for (bool from : {true, false}) {
            const bool to = !from;
            SCOPED_TRACE(testing::Message() << (raw ? "raw " : "48-bit ") << (from ? "on -> off" : "off -> on"));
            DepthCamera c;
            ASSERT_EQ(Kestrio_put_Option(c.h, raw ? OptionRawOutput : OptionRgb48Output, 1), S_OK);
            ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
            c.fake().twoByteSamples = from;
            c.fake().framesAllowed = 0;
            Recorder host;
            StopStreamOnExit stop{c.h};
            ASSERT_EQ(Kestrio_StartPushMode(c.h, Recorder::OnData, &host), S_OK);
            ASSERT_TRUE(WaitFor([&] { return c.fake().grabs.load() >= 1; }));
            ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, to ? 1 : 0), S_OK);
            c.fake().framesAllowed = 2;
            ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
            ASSERT_EQ(Kestrio_Stop(c.h), S_OK);
            const std::vector<test::Delivery> images = host.Images();
            for (uint32_t frame = 1; frame <= 2; frame++) {
                SCOPED_TRACE(frame);
                const test::Delivery &d = images[frame - 1];
                ASSERT_FALSE(d.null);
                if (raw) {
                    EXPECT_EQ(d.header.biBitCount, to ? 16 : 8);
                    ASSERT_EQ(d.bytes.size(), size_t{kWidth} * kHeight * (to ? 2 : 1));
                    // The first was read at the old width, the second at the new one.
                    EXPECT_EQ(WrongSamples(d.bytes.data(), kWidth, kHeight, frame, frame == 1 ? from : to, to), 0u);
                } else {
                    GuardedBuffer values(d.bytes.size());
                    std::copy(d.bytes.begin(), d.bytes.end(), values.data.begin());
                    EXPECT_EQ(values.ValuesAbove(to ? kDeepMaximum : 0xFFu), 0u);
                    if (to) {
                        EXPECT_GT(values.ValuesAbove(0xFFu), 0u);
                    }
                }
            }
        }
    }
}

// Holds the process thread once, at the first push image or still to pass, where it is made and
// about to be handed over.
struct HandOverGate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = true;
    bool held = false;
    bool open = false;

    void Pass()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!armed)
            return;
        armed = false;
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, test::kWaitBound, [&] { return held; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

// An image, a preview still or a still at the other resolution is made in push mode at one depth
// and held where it is about to be handed over, while the host sets the option on its own thread:
// the setter returns, and the image then reaches the data callback at the new depth, raw samples
// as the sensor gives them at that depth with the header's new bit count, 48-bit values within
// the new depth. Before, the hand-over read the depth before the image was made and handed it out
// at that depth, however long after the set.
TEST(DepthSwitch, AnImageMadeBeforeTheSetIsHandedOverAtTheDepthSet)
{
    enum Kind { Image, PreviewStill, OtherStill };
    for (bool raw : {true, false}) {
        for (Kind kind : {Image, PreviewStill, OtherStill}) {
            for (bool from : {true, false}) {
                const bool to = !from;
                SCOPED_TRACE(testing::Message()
                             << (raw ? "raw " : "48-bit ")
                             << (kind == Image ? "image " : kind == PreviewStill ? "still " : "other still ")
                             << (from ? "on -> off" : "off -> on"));
                DepthCamera c;
                ASSERT_EQ(Kestrio_put_Option(c.h, raw ? OptionRawOutput : OptionRgb48Output, 1), S_OK);
                ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
                c.fake().twoByteSamples = from;
                c.fake().framesAllowed = kind == OtherStill ? -1 : 0;
                HandOverGate gate;
                // The still at the other resolution is the first hand-over after its read.
                c.fake().onHandOverDue = [&] {
                    if (kind != OtherStill || c.fake().stillGrabs.load() > 0)
                        gate.Pass();
                };
                Recorder host;
                StopStreamOnExit stop{c.h};
                const test::OnExit openGate([&] { gate.Open(); });
                ASSERT_EQ(Kestrio_StartPushMode(c.h, Recorder::OnData, &host), S_OK);
                if (kind != Image) {
                    ASSERT_EQ(Kestrio_Snap(c.h, kind == OtherStill ? 1 : 0), S_OK);
                }
                if (kind != OtherStill)
                    c.fake().framesAllowed = 1;
                ASSERT_TRUE(gate.WaitUntilHeld());
                const uint32_t frame = kind == OtherStill ? c.fake().lastStillFrame.load() : 1;
                ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, to ? 1 : 0), S_OK);
                gate.Open();
                const bool snap = kind != Image;
                ASSERT_TRUE(host.WaitUntil([&] {
                    return std::any_of(host.images.begin(), host.images.end(),
                                       [&](const test::Delivery &d) { return (d.isSnap != 0) == snap; });
                }));
                ASSERT_EQ(Kestrio_Stop(c.h), S_OK);

                const std::vector<test::Delivery> images = host.Images();
                const test::Delivery &d = *std::find_if(images.begin(), images.end(), [&](const test::Delivery &e) {
                    return (e.isSnap != 0) == snap;
                });
                ASSERT_FALSE(d.null);
                const unsigned width = kind == OtherStill ? kWidth / 2 : kWidth;
                const unsigned height = kind == OtherStill ? kHeight / 2 : kHeight;
                if (raw) {
                    EXPECT_EQ(d.header.biBitCount, to ? 16 : 8);
                    ASSERT_EQ(d.bytes.size(), size_t{width} * height * (to ? 2 : 1));
                    EXPECT_EQ(WrongSamples(d.bytes.data(), width, height, frame, from, to), 0u);
                } else {
                    ASSERT_EQ(d.bytes.size(), size_t{BitmapRowBytes(width, 48)} * height);
                    GuardedBuffer values(d.bytes.size());
                    std::copy(d.bytes.begin(), d.bytes.end(), values.data.begin());
                    EXPECT_EQ(values.ValuesAbove(to ? kDeepMaximum : 0xFFu), 0u);
                    if (to) {
                        EXPECT_TRUE(WidenedFromEightBits(d.bytes.data(), d.bytes.size()));
                    }
                }
            }
        }
    }
}

// A host whose buffer provider hands out buffers of one kind (preview or still), sized for
// one-byte raw samples and each followed by a guard; images of the other kind are dropped.
struct ProvidingHost : Recorder {
    int kind = 0;
    std::vector<std::vector<uint8_t>> buffers;  // one per image, made before the start
    size_t next = 0;
    size_t imageBytes = 0;
    std::vector<const void *> provided;

    static void Provide(int kind, void **image, void **, void **, void *ctx)
    {
        auto *host = static_cast<ProvidingHost *>(ctx);
        if (kind == host->kind && host->next < host->buffers.size()) {
            *image = host->buffers[host->next].data();
            host->provided.push_back(*image);
            host->next++;
        }
    }
    bool GuardsIntact() const
    {
        for (const std::vector<uint8_t> &buffer : buffers) {
            if (!std::all_of(buffer.begin() + static_cast<ptrdiff_t>(imageBytes), buffer.end(),
                             [](uint8_t b) { return b == kGuardByte; }))
                return false;
        }
        return true;
    }
};

// Raw output at 8 bits into the buffer provider's buffers, sized by the host for one byte a sample;
// the host switches the option on while an image, or a still at the other resolution, waits for
// its hand-over in such a buffer: it goes out with two-byte samples in a buffer of the library's,
// the host's buffer and its guard untouched past the image. Before, a still was widened in place,
// past the end of the host's buffer.
TEST(DepthSwitch, SamplesWidenedForTheHandOverStayOutOfTheHostsBuffer)
{
    for (bool still : {false, true}) {
        SCOPED_TRACE(still ? "still at the other resolution" : "image");
        DepthCamera c;
        ASSERT_EQ(Kestrio_put_Option(c.h, OptionRawOutput, 1), S_OK);
        ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 0), S_OK);
        c.fake().framesAllowed = still ? -1 : 0;
        HandOverGate gate;
        c.fake().onHandOverDue = [&] {
            if (!still || c.fake().stillGrabs.load() > 0)
                gate.Pass();
        };
        ProvidingHost host;
        host.kind = still ? 1 : 0;
        host.imageBytes = still ? size_t{kWidth / 2} * (kHeight / 2) : size_t{kWidth} * kHeight;
        host.buffers.assign(64, std::vector<uint8_t>(host.imageBytes + kGuardBytes, kGuardByte));
        StopStreamOnExit stop{c.h};
        const test::OnExit openGate([&] { gate.Open(); });
        ASSERT_EQ(c.camera->Start(Recorder::OnData, nullptr, ProvidingHost::Provide, &host, nullptr, nullptr, 0), S_OK);
        if (still) {
            ASSERT_EQ(Kestrio_Snap(c.h, 1), S_OK);
        } else {
            c.fake().framesAllowed = 1;
        }
        ASSERT_TRUE(gate.WaitUntilHeld());
        const void *hostBuffer = host.provided.back();
        ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 1), S_OK);
        gate.Open();
        ASSERT_TRUE(host.WaitUntil([&] {
            return std::any_of(host.images.begin(), host.images.end(),
                               [&](const test::Delivery &d) { return (d.isSnap != 0) == still; });
        }));
        ASSERT_EQ(Kestrio_Stop(c.h), S_OK);
        const std::vector<test::Delivery> images = host.Images();
        const test::Delivery &d = *std::find_if(images.begin(), images.end(),
                                                [&](const test::Delivery &e) { return (e.isSnap != 0) == still; });
        EXPECT_EQ(d.header.biBitCount, 16);
        EXPECT_EQ(d.bytes.size(), host.imageBytes * 2);
        EXPECT_NE(d.image, hostBuffer);
        EXPECT_TRUE(host.GuardsIntact());
    }
}

// A push host that holds the process thread in the first image's data callback until released,
// running a step there first.
struct HoldingHost : Recorder {
    std::function<void()> inFirst;  // run in the first image's callback, before it is held
    std::function<void()> atRelease;  // run there once released, as the callback's last step
    bool holds = true;
    bool heldNow = false;
    bool released = false;
    int calls = 0;

    static void OnData(const void *image, const BITMAPINFOHEADER *header, int isSnap, void *ctx)
    {
        auto *host = static_cast<HoldingHost *>(ctx);
        bool first;
        {
            std::lock_guard<std::mutex> guard(host->lock);
            first = image != nullptr && host->calls++ == 0;
        }
        if (first && host->inFirst)
            host->inFirst();
        if (first && host->holds) {
            std::unique_lock<std::mutex> guard(host->lock);
            host->heldNow = true;
            host->changed.notify_all();
            host->changed.wait(guard, [&] { return host->released; });
        }
        Recorder::OnData(image, header, isSnap, ctx);
        if (first && host->atRelease)
            host->atRelease();
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

// The host sets the option while the data callback of an image handed over at the depth before
// waits: for a lock that the setting thread holds across the set (a host guarding its state with
// one mutex), or until the host lets it go after the set. The set returns with that callback still
// waiting, the image in it has the depth before, and the next image has the new depth. Set from
// inside that callback itself, the set returns too. Before, the set waited for the callback to
// return, which waited for the setting thread: the host hung. The image may also be held inside
// its hand-over, past the depth's read and before its callback's call: the set returns all the
// same. Before, the set looped until the held thread had run on, at full processor, and forever
// at a priority above it.
TEST(DepthSwitch, TheSetReturnsWhileTheImageBeforeItIsInItsCallback)
{
    enum Hold { HostLock, HeldUntilLetGo, SetInCallback, HeldBeforeTheCall };
    for (bool raw : {true, false}) {
        for (Hold hold : {HostLock, HeldUntilLetGo, SetInCallback, HeldBeforeTheCall}) {
            SCOPED_TRACE(testing::Message() << (raw ? "raw, " : "48-bit, ")
                                            << (hold == HostLock         ? "the callback takes the setter's lock"
                                                : hold == HeldUntilLetGo ? "the callback held until let go"
                                                : hold == SetInCallback  ? "set in the callback"
                                                                         : "held before the callback's call"));
            DepthCamera c;
            ASSERT_EQ(Kestrio_put_Option(c.h, raw ? OptionRawOutput : OptionRgb48Output, 1), S_OK);
            ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 0), S_OK);
            c.fake().framesAllowed = 0;
            HoldingHost host;
            std::mutex hostLock;
            std::atomic<bool> entered{false};
            host.holds = hold == HeldUntilLetGo;
            if (hold == HostLock) {
                host.inFirst = [&] {
                    entered = true;
                    const std::lock_guard<std::mutex> guard(hostLock);
                };
            } else if (hold == SetInCallback) {
                host.inFirst = [&] { EXPECT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 1), S_OK); };
            }
            HandOverGate beforeTheCall;
            if (hold == HeldBeforeTheCall)
                c.fake().onHandOverCalling = [&] { beforeTheCall.Pass(); };
            const Watchdog watchdog("the depth's set");
            StopStreamOnExit stop{c.h};
            std::unique_lock<std::mutex> holding(hostLock);
            const test::OnExit letGo([&] {
                if (holding.owns_lock())
                    holding.unlock();
                beforeTheCall.Open();
                host.Release();
            });
            ASSERT_EQ(Kestrio_StartPushMode(c.h, HoldingHost::OnData, &host), S_OK);
            c.fake().framesAllowed = 1;
            if (hold != SetInCallback) {
                if (hold == HostLock)
                    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
                else if (hold == HeldUntilLetGo)
                    ASSERT_TRUE(host.WaitUntil([&] { return host.heldNow; }));
                else
                    ASSERT_TRUE(beforeTheCall.WaitUntilHeld());
                ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 1), S_OK);
                // Returned with the callback still waiting: it has recorded nothing.
                EXPECT_EQ(host.ImageCount(), 0u);
                holding.unlock();
                beforeTheCall.Open();
                host.Release();
            }
            ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
            c.fake().framesAllowed = 1;
            ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
            ASSERT_EQ(Kestrio_Stop(c.h), S_OK);
            const std::vector<test::Delivery> images = host.Images();
            if (raw) {
                EXPECT_EQ(images[0].header.biBitCount, 8);
                EXPECT_EQ(images[1].header.biBitCount, 16);
            } else {
                GuardedBuffer before(images[0].bytes.size()), after(images[1].bytes.size());
                std::copy(images[0].bytes.begin(), images[0].bytes.end(), before.data.begin());
                std::copy(images[1].bytes.begin(), images[1].bytes.end(), after.data.begin());
                EXPECT_EQ(before.ValuesAbove(0xFFu), 0u);
                EXPECT_GT(after.ValuesAbove(0xFFu), 0u);
            }
        }
    }
}

// Two cameras' data callbacks call across: A's stops B while B's sets A's depth, with the Stop
// begun first (B's callback sets once the Stop has dropped B's read flag) or the set (A's callback,
// in which A's image is, stops B once B's set has written the option). Both calls go through and B
// stops. Before, the set waited for A's callback: it saw the cycle when it came second, and when it
// came first the Stop saw it and was refused, leaving B streaming.
TEST(DepthSwitch, ADepthSetAndAStopCrossingBetweenTwoCamerasBothGoThrough)
{
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "the stop first" : "the set first");
        DepthCamera a, b;
        for (DepthCamera *c : {&a, &b}) {
            ASSERT_EQ(Kestrio_put_Option(c->h, OptionRawOutput, 1), S_OK);
            ASSERT_EQ(Kestrio_put_Option(c->h, ::OptionHighBitDepth, 0), S_OK);
            c->fake().framesAllowed = 0;
        }
        HoldingHost hostA, hostB;
        hostA.holds = hostB.holds = false;
        std::atomic<bool> aInside{false}, bInside{false}, bSetting{false};
        std::atomic<HRESULT> stopped{S_FALSE}, set{S_FALSE};
        hostA.inFirst = [&] {
            aInside = true;
            EXPECT_TRUE(WaitFor([&] { return bInside.load(); }));
            if (!stopFirst) {
                EXPECT_TRUE(WaitFor([&] {
                    int on = 0;
                    return bSetting.load() && Kestrio_get_Option(a.h, ::OptionHighBitDepth, &on) == S_OK && on == 1;
                }));
            }
            stopped = Kestrio_Stop(b.h);
        };
        hostB.inFirst = [&] {
            bInside = true;
            if (stopFirst) {
                // A's Stop drops B's read flag, ending B's waiting read.
                EXPECT_TRUE(WaitFor([&] { return b.fake().readsCutShort.load() >= 1; }));
            } else {
                EXPECT_TRUE(WaitFor([&] { return aInside.load(); }));
            }
            bSetting = true;
            set = Kestrio_put_Option(a.h, ::OptionHighBitDepth, 1);
        };
        const Watchdog watchdog("the crossing calls");
        StopStreamOnExit stopA{a.h}, stopB{b.h};
        ASSERT_EQ(Kestrio_StartPushMode(b.h, HoldingHost::OnData, &hostB), S_OK);
        ASSERT_EQ(Kestrio_StartPushMode(a.h, HoldingHost::OnData, &hostA), S_OK);
        // B's second read waits for its frame when A's Stop comes.
        b.fake().framesAllowed = 1;
        ASSERT_TRUE(WaitFor([&] { return b.fake().grabs.load() >= 2; }));
        a.fake().framesAllowed = 1;
        ASSERT_TRUE(WaitFor([&] { return stopped.load() != S_FALSE && set.load() != S_FALSE; }));
        EXPECT_EQ(stopped.load(), S_OK);
        EXPECT_EQ(set.load(), S_OK);
        EXPECT_EQ(Kestrio_Snap(b.h, 0), E_UNEXPECTED);  // B is stopped
        EXPECT_EQ(Kestrio_Stop(a.h), S_OK);
    }
}

// The read thread waits at each frame's boundary, before the frame's depth is taken, for a leave.
struct BoundaryGate {
    std::mutex lock;
    std::condition_variable changed;
    int allowed = 0;  // negative: open
    bool waiting = false;

    void Pass()
    {
        std::unique_lock<std::mutex> guard(lock);
        waiting = true;
        changed.notify_all();
        changed.wait(guard, [&] { return allowed != 0; });
        waiting = false;
        if (allowed > 0)
            allowed--;
    }
    void Allow(int count)
    {
        std::lock_guard<std::mutex> guard(lock);
        allowed = count;
        changed.notify_all();
    }
    bool WaitUntilWaiting()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, test::kWaitBound, [&] { return waiting && allowed == 0; });
    }
};

// The host sets the option while the read thread waits at the second frame's boundary, and sets it
// back when the read thread has seen the first set and is about to swap the context. The value set
// last is the one read back and streamed: no swap, no sensor re-programmed, and the frames read
// after the set back are handed over at that depth. Before, the swap made the context the look
// asked for, with the option forced to that value.
TEST(DepthSwitch, TheDepthSetLastIsTheOneStreamed)
{
    for (bool from : {false, true}) {
        SCOPED_TRACE(from ? "on, off, on" : "off, on, off");
        DepthCamera c;
        ASSERT_EQ(Kestrio_put_Option(c.h, OptionRawOutput, 1), S_OK);
        ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
        c.fake().twoByteSamples = from;
        std::atomic<bool> setBack{false};
        c.fake().onSwapDue = [&] {
            if (!setBack.exchange(true)) {
                EXPECT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
            }
        };
        BoundaryGate boundaries;
        c.fake().onFrame = [&] { boundaries.Pass(); };
        Recorder host;
        StopStreamOnExit stop{c.h};
        const test::OnExit openBoundaries([&] { boundaries.Allow(-1); });
        ASSERT_EQ(Kestrio_StartPushMode(c.h, Recorder::OnData, &host), S_OK);
        boundaries.Allow(1);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
        ASSERT_TRUE(boundaries.WaitUntilWaiting());
        ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 0 : 1), S_OK);
        boundaries.Allow(2);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 3; }));
        boundaries.Allow(-1);
        ASSERT_EQ(Kestrio_Stop(c.h), S_OK);

        EXPECT_TRUE(setBack.load());
        int option = -1;
        EXPECT_EQ(Kestrio_get_Option(c.h, ::OptionHighBitDepth, &option), S_OK);
        EXPECT_EQ(option, from ? 1 : 0);
        EXPECT_EQ(c.deepContext(), from);
        EXPECT_FALSE(test::AnyStartsWith(c.fake().Calls(), "PutHighBitDepth"));
        const std::vector<test::Delivery> images = host.Images();
        for (size_t i = 1; i < 3; i++)
            EXPECT_EQ(images[i].header.biBitCount, from ? 16 : 8) << i;
    }
}

// A host that counts images, pulling each in its event in pull mode, and holds the process thread
// in the callback of the first until let go.
struct GatedHost {
    HKestrio h = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    int images = 0;
    bool open = false;
    int bits = 24;  // 48 with OptionRgb48Output
    std::vector<uint8_t> pulled = std::vector<uint8_t>(size_t{BitmapRowBytes(kWidth, 48)} * kHeight);

    void Image()
    {
        std::unique_lock<std::mutex> guard(lock);
        images++;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            static_cast<GatedHost *>(ctx)->Image();
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<GatedHost *>(ctx);
        unsigned width = 0, height = 0;
        if (event == EventImage && Kestrio_PullImage(host->h, host->pulled.data(), host->bits, &width, &height) == S_OK)
            host->Image();
    }
    bool WaitForImages(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, test::kWaitBound, [&] { return images >= count; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

// Trigger(3) whose first frame was read at the old depth and waits while the read thread swaps the
// context for the next: the three frames come, and in pull mode each is pulled, in processed, raw
// and 48-bit output. Before, the frame read at the old depth was dropped with its trigger unit,
// and the host waited for a third image that never came; later, in raw and 48-bit output the pull
// of that image failed. A region and a flip changed at the same point are the controls. The depth
// is set while an image's callback is held, as a host whose callback waits for its own thread.
TEST(DepthSwitch, TriggerGivesEachFrameAcrossAChangeOfDepth)
{
    const auto depthOn = [](DepthCamera &c) { ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 1), S_OK); };
    struct Change {
        const char *what;
        unsigned output;  // an output option set before the start, or 0 for processed 24-bit images
        void (*make)(DepthCamera &c);
    } const kChanges[] = {
        {"depth", 0, depthOn},
        {"depth, raw", OptionRawOutput, depthOn},
        {"depth, 48-bit", OptionRgb48Output, depthOn},
        // The device's region directly: this preview is smaller than the exports' least region.
        {"region", 0,
         [](DepthCamera &c) {
             const RECT region{0, 0, 8, 4};
             c.fake().put_DeviceRoi(&region);
         }},
        {"flip", 0, [](DepthCamera &c) { ASSERT_EQ(Kestrio_put_HFlip(c.h, 1), S_OK); }},
    };
    for (const Change &change : kChanges) {
        for (bool pull : {true, false}) {
            SCOPED_TRACE(testing::Message() << change.what << (pull ? " pull" : " push"));
            DepthCamera c;
            ASSERT_EQ(Kestrio_put_Option(c.h, OptionTriggerMode, 1), S_OK);
            if (change.output != 0) {
                ASSERT_EQ(Kestrio_put_Option(c.h, change.output, 1), S_OK);
            }
            BoundaryGate boundaries;
            c.fake().onFrame = [&] { boundaries.Pass(); };
            GatedHost host;
            host.h = c.h;
            host.bits = change.output == OptionRgb48Output ? 48 : 24;
            StopStreamOnExit stop{c.h};
            // Both gates open when the test leaves, before its Stop: nothing waits on them then.
            const test::OnExit openGates([&] {
                host.Open();
                boundaries.Allow(-1);
            });
            ASSERT_EQ(test::StartThroughExports(c.h, host, pull), S_OK);

            // Frame 0: its callback holds the process thread.
            boundaries.Allow(1);
            ASSERT_EQ(Kestrio_Trigger(c.h, 1), S_OK);
            ASSERT_TRUE(host.WaitForImages(1));
            // The burst's first frame is read and waits; the read thread then waits at the
            // second's boundary, where the change comes.
            boundaries.Allow(1);
            ASSERT_EQ(Kestrio_Trigger(c.h, 3), S_OK);
            ASSERT_TRUE(boundaries.WaitUntilWaiting());
            ASSERT_EQ(c.fake().frames.load(), 2u);
            {
                // The change comes while an image's callback is held: a set that waited for it
                // would never return.
                const Watchdog watchdog("the change while a callback is held");
                change.make(c);
            }
            boundaries.Allow(-1);
            ASSERT_TRUE(WaitFor([&] { return c.fake().frames.load() >= 3; }));
            host.Open();
            EXPECT_TRUE(host.WaitForImages(4));
            ASSERT_EQ(Kestrio_Stop(c.h), S_OK);
            std::lock_guard<std::mutex> guard(host.lock);
            EXPECT_EQ(host.images, 4);
        }
    }
}

// Images delivered in push mode, or pulled in their events in pull mode, with their bytes.
struct CopyingHost {
    HKestrio h = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> images;
    size_t errors = 0;  // stream-lost calls and error events

    void Add(const uint8_t *image, size_t bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        images.emplace_back(image, image + bytes);
        changed.notify_all();
    }
    static void OnData(const void *image, const BITMAPINFOHEADER *header, int, void *ctx)
    {
        auto *host = static_cast<CopyingHost *>(ctx);
        if (image == nullptr) {
            std::lock_guard<std::mutex> guard(host->lock);
            host->errors++;
            return;
        }
        host->Add(static_cast<const uint8_t *>(image), header->biSizeImage);
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<CopyingHost *>(ctx);
        if (event == EventError) {
            std::lock_guard<std::mutex> guard(host->lock);
            host->errors++;
        }
        std::vector<uint8_t> image(size_t{BitmapRowBytes(kWidth, 24)} * kHeight);
        unsigned width = 0, height = 0;
        if (event == EventImage && Kestrio_PullImage(host->h, image.data(), 24, &width, &height) == S_OK)
            host->Add(image.data(), image.size());
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return images.size();
    }
    bool WaitForMore(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        const size_t target = images.size() + count;
        return changed.wait_for(guard, test::kWaitBound, [&] { return images.size() >= target; });
    }
};

// The context of the new depth cannot be had at the swap (the read thread has no memory for a
// while): the camera keeps the old context and depth, each image is its own frame's, the option and
// the image setters answer as usual, and once memory is back the swap is made, and a later one too,
// without a Stop. Before, both contexts were gone: every image was a buffer no frame had written
// (the same one in push mode), and the option and the setters answered E_UNEXPECTED.
TEST(DepthSwitch, AContextThatCannotBeMadeLeavesTheCameraAtTheOldDepth)
{
    for (bool from : {false, true}) {
        for (bool pull : {true, false}) {
            SCOPED_TRACE(testing::Message() << (from ? "16 -> 8" : "8 -> 16") << (pull ? " pull" : " push"));
            DepthCamera c;
            // Automatic exposure would write the exposure from the read thread, which has no memory.
            ASSERT_EQ(Kestrio_put_AutoExpoEnable(c.h, 0), S_OK);
            ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
            c.fake().onFrame = [] { test::MarkThreadStarvable(); };
            CopyingHost host;
            host.h = c.h;
            StopStreamOnExit stop{c.h};
            ASSERT_EQ(test::StartThroughExports(c.h, host, pull), S_OK);
            ASSERT_TRUE(host.WaitForMore(2));
            ASSERT_EQ(c.deepContext(), from);

            const size_t before = host.Count();
            test::SetStarving(true);
            ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 0 : 1), S_OK);
            const bool starvedImages = host.WaitForMore(6);
            const bool keptContext = c.deepContext() == from;
            test::SetStarving(false);
            ASSERT_TRUE(starvedImages);
            EXPECT_TRUE(keptContext);
            int option = -1;
            EXPECT_EQ(Kestrio_get_Option(c.h, ::OptionHighBitDepth, &option), S_OK);
            EXPECT_EQ(option, from ? 0 : 1);
            EXPECT_EQ(Kestrio_put_Gamma(c.h, 120), S_OK);

            // Memory is back: the swap is made at a frame, and a later one as well.
            ASSERT_TRUE(WaitFor([&] { return c.deepContext() != from; }));
            ASSERT_TRUE(host.WaitForMore(2));
            ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
            ASSERT_TRUE(WaitFor([&] { return c.deepContext() == from; }));
            ASSERT_TRUE(host.WaitForMore(2));
            ASSERT_EQ(Kestrio_Stop(c.h), S_OK);

            std::lock_guard<std::mutex> guard(host.lock);
            EXPECT_EQ(host.errors, 0u);
            // Each frame's bytes differ from every other's: an image no frame wrote repeats one.
            const std::set<std::vector<uint8_t>> distinct(host.images.begin() + static_cast<ptrdiff_t>(before),
                                                          host.images.end());
            EXPECT_EQ(distinct.size(), host.images.size() - before);
        }
    }
}

}  // namespace depth_switch_test
}  // namespace kestrio
