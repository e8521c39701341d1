// A simulated Dervale10 through the exported functions: it starts at its second readout, streams
// each readout with a still at another, and answers with its constants.
#include <gtest/gtest.h>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace dervale10_camera_test {

class Dervale10Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeDervale10(), "Dervale10", 0x01u); }
};

TEST_F(Dervale10Camera, StreamsEachReadoutWithAStillAtAnother)
{
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    StreamWithStill(camera.get(), 2, 0);
    StreamWithStill(camera.get(), 0, 1);
    StreamWithStill(camera.get(), 1, 2);
}

TEST_F(Dervale10Camera, StartsAtTheSecondReadoutAndReportsItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // Seeded with 9, outside the three readouts, so a get that left it untouched would fail the
    // check for 1.
    unsigned index = 9;
    ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
    EXPECT_EQ(index, 1u);
    ExpectModelConstants(h, {{244, 2700000, 94000}, {100, 400, 100}, {2.5f, 5.0f, 7.5f}, 12000});
    // The exposure maximum is read after moving to readout 0: the 8,000,000 expected below is
    // larger than the 2,700,000 given to ExpectModelConstants at readout 1.
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    unsigned maxUs = 0;
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, nullptr, &maxUs, nullptr), S_OK);
    EXPECT_EQ(maxUs, 8000000u);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 230);
    EXPECT_EQ(offset[2], 255);
    void *internal = nullptr;
    // The interface pointer obtained here is released at the end of the test.
    ASSERT_EQ(CameraFromHandle(h)->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
    auto *frameRates = static_cast<IKestrioInternal *>(internal);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(0), 13);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(1), 33);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(2), 45);
    // Index 7 lies past the three readouts and gets the same rate as the last one, 45.
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(7), 45);
    frameRates->Release();
}

}  // namespace dervale10_camera_test
}  // namespace kestrio::test
