// A simulated Pavrel05 through the exported functions: enumerated and opened on either port,
// streamed at both readouts with its stills taken from the preview, its constants, raw frames
// whose 14-bit samples arrive whole across a switch from 8 bits while streaming, a host's speed
// changes while the depth switches back and forth, a sensor that never identifies, and an
// unplug mid-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace pavrel05_camera_test {

// The sensor's groups under its hold register (0x3001) as the driver writes them: line length,
// exposure (frame length less one, frame length, shutter), gain.
const std::vector<uint16_t> kHeldGroups[] = {
    {0x301B, 0x301C},
    {0x3103, 0x3104, 0x3105, 0x3018, 0x3019, 0x301A, 0x301E, 0x301F, 0x3020},
    {0x3014, 0x3015},
};

// Whether every hold in the writes opens one whole group of the driver's and its release closes
// it. Another thread's write inside a group shows as a second hold, a register of another group
// or a release in the middle (which would apply a half-written frame length). The writes begin
// where the test cleared them, which may be inside a group: up to the first write of the hold
// register, a release included, they close a group held before.
::testing::AssertionResult EachHeldGroupWhole(const SensorWrites &writes)
{
    constexpr uint16_t kHold = 0x3001;
    size_t groups = 0, opened = 0;
    bool held = false;
    std::vector<uint16_t> group;
    size_t first = 0;
    while (first < writes.size() && writes[first].first != kHold)
        first++;
    if (first < writes.size() && writes[first].second != 1)
        first++;
    for (size_t i = first; i < writes.size(); i++) {
        const auto [reg, value] = writes[i];
        if (reg == kHold && value == 1) {
            if (held)
                return ::testing::AssertionFailure() << "a hold at write " << i << " inside the group held at " << opened;
            held = true;
            opened = i;
            group.clear();
        } else if (reg == kHold) {
            if (!held)
                return ::testing::AssertionFailure() << "a release at write " << i << " without a hold";
            held = false;
            groups++;
            if (std::find(std::begin(kHeldGroups), std::end(kHeldGroups), group) == std::end(kHeldGroups))
                return ::testing::AssertionFailure() << "writes " << opened << " to " << i << " are no group of the driver's";
        } else if (held) {
            group.push_back(reg);
        }
    }
    if (held)
        return ::testing::AssertionFailure() << "the group held at " << opened << " is never released";
    return ::testing::AssertionSuccess() << groups << " groups";
}

// The sample width of the last raw frame pushed, and the host's exposure notifications, which
// read the exposure back through the exported functions as a host would.
struct DepthWatch {
    HKestrio h;
    std::atomic<int> lastBitCount{0};
    std::atomic<unsigned> notified{0};

    static void OnData(const void *, const BITMAPINFOHEADER *header, int, void *ctx)
    {
        if (header != nullptr)
            static_cast<DepthWatch *>(ctx)->lastBitCount = header->biBitCount;
    }
    static void OnExposure(void *ctx)
    {
        auto *watch = static_cast<DepthWatch *>(ctx);
        unsigned us = 0;
        unsigned short gain = 0;
        Kestrio_get_ExpoTime(watch->h, &us);
        Kestrio_get_ExpoAGain(watch->h, &gain);
        watch->notified++;
    }
};

// Calls a function over and over on a thread of its own until it is destroyed.
class Repeating {
public:
    explicit Repeating(std::function<void(unsigned)> step)
        : thread_([this, step] {
              for (unsigned i = 0; !stop_; i++)
                  step(i);
          })
    {
    }
    ~Repeating()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Pavrel05Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, bool identifies = true)
    {
        return OpenPresented(sim::MakePavrel05(usb2Port, identifies), usb2Port ? "Pavrel05(USB2.0)" : "Pavrel05",
                             usb2Port ? 0x4101u : 0x4041u);
    }
};

TEST_F(Pavrel05Camera, StreamsEachReadoutWithItsStillsFromThePreview)
{
    struct Case {
        bool usb2Port;
        unsigned index;
    } const cases[] = {{false, 0}, {true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.usb2Port) + " " + std::to_string(c.index));
        CameraHandle camera = Open(c.usb2Port);
        ASSERT_NE(camera, nullptr);
        StreamWithPreviewStill(camera.get(), c.index);
        // The stop reset the sensor.
        EXPECT_EQ(camera_->sensorRegisters().at(0x3003), 1);
    }
}

TEST_F(Pavrel05Camera, ReportsItsConstantsAndHasNoStillResolutions)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{244, 2000000, 94000}, {100, 5000, 100}, {2.5f, 2.5f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 14);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
    int width = 0, height = 0;
    EXPECT_EQ(Kestrio_get_StillResolution(h, 0, &width, &height), E_INVALIDARG);
    EXPECT_EQ(Kestrio_get_Resolution(h, 1, &width, &height), S_OK);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{454, 256, 450}));
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, static_cast<unsigned>('G' | 'R' << 8 | 'B' << 16 | 'G' << 24));
    EXPECT_EQ(bits, 8u);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(bits, 14u);
    EXPECT_EQ(Kestrio_put_Option(h, OptionFan, 1), E_NOTIMPL);
    EXPECT_EQ(Kestrio_put_Option(h, OptionCooler, 1), E_NOTIMPL);
}

// Raw frames at 8 bits, then at 14 after a switch while streaming: each a whole frame of the
// board's at its width, two bytes a sample with the header saying so, the trailer left out.
TEST_F(Pavrel05Camera, RawFramesSwitchFromEightToFourteenBitsWhole)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    const auto framesOf = [&](int bitCount) {
        return std::count_if(host.images.begin(), host.images.end(),
                             [&](const Delivery &d) { return d.header.biBitCount == bitCount; });
    };
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(8) >= 1; }));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(16) >= 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);

    int64_t previous = -1;
    std::vector<int> widths;
    for (const Delivery &d : host.Images()) {
        const bool twoBytes = d.header.biBitCount == 16;
        EXPECT_EQ(d.header.biSizeImage, 1920u * 1080u * (twoBytes ? 2 : 1));
        EXPECT_EQ(d.header.biCompression, static_cast<unsigned>('G' | 'R' << 8 | 'B' << 16 | 'G' << 24));
        const int64_t frame = RawFrameOf(d, camera_->frameNumber(), 14, 7);
        ASSERT_GE(frame, 0) << d.header.biBitCount;
        EXPECT_GT(frame, previous);
        previous = frame;
        if (twoBytes) {
            uint16_t top = 0;
            for (size_t i = 0; i + 1 < d.bytes.size(); i += 2)
                top = std::max<uint16_t>(top, static_cast<uint16_t>(d.bytes[i] | d.bytes[i + 1] << 8));
            // 14-bit samples: the top bits are clear and the top of the range is used.
            EXPECT_LT(top, 1 << 14);
            EXPECT_GE(top, 1 << 13);
        }
        if (widths.empty() || widths.back() != d.header.biBitCount)
            widths.push_back(d.header.biBitCount);
    }
    EXPECT_EQ(widths, (std::vector<int>{8, 16}));
}

// 48-bit images and stills at 14 bits: channels of the samples' depth, the still taken from the
// preview.
TEST_F(Pavrel05Camera, Pulls48BitImagesAndStillsAtFourteenBits)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRgb48Output, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    const auto largest = [](const std::vector<uint8_t> &image) {
        uint16_t top = 0;
        for (size_t i = 0; i + 1 < image.size(); i += 2)
            top = std::max<uint16_t>(top, static_cast<uint16_t>(image[i] | image[i + 1] << 8));
        return top;
    };
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    std::vector<uint8_t> image(size_t{1920} * 1080 * 6);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 48, &width, &height), S_OK);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    EXPECT_LT(largest(image), 1 << 14);
    EXPECT_GT(largest(image), (1 << 14) / 4);
    ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    std::fill(image.begin(), image.end(), 0);
    ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 48, &width, &height), S_OK);
    EXPECT_EQ(width, 1920u);
    EXPECT_LT(largest(image), 1 << 14);
    EXPECT_GT(largest(image), (1 << 14) / 4);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A host changing the speed over and over while the read thread switches the depth at frame
// boundaries: both write line length and exposure under the sensor's hold, and neither's group
// lands inside the other's. The host's exposure notifier, which runs on either thread, calls
// back into the camera: no lock of the device's is held while it runs.
TEST_F(Pavrel05Camera, SpeedChangesWhileTheDepthSwitchesKeepEachHeldGroupWhole)
{
    constexpr int kSwitches = 4;
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    DepthWatch watch{h};
    ASSERT_EQ(Kestrio_put_ExpoCallback(h, DepthWatch::OnExposure, &watch), S_OK);
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, DepthWatch::OnData, &watch), S_OK);
    ASSERT_TRUE(WaitFor([&] { return watch.lastBitCount == 8; }));
    camera_->clearSensorWrites();
    {
        Repeating speeds([h](unsigned i) { Kestrio_put_Speed(h, static_cast<unsigned short>(i % 3)); });
        for (int i = 0; i < kSwitches; i++) {
            const bool deep = i % 2 == 0;
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, deep ? 1 : 0), S_OK);
            // The sensor is switched at a frame boundary; images of the new depth come before
            // that too, from frames read before it and converted.
            const auto switched = [&] {
                const SensorWrites all = camera_->sensorWrites();
                return std::count(all.begin(), all.end(),
                                  std::make_pair(wire::kSonyBitDepthSelector, static_cast<uint16_t>(deep ? 1 : 0))) == i / 2 + 1;
            };
            ASSERT_TRUE(WaitFor(switched)) << i;
            ASSERT_TRUE(WaitFor([&] { return watch.lastBitCount == (deep ? 16 : 8); })) << i;
        }
    }
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const SensorWrites writes = camera_->sensorWrites();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), std::make_pair(wire::kSonyBitDepthSelector, uint16_t{1})),
              kSwitches / 2);
    EXPECT_TRUE(EachHeldGroupWhole(writes));
    EXPECT_GT(watch.notified.load(), 0u);
}

TEST_F(Pavrel05Camera, ASensorThatNeverIdentifiesFailsTheStart)
{
    CameraHandle camera = Open(false, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ClockSpeedScope fast(100);
    Recorder host;
    EXPECT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), E_FAIL);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Pavrel05Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(false);
    ASSERT_NE(camera, nullptr);
    ExpectUnplugEndsThePullStream(camera.get(), 1);
}

}  // namespace pavrel05_camera_test
}  // namespace kestrio::test
