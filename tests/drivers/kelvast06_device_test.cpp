// Kelvast06's device object against a simulated Sony FX2 board: the start sequence with its
// readout mode, speeds as line lengths, exposure as frame length and shutter offset with the
// long-exposure line, the gain code table and its top, the resolution switch with the still's
// scaled exposure, four-transfer frames of 64 lines and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <numeric>
#include <vector>

#include "driver_fixture.h"
#include "sony_writes.h"
#include "drivers/sony/kelvast06.h"
#include "drivers/sony/nolvarn08.h"

namespace kestrio::test {
namespace kelvast06_device_test {

using drivers::CommUsbKelvast06;
using drivers::CommUsbNolvarn08;
using drivers::FamilyDriver;
using namespace sony;

SensorWrites GainWrites(uint16_t low, uint16_t high, uint16_t top)
{
    return {R(0x05, low), R(0x06, high), R(0x61, top)};
}
SensorWrites ReadoutWrites(unsigned index)
{
    return index == 0 ? SensorWrites{Mode(0), R(0x02, 0x00), R(0x04, 0x09)}
                      : SensorWrites{Mode(1), R(0x02, 0x12), R(0x04, 0x09)};
}

ModelRecord Kelvast06Record(bool usb2Port, const char *name = "Kelvast06")
{
    static std::string names[2];
    names[usb2Port] = std::string(name) + (usb2Port ? "(USB2.0)" : "");
    ModelRecord record = FamilyRecord(names[usb2Port].c_str(), usb2Port, {{2048, 1536}, {1024, 768}});
    record.flags = usb2Port ? 0x101 : 0x41;
    record.maxSpeed = 2;
    return record;
}

class Kelvast06Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port = false, uint16_t speed = 2, bool nolvarn08 = false)
    {
        if (nolvarn08)
            return MakeDevice<CommUsbNolvarn08>(Kelvast06Record(usb2Port, "Nolvarn08"), sim::MakeNolvarn08(usb2Port),
                                                speed, 1);
        return MakeDevice<CommUsbKelvast06>(Kelvast06Record(usb2Port), sim::MakeKelvast06(usb2Port), speed, 1);
    }
};

TEST_F(Kelvast06Device, GainCodeTableHasItsCountChecksumAndDefinition)
{
    const auto &table = drivers::sony::kGainCodes;
    ASSERT_EQ(std::size(table), 81u);
    EXPECT_EQ(std::accumulate(std::begin(table), std::end(table), 0u), 54625u);
    for (unsigned i = 0; i < 81; i++)
        EXPECT_EQ(table[i], std::lround(1024.0 * (1.0 - std::pow(10.0, -0.3 * i / 20.0)))) << i;
    const unsigned quoted[][2] = {{0, 0}, {1, 35}, {2, 68}, {3, 101}, {4, 132}, {79, 957}, {80, 959}};
    for (const auto &q : quoted)
        EXPECT_EQ(table[q[0]], q[1]) << q[0];
    const auto &lut = drivers::kCmosRawLut;
    EXPECT_EQ(std::accumulate(std::begin(lut), std::end(lut), 0u), 33048u);
    EXPECT_EQ(lut[15], 14);
    EXPECT_EQ(lut[175], 175);
    EXPECT_EQ(lut[176], 176);
}

TEST_F(Kelvast06Device, OpenStartsTheSensorAroundItsSpeedThenExposureAndGain)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    // Speed 2: 2488-clock lines; 94 ms is 4077 lines, longer than the shortest frame.
    const SensorWrites expected = Concat({
        {R(0x2D, 0), R(0x01, 0), R(0x03, 0), R(0x25, 0x42)},
        ReadoutWrites(0),
        LineLengthWrites(2488),
        ExposureWrites(4077, 0),
        {R(0x26, 0), R(0x28, 0), R(0x29, 0xC1), R(0x1F, 0), R(0x00, 0x44), R(0x2D, 0)},
        ExposureWrites(4077, 0),
        GainWrites(0x2B, 0x01, 0x00),
    });
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
}

TEST_F(Kelvast06Device, ExposureIsAFrameLengthLessAShutterOffset)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        uint16_t speed;
        uint32_t us;
        SensorWrites writes;
    } const cases[] = {
        {false, 0, 0, 94000, ExposureWrites(2718, 0)},
        {false, 0, 2, 10000, ExposureWrites(1608, 1174)},
        {false, 1, 1, 10000, ExposureWrites(1608, 1245)},
        {true, 0, 0, 94000, ExposureWrites(1608, 928)},
        // Below the range: 244 us, 7 lines.
        {false, 0, 0, 0, ExposureWrites(1608, 1601)},
        // The last exposure at the speed's own line, and the first past it: the long line.
        {false, 0, 0, 4533450, ExposureWrites(0x1FFFF, 0)},
        {false, 0, 0, 4533451, Concat({LineLengthWrites(4095), ExposureWrites(119453, 0)})},
        // The longest the sensor exposes fills the frame-length register; longer ones are cut to it.
        {false, 0, 0, 4974406, Concat({LineLengthWrites(4095), ExposureWrites(0x1FFFF, 0)})},
        {false, 0, 0, 8000000, Concat({LineLengthWrites(4095), ExposureWrites(0x1FFFF, 0)})},
        // The USB2 port's slower clock reaches 8 s at the speed's line; 1024 x 768 stops at 2.7 s.
        {true, 0, 0, 8000000, ExposureWrites(57878, 0)},
        {true, 0, 0, 9000000, ExposureWrites(57878, 0)},
        {false, 1, 2, 2700000, ExposureWrites(117204, 0)},
        {false, 1, 2, 3000000, ExposureWrites(117204, 0)},
    };
    // Nolvarn08 exposes as Kelvast06 does.
    for (bool nolvarn08 : {false, true}) {
        for (const Case &c : cases) {
            FamilyDriver &device = OpenedFor({nolvarn08, c.usb2Port, static_cast<int>(c.index), c.speed},
                                             [&]() -> FamilyDriver & {
                                                 return OpenAt(Make(c.usb2Port, c.speed, nolvarn08), c.index);
                                             });
            device.ApplyExposure(c.us);
            EXPECT_EQ(Writes(), c.writes)
                << nolvarn08 << " " << c.usb2Port << " " << c.index << " " << c.speed << " " << c.us;
            // Back to the speed's own line for the next case.
            device.ApplyExposure(94000);
        }
    }
}

TEST_F(Kelvast06Device, AShortExposureAfterALongOneWritesTheSpeedsLineAgain)
{
    FamilyDriver &device = OpenAt(Make(false, 0), 0);
    device.ApplyExposure(8000000);
    camera_->clearSensorWrites();
    device.ApplyExposure(94000);
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(3732), ExposureWrites(2718, 0)}));
    camera_->clearSensorWrites();
    device.ApplyExposure(94000);
    EXPECT_EQ(Writes(), ExposureWrites(2718, 0));
}

TEST_F(Kelvast06Device, ExposureRangesEndWhereTheSensorDoes)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        uint32_t range[3];
    } const cases[] = {
        {false, 0, {244, 4974406, 94000}},
        {false, 1, {244, 2700000, 94000}},
        {true, 0, {244, 8000000, 94000}},
        {true, 1, {244, 2700000, 94000}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port);
        uint32_t range[3] = {};
        device.traits().ops.exposureRange(device, c.index, range);
        EXPECT_EQ(std::vector<uint32_t>(range, range + 3), std::vector<uint32_t>(c.range, c.range + 3))
            << c.usb2Port << " " << c.index;
        // The holder takes the opened resolution's range.
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_EQ(device.Settings().expoRange()[1], c.range[1]);
    }
}

TEST_F(Kelvast06Device, GainStepsFollowTheTableThenCountOnToTheRegistersTop)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    struct Case {
        uint16_t gain, low, high, top;
    } const cases[] = {
        {77, 0x00, 0x00, 0},   // the table's first step
        {100, 0x2B, 0x01, 0},  // step 10, code 299
        {200, 0x5C, 0x03, 0},  // step 53, code 860
        {262, 0xBF, 0x03, 0},  // step 80, the table's last
        {263, 0xBF, 0x03, 0},
        {264, 0xBF, 0x03, 1},  // step 81
        {409, 0xBF, 0x03, 63}, // step 143: the register's last
        {410, 0xBF, 0x03, 63}, // higher gains stay at the top, never below it
        {500, 0xBF, 0x03, 63},
    };
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), GainWrites(c.low, c.high, c.top)) << c.gain;
    }
    // Every gain programs at least the code of the one below it.
    uint32_t previous = 0;
    for (uint16_t gain = 100; gain <= 500; gain++) {
        camera_->clearSensorWrites();
        device.SetGain(gain);
        const SensorWrites w = Writes();
        ASSERT_EQ(w.size(), 3u);
        const uint32_t code = w[2].second << 10 | w[1].second << 8 | w[0].second;
        EXPECT_GE(code, previous) << gain;
        previous = code;
    }
}

TEST_F(Kelvast06Device, SpeedsAreLineLengths)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    device.SetSpeed(2, false);
    EXPECT_TRUE(Writes().empty());
    struct Case {
        uint16_t speed, lineLength;
        uint32_t lines;
    } const cases[] = {{0, 3732, 2718}, {1, 2986, 3397}, {2, 2488, 4077}, {0, 3732, 2718}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        EXPECT_EQ(Writes(), Concat({LineLengthWrites(c.lineLength), ExposureWrites(c.lines, 0)})) << c.speed;
    }
    camera_->clearSensorWrites();
    device.SetSpeed(0, true);
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(3732), ExposureWrites(2718, 0)}));
}

TEST_F(Kelvast06Device, AStillAtFullResolutionIsExposedForTheScaledTimeAtSpeedZero)
{
    FamilyDriver &device = OpenAt(Make(), 1);
    ASSERT_EQ(device.Settings().SetExpoTime(50000), S_OK);
    camera_->clearSensorWrites();
    device.SwitchResolution(1, true);
    EXPECT_TRUE(Writes().empty());

    device.SwitchResolution(0, true);
    // Four times 50 ms at 3732-clock lines: 5782 lines.
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(3732), ExposureWrites(5782, 0), ReadoutWrites(0)}));
    std::vector<uint8_t> frame(3148288, 0xEE);
    std::atomic<uint8_t> readEnable{1};
    const uint32_t before = camera_->frameNumber();
    {
        ClockSpeedScope patient(kPatientClock);
        ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 2048, 1536, readEnable, false), 0);
    }
    // The first frame after the switch is dropped: the second is kept.
    EXPECT_EQ(camera_->frameNumber(), before + 2);
    EXPECT_EQ(frame[3145727], sim::SimController::FrameByte(before + 1, 3145727));

    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    // Back at speed 2: 50 ms binned at 2488-clock lines, 2172 lines.
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(2488), ExposureWrites(2172, 0), ReadoutWrites(1)}));
}

TEST_F(Kelvast06Device, FramesComeInTransfersOf64LinesEndingWithAZeroLengthOne)
{
    ExpectFrame(OpenAt(Make(), 0), 2048, 1536, 3145728, 131072, 3148288);
    ExpectFrame(OpenAt(Make(), 1), 1024, 768, 786432, 65536, 3148288);
}

TEST_F(Kelvast06Device, Nolvarn08DrivesTheFullReadoutOtherwiseOnAUsb2Port)
{
    struct Case {
        bool nolvarn08, usb2Port;
        unsigned index;
        uint16_t drive;
    } const cases[] = {
        {false, false, 0, 0x09}, {false, true, 0, 0x09}, {false, true, 1, 0x09},
        {true, false, 0, 0x09},  {true, false, 1, 0x09}, {true, true, 0, 0x12}, {true, true, 1, 0x09},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port, 2, c.nolvarn08);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites writes = Writes();
        const auto mode = std::find(writes.begin(), writes.end(), Mode(c.index));
        ASSERT_GE(std::distance(mode, writes.end()), 3) << c.nolvarn08 << c.usb2Port << c.index;
        EXPECT_EQ(SensorWrites(mode, mode + 3), (SensorWrites{Mode(c.index), R(0x02, c.index == 0 ? 0x00 : 0x12),
                                                              R(0x04, c.drive)}))
            << c.nolvarn08 << c.usb2Port << c.index;
    }
    // A full-resolution still from the 1024 x 768 preview on the USB2 port and back.
    FamilyDriver &device = OpenAt(Make(true, 2, true), 1);
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes().back(), R(0x04, 0x12));
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    EXPECT_EQ(Writes().back(), R(0x04, 0x09));
}

TEST_F(Kelvast06Device, StopWritesTheShutterThenClosesTheBoard)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    device.RecoverFromError(-4);
    EXPECT_TRUE(Writes().empty());
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{R(0x0D, 0x01)}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
    // Closed, nothing reaches the board.
    camera_->clearRequests();
    device.SetGain(200);
    EXPECT_TRUE(camera_->requests().empty());
}

}  // namespace kelvast06_device_test
}  // namespace kestrio::test
