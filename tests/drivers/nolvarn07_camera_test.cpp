// A simulated Nolvarn07 through the exported functions on either row: streamed with a still at
// another resolution, in push mode, unplugged, and the constants it answers with.
#include <gtest/gtest.h>

#include "camera_fixture.h"

namespace kestrio::test {
namespace nolvarn07_camera_test {

class Nolvarn07Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port) { return OpenRow(sim::MakeNolvarn07(usb2Port), "Nolvarn07", usb2Port); }
};

TEST_F(Nolvarn07Camera, StreamsOnEitherRow)
{
    CameraHandle usb3 = Open(false);
    ASSERT_NE(usb3, nullptr);
    StreamWithStill(usb3.get(), 2, 1);
    // The board's FPGA got the line code of the preview it streams last.
    EXPECT_EQ(camera_->fpgaRegisters().at(0), 254);

    CameraHandle usb2 = Open(true);
    ASSERT_NE(usb2, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(usb2.get(), 2), S_OK);
    ExpectPushModeImages(usb2.get(), 1024, 822);
    ExpectUnplugEndsThePullStream(usb2.get(), 1);
}

TEST_F(Nolvarn07Camera, ReportsItsConstants)
{
    for (bool usb2Port : {false, true}) {
        CameraHandle camera = Open(usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{100, 2000000, 85000}, {100, 300, 100}, {1.4f, 2.8f, 5.6f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 3);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 2);  // not the fastest: the model starts at speed 2
        unsigned index = 9;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 0u);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->get_MaxFrameRate(), 7);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(1), 22);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(7), 60);
        EXPECT_EQ(Kestrio_put_Size(h, 4096, 3288), E_INVALIDARG);
        ASSERT_EQ(Kestrio_put_Speed(h, 9), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 3);
    }
}

}  // namespace nolvarn07_camera_test
}  // namespace kestrio::test
