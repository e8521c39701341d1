// A simulated Zorvell10 (shown as "Zorvell09") through the exported functions: the binned
// readout's exposures up to 60 s. Its streams, stills and constants:
// two_resolution_camera_test.cpp.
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

// Its constants: two_resolution_camera_test.cpp.
TEST_F(Zorvell10Camera, TheBinnedReadoutTakesExposuresUpTo60Seconds)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[1], 60000000u);
}

}  // namespace zorvell10_camera_test
}  // namespace kestrio::test
