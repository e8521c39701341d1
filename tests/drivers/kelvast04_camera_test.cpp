// A simulated Kelvast04 through the exported functions: streamed at each of its three
// resolutions with a still at another, on both ports, and its model constants.
#include <gtest/gtest.h>

#include "camera_fixture.h"

namespace kestrio::test {
namespace {

class Kelvast04Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port)
    {
        return OpenPresented(sim::MakeKelvast04(usb2Port), usb2Port ? "Kelvast04(USB2.0)" : "Kelvast04",
                             usb2Port ? 0x121u : 0x61u);
    }
};

TEST_F(Kelvast04Camera, StreamsEachResolutionWithAStillAtAnother)
{
    CameraHandle camera = Open(false);
    ASSERT_NE(camera, nullptr);
    struct Case {
        unsigned preview, still;
    } const cases[] = {{0, 2}, {1, 0}, {2, 1}};
    for (const Case &c : cases)
        StreamWithStill(camera.get(), c.preview, c.still);
}

TEST_F(Kelvast04Camera, UsbTwoRowStreamsTheSameFrames)
{
    CameraHandle camera = Open(true);
    ASSERT_NE(camera, nullptr);
    StreamWithStill(camera.get(), 2, 1);
    // The window is the USB3 row's; only the lines are longer.
    EXPECT_EQ(camera_->sensorRegisters().at(0x034E), 680);
    EXPECT_EQ(camera_->sensorRegisters().at(0x300C), 2100);
}

TEST_F(Kelvast04Camera, ReportsTheModelsRangesAndPixelSizes)
{
    CameraHandle camera = Open(false);
    ASSERT_NE(camera, nullptr);
    unsigned minUs = 0, maxUs = 0, defUs = 0;
    ASSERT_EQ(Kestrio_get_ExpTimeRange(camera.get(), &minUs, &maxUs, &defUs), S_OK);
    EXPECT_EQ(minUs, 100u);
    EXPECT_EQ(maxUs, 2000000u);
    EXPECT_EQ(defUs, 150000u);
    const float expected[] = {1.67f, 3.34f, 6.68f};
    for (unsigned i = 0; i < 3; i++) {
        float x = 0, y = 0;
        ASSERT_EQ(Kestrio_get_PixelSize(camera.get(), i, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, expected[i]);
        EXPECT_FLOAT_EQ(y, expected[i]);
    }
}

}  // namespace
}  // namespace kestrio::test
