// A simulated Wyrdane07 through the exported functions: enumerated under its display string,
// streamed in push and pull mode as woven frames, pulled out mid-stream, and the constants of a
// monochrome interlaced model.
#include <gtest/gtest.h>

#include <vector>

#include "api/clock.h"
#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace wyrdane07_camera_test {

class Wyrdane07Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeWyrdane07Camera();
        return OpenPresented(board_.controller, "Holvane03    ", ModelFlagCcdInterlaced | ModelFlagMono);
    }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane07Camera, StreamsGreyImagesInPullModeAndStops)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 2; }));
    std::vector<uint8_t> image(748 * 3 * 578);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 748u);
    EXPECT_EQ(height, 578u);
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

TEST_F(Wyrdane07Camera, StreamsInPushMode)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectPushModeImages(h, 748, 578);
}

TEST_F(Wyrdane07Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Wyrdane07Camera, AnswersAsAMonochromeInterlacedModel)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{203, 3600000000u, 50000}, {100, 500, 100}, {}, 7208000});
    float x = 0, y = 0;
    ASSERT_EQ(Kestrio_get_PixelSize(h, 0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 8.6f);
    EXPECT_FLOAT_EQ(y, 8.3f);
    EXPECT_EQ(Kestrio_get_MonoMode(h), S_OK);
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    EXPECT_EQ(Kestrio_put_Size(h, 748, 578), S_OK);
}

// A camera that stops sending during an hour's exposure is reported by the no-frame limit
// (twice the longest exposure and 2 s: 7202 s, about 1.5 s of real time at this clock).
TEST_F(Wyrdane07Camera, SilenceDuringAnHoursExposureIsReportedByTheNoFrameLimit)
{
    ClockSpeedScope fast(5000);
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    camera_->holdAfter(0);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 3600000000u), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    const uint64_t startedAt = ClockNowMs();
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
    EXPECT_GE(ClockNowMs() - startedAt, 7202000u);  // the limit ended it, not something sooner
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventImage), 0u);
}

}  // namespace wyrdane07_camera_test
}  // namespace kestrio::test

