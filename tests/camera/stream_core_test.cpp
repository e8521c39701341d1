// The streaming core against a fake device: start/stop cycles, push and pull delivery with
// their headers, pull conversions, the no-frame limit, device loss, triggers and snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/stream_core.h"
#include "fake_stream_device.h"
#include "test_host.h"
#include "thread_start_gate.h"

namespace kestrio {
namespace stream_core_test {

using test::Delivery;
using test::FakeStreamDevice;
using test::HostThread;
using test::Recorder;

constexpr unsigned kWidth = 13;  // odd: rows of 24-bit images are padded
constexpr unsigned kHeight = 7;

ModelRecord MakeModel(uint32_t flags, uint32_t stillCount = 0)
{
    ModelRecord model{};
    model.name = "Test camera";
    model.flags = flags;
    model.maxSpeed = 2;
    model.previewCount = 2;
    model.stillCount = stillCount;
    model.resolution[0] = {kWidth, kHeight};
    model.resolution[1] = {6, 3};
    return model;
}

const ModelRecord kColourModel = MakeModel(ModelFlagSensorCmos);
const ModelRecord kMonoModel = MakeModel(ModelFlagSensorCmos | ModelFlagMono);

// Ten fake seconds pass with every reading, so the no-frame limit is reached in a few reads.
std::atomic<uint32_t> gFakeNow{1};
uint32_t FakeClock()
{
    return gFakeNow.fetch_add(10000) + 10000;
}

struct CameraParts {
    CameraParts(const ModelRecord &model, uint32_t (*clock)(), PullQueues::Allocator allocateImages)
        : tables(TablesOf(model)), device(model.resolution[0].width, model.resolution[0].height,
                                          test::FakeDefaults(model.resolution[0].width, model.resolution[0].height)),
          core({&model, &tables, clock, nullptr, allocateImages}, device)
    {
        device.Settings().SetOpenResolution(0, model.resolution[0].width, model.resolution[0].height);
        // As a driver's open does: the context is made for the resolution opened.
        device.rebuildEngineOnOpen = true;
    }
    static CameraTables TablesOf(const ModelRecord &model)
    {
        CameraTables tables;
        tables.previewCount = model.previewCount;
        tables.stillCount = model.stillCount;
        tables.frameBytes = model.resolution[0].width * model.resolution[0].height;
        return tables;
    }

    Recorder host;
    CameraTables tables;
    FakeStreamDevice device;  // outlives the core, which stops the device as it goes
    StreamCore core;
};

// The parts live on the heap, as a library's camera does: ThreadSanitizer forgets a mutex only
// when its memory is freed, and a camera on the stack of each test would lie where another
// test's camera had other locks, which it would read as locks taken in another order.
struct Camera {
    explicit Camera(const ModelRecord &model = kColourModel, uint32_t (*clock)() = nullptr,
                    PullQueues::Allocator allocateImages = nullptr)
        : parts(std::make_unique<CameraParts>(model, clock, allocateImages)), host(parts->host), tables(parts->tables),
          device(parts->device), core(parts->core)
    {
    }
    HRESULT StartPush() { return test::StartPush(core, host); }
    HRESULT StartPull() { return test::StartPull(core, host); }

    std::unique_ptr<CameraParts> parts;
    Recorder &host;
    CameraTables &tables;
    FakeStreamDevice &device;
    StreamCore &core;
};

std::vector<uint8_t> ExpectedFrame(uint32_t frame, unsigned width, unsigned height)
{
    std::vector<uint8_t> bytes(size_t{width} * height);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = FakeStreamDevice::PixelOf(frame, i);
    return bytes;
}

TEST(NoFrameLimit, TwiceTheLongestExposurePlusTwoSecondsAtLeastTen)
{
    struct Case {
        uint32_t maxExposureUs;
        uint32_t limitMs;
    } const kCases[] = {
        {0, 10000},
        {2000000, 10000},
        {4000000, 10000},
        {4000001, 10000},
        {5000000, 12000},
        {10000000, 22000},
        // Twice these exposures does not fit 32 bits of microseconds.
        {3000000000u, 6000000 + 2000},
        {3600000000u, 7200000 + 2000},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(NoFrameLimitMs(c.maxExposureUs), c.limitMs) << c.maxExposureUs;
}

TEST(CopyPulledImage, ConvertsRowsAtEachBitCount)
{
    // Two rows of three pixels; the 24-bit rows are padded to 12 bytes.
    const uint8_t image[24] = {
        10, 20, 30, 40, 50, 60, 255, 255, 255, 0xEE, 0xEE, 0xEE,
        0, 0, 0, 1, 2, 3, 200, 100, 50, 0xEE, 0xEE, 0xEE,
    };
    // Grey: trunc(R * 0.299) + trunc(G * 0.587) + trunc(B * 0.114), pixels stored R, G, B.
    auto grey = [](int r, int g, int b) {
        return static_cast<uint8_t>(int(r * 0.299) + int(g * 0.587) + int(b * 0.114));
    };
    struct Case {
        int bits;
        bool mono;
        std::vector<uint8_t> expected;
    } const kCases[] = {
        {24, false, std::vector<uint8_t>(image, image + 24)},
        {32, false, {10, 20, 30, 0, 40, 50, 60, 0, 255, 255, 255, 0, 0, 0, 0, 0, 1, 2, 3, 0, 200, 100, 50, 0}},
        {8, false, {grey(10, 20, 30), grey(40, 50, 60), grey(255, 255, 255), 0xCD,
                    grey(0, 0, 0), grey(1, 2, 3), grey(200, 100, 50), 0xCD}},
        {8, true, {10, 40, 255, 0xCD, 0, 1, 200, 0xCD}},
        {0, false, std::vector<uint8_t>(image, image + 6)},
    };
    for (const Case &c : kCases) {
        std::vector<uint8_t> out(c.expected.size(), 0xCD);
        CopyPulledImage(image, c.bits == 0 ? 3 : 3, c.bits == 0 ? 2 : 2, c.bits, c.mono, out.data());
        EXPECT_EQ(out, c.expected) << "bits " << c.bits << " mono " << c.mono;
    }
}

// The delivered images hold red in byte 0 and blue in byte 2: a pure red pixel's grey is
// trunc(255 * 0.299), a pure blue one's trunc(255 * 0.114), whatever the row's other pixels.
TEST(CopyPulledImage, GreyWeighsRedAndBlueByTheirBytes)
{
    struct Case {
        const char *colour;
        uint8_t pixel[3];
        uint8_t grey;
    } const kCases[] = {
        {"red", {255, 0, 0}, 76},
        {"green", {0, 255, 0}, 149},
        {"blue", {0, 0, 255}, 29},
        {"white", {255, 255, 255}, 254},
        {"orange", {255, 128, 0}, 76 + 75},
        {"violet", {128, 0, 255}, 38 + 29},
    };
    for (const Case &c : kCases) {
        // One row: the pixel, then black, padded to 8 bytes.
        const uint8_t image[8] = {c.pixel[0], c.pixel[1], c.pixel[2], 0, 0, 0, 0xEE, 0xEE};
        uint8_t out[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        CopyPulledImage(image, 2, 1, 8, false, out);
        EXPECT_EQ(out[0], c.grey) << c.colour;
        EXPECT_EQ(out[1], 0) << c.colour;
    }
}

TEST(StreamCore, StartStateChecks)
{
    Camera camera;
    EXPECT_EQ(camera.core.Stop(), S_OK);  // never started
    EXPECT_EQ(camera.device.stops.load(), 0);
    ASSERT_EQ(camera.StartPush(), S_OK);
    EXPECT_EQ(camera.StartPush(), E_UNEXPECTED);
    EXPECT_EQ(camera.core.put_PreviewIndex(1), E_UNEXPECTED);
    EXPECT_EQ(camera.core.Stop(), S_OK);
    EXPECT_EQ(camera.device.stops.load(), 1);
    EXPECT_EQ(camera.core.put_PreviewIndex(2), E_INVALIDARG);
    EXPECT_EQ(camera.StartPush(), S_OK);
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, FailedOpenLeavesTheCameraStoppedAndReusable)
{
    Camera camera;
    camera.device.openSucceeds = false;
    EXPECT_EQ(camera.StartPull(), E_FAIL);
    EXPECT_FALSE(camera.core.started());
    EXPECT_EQ(camera.device.stops.load(), 1);
    EXPECT_EQ(camera.device.grabs.load(), 0u);
    camera.device.openSucceeds = true;
    ASSERT_EQ(camera.StartPull(), S_OK);
    EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 1; }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, PushFramesCarryTheirHeaders)
{
    struct Case {
        const ModelRecord *model;
        bool raw;
        bool extended;
        uint16_t bits;
        uint32_t compression;
        uint32_t imageBytes;
    } const kCases[] = {
        {&kColourModel, false, false, 24, 0, 40 * kHeight},  // 13 * 3 = 39, padded to 40
        {&kColourModel, true, false, 8, KESTRIO_FOURCC('G', 'B', 'R', 'G'), kWidth * kHeight},
        {&kMonoModel, true, true, 8, KESTRIO_FOURCC('Y', 'Y', 'Y', 'Y'), kWidth * kHeight},
        {&kColourModel, false, true, 24, 0, 40 * kHeight},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "raw " << c.raw << " extended " << c.extended);
        Camera camera(*c.model);
        camera.core.put_RawOutput(c.raw);
        ASSERT_EQ(camera.core.Start(c.extended ? nullptr : Recorder::OnData, c.extended ? Recorder::OnDataEx : nullptr,
                                    nullptr, &camera.host, nullptr, nullptr, 0),
                  S_OK);
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() >= 4; }));
        ASSERT_EQ(camera.core.Stop(), S_OK);

        const Delivery &first = camera.host.images[0];
        for (const Delivery &d : camera.host.images) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.image, first.image);  // one reused buffer
            EXPECT_EQ(d.header.biSize, 40u);
            EXPECT_EQ(d.header.biWidth, int32_t(kWidth));
            EXPECT_EQ(d.header.biHeight, int32_t(kHeight));
            EXPECT_EQ(d.header.biPlanes, 1);
            EXPECT_EQ(d.header.biBitCount, c.bits);
            EXPECT_EQ(d.header.biCompression, c.compression);
            EXPECT_EQ(d.header.biSizeImage, c.imageBytes);
            EXPECT_EQ(d.header.biXPelsPerMeter | d.header.biYPelsPerMeter, 0);
            EXPECT_EQ(d.header.biClrUsed | d.header.biClrImportant, 0u);
            EXPECT_EQ(d.isSnap, 0);
            if (c.extended) {
                EXPECT_EQ(d.fourcc, c.compression == 0 ? KESTRIO_FOURCC('G', 'B', 'R', 'G') : c.compression);
            }
        }
        if (c.raw) {
            // Frames arrive in order, each with its own bytes.
            for (size_t i = 0; i < camera.host.images.size(); i++)
                EXPECT_EQ(camera.host.images[i].bytes, ExpectedFrame(uint32_t(i + 1), kWidth, kHeight)) << i;
        }
    }
}

TEST(StreamCore, ImageOutputIsTheEnginesImageOfTheFrame)
{
    ModelRecord model = MakeModel(ModelFlagSensorCmos);
    model.resolution[0] = {16, 8};
    Camera camera(model);
    camera.device.Settings().RebuildEngine(0, 16, 8);
    ASSERT_TRUE(camera.device.Settings().Engine());
    camera.device.triggerMode = 1;  // one frame, and no exposure step to tell apart
    ASSERT_EQ(camera.StartPush(), S_OK);
    ASSERT_EQ(camera.core.Trigger(1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() == 1; }));
    EXPECT_EQ(camera.core.Stop(), S_OK);

    // The same frame through the same engine again.
    std::vector<uint8_t> raw = ExpectedFrame(1, 16, 8);
    std::vector<uint8_t> expected(BitmapRowBytes(16, 24) * 8, 0xA5);
    ImgEngine_ProcessRaw(camera.device.Settings().Engine().get(), raw.data(), expected.data(), nullptr);
    const Delivery &d = camera.host.images[0];
    EXPECT_EQ(d.header.biBitCount, 24);
    EXPECT_EQ(d.header.biSizeImage, expected.size());
    EXPECT_EQ(d.bytes, expected);
}

TEST(StreamCore, PullModeQueuesThreeImagesUntilTheHostPulls)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 3; }));
    // Many more frames are read; with every pool buffer queued they are dropped.
    const uint32_t seen = camera.device.frames;
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.frames > seen + 10; }));
    EXPECT_EQ(camera.host.Events(), std::vector<unsigned>(3, EventImage));

    unsigned width = 0, height = 0;
    std::vector<uint8_t> buffer(kWidth * kHeight);
    // A size query removes nothing.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(camera.core.PullImage(nullptr, 24, &width, &height), S_OK);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
    }
    ASSERT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(buffer, ExpectedFrame(1, kWidth, kHeight));
    // The buffer is back in the pool: one more image comes.
    EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 4; }));
    ASSERT_EQ(camera.core.PullImage(buffer.data(), 8, &width, &height), S_OK);
    EXPECT_EQ(buffer, ExpectedFrame(2, kWidth, kHeight));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

// The host has not pulled: every pool buffer waits. A snapshot asked for now still reaches the
// still queue; the images already queued stay as they were.
TEST(StreamCore, SnapshotInPullModeWithEveryBufferQueuedIsNotLost)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 3; }));
    ASSERT_EQ(camera.core.Snap(0), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventStillImage) == 1; }));
    unsigned width = 0, height = 0;
    std::vector<uint8_t> buffer(kWidth * kHeight);
    ASSERT_EQ(camera.core.PullStillImage(buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(camera.host.Count(EventImage), 3u);
    ASSERT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(buffer, ExpectedFrame(1, kWidth, kHeight));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, PullChecksBitsAndQueueState)
{
    Camera camera;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> buffer(4 * kWidth * kHeight);
    EXPECT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), E_FAIL);
    EXPECT_EQ(camera.core.PullImage(nullptr, 24, &width, &height), E_FAIL);
    EXPECT_EQ(camera.core.PullStillImage(buffer.data(), 24, &width, &height), E_FAIL);

    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 3; }));
    for (int bits : {0, 1, 16, 48, 64}) {
        EXPECT_EQ(camera.core.PullImage(buffer.data(), bits, &width, &height), E_INVALIDARG) << bits;
    }
    for (int bits : {8, 24, 32}) {
        width = height = 0;
        EXPECT_EQ(camera.core.PullImage(buffer.data(), bits, &width, &height), S_OK) << bits;
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
    }
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, FlushEmptiesTheImageQueue)
{
    Camera camera;
    // A budget of three frames: nothing is read after them, so nothing refills the queue.
    camera.device.triggerMode = 1;
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_EQ(camera.core.Trigger(3), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 3; }));
    EXPECT_EQ(camera.core.Flush(), S_OK);
    unsigned width = 0, height = 0;
    std::vector<uint8_t> buffer(BitmapRowBytes(kWidth, 24) * kHeight);
    EXPECT_EQ(camera.core.PullImage(nullptr, 24, &width, &height), E_FAIL);
    EXPECT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), E_FAIL);
    // The three buffers are back in the pool.
    ASSERT_EQ(camera.core.Trigger(3), S_OK);
    EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 6; }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, SnapshotWhilePausedIsServedAfterResumingAndSurvivesFlush)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.core.Start(nullptr, nullptr, nullptr, nullptr, Recorder::OnEvent, &camera.host, 1), S_OK);
    ASSERT_EQ(camera.core.Snap(0), S_OK);
    EXPECT_EQ(camera.core.Pause(0), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventStillImage) == 1; }));
    EXPECT_EQ(camera.core.Flush(), S_OK);
    unsigned width = 0, height = 0;
    std::vector<uint8_t> buffer(kWidth * kHeight);
    EXPECT_EQ(camera.core.PullStillImage(buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(buffer, ExpectedFrame(1, kWidth, kHeight));  // the first frame after resuming
    EXPECT_EQ(camera.core.PullStillImage(buffer.data(), 24, &width, &height), E_FAIL);
    EXPECT_EQ(camera.core.Stop(), S_OK);
    // The snapshot's frame became a still and no image; only it did.
    ASSERT_FALSE(camera.host.events.empty());
    EXPECT_EQ(camera.host.events[0], unsigned(EventStillImage));
    EXPECT_EQ(camera.host.CountLocked(EventStillImage), 1u);
}

TEST(StreamCore, RealTimePullReturnsTheNewestImage)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 3; }));
    ASSERT_EQ(camera.core.put_RealTime(1), S_OK);
    int on = 0;
    EXPECT_EQ(camera.core.get_RealTime(&on), S_OK);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(camera.core.get_RealTime(nullptr), E_POINTER);
    std::vector<uint8_t> buffer(kWidth * kHeight);
    unsigned width = 0, height = 0;
    ASSERT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(buffer, ExpectedFrame(3, kWidth, kHeight));
    // All three buffers are back in the pool.
    EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= 6; }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, StopOrStartFromInsideACallbackIsRefused)
{
    for (bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        Camera camera;
        std::atomic<HRESULT> stopResult{S_OK}, startResult{S_OK};
        std::atomic<bool> ran{false};
        camera.host.inCallback = [&] {
            stopResult = camera.core.Stop();
            startResult = camera.StartPush();
            ran = true;
        };
        ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
        ASSERT_TRUE(camera.host.WaitUntil([&] { return ran.load(); }));
        EXPECT_EQ(stopResult.load(), E_UNEXPECTED);
        EXPECT_EQ(startResult.load(), E_UNEXPECTED);
        EXPECT_TRUE(camera.core.started());
        EXPECT_EQ(camera.core.Stop(), S_OK);
        EXPECT_FALSE(camera.core.started());
    }
}

TEST(StreamCore, ManyStartStopCyclesInBothModes)
{
    Camera camera;
    test::ClockSpeedScope slower(test::kStopTimingClock);
    std::vector<int64_t> stopMs;
    ASSERT_NO_FATAL_FAILURE(test::StartStopCycles(
        camera.host, 200, [&](bool pull) { return pull ? camera.StartPull() : camera.StartPush(); },
        [&] { return camera.core.Stop(); }, [](int i) { return i % 50 == 0; }, stopMs));
    EXPECT_EQ(camera.device.opens.load(), 200);
    EXPECT_EQ(camera.device.stops.load(), 200);
    // Bounded by the 100 ms nap of a parked read thread, with seconds of real time to spare.
    EXPECT_LT(*std::max_element(stopMs.begin(), stopMs.end()), 1000);
}

TEST(StreamCore, PausedStartReadsNothingUntilResumed)
{
    Camera camera;
    ASSERT_EQ(camera.core.Start(Recorder::OnData, nullptr, nullptr, &camera.host, nullptr, nullptr, 1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.streamStarts.load() == 1; }));
    EXPECT_EQ(camera.device.deviceState.load(), 3);
    SleepMs(300);
    EXPECT_EQ(camera.device.grabs.load(), 0u);
    EXPECT_EQ(camera.core.Pause(0), S_OK);
    EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() >= 2; }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, FailedReadsEndTheStreamWithTheirReport)
{
    struct Case {
        const char *name;
        int grabResult;
        bool fakeClock;
        unsigned event;
        int streamError;
    } const kCases[] = {
        {"no frame within the limit", FrameReadTimeout, true, EventError, StreamErrorNoFrame},
        {"read error", FrameReadError, false, EventError, StreamErrorRead},
        {"device gone", FrameReadDeviceGone, false, EventDisconnected, StreamErrorDeviceGone},
        {"unknown failure", -7, false, EventError, StreamErrorNone},
    };
    for (const Case &c : kCases) {
        for (bool pull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pull ? " pull" : " push"));
            Camera camera(kColourModel, c.fakeClock ? FakeClock : nullptr);
            camera.device.grabResult = c.grabResult;
            ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
            if (pull) {
                ASSERT_TRUE(camera.host.WaitUntil([&] { return !camera.host.events.empty(); }));
            } else {
                ASSERT_TRUE(camera.host.WaitUntil([&] { return !camera.host.images.empty(); }));
            }
            const uint32_t grabs = camera.device.grabs;
            EXPECT_EQ(camera.core.get_StreamError(), c.streamError);
            EXPECT_EQ(camera.core.Stop(), S_OK);
            // Exactly one report, and no read after the failing one.
            if (pull) {
                EXPECT_EQ(camera.host.events, std::vector<unsigned>{c.event});
            } else {
                ASSERT_EQ(camera.host.images.size(), 1u);
                EXPECT_TRUE(camera.host.images[0].null);
            }
            EXPECT_EQ(camera.device.grabs.load(), grabs);
        }
    }
}

// A snapshot, or in trigger mode a trigger, asked for from inside the report of a stream that
// ended on its own (the camera gone), or after it, answers E_UNEXPECTED: nothing would ever serve
// it. Before, both answered S_OK, and no still or frame came.
TEST(StreamCore, AStreamThatEndedRefusesSnapsAndTriggers)
{
    for (bool trigger : {false, true}) {
        for (bool pull : {false, true}) {
            SCOPED_TRACE(testing::Message() << (trigger ? "Trigger" : "Snap") << (pull ? " pull" : " push"));
            Camera camera;
            camera.device.triggerMode = trigger ? 1 : 0;
            camera.device.grabResult = FrameReadDeviceGone;
            const auto ask = [&] { return trigger ? camera.core.Trigger(1) : camera.core.Snap(0); };
            // The report is the stream's first callback.
            std::atomic<HRESULT> fromReport{S_FALSE};
            camera.host.inCallback = [&] { fromReport = ask(); };
            ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
            if (trigger) {
                ASSERT_EQ(camera.core.Trigger(1), S_OK);  // its read finds the camera gone
            }
            ASSERT_TRUE(camera.host.WaitUntil([&] { return !camera.host.events.empty() || !camera.host.images.empty(); }));
            EXPECT_EQ(fromReport.load(), E_UNEXPECTED);
            EXPECT_EQ(ask(), E_UNEXPECTED);
            EXPECT_EQ(camera.core.Stop(), S_OK);
        }
    }
}

// A step of a frame that runs out of memory on a stream thread ends the stream as a failed read
// does, with one report, and never the process; the camera starts again.
TEST(StreamCore, AFrameStepWithoutMemoryEndsTheStreamWithItsReport)
{
    using Step = FakeStreamDevice::FrameStep;
    for (Step step : {Step::Read, Step::Process}) {
        for (bool pull : {false, true}) {
            SCOPED_TRACE(testing::Message() << (step == Step::Read ? "read" : "process") << (pull ? " pull" : " push"));
            Camera camera;
            camera.device.frameStepThrows = step;
            ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
            if (pull) {
                ASSERT_TRUE(camera.host.WaitUntil([&] { return !camera.host.events.empty(); }));
                EXPECT_EQ(camera.host.Events(), std::vector<unsigned>{EventError});
            } else {
                ASSERT_TRUE(camera.host.WaitUntil([&] { return !camera.host.images.empty(); }));
                ASSERT_EQ(camera.host.ImageCount(), 1u);
                EXPECT_TRUE(camera.host.Images()[0].null);
            }
            EXPECT_EQ(camera.core.get_StreamError(), StreamErrorRead);
            EXPECT_EQ(camera.core.Stop(), S_OK);
            camera.device.frameStepThrows = Step::None;
            ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
            EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.FramesLocked() >= 1; }));
            EXPECT_EQ(camera.core.Stop(), S_OK);
        }
    }
}

// The pull pool's allocator: memory for this many more buffers, then none.
std::atomic<int> gPoolBuffersLeft{0};
void *PoolOfLimitedMemory(size_t count, size_t size)
{
    return gPoolBuffersLeft.fetch_sub(1) > 0 ? std::calloc(count, size) : nullptr;
}

// Images wait in the pool's buffers: a pull start with none would answer S_OK and deliver
// nothing for as long as it ran. It fails, touching nothing, and starts once memory is back; a
// start with some streams with as many images waiting at once.
TEST(StreamCore, APullStartWithoutImageBuffersFailsAndOneWithSomeDelivers)
{
    struct Case {
        int buffers;
        HRESULT start;
    } const kCases[] = {{0, E_FAIL}, {1, S_OK}, {2, S_OK}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.buffers << " buffers");
        Camera camera(kColourModel, nullptr, PoolOfLimitedMemory);
        camera.core.put_RawOutput(true);
        gPoolBuffersLeft = c.buffers;
        int waiting = c.buffers;
        ASSERT_EQ(camera.StartPull(), c.start);
        if (c.start != S_OK) {
            EXPECT_FALSE(camera.core.started());
            EXPECT_EQ(camera.device.opens.load(), 0);
            EXPECT_EQ(camera.device.stops.load(), 0);
            gPoolBuffersLeft = 3;
            waiting = 3;
            ASSERT_EQ(camera.StartPull(), S_OK);
        }
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= size_t(waiting); }));
        // Many more frames are read; with every buffer queued they are dropped.
        const uint32_t seen = camera.device.frames;
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.frames > seen + 10; }));
        EXPECT_EQ(camera.host.Events(), std::vector<unsigned>(size_t(waiting), EventImage));
        unsigned width = 0, height = 0;
        std::vector<uint8_t> buffer(kWidth * kHeight);
        ASSERT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(buffer, ExpectedFrame(1, kWidth, kHeight));
        // The buffer is back in the pool: one more image comes.
        EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.events.size() >= size_t(waiting) + 1; }));
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
}

TEST(StreamCore, NoFrameLimitDoesNotApplyWithTimeoutOffOrInTriggerMode)
{
    for (bool triggerMode : {false, true}) {
        SCOPED_TRACE(triggerMode ? "trigger mode" : "frame timeout off");
        Camera camera(kColourModel, FakeClock);
        camera.device.grabResult = FrameReadTimeout;
        if (triggerMode) {
            camera.device.triggerMode = 1;
        } else {
            camera.core.put_FrameTimeout(false);
        }
        ASSERT_EQ(camera.StartPull(), S_OK);
        if (triggerMode) {
            ASSERT_EQ(camera.core.Trigger(0xFFFF), S_OK);
        }
        // Every read takes ten fake seconds: fifty reads are far past the limit.
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.grabs.load() > 50; }));
        EXPECT_TRUE(camera.host.Events().empty());
        EXPECT_EQ(camera.core.get_StreamError(), StreamErrorNone);
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
}

TEST(StreamCore, HardwareEventsGoToTheirCallbackAndTheStreamGoesOn)
{
    Camera camera;
    struct Seen {
        std::atomic<int> count{0};
        std::atomic<int> code{0};
    } seen;
    camera.core.put_HwEventCallback(
        [](void *ctx, int code) {
            auto *s = static_cast<Seen *>(ctx);
            s->code = code;
            s->count++;
        },
        &seen);
    camera.device.grabResult = FrameReadHwEvent;
    ASSERT_EQ(camera.StartPush(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return seen.count.load() >= 3; }));
    EXPECT_EQ(seen.code.load(), FrameReadHwEvent);
    camera.device.grabResult = 1;
    EXPECT_TRUE(camera.host.WaitUntil([&] { return !camera.host.images.empty(); }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
    EXPECT_FALSE(camera.host.images[0].null);
}

TEST(StreamCore, TriggerStateChecks)
{
    const ModelRecord single = MakeModel(ModelFlagSensorCmos | ModelFlagTriggerSingle);
    const ModelRecord hardware = MakeModel(ModelFlagSensorCmos | ModelFlagTriggerSoftware);
    {
        Camera camera;
        EXPECT_EQ(camera.core.Trigger(1), E_UNEXPECTED);  // not started
        ASSERT_EQ(camera.StartPush(), S_OK);
        EXPECT_EQ(camera.core.Trigger(1), E_UNEXPECTED);  // not in trigger mode
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
    {
        Camera camera(single);
        camera.device.triggerMode = 1;
        EXPECT_EQ(camera.core.Trigger(2), E_INVALIDARG);
        ASSERT_EQ(camera.StartPush(), S_OK);
        EXPECT_EQ(camera.core.Trigger(1), S_OK);
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
    {
        Camera camera(hardware);
        camera.device.triggerMode = 1;
        ASSERT_EQ(camera.StartPush(), S_OK);
        EXPECT_EQ(camera.core.Trigger(5), S_OK);
        EXPECT_EQ(camera.device.hardwareTriggers.load(), 1);
        EXPECT_EQ(camera.device.lastHardwareTrigger.load(), 5);
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
}

TEST(StreamCore, SoftwareTriggerReadsTheFramesOfItsBudget)
{
    Camera camera;
    camera.device.triggerMode = 1;
    std::atomic<bool> release{false};
    // The first callback holds the process thread until two more frames are read: both queued
    // frames must be delivered although their two signals came while it was busy.
    camera.host.inCallback = [&] {
        while (!release)
            SleepMs(1);
    };
    ASSERT_EQ(camera.StartPush(), S_OK);
    ASSERT_EQ(camera.core.Trigger(3), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.frames.load() == 3; }));
    release = true;
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() == 3; }));
    EXPECT_EQ(camera.device.frames.load(), 3u);

    // A budget of one reads exactly one frame; the next read waits for the next trigger.
    ASSERT_EQ(camera.core.Trigger(1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() == 4; }));
    SleepMs(100);
    EXPECT_EQ(camera.device.frames.load(), 4u);

    ASSERT_EQ(camera.core.Trigger(0xFFFF), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() >= 20; }));
    ASSERT_EQ(camera.core.Trigger(0), S_OK);
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, SnapshotAtThePreviewResolution)
{
    {
        Camera camera;
        EXPECT_EQ(camera.core.Snap(0), E_UNEXPECTED);  // not started
        ASSERT_EQ(camera.StartPush(), S_OK);
        EXPECT_EQ(camera.core.Snap(1), E_NOTIMPL);  // no still resolutions: stills come from the preview
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() >= 2; }));
        ASSERT_EQ(camera.core.Snap(0), S_OK);
        const size_t before = camera.host.ImageCount();
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.images.size() >= before + 5; }));
        EXPECT_EQ(camera.core.Stop(), S_OK);
        int snaps = 0;
        for (const Delivery &d : camera.host.images)
            snaps += d.isSnap;
        EXPECT_EQ(snaps, 1);
    }
    {
        Camera camera;
        camera.device.triggerMode = 1;
        ASSERT_EQ(camera.StartPush(), S_OK);
        EXPECT_EQ(camera.core.Snap(0), E_UNEXPECTED);  // trigger mode
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
}

// A snapshot is asked for while the process thread, its look at the requests made, takes the one
// frame let through (in real-time mode it reads the trigger mode there): that frame is the still.
// Before, the frame went out as an image and the still waited for a next frame, which a host that
// lets frames through one at a time (or a trigger's only frame) never brings. A still at the other
// resolution asked for at the same point shows where that is: after the pass's first look, which
// would have served it before taking the frame (the frame dropped), so the frame goes out as an
// image and the still follows. Were the read to move before that look, this case fails rather
// than the first passing where the look before the take alone would have served it.
TEST(StreamCore, ASnapshotAskedAsTheProcessThreadTakesAFrameIsServedByIt)
{
    const ModelRecord model = MakeModel(ModelFlagSensorCmos, 2);
    struct Case {
        unsigned index;
        std::vector<std::pair<int, int32_t>> delivered;  // isSnap and width, in order
    } const kCases[] = {
        {0, {{0, kWidth}, {1, kWidth}}},
        {1, {{0, kWidth}, {0, kWidth}, {1, 6}}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.index == 0 ? "at the preview resolution" : "at the other resolution");
        Camera camera(model);
        ASSERT_EQ(camera.core.put_RealTime(1), S_OK);
        camera.device.framesAllowed = 1;
        std::atomic<std::thread::id> processThread{};
        std::atomic<bool> armed{false};
        std::atomic<HRESULT> asked{S_FALSE};
        camera.device.onTriggerModeRead = [&] {
            if (std::this_thread::get_id() == processThread.load() && armed.exchange(false))
                asked = camera.core.Snap(c.index);
        };
        // In the first image's callback: the second frame is let through and is queued once the
        // read thread begins the third's read. The process thread's next pass takes it, reading
        // the trigger mode between its two looks; nothing reads it on this thread before then.
        camera.host.inCallback = [&] {
            processThread = std::this_thread::get_id();
            camera.device.framesAllowed = 1;
            EXPECT_TRUE(test::WaitFor([&] { return camera.device.onFrames.load() >= 3; }));
            armed = true;
        };
        ASSERT_EQ(camera.StartPush(), S_OK);
        if (c.index != 0) {
            // The still waits for the read thread to park, which a read waiting for its frame
            // does only once the frame is let through.
            ASSERT_TRUE(test::WaitFor([&] { return asked.load() != S_FALSE; }));
            camera.device.framesAllowed = -1;
        }
        ASSERT_TRUE(camera.host.WaitUntil([&] {
            return std::any_of(camera.host.images.begin(), camera.host.images.end(),
                               [](const Delivery &d) { return d.isSnap != 0; });
        }));
        EXPECT_EQ(camera.core.Stop(), S_OK);
        EXPECT_EQ(asked.load(), S_OK);
        // Up to the still: images may follow it.
        std::vector<std::pair<int, int32_t>> delivered;
        for (const Delivery &d : camera.host.Images()) {
            delivered.emplace_back(d.isSnap, d.header.biWidth);
            if (d.isSnap != 0)
                break;
        }
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST(StreamCore, RestartStartsNewThreadsAndKeepsTheSnapshotRequests)
{
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopen" : "no reopen");
        Camera camera;
        camera.core.put_RawOutput(true);
        // Paused: the snapshot waits in the queue across the restart.
        ASSERT_EQ(camera.core.Start(nullptr, nullptr, nullptr, nullptr, Recorder::OnEvent, &camera.host, 1), S_OK);
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.streamStarts.load() == 1; }));
        ASSERT_EQ(camera.core.Snap(0), S_OK);
        ASSERT_EQ(camera.core.StopStream(), S_OK);
        EXPECT_TRUE(camera.core.started());
        EXPECT_EQ(camera.device.stops.load(), 0);  // the device stays open
        ASSERT_EQ(camera.core.RestartStream(reopen), S_OK);
        EXPECT_EQ(camera.device.opens.load(), reopen ? 2 : 1);
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.streamStarts.load() == 2; }));
        EXPECT_EQ(camera.core.Pause(0), S_OK);
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventStillImage) == 1; }));
        std::vector<uint8_t> buffer(kWidth * kHeight);
        unsigned width = 0, height = 0;
        EXPECT_EQ(camera.core.PullStillImage(buffer.data(), 24, &width, &height), S_OK);
        // The pull pool survived: images are queued as before.
        ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 3; }));
        EXPECT_EQ(camera.core.Stop(), S_OK);
        EXPECT_EQ(camera.device.stops.load(), 1);
    }
}

TEST(StreamCore, RestartDropsQueuedImagesAndStills)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_EQ(camera.core.Snap(0), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 3; }));
    ASSERT_EQ(camera.core.StopStream(), S_OK);
    unsigned width = 0, height = 0;
    EXPECT_EQ(camera.core.PullImage(nullptr, 24, &width, &height), E_FAIL);
    EXPECT_EQ(camera.core.PullStillImage(nullptr, 24, &width, &height), E_FAIL);
    ASSERT_EQ(camera.core.RestartStream(false), S_OK);
    // The three buffers are back in the pool.
    EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 6; }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

// A restart whose reopen fails leaves no started camera without threads: the stream ends as a
// lost one (a null image in push mode, the error event in pull mode, once), the sensor is
// stopped, Start works again and Stop answers as on a stopped camera.
TEST(StreamCore, FailedReopenEndsTheStreamAsLostAndStartWorksAgain)
{
    for (bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        Camera camera;
        ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
        ASSERT_EQ(camera.core.StopStream(), S_OK);
        camera.device.openSucceeds = false;
        const int stops = camera.device.stops.load();
        EXPECT_EQ(camera.core.RestartStream(true), E_FAIL);
        EXPECT_FALSE(camera.core.started());
        EXPECT_EQ(camera.core.get_StreamError(), StreamErrorRead);
        EXPECT_EQ(camera.device.stops.load(), stops + 1);
        {
            // After whatever frames came before the restart.
            std::lock_guard<std::mutex> guard(camera.host.lock);
            if (pull) {
                EXPECT_EQ(camera.host.CountLocked(EventError), 1u);
                ASSERT_FALSE(camera.host.events.empty());
                EXPECT_EQ(camera.host.events.back(), EventError);
            } else {
                const auto nulls = std::count_if(camera.host.images.begin(), camera.host.images.end(),
                                                 [](const Delivery &d) { return d.null; });
                EXPECT_EQ(nulls, 1);
                ASSERT_FALSE(camera.host.images.empty());
                EXPECT_TRUE(camera.host.images.back().null);
            }
        }
        const uint32_t grabs = camera.device.grabs;
        SleepMs(50);
        EXPECT_EQ(camera.device.grabs.load(), grabs);
        EXPECT_EQ(camera.core.Stop(), S_OK);
        EXPECT_EQ(camera.device.stops.load(), stops + 1);
        camera.device.openSucceeds = true;
        ASSERT_EQ(pull ? camera.StartPull() : camera.StartPush(), S_OK);
        EXPECT_TRUE(camera.host.WaitUntil([&] { return camera.host.FramesLocked() >= 1; }));
        EXPECT_EQ(camera.core.Stop(), S_OK);
    }
}

// A Stop between a restart's two steps (StopStream, RestartStream) is the host's: the restart
// starts nothing, and a stream the host started again meanwhile runs on as its Start made it.
TEST(StreamCore, ARestartAfterAStopStartsNothing)
{
    for (bool startAgain : {false, true}) {
        for (bool reopen : {false, true}) {
            SCOPED_TRACE(std::string(startAgain ? "stop and start" : "stop") + (reopen ? ", reopen" : ""));
            Camera camera;
            ASSERT_EQ(camera.StartPush(), S_OK);
            ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.streamStarts.load() == 1; }));
            ASSERT_EQ(camera.core.StopStream(), S_OK);
            // The host's, on another thread: on the restart's own, a Stop would answer E_UNEXPECTED.
            test::HostThread other;
            HRESULT stopped = E_FAIL, restarted = S_OK;
            other.Run([&] {
                stopped = camera.core.Stop();
                if (startAgain)
                    restarted = camera.StartPush();
            });
            ASSERT_EQ(stopped, S_OK);
            ASSERT_EQ(restarted, S_OK);
            if (startAgain) {
                ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.device.streamStarts.load() == 2; }));
            }
            const int opens = camera.device.opens.load();
            EXPECT_EQ(camera.core.RestartStream(reopen), S_OK);
            EXPECT_EQ(camera.core.started(), startAgain);
            SleepMs(50);
            EXPECT_EQ(camera.device.opens.load(), opens);
            EXPECT_EQ(camera.device.streamStarts.load(), startAgain ? 2 : 1);
            if (!startAgain) {
                EXPECT_EQ(camera.StartPush(), S_OK);
            }
            EXPECT_EQ(camera.core.Stop(), S_OK);
        }
    }
}

TEST(StreamCore, RestartFromInsideACallbackIsRefused)
{
    Camera camera;
    std::atomic<HRESULT> stopStream{S_OK}, restart{S_OK};
    std::atomic<bool> ran{false};
    camera.host.inCallback = [&] {
        stopStream = camera.core.StopStream();
        restart = camera.core.RestartStream(true);
        ran = true;
    };
    ASSERT_EQ(camera.StartPush(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return ran.load(); }));
    EXPECT_EQ(stopStream.load(), E_UNEXPECTED);
    EXPECT_EQ(restart.load(), E_UNEXPECTED);
    EXPECT_EQ(camera.device.opens.load(), 1);
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

TEST(StreamCore, AStillThatNeverComesFailsAfterTheNoFrameLimit)
{
    const ModelRecord model = MakeModel(ModelFlagSensorCmos, 2);
    Camera camera(model, FakeClock);
    camera.core.put_RawOutput(true);
    camera.device.stillGrabResult = FrameReadTimeout;
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_EQ(camera.core.Snap(1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventError) == 1; }));
    EXPECT_EQ(camera.core.get_StreamError(), StreamErrorNoFrame);
    EXPECT_EQ(camera.core.Stop(), S_OK);
    EXPECT_EQ(camera.host.CountLocked(EventStillImage), 0u);
}

// A still at another resolution asked for before the read thread has taken its first step (held
// at its start until the still has asked it to park): the read thread puts the board into
// streaming all the same before it parks for the still's switch, and the still comes. Before, it
// skipped that step whenever the still had already asked it to park, and the still's reads waited
// on a board told nothing until the no-frame limit ended the stream.
TEST(StreamCore, AStillAskedBeforeTheReadThreadsFirstStepFindsTheBoardStreaming)
{
    const ModelRecord model = MakeModel(ModelFlagSensorCmos, 2);
    for (bool pull : {true, false}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        auto parts = std::make_unique<CameraParts>(model, FakeClock, nullptr);
        Recorder host;
        parts->device.sendsOnlyWhileStreaming = true;
        test::ThreadStartGate gate("kx-read");
        ASSERT_EQ(parts->core.Start(pull ? nullptr : Recorder::OnData, nullptr, nullptr, &host,
                                    pull ? Recorder::OnEvent : nullptr, &host, 0),
                  S_OK);
        ASSERT_TRUE(gate.WaitUntilHeld());
        ASSERT_EQ(parts->core.Snap(1), S_OK);
        // The still waits for the read thread to park, which it does at its first step.
        ASSERT_TRUE(test::WaitFor([&] { return parts->core.runState() == RunStillRequested; }));
        gate.Release();
        ASSERT_TRUE(host.WaitUntil([&] {
            const bool stillCame = pull ? host.CountLocked(EventStillImage) == 1
                                        : std::any_of(host.images.begin(), host.images.end(),
                                                      [](const Delivery &d) { return d.isSnap != 0; });
            return stillCame || host.CountLocked(EventError) != 0 ||
                   std::any_of(host.images.begin(), host.images.end(), [](const Delivery &d) { return d.null; });
        }));
        EXPECT_EQ(parts->core.Stop(), S_OK);
        EXPECT_EQ(parts->device.streamStarts.load(), 1);
        EXPECT_EQ(host.Count(EventError), 0u);
        for (const Delivery &d : host.Images())
            EXPECT_FALSE(d.null);
    }
}

TEST(StreamCore, PushStillAtAnotherResolutionCarriesItsSize)
{
    const ModelRecord model = MakeModel(ModelFlagSensorCmos, 2);
    Camera camera(model);
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.core.Start(nullptr, Recorder::OnDataEx, nullptr, &camera.host, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(camera.core.Snap(1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] {
        return std::any_of(camera.host.images.begin(), camera.host.images.end(),
                           [](const Delivery &d) { return d.isSnap != 0; });
    }));
    EXPECT_EQ(camera.core.Stop(), S_OK);
    for (const Delivery &d : camera.host.images) {
        EXPECT_EQ(d.header.biWidth, d.isSnap ? 6 : int32_t(kWidth));
        EXPECT_EQ(d.header.biHeight, d.isSnap ? 3 : int32_t(kHeight));
        EXPECT_EQ(d.header.biCompression, KESTRIO_FOURCC('G', 'B', 'R', 'G'));
    }
    const std::vector<std::string> calls = camera.device.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"SwitchResolution still 1", "SwitchResolution 0"}));
}

// The host sizes its buffer by the size query; a pull writes no more than that query named.
// Stills of two sizes are queued, the small one first, and real-time mode is switched on
// between query and pull: the pull still copies the small one, into a buffer of exactly its
// size (an overrun is a heap overflow to the address sanitizer, and a wrong size to any build).
TEST(StreamCore, APullCopiesTheStillItsSizeQueryNamed)
{
    const ModelRecord model = MakeModel(ModelFlagSensorCmos, 2);
    Camera camera(model);
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_EQ(camera.core.Snap(1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventStillImage) == 1; }));
    ASSERT_EQ(camera.core.Snap(0), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventStillImage) == 2; }));

    unsigned width = 0, height = 0;
    ASSERT_EQ(camera.core.PullStillImage(nullptr, 24, &width, &height), S_OK);
    ASSERT_EQ(width, 6u);
    ASSERT_EQ(height, 3u);
    ASSERT_EQ(camera.core.put_RealTime(1), S_OK);
    std::unique_ptr<uint8_t[]> small(new uint8_t[size_t{width} * height]);
    EXPECT_EQ(camera.core.PullStillImage(small.get(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(height, 3u);
    // Without a query the pull takes the newest, as real-time mode asks.
    std::vector<uint8_t> large(size_t{kWidth} * kHeight);
    EXPECT_EQ(camera.core.PullStillImage(large.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

// A size query names an image; when that image leaves the queue before the pull (here a
// flush), the pull writes nothing and says so, whatever came in meanwhile.
TEST(StreamCore, APullWhoseNamedImageIsGoneWritesNothing)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) >= 1; }));
    unsigned width = 0, height = 0;
    ASSERT_EQ(camera.core.PullImage(nullptr, 24, &width, &height), S_OK);
    // Counted before the flush: three images arriving in between would fill the queue, and a
    // host that pulls nothing gets no further event.
    const size_t flushed = camera.host.Count(EventImage);
    ASSERT_EQ(camera.core.Flush(), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) > flushed; }));
    std::vector<uint8_t> buffer(size_t{kWidth} * kHeight, 0xA5);
    width = height = 99;
    EXPECT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), E_FAIL);
    EXPECT_EQ(width, 99u);
    EXPECT_EQ(height, 99u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xA5), std::ptrdiff_t(buffer.size()));
    // The next pull is not bound to that query any more. The image whose event ended the wait
    // may itself have gone with the flush (its event comes after it is queued): pull until one
    // queued after the flush is there.
    EXPECT_TRUE(test::WaitFor([&] { return camera.core.PullImage(buffer.data(), 24, &width, &height) == S_OK; }));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

// Size queries that are never followed by a pull hold images for their threads. When every
// pool buffer holds such an image, the next frame takes the oldest one's buffer: its thread's
// next pull answers E_FAIL and writes nothing, the others' pulls still get their own images.
TEST(StreamCore, AFrameTakesTheOldestHeldImageWhenEveryBufferIsHeld)
{
    Camera camera;
    camera.core.put_RawOutput(true);
    camera.device.triggerMode = 1;  // frames come only as the test lets them
    ASSERT_EQ(camera.StartPull(), S_OK);
    ASSERT_EQ(camera.core.Trigger(3), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 3; }));

    struct Query {
        HostThread thread;
        unsigned width = 0, height = 0;
        HRESULT result = E_UNEXPECTED;
    } queries[3];
    for (Query &q : queries) {
        q.thread.Run([&] { q.result = camera.core.PullImage(nullptr, 24, &q.width, &q.height); });
        ASSERT_EQ(q.result, S_OK);
    }
    // No image is left for a pull without a query; the next frame still comes.
    std::vector<uint8_t> buffer(size_t{kWidth} * kHeight + 16, 0xA5);
    unsigned width = 0, height = 0;
    EXPECT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), E_FAIL);
    ASSERT_EQ(camera.core.Trigger(1), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 4; }));

    // The raw frame the last pull wrote.
    const auto pulledFrame = [&](uint32_t frame) {
        return std::equal(buffer.begin(), buffer.begin() + kWidth * kHeight, ExpectedFrame(frame, kWidth, kHeight).begin());
    };
    // The first query's image (frame 1) went to frame 4.
    HRESULT first = S_OK;
    queries[0].thread.Run([&] { first = camera.core.PullImage(buffer.data(), 24, &width, &height); });
    EXPECT_EQ(first, E_FAIL);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xA5), std::ptrdiff_t(buffer.size()));
    HRESULT second = E_FAIL;
    queries[1].thread.Run([&] { second = camera.core.PullImage(buffer.data(), 24, &width, &height); });
    EXPECT_EQ(second, S_OK);
    EXPECT_TRUE(pulledFrame(2));
    EXPECT_EQ(camera.core.PullImage(buffer.data(), 24, &width, &height), S_OK);
    EXPECT_TRUE(pulledFrame(4));
    // Two buffers are free again; the third query's image stays for its thread.
    ASSERT_EQ(camera.core.Trigger(2), S_OK);
    ASSERT_TRUE(camera.host.WaitUntil([&] { return camera.host.CountLocked(EventImage) == 6; }));
    HRESULT third = E_FAIL;
    queries[2].thread.Run([&] { third = camera.core.PullImage(buffer.data(), 24, &width, &height); });
    EXPECT_EQ(third, S_OK);
    EXPECT_TRUE(pulledFrame(3));
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

// Three threads query in turn and never pull while a fourth queries and pulls: images keep
// coming to the fourth, and each of its pulls writes no more than its own query named (its
// buffer is exactly that size; an overrun is a heap overflow to the address sanitizer).
// Before, the three holds took every buffer and the stream delivered nothing more.
TEST(StreamCore, QueriesThatAreNeverPulledDoNotStallTheStream)
{
    Camera camera;
    ASSERT_EQ(camera.StartPull(), S_OK);
    std::atomic<bool> run{true};
    std::atomic<unsigned> turn{0};
    std::vector<std::thread> queriers;
    for (unsigned i = 0; i < 3; i++) {
        queriers.emplace_back([&, i] {
            while (run) {
                if (turn % 3 == i) {
                    unsigned w = 0, h = 0;
                    (void)camera.core.PullImage(nullptr, 24, &w, &h);
                    turn++;
                }
                SleepMs(1);
            }
        });
    }
    unsigned pulled = 0, overruns = 0;
    const auto deadline = std::chrono::steady_clock::now() + test::kWaitBound;
    // Until the queriers have held images many times over, whatever the scheduler's order.
    while ((pulled < 30 || turn < 30) && std::chrono::steady_clock::now() < deadline) {
        unsigned w = 0, h = 0;
        if (camera.core.PullImage(nullptr, 24, &w, &h) != S_OK) {
            SleepMs(1);
            continue;
        }
        const size_t bytes = size_t{BitmapRowBytes(w, 24)} * h;
        std::unique_ptr<uint8_t[]> image(new uint8_t[bytes + 8]);
        std::fill(image.get() + bytes, image.get() + bytes + 8, 0xA5);
        unsigned pw = 0, ph = 0;
        if (camera.core.PullImage(image.get(), 24, &pw, &ph) == S_OK) {
            pulled++;
            EXPECT_EQ(pw, w);
            EXPECT_EQ(ph, h);
        }
        overruns += std::count(image.get() + bytes, image.get() + bytes + 8, 0xA5) == 8 ? 0 : 1;
    }
    run = false;
    for (std::thread &t : queriers)
        t.join();
    EXPECT_GE(pulled, 30u);
    EXPECT_EQ(overruns, 0u);
    EXPECT_GE(turn.load(), 30u);
    EXPECT_EQ(camera.core.Stop(), S_OK);
}

}  // namespace stream_core_test
}  // namespace kestrio
