// A simulated Brannoc16 through the exported functions: streamed at each resolution with a
// still at the other, and the constants the model answers with.
#include <gtest/gtest.h>

#include "camera_fixture.h"

namespace kestrio::test {
namespace brannoc16_camera_test {

class Brannoc16Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeBrannoc16(), "Brannoc16", 0x01); }
};

TEST_F(Brannoc16Camera, StreamsEachResolutionWithAStillAtTheOther)
{
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    StreamWithStill(camera.get(), 0, 1);
    StreamWithStill(camera.get(), 1, 0);
}

TEST_F(Brannoc16Camera, ReportsItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{400, 2000000, 85000}, {100, 300, 100}, {3.75f, 7.5f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 4);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 4);
    EXPECT_EQ(Kestrio_put_Mode(h, 0), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_MonoMode(h), S_FALSE);
}

}  // namespace brannoc16_camera_test
}  // namespace kestrio::test
