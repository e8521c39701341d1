// Simulated Brannoc04 and Dervale01 through the exported functions: images at the reduced
// resolutions with stills from the preview, and what each board reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fixture.h"

namespace kestrio::test {
namespace {

class PagedSxgaCamera : public SimCameraTest {
protected:
    CameraHandle Open(const std::string &name)
    {
        return OpenPresented(name == "Brannoc04" ? sim::MakeBrannoc04() : sim::MakeDervale01(), name, 0x01);
    }
};

TEST_F(PagedSxgaCamera, StreamsTheReducedResolutionsWithStillsFromThePreview)
{
    struct Case {
        const char *name;
        unsigned index, width, height;
    } const cases[] = {{"Brannoc04", 2, 320, 256}, {"Dervale01", 1, 640, 512}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.name);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        std::vector<uint8_t> image(size_t{c.width} * 3 * c.height);
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), E_NOTIMPL);
        ASSERT_EQ(Kestrio_Snap(h, c.index), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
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
        ExpectModelConstants(h, {{140, 2000000, 44000}, {100, 300, 100}, {3.6f, 7.2f, 14.4f}});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), c.maxSpeed);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, c.maxSpeed);
        EXPECT_EQ(Kestrio_put_Size(h, 640, 0), S_OK);
        EXPECT_EQ(Kestrio_put_Size(h, 640, 480), E_INVALIDARG);
    }
}

}  // namespace
}  // namespace kestrio::test
