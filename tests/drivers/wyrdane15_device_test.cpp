// Wyrdane15's device object against a simulated CCD board: the trigger-count register as the
// driver leaves it (free run after a video-mode bring-up, nothing in a trigger mode, 0 at the
// stop, n for a trigger, every count after a 0), a trigger whose write fails reported, and a
// stop without a start sending nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/wyrdane15.h"

namespace kestrio::test {
namespace wyrdane15_device_test {

using drivers::CommUsbWyrdane15;
using drivers::FamilyDriver;

ModelRecord Wyrdane15Record()
{
    ModelRecord record{};
    record.name = "Holvane07    ";
    record.flags = ModelFlagCcdProgressive | ModelFlagMono | ModelFlagTriggerSoftware;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {640, 480};
    return record;
}

class Wyrdane15Device : public DeviceTest {
protected:
    FamilyDriver &Make()
    {
        board_ = sim::MakeWyrdane15Camera();
        return MakeDevice<CommUsbWyrdane15>(Wyrdane15Record(), board_.controller, 1, 0);
    }
    // The writes of FPGA register 10 and DMA clears since the last clearRequests: the count, or
    // -1 for a DMA clear.
    std::vector<int> TriggerTraffic()
    {
        std::vector<int> out;
        for (const auto &r : camera_->requests()) {
            if (r.request == wire::kFpgaWrite && r.index == 10)
                out.push_back(r.value);
            else if (r.request == wire::kDmaClear)
                out.push_back(-1);
        }
        return out;
    }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane15Device, TheTriggerCountAsTheDriverLeavesIt)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(TriggerTraffic(), (std::vector<int>{0, 0xFFFF}));
    EXPECT_EQ(board_.timingGenerator->registers().at(0x37), 0x20u);

    struct Step {
        const char *name;
        std::function<void()> act;
        std::vector<int> traffic;
    };
    const Step kSteps[] = {
        {"into trigger mode", [&] { device.SetTriggerMode(1); device.ApplyTriggerMode(); }, {0, 0, -1}},
        {"a trigger of 3", [&] { EXPECT_EQ(device.HardwareTrigger(3), S_OK); }, {0, 3}},
        {"back to video", [&] { device.SetTriggerMode(0); device.ApplyTriggerMode(); }, {0, 0xFFFF, -1}},
        {"the stop", [&] { device.StopCamera(); }, {0, 0}},
    };
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.name);
        camera_->clearRequests();
        step.act();
        EXPECT_EQ(TriggerTraffic(), step.traffic);
    }
    // A bring-up in trigger mode leaves the count alone.
    camera_->clearRequests();
    device.SetTriggerMode(1);
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_TRUE(TriggerTraffic().empty());
    device.StopCamera();
}

TEST_F(Wyrdane15Device, ATriggerWhoseWriteFailsIsReportedAndAStopWithoutAStartSendsNothing)
{
    FamilyDriver &device = Make();
    camera_->clearRequests();
    device.StopCamera();
    EXPECT_TRUE(camera_->requests().empty());
    EXPECT_EQ(device.HardwareTrigger(1), E_UNEXPECTED);  // the device is closed: not ready

    ASSERT_TRUE(device.OpenCamera(0));
    device.SetTriggerMode(1);
    camera_->failRequest(wire::kFpgaWrite, -EPIPE, 1);
    EXPECT_EQ(device.HardwareTrigger(2), E_FAIL);
    camera_->replyByte(wire::kFpgaWrite, 0, 2);
    EXPECT_EQ(device.HardwareTrigger(2), E_FAIL);
    EXPECT_EQ(device.HardwareTrigger(2), S_OK);
    device.StopCamera();
}

}  // namespace wyrdane15_device_test
}  // namespace kestrio::test
