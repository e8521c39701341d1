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
        return OpenPresented(sim::MakeKelvast05(usb2Port, variant), usb2Port ? "Kelvast05(USB2.0)" : "Kelvast05",
                             usb2Port ? 0x121u : 0x61u);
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
    unsigned minUs = 0, maxUs = 0, defUs = 0;
    ASSERT_EQ(Kestrio_get_ExpTimeRange(camera.get(), &minUs, &maxUs, &defUs), S_OK);
    EXPECT_EQ(minUs, 100u);
    EXPECT_EQ(maxUs, 2000000u);
    EXPECT_EQ(defUs, 85000u);
    const float expected[] = {1.4f, 2.8f, 5.6f};
    for (unsigned i = 0; i < 3; i++) {
        float x = 0, y = 0;
        ASSERT_EQ(Kestrio_get_PixelSize(camera.get(), i, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, expected[i]);
        EXPECT_FLOAT_EQ(y, expected[i]);
    }
}

}  // namespace
}  // namespace kestrio::test
