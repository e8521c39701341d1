// Which models give the exposure notice of two setters, as a host tells them, on every product
// ID: Kestrio_put_AutoExpoEnable notifies on the models that take a light frequency
// (Kestrio_get_HZ answers S_OK there, E_NOTIMPL on the others), and Kestrio_put_Speed notifies
// while stopped but on the models that take a speed with the stream's next frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "drivers/registry.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace setter_notices_test {

// The product IDs whose speed waits for the stream's next frame: stopped, no notice.
const std::set<uint16_t> kSpeedAtTheNextFrame = {0x1141, 0x1143, 0x1144, 0x1145, 0x1181, 0x1182, 0x1183,
                                                 0x1184, 0x1186, 0x1187, 0x1188, 0x1189, 0x118A, 0x118B,
                                                 0x1211, 0x1215, 0x1226, 0x1227, 0x1228};

class SetterNotices : public SimCameraTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    static void OnExpo(void *ctx) { static_cast<SetterNotices *>(ctx)->notices_++; }
    static void OnData(const void *, const BITMAPINFOHEADER *, int, void *) {}
    std::atomic<int> notices_{0};
};

TEST_P(SetterNotices, AutomaticExposureNotifiesWithALightFrequencyAndASpeedNotifiesWhileStopped)
{
    const ModelTableRow *row = LibraryModelTable().FindByProductId(GetParam());
    ASSERT_NE(row, nullptr);
    auto controller =
        std::dynamic_pointer_cast<sim::SimController>(sim::MakeSimulatedCamera(ids::kVendorId, GetParam()));
    ASSERT_NE(controller, nullptr);
    CameraHandle camera = OpenPresented(controller, row->model->name, row->model->flags);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    int hz = 0;
    const bool lightFrequency = Kestrio_get_HZ(h, &hz) == S_OK;
    ASSERT_EQ(Kestrio_put_ExpoCallback(h, OnExpo, this), S_OK);
    ASSERT_EQ(Kestrio_StartPushMode(h, OnData, nullptr), S_OK);
    // The notices of a call come on its thread, from inside it.
    notices_ = 0;
    EXPECT_EQ(Kestrio_put_AutoExpoEnable(h, 1), S_OK);
    EXPECT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    EXPECT_EQ(notices_.load(), lightFrequency ? 2 : 0);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    if (Kestrio_get_MaxSpeed(h) > 0) {
        notices_ = 0;
        EXPECT_EQ(Kestrio_put_Speed(h, speed == 0 ? 1 : 0), S_OK);
        EXPECT_EQ(notices_.load(), kSpeedAtTheNextFrame.count(GetParam()) != 0 ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(ProductIds, SetterNotices, ::testing::ValuesIn(RegisteredProductIds()),
                         [](const ::testing::TestParamInfo<uint16_t> &info) {
                             char id[8];
                             std::snprintf(id, sizeof id, "%04x", info.param);
                             return std::string("Id") + id;
                         });

}  // namespace setter_notices_test
}  // namespace kestrio::test
