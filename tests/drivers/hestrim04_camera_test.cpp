// A simulated Hestrim04 ("Fostrel03 ") through the exported functions: images at each
// resolution with stills from the preview, and the answers of a model without stills at another
// resolution, light-frequency setting or colour matrix of its own.
#include <gtest/gtest.h>


#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace hestrim04_camera_test {

class Hestrim04Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeHestrim04(), "Fostrel03 ", 0x201); }
};

TEST_F(Hestrim04Camera, StreamsEachResolutionWithStillsFromThePreview)
{
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    StreamWithPreviewStill(camera.get(), 1);
    StreamWithPreviewStill(camera.get(), 0);
}

TEST_F(Hestrim04Camera, AnswersWithItsConstantsAndWithoutWhatItLacks)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{400, 15000000, 85000}, {100, 800, 100}, {2.2f, 4.4f}, 19000});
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

}  // namespace hestrim04_camera_test
}  // namespace kestrio::test
