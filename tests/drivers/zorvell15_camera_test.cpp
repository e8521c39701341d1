// A simulated Zorvell15 through the exported functions, picked by its product ID (its row shows
// Zorvell07's name): each readout streams in pull and push mode with a still at the other one,
// unplugging ends the stream; a still's exposure doubled (full) or halved (binned), traded for
// gain past 60 s; a speed asked for while streaming takes effect; its constants.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell15_camera_test {

constexpr uint32_t kGbrg = 0x47524247;

class Zorvell15Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell15Camera();
        return OpenPresented(board_.controller, "Zorvell07", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell15Camera, StreamsEachReadoutWithAStillAtTheOtherAndEndsOnUnplug)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 0, 1);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 640, 480);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ExpectPushModeImages(h, 2048, 1536);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    EXPECT_TRUE(camera_->violations().empty());
    ExpectUnplugEndsThePullStream(h, 1);
}

// The generator's writes after the still readout's table: the shutter and the gain; and the
// FPGA frame length the still's exposure asks for.
TEST_F(Zorvell15Camera, AStillsExposureIsDoubledOrHalvedAndTradedForGainPastSixtySeconds)
{
    struct Case {
        const char *what;
        unsigned preview, still;
        uint32_t us;
        uint16_t gain;
        size_t stillTableWrites;  // the still table's entries less its three pauses
        uint32_t shutter, code;
        uint16_t frameLow, frameHigh;
    };
    const Case kCases[] = {
        // 10 s doubled: 20 s at gain 100, 250,318 lines in a frame of 250,319.
        {"10 s at 100", 1, 0, 10000000, 100, 432, 4096, 224, 53711, 3},
        // 60 s doubled is 120 s: 60 s at gain 200 (code 396).
        {"60 s at 100", 1, 0, 60000000, 100, 432, 4096, 396, 30059, 11},
        // 60 s at 500 would ask for gain 1000: held at 500 (code 623), not the fallback code.
        {"60 s at 500", 1, 0, 60000000, 500, 432, 4096, 623, 30059, 11},
        // 50 ms halved: 25 ms at gain 100, 311 lines, a frame of 312.
        {"50 ms at 100, binned still", 0, 1, 50000, 100, 161, 1u << 12, 224, 312, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        CameraHandle camera = Open();
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.preview), S_OK);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoTime(h, c.us), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, c.gain), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board_.timingGenerator->clearWrites();
        camera_->clearRequests();
        ASSERT_EQ(Kestrio_Snap(h, c.still), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);

        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_GE(writes.size(), c.stillTableWrites + 2);
        EXPECT_EQ(writes[c.stillTableWrites].reg, 100);
        EXPECT_EQ(writes[c.stillTableWrites].value, c.shutter);
        EXPECT_EQ(writes[c.stillTableWrites + 1].reg, 5);
        EXPECT_EQ(writes[c.stillTableWrites + 1].value, c.code);
        // The FPGA's frame length: the window's at the table's end, then the still's.
        std::vector<std::pair<uint16_t, uint16_t>> frameLength;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite && r.plainIndex <= 1)
                frameLength.emplace_back(r.plainIndex, r.plainValue);
        ASSERT_GE(frameLength.size(), 4u);
        EXPECT_EQ(frameLength[2], std::make_pair(uint16_t{0}, c.frameLow));
        EXPECT_EQ(frameLength[3], std::make_pair(uint16_t{1}, c.frameHigh));
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// The model's speed is one entry of its tables: a speed asked for while streaming restarts the
// stream with it, so the answer S_OK is true.
TEST_F(Zorvell15Camera, ASpeedAskedForWhileStreamingTakesEffect)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    board_.timingGenerator->clearWrites();
    // Flushed after the count: a host that pulls nothing gets no event once the pull
    // buffers all wait.
    const size_t before = events.Count(EventImage);
    ASSERT_EQ(Kestrio_Flush(h), S_OK);
    ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
    unsigned short speed = 9;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 0);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; }));
    std::vector<uint32_t> register48;
    for (const auto &w : board_.timingGenerator->writes())
        if (w.reg == 48)
            register48.push_back(w.value);
    EXPECT_EQ(register48, std::vector<uint32_t>{1});
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// Raw output previewing the full readout: a still at the binned index, whose 2048 x 240 frame
// is not its 640 x 480 image, is refused like a raw start there; one at the preview's index is
// taken.
TEST_F(Zorvell15Camera, ARawStillAtTheBinnedIndexIsRefused)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    EXPECT_EQ(Kestrio_Snap(h, 1), E_INVALIDARG);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Zorvell15Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{200, 60000000, 50000}, {100, 500, 100}, {3.45f, 10.35f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(FrameRate(h, 0), 6);
    EXPECT_EQ(FrameRate(h, 1), 41);
    EXPECT_EQ(FrameRate(h, 5), 41);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 368);
    EXPECT_EQ(offset[1], 256);
    EXPECT_EQ(offset[2], 371);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 1);
    EXPECT_EQ(Kestrio_put_HZ(h, 1), E_NOTIMPL);

    // The binned readout's raw frame (2048 x 240) is not its image.
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_INVALIDARG);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 0), S_OK);
}

}  // namespace zorvell15_camera_test
}  // namespace kestrio::test
