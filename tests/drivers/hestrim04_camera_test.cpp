// A simulated Hestrim04 ("Fostrel03 ") through the exported functions: images at each
// resolution with stills from the preview, and the answers of a model without stills at another
// resolution, light-frequency setting or colour matrix of its own.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace {

class Hestrim04Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeHestrim04(), "Fostrel03 ", 0x201); }
};

TEST_F(Hestrim04Camera, StreamsEachResolutionWithStillsFromThePreview)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    struct Case {
        unsigned index, width, height;
    } const cases[] = {{1, 1024, 768}, {0, 2048, 1536}};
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
        // Only the preview index takes a still; the stored still index is 0.
        EXPECT_EQ(Kestrio_Snap(h, 1 - c.index), E_NOTIMPL);
        EXPECT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), c.index == 0 ? S_OK : E_NOTIMPL);
        ASSERT_EQ(Kestrio_Snap(h, c.index), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, c.width);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(Hestrim04Camera, AnswersWithItsConstantsAndWithoutWhatItLacks)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{400, 15000000, 85000}, {100, 800, 100}, {2.2f, 4.4f}});
    EXPECT_EQ(Kestrio_put_ExpoAGain(h, 801), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 399), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_HZ(h, 0), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
    double matrix[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    KestrioImplBase *object = CameraFromHandle(h);
    ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
    for (double value : matrix)
        EXPECT_EQ(value, 0.0);
    void *internal = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
    auto *frameRates = static_cast<IKestrioInternal *>(internal);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(5), 38);
    frameRates->Release();
}

}  // namespace
}  // namespace kestrio::test
