// A simulated Kelvast05 through the exported functions: streamed at each resolution with a
// still at another on the first board, the variant board on both ports, and its constants; and
// Nolvarn06, the same camera under its own IDs.
#include <gtest/gtest.h>

#include <utility>

#include "camera_fixture.h"

namespace kestrio::test {
namespace kelvast05_camera_test {

class Kelvast05Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, bool variant, const std::string &name = "Kelvast05")
    {
        auto camera =
            name == "Nolvarn06" ? sim::MakeNolvarn06(usb2Port, variant) : sim::MakeKelvast05(usb2Port, variant);
        return OpenRow(std::move(camera), name, usb2Port);
    }
};

TEST_F(Kelvast05Camera, StreamsEachResolutionWithAStillAtAnother)
{
    CameraHandle camera = Open(false, false);
    ASSERT_NE(camera, nullptr);
    struct Case {
        unsigned preview, still;
    } const cases[] = {{0, 2}, {1, 0}, {2, 1}};
    for (const Case &c : cases)
        StreamWithStill(camera.get(), c.preview, c.still);
}

TEST_F(Kelvast05Camera, VariantBoardDeliversTheTableSizeOnBothPorts)
{
    for (bool usb2Port : {false, true}) {
        CameraHandle camera = Open(usb2Port, true);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 1, 2);
        // The sensor read the wider window of the last resolution programmed, the preview's.
        EXPECT_EQ(camera_->sensorRegisters().at(0x034C), 2052);
        EXPECT_EQ(camera_->fpgaRegisters().at(0), 510);
    }
}

TEST_F(Kelvast05Camera, Nolvarn06StreamsOnEachBoard)
{
    for (bool variant : {false, true}) {
        CameraHandle camera = Open(false, variant, "Nolvarn06");
        ASSERT_NE(camera, nullptr) << variant;
        StreamWithStill(camera.get(), 2, 1);
        // The variant reads a window four columns wider, which its FPGA trims: 1028 / 4 - 3.
        EXPECT_EQ(camera_->sensorRegisters().at(0x034C), variant ? 1028 : 1024);
        EXPECT_EQ(camera_->fpgaRegisters().count(0), variant ? 1u : 0u);
    }
}

TEST_F(Kelvast05Camera, BothModelsReportTheSensorsRangesAndPixelSizes)
{
    for (const char *name : {"Kelvast05", "Nolvarn06"}) {
        CameraHandle camera = Open(false, false, name);
        ASSERT_NE(camera, nullptr) << name;
        ExpectModelConstants(camera.get(), {{100, 2000000, 85000}, {100, 300, 100}, {1.4f, 2.8f, 5.6f}, 6000});
    }
}

}  // namespace kelvast05_camera_test
}  // namespace kestrio::test
