// A simulated Zorvell09 through the exported functions: the binned readout's range without asking
// the device. Its streams, stills and constants: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace zorvell09_camera_test {

class Zorvell09Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell09Camera(revision);
        return OpenPresented(board_.controller, "Zorvell09", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

// Its constants: two_resolution_camera_test.cpp.
TEST_F(Zorvell09Camera, TheBinnedReadoutsRangeWithoutAskingTheDevice)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // The binned readout's range is the same on either board: known before any open, without
    // asking the device.
    camera_->clearRequests();
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 254u);
    EXPECT_EQ(range[1], 27649u);
    EXPECT_EQ(range[2], 27649u);
    EXPECT_TRUE(camera_->requests().empty());
}

}  // namespace zorvell09_camera_test
}  // namespace kestrio::test
