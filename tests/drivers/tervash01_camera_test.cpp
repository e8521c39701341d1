// Tervash01 through the exported functions: its row, constants and bin/skip value; raw frames of
// 8 and 12 bits at each resolution; its region set and moved while streaming, at the right and
// bottom edges; the board's software trigger letting out n frames for Trigger(n); an unplug.
#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace tervash01_camera_test {

// The display name and flag word that the camera is expected to present; Open passes both to
// OpenPresented, with a new board from sim::MakeTervash01 on each call.
constexpr char kName[] = "Gavrin01  ";
constexpr uint32_t kFlags = 0x82229;

class Tervash01Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeTervash01(), kName, kFlags); }
};

TEST_F(Tervash01Camera, AnswersWithItsConstantsAndKeepsItsBinSkipValue)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{105, 1000000000, 10000}, {100, 5000, 100}, {3.75f, 7.5f}, 1030000});
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
    // A speed of 9, above the maximum of 2, is expected to be accepted and then read back as 2,
    // not refused.
    EXPECT_EQ(Kestrio_put_Speed(h, 9), S_OK);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
    EXPECT_EQ(Kestrio_get_MonoMode(h), S_FALSE);
    EXPECT_EQ(Kestrio_put_HZ(h, 0), E_NOTIMPL);
    // Pairs of (argument, expected FrameRate); argument 5 expects the same 26 as argument 0.
    const int rates[][2] = {{0, 26}, {1, 53}, {5, 26}};
    for (const auto &r : rates)
        EXPECT_EQ(FrameRate(h, static_cast<unsigned>(r[0])), r[1]) << r[0];

    // A new object reads 640 x 480 in mode 1; a non-zero value does not replace another.
    const struct {
        int put, expected;
    } modes[] = {{-1, 1}, {3, 1}, {0, 0}, {3, 3}, {1, 3}, {0, 0}};
    // A put of -1 reads without writing. The rows trace: the first read is 1; putting 3 over 1
    // leaves 1; putting 0 clears it to 0; putting 3 then sets 3; putting 1 over 3 leaves 3;
    // putting 0 clears it again.
    for (const auto &m : modes) {
        if (m.put >= 0) {
            EXPECT_EQ(Kestrio_put_Mode(h, m.put), S_OK);
        }
        int mode = -1;
        ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, m.expected) << m.put;
    }

    // Trigger fails with E_UNEXPECTED when no stream is running, both before and after trigger
    // mode is turned on.
    EXPECT_EQ(Kestrio_Trigger(h, 5), E_UNEXPECTED);
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), E_NOTIMPL);
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 3), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    // Setting the trigger mode to the value it already has returns S_FALSE, not S_OK.
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_FALSE);
    EXPECT_EQ(Kestrio_Trigger(h, 5), E_UNEXPECTED);
}

TEST_F(Tervash01Camera, RawFramesOfEightAndTwelveBitsAtEachResolution)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // Raw output, so each delivery holds the board's own samples, which RawFrameOf checks at 12
    // bits.
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    // One depth at each resolution: the device tests read both depths at both.
    const struct {
        unsigned index;
        int depth;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto &c : cases) {
        // The trace tells the cases apart: 0 * 10 + 1 gives 1 for the first case, and 1 * 10 + 0
        // gives 10 for the second.
        SCOPED_TRACE(c.index * 10 + static_cast<unsigned>(c.depth));
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, c.depth), S_OK);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const int width = c.index == 0 ? 1280 : 640, height = c.index == 0 ? 960 : 480;
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biWidth, width);
            EXPECT_EQ(d.header.biHeight, height);
            // A high bit depth is expected to deliver 16 bits a sample; a depth of 0 gives 8 bits.
            EXPECT_EQ(d.header.biBitCount, c.depth != 0 ? 16 : 8);
            EXPECT_GE(RawFrameOf(d, camera_->frameNumber(), 12), 0);
        }
    }
}

TEST_F(Tervash01Camera, RegionsSetAndMovedWhileStreamingComeOutAtTheirSize)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    // The first region ends at 1180 + 100 = 1280 and 860 + 100 = 960, which is the right and
    // bottom edge of resolution 0.
    const struct {
        unsigned index;
        unsigned x, y, width, height;
    } regions[] = {
        // Smaller than the sensor's smallest window, at the right and bottom edges.
        {0, 1180, 860, 100, 100},
        {0, 200, 100, 400, 320},
        {1, 320, 240, 320, 240},
        {1, 0, 0, 128, 64},
    };
    for (unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        for (const auto &r : regions) {
            // Each resolution runs only its own regions, each set while the stream is running.
            if (r.index != index)
                continue;
            ASSERT_EQ(Kestrio_put_Roi(h, r.x, r.y, r.width, r.height), S_OK);
            EXPECT_TRUE(WaitForFrames(host, 2, static_cast<int>(r.width), static_cast<int>(r.height))) << r.x;
        }
        // A zero-sized region returns the stream to the full frame of the current resolution.
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
        EXPECT_TRUE(WaitForFrames(host, 1, index == 0 ? 1280 : 640, index == 0 ? 960 : 480));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            // The check expects one byte a sample, so a 100 x 100 region is 10000 bytes.
            EXPECT_EQ(d.bytes.size(), size_t(d.header.biWidth) * size_t(d.header.biHeight));
        }
    }
}

TEST_F(Tervash01Camera, SoftwareTriggerLetsOutTheCountedFramesAndUnplugEndsTheStream)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    // Trigger mode is on before the stream starts, so the first frame waits for a trigger.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    {
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        // No trigger, no frame.
        SleepMs(300);
        EXPECT_EQ(host.ImageCount(), 0u);
        ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 3; }));
        SleepMs(300);
        // The second pause shows that Trigger(3) let out exactly three frames and no fourth.
        EXPECT_EQ(host.ImageCount(), 3u);
        // A region set in trigger mode does not wait for the next trigger.
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 320, 240), S_OK);
        // 320 x 240 frames already delivered are counted first, so the wait asks for two beyond
        // them; the total of 5 (3 + 2) shows that the region change itself let out no frame.
        const size_t regionFrames = FramesOfSize(host.Images(), 320, 240);
        ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
        EXPECT_TRUE(WaitForFramesInAll(host, regionFrames + 2, 320, 240));
        SleepMs(300);
        EXPECT_EQ(host.ImageCount(), 5u);
        // Back to video mode: frames run freely again.
        ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
        // With trigger mode off, frames at the region's size arrive again without a trigger.
        EXPECT_TRUE(WaitForFrames(host, 3, 320, 240));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    // The region is cleared before the unplug check, which runs on the full frame.
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    ExpectUnplugEndsThePullStream(h, 0);
}

}  // namespace tervash01_camera_test
}  // namespace kestrio::test
