// Zorvell07's device object against its simulated boards, in either write form: a field cut
// short or a frame without its extra byte is no frame; the exposure, gain and readout range go
// to the registers of the board that is there. Its frames: two_resolution_device_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace zorvell07_device_test {

using drivers::CommUsbZorvell07;
using drivers::FamilyDriver;

class Zorvell07Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint8_t revision, uint16_t speed = 1)
    {
        board_ = sim::MakeZorvell07Camera(revision);
        return MakeDevice<CommUsbZorvell07>(TwoResolutionRecord(kZorvell07), board_.controller, speed, 0);
    }
    uint32_t Register(uint16_t reg) { return board_.timingGenerator->registers().at(reg); }
    sim::CcdCamera board_;
};

TEST_F(Zorvell07Device, AShortFieldOrAMissingExtraByteIsNoFrame)
{
    FamilyDriver &device = Make(kLongForm);
    ASSERT_TRUE(device.OpenCamera(0));
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(2048 * 1536);
    // Three chunks cut in one full read: two restarts, then no frame.
    const uint64_t next = camera_->transfersAnswered();
    camera_->shortTransferAt(next + 1);
    camera_->shortTransferAt(next + 3);
    camera_->shortTransferAt(next + 5);
    {
        // Each read ends by its restarts, not by a deadline that a loaded machine lets pass.
        ClockSpeedScope patient(kPatientClock);
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2048, 1536, readEnable, true), 0);
    }
    ExpectReadoutFrame(device, 2048, 1536);
    // Frames that lose the byte after the second field: each is started again, then no frame.
    board_.frames->dropExtraBytes(true);
    {
        ClockSpeedScope patient(kPatientClock);
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2048, 1536, readEnable, true), 0);
    }
    board_.frames->dropExtraBytes(false);
    device.StopCamera();

    // The binned readout allows one restart.
    ASSERT_TRUE(device.OpenCamera(1));
    const uint64_t binned = camera_->transfersAnswered();
    camera_->shortTransferAt(binned + 1);
    camera_->shortTransferAt(binned + 3);
    {
        ClockSpeedScope patient(kPatientClock);
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2048, 240, readEnable, true), 0);
    }
    ExpectReadoutFrame(device, 2048, 240);
    device.StopCamera();
}

TEST_F(Zorvell07Device, ExposureGainAndRangeGoToTheRegistersOfTheBoardThere)
{
    struct Case {
        uint8_t revision;
        unsigned index;
        uint32_t us;
        uint16_t gain;
        uint16_t frameRegister;  // 0: none written
        uint32_t frames;
        uint16_t lineRegister;
        uint32_t lines;
        uint16_t gainRegister;
        uint32_t code;
        uint32_t range[3];
    };
    // The worked examples at speed 1: the long-form board in frames and lines, the short-form
    // board in lines of one frame.
    const Case kCases[] = {
        {kLongForm, 0, 50000, 100, 99, 4096, 100, 192u << 12, 5, 224, {200, 60000000, 50000}},
        {kLongForm, 1, 50000, 500, 99, 4098, 100, 134u << 12, 5, 623, {200, 60000000, 50000}},
        {kShortForm, 0, 77376, 100, 0, 0, 99, 1u << 12, 1, 224, {178, 77376, 77376}},
        {kShortForm, 1, 23000, 500, 0, 0, 99, 134u << 12, 1, 623, {184, 23000, 23000}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << int{c.revision} << " " << c.index);
        FamilyDriver &device = Make(c.revision);
        // Before any open nothing tells the board: the range of the long-form board.
        EXPECT_EQ(device.Settings().expoRange()[1], 60000000u);
        ASSERT_TRUE(device.OpenCamera(c.index));
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(device.Settings().expoRange()[i], c.range[i]) << i;
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        device.SetGain(c.gain);
        std::vector<sim::TgWrite> expected;
        if (c.frameRegister != 0)
            expected.push_back({c.revision == kLongForm, c.frameRegister, c.frames});
        expected.push_back({c.revision == kLongForm, c.lineRegister, c.lines});
        expected.push_back({c.revision == kLongForm, c.gainRegister, c.code});
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); i++) {
            EXPECT_EQ(writes[i].longForm, expected[i].longForm) << i;
            EXPECT_EQ(writes[i].reg, expected[i].reg) << i;
            EXPECT_EQ(writes[i].value, expected[i].value) << i;
        }
        device.StopCamera();
        // The stopped camera keeps the board's range and sends nothing.
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        EXPECT_TRUE(board_.timingGenerator->writes().empty());
        EXPECT_EQ(device.Settings().expoRange()[1], c.range[1]);
    }
}

}  // namespace zorvell07_device_test
}  // namespace kestrio::test
