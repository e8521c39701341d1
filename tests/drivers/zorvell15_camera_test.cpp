// A simulated Zorvell15 through the exported functions, picked by its product ID (its row shows
// Zorvell07's name): a speed asked for while streaming takes effect; no raw start nor raw still
// at the binned index; two speeds and no HZ. Its streams, stills and constants:
// two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell15_camera_test {

class Zorvell15Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell15Camera();
        return OpenPresented(board_.controller, "Zorvell07", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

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

// Its constants: two_resolution_camera_test.cpp.
TEST_F(Zorvell15Camera, TwoSpeedsNoHzAndNoRawStartAtTheBinnedReadout)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 1);
    EXPECT_EQ(Kestrio_put_HZ(h, 1), E_NOTIMPL);

    // The binned readout's raw frame (2048 x 240) is not its image.
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_INVALIDARG);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 0), S_OK);
}

}  // namespace zorvell15_camera_test
}  // namespace kestrio::test
