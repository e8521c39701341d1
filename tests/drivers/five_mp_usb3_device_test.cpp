// The device objects of the 5.1 MP USB3 cameras against simulated boards: the bring-up of each
// row and board, the window of every resolution, mode and port, clocks per speed, exposure rows
// at the ends of the range and past 16 bits, gain codes, the switch for a still, a bin/skip
// change between frames, the recovery after a hardware event, the stop and the frames of each
// resolution in the transfers of each model.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <vector>

#include "driver_fixture.h"
#include "../table_digest.h"
#include "drivers/cmos8/five_mp.h"
#include "drivers/cmos8/kelvast03.h"
#include "drivers/cmos8/nolvarn03.h"

namespace kestrio::test {
namespace five_mp_usb3_device_test {

using drivers::FamilyDriver;
namespace usb3 = drivers::cmos8::five_mp_usb3;

enum Model { Kelvast03, Nolvarn03, Nolvarn03Third };

ModelRecord Record(Model model, bool usb2Port)
{
    ModelRecord record =
        FamilyRecord(model == Kelvast03 ? "Kelvast03" : "Nolvarn03", usb2Port, {{2560, 1922}, {1280, 960}, {640, 480}});
    record.maxSpeed = 6;
    return record;
}

// The reset, the start-up clock and the fixed settings; the boards of Nolvarn03's third IDs
// leave out the readout mode 0x0A.
SensorWrites StartWrites(bool readoutMode)
{
    SensorWrites writes{{0x0D, 1}, {0x0D, 0}, {0x10, 0x51}, {0x11, 0x4001}, {0x12, 7}, {0x10, 0x53}, {0x49, 0}};
    if (readoutMode)
        writes.push_back({0x0A, 0x8000});
    writes.push_back({0x20, 0x4040});
    return writes;
}

SensorWrites ClockWrites(uint16_t multiplier)
{
    return {{0x10, 0x51}, {0x11, static_cast<uint16_t>(multiplier * 256 + 1)}, {0x12, 7}, {0x10, 0x53}};
}

SensorWrites RowsWrites(uint32_t rows)
{
    return {{0x08, static_cast<uint16_t>(rows >> 16)}, {0x09, static_cast<uint16_t>(rows & 0xFFFF)}};
}

SensorWrites WindowWrites(uint16_t rowsLess1, uint16_t addressMode, uint16_t blanking)
{
    return {{0x04, 2559}, {0x03, rowsLess1}, {0x22, addressMode}, {0x23, addressMode}, {0x05, blanking}, {0x06, 34}};
}

const SensorWrites kGain100{{0x2B, 0x10C}, {0x2C, 0x110}, {0x2D, 0x110}, {0x2E, 0x10C}};

class FiveMpUsb3Device : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, bool usb2Port, uint16_t speed, int mode)
    {
        if (model == Kelvast03)
            return MakeDevice<drivers::CommUsbKelvast03>(Record(model, usb2Port), sim::MakeKelvast03(usb2Port), speed,
                                                         mode);
        return MakeDevice<drivers::CommUsbNolvarn03>(Record(model, usb2Port),
                                                     sim::MakeNolvarn03(usb2Port, model == Nolvarn03Third), speed,
                                                     mode);
    }
    FamilyDriver &Opened(Model model, bool usb2Port, unsigned index, uint16_t speed, int mode)
    {
        return OpenedFor({model, usb2Port, static_cast<int>(index), speed, mode},
                         [&]() -> FamilyDriver & { return OpenAt(Make(model, usb2Port, speed, mode), index); });
    }
};

TEST_F(FiveMpUsb3Device, OpenBringsUpWindowClockExposureAndGainPerRowAndBoard)
{
    struct Case {
        Model model;
        bool usb2Port;
        unsigned index;
        int mode;
        SensorWrites window;
        uint32_t rows;  // the default 70 ms at speed 6
    } const cases[] = {
        {Kelvast03, false, 0, 1, WindowWrites(1921, 0x00, 450), 1942},
        {Kelvast03, false, 1, 0, WindowWrites(1919, 0x11, 960), 2100},
        {Kelvast03, false, 1, 1, WindowWrites(1919, 0x01, 620), 2666},
        {Kelvast03, false, 2, 0, WindowWrites(1919, 0x33, 1600), 1750},
        {Kelvast03, false, 2, 1, WindowWrites(1919, 0x03, 600), 3652},
        {Kelvast03, true, 0, 0, WindowWrites(1921, 0x00, 2000), 1024},
        {Kelvast03, true, 1, 0, WindowWrites(1919, 0x11, 1000), 2048},
        {Kelvast03, true, 1, 1, WindowWrites(1919, 0x01, 1000), 2048},
        {Kelvast03, true, 2, 0, WindowWrites(1919, 0x33, 1600), 1750},
        {Kelvast03, true, 2, 1, WindowWrites(1919, 0x03, 700), 3294},
        {Nolvarn03, false, 1, 1, WindowWrites(1919, 0x01, 620), 2666},
        {Nolvarn03, true, 2, 1, WindowWrites(1919, 0x03, 700), 3294},
        {Nolvarn03Third, false, 1, 1, WindowWrites(1919, 0x01, 620), 2666},
        {Nolvarn03Third, true, 0, 1, WindowWrites(1921, 0x00, 2000), 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " usb2 " << c.usb2Port << " " << c.index << " " << c.mode);
        FamilyDriver &device = Make(c.model, c.usb2Port, 6, c.mode);
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_EQ(Writes(), Concat({StartWrites(c.model != Nolvarn03Third), c.window, ClockWrites(64),
                                    RowsWrites(c.rows), RowsWrites(c.rows), kGain100}));
        // The board is not asked to stream before the camera object starts it.
        EXPECT_TRUE(camera_->deviceStates().empty());
    }
}

TEST_F(FiveMpUsb3Device, ExposureRowsAreWrittenWholeWithinTheRange)
{
    struct Case {
        Model model;
        bool usb2Port;
        unsigned index;
        uint16_t speed;
        int mode;
        uint32_t us, rows;
    } const cases[] = {
        {Kelvast03, false, 1, 6, 1, 70000, 2666},
        {Kelvast03, false, 2, 6, 1, 2000000, 104347},  // past 16 bits: 0x08 = 1, 0x09 = 38,811
        {Kelvast03, false, 2, 6, 1, 3000000, 104347},
        {Kelvast03, false, 0, 0, 1, 2000000, 45086},
        {Kelvast03, false, 0, 0, 1, 50, 1},
        {Kelvast03, true, 0, 0, 1, 10, 0},  // raised to 50: 50 x 78 / 6560 is below 1
        {Kelvast03, true, 0, 0, 1, 0, 0},
        {Kelvast03, true, 2, 6, 0, 2000000, 50000},
        {Nolvarn03, true, 2, 6, 1, 2000000, 94117},
        {Nolvarn03, false, 1, 3, 0, 1000000, 27187},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, c.usb2Port, c.index, c.speed, c.mode);
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), RowsWrites(c.rows)) << c.model << " " << c.usb2Port << " " << c.index << " " << c.us;
    }
    EXPECT_EQ(RowsWrites(104347), (SensorWrites{{0x08, 1}, {0x09, 38811}}));
    // The pure rule, and no division by a line never programmed.
    EXPECT_EQ(usb3::ExposureRows(70000, 6, 2520), 2666u);
    EXPECT_EQ(usb3::ExposureRows(70000, 9, 2520), 2666u);
    EXPECT_EQ(usb3::ExposureRows(70000, 6, 0), 0u);
}

TEST_F(FiveMpUsb3Device, GainCodesOfEachChannel)
{
    const std::pair<uint32_t, uint16_t> codes[] = {{50, 0x10C},  {66, 0x10C},  {67, 0x108},  {525, 0x13F},
                                                   {534, 0x160}, {600, 0x164}, {1058, 0x17F}, {1100, 0x10C}};
    for (const auto &[percent, code] : codes)
        EXPECT_EQ(usb3::GainCode(percent), code) << percent;
    struct Case {
        uint16_t gain, green, blue, red;
    } const cases[] = {{100, 0x10C, 0x110, 0x110}, {200, 0x118, 0x121, 0x121}, {300, 0x124, 0x132, 0x133},
                       {0, 0x10C, 0x10C, 0x10C}};
    FamilyDriver &device = Opened(Kelvast03, false, 1, 6, 1);
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x2B, c.green}, {0x2C, c.blue}, {0x2D, c.red}, {0x2E, c.green}})) << c.gain;
    }
}

TEST_F(FiveMpUsb3Device, ClockAndExposurePerSpeed)
{
    // 70 ms at 1280 x 960 skipped on the USB3 row: 70,000 x factor / 2520.
    struct Case {
        uint16_t speed, multiplier;
        uint32_t rows;
    } const cases[] = {{0, 54, 2166}, {1, 56, 2250}, {2, 56, 2333}, {3, 58, 2416},
                       {4, 60, 2500}, {5, 62, 2583}, {9, 64, 2666}, {6, 64, 2666}};
    for (const Case &c : cases) {
        // Opened at another speed, so that the change is sent.
        openedFor_.clear();
        FamilyDriver &device = Opened(Kelvast03, false, 1, c.speed >= 6 ? 5 : 6, 1);
        device.SetSpeed(c.speed, false);
        EXPECT_EQ(Writes(), Concat({ClockWrites(c.multiplier), RowsWrites(c.rows)})) << c.speed;
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        EXPECT_TRUE(Writes().empty()) << c.speed;
        device.SetSpeed(c.speed, true);
        EXPECT_EQ(Writes(), Concat({ClockWrites(c.multiplier), RowsWrites(c.rows)})) << c.speed;
    }
}

TEST_F(FiveMpUsb3Device, StillSwitchRunsAtSpeedZeroAndTheWayBackRestoresTheSpeed)
{
    FamilyDriver &device = Opened(Kelvast03, false, 1, 6, 1);
    device.SwitchResolution(1, true);
    EXPECT_TRUE(Writes().empty());
    device.SwitchResolution(0, true);
    // 70 ms at speed 0 over 3460: 1578 rows.
    EXPECT_EQ(Writes(), Concat({ClockWrites(54), RowsWrites(1578), WindowWrites(1921, 0, 450), {{0x0B, 1}}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    EXPECT_EQ(Writes(), Concat({ClockWrites(64), RowsWrites(2666), WindowWrites(1919, 0x01, 620), {{0x0B, 1}}}));
    EXPECT_EQ(device.Speed(), 6);
}

TEST_F(FiveMpUsb3Device, ModeChangeAtAReducedResolutionIsAppliedAtTheNextFrame)
{
    FamilyDriver &device = Opened(Kelvast03, false, 2, 6, 1);
    device.SetMode(5);  // both skipping: nothing to do
    device.OnFrame();
    EXPECT_TRUE(Writes().empty());
    device.SetMode(0);
    EXPECT_TRUE(Writes().empty());
    device.OnFrame();
    EXPECT_EQ(Writes(), Concat({WindowWrites(1919, 0x33, 1600), RowsWrites(1750)}));
    int count = 0;
    const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(table[0].x, 320);  // table 3: the quarter resolution binned
    camera_->clearSensorWrites();
    device.OnFrame();
    EXPECT_TRUE(Writes().empty());
}

TEST_F(FiveMpUsb3Device, HardwareEventReinitialisesTheSensorAndRestoresSpeedAndGain)
{
    for (Model model : {Kelvast03, Nolvarn03Third}) {
        FamilyDriver &device = Opened(model, false, 1, 4, 1);
        device.RecoverFromError(0);
        device.RecoverFromError(-3);
        EXPECT_TRUE(Writes().empty());
        device.RecoverFromError(-4);
        // The window is left as it was.
        EXPECT_EQ(Writes(), Concat({StartWrites(model == Kelvast03), ClockWrites(60), RowsWrites(2500), kGain100}));
        camera_->clearSensorWrites();
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x0D, 1}, {0x0D, 0}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_FALSE(device.IsOpen());
        camera_->clearSensorWrites();
        device.RecoverFromError(-4);
        EXPECT_TRUE(Writes().empty());
        openedFor_.clear();
    }
}

TEST_F(FiveMpUsb3Device, FramesOfEachResolutionInTheTransfersOfEachModel)
{
    struct Case {
        Model model;
        bool usb2Port;
        unsigned index, width, height, lines;
    } const cases[] = {
        {Kelvast03, false, 0, 2560, 1922, 32},  // 60 transfers of 81,920 bytes and one of 5,120
        {Kelvast03, true, 1, 1280, 960, 32},    // 30 of 40,960, nothing after
        {Kelvast03, false, 2, 640, 480, 32},    // 15 of 20,480
        {Nolvarn03, false, 0, 2560, 1922, 48},  // 40 of 122,880 and one of 5,120
        {Nolvarn03Third, true, 1, 1280, 960, 48},
        {Nolvarn03, true, 2, 640, 480, 48},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, c.usb2Port, c.index, 6, 1);
        device.SetDeviceState(wire::kStateStreaming);
        const uint32_t bytes = c.width * c.height;
        ExpectFrame(device, c.width, c.height, bytes, static_cast<int>(c.width * c.lines), 4923392);
        device.StopCamera();
        openedFor_.clear();
    }
}

TEST_F(FiveMpUsb3Device, TablesAreTranscribedOnce)
{
    // Counts and digests computed once from the published tables, written here as literals: the
    // clock multiplier and the exposure factor by speed; by resolution the rows less one, the
    // address modes, the blanking on each row and the line lengths on each row (bin, skip).
    TableRows windows;
    for (const usb3::WindowRow &row : usb3::kWindows)
        windows.push_back({row.rowsLess1, row.addressMode[0], row.addressMode[1], row.blankingUsb3[0],
                           row.blankingUsb3[1], row.blankingUsb2[0], row.blankingUsb2[1], row.lineUsb3[0],
                           row.lineUsb3[1], row.lineUsb2[0], row.lineUsb2[1]});
    ExpectPublished({
        {"multipliers", OneColumn(usb3::kMultipliers), 7, 0x12F15AAC},
        {"exposure factors", OneColumn(usb3::kExposureFactors), 7, 0x88C433C9},
        {"windows", windows, 3, 0xD10D3E12},
    });
    // Every row of each colour matrix sums to 1: Nolvarn03's third row with its middle value
    // negative.
    for (const double *matrix : {drivers::cmos8::five_mp::kColorMatrix, drivers::cmos8::kNolvarn03ColorMatrix})
        for (unsigned r = 0; r < 3; r++)
            EXPECT_NEAR(matrix[3 * r] + matrix[3 * r + 1] + matrix[3 * r + 2], 1.0, 1e-5) << r;
    EXPECT_EQ(drivers::cmos8::kNolvarn03ColorMatrix[7], -0.414195);
}

TEST_F(FiveMpUsb3Device, Nolvarn03HoldsItsWhiteBalancePreGains)
{
    const drivers::ModelTraits &nolvarn03 = drivers::CommUsbNolvarn03::Traits();
    const HolderDefaults &defaults = nolvarn03.holder;
    EXPECT_TRUE(defaults.hasWbPreGain);
    EXPECT_EQ(std::vector<int>(defaults.wbPreGain, defaults.wbPreGain + 3), (std::vector<int>{331, 256, 378}));
    EXPECT_EQ(nolvarn03.linesPerTransfer, 48u);
    const drivers::ModelTraits &kelvast03 = drivers::CommUsbKelvast03::Traits();
    EXPECT_FALSE(kelvast03.holder.hasWbPreGain);
    EXPECT_EQ(kelvast03.linesPerTransfer, 32u);
}

}  // namespace five_mp_usb3_device_test
}  // namespace kestrio::test
