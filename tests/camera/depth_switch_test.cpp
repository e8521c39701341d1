// OptionHighBitDepth changed while a camera with a 12-bit output streams, through the exports on
// the fake device: a pull of raw or 48-bit output hands out only what the depth in force sizes, a
// trigger's frames all reach the host across the change, and a context that cannot be made for
// the new depth leaves the camera streaming at the old one, every image written by its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "../api/failing_allocations.h"
#include "camera/stream_core.h"
#include "test_camera.h"

namespace kestrio {
namespace depth_switch_test {

using test::Recorder;
using test::StopStreamOnExit;
using test::WaitFor;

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

// Images and a still are queued at one depth, the read after them already waiting at it; the host
// switches the option and sizes its buffer by the header's rule for the new depth. What was queued
// before is not handed out, by the query or the pull; what comes after has the new depth: the next
// images, a still from the preview and a still at the other resolution, within the buffer and the
// significant bits in force. Before, the pull copied the queued image whatever its width (raw
// two-byte samples past a buffer sized for one byte, 48-bit values of 12 bits to a host told they
// have 8, one-byte samples into half of a two-byte buffer), and a still at another resolution
// asked right after the change was taken at the old depth.
TEST(DepthSwitch, APullHandsOutOnlyWhatTheDepthInForceSizes)
{
    enum Kind { Image, PreviewStill, OtherStill };
    for (bool raw : {true, false}) {
        for (Kind kind : {Image, PreviewStill, OtherStill}) {
            for (bool from : {true, false}) {
                const bool to = !from;
                const bool still = kind != Image;
                SCOPED_TRACE(testing::Message() << (raw ? "raw " : "48-bit ")
                                                << (kind == Image ? "image " : kind == PreviewStill ? "still " : "other still ")
                                                << (from ? "on -> off" : "off -> on"));
                DepthCamera c;
                ASSERT_EQ(Kestrio_put_Option(c.h, raw ? OptionRawOutput : OptionRgb48Output, 1), S_OK);
                ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, from ? 1 : 0), S_OK);
                c.fake().framesAllowed = 0;
                Recorder host;
                StopStreamOnExit stop{c.h};
                ASSERT_EQ(Kestrio_StartPullModeWithCallback(c.h, Recorder::OnEvent, &host), S_OK);
                c.fake().framesAllowed = 2;
                ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventImage) == 2; }));
                ASSERT_EQ(Kestrio_Snap(c.h, 0), S_OK);
                c.fake().framesAllowed = 1;
                ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventStillImage) == 1; }));
                ASSERT_EQ(c.deepContext(), from);

                ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, to ? 1 : 0), S_OK);
                unsigned width = 0, height = 0;
                const auto pull = [&](void *buffer) {
                    return still ? Kestrio_PullStillImage(c.h, buffer, 48, &width, &height)
                                 : Kestrio_PullImage(c.h, buffer, 48, &width, &height);
                };
                const auto bytesOf = [&](unsigned w, unsigned h) {
                    return raw ? size_t{w} * h * (to ? 2 : 1) : size_t{BitmapRowBytes(w, 48)} * h;
                };
                GuardedBuffer stale(bytesOf(kWidth, kHeight));
                EXPECT_EQ(pull(stale.data.data()), E_FAIL);
                EXPECT_TRUE(stale.GuardIntact());
                EXPECT_EQ(pull(nullptr), E_FAIL);

                // The read that waited is of the old depth; the one after it of the new. A still
                // at the other resolution is asked once that read is done and the read thread is
                // paused, before any frame's boundary.
                if (kind == OtherStill) {
                    // The read thread is in the fourth read, past its frame's boundary.
                    ASSERT_TRUE(WaitFor([&] { return c.fake().grabs.load() == 4; }));
                    ASSERT_EQ(Kestrio_Pause(c.h, 1), S_OK);
                    c.fake().framesAllowed = 1;
                    ASSERT_TRUE(WaitFor([&] { return c.fake().frames.load() == 4; }));
                    ASSERT_EQ(Kestrio_Snap(c.h, 1), S_OK);
                } else {
                    if (kind == PreviewStill) {
                        ASSERT_EQ(Kestrio_Snap(c.h, 0), S_OK);
                    }
                    c.fake().framesAllowed = 2;
                }
                ASSERT_TRUE(host.WaitUntil([&] {
                    return still ? host.CountLocked(EventStillImage) == 2 : host.CountLocked(EventImage) == 4;
                }));
                ASSERT_EQ(pull(nullptr), S_OK);
                const unsigned expectedWidth = kind == OtherStill ? kWidth / 2 : kWidth;
                const unsigned expectedHeight = kind == OtherStill ? kHeight / 2 : kHeight;
                EXPECT_EQ(width, expectedWidth);
                EXPECT_EQ(height, expectedHeight);
                GuardedBuffer fresh(bytesOf(expectedWidth, expectedHeight));
                ASSERT_EQ(pull(fresh.data.data()), S_OK);
                EXPECT_TRUE(fresh.GuardIntact());
                // Two-byte values: 12 significant bits while the option is on, 8 at 48 bits while off.
                if (!raw || to) {
                    EXPECT_EQ(fresh.ValuesAbove(to ? kDeepMaximum : 0xFFu), 0u);
                }
                ASSERT_EQ(Kestrio_Stop(c.h), S_OK);
                EXPECT_EQ(c.deepContext(), to);
                EXPECT_EQ(host.Count(EventError), 0u);
            }
        }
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
    std::vector<uint8_t> pulled = std::vector<uint8_t>(size_t{BitmapRowBytes(kWidth, 24)} * kHeight);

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
        if (event == EventImage && Kestrio_PullImage(host->h, host->pulled.data(), 24, &width, &height) == S_OK)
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

// Both gates open when the test leaves, before its Stop: nothing waits on them then.
struct OpenGatesOnExit {
    GatedHost &host;
    BoundaryGate &boundaries;
    ~OpenGatesOnExit()
    {
        host.Open();
        boundaries.Allow(-1);
    }
};

// Trigger(3) whose first frame was read at the old depth and waits while the read thread swaps the
// context for the next: the three frames come. Before, the frame read at the old depth was dropped
// with its trigger unit, and the host waited for a third image that never came. A region and a
// flip changed at the same point are the controls.
TEST(DepthSwitch, TriggerGivesEachFrameAcrossAChangeOfDepth)
{
    struct Change {
        const char *what;
        void (*make)(DepthCamera &c);
    } const kChanges[] = {
        {"depth", [](DepthCamera &c) { ASSERT_EQ(Kestrio_put_Option(c.h, ::OptionHighBitDepth, 1), S_OK); }},
        // The device's region directly: this preview is smaller than the exports' least region.
        {"region",
         [](DepthCamera &c) {
             const RECT region{0, 0, 8, 4};
             c.fake().put_DeviceRoi(&region);
         }},
        {"flip", [](DepthCamera &c) { ASSERT_EQ(Kestrio_put_HFlip(c.h, 1), S_OK); }},
    };
    for (const Change &change : kChanges) {
        for (bool pull : {true, false}) {
            SCOPED_TRACE(testing::Message() << change.what << (pull ? " pull" : " push"));
            DepthCamera c;
            ASSERT_EQ(Kestrio_put_Option(c.h, OptionTriggerMode, 1), S_OK);
            BoundaryGate boundaries;
            c.fake().onFrame = [&] { boundaries.Pass(); };
            GatedHost host;
            host.h = c.h;
            StopStreamOnExit stop{c.h};
            OpenGatesOnExit openGates{host, boundaries};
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
            change.make(c);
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
