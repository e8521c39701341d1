// Sarvex01's device object against a simulated camera on either port: the board's processing
// registers and sample depth, the bring-up with the clock of port, resolution and depth, line
// lengths by port, depth and mode, exposure rows on that clock with the line doubled beyond the
// register, the gain codes, the depth switch while streaming, the still switch, recovery after
// a hardware event, the bin/skip mode through parameter groups, and 8-bit and 12-bit frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "driver_fixture.h"
#include "drivers/cmos16/sarvex01.h"

namespace kestrio::test {
namespace sarvex01_device_test {

using drivers::CommUsbSarvex01;
using drivers::FamilyDriver;

struct Window {
    uint16_t xEnd, yEnd, width, height, readMode, frameLength;
};
constexpr Window kFull{4385, 3317, 4100, 3286, 0x0241, 3432};
constexpr Window kHalfBinned{4383, 3317, 2052, 1644, 0x06C3, 1844};
constexpr Window kQuarterSkipped{4379, 3313, 1028, 822, 0x03C7, 1000};

// Standby, then the window under hold with the sensor's two extra columns on each side.
SensorWrites WindowWrites(const Window &w)
{
    return {{0x0100, 0},      {0x0104, 0x0100},   {0x0344, 286},          {0x0348, w.xEnd},
            {0x0346, 32},     {0x034A, w.yEnd},   {0x0400, 0},            {0x0404, 16},
            {0x034C, w.width}, {0x034E, w.height}, {0x3040, w.readMode}, {0x300A, w.frameLength},
            {0x0104, 0}};
}

SensorWrites BringUpWrites(uint16_t multiplier, const Window &w)
{
    return Concat({{{0x0103, 0x0100}, {0x0100, 0}, {0x31C6, 0x8006}, {0x0112, 0x0C0C}, {0x31C0, 0x06DB},
                    {0x3140, 0x2214}, {0x304A, 0x0010}},
                   {{0x0100, 0}, {0x0104, 0x0100}, {0x0300, 4}, {0x0302, 1}, {0x0308, 12}, {0x030A, 1}, {0x0304, 8},
                    {0x0306, multiplier}, {0x0104, 0}},
                   WindowWrites(w), {{0x301A, 0x001E}}});
}

class Sarvex01Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port, uint16_t speed, int mode)
    {
        ModelRecord record = FamilyRecord(usb2Port ? "Sarvex01(USB2.0)" : "Sarvex01", usb2Port,
                                          {{4096, 3286}, {2048, 1644}, {1024, 822}});
        record.flags |= ModelFlagBitDepth12 | ModelFlagIsp;
        return MakeDevice<CommUsbSarvex01>(record, sim::MakeSarvex01(usb2Port), speed, mode);
    }
    FamilyDriver &Open(bool usb2Port, unsigned index, uint16_t speed, int mode)
    {
        return OpenAt(Make(usb2Port, speed, mode), index);
    }
    static bool HighBitDepthOption(FamilyDriver &device)
    {
        int on = 0;
        PLHlper::EngineRef engine = device.Settings().Engine();
        if (engine)
            ImgEngine_get_HighBitDepth(engine.get(), &on);
        else
            ImgEngine16_get_HighBitDepth(engine.get16(), &on);
        return on != 0;
    }
};

TEST_F(Sarvex01Device, OpenSetsTheBoardAndBringsUpTheSensorAtThePortsDepth)
{
    struct Case {
        bool usb2Port;
        SensorWrites expected;
        uint16_t sampleDepth;
    } const cases[] = {
        // The USB3 row starts at 12 bits: multiplier 80, 120 clocks per us; 85 ms over 4500.
        {false,
         Concat({BringUpWrites(80, kFull), {{0x300C, 4500}, {0x3012, 2266}, {0x0100, 0}, {0x0100, 0x0100},
                                            {0x3012, 2266}},
                 GainWrites(0x1069, 0x1077, 0x2052)}),
         1},
        // A USB2 port starts at 8 bits: multiplier 40, 60 clocks per us over 6400.
        {true,
         Concat({BringUpWrites(40, kFull), {{0x300C, 6400}, {0x3012, 796}, {0x0100, 0}, {0x0100, 0x0100},
                                            {0x3012, 796}},
                 GainWrites(0x1069, 0x1077, 0x2052)}),
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port);
        FamilyDriver &device = Make(c.usb2Port, 3, 1);
        EXPECT_EQ(HighBitDepthOption(device), !c.usb2Port);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), c.expected);
        EXPECT_EQ(device.HighBitDepth(), !c.usb2Port);
        const auto fpga = camera_->fpgaRegisters();
        EXPECT_EQ(fpga.at(0), 1022);
        EXPECT_EQ(fpga.at(0x200), c.sampleDepth);
        for (uint16_t reg : {2, 3, 6})
            EXPECT_EQ(fpga.at(reg), 1) << reg;
        EXPECT_EQ(fpga.at(4), 0);
        EXPECT_EQ(fpga.at(5), 2);
        // The engine's colour matrix reached the board, each row summing to 512 so grey stays
        // grey. By hand: rows 2 and 3 of the model matrix divided by their sums, each entry
        // times 16384 truncated (rows sum 16372, 16384, 16384), times 512 / row sum rounded to
        // nearest; row 1 rounds to 1060 - 485 - 62 = 513 and its entry rounded furthest up
        // (-485.46) gives the one back.
        const int kMatrix[9] = {1060, -486, -62, -161, 778, -105, 12, -430, 930};
        for (uint16_t i = 0; i < 9; i++)
            EXPECT_EQ(static_cast<int16_t>(fpga.at(static_cast<uint16_t>(7 + i))), kMatrix[i]) << i;
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{wire::kStateStreaming}));
        // The board stops, then the sensor goes to standby.
        camera_->clearSensorWrites();
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x0100, 0}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(Sarvex01Device, LineLengthFollowsPortDepthResolutionAndMode)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned index;
        int mode;
        uint16_t speed, lineLength;
    } const cases[] = {
        {false, true, 0, 1, 0, 9000},  {false, false, 0, 1, 2, 5500}, {false, true, 1, 0, 3, 2400},
        {false, false, 2, 1, 1, 4200}, {true, false, 0, 1, 0, 9400},  {true, true, 0, 1, 0, 18800},
        {true, false, 1, 1, 2, 4000},  {true, true, 1, 0, 2, 8000},   {true, false, 2, 1, 3, 2000},
        {true, false, 2, 0, 3, 3000},  {true, true, 2, 1, 3, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port * 1000 + c.highBitDepth * 100 + c.index * 10 + c.speed);
        FamilyDriver &device = Make(c.usb2Port, c.speed == 0 ? 1 : 0, c.mode);
        {
            PLHlper::EngineRef engine = device.Settings().Engine();
            ImgEngine_put_HighBitDepth(engine.get(), c.highBitDepth ? 1 : 0);
        }
        ASSERT_TRUE(device.OpenCamera(c.index));
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        const SensorWrites writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x300C, c.lineLength}));
    }
}

// Every cell of the two line-length tables as quoted, speeds 0 to 3: on the USB3 row neither
// depth nor mode matters; on the USB2 row depth does, and at the quarter resolution 8-bit skip
// differs from 8-bit bin.
TEST_F(Sarvex01Device, EveryLineLengthCellOfEachPort)
{
    struct Column {
        bool usb2Port, highBitDepth;
        unsigned index;
        int mode;
        uint16_t lines[4];  // speed 0 to 3
    } const columns[] = {
        {false, false, 0, 1, {9000, 7000, 5500, 4500}}, {false, true, 1, 0, {5500, 4200, 3200, 2400}},
        {false, false, 2, 1, {5500, 4200, 3200, 2400}}, {true, false, 0, 1, {9400, 8400, 7400, 6400}},
        {true, true, 0, 1, {18800, 16800, 14800, 12800}}, {true, false, 1, 1, {5000, 4500, 4000, 3500}},
        {true, true, 1, 0, {10000, 9000, 8000, 7000}},  {true, false, 2, 1, {5000, 4000, 3000, 2000}},
        {true, false, 2, 0, {6000, 5000, 4000, 3000}},  {true, true, 2, 1, {6000, 5000, 4000, 3000}},
    };
    for (const Column &c : columns) {
        FamilyDriver &device = Make(c.usb2Port, 0, c.mode);
        {
            PLHlper::EngineRef engine = device.Settings().Engine();
            ImgEngine_put_HighBitDepth(engine.get(), c.highBitDepth ? 1 : 0);
        }
        ASSERT_TRUE(device.OpenCamera(c.index));
        for (uint16_t speed = 0; speed < 4; speed++) {
            SCOPED_TRACE(c.usb2Port * 10000 + c.highBitDepth * 1000 + c.index * 100 + c.mode * 10 + speed);
            camera_->clearSensorWrites();
            device.SetSpeed(speed, true);
            const SensorWrites writes = Writes();
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x300C, c.lines[speed]}));
        }
        device.StopCamera();
    }
}

TEST_F(Sarvex01Device, ExposureRowsFollowTheClockAndDoubleTheLineBeyondTheRegister)
{
    FamilyDriver &full = Make(false, 3, 1);
    {
        PLHlper::EngineRef engine = full.Settings().Engine();
        ImgEngine_put_HighBitDepth(engine.get(), 0);  // 8 bits: multiplier 100, 150 clocks per us
    }
    ASSERT_TRUE(full.OpenCamera(0));
    struct Case {
        uint32_t us;
        SensorWrites expected;
    } const cases[] = {
        {85000, {{0x3012, 2833}}},
        {2000000, {{0x300C, 9000}, {0x3012, 33333}}},
        {50, {{0x300C, 4500}, {0x3012, 3}}},  // as 100 us
    };
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        full.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.expected) << c.us;
    }
    // The half resolution at speed 3: 99,999 rows over 2400, halved once.
    FamilyDriver &half = Open(false, 1, 3, 1);
    half.ApplyExposure(2000000);
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 4800}, {0x3012, 49999}}));
    // The longest USB2 lines leave no whole row for the shortest time.
    FamilyDriver &slow = Make(true, 0, 1);
    {
        PLHlper::EngineRef engine = slow.Settings().Engine();
        ImgEngine_put_HighBitDepth(engine.get(), 1);
    }
    ASSERT_TRUE(slow.OpenCamera(0));
    camera_->clearSensorWrites();
    slow.ApplyExposure(100);
    EXPECT_EQ(Writes(), (SensorWrites{{0x3012, 0}}));
}

TEST_F(Sarvex01Device, GainCodesOfTheThreeChannels)
{
    FamilyDriver &device = Open(false, 0, 3, 1);
    ExpectGainWrites(device, {
        {100, 0x1069, 0x1077, 0x2052},
        {120, 0x107E, 0x2047, 0x2063},  // blue from 137, not 138
        {300, 0x3069, 0x3078, 0x407C},
    });
}

TEST_F(Sarvex01Device, DepthSwitchReclocksTheSensorAndTellsTheBoard)
{
    FamilyDriver &device = Open(false, 0, 3, 1);
    device.PutHighBitDepth(0);
    EXPECT_EQ(Writes(), (SensorWrites{{0x0100, 0}, {0x0306, 100}, {0x0100, 0x0100}, {0x300C, 4500}, {0x3012, 2833}}));
    EXPECT_EQ(camera_->fpgaRegisters().at(0x200), 0);
    camera_->clearSensorWrites();
    device.PutHighBitDepth(1);
    EXPECT_EQ(Writes(), (SensorWrites{{0x0100, 0}, {0x0306, 80}, {0x0100, 0x0100}, {0x300C, 4500}, {0x3012, 2266}}));
    EXPECT_EQ(camera_->fpgaRegisters().at(0x200), 1);
}

TEST_F(Sarvex01Device, StillSwitchModeChangeAndRecovery)
{
    FamilyDriver &device = Open(false, 2, 3, 1);
    device.SwitchResolution(2, true);
    EXPECT_TRUE(Writes().empty());
    // The still at full resolution: speed 0's line, the engine's exposure at 12 bits' clock.
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 9000}, {0x3012, 1133}}, WindowWrites(kFull), {{0x301A, 0x001E}}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(2, false);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 2400}, {0x3012, 4249}}, WindowWrites(kQuarterSkipped), {{0x301A, 0x001E}}}));

    FamilyDriver &half = Open(false, 1, 3, 1);
    half.SetMode(0);
    EXPECT_TRUE(Writes().empty());
    half.OnFrame();
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}}, WindowWrites(kHalfBinned),
                                {{0x300C, 2400}, {0x3012, 4249}, {0x0100, 0x0100}, {0x3012, 4249}}}));
    int count = 0;
    const TDeadpos *table = half.Settings().ActiveDefectTable(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[0].x, 50);  // table 1: the half resolution binned

    camera_->clearSensorWrites();
    half.RecoverFromError(0);
    EXPECT_TRUE(Writes().empty());
    half.RecoverFromError(-4);
    const SensorWrites recovered = Writes();
    ASSERT_FALSE(recovered.empty());
    EXPECT_EQ(recovered.front(), (std::pair<uint16_t, uint16_t>{0x0103, 0x0100}));
    EXPECT_EQ(SensorWrites(recovered.end() - 6, recovered.end()), GainWrites(0x1069, 0x1077, 0x2052));
}

TEST_F(Sarvex01Device, ParameterGroupsCarryTheBinSkipModeAndReprogramAReducedResolution)
{
    // A group keeps 1 for any skip mode; applying it changes the mode only between bin and
    // skip, and re-programs the sensor at the next frame only at a reduced resolution.
    struct Case {
        unsigned index;
        int savedMode;      // the mode the group is saved in
        int modeBefore;     // the mode it is applied to
        uint8_t groupByte;  // the record's bin/skip byte
        int modeAfter;
        uint16_t readMode;  // written at the next frame; 0: nothing written
        int tableFirstX;    // the active defect table's first entry then
    } const cases[] = {
        {2, 0, 1, 0, 0, 0x07C7, 20},   // table 3: quarter, binned
        {0, 0, 1, 0, 0, 0, 0},         // full resolution: stored, no re-programming
        {1, 5, 0, 1, 1, 0x02C3, 51},   // table 2: half, skipped
        {1, 7, 7, 1, 7, 0, 0},         // skip either way: nothing changes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index * 100 + c.savedMode * 10 + c.modeBefore);
        FamilyDriver &device = Open(false, c.index, 3, c.savedMode);
        uint8_t snapshot[kEngineSettingsBytes];
        ASSERT_EQ(device.Settings().SaveParameterGroup("mode", device.Settings().Capture(snapshot)),
                  ParameterGroup::kChanged);
        ParameterGroupV4T group{};
        ASSERT_EQ(device.Settings().get_ParameterGroup(0, &group), S_OK);
        EXPECT_EQ(group.mode, c.groupByte);
        device.SetMode(c.modeBefore);
        device.OnFrame();
        ASSERT_TRUE(device.Settings().ApplyGroup(0, 3));
        EXPECT_EQ(device.Mode(), c.modeAfter);
        camera_->clearSensorWrites();
        device.OnFrame();
        const SensorWrites writes = Writes();
        if (c.readMode == 0) {
            EXPECT_TRUE(writes.empty());
            continue;
        }
        EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint16_t>{0x3040, c.readMode}),
                  writes.end());
        int count = 0;
        const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0].x, c.tableFirstX);
    }
}

TEST_F(Sarvex01Device, FramesOfOneOrTwoBytesASample)
{
    std::vector<uint8_t> frame(1683456 + 16);
    FamilyDriver &device = Open(false, 2, 3, 1);
    device.SetDeviceState(wire::kStateStreaming);
    for (bool twoBytes : {true, false}) {
        SCOPED_TRACE(twoBytes);
        if (device.HighBitDepth() != twoBytes)
            device.PutHighBitDepth(twoBytes ? 1 : 0);
        std::atomic<uint8_t> readEnable{1};
        std::fill(frame.begin(), frame.end(), 0xEE);
        {
            ClockSpeedScope patient(kPatientClock);
            // The first frame may have begun at the other depth.
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 1024, 822, readEnable, false), 0);
        }
        EXPECT_EQ(camera_->largestBulkRequest(), 32768);
        const uint32_t number = camera_->frameNumber() - 1, samples = 1024 * 822;
        for (uint32_t p : {0u, 1u, samples - 1}) {
            if (twoBytes)
                EXPECT_EQ(frame[2 * p] | frame[2 * p + 1] << 8, sim::SimController::FrameSample(number, p, 12)) << p;
            else
                EXPECT_EQ(frame[p], sim::SimController::FrameByte(number, p)) << p;
        }
        EXPECT_EQ(frame[samples * (twoBytes ? 2 : 1)], 0xEE);
    }
}

}  // namespace sarvex01_device_test
}  // namespace kestrio::test
