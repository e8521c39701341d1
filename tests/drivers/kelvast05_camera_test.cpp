// A simulated Kelvast05 through the exported functions: streamed at each resolution with a
// still at another on the first board, the variant board on both ports, and its constants.
#include <gtest/gtest.h>

#include "camera_fixture.h"

namespace kestrio::test {
namespace {

class Kelvast05Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, bool variant)
    {
        return OpenRow(sim::MakeKelvast05(usb2Port, variant), "Kelvast05", usb2Port);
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

TEST_F(Kelvast05Camera, ReportsTheModelsRangesAndPixelSizes)
{
    CameraHandle camera = Open(false, false);
    ASSERT_NE(camera, nullptr);
    ExpectModelConstants(camera.get(), {{100, 2000000, 85000}, {100, 300, 100}, {1.4f, 2.8f, 5.6f}});
}

}  // namespace
}  // namespace kestrio::test
