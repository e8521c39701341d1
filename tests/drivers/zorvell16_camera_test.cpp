// A simulated Zorvell16 through the exported functions, picked by its product ID (its row shows
// Zorvell08's name): both readouts stream with a still at the other, unplugging ends the stream;
// a still at the second readout from the full preview is rendered in GRBG and takes the
// preview's exposure unscaled, traded for gain; its constants.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell16_camera_test {

constexpr uint32_t kGbrg = 0x47524247;

class Zorvell16Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell16Camera();
        return OpenPresented(board_.controller, "Zorvell08", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell16Camera, StreamsEachReadoutWithAStillAtTheOtherAndEndsOnUnplug)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 0, 1);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 1280, 960);
    EXPECT_TRUE(camera_->violations().empty());
    ExpectUnplugEndsThePullStream(h, 0);
}

// 10 s at gain 300 from the full preview: the still at the second readout runs 30 s at gain 100
// (293,606 lines of 2926 clocks, the frame one longer; code 224), after the second readout's
// table (301 writes); the pattern's 240 on the even rows' odd columns is red in GRBG.
TEST_F(Zorvell16Camera, AStillAtTheSecondReadoutComesInItsOrderWithThePreviewsExposureTraded)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    board_.fpgaFrames->sendPattern(true);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 10000000), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, 300), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    board_.timingGenerator->clearWrites();
    ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    std::vector<uint8_t> still(Rgb24ImageBytes(1280, 960));
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    ASSERT_EQ(width, 1280u);
    ASSERT_EQ(height, 960u);
    uint64_t blue = 0, red = 0;
    for (size_t row = 400; row < 500; row++)
        for (size_t x = 600; x < 700; x++) {
            red += still[row * 1280 * 3 + x * 3];
            blue += still[row * 1280 * 3 + x * 3 + 2];
        }
    EXPECT_GT(red, blue + 100 * 100 * 50) << red << " " << blue;
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
    ASSERT_GE(writes.size(), 303u);
    EXPECT_EQ(writes[301].reg, 100);
    EXPECT_EQ(writes[301].value, 4096u);
    EXPECT_EQ(writes[302].reg, 5);
    EXPECT_EQ(writes[302].value, 224u);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Zorvell16Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{203, 60000000, 50000}, {100, 500, 100}, {3.4f, 6.8f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    EXPECT_EQ(FrameRate(h, 0), 5);
    EXPECT_EQ(FrameRate(h, 1), 9);
    int num = 0, den = 0;
    ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 1, &num, &den), S_OK);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(den, 1);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 379);
    EXPECT_EQ(offset[1], 256);
    EXPECT_EQ(offset[2], 343);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
}

}  // namespace zorvell16_camera_test
}  // namespace kestrio::test
