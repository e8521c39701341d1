// Simulated Fyllane01 and Brannoc03 through the exported functions: grey images of the whole
// sensor, and the constants of each board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fixture.h"

namespace kestrio::test {
namespace mono_sxga_camera_test {

// Opens a simulated board presented under the given name with flags 0x11; any name other than
// "Fyllane01" gets the Brannoc03 board.
class MonoSxgaCamera : public SimCameraTest {
protected:
    CameraHandle Open(const std::string &name)
    {
        return OpenPresented(name == "Fyllane01" ? sim::MakeFyllane01() : sim::MakeBrannoc03(), name, 0x11);
    }
};

TEST_F(MonoSxgaCamera, BothBoardsStreamGreyImagesOfTheWholeSensor)
{
    for (const char *name : {"Fyllane01", "Brannoc03"}) {
        SCOPED_TRACE(name);
        CameraHandle camera = Open(name);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        // Pulling waits for at least one image event, so PullImage has a frame to hand over.
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        // Sized for a 24-bit image of the whole 1280 x 1024 sensor, three bytes a pixel.
        std::vector<uint8_t> image(1280 * 3 * 1024);
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 1024u);
        // A grey pixel carries one value in every channel; only the first and third bytes of pixel
        // 5000 are compared.
        EXPECT_EQ(image[3 * 5000], image[3 * 5000 + 2]);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(MonoSxgaCamera, EachBoardReportsItsRanges)
{
    struct Case {
        const char *name;
        unsigned maxExposure;
        uint32_t frameDeadlineMs;
    } const cases[] = {{"Fyllane01", 128961, 4128}, {"Brannoc03", 500000, 4500}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.name);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        // Only the exposure range's top and the frame deadline differ between the boards; the gain
        // range and the other constants are shared.
        ExpectModelConstants(h, {{96, c.maxExposure, 6400}, {100, 300, 100}, {5.2f}, c.frameDeadlineMs});
        EXPECT_EQ(Kestrio_put_ExpoTime(h, c.maxExposure), S_OK);
        // The range's top is inclusive: one microsecond past it is refused with E_INVALIDARG.
        EXPECT_EQ(Kestrio_put_ExpoTime(h, c.maxExposure + 1), E_INVALIDARG);
        EXPECT_EQ(Kestrio_get_MonoMode(h), S_OK);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 1);
    }
}

}  // namespace mono_sxga_camera_test
}  // namespace kestrio::test
