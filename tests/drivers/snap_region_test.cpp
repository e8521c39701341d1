// A still from the preview asked for right after a region change is a frame of the new region,
// not one read before the change, on the two-resolution cameras whose binned readout streams
// with a region (Yvarin04 and Zorvell17: 816 x 680).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivers/registry.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace snap_region_test {

struct RegionRow {
    const char *model;
    uint16_t productId;
    std::shared_ptr<sim::SimController> (*make)();
};

constexpr uint8_t kLongForm = 1;

const RegionRow kRows[] = {
    {"Yvarin04", ids::kYvarin04, [] { return sim::MakeYvarin04Camera(kLongForm).controller; }},
    {"Zorvell17", ids::kZorvell17, [] { return sim::MakeZorvell17Camera().controller; }},
};

struct Region {
    unsigned x, y, width, height;
};

// Each differs in size from the one before: a still of the previous region shows.
constexpr Region kRegions[] = {
    {16, 16, 400, 300}, {0, 0, 816, 680}, {200, 100, 320, 240}, {0, 0, 800, 600},
    {16, 16, 400, 300}, {200, 100, 320, 240},
};

class SnapRegion : public SimCameraTest {};

TEST_F(SnapRegion, AStillAfterAPutRoiHasTheNewRegion)
{
    for (const RegionRow &row : kRows) {
        SCOPED_TRACE(row.model);
        const ModelTableRow *table = LibraryModelTable().FindByProductId(row.productId);
        ASSERT_NE(table, nullptr);
        CameraHandle camera = OpenPresented(row.make(), table->model->name, table->model->flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        unsigned range[3] = {};
        ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoTime(h, range[0]), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        size_t stills = 0;
        for (const Region &r : kRegions) {
            SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
            ASSERT_EQ(Kestrio_put_Roi(h, r.x, r.y, r.width, r.height), S_OK);
            ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
            stills++;
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= stills; }));
            std::vector<uint8_t> still(Rgb24ImageBytes(816, 680));
            unsigned width = 0, height = 0;
            ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
            EXPECT_EQ(width, r.width);
            EXPECT_EQ(height, r.height);
            // The preview images the host does not pull must not hold the stream up.
            ASSERT_EQ(Kestrio_Flush(h), S_OK);
        }
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

}  // namespace snap_region_test
}  // namespace kestrio::test
