// A simulated Brannoc02 through the exported functions: images at each resolution with stills
// from the preview, and the model's constants.
#include <gtest/gtest.h>

#include <vector>

#include "camera_fixture.h"

namespace kestrio::test {
namespace {

class Brannoc02Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeBrannoc02(), "Brannoc02", 0x01); }
};

TEST_F(Brannoc02Camera, StreamsEachResolutionWithStillsFromThePreview)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    struct Case {
        unsigned index, width, height;
    } const cases[] = {{1, 320, 240}, {0, 640, 480}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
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
        EXPECT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), c.index == 0 ? S_OK : E_NOTIMPL);
        ASSERT_EQ(Kestrio_Snap(h, c.index), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, c.width);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(Brannoc02Camera, ReportsItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{111, 192465, 40000}, {100, 300, 100}, {5.6f, 11.2f}});
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 110), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 192466), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 111), S_OK);
    EXPECT_EQ(Kestrio_put_HZ(h, 1), S_OK);
    EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
    float x = 0, y = 0;
    EXPECT_EQ(Kestrio_get_PixelSize(h, 2, &x, &y), E_INVALIDARG);
}

}  // namespace
}  // namespace kestrio::test
