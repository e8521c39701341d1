// Simulated Brannoc04 and Dervale01 through the exported functions: images at the reduced
// resolutions with stills from the preview, and what each board reports.
#include <gtest/gtest.h>

#include <string>

#include "camera_fixture.h"

namespace kestrio::test {
namespace paged_sxga_camera_test {

class PagedSxgaCamera : public SimCameraTest {
protected:
    CameraHandle Open(const std::string &name)
    {
        // Any name other than "Brannoc04" gets Dervale01's simulated board; both present flag word
        // 0x01.
        return OpenPresented(name == "Brannoc04" ? sim::MakeBrannoc04() : sim::MakeDervale01(), name, 0x01);
    }
};

TEST_F(PagedSxgaCamera, StreamsTheReducedResolutionsWithStillsFromThePreview)
{
    struct Case {
        const char *name;
        unsigned index;
    } const cases[] = {{"Brannoc04", 2}, {"Dervale01", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.name);
        ASSERT_NE(camera, nullptr);
        StreamWithPreviewStill(camera.get(), c.index);
    }
}

TEST_F(PagedSxgaCamera, EachBoardReportsItsConstantsAndSpeeds)
{
    struct Case {
        const char *name;
        int maxSpeed;
    } const cases[] = {{"Brannoc04", 1}, {"Dervale01", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.name);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        // Exposure from 140 us to 2 s with 44 ms as the default, gain 100 to 300, and pixel sizes
        // doubling as the resolution halves.
        ExpectModelConstants(h, {{140, 2000000, 44000}, {100, 300, 100}, {3.6f, 7.2f, 14.4f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), c.maxSpeed);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        // Each board starts at its fastest speed.
        EXPECT_EQ(speed, c.maxSpeed);
        EXPECT_EQ(Kestrio_put_Size(h, 640, 0), S_OK);
        // 640 x 480 matches no row; the board's 640-wide resolution is 640 x 512.
        EXPECT_EQ(Kestrio_put_Size(h, 640, 480), E_INVALIDARG);
    }
}

}  // namespace paged_sxga_camera_test
}  // namespace kestrio::test
