// Nolvarn09's device object against a simulated camera on either port and with either sensor
// variant: the bring-up with the variant bit read, the FPGA's line code and height, line
// lengths and exposure constants by port and variant, the doubled line beyond the row register,
// the global gain code, the still switch that brings the sensor up again, the temperature
// (refused unless streaming), and frames with their four trailing bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "driver_fixture.h"
#include "drivers/cmos16/nolvarn09.h"

namespace kestrio::test {
namespace nolvarn09_device_test {

using drivers::CommUsbNolvarn09;
using drivers::FamilyDriver;

struct Window {
    uint16_t xEnd, yEnd, width, height, readMode, frameLength;
};
constexpr Window kFull{4923, 3693, 4916, 3686, 0x0041, 4184};
constexpr Window kHalfBinned{4921, 3691, 2460, 1844, 0x28C3, 2342};
// The skipped half window differs from the binned one only in its read-mode word; mode 0 selects
// the binned one and mode 1 the skipped one.
constexpr Window kHalfSkipped{4921, 3691, 2460, 1844, 0x20C3, 2342};
// Index 2 in mode 1, as opened on the USB2 row.
constexpr Window kQuarterSkipped{4917, 3691, 1232, 924, 0x21C7, 1422};

SensorWrites WindowWrites(const Window &w)
{
    return {{0x0104, 0x0100}, {0x0344, 8},        {0x0348, w.xEnd},       {0x0346, 8},
            {0x034A, w.yEnd}, {0x0400, 0},        {0x0404, 16},           {0x034C, w.width},
            {0x034E, w.height}, {0x3040, w.readMode}, {0x0340, w.frameLength}, {0x0104, 0}};
}

// The bring-up from the clocks to the start writes.
SensorWrites BringUpWrites(uint16_t divider, const Window &w)
{
    // The divider is 1 on the USB3 row and 2 on USB2. The clock writes come first under hold, then
    // standby and setup, the window, and three start writes; the line, rows and gain follow
    // separately.
    return Concat({{{0x0100, 0}, {0x0104, 0x0100}, {0x0304, 8}, {0x0306, 70}, {0x0302, divider}, {0x030A, divider},
                    {0x0300, 4}, {0x0308, 12}, {0x0104, 0}},
                   {{0x0100, 0}, {0x31BE, 0x000B}, {0x31AE, 0x0304}, {0x31C6, 0x8002}, {0x31C0, 0x06DB},
                    {0x0112, 0x0C0C}, {0x3F3C, 0x0001}, {0x3ED2, 0x449D}, {0x31E0, 0x0741}, {0x31E6, 0x1000},
                    {0x3EDE, 0x40E0}, {0x30B4, 0x0001}, {0x30B4, 0x0011}},
                   WindowWrites(w), {{0x301A, 0x0010}, {0x301E, 0}, {0x301A, 0x001E}}});
}

SensorWrites LineWrites(uint16_t length)
{
    // The line length goes through 0x0342 under hold; the doubled line for long exposures is
    // written at 0x300C without one.
    return {{0x0104, 0x0100}, {0x0342, length}, {0x0104, 0}};
}

SensorWrites GainWrite(uint16_t code)
{
    // A single global gain register written under hold, so one code covers all channels.
    return {{0x0104, 0x0100}, {0x305E, code}, {0x0104, 0}};
}

class Nolvarn09Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port, bool variant, uint16_t speed, int mode)
    {
        // The table is 4912x3684, 2456x1842 and 1228x922, while the windows written are slightly
        // larger.
        ModelRecord record = FamilyRecord(usb2Port ? "Nolvarn09(USB2.0)" : "Nolvarn09", usb2Port,
                                          {{4912, 3684}, {2456, 1842}, {1228, 922}});
        record.flags |= ModelFlagTemperature;
        return MakeDevice<CommUsbNolvarn09>(record, sim::MakeNolvarn09(usb2Port, variant), speed, mode);
    }
    FamilyDriver &Open(bool usb2Port, bool variant, unsigned index, uint16_t speed, int mode)
    {
        return OpenAt(Make(usb2Port, variant, speed, mode), index);
    }
};

TEST(Nolvarn09Tables, ColourMatrixAsQuoted)
{
    const double quoted[9] = {1.191714, -0.237004, 0.04529, -0.451213, 1.499421, -0.048208, -0.160369, -0.515478, 1.675847};
    // EXPECT_DOUBLE_EQ allows only four units in the last place, so the traits must hold these
    // nine values essentially exactly and in this order.
    const double *matrix = drivers::CommUsbNolvarn09::Traits().holder.colorMatrix;
    for (int k = 0; k < 9; k++)
        EXPECT_DOUBLE_EQ(matrix[k], quoted[k]) << k;
}

TEST_F(Nolvarn09Device, OpenReadsTheVariantAndBringsUpTheSensorForPortAndVariant)
{
    struct Case {
        bool usb2Port, variant;
        unsigned index;
        uint16_t speed;
        int mode;
        SensorWrites expected;
        uint16_t lineCode, height;
    } const cases[] = {
        // 85 ms at 210 clocks per us over 9000: 1983 rows.
        {false, true, 0, 3, 1,
         Concat({BringUpWrites(1, kFull), LineWrites(9000), {{0x3012, 1983}, {0x3012, 1983}}, GainWrite(10633)}), 1226,
         3684},
        // Speed 0's 9500 doubled, at 420 clocks per us; half the gain input at a reduced resolution.
        {false, false, 1, 0, 0,
         Concat({BringUpWrites(1, kHalfBinned), LineWrites(19000), {{0x3012, 1878}, {0x3012, 1878}}, GainWrite(5257)}),
         612, 1842},
        // On a USB2 port: halved system clocks, 4600 x 1.4.
        {true, false, 2, 3, 1,
         Concat({BringUpWrites(2, kQuarterSkipped), LineWrites(6440), {{0x3012, 2771}, {0x3012, 2771}},
                 GainWrite(5257)}),
         305, 922},
    };
    // In the USB2 case, 85,000 us at 210 clocks per us over the 6440 line is 2771.7, so 2771 rows.
    // Every open writes the row count twice after the line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port * 10 + c.variant);
        FamilyDriver &device = Make(c.usb2Port, c.variant, c.speed, c.mode);
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_EQ(Writes(), c.expected);
        EXPECT_EQ(camera_->fpgaRegisters().at(0), c.lineCode);
        // The second FPGA register takes the table height of the opened index (3684), not the
        // window height (3686).
        EXPECT_EQ(camera_->fpgaRegisters().at(1), c.height);
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{wire::kStateStreaming}));
        // The sensor goes to standby before the board stops.
        camera_->clearSensorWrites();
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x0100, 0}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    }
}

TEST_F(Nolvarn09Device, LineLengthFollowsSpeedResolutionPortAndVariant)
{
    struct Case {
        bool usb2Port, variant;
        unsigned index;
        uint16_t speed;
        uint16_t lineLength;
    } const cases[] = {
        {false, false, 0, 0, 36000}, {false, true, 0, 0, 18000}, {true, false, 0, 0, 57600}, {true, true, 0, 0, 57600},
        {false, false, 0, 3, 18000}, {false, true, 0, 3, 9000},  {true, true, 0, 3, 28800},  {false, true, 0, 2, 12000},
        // Every base value (the variant on the USB3 row writes it as it stands), and the USB2
        // row's tenths by resolution.
        {false, true, 0, 1, 15000},  {false, true, 1, 0, 9500},  {false, true, 1, 1, 8000},  {false, true, 1, 2, 6500},
        {false, true, 1, 3, 5000},   {false, true, 2, 0, 7600},  {false, true, 2, 1, 6600},  {false, true, 2, 2, 5600},
        {false, true, 2, 3, 4600},   {true, true, 1, 0, 24700},  {true, false, 2, 0, 10640},
        {true, true, 2, 3, 6440},    {false, false, 2, 1, 13200},
    };
    for (const Case &c : cases) {
        // The trace packs port, variant, index and speed into one number.
        SCOPED_TRACE(c.usb2Port * 1000 + c.variant * 100 + c.index * 10 + c.speed);
        FamilyDriver &device =
            OpenedFor({c.usb2Port, c.variant, static_cast<int>(c.index)},
                      [&]() -> FamilyDriver & { return Open(c.usb2Port, c.variant, c.index, 1, 1); });
        if (device.Speed() == c.speed)
            device.SetSpeed(c.speed == 1 ? 0 : 1, false);
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        const SensorWrites writes = Writes();
        ASSERT_GE(writes.size(), 3u);
        // Only the held line write is compared. USB3 without the variant doubles the base: 18000
        // to 36000, or 6600 to 13200. USB2 multiplies by 3.2, 2.6 or 1.4 by resolution for either
        // variant: 18000 to 57600, 9500 to 24700, 7600 to 10640.
        EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 3), LineWrites(c.lineLength));
    }
}

TEST_F(Nolvarn09Device, ExposureRowsClampAndDoubleTheLineBeyondTheRegister)
{
    struct Case {
        bool variant;
        unsigned index;
        uint32_t us;
        SensorWrites expected;
    } const cases[] = {
        {true, 0, 50, {{0x3012, 2}}},          // as 100 us: 21,000 clocks over 9000
        {true, 0, 3000000, {{0x3012, 46666}}},  // as 2 s
        // 420 clocks per us over 9200: 91,304 rows, halved on a doubled line; then back.
        {false, 2, 2000000, {{0x300C, 18400}, {0x3012, 45652}}},
        {false, 2, 85000, {{0x300C, 9200}, {0x3012, 3880}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us);
        FamilyDriver &device = OpenedFor({c.variant, static_cast<int>(c.index)},
                                         [&]() -> FamilyDriver & { return Open(false, c.variant, c.index, 3, 1); });
        // Speed 3 at index 0 with the variant gives a 9000 line at 210 clocks per us, so 2 s is
        // 420,000,000 clocks, 46,666 rows. The last case is 35,700,000 clocks over 9200, 3880
        // rows, with the base line restored.
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.expected);
    }
}

TEST_F(Nolvarn09Device, GainCodesAndTemperatureConversion)
{
    struct Gain {
        uint32_t percent;
        unsigned index;
        uint16_t code;
    } const gains[] = {{100, 0, 10633}, {100, 1, 5257}, {500, 0, 10874}, {169, 0, 16265},
                       {170, 0, 8202},  {270, 0, 8206}, {370, 0, 8314},  {300, 2, 13449}};
    for (const Gain &g : gains)
        EXPECT_EQ(drivers::cmos16::Nolvarn09GainCode(g.percent, g.index), g.code) << g.percent << " " << g.index;
    struct Temperature {
        uint16_t raw;
        int tenths;
    } const temperatures[] = {{362, 245}, {300, -260}, {332, 0}, {331, -7}, {0, -2707}, {400, 555}};
    for (const Temperature &t : temperatures)
        EXPECT_EQ(drivers::cmos16::Nolvarn09Temperature(t.raw), t.tenths) << t.raw;
}

TEST_F(Nolvarn09Device, TemperatureIsReadOnlyWhileTheSensorRuns)
{
    FamilyDriver &device = Make(false, true, 3, 1);
    short tenths = 1;
    EXPECT_EQ(device.GetTemperature(&tenths), E_UNEXPECTED);  // never started
    // A null output gives E_POINTER even when the sensor is not running, so the pointer is checked
    // before the running state.
    EXPECT_EQ(device.GetTemperature(nullptr), E_POINTER);
    // The serial-number path opens the device without starting the sensor.
    device.EnsureOpen();
    EXPECT_EQ(device.GetTemperature(&tenths), E_UNEXPECTED);
    ASSERT_TRUE(device.OpenCamera(0));
    camera_->clearSensorWrites();
    ASSERT_EQ(device.GetTemperature(&tenths), S_OK);
    EXPECT_EQ(tenths, 245);
    // Each read writes 0x30B4 = 0x0011 first, the same value that ends the bring-up's setup
    // writes.
    EXPECT_EQ(Writes(), (SensorWrites{{0x30B4, 0x0011}}));
    camera_->failRequest(wire::kSensorRead, -EPIPE);
    tenths = 1;
    EXPECT_EQ(device.GetTemperature(&tenths), E_FAIL);
    // A failed sensor read gives E_FAIL and leaves the output as it was.
    EXPECT_EQ(tenths, 1);
    device.StopCamera();
    EXPECT_EQ(device.GetTemperature(&tenths), E_UNEXPECTED);
    EXPECT_EQ(tenths, 1);
}

TEST_F(Nolvarn09Device, StillSwitchBringsTheSensorUpAgainForTheNewWindow)
{
    FamilyDriver &device = Open(false, true, 0, 3, 1);
    device.SwitchResolution(0, true);
    // Switching to the index already open writes nothing.
    EXPECT_TRUE(Writes().empty());
    device.SwitchResolution(1, true);
    // Speed 0's line at the half resolution, the engine's exposure on it, the gain at that index.
    EXPECT_EQ(Writes(), Concat({{{0x0103, 0x0100}}, BringUpWrites(1, kHalfSkipped), LineWrites(9500),
                                {{0x3012, 1878}}, GainWrite(5257)}));
    // The still's speed 0 leaves Speed() at 3.
    EXPECT_EQ(device.Speed(), 3);
    camera_->clearSensorWrites();
    device.SwitchResolution(0, false);
    // The return is an open's sequence with the 0x0103 reset in front, the doubled row write
    // included.
    EXPECT_EQ(Writes(), Concat({{{0x0103, 0x0100}}, BringUpWrites(1, kFull), LineWrites(9000),
                                {{0x3012, 1983}, {0x3012, 1983}}, GainWrite(10633)}));
}

TEST_F(Nolvarn09Device, ModeChangeReprogramsTheWindowAtTheNextFrame)
{
    FamilyDriver &device = Open(false, true, 1, 3, 1);
    device.SetMode(0);
    device.OnFrame();
    const SensorWrites writes = Writes();
    ASSERT_GE(writes.size(), 12u);
    // Only the first twelve writes, the window under its hold, are compared; mode 0 at index 1
    // gives the binned window.
    EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 12), WindowWrites(kHalfBinned));
    int count = 0;
    const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[0].x, 50);  // table 1: the half resolution binned
}

TEST_F(Nolvarn09Device, FramesCarryFourBytesAfterThePixels)
{
    struct Case {
        bool usb2Port;
        unsigned index, width, height;
    } const cases[] = {{false, 2, 1228, 922}, {true, 1, 2456, 1842}};
    // The buffer exceeds the largest frame, 4912 x 3684 = 18,095,808 bytes, and is filled with
    // 0xEE so bytes past the trailer show no overrun.
    std::vector<uint8_t> frame(18101232);
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, true, c.index, 3, 1);
        device.SetDeviceState(wire::kStateStreaming);
        std::atomic<uint8_t> readEnable{1};
        std::fill(frame.begin(), frame.end(), 0xEE);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0) << c.width;
        }
        // The largest bulk read is 131,072 bytes on either row and at either width, unlike
        // Nolvarn07's 32 lines.
        EXPECT_EQ(camera_->largestBulkRequest(), 131072);
        const uint32_t pixels = c.width * c.height;
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, pixels)) << c.width;
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(frame[pixels + i], sim::SimController::kTrailerByte ^ i) << i;
        EXPECT_EQ(frame[pixels + 4], 0xEE);
        device.StopCamera();
    }
}

}  // namespace nolvarn09_device_test
}  // namespace kestrio::test
