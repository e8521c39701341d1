// A simulated Zorvell11 through the exported functions: one range for both readouts, and raw
// output at the binned readout, whose window is its image. Its streams, stills and constants:
// two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace zorvell11_camera_test {

class Zorvell11Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell11Camera(revision);
        return OpenPresented(board_.controller, "Zorvell11", ModelFlagCcdProgressive);
    }
    sim::CcdCamera board_;
};

// Its constants and raw formats: two_resolution_camera_test.cpp.
TEST_F(Zorvell11Camera, OneRangeForBothReadoutsAndRawOutputOfTheBinnedWindow)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    // One range for both readouts and boards.
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 230u);
    EXPECT_EQ(range[1], 60000000u);
    EXPECT_EQ(range[2], 12000u);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    std::vector<uint8_t> raw(816 * 680);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, raw.data(), 8, &width, &height), S_OK);
    EXPECT_EQ(width, 816u);
    EXPECT_EQ(height, 680u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

}  // namespace zorvell11_camera_test
}  // namespace kestrio::test
