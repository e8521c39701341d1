// A simulated Kelvast04 through the exported functions: streamed at each of its three
// resolutions with a still at another, on both ports, and its model constants; and Nolvarn05,
// the same camera under its own IDs.
#include <gtest/gtest.h>

#include "camera_fixture.h"

namespace kestrio::test {
namespace kelvast04_camera_test {

class Kelvast04Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, const std::string &name = "Kelvast04")
    {
        return OpenRow(name == "Nolvarn05" ? sim::MakeNolvarn05(usb2Port) : sim::MakeKelvast04(usb2Port), name,
                       usb2Port);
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

TEST_F(Kelvast04Camera, Nolvarn05StreamsOnBothPorts)
{
    for (bool usb2Port : {false, true}) {
        CameraHandle camera = Open(usb2Port, "Nolvarn05");
        ASSERT_NE(camera, nullptr) << usb2Port;
        StreamWithStill(camera.get(), 2, 1);
        EXPECT_EQ(camera_->sensorRegisters().at(0x300C), usb2Port ? 2100 : 1200);
    }
}

TEST_F(Kelvast04Camera, BothModelsReportTheSensorsRangesAndPixelSizes)
{
    for (const char *name : {"Kelvast04", "Nolvarn05"}) {
        CameraHandle camera = Open(false, name);
        ASSERT_NE(camera, nullptr) << name;
        ExpectModelConstants(camera.get(), {{100, 2000000, 150000}, {100, 300, 100}, {1.67f, 3.34f, 6.68f}, 6000});
    }
}

}  // namespace kelvast04_camera_test
}  // namespace kestrio::test
