// A simulated Brannoc01 through the exported functions: grey images and stills at its one
// resolution, and the answers of a monochrome model without still resolutions.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace brannoc01_camera_test {

class Brannoc01Camera : public SimCameraTest {
protected:
    // Presents the simulated board under the model name with flags 0x11 and opens it. The handle
    // can be null, so each test asserts it before use.
    CameraHandle Open() { return OpenPresented(sim::MakeBrannoc01(), "Brannoc01", 0x11); }
};

TEST_F(Brannoc01Camera, StreamsGreyImagesAndStillsOfItsOneResolution)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    // Sized for a 24-bit image of 1280 x 960. A row is 1280 * 3 = 3840 bytes, already a multiple
    // of 4, so the pull needs no row padding and the still can reuse the same buffer.
    std::vector<uint8_t> image(1280 * 3 * 960);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 960u);
    // Grey: every pixel's three bytes are equal.
    for (size_t i = 0; i < image.size(); i += 3 * 4099)
        EXPECT_TRUE(image[i] == image[i + 1] && image[i + 1] == image[i + 2]) << i;

    // With no still resolutions, index 1 is refused. 0xFFFFFFFF is accepted, and its still comes
    // back at the preview's 1280 x 960.
    EXPECT_EQ(Kestrio_Snap(h, 1), E_NOTIMPL);
    ASSERT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 960u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Brannoc01Camera, AnswersAsAMonochromeModelWithoutStills)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // The first group is the exposure range in microseconds: 96 to 2 s, with 6.4 ms as the
    // default, which the device test turns into rows.
    ExpectModelConstants(h, {{96, 2000000, 6400}, {100, 300, 100}, {3.75f}, 6000});
    EXPECT_EQ(Kestrio_get_MonoMode(h), S_OK);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, 0x59595959u);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 1);
    EXPECT_EQ(Kestrio_put_eSize(h, 1), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_Size(h, 640, 480), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_Size(h, 0, 960), S_OK);
    EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);

    KestrioImplBase *object = CameraFromHandle(h);
    // Filled with ones so that the zero check proves get_ColorMatrix wrote all nine entries, since
    // this monochrome model has no matrix.
    double matrix[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
    for (double value : matrix)
        EXPECT_EQ(value, 0.0);
    void *internal = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
    auto *frameRates = static_cast<IKestrioInternal *>(internal);
    EXPECT_EQ(frameRates->get_MaxFrameRate(), 15);
    // Index 3 lies past the one resolution, yet the reported rate stays 15, the same as the
    // overall maximum.
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(3), 15);
    frameRates->Release();
}

}  // namespace brannoc01_camera_test
}  // namespace kestrio::test
