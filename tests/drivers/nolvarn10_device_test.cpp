// Nolvarn10's device object against its simulated FPGA and SPI board: the board identification
// and the start sequence with its sensor table, exposure as FPGA frame length with the sensor's
// shutter offset, line lengths by row, speed, readout and depth, the gain code, the still's
// readout switch with its exposure scaling, the depth switch, frames of one- and two-byte
// samples with the board's trailer behind them, and the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver_fixture.h"
#include "drivers/sony/nolvarn10.h"

namespace kestrio::test {
namespace nolvarn10_device_test {

using drivers::CommUsbNolvarn10;
using drivers::FamilyDriver;

// SPI registers are below 0x100 in the board's log, FPGA registers from 0x200 up.
SensorWrites TableWrites(unsigned readout)
{
    return {{0x08, 0x4299}, {0x0F, 0x7FFF}, {0x01, 0x0030}, {0x02, 0x0003}, {0x03, 0x07E9}, {0x00, 0x0003},
            {0x04, readout == 0 ? 0x0087 : 0x0083}, {0x06, readout == 0 ? 0x1104 : 0x11DC},
            {0x09, 0x02C0}, {0x05, 0x0001}, {0x07, 0x7FFF}, {0x0A, 0x0000}, {0x0B, 0x0100}, {0x0C, 0x0000},
            {0x0D, 0x2090}, {0x0E, 0x0103}, {0x10, 0x0000}, {0x11, 0x0000}, {0x00, 0x0053}, {0x08, 0x0298}};
}
SensorWrites ReadoutWrites(uint16_t readout)
{
    return {{0x2000, readout}, {0x1200, readout + 2}};
}
SensorWrites ExposureWrites(uint32_t frame, uint16_t shutter)
{
    return {{0x63, 0}, {0x64, shutter}, {0x4000, frame >> 16}, {0x5000, frame & 0xFFFF}};
}

ModelRecord Nolvarn10Record(bool usb2Port)
{
    ModelRecord record = FamilyRecord(usb2Port ? "Nolvarn10(USB2.0)" : "Nolvarn10", usb2Port,
                                      {{4632, 3488}, {2320, 1740}, {1536, 1160}});
    record.flags = usb2Port ? 0x2101 : 0x2041;
    record.maxSpeed = 2;
    record.stillCount = 3;
    return record;
}

class Nolvarn10Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port = false, uint16_t speed = 2, bool highBitDepth = false, bool identifies = true)
    {
        FamilyDriver &device =
            MakeDevice<CommUsbNolvarn10>(Nolvarn10Record(usb2Port), sim::MakeNolvarn10(usb2Port, identifies), speed, 0);
        if (highBitDepth) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    // Reads one frame of the smallest readout: its samples at one or two bytes each, the
    // trailer behind them.
    void ExpectSamples(FamilyDriver &device, bool twoBytes)
    {
        const unsigned width = 1536, height = 1160;
        const size_t samples = size_t{width} * height, bytes = samples * (twoBytes ? 2 : 1);
        std::vector<uint8_t> frame(bytes + 16, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, false), 0) << twoBytes;
        }
        const uint32_t number = camera_->frameNumber() - 1;
        for (size_t p : {size_t{0}, size_t{1}, samples - 1}) {
            if (twoBytes) {
                const uint16_t sample = sim::SimController::FrameSample(number, static_cast<uint32_t>(p), 12);
                EXPECT_EQ(frame[2 * p] | frame[2 * p + 1] << 8, sample) << " @" << p;
            } else {
                EXPECT_EQ(frame[p], sim::SimController::FrameByte(number, static_cast<uint32_t>(p))) << " @" << p;
            }
        }
        for (uint8_t i = 0; i < 4; i++)
            EXPECT_EQ(frame[bytes + i], sim::SimController::kTrailerByte ^ i) << twoBytes;
        EXPECT_EQ(frame[bytes + 4], 0xEE) << twoBytes;
    }
};

TEST_F(Nolvarn10Device, TheSensorTableIsTranscribedWhole)
{
    const auto &table = drivers::sony::kNolvarn10SensorTable;
    uint64_t sum = 0;
    for (const drivers::RegisterWrite &w : table)
        sum += uint64_t{w.reg} * 65536 + w.value;
    EXPECT_EQ(std::size(table), 18u);
    EXPECT_EQ(sum, 10125717u);
    EXPECT_EQ(table[0].reg, 0x08);
    EXPECT_EQ(table[0].value, 0x4299);
    EXPECT_EQ(table[17].reg, 0x11);
}

TEST_F(Nolvarn10Device, OpenIdentifiesTheBoardThenProgramsSensorAndFpga)
{
    struct Case {
        bool usb2Port, highBitDepth;
        uint16_t readout;
        uint16_t lineLength;
        uint32_t frame;
        uint16_t shutter;  // 94 ms at speed 2
    } const cases[] = {
        {false, false, 0, 2480, 3620, 1591},  // 2029 lines
        {true, true, 1, 5940, 2275, 1428},    // 847 lines; the USB2 port's line doubled at 12 bits
        {false, false, 2, 1638, 3082, 10},    // 3072 lines
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port, 2, c.highBitDepth);
        ASSERT_TRUE(device.OpenCamera(c.readout));
        const SensorWrites expected = Concat({
            TableWrites(0),
            {{0x1200, 1}, {0x2000, 0}, {0x1200, 2}, {0x0200, c.highBitDepth ? 1 : 0}, {0x0A00, 1}, {0x0A00, 0}},
            TableWrites(c.readout),
            {{0x3B, 0}},
            ReadoutWrites(c.readout),
            {{0x8000, c.lineLength}},
            ExposureWrites(c.frame, c.shutter),
            {{0x0A00, 1}},
            // The camera's exposure and gain once the sensor runs.
            ExposureWrites(c.frame, c.shutter),
            {{0x61, 0x610C}},
        });
        EXPECT_EQ(Writes(), expected) << c.readout;
        EXPECT_EQ(device.HighBitDepth(), c.highBitDepth);
    }
}

TEST_F(Nolvarn10Device, ABoardThatNeverIdentifiesFailsTheOpenWithNothingWritten)
{
    // Slow enough that a loaded machine's slow reads still leave several of them in the 2 s.
    ClockSpeedScope fast(4);
    FamilyDriver &device = Make(false, 2, false, false);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
    // The identification was asked for more than once, two reads each time, before it gave up.
    const size_t reads = CountRequests(true, wire::kSensorRead);
    EXPECT_GE(reads, 8u);
    EXPECT_EQ(reads % 2, 0u);
}

TEST_F(Nolvarn10Device, ExposureIsAFrameLengthWithAShutterOffset)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned readout;
        uint16_t speed;
        uint32_t us;
        uint32_t frame;
        uint16_t shutter;
    } const cases[] = {
        {false, false, 0, 0, 94000, 3620, 2944},     // 676 lines at 7440
        {true, false, 0, 0, 94000, 3620, 3418},      // 202 lines at 24,860
        {false, false, 0, 2, 2000000, 43186, 10},    // 43,176 lines at 2480
        {false, false, 1, 2, 2000000, 69181, 10},    // 69,171 lines at 1548: frame length bit 16 set
        {true, true, 0, 0, 2000000, 3620, 1467},     // 2153 lines at 49,720
        {true, false, 0, 0, 244, 3620, 3619},        // 0 lines, taken as 1
        {true, false, 0, 0, 100, 3620, 3619},        // clamped to 244 us
        {false, false, 1, 2, 3000000, 69181, 10},    // clamped to 2 s
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({c.usb2Port, c.highBitDepth, static_cast<int>(c.readout), c.speed}, [&]() -> FamilyDriver & {
                return OpenAt(Make(c.usb2Port, c.speed, c.highBitDepth), c.readout);
            });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), ExposureWrites(c.frame, static_cast<uint16_t>(c.shutter)))
            << c.usb2Port << c.highBitDepth << " " << c.readout << " " << c.speed << " " << c.us;
    }
    EXPECT_EQ(drivers::sony::Nolvarn10ExposureRows(94000, 7440), 676u);
    EXPECT_EQ(drivers::sony::Nolvarn10ExposureRows(2000000, 1548), 69171u);
}

TEST_F(Nolvarn10Device, SpeedsAreLineLengthsByRowReadoutAndDepth)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned readout;
        uint16_t speed;
        uint16_t length;
    } const cases[] = {
        {false, false, 0, 0, 7440},  {false, false, 1, 1, 1900}, {false, false, 2, 2, 1638},
        {false, true, 0, 0, 7440},   // not doubled on the USB3 row
        {true, false, 0, 0, 24860},  {true, true, 0, 0, 49720},  {true, false, 1, 2, 2970},
        {true, false, 2, 1, 3600},
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({c.usb2Port, c.highBitDepth, static_cast<int>(c.readout)}, [&]() -> FamilyDriver & {
                return OpenAt(Make(c.usb2Port, 2, c.highBitDepth), c.readout);
            });
        device.SetSpeed(c.speed, true);
        const SensorWrites writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x8000, c.length}))
            << c.usb2Port << c.highBitDepth << c.readout << c.speed;
    }
}

TEST_F(Nolvarn10Device, GainIsTheSensorsCodeWithinItsRange)
{
    FamilyDriver &device = OpenAt(Make(), 2);
    struct Case {
        uint16_t gain, value;
    } const cases[] = {{100, 0x610C}, {200, 0x614D}, {500, 0x61A2}, {1363, 0x61FE}, {1364, 0x61FF}, {1400, 0x61FF}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x61, c.value}})) << c.gain;
    }
}

// Every gain of the range against the definition: the largest code whose gain does not exceed
// g x 1.15, within 128 to 511.
TEST(Nolvarn10Gain, EveryGainHasTheLargestCodeNotAboveIt)
{
    for (unsigned g = 100; g <= 1400; g++) {
        const unsigned code = drivers::sony::Nolvarn10GainCode(static_cast<uint16_t>(g));
        const long double target = g * 1.15L / 100;
        const auto gainOf = [](unsigned c) { return std::pow(10.0L, (c - 256.0L) * 0.09375L / 20); };
        ASSERT_GE(code, 128u) << g;
        ASSERT_LE(code, 511u) << g;
        if (code < 511) {
            ASSERT_GT(gainOf(code + 1), target) << g;
        }
        ASSERT_LE(gainOf(code), target + 1e-12L) << g;
    }
}

// The readouts' factors are 1, 2 and 9: a 2 x 2 still from the full preview takes half the
// exposure, a full still from the 2 x 2 preview twice it, from the 3 x 3 preview nine times.
TEST_F(Nolvarn10Device, AStillSwitchScalesTheExposureByTheReadoutsFactors)
{
    struct Case {
        unsigned preview, still;
        uint16_t stillLine;
        uint32_t frame;
        uint16_t shutter;
        uint16_t backLine;
        uint32_t backFrame;
        uint16_t backShutter;
    } const cases[] = {
        {2, 0, 7440, 6097, 10, 1638, 3082, 10},      // 94 ms x 9: 6087 lines
        {1, 0, 7440, 3620, 2268, 1548, 3261, 10},    // 94 ms x 2: 1352 lines
        {0, 1, 2376, 2275, 1216, 2480, 3620, 1591},  // 94 ms / 2: 1059 lines
        {0, 2, 2936, 1226, 1036, 2480, 3620, 1591},  // 94 ms / 9: 190 lines
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(), c.preview);
        device.SwitchResolution(c.still, true);
        EXPECT_EQ(Writes(), Concat({{{0x0A00, 0}},
                                    TableWrites(c.still),
                                    ReadoutWrites(static_cast<uint16_t>(c.still)),
                                    {{0x8000, c.stillLine}},
                                    ExposureWrites(c.frame, c.shutter),
                                    {{0x0A00, 1}}}))
            << c.preview << " -> " << c.still;
        camera_->clearSensorWrites();
        device.SwitchResolution(c.preview, false);
        EXPECT_EQ(Writes(), Concat({{{0x0A00, 0}},
                                    TableWrites(c.preview),
                                    ReadoutWrites(static_cast<uint16_t>(c.preview)),
                                    {{0x8000, c.backLine}},
                                    ExposureWrites(c.backFrame, c.backShutter),
                                    {{0x0A00, 1}}}))
            << c.still << " -> " << c.preview;
    }
}

TEST_F(Nolvarn10Device, ADepthSwitchSetsTheFpgaAndRewritesLineAndExposureWhileFramesFollow)
{
    struct Case {
        bool usb2Port;
        uint16_t line8, line12;
        uint32_t frame8, frame12;
        uint16_t shutter8, shutter12;
    } const cases[] = {
        {false, 1638, 1638, 3082, 3082, 10, 10},
        {true, 2930, 5860, 1727, 1226, 10, 368},  // the USB2 port's line follows the depth
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(c.usb2Port), 2);
        ExpectSamples(device, false);
        camera_->clearSensorWrites();
        device.PutHighBitDepth(1);
        EXPECT_EQ(Writes(), Concat({{{0x0200, 1}, {0x8000, c.line12}}, ExposureWrites(c.frame12, c.shutter12)}))
            << c.usb2Port;
        ExpectSamples(device, true);
        camera_->clearSensorWrites();
        device.PutHighBitDepth(0);
        EXPECT_EQ(Writes(), Concat({{{0x0200, 0}, {0x8000, c.line8}}, ExposureWrites(c.frame8, c.shutter8)}))
            << c.usb2Port;
        ExpectSamples(device, false);
    }
}

TEST_F(Nolvarn10Device, StopHaltsTheFpgaAndTheSensorThenClosesTheBoard)
{
    FamilyDriver &device = OpenAt(Make(), 2);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0A00, 0}, {0x00, 0}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

}  // namespace nolvarn10_device_test
}  // namespace kestrio::test
