// Pavrel06's device object against its simulated board, whose request 0x0B carries the sensor's
// SPI writes and the FPGA's registers: the board identification, the bring-up with its two
// register tables, exposure as shutter and FPGA frame length, line lengths by row, speed,
// resolution and depth, the gain code, the still's switch at speed 0's line and back, frames of
// one- and two-byte samples with the board's trailer, and the stop.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "driver_fixture.h"
#include "drivers/sony/pavrel06.h"

namespace kestrio::test {
namespace pavrel06_device_test {

using drivers::CommUsbPavrel06;
using drivers::FamilyDriver;

// The board's log holds sensor writes as (page << 8 | register, byte) and FPGA writes as
// (register, value); the FPGA's registers are 0x0200, 0x0A00, 0x2000, 0x4000, 0x5000, 0x8000.
SensorWrites ResolutionWrites(unsigned index)
{
    if (index == 0)
        return {{0x012, 0x00}, {0x003, 0x00}, {0x004, 0x00}, {0x005, 0x07}, {0x0B6, 0x47},
                {0x045, 0x00}, {0x352, 0x3C}, {0x353, 0x00}, {0x356, 0x3B}, {0x357, 0x00}};
    return {{0x012, 0x00}, {0x003, 0x33}, {0x004, 0x89}, {0x005, 0x4D}, {0x0B6, 0x67},
            {0x045, 0x00}, {0x352, 0x3C}, {0x353, 0x00}, {0x356, 0x3B}, {0x357, 0x00}};
}
SensorWrites TableWrites()
{
    SensorWrites writes;
    for (const drivers::RegisterWrite &w : drivers::sony::kPavrel06TableA)
        writes.emplace_back(w.reg, w.value);
    for (const drivers::RegisterWrite &w : drivers::sony::kPavrel06TableB)
        writes.emplace_back(w.reg, w.value);
    return writes;
}
// Resolution registers, both tables and the FPGA's readout of the resolution.
SensorWrites ProgramWrites(unsigned index)
{
    return Concat({ResolutionWrites(index), TableWrites(), {{0x2000, index}}});
}
SensorWrites ExposureWrites(uint32_t frame, uint16_t shutter)
{
    return {{0x00B, shutter & 0xFF}, {0x00C, shutter >> 8}, {0x4000, frame >> 16}, {0x5000, frame & 0xFFFF}};
}
// Frame output on, the sensor's standby pulse and its start.
const SensorWrites kStartWrites = {{0x0A00, 1}, {0x000, 0x06}, {0x000, 0x04}, {0x001, 0x11}};

ModelRecord Pavrel06Record(bool usb2Port)
{
    ModelRecord record =
        FamilyRecord(usb2Port ? "Pavrel06(USB2.0)" : "Pavrel06", usb2Port, {{4000, 3000}, {2048, 1080}});
    record.flags = usb2Port ? 0x2101 : 0x2041;
    record.maxSpeed = 2;
    return record;
}

class Pavrel06Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port = false, uint16_t speed = 2, bool highBitDepth = false, bool identifies = true)
    {
        FamilyDriver &device =
            MakeDevice<CommUsbPavrel06>(Pavrel06Record(usb2Port), sim::MakePavrel06(usb2Port, identifies), speed, 0);
        if (highBitDepth) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    FamilyDriver &Opened(bool usb2Port, bool highBitDepth, unsigned index, uint16_t speed = 2)
    {
        return OpenedFor({usb2Port, highBitDepth, static_cast<int>(index), speed}, [&]() -> FamilyDriver & {
            return OpenAt(Make(usb2Port, speed, highBitDepth), index);
        });
    }
    // Reads one frame: every sample as the board sent it at one or two bytes, the trailer
    // behind them and nothing past it, in transfers of 64 lines.
    void ExpectSamples(FamilyDriver &device, unsigned width, unsigned height, bool twoBytes)
    {
        const size_t samples = size_t{width} * height, bytes = samples * (twoBytes ? 2 : 1);
        std::vector<uint8_t> frame(bytes + 16, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, true), 0) << width;
        }
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(width * 64)) << width;
        const uint32_t number = camera_->frameNumber() - 1;
        size_t differing = 0;
        for (size_t p = 0; p < samples; p++) {
            const uint16_t got = twoBytes ? static_cast<uint16_t>(frame[2 * p] | frame[2 * p + 1] << 8) : frame[p];
            const uint16_t sent = twoBytes ? sim::SimController::FrameSample(number, static_cast<uint32_t>(p), 12)
                                           : sim::SimController::FrameByte(number, static_cast<uint32_t>(p));
            differing += got != sent ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << width << " " << twoBytes;
        for (uint8_t i = 0; i < 4; i++)
            EXPECT_EQ(frame[bytes + i], sim::SimController::kTrailerByte ^ i) << width;
        EXPECT_EQ(frame[bytes + 4], 0xEE) << width;
    }
};

// Entry count and the sum of (address x 256 + value) of each table, and the entries quoted.
TEST(Pavrel06Tables, AreTranscribedWhole)
{
    struct Case {
        const drivers::RegisterWrite *table;
        size_t count, expectedCount;
        uint64_t sum;
        drivers::RegisterWrite first, last;
    } const cases[] = {
        {drivers::sony::kPavrel06TableA, std::size(drivers::sony::kPavrel06TableA), 32, 8071105,
         {0x04D, 0x10}, {0x701, 0x19}},
        {drivers::sony::kPavrel06TableB, std::size(drivers::sony::kPavrel06TableB), 47, 1829259,
         {0x006, 0x00}, {0x0CE, 0x0E}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.count, c.expectedCount);
        uint64_t sum = 0;
        for (size_t i = 0; i < c.count; i++)
            sum += uint64_t{c.table[i].reg} * 256 + c.table[i].value;
        EXPECT_EQ(sum, c.sum) << c.count;
        EXPECT_EQ(c.table[0].reg, c.first.reg);
        EXPECT_EQ(c.table[0].value, c.first.value);
        EXPECT_EQ(c.table[c.count - 1].reg, c.last.reg);
        EXPECT_EQ(c.table[c.count - 1].value, c.last.value);
    }
    EXPECT_EQ(drivers::sony::kPavrel06TableA[21].reg, 0x534);
    EXPECT_EQ(drivers::sony::kPavrel06TableB[7].value, 0x01);  // 0x07F
}

TEST_F(Pavrel06Device, OpenIdentifiesTheBoardThenProgramsSensorAndFpga)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned index;
        uint16_t speed, lineLength;
        uint32_t frame;
        uint16_t shutter;  // 94 ms
    } const cases[] = {
        {false, false, 0, 2, 1080, 3120, 1032},  // 2088 lines
        {false, true, 1, 1, 460, 4914, 10},      // 4904 lines; the USB3 row's line keeps its length at 12 bits
        {true, true, 0, 0, 10000, 3120, 2895},   // 225 lines; the USB2 port's line doubled at 12 bits
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port, c.speed, c.highBitDepth);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites expected = Concat({
            ProgramWrites(c.index),
            {{0x8000, c.lineLength}},
            ExposureWrites(c.frame, c.shutter),
            {{0x0200, c.highBitDepth ? 1 : 0}},
            kStartWrites,
            // The camera's exposure and gain once the sensor runs.
            ExposureWrites(c.frame, c.shutter),
            {{0x009, 0}, {0x00A, 0}},
        });
        EXPECT_EQ(Writes(), expected) << c.usb2Port << c.highBitDepth << c.index;
        EXPECT_EQ(device.HighBitDepth(), c.highBitDepth);
    }
}

TEST_F(Pavrel06Device, ABoardThatNeverIdentifiesFailsTheOpenWithNothingWritten)
{
    // Slow enough that a loaded machine's slow reads still leave several of them in the 2 s.
    ClockSpeedScope fast(4);
    FamilyDriver &device = Make(false, 2, false, false);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
    // Asked again and again, two reads each time, until it gave up.
    const size_t reads = CountRequests(true, wire::kSensorRead);
    EXPECT_GE(reads, 8u);
    EXPECT_EQ(reads % 2, 0u);
}

TEST_F(Pavrel06Device, ExposureIsAShutterAndAnFpgaFrameLength)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned index;
        uint32_t us;
        uint32_t frame;
        uint16_t shutter;
    } const cases[] = {
        {false, false, 0, 10000, 3120, 2898},      // 222 lines at 1080
        {false, false, 0, 244, 3120, 3115},        // 5 lines
        {false, false, 0, 100, 3120, 3115},        // clamped to 244 us
        {false, false, 0, 1000000, 22232, 10},     // 22,222 lines
        {false, false, 0, 139905, 3120, 11},       // 3109 lines: the last one under the frame
        {false, false, 0, 139950, 3120, 10},       // 3110 lines
        {false, false, 1, 30000, 2275, 275},       // 2000 lines at 360
        {false, false, 1, 1965900, 131070, 10},    // 131,060 lines
        {false, false, 1, 1965915, 0x1FFFF, 10},   // 131,061 lines: the frame length's top
        {false, false, 1, 2000000, 0x1FFFF, 10},   // 133,333 lines
        {false, false, 1, 3000000, 0x1FFFF, 10},   // clamped to 2 s
        {true, true, 0, 244, 3120, 3119},          // no line at 10,000
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.usb2Port, c.highBitDepth, c.index);
        if (c.usb2Port)
            device.SetSpeed(0, true);
        camera_->clearSensorWrites();
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), ExposureWrites(c.frame, c.shutter)) << c.index << " " << c.us;
    }
    // Without a line length there is no line to count.
    EXPECT_EQ(drivers::sony::Pavrel06ExposureRows(94000, 0), 0u);
    EXPECT_EQ(drivers::sony::Pavrel06ExposureRows(10000, 1080), 222u);
}

TEST_F(Pavrel06Device, SpeedsAreLineLengthsByRowResolutionAndDepth)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned index;
        uint16_t lengths[3];  // speed 0, 1, 2
    } const cases[] = {
        {false, false, 0, {2160, 1400, 1080}}, {false, false, 1, {720, 460, 360}},
        {false, true, 0, {2160, 1400, 1080}},  // not doubled on the USB3 row
        {true, false, 0, {5000, 3500, 2500}},  {true, false, 1, {1360, 960, 680}},
        {true, true, 0, {10000, 7000, 5000}},  {true, true, 1, {2720, 1920, 1360}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.usb2Port, c.highBitDepth, c.index);
        for (uint16_t speed = 0; speed < 4; speed++) {
            camera_->clearSensorWrites();
            EXPECT_TRUE(device.SetSpeed(speed, true));
            const SensorWrites writes = Writes();
            ASSERT_EQ(writes.size(), 5u);
            // A speed above 2 is taken as 2.
            EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x8000, c.lengths[std::min<uint16_t>(speed, 2)]}))
                << c.usb2Port << c.highBitDepth << c.index << " " << speed;
        }
    }
}

TEST_F(Pavrel06Device, GainIsTheSensorsCodeAndAGainBelowUnityIsUnity)
{
    FamilyDriver &device = Opened(false, false, 1);
    struct Case {
        uint16_t gain, code;
    } const cases[] = {{100, 0}, {150, 683}, {200, 1024}, {3000, 1980}, {5000, 2008},
                       // A parameter group may carry any gain: none divides by zero or goes below 0.
                       {99, 0}, {1, 0}, {0, 0}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x009, c.code & 0xFF}, {0x00A, c.code >> 8}})) << c.gain;
        EXPECT_EQ(drivers::sony::Pavrel06GainCode(c.gain), c.code) << c.gain;
    }
}

TEST_F(Pavrel06Device, AStillIsReadAtSpeedZerosLineAndThePreviewReturnsToItsOwn)
{
    FamilyDriver &device = Opened(false, false, 0);
    // To the resolution already stored: not even the depth is written.
    const size_t requests = camera_->requests().size();
    device.SwitchResolution(0, true);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(camera_->requests().size(), requests);

    device.SwitchResolution(1, true);
    EXPECT_EQ(Writes(), Concat({{{0x0200, 0}},
                                ProgramWrites(1),
                                {{0x8000, 720}},
                                ExposureWrites(3143, 10),  // 94 ms: 3133 lines at 720
                                kStartWrites}));
    ExpectSamples(device, 2048, 1080, false);
    camera_->clearSensorWrites();
    device.SwitchResolution(0, false);
    EXPECT_EQ(Writes(), Concat({{{0x0200, 0}},
                                ProgramWrites(0),
                                {{0x8000, 1080}},
                                ExposureWrites(3120, 1032),
                                kStartWrites}));
    EXPECT_EQ(device.speed(), 2);
}

TEST_F(Pavrel06Device, FramesOfTheSmallerResolutionAtBothDepths)
{
    FamilyDriver &device = Opened(false, false, 1);
    ExpectSamples(device, 2048, 1080, false);
    camera_->clearSensorWrites();
    device.PutHighBitDepth(1);
    EXPECT_EQ(Writes(), Concat({{{0x0200, 1}, {0x8000, 360}}, ExposureWrites(6276, 10)}));
    ExpectSamples(device, 2048, 1080, true);
}

// The 12 MP frame once, at its largest: 24,000,000 bytes in transfers of 256,000, after a switch
// from the smaller readout. (The stream of every row reads it at 8 bits.)
TEST_F(Pavrel06Device, TheFullFrameAtTwelveBitsAfterASwitch)
{
    FamilyDriver &device = Opened(false, true, 1);
    device.SwitchResolution(0, false);
    ExpectSamples(device, 4000, 3000, true);
}

TEST_F(Pavrel06Device, StopHaltsTheFramesAndTheSensorThenClosesTheBoard)
{
    FamilyDriver &device = Opened(false, false, 0);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0A00, 0}, {0x000, 0x03}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

}  // namespace pavrel06_device_test
}  // namespace kestrio::test
