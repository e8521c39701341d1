// A simulated Pavrel01 through the exported functions at 8 bits: enumerated and opened on either
// port, streamed in push and pull mode at both readouts with a still at the other, pulled out
// mid-stream, and the constants and ranges the model answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace pavrel01_camera_test {

// The sensor's register groups as the driver writes them, each register under the board's
// register selector: line length, frame length with the shutter offset, gain.
const std::vector<uint16_t> kSensorGroups[] = {
    {0x1007, 0x1008},
    {0x1009, 0x100A, 0x100B, 0x100C, 0x100D},
    {0x1005, 0x1006, 0x1061},
};

// Whether every register of a group is written only in a whole run of its group: another
// thread's write inside a group breaks the run. The writes are taken while the camera streams: a
// run they end in was still being written, and breaks nothing.
::testing::AssertionResult EachGroupWhole(const SensorWrites &writes)
{
    size_t runs = 0;
    for (size_t i = 0; i < writes.size(); i++) {
        for (const std::vector<uint16_t> &group : kSensorGroups) {
            if (std::find(group.begin(), group.end(), writes[i].first) == group.end())
                continue;
            for (size_t k = 0; k < group.size() && i + k < writes.size(); k++) {
                if (writes[i + k].first != group[k])
                    return ::testing::AssertionFailure() << "write " << i + k << " breaks the group of register "
                                                         << (group[0] & 0xFF) << " begun at " << i;
            }
            i += group.size() - 1;
            runs++;
            break;
        }
    }
    return ::testing::AssertionSuccess() << runs << " groups";
}

class Pavrel01Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port)
    {
        return OpenPresented(sim::MakePavrel01(usb2Port), usb2Port ? "Pavrel01(USB2.0)" : "Pavrel01",
                             usb2Port ? 0x2101u : 0x2041u);
    }
};

TEST_F(Pavrel01Camera, StreamsEachReadoutWithAStillAtTheOtherOnEitherPort)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = Open(usb2Port);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 0, 1);
        StreamWithStill(camera.get(), 1, 0);
        // The stop left the readout, at 8 bits.
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyRegisterSelector | 0x00), 0x45);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 0);
    }
}

TEST_F(Pavrel01Camera, StreamsInPushModeAtEachReadout)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    for (unsigned index : {0u, 1u}) {
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biWidth, index == 0 ? 2048 : 1024);
            EXPECT_EQ(d.header.biHeight, index == 0 ? 1536 : 768);
        }
    }
}

TEST_F(Pavrel01Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    bus_.unplug(path_);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventDisconnected) >= 1; }));
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Pavrel01Camera, ReportsItsConstantsAndRanges)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        unsigned maxUs;
    } const cases[] = {{false, 0, 4752252}, {false, 1, 2700000}, {true, 0, 8000000}, {true, 1, 2700000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.usb2Port) + " " + std::to_string(c.index));
        CameraHandle camera = Open(c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ExpectModelConstants(h, {{244, c.maxUs, 94000}, {100, 400, 100}, {2.5f, 5.0f}, 12000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        int offset[3] = {};
        CameraFromHandle(h)->get_ColorOffset(offset);
        EXPECT_EQ(offset[0], 421);
        EXPECT_EQ(offset[1], 256);
        EXPECT_EQ(offset[2], 379);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, static_cast<unsigned>('R' | 'G' << 8 | 'G' << 16 | 'B' << 24));
    }
}

TEST_F(Pavrel01Camera, RawFramesAtTwelveBitsCarryTwoBytesASample)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    int on = 0;
    ASSERT_EQ(Kestrio_get_Option(h, ::OptionHighBitDepth, &on), S_OK);
    EXPECT_EQ(on, 1);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(bits, 12u);
    EXPECT_EQ(fourcc, static_cast<unsigned>('R' | 'G' << 8 | 'G' << 16 | 'B' << 24));
    for (unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const uint32_t width = index == 0 ? 2048 : 1024, height = index == 0 ? 1536 : 768;
        for (const Delivery &d : host.Images()) {
            EXPECT_EQ(d.header.biBitCount, 16);
            EXPECT_EQ(d.header.biSizeImage, width * height * 2);
            EXPECT_EQ(d.header.biCompression, fourcc);
            EXPECT_GE(RawFrameOf(d, camera_->frameNumber(), 12), 0);
        }
        // The board got the 12-bit command and, at full resolution, the 12-bit readout.
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyModeSelector), index == 0 ? 0x10 : 1);
    }
}

TEST_F(Pavrel01Camera, SwitchingBitDepthWhileStreamingChangesFramesWhole)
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
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(8) >= 2; }));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(16) >= 2; }));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.back().header.biBitCount == 8 && framesOf(8) >= 4; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);

    // 8-bit frames, then 12-bit ones, then 8-bit ones again: each a whole frame of the board's,
    // in the board's order.
    int64_t previous = -1;
    std::vector<int> widths;
    for (const Delivery &d : host.Images()) {
        const int64_t frame = RawFrameOf(d, camera_->frameNumber(), 12);
        ASSERT_GE(frame, 0) << d.header.biBitCount;
        EXPECT_GT(frame, previous);
        previous = frame;
        if (widths.empty() || widths.back() != d.header.biBitCount)
            widths.push_back(d.header.biBitCount);
    }
    EXPECT_EQ(widths, (std::vector<int>{8, 16, 8}));
}

TEST_F(Pavrel01Camera, PullsImagesAtTwelveBitsAtEachReadout)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    StreamWithStill(h, 0, 1);
    StreamWithStill(h, 1, 0);
}

TEST_F(Pavrel01Camera, PullsRawFramesAndStillsAtTwelveBitsMaskedToTheDepth)
{
    // A board that sets every bit of its samples: the camera keeps the twelve of the model.
    auto board = sim::MakePavrel01(false);
    board->setSampleDepthRegister(wire::kSonyBitDepthSelector, 16);
    CameraHandle camera = OpenPresented(board, "Pavrel01", 0x2041u);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    // As a delivery of its size, for FrameOf.
    const auto pulled = [](const std::vector<uint8_t> &bytes, unsigned width, unsigned height) {
        Delivery d{};
        d.header.biWidth = static_cast<int32_t>(width);
        d.header.biHeight = static_cast<int32_t>(height);
        d.header.biBitCount = 16;
        d.bytes.assign(bytes.begin(), bytes.begin() + size_t{width} * height * 2);
        for (size_t i = 1; i < d.bytes.size(); i += 2) {
            EXPECT_EQ(d.bytes[i] & 0xF0, 0) << i;
            d.bytes[i] &= 0x0F;
        }
        return d;
    };
    // Expected samples at 16 bits, masked as the camera must.
    const auto frameOf16 = [&](Delivery d) {
        const uint32_t samples = static_cast<uint32_t>(d.header.biWidth) * static_cast<uint32_t>(d.header.biHeight);
        for (uint32_t frame = 0; frame <= camera_->frameNumber(); frame++) {
            uint32_t differ = 0;
            for (uint32_t p = 0; p < samples && differ <= 8; p += (p < 64 ? 1 : 97)) {
                const uint16_t want = sim::SimController::FrameSample(frame, p, 16) & 0x0FFF;
                differ += (d.bytes[2 * p] | d.bytes[2 * p + 1] << 8) != want ? 1 : 0;
            }
            if (differ <= 8)
                return static_cast<int64_t>(frame);
        }
        return int64_t{-1};
    };
    std::vector<uint8_t> buffer(size_t{2048} * 1536 * 2 + 16, 0xEE);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
    EXPECT_EQ(buffer[size_t{1024} * 768 * 2], 0xEE);
    EXPECT_GE(frameOf16(pulled(buffer, width, height)), 0);

    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_EQ(Kestrio_PullStillImage(h, buffer.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 2048u);
    EXPECT_EQ(height, 1536u);
    EXPECT_EQ(buffer[size_t{2048} * 1536 * 2], 0xEE);
    EXPECT_GE(frameOf16(pulled(buffer, width, height)), 0);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Pavrel01Camera, Pulls48BitFramesAndStillsAtTheSamplesDepth)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRgb48Output, 1), S_OK);
    int value = 0;
    ASSERT_EQ(Kestrio_get_Option(h, OptionRgb48Output, &value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    // The largest value of a channel in a pulled 48-bit image (rows of 6 x width bytes).
    const auto largest = [](const std::vector<uint8_t> &image, unsigned width, unsigned height) {
        uint16_t top = 0;
        for (size_t i = 0; i + 1 < size_t{width} * height * 6; i += 2)
            top = std::max<uint16_t>(top, static_cast<uint16_t>(image[i] | image[i + 1] << 8));
        return top;
    };
    struct Case {
        bool highBitDepth;
        uint16_t top;  // the samples' top value
    } const cases[] = {{false, 255}, {true, 4095}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.highBitDepth);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, c.highBitDepth ? 1 : 0), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        EXPECT_EQ(Kestrio_put_Option(h, OptionRgb48Output, 0), E_UNEXPECTED);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        std::vector<uint8_t> image(size_t{2048} * 1536 * 6);
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), E_INVALIDARG);
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 48, &width, &height), S_OK);
        EXPECT_EQ(width, 1024u);
        const uint16_t frameTop = largest(image, width, height);
        EXPECT_LE(frameTop, c.top);
        EXPECT_GT(frameTop, c.top / 4);

        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 48, &width, &height), S_OK);
        EXPECT_EQ(width, 2048u);
        EXPECT_EQ(height, 1536u);
        const uint16_t stillTop = largest(image, width, height);
        EXPECT_LE(stillTop, c.top);
        EXPECT_GT(stillTop, c.top / 4);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(Pavrel01Camera, PropertiesAnswerFromEitherContextAndMoveWithTheSwap)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    // The sensor opened at 12 bits with its context.
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
    // Without automatic exposure, which would move exposure and gain on its own.
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 50000), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, 200), S_OK);
    ASSERT_EQ(Kestrio_put_TempTint(h, 5000, 1200), S_OK);
    // What the 12-bit context answers (its exposure on the light period), and the 8-bit one
    // after the swap.
    struct Answers {
        unsigned us = 0;
        unsigned short gain = 0;
        int temp = 0, tint = 0;
    };
    const auto answers = [&] {
        Answers a;
        EXPECT_EQ(Kestrio_get_ExpoTime(h, &a.us), S_OK);
        EXPECT_EQ(Kestrio_get_ExpoAGain(h, &a.gain), S_OK);
        EXPECT_EQ(Kestrio_get_TempTint(h, &a.temp, &a.tint), S_OK);
        return a;
    };
    ASSERT_EQ(Kestrio_put_HZ(h, 0), S_OK);
    int hz = -1;
    ASSERT_EQ(Kestrio_get_HZ(h, &hz), S_OK);
    EXPECT_EQ(hz, 0);
    unsigned effective = 0;
    ASSERT_EQ(CameraFromHandle(h)->get_EffectiveExpoTime(&effective), S_OK);
    // 50 ms is six periods of 60 Hz light.
    EXPECT_EQ(effective, 50000u);
    const Answers before = answers();
    EXPECT_EQ(before.us, 50000u);
    EXPECT_EQ(before.gain, 200);
    EXPECT_EQ(before.temp, 5000);
    EXPECT_EQ(before.tint, 1200);
    // Back to 8 bits at the next frame boundary: the settings go with it.
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return camera_->sensorRegisters().at(wire::kSonyBitDepthSelector) == 0; }));
    std::vector<uint8_t> image(size_t{1024} * 768 * 3);
    unsigned width = 0, height = 0;
    while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
    }
    const size_t images = events.Count(EventImage);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > images; }));
    const Answers after = answers();
    EXPECT_EQ(after.us, before.us);
    EXPECT_EQ(after.gain, before.gain);
    EXPECT_EQ(after.temp, before.temp);
    EXPECT_EQ(after.tint, before.tint);
    int on = 1;
    ASSERT_EQ(Kestrio_get_Option(h, ::OptionHighBitDepth, &on), S_OK);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// Bit-depth switches asked for as fast as a host can while images are pulled and another host
// thread calls property slots: every switch the read thread takes swaps the contexts between two
// frames; nothing crashes, leaks or ends the stream. The host's speeds and gains and the read
// thread's re-programming write the same registers: each group reaches the sensor whole.
TEST_F(Pavrel01Camera, ManyBitDepthSwitchesWhilePullingAndCallingSlots)
{
    // The sensor's pauses of each switch at ten times real time; frames keep their own pace.
    ClockSpeedScope fast(10);
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));

    std::atomic<bool> done{false};
    std::thread slots([&] {
        for (unsigned n = 0; !done; n++) {
            unsigned us = 0;
            unsigned short gain = 0;
            int value = 0, temp = 0, tint = 0;
            Kestrio_get_ExpoTime(h, &us);
            Kestrio_put_Speed(h, static_cast<unsigned short>(n % 3));
            Kestrio_put_ExpoAGain(h, n % 2 == 0 ? 150 : 160);
            Kestrio_get_ExpoAGain(h, &gain);
            Kestrio_get_TempTint(h, &temp, &tint);
            Kestrio_get_Option(h, ::OptionHighBitDepth, &value);
            Kestrio_get_AutoExpoEnable(h, &value);
            unsigned fourcc = 0, bits = 0;
            Kestrio_get_RawFormat(h, &fourcc, &bits);
        }
    });
    std::thread puller([&] {
        std::vector<uint8_t> image(size_t{1024} * 768 * 3);
        unsigned width = 0, height = 0;
        while (!done) {
            if (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
                EXPECT_EQ(width, 1024u);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 500; i++) {
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, static_cast<unsigned>(i % 2 == 0)), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    done = true;
    slots.join();
    puller.join();
    // The stream goes on: with the queue emptied (a full queue takes no new image and raises no
    // event until the host pulls), the next frame arrives as an image.
    std::vector<uint8_t> image(size_t{1024} * 768 * 3);
    unsigned width = 0, height = 0;
    while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
    }
    const size_t before = events.Count(EventImage);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; }));
    // Before the stop, whose shutter write stands alone.
    EXPECT_TRUE(EachGroupWhole(camera_->sensorWrites()));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
    EXPECT_EQ(events.Count(EventDisconnected), 0u);
}

// The options and operations in which a camera with a high-bit-depth output differs from one
// without (Kelvast06, the same sensor at 8 bits): neither has a fan or a cooler.
TEST_F(Pavrel01Camera, OptionsOfTheHighBitDepthBuildAgainstAnEightBitCamera)
{
    struct Case {
        bool pavrel01;
        int maxBitDepth;
        HRESULT highBitDepth, rgb48;
        unsigned rawBits;  // with the high-bit-depth option asked for
    } const cases[] = {
        {true, 12, S_OK, S_OK, 12},
        {false, 8, E_NOTIMPL, E_NOTIMPL, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pavrel01);
        CameraHandle camera = c.pavrel01 ? Open(false) : OpenPresented(sim::MakeKelvast06(false), "Kelvast06", 0x41u);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), c.maxBitDepth);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), c.highBitDepth);
        EXPECT_EQ(Kestrio_put_Option(h, OptionRgb48Output, 1), c.rgb48);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(bits, c.rawBits);
        int value = -1;
        ASSERT_EQ(Kestrio_get_Option(h, ::OptionHighBitDepth, &value), S_OK);
        EXPECT_EQ(value, c.pavrel01 ? 1 : 0);
        EXPECT_EQ(Kestrio_put_Option(h, OptionFan, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionCooler, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionCoolerTarget, static_cast<unsigned>(-100)), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), E_NOTIMPL);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), c.highBitDepth);
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(bits, 8u);
    }
}

// Settings made on one context reach the frames of the other after the swap, a setting made on
// the high-bit-depth context reaches its own frames, and the one-shot operations of a running
// camera answer from it. Saturation 0 shows in every frame: its pixels are grey.
TEST_F(Pavrel01Camera, SettingsReachTheFramesOfEitherContext)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    std::vector<uint8_t> image(size_t{1024} * 768 * 3);
    unsigned width = 0, height = 0;
    // The queue emptied, then the next image pulled; false when none came.
    const auto nextImage = [&] { return PullNextImage(h, events, image.data(), &width, &height) == S_OK; };
    // The share of pixels whose channels differ by more than 2, in the second image queued from
    // now on (one in processing when a setting changes may predate it).
    const auto colouredShare = [&] {
        EXPECT_TRUE(nextImage());
        EXPECT_TRUE(nextImage());
        size_t coloured = 0;
        for (size_t p = 0; p < size_t{width} * height; p++) {
            const uint8_t *px = &image[3 * p];
            const int top = std::max({px[0], px[1], px[2]}), bottom = std::min({px[0], px[1], px[2]});
            coloured += top - bottom > 2 ? 1 : 0;
        }
        return static_cast<double>(coloured) / (size_t{width} * height);
    };
    const auto depthTaken = [&](int depth) {
        return events.WaitUntil([&] { return camera_->sensorRegisters().at(wire::kSonyBitDepthSelector) == depth; });
    };
    int saturation = -1;
    EXPECT_GT(colouredShare(), 0.1);

    // Set on the 8-bit context, in force on the 12-bit one.
    ASSERT_EQ(Kestrio_put_Saturation(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ASSERT_TRUE(depthTaken(1));
    EXPECT_EQ(colouredShare(), 0.0);
    ASSERT_EQ(Kestrio_get_Saturation(h, &saturation), S_OK);
    EXPECT_EQ(saturation, 0);

    // Set on the 12-bit context, in force there.
    ASSERT_EQ(Kestrio_put_Saturation(h, 128), S_OK);
    EXPECT_GT(colouredShare(), 0.1);
    ASSERT_EQ(Kestrio_put_Saturation(h, 0), S_OK);
    EXPECT_EQ(colouredShare(), 0.0);

    // The one-shot white balance and histogram run on the 12-bit context's frames.
    struct OneShots {
        std::atomic<int> tempTint{0}, histograms{0};
    } shots;
    ASSERT_EQ(Kestrio_AwbOnePush(
                  h, [](int, int, void *ctx) { static_cast<OneShots *>(ctx)->tempTint++; }, &shots),
              S_OK);
    ASSERT_EQ(Kestrio_GetHistogram(
                  h, [](const float *, const float *, const float *, const float *, void *ctx) {
                      static_cast<OneShots *>(ctx)->histograms++;
                  },
                  &shots),
              S_OK);
    for (int i = 0; i < 50 && (shots.tempTint == 0 || shots.histograms == 0); i++)
        ASSERT_TRUE(nextImage());
    EXPECT_GT(shots.tempTint, 0);
    EXPECT_GT(shots.histograms, 0);
    EXPECT_EQ(Kestrio_LevelRangeAuto(h), S_OK);

    // Back to 8 bits: the 12-bit context's setting goes with it.
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
    ASSERT_TRUE(depthTaken(0));
    EXPECT_EQ(colouredShare(), 0.0);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

}  // namespace pavrel01_camera_test
}  // namespace kestrio::test
