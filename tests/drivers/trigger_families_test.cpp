// What every model's trigger shares, through the exported functions on each product ID: a trigger
// made from the start's own exposure notice gives its image, and so does a trigger whose frame a
// region change meets while the sensor exposes it or while it is read out, long exposures
// included. Each image has the region in force once Kestrio_put_Roi has returned. The families
// differ in who counts the frames (the board, or the camera's budget) and in who cuts the region
// (the sensor's window, or the library). The representative builds run one product ID of each
// family.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "camera_fixture.h"
#include "drivers/registry.h"
#include "trigger_host.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace trigger_families_test {

struct FamilyRow {
    uint16_t productId;
    bool pull;
};

// One product ID of each way of triggering and cutting the region.
constexpr uint16_t kFamilies[] = {
    0x118A,  // the frame-gate board (Hestrim07): one frame per trigger, the sensor's window
    0x1216,  // Tervash01: the FPGA counts the frames and cuts the window
    0x1334,  // Qestra01: a Sony FPGA board counting frames, the library's region
    0x1336,  // Rovask01: the same with a fan
    0x133C,  // Rovask04: a Sony FPGA board counting frames, the sensor's window
    0x1228,  // Fyllane06: the sensor's own trigger, its window, the board's buffer cleared
    0x1407,  // Deskorn01: an AD9928 CCD counting frames
    0x1403,  // Holvane07: an FX2 CCD whose FPGA counts frames
    0x1210,  // Brannoc06: the camera's frame budget, the library's region
    0x1211,  // Brannoc07: the camera's frame budget, the sensor's window
};

// The boards' pauses run this much faster, and long exposures faster still; a triggered frame has
// no deadline.
constexpr unsigned kClockSpeed = 5, kLongExposureClockSpeed = 100;
// Long enough, in real time, for a frame no trigger let through to come after the ones that were.
constexpr uint32_t kSettleRealMs = 300;

std::vector<FamilyRow> Rows()
{
    std::vector<FamilyRow> rows;
#ifdef KESTRIO_REPRESENTATIVE_DRIVER_TESTS
    for (uint16_t id : kFamilies)
        for (bool pull : {false, true})
            rows.push_back({id, pull});
#else
    // Every product ID in push mode; each family's also in pull mode.
    for (uint16_t id : RegisteredProductIds())
        rows.push_back({id, false});
    for (uint16_t id : kFamilies)
        rows.push_back({id, true});
#endif
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<FamilyRow> &info)
{
    std::string name = LibraryModelTable().FindByProductId(info.param.productId)->model->name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    char id[8];
    std::snprintf(id, sizeof id, "%04x", info.param.productId);
    return name + "_" + id + (info.param.pull ? "_Pull" : "_Push");
}

class TriggerFamilies : public SimCameraTest, public ::testing::WithParamInterface<FamilyRow> {
protected:
    CameraHandle OpenRow()
    {
        const ModelTableRow *row = LibraryModelTable().FindByProductId(GetParam().productId);
        auto controller = std::dynamic_pointer_cast<sim::SimController>(
            sim::MakeSimulatedCamera(ids::kVendorId, GetParam().productId));
        if (row == nullptr || controller == nullptr) {
            ADD_FAILURE() << "no simulated camera";
            return nullptr;
        }
        return OpenPresented(controller, row->model->name, row->model->flags);
    }
};

// A region of the preview (w x h) that changes with n: half its size, even and at least 16
// pixels a side, at one of two places.
RECT RegionFor(unsigned width, unsigned height, unsigned n)
{
    const unsigned w = std::max(16u, width / 2 & ~15u), h = std::max(16u, height / 2 & ~15u);
    const unsigned x = n % 2 == 0 ? 0 : (width - w) / 2 & ~15u, y = n % 2 == 0 ? 16 : 0;
    return RECT{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                static_cast<int32_t>(y + h)};
}

TEST_P(TriggerFamilies, EachAcceptedTriggerGivesItsImageFromTheStartsNoticeAndAcrossRegionChanges)
{
    ClockSpeedScope fast(kClockSpeed);
    CameraHandle camera = OpenRow();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    unsigned expo[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &expo[0], &expo[1], &expo[2]), S_OK);
    EXPECT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, std::max(expo[0], 1000u)), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    int width = 0, height = 0;
    ASSERT_EQ(Kestrio_get_Size(h, &width, &height), S_OK);
    TriggeringHost host(h, GetParam().pull);
    StopStreamOnExit stop{h};

    // From the start's first exposure notice, on the starting thread, before the sensor is open.
    host.TriggerFromNextNoticeHere();
    {
        const Watchdog watchdog("a start whose notice triggers");
        ASSERT_EQ(host.Start(), S_OK);
    }
    EXPECT_TRUE(host.NoticeTriggered());
    EXPECT_EQ(host.Answers(), std::vector<HRESULT>{S_OK});
    host.ExpectAnImageForEachAcceptedTrigger(kSettleRealMs * kClockSpeed);
    EXPECT_EQ(host.LastSize(), (std::pair<unsigned, unsigned>(width, height)));

    // A region change while the triggered frame is exposed (the board holds it before its first
    // bytes) and while it is read out (after its first transfer), then at a long exposure.
    const struct {
        const char *moment;
        uint64_t transfersBefore;
        bool longExposure;
    } moments[] = {{"exposure", 0, false}, {"readout", 1, false}, {"long exposure", 0, true}, {"long readout", 1, true}};
    unsigned n = 0;
    for (const auto &m : moments) {
        SCOPED_TRACE(m.moment);
        const unsigned speed = m.longExposure ? kLongExposureClockSpeed : kClockSpeed;
        ClockSpeedScope clock(speed);
        if (m.longExposure) {
            ASSERT_EQ(Kestrio_put_ExpoTime(h, std::min(expo[1], 60000000u)), S_OK);
        }
        const RECT region = RegionFor(static_cast<unsigned>(width), static_cast<unsigned>(height), n++);
        camera_->holdAfter(m.transfersBefore);
        {
            const Watchdog watchdog("a trigger, then a region change while its frame is held");
            EXPECT_EQ(host.Trigger(), S_OK);
            EXPECT_TRUE(camera_->waitUntilHeld(static_cast<unsigned>(kWaitBound.count()) * 1000u * speed));
            EXPECT_EQ(Kestrio_put_Roi(h, static_cast<unsigned>(region.left), static_cast<unsigned>(region.top),
                                      static_cast<unsigned>(region.right - region.left),
                                      static_cast<unsigned>(region.bottom - region.top)),
                      S_OK);
        }
        camera_->resume();
        host.ExpectAnImageForEachAcceptedTrigger(kSettleRealMs * speed);
        EXPECT_EQ(host.LastSize(), (std::pair<unsigned, unsigned>(region.right - region.left, region.bottom - region.top)));
    }
    const Watchdog watchdog("the stop");
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

INSTANTIATE_TEST_SUITE_P(ProductIds, TriggerFamilies, ::testing::ValuesIn(Rows()), RowName);

}  // namespace trigger_families_test
}  // namespace kestrio::test
