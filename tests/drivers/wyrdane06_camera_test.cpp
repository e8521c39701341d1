// A simulated Wyrdane06 through the exported functions: enumerated under its display string,
// streamed in push and pull mode as woven frames, pulled out mid-stream, and the constants of a
// colour interlaced model.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace wyrdane06_camera_test {

// Each Open builds a fresh simulated board and keeps it in board_, so a test can read the timing
// generator's writes after the stream stops.
class Wyrdane06Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeWyrdane06Camera();
        // Presented with the interlaced flag and no mono flag, so the camera should answer as a
        // colour interlaced model.
        return OpenPresented(board_.controller, "Holvane05    ", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane06Camera, StreamsColourImagesInPullModeAndStops)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    // Waiting for two image events before pulling ensures a finished frame is ready for the pull.
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 2; }));
    // At 24 bits per pixel each of the 748 x 578 pixels takes 3 bytes: 748 * 3 * 578 = 1,296,912
    // bytes.
    std::vector<uint8_t> image(748 * 3 * 578);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 748u);
    EXPECT_EQ(height, 578u);
    // The still comes from the next preview frame; another index has none.
    EXPECT_EQ(Kestrio_Snap(h, 1), E_NOTIMPL);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // Stopping must end with timing-generator register 0x00 set to 3, with the board then
    // reporting the stopped state.
    EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0x00);
    EXPECT_EQ(board_.timingGenerator->writes().back().value, 3u);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Wyrdane06Camera, StreamsInPushMode)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectPushModeImages(h, 748, 578);
}

TEST_F(Wyrdane06Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Wyrdane06Camera, AnswersAsAColourInterlacedModel)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{203, 3600000000u, 50000}, {100, 500, 100}, {}, 7208000});
    float x = 0, y = 0;
    ASSERT_EQ(Kestrio_get_PixelSize(h, 0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 8.6f);
    EXPECT_FLOAT_EQ(y, 8.3f);
    // Without the mono flag, asking for mono mode must not succeed.
    EXPECT_NE(Kestrio_get_MonoMode(h), S_OK);
    // The interlaced flag makes each frame two fields, so the field count is 2.
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, 0x47524247u);  // "GBRG"
    EXPECT_EQ(bits, 8u);
    // The colour matrix and offsets are read from the object behind the handle, not through an
    // exported function.
    KestrioImplBase *object = CameraFromHandle(h);
    double matrix[9] = {};
    ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
    // These are exact double comparisons, so the stored values must equal the literals bit for
    // bit; only the diagonal is checked.
    EXPECT_EQ(matrix[0], 1.568119);
    EXPECT_EQ(matrix[4], 1.17203);
    EXPECT_EQ(matrix[8], 1.7846);
    int offset[3] = {};
    // The return value is not checked here; only the three offsets that get written are.
    object->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 310);
    EXPECT_EQ(offset[1], 256);
    EXPECT_EQ(offset[2], 454);
}

}  // namespace wyrdane06_camera_test
}  // namespace kestrio::test

