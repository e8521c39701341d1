// A simulated Brannoc02 through the exported functions: images at each resolution with stills
// from the preview, and the model's constants.
#include <gtest/gtest.h>


#include "camera_fixture.h"

namespace kestrio::test {
namespace brannoc02_camera_test {

class Brannoc02Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeBrannoc02(), "Brannoc02", 0x01); }
};

TEST_F(Brannoc02Camera, StreamsEachResolutionWithStillsFromThePreview)
{
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    StreamWithPreviewStill(camera.get(), 1);
    StreamWithPreviewStill(camera.get(), 0);
}

TEST_F(Brannoc02Camera, ReportsItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{111, 192465, 40000}, {100, 300, 100}, {5.6f, 11.2f}, 4192});
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 110), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 192466), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 111), S_OK);
    EXPECT_EQ(Kestrio_put_HZ(h, 1), S_OK);
    EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
    float x = 0, y = 0;
    EXPECT_EQ(Kestrio_get_PixelSize(h, 2, &x, &y), E_INVALIDARG);
}

}  // namespace brannoc02_camera_test
}  // namespace kestrio::test
