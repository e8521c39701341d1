// A simulated Wyrdane10 (Wyrdane01's camera on the board with an FPGA) through the exported
// functions: enumerated under its display string, streamed in push and pull mode, pulled out
// mid-stream, and the constants of a monochrome CCD model without stills.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace wyrdane10_camera_test {

class Wyrdane10Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeWyrdane10Camera();
        return OpenPresented(board_.controller, "Holvane07    ", ModelFlagCcdProgressive | ModelFlagMono);
    }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane10Camera, StreamsGreyImagesInPullModeAndStops)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 2; }));
    std::vector<uint8_t> image(640 * 3 * 480);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    for (size_t i = 0; i < image.size(); i += 3 * 997)
        EXPECT_TRUE(image[i] == image[i + 1] && image[i + 1] == image[i + 2]) << i;
    // The still comes from the next preview frame; another index has none.
    EXPECT_EQ(Kestrio_Snap(h, 1), E_NOTIMPL);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0x00);
    EXPECT_EQ(board_.timingGenerator->writes().back().value, 3u);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Wyrdane10Camera, StreamsInPushMode)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectPushModeImages(h, 640, 480);
}

TEST_F(Wyrdane10Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Wyrdane10Camera, AnswersAsAMonochromeCcdModelWithoutStills)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{126, 240000000, 12000}, {100, 500, 100}, {5.6f}, 244000});
    EXPECT_EQ(Kestrio_get_MonoMode(h), S_OK);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, 0x59595959u);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 1);
    EXPECT_EQ(Kestrio_put_Size(h, 640, 0), S_OK);
    EXPECT_EQ(Kestrio_put_Size(h, 640, 479), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_Size(h, 639, 480), E_INVALIDARG);
    // Nothing reaches the camera before a Start.
    EXPECT_TRUE(camera_->requests().empty());
    void *internal = nullptr;
    ASSERT_EQ(CameraFromHandle(h)->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
    auto *frameRates = static_cast<IKestrioInternal *>(internal);
    EXPECT_EQ(frameRates->get_MaxFrameRate(), 90);
    frameRates->Release();
}

}  // namespace wyrdane10_camera_test
}  // namespace kestrio::test
