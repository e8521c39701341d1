// Zorvell09's device object against its simulated board: frames that lose their fields' extra
// bytes are no frames, and the next whole one is found again. Its frames:
// two_resolution_device_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace zorvell09_device_test {

using drivers::CommUsbZorvell09;
using drivers::FamilyDriver;

class Zorvell09Device : public DeviceTest {
protected:
    sim::CcdCamera board_;
};

TEST_F(Zorvell09Device, FramesWithoutTheirFieldsExtraBytesAreNoFrames)
{
    board_ = sim::MakeZorvell09Camera(1);
    FamilyDriver &device = MakeDevice<CommUsbZorvell09>(TwoResolutionRecord(kZorvell09), board_.controller, 1, 0);
    ASSERT_TRUE(device.OpenCamera(0));
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(2592 * 1944);
    {
        // Up to four frames of 5 MB a read, put together by the simulated board: no load may let
        // the deadline pass first.
        ClockSpeedScope patient(kPatientClock);
        // The fields' extra bytes lost: every frame fails at its second field's end; the full
        // readout starts a frame again three times, then gives none.
        board_.frames->dropExtraBytes(true);
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2592, 1944, readEnable, true), 0);
        // Whole frames again: the next read finds its way back to a frame's start within its
        // restarts.
        board_.frames->dropExtraBytes(false);
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 2592, 1944, readEnable, true), 1);
    }
    for (uint32_t row = 0; row < 1944; row += 7)
        ASSERT_EQ(uint32_t{frame[size_t{row} * 2592]} << 8 | frame[size_t{row} * 2592 + 1], row) << row;
    device.StopCamera();
}

}  // namespace zorvell09_device_test
}  // namespace kestrio::test
