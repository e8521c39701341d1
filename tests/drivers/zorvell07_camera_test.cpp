// A simulated Zorvell07 through the exported functions: the exposure range follows the board the
// last open found, asking for it opens nothing, and the binned readout takes no raw start. Its
// streams, stills and constants: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace zorvell07_camera_test {

class Zorvell07Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell07Camera(revision);
        return OpenPresented(board_.controller, "Zorvell07", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

// Its constants (before any open the range the camera is built with): two_resolution_camera_test.cpp.
TEST_F(Zorvell07Camera, TheRangeIsTheBoardLastOpenedsAndNoRawStartAtTheBinnedReadout)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // The binned readout's raw frame (2048 x 240) is not its image: no raw start there.
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_INVALIDARG);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 0), S_OK);

    // A start tells the short-form board; its range then holds for each preview index, and
    // asking for it sends nothing to the stopped camera.
    {
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        EXPECT_EQ(Kestrio_get_Field(h), 1);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    camera_->clearRequests();
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 184u);
    EXPECT_EQ(range[1], 23000u);
    EXPECT_EQ(range[2], 23000u);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 178u);
    EXPECT_EQ(range[1], 77376u);
    EXPECT_EQ(range[2], 77376u);
    EXPECT_TRUE(camera_->requests().empty());
}

}  // namespace zorvell07_camera_test
}  // namespace kestrio::test
