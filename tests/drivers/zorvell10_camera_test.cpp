// A simulated Zorvell10 (shown as "Zorvell09") through the exported functions: its constants.
// Its streams and stills: two_resolution_camera_test.cpp.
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

TEST_F(Zorvell10Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{212, 60000000, 50000}, {100, 500, 100}, {2.775f, 11.1f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 3);
    EXPECT_EQ(FrameRate(h, 0), 5);
    EXPECT_EQ(FrameRate(h, 1), 30);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[1], 60000000u);
    unsigned fourcc = 0, bits = 0;
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
}

}  // namespace zorvell10_camera_test
}  // namespace kestrio::test
