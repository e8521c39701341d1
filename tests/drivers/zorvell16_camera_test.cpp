// A simulated Zorvell16 through the exported functions, picked by its product ID (its row shows
// Zorvell08's name): its second readout's ratio. Its streams, stills and constants:
// two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell16_camera_test {

class Zorvell16Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell16Camera();
        return OpenPresented(board_.controller, "Zorvell08", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

// Its constants: two_resolution_camera_test.cpp.
TEST_F(Zorvell16Camera, TheSecondReadoutIsHalfTheFullOne)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    int num = 0, den = 0;
    ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 1, &num, &den), S_OK);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(den, 1);
}

}  // namespace zorvell16_camera_test
}  // namespace kestrio::test
