// A simulated Zorvell08 through the exported functions: a still at the full readout that cannot
// be rendered in that readout's order fails; one range for either readout, asked without the
// device. Its streams, stills and constants: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "two_resolution_models.h"
#include "engine/image.h"
#include "refused_arrays.h"

namespace kestrio::test {
namespace zorvell08_camera_test {

class Zorvell08Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell08Camera(revision);
        return OpenPresented(board_.controller, "Zorvell08", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

// The binned preview's engine context needs a working frame of the binned readout's size; without
// it the preview still streams (unprocessed), but a still at the full readout has no context to
// be rendered in its own order. The host is told it failed (an error event, no still), not handed
// the raw frame as a still; the next Start has its context and its still again.
TEST_F(Zorvell08Camera, AStillWithoutAContextToRenderItFailsAndTheNextStartHasOne)
{
    CameraHandle camera = Open(kLongForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events, again;
    StopStreamOnExit stop{h};
    {
        FailArrayAllocations refuse(engine::DibStride(2560) * 960);
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_GE(refuse.Refused(), 1u);
    }
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] {
        return events.CountLocked(EventError) >= 1 || events.CountLocked(EventStillImage) >= 1;
    }));
    EXPECT_EQ(events.Count(EventError), 1u);
    EXPECT_EQ(events.Count(EventStillImage), 0u);
    std::vector<uint8_t> still(Rgb24ImageBytes(2560, 1920));
    unsigned width = 0, height = 0;
    EXPECT_NE(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);

    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &again), S_OK);
    ASSERT_TRUE(again.WaitUntil([&] { return again.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(again.WaitUntil([&] { return again.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 2560u);
    EXPECT_EQ(again.Count(EventError), 0u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

// Its constants: two_resolution_camera_test.cpp.
TEST_F(Zorvell08Camera, OneRangeForEitherReadoutAskedWithoutTheDevice)
{
    CameraHandle camera = Open(kLongForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    // The range holds for either readout and board; asking for it sends nothing.
    camera_->clearRequests();
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[1], 103000u);
    EXPECT_TRUE(camera_->requests().empty());
}

}  // namespace zorvell08_camera_test
}  // namespace kestrio::test
