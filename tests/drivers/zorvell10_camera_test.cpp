// A simulated Zorvell10 (shown as "Zorvell09") through the exported functions: each readout
// streams with a still at the other one, whichever is previewed; stills trade gain into exposure
// up to 60 s; its constants.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell10_camera_test {

class Zorvell10Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell10Camera();
        return OpenPresented(board_.controller, "Zorvell09", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell10Camera, StreamsEachReadoutWithAStillAtTheOtherAndEndsOnUnplug)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 0, 1);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 560, 420);
    EXPECT_TRUE(camera_->violations().empty());
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Zorvell10Camera, AStillTradesGainIntoExposureUpTo60Seconds)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    // A full preview of 50,000 us at 400 %: the binned still at 200,000 us (1559 lines of 3672
    // clocks, a frame of 1560) and 100 % (code 224).
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 50000), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, 400), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    board_.timingGenerator->clearWrites();
    camera_->clearRequests();
    ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    std::vector<uint8_t> still(Rgb24ImageBytes(560, 420));
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 560u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // The binned table's 182 writes (185 entries, three pauses), then the still's shutter and gain.
    const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
    ASSERT_GE(writes.size(), 184u);
    EXPECT_EQ(writes[182].reg, 100);
    EXPECT_EQ(writes[182].value, 1u << 12);
    EXPECT_EQ(writes[183].reg, 5);
    EXPECT_EQ(writes[183].value, 224u);
    bool frameLength = false;
    for (const auto &r : camera_->requests())
        frameLength = frameLength || (r.request == wire::kFpgaWrite && r.index == 0 && r.value == 1560);
    EXPECT_TRUE(frameLength);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Zorvell10Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{212, 60000000, 50000}, {100, 500, 100}, {2.775f, 11.1f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 3);
    EXPECT_EQ(FrameRate(h, 0), 5);
    EXPECT_EQ(FrameRate(h, 1), 30);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[1], 60000000u);
    unsigned fourcc = 0, bits = 0;
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
}

}  // namespace zorvell10_camera_test
}  // namespace kestrio::test
