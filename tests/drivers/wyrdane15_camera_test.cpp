// A simulated Wyrdane15 through the exported functions: streams in video mode, takes the
// software trigger mode while streaming, and Trigger(n) reaches the board's trigger-count
// register; video mode again leaves it running freely.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace wyrdane15_camera_test {

class Wyrdane15Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeWyrdane15Camera();
        return OpenPresented(board_.controller, "Holvane07    ",
                             ModelFlagCcdProgressive | ModelFlagMono | ModelFlagTriggerSoftware);
    }
    uint16_t TriggerCount() { return camera_->fpgaRegisters().at(10); }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane15Camera, TriggerCountsReachTheBoard)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // not started
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    EXPECT_EQ(TriggerCount(), 0xFFFF);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // video mode

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    EXPECT_EQ(TriggerCount(), 0);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    EXPECT_EQ(TriggerCount(), 3);

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    EXPECT_EQ(TriggerCount(), 0xFFFF);
    const size_t before = events.Count(EventImage);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) > before; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(TriggerCount(), 0);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
}

// The board sends only what the trigger count allows: nothing in trigger mode before a trigger,
// exactly n frames for Trigger(n) (also n equal to the last count), none after Trigger(0), and
// free run again in video mode. "Held" is the board refusing a waiting request with no frame
// left to send, so no later frame can come.
TEST_F(Wyrdane15Camera, SoftwareTriggerReleasesExactlyTheFramesAsked)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    std::vector<uint8_t> image(640 * 480 * 3);
    unsigned width = 0, height = 0;
    // Every frame released is pulled (the host keeps up with the triggers).
    const auto expectHeldAfter = [&](size_t images, int released) {
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= images; }));
        ASSERT_TRUE(camera_->waitUntilHeld(5000));
        EXPECT_EQ(camera_->framesAllowed(), 0);
        EXPECT_EQ(events.Count(EventImage), images);
        for (int i = 0; i < released; i++)
            ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK) << i;
        EXPECT_NE(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    };
    expectHeldAfter(0, 0);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    expectHeldAfter(3, 3);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    expectHeldAfter(6, 3);
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    expectHeldAfter(7, 1);
    ASSERT_EQ(Kestrio_Trigger(h, 0), S_OK);
    expectHeldAfter(7, 0);

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 10; }));
    EXPECT_EQ(camera_->framesAllowed(), 0xFFFF);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->framesAllowed(), 0);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Wyrdane15Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 0);
}

}  // namespace wyrdane15_camera_test
}  // namespace kestrio::test
