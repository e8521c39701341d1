// Nolvarn07's device object against a simulated camera on either port: the bring-up with the
// board streaming first, the FPGA's line code, line lengths by port, resolution and mode, the
// speed's multiplier, exposure rows with the line doubled beyond the row register, the gain
// codes, the still switch, the pending bin/skip change, recovery after a hardware event, and
// the frames of each resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "driver_fixture.h"
#include "drivers/cmos16/nolvarn07.h"

namespace kestrio::test {
namespace nolvarn07_device_test {

using drivers::CommUsbNolvarn07;
using drivers::FamilyDriver;

struct Window {
    uint16_t xEnd, yEnd, width, height, readMode, frameLength;
};
// Index 0's window; its 4100 columns and 3286 rows are what the device writes, while the open
// table gives 4096 x 3286.
constexpr Window kFull{4385, 3317, 4100, 3286, 0x0241, 3432};
// Index 1 in mode 1, as written when the still test returns from index 0.
constexpr Window kHalfSkipped{4383, 3317, 2052, 1644, 0x02C3, 1844};
// Index 2 in mode 0, as written at open on the USB2 row and by the pending mode change.
constexpr Window kQuarterBinned{4379, 3313, 1028, 822, 0x07C7, 1000};

// Under its own hold: the window with the sensor's two extra columns on each side.
SensorWrites WindowWrites(const Window &w)
{
    return {{0x0104, 0x0100}, {0x0344, 286},       {0x0348, w.xEnd},   {0x0346, 32},
            {0x034A, w.yEnd}, {0x0400, 0},         {0x0404, 16},       {0x034C, w.width},
            {0x034E, w.height}, {0x3040, w.readMode}, {0x300A, w.frameLength}, {0x0104, 0}};
}

// A speed: the multiplier under standby, then the exposure it gives.
SensorWrites SpeedWrites(uint16_t multiplier, uint16_t rows)
{
    // The still test shows the same four writes with multiplier 42 for speed 0, so each speed
    // change ends with the row count recomputed for the new clock.
    return {{0x0100, 0}, {0x0306, multiplier}, {0x0100, 0x0100}, {0x3012, rows}};
}

// Reset and start-up writes, then the clocks under hold with multiplier 42 for both opens shown,
// then the window, the line length and the final 0x301A write; callers append the speed and gain
// writes themselves.
SensorWrites BringUpWrites(const Window &w, uint16_t lineLength)
{
    return Concat({{{0x0103, 0x0100}, {0x0100, 0}, {0x31C6, 0x0002}, {0x0112, 0x0C0C}, {0x31C0, 0x06DB},
                    {0x0100, 0x0100}},
                   {{0x0100, 0}, {0x0104, 0x0100}, {0x0300, 4}, {0x0302, 1}, {0x0308, 12}, {0x030A, 1}, {0x0304, 8},
                    {0x0306, 42}, {0x0104, 0}},
                   WindowWrites(w), {{0x300C, lineLength}, {0x301A, 0x001C}}});
}

class Nolvarn07Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port, uint16_t speed, int mode)
    {
        // The three-resolution table is 4096x3286, 2048x1644 and 1024x822, and the name carries
        // the USB2.0 suffix only on the USB2 row.
        return MakeDevice<CommUsbNolvarn07>(
            FamilyRecord(usb2Port ? "Nolvarn07(USB2.0)" : "Nolvarn07", usb2Port, {{4096, 3286}, {2048, 1644}, {1024, 822}}),
            sim::MakeNolvarn07(usb2Port), speed, mode);
    }
    FamilyDriver &Open(bool usb2Port, unsigned index, uint16_t speed, int mode)
    {
        // Make followed by an open at the given index, for tests that do not check the open's own
        // writes.
        return OpenAt(Make(usb2Port, speed, mode), index);
    }
};

TEST_F(Nolvarn07Device, OpenStartsTheBoardThenBringsUpTheSensor)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        uint16_t speed;
        int mode;
        SensorWrites expected;
        uint16_t lineCode;
    } const cases[] = {
        // 85 ms at 120 clocks per us less 1340 over 4500: 2266 rows.
        {false, 0, 2, 1,
         Concat({BringUpWrites(kFull, 4500), SpeedWrites(80, 2266), {{0x3012, 2266}}, GainWrites(0x10AE, 0x10B4, 0x1124)}),
         1022},
        {true, 2, 3, 0,
         Concat({BringUpWrites(kQuarterBinned, 3600), SpeedWrites(100, 3541), {{0x3012, 3541}},
                 GainWrites(0x10AE, 0x10B4, 0x1124)}),
         254},
    };
    // For the USB2 case, speed 3's multiplier 100 fits 150 clocks per us: 85,000 x 150 less 1340
    // is 12,748,660 clocks, and over the 3600 line that gives 3541 rows, written again after the
    // speed writes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port);
        FamilyDriver &device = Make(c.usb2Port, c.speed, c.mode);
        ASSERT_TRUE(device.OpenCamera(c.index));
        // The whole sequence must match, so any added, dropped or reordered register write during
        // open fails the case.
        EXPECT_EQ(Writes(), c.expected);
        EXPECT_EQ(camera_->fpgaRegisters().at(0), c.lineCode);
        // The board streams before the sensor: no idle cycle on this board.
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{wire::kStateStreaming}));
        camera_->clearSensorWrites();
        device.StopCamera();
        // Stopping writes only standby to the sensor, and then the board's state ends at stopped.
        EXPECT_EQ(Writes(), (SensorWrites{{0x0100, 0}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    }
}

TEST_F(Nolvarn07Device, LineLengthFollowsPortResolutionAndMode)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int mode;
        uint16_t lineLength, lineCode;
    } const cases[] = {
        {false, 0, 1, 4500, 1022}, {true, 0, 1, 11500, 1022}, {false, 1, 1, 2500, 510}, {false, 1, 0, 3000, 510},
        {true, 1, 0, 6000, 510},   {false, 2, 1, 1800, 254},  {false, 2, 0, 3600, 254}, {true, 2, 1, 2500, 254},
        {true, 2, 0, 3600, 254},   {false, 0, 0, 4500, 1022}, {true, 0, 0, 11500, 1022}, {true, 1, 1, 6000, 510},
    };
    for (const Case &c : cases) {
        // The trace packs port, index and mode into one number, e.g. 112 for USB2, index 1, mode
        // 1.
        SCOPED_TRACE(c.usb2Port * 100 + c.index * 10 + c.mode);
        FamilyDriver &device = OpenedFor({c.usb2Port, c.mode}, [&]() -> FamilyDriver & { return Open(c.usb2Port, 0, 2, c.mode); });
        // A still switch writes the line length of its resolution first.
        device.SwitchResolution(c.index == 0 ? 1 : 0, false);
        camera_->clearSensorWrites();
        device.SwitchResolution(c.index, false);
        const SensorWrites writes = Writes();
        ASSERT_FALSE(writes.empty());
        // Only the first write is checked: index 0 gives 4500 on USB3 and 11500 on USB2 in both
        // modes, while indexes 1 and 2 differ by mode on USB3 (2500/3000, 1800/3600) and index 2
        // also on USB2 (2500/3600).
        EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x300C, c.lineLength}));
        // The line code follows the resolution alone: 1022, 510 and 254 for indexes 0, 1 and 2 on
        // either port and mode.
        EXPECT_EQ(camera_->fpgaRegisters().at(0), c.lineCode);
    }
}

TEST_F(Nolvarn07Device, ExposureRowsClampAndDoubleTheLineBeyondTheRegister)
{
    // Speed 3, index 0, mode 1: the expected rows fit 150 clocks per us less 1340, over the 4500
    // line.
    FamilyDriver &device = Open(false, 0, 3, 1);
    struct Case {
        uint32_t us;
        SensorWrites expected;
    } const cases[] = {
        {50, {{0x3012, 3}}},                               // as 100 us: 13,660 clocks over 4500
        {100, {{0x3012, 3}}},
        {2000000, {{0x300C, 9000}, {0x3012, 33333}}},       // 66,666 rows halved
        {3000000, {{0x3012, 33333}}},                       // as 2 s, on the line already written
        {85000, {{0x300C, 4500}, {0x3012, 2833}}},
    };
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.ApplyExposure(c.us);
        // 85,000 us gives 12,748,660 clocks and 2833 rows, which fit, so the 4500 line is written
        // back before the rows; the 3 s case writes no line because the doubled one is still in
        // place.
        EXPECT_EQ(Writes(), c.expected) << c.us;
    }
    // A still switch writes the base line again; the next long exposure doubles it again.
    device.ApplyExposure(2000000);
    device.SwitchResolution(1, true);
    camera_->clearSensorWrites();
    device.SwitchResolution(0, false);
    // Although the last exposure left a doubled line, the return to index 0 starts with the 4500
    // base line.
    EXPECT_EQ(Writes().front(), (std::pair<uint16_t, uint16_t>{0x300C, 4500}));
    camera_->clearSensorWrites();
    device.ApplyExposure(2000000);
    // The doubled line is written again, because the still switch replaced it with the base line.
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 9000}, {0x3012, 33333}}));
}

TEST_F(Nolvarn07Device, GainCodesOfTheThreeChannels)
{
    FamilyDriver &device = Open(false, 0, 2, 1);
    ExpectGainWrites(device, {
        {100, 0x10AE, 0x10B4, 0x1124},
        {140, 0x1120, 0x1124, 0x1132},  // blue from 160, not 161
        {300, 0x11A2, 0x11A7, 0x11B6},
    });
    struct Code {
        uint32_t input;
        uint16_t code;
    } const codes[] = {{68, 0x103E}, {69, 0x103F}, {70, 0x1080 + 32}, {137, 0x1080 + 63}, {139, 0x1100 + 31},
                       {547, 0x1180 + 62}, {548, 0x1180 + 63}, {1095, 0x1200 + 62}, {1096, 0x1200 + 63}, {1097, 0x105C}};
    // The inputs bracket each point where the code moves to a new base: 69 to 70, 137 to 139, 547
    // to 548 and 1096 to 1097.
    for (const Code &c : codes)
        EXPECT_EQ(drivers::cmos16::Nolvarn07GainCode(c.input), c.code) << c.input;
}

TEST_F(Nolvarn07Device, StillRunsAtSpeedZerosClockAndTheReturnRestoresTheSpeed)
{
    // Index 1, speed 2, mode 1.
    FamilyDriver &device = Open(false, 1, 2, 1);
    device.SwitchResolution(0, true);
    // The still writes the 4500 line, then speed 0's multiplier 42: 85,000 us at 63 clocks per us
    // less 1340 gives 5,353,660 clocks, 1189 rows over 4500. Then comes the full window, with no
    // second row write and no gain writes.
    EXPECT_EQ(Writes(), Concat({{{0x300C, 4500}}, {{0x0100, 0}, {0x0306, 42}, {0x0100, 0x0100}, {0x3012, 1189}},
                                WindowWrites(kFull), {{0x301A, 0x001C}}}));
    // Speed() still reports 2 because the still's speed 0 is not recorded as the device's speed.
    EXPECT_EQ(device.Speed(), 2);
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    // The return puts index 1's 2500 line first and restores multiplier 80: 10,198,660 clocks over
    // 2500 give 4079 rows, followed by the half skipped window.
    EXPECT_EQ(Writes(), Concat({{{0x300C, 2500}}, SpeedWrites(80, 4079), WindowWrites(kHalfSkipped), {{0x301A, 0x001C}}}));
}

TEST_F(Nolvarn07Device, ModeChangeAtAReducedResolutionIsAppliedAtTheNextFrame)
{
    FamilyDriver &device = Open(false, 2, 2, 1);
    device.SetMode(3);
    device.OnFrame();
    // Setting mode 3 at index 2 writes nothing at the next frame.
    EXPECT_TRUE(Writes().empty());
    device.SetMode(0);
    device.OnFrame();
    // Mode 0 is applied at OnFrame under standby and hold: the binned quarter window, the 3600
    // line, then restart and 2832 rows, which is 10,198,660 clocks over 3600.
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}, {0x0104, 0x0100}}, WindowWrites(kQuarterBinned),
                                {{0x300C, 3600}, {0x0104, 0}, {0x0100, 0x0100}, {0x3012, 2832}}}));
    int count = 0;
    const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
    ASSERT_EQ(count, 3);
    // The defect table switches with the mode as well as the window.
    EXPECT_EQ(table[0].x, 20);  // table 3: the quarter resolution binned
}

TEST_F(Nolvarn07Device, HardwareEventReinitialisesTheSensorAndRestoresSpeedAndGain)
{
    FamilyDriver &device = Open(false, 0, 2, 1);
    device.RecoverFromError(0);
    device.RecoverFromError(-3);
    // Codes 0 and -3 leave the sensor alone; of the three codes, only -4 reinitialises it.
    EXPECT_TRUE(Writes().empty());
    device.RecoverFromError(-4);
    // The recovery replays the bring-up, speed 2's writes and the gain, without the extra row
    // write that open adds.
    EXPECT_EQ(Writes(), Concat({BringUpWrites(kFull, 4500), SpeedWrites(80, 2266), GainWrites(0x10AE, 0x10B4, 0x1124)}));
    // Closed, there is nothing to recover.
    device.StopCamera();
    camera_->clearSensorWrites();
    device.RecoverFromError(-4);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Nolvarn07Device, FramesAreTheTableSizeInTransfersOf32Lines)
{
    struct Case {
        bool usb2Port;
        unsigned index, width, height;
    } const cases[] = {
        {false, 0, 4096, 3286},  // 102 transfers of 131,072 bytes and one of 90,112
        {true, 2, 1024, 822},    // 25 of 32,768 and one of 22,528
    };
    // This buffer is larger than the biggest frame, 4096 x 3286 = 13,459,456 bytes, and it is
    // refilled with 0xEE so the byte after each frame shows the grab wrote no further.
    std::vector<uint8_t> frame(13464064);
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.index, 2, 1);
        device.SetDeviceState(wire::kStateStreaming);
        std::atomic<uint8_t> readEnable{1};
        std::fill(frame.begin(), frame.end(), 0xEE);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0) << c.width;
        }
        // The largest bulk read is 32 lines of the frame width: 131,072 bytes at 4096 and 32,768
        // at 1024.
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(c.width * 32));
        const uint32_t bytes = c.width * c.height;
        // The frame must match the last one the simulator sent, one below its frame counter.
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, bytes)) << c.width;
        EXPECT_EQ(frame[bytes], 0xEE);
        device.StopCamera();
    }
}

}  // namespace nolvarn07_device_test
}  // namespace kestrio::test
