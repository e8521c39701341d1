// Pavrel05's device object against its simulated board with the I2C relay: the identification
// poll and the start sequence with its table, exposure as frame length and shutter offset, line
// lengths by speed and port (the USB2 port's speed 2 following the depth), the gain code, the
// depth switch that rewrites line length and exposure, frames of one- and two-byte samples with
// the board's trailer behind them, and the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drivers/sony/pavrel05.h"

namespace kestrio::test {
namespace pavrel05_device_test {

using drivers::CommUsbPavrel05;
using drivers::FamilyDriver;

std::pair<uint16_t, uint16_t> Mode(uint16_t mode)
{
    return {wire::kSonyModeSelector, mode};
}
std::pair<uint16_t, uint16_t> Depth(uint16_t depth)
{
    return {wire::kSonyBitDepthSelector, depth};
}
// Brackets a group between a write of 1 and a write of 0 to hold register 0x3001, the order the
// driver uses for every line length, exposure and gain.
SensorWrites Held(const SensorWrites &group)
{
    return Concat({{{0x3001, 1}}, group, {{0x3001, 0}}});
}
SensorWrites ExposureWrites(uint32_t frame, uint32_t shutter)
{
    // The frame length less one, the frame length and the shutter each take three registers. The
    // top register keeps only bit 16, so values reach 17 bits: 107195 puts 1 in 0x3105, 0x301A and
    // their like.
    const uint32_t less = frame - 1;
    return Held({{0x3103, less & 0xFF}, {0x3104, less >> 8 & 0xFF}, {0x3105, less >> 16 & 1},
                 {0x3018, frame & 0xFF}, {0x3019, frame >> 8 & 0xFF}, {0x301A, frame >> 16 & 1},
                 {0x301E, shutter & 0xFF}, {0x301F, shutter >> 8 & 0xFF}, {0x3020, shutter >> 16 & 1}});
}
SensorWrites LineLengthWrites(uint16_t length)
{
    // Two registers, low byte first; with the hold and release around it the group is four writes
    // long.
    return Held({{0x301B, length & 0xFF}, {0x301C, length >> 8}});
}
SensorWrites GainWrites(uint16_t low, uint16_t high)
{
    // The gain code's low byte and its high bits.
    return Held({{0x3014, low}, {0x3015, high}});
}

ModelRecord Pavrel05Record(bool usb2Port)
{
    ModelRecord record = FamilyRecord(usb2Port ? "Pavrel05(USB2.0)" : "Pavrel05", usb2Port, {{2048, 1536}, {1920, 1080}});
    record.flags = usb2Port ? 0x4101 : 0x4041;
    record.maxSpeed = 2;
    // The record lists no still resolutions.
    record.stillCount = 0;
    return record;
}

class Pavrel05Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port = false, uint16_t speed = 2, bool highBitDepth = false, bool identifies = true)
    {
        // The last argument is passed as it stands; the speed defaults to 2, the speed whose line
        // length of 1400 the expected writes use.
        FamilyDriver &device =
            MakeDevice<CommUsbPavrel05>(Pavrel05Record(usb2Port), sim::MakePavrel05(usb2Port, identifies), speed, 0);
        if (highBitDepth) {
            // The engine's option chooses the depth the sensor opens at.
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    // Reads one frame: its samples at one or two bytes each, the trailer behind them.
    void ExpectSamples(FamilyDriver &device, unsigned width, unsigned height, bool twoBytes)
    {
        const size_t samples = size_t{width} * height, bytes = samples * (twoBytes ? 2 : 1);
        std::vector<uint8_t> frame(6296064, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, true), 0) << width << twoBytes;
        }
        const uint32_t number = camera_->frameNumber() - 1;
        for (size_t p : {size_t{0}, size_t{1}, samples - 1}) {
            if (twoBytes) {
                // Two-byte samples are compared low byte first with the simulator's 14-bit value.
                const uint16_t sample = sim::SimController::FrameSample(number, static_cast<uint32_t>(p), 14);
                EXPECT_EQ(frame[2 * p] | frame[2 * p + 1] << 8, sample) << width << " @" << p;
            } else {
                EXPECT_EQ(frame[p], sim::SimController::FrameByte(number, static_cast<uint32_t>(p))) << width << " @" << p;
            }
        }
        // Four trailer bytes follow the samples, each `kTrailerByte` XORed with its position, and
        // the fill must come right after them.
        for (uint8_t i = 0; i < 4; i++)
            EXPECT_EQ(frame[bytes + i], sim::SimController::kTrailerByte ^ i) << width << twoBytes;
        EXPECT_EQ(frame[bytes + 4], 0xEE) << width << twoBytes;
    }
};

TEST_F(Pavrel05Device, TheStartTableIsTranscribedWhole)
{
    // Checks the table's size, two sums and its first and last entries; a wrong register or value
    // in any entry changes at least one sum.
    const auto &table = drivers::sony::kPavrel05StartTable;
    uint64_t sum = 0, values = 0;
    for (const drivers::RegisterWrite &w : table) {
        // Weights each register by 256 and adds the value, so an entry moved to another register
        // changes the sum too.
        sum += uint64_t{w.reg} * 256 + w.value;
        values += w.value;
    }
    EXPECT_EQ(std::size(table), 70u);
    EXPECT_EQ(sum, 227725574u);
    EXPECT_EQ(values, 4358u);
    EXPECT_EQ(table[0].reg, 0x3012);
    EXPECT_EQ(table[0].value, 0x0E);
    EXPECT_EQ(table[69].reg, 0x333D);
    EXPECT_EQ(table[69].value, 0x03);
}

TEST_F(Pavrel05Device, OpenIdentifiesTheSensorThenStartsItAtTheEnginesDepth)
{
    struct Case {
        unsigned index;
        bool highBitDepth;
        SensorWrites readout;
        // The shutter is 10 lines, so the frame holds 10 lines more than the exposure: 4459 + 10 =
        // 4469.
        uint32_t frame, shutter;  // 94 ms at speed 2
    } const cases[] = {
        {0, false, {{0x3061, 0xB1}, {0x3062, 0}, {0x316C, 0x2C}, {0x316D, 0x09}, {0x3170, 0x61}, {0x3171, 0x2C}}, 4469,
         10},
        {1, true, {{0x3061, 0xA1}, {0x3062, 0}, {0x316C, 0x20}, {0x316D, 0x09}, {0x3170, 0x61}, {0x3171, 0x20}}, 5047,
         10},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(false, 2, c.highBitDepth);
        ASSERT_TRUE(device.OpenCamera(c.index));
        SensorWrites table;
        for (const drivers::RegisterWrite &w : drivers::sony::kPavrel05StartTable)
            table.emplace_back(w.reg, w.value);
        // The mode and the 0x3003 write open the start, before the readout registers and the
        // table. The depth is written after the table, with the lines that start the sensor, and
        // the exposure and gain are written again once it runs.
        const SensorWrites expected = Concat({
            {Mode(static_cast<uint16_t>(c.index)), {0x3003, 1}},
            c.readout,
            table,
            {Depth(c.highBitDepth ? 1 : 0), {0x3000, 1}, {0x3005, 3}, {0x3009, 1}, {0x3007, 2}, {0x300A, 0},
             {0x300B, 0}, {0x3130, 0x89}, {0x31EB, 0x80}, {0x3010, 1}, {0x3049, 0x0A}},
            LineLengthWrites(1400),
            ExposureWrites(c.frame, c.shutter),
            {{0x3000, 0}, {0x3044, 0xF6}, {0x3044, 0xB6}, {0x3002, 0}},
            // The camera's exposure and gain once the sensor runs.
            ExposureWrites(c.frame, c.shutter),
            GainWrites(0, 0),
        });
        EXPECT_EQ(Writes(), expected) << c.index;
        EXPECT_EQ(device.HighBitDepth(), c.highBitDepth);
    }
}

TEST_F(Pavrel05Device, ASensorThatNeverIdentifiesFailsTheOpenWithNothingWritten)
{
    // The fast clock lets the identification poll give up quickly.
    ClockSpeedScope fast(20);
    FamilyDriver &device = Make(false, 2, false, false);
    EXPECT_FALSE(device.OpenCamera(0));
    // A failed identification writes no sensor register at all.
    EXPECT_TRUE(Writes().empty());
    // The identification pair was read more than once before it gave up.
    size_t reads = 0;
    for (const sim::RequestRecord &r : camera_->requests())
        reads += r.request == wire::kSonyI2cRead ? 1 : 0;
    // Counts the I2C read requests, so the poll is shown to retry rather than fail on its first
    // read.
    EXPECT_GE(reads, 4u);
}

TEST_F(Pavrel05Device, ExposureIsAFrameLengthWithAShutterOffset)
{
    struct Case {
        unsigned index;
        uint16_t speed;
        uint32_t us;
        uint32_t frame, shutter;
    } const cases[] = {
        {0, 2, 94000, 4469, 10},        // 4459 lines at 1400
        {0, 0, 94000, 1920, 434},       // 1486 lines at 4200
        {0, 2, 244, 1920, 1909},        // 11 lines
        {1, 2, 244, 1780, 1767},        // 13 lines; the window's shorter frame
        {1, 2, 2000000, 107195, 10},    // 107,185 lines
        {0, 2, 3000000, 94895, 10},     // clamped to 2 s: 94,885 lines
        {0, 2, 100, 1920, 1909},        // clamped to 244 us
        {0, 0, 2000000, 31638, 10},     // 31,628 lines at 4200
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), c.speed}, [&]() -> FamilyDriver & {
            return OpenAt(Make(false, c.speed), c.index);
        });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), ExposureWrites(c.frame, c.shutter)) << c.index << " " << c.speed << " " << c.us;
    }
    // The arguments are the time, the readout index and the line length; these two counts are the
    // ones the cases above build on.
    EXPECT_EQ(drivers::sony::Pavrel05ExposureRows(94000, 0, 1400), 4459u);
    EXPECT_EQ(drivers::sony::Pavrel05ExposureRows(2000000, 1, 1400), 107185u);
}

TEST_F(Pavrel05Device, SpeedsAreLineLengthsAndTheUsb2PortsSpeedTwoFollowsTheDepth)
{
    struct Case {
        bool usb2Port, highBitDepth;
        uint16_t speed;
        uint16_t length;
    } const cases[] = {
        {false, false, 0, 4200}, {false, false, 1, 2800}, {false, true, 2, 1400}, {true, false, 0, 16800},
        {true, false, 1, 11200}, {true, false, 2, 5600},  {true, true, 2, 11200},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({c.usb2Port, c.highBitDepth}, [&]() -> FamilyDriver & {
            return OpenAt(Make(c.usb2Port, 2, c.highBitDepth), 0);
        });
        device.SetSpeed(c.speed, true);
        const SensorWrites writes = Writes();
        // Only the first four writes are checked, the held line-length group; the writes after
        // them are left unchecked.
        ASSERT_GE(writes.size(), 4u);
        EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 4), LineLengthWrites(c.length))
            << c.usb2Port << c.highBitDepth << c.speed;
    }
}

TEST_F(Pavrel05Device, GainIsItsTenthsOfADecibel)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    struct Case {
        uint16_t gain, low, high;
    } const cases[] = {{100, 0x00, 0x00}, {200, 0x3C, 0x00}, {1000, 0xC8, 0x00}, {5000, 0x53, 0x01}, {101, 0, 0}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), GainWrites(c.low, c.high)) << c.gain;
    }
}

// Every gain of the range against the definition: the largest code whose gain does not exceed
// it. No threshold but the whole decades lies within a rounding error of a whole percent.
TEST(Pavrel05Gain, EveryGainHasTheLargestCodeNotAboveIt)
{
    for (unsigned g = 100; g <= 5000; g++) {
        const unsigned code = drivers::sony::Pavrel05GainCode(static_cast<uint16_t>(g));
        // Computes in long double so that gains on a code's exact threshold are compared closely.
        const long double at = 100.0L * std::pow(10.0L, code / 200.0L);
        const long double next = 100.0L * std::pow(10.0L, (code + 1) / 200.0L);
        // The 1e-9 tolerance lets exact decades such as 1000 land on their own code rather than
        // the one below.
        ASSERT_LE(at, g + 1e-9L) << g;
        ASSERT_GT(next, g + 1e-9L) << g;
    }
}

TEST_F(Pavrel05Device, ADepthSwitchSendsTheCommandAndRewritesLineAndExposureWhileFramesFollow)
{
    struct Case {
        unsigned index;
        unsigned width, height;
        uint32_t frame;
    } const cases[] = {{0, 2048, 1536, 4469}, {1, 1920, 1080, 5047}};
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(), c.index);
        ExpectSamples(device, c.width, c.height, false);
        camera_->clearSensorWrites();
        device.PutHighBitDepth(1);
        // A depth switch writes the depth command, then line length and exposure in their held
        // groups. It sends no readout or restart, and the frame count stays the same at 1400
        // clocks.
        EXPECT_EQ(Writes(), Concat({{Depth(1)}, LineLengthWrites(1400), ExposureWrites(c.frame, 10)})) << c.index;
        ExpectSamples(device, c.width, c.height, true);
        camera_->clearSensorWrites();
        device.PutHighBitDepth(0);
        EXPECT_EQ(Writes(), Concat({{Depth(0)}, LineLengthWrites(1400), ExposureWrites(c.frame, 10)})) << c.index;
        ExpectSamples(device, c.width, c.height, false);
    }
}

TEST_F(Pavrel05Device, StopResetsTheSensorThenClosesTheBoard)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    device.StopCamera();
    // The stop writes only 0x3003 = 1, the same reset write that starts the open.
    EXPECT_EQ(Writes(), (SensorWrites{{0x3003, 1}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

}  // namespace pavrel05_device_test
}  // namespace kestrio::test
