// Zorvell17's device object against its simulated board: a still's switch waits for the board
// after it streams. Its frames, exposures and gain codes, and Zorvell18's:
// two_resolution_device_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "two_resolution_models.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace zorvell17_device_test {

using drivers::FamilyDriver;

class Zorvell17Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed)
    {
        board_ = sim::MakeZorvell17Camera();
        return MakeDevice<drivers::CommUsbZorvell17>(TwoResolutionRecord(kZorvell17), board_.controller, speed, 0);
    }
    sim::CcdCamera board_;
};

// A still's switch leaves the board streaming and waits 250 ms (450 ms at the slow speed)
// before the still's frame is read: the next request comes no sooner.
TEST_F(Zorvell17Device, AStillsSwitchWaitsForTheBoardAfterItStreams)
{
    for (const uint16_t speed : {uint16_t{1}, uint16_t{0}}) {
        SCOPED_TRACE(speed);
        FamilyDriver &device = Make(speed);
        ClockSpeedScope realTime(1);
        ASSERT_TRUE(device.OpenCamera(1));
        camera_->clearRequests();
        device.SwitchResolution(0, true);
        device.SetGain(100);
        const auto requests = camera_->requests();
        uint32_t streamingAt = 0;
        bool streaming = false;
        for (const auto &r : requests) {
            if (r.request == wire::kSetDeviceState && r.plainValue == wire::kStateStreaming) {
                streamingAt = r.timeMs;
                streaming = true;
            }
        }
        ASSERT_TRUE(streaming);
        ASSERT_FALSE(requests.empty());
        EXPECT_GE(requests.back().timeMs - streamingAt, speed == 1 ? 250u : 450u);
        device.StopCamera();
    }
}

}  // namespace zorvell17_device_test
}  // namespace kestrio::test
