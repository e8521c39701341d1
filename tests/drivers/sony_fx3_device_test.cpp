// The Sony-sensor FX3 models with the I2C relay, Pavrel02 (2.3 MP, 12 bits), Pavrel03 (6.3 MP,
// 14 bits) and Pavrel07 (its grey twin), as device objects against their simulated boards: the
// register tables, the start sequences, exposure as frame length and shutter offset, line
// lengths by speed, port and depth, gain codes, the still switch with and without rescaling,
// frames of one- and two-byte samples with the board's trailer in the transfers of each model, a
// sensor that never identifies, and the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drivers/sony/pavrel02.h"
#include "drivers/sony/pavrel03.h"
#include "drivers/sony/pavrel07.h"
#include "drivers/sony/sony63_tables.h"

namespace kestrio::test {
namespace sony_fx3_device_test {

using drivers::FamilyDriver;
using drivers::RegisterWrite;

std::pair<uint16_t, uint16_t> Mode(uint16_t mode)
{
    return {wire::kSonyModeSelector, mode};
}
std::pair<uint16_t, uint16_t> Depth(uint16_t depth)
{
    return {wire::kSonyBitDepthSelector, depth};
}
SensorWrites Table(const RegisterWrite *table, unsigned count)
{
    SensorWrites writes;
    for (unsigned i = 0; i < count; i++)
        writes.emplace_back(table[i].reg, table[i].value);
    return writes;
}

// The registers where the two sensors differ.
struct Sensor {
    uint16_t hold, frameLength, lineLength, shutter;
};
constexpr Sensor k23{0x3001, 0x3018, 0x301B, 0x3020};
constexpr Sensor k63{0x3007, 0x302C, 0x302F, 0x3034};

SensorWrites Held(const Sensor &s, const SensorWrites &group)
{
    return Concat({{{s.hold, 1}}, group, {{s.hold, 0}}});
}
SensorWrites ExposureWrites(const Sensor &s, uint32_t frame, uint32_t shutter)
{
    const uint16_t f = s.frameLength, o = s.shutter;
    return Held(s, {{f, frame & 0xFF}, {f + 1, frame >> 8 & 0xFF}, {f + 2, frame >> 16 & 1}, {o, shutter & 0xFF},
                    {o + 1, shutter >> 8 & 0xFF}, {o + 2, shutter >> 16 & 1}});
}
SensorWrites LineLengthWrites(const Sensor &s, uint16_t length)
{
    return Held(s, {{s.lineLength, length & 0xFF}, {s.lineLength + 1, length >> 8}});
}
SensorWrites Gain63Writes(uint16_t code)
{
    return Held(k63, {{0x301F, code & 0xFF}, {0x3020, code >> 8 & 1}});
}

// The readout set-up of the 6.3 MP sensor by resolution.
SensorWrites Readout63(unsigned index)
{
    const bool binned = index == 1;
    return {{0x3004, 0x01}, {0x300D, binned ? 0x05 : 0x02}, {0x3059, 0x12}, {0x300E, binned ? 0x23 : 0x00},
            {0x300F, 0x02}, {0x3010, binned ? 0x01 : 0x00},  {0x3066, 0x06}, {0x3101, binned ? 0x31 : 0x30},
            {0x305C, 0x30}, {0x305B, 0x30},                  {0x301B, 0x1E}, {0x3015, 0x00},
            {0x3016, 0x00}};
}
SensorWrites Mode63(unsigned index)
{
    return {Mode(static_cast<uint16_t>(index)), {0x302C, index == 1 ? 0xD8 : 0x61}, {0x302D, index == 1 ? 0x09 : 0x08},
            {0x302E, 0}};
}
SensorWrites Mode23(unsigned index)
{
    return {Mode(static_cast<uint16_t>(index)), {0x3005, index == 1 ? 0x10 : 0x11}, {0x3006, index == 1 ? 0x22 : 0x00},
            {0x3018, index == 1 ? 0x94 : 0x28}, {0x3019, index == 1 ? 0x02 : 0x05}, {0x301A, 0}};
}
// The 2.3 MP sensor's bring-up after its identification, up to the speed.
SensorWrites Program23(unsigned index, bool deep)
{
    return Concat({{{0x3003, 1}},
                   Table(drivers::sony::kPavrel02InitTable, drivers::sony::kPavrel02InitTableCount),
                   {{0x3001, 1}, Depth(deep ? 1 : 0), {0x3044, 0x61}, {0x3007, 0}, {0x3047, 0x08}, {0x3046, 0}},
                   Mode23(index)});
}
const SensorWrites kStart23{{0x3049, 0x0A}, {0x300A, 0}, {0x300B, 0}, {0x3001, 0}, {0x3002, 0}, {0x3000, 0}};
const SensorWrites kStart63{{0x305E, 0x0A}, {0x3000, 0x06}, {0x3000, 0x00}, {0x3008, 0x00}};
SensorWrites Reset63()
{
    return Concat({{{0x3009, 1}}, Table(drivers::sony::kSony63ResetTable, drivers::sony::kSony63ResetTableCount)});
}

ModelRecord Record(const char *name, bool usb2Port, uint32_t depthFlag, std::initializer_list<KestrioResolution> sizes)
{
    ModelRecord record = FamilyRecord(name, usb2Port, sizes);
    record.flags = ModelFlagSensorCmos | depthFlag | (usb2Port ? ModelFlagUsb2Port : ModelFlagUsb3);
    record.maxSpeed = 2;
    record.stillCount = 2;
    return record;
}

class SonyFx3Device : public DeviceTest {
protected:
    FamilyDriver &Make02(bool usb2Port = false, uint16_t speed = 2, bool deep = false, bool identifies = true)
    {
        return Deepen(MakeDevice<drivers::CommUsbPavrel02>(
                          Record(usb2Port ? "Holvane08     (USB2.0)" : "Pavrel02", usb2Port, ModelFlagBitDepth12,
                                 {{1920, 1200}, {960, 600}}),
                          sim::MakePavrel02(usb2Port, identifies), speed, 0),
                      deep);
    }
    FamilyDriver &Make03(bool usb2Port = false, uint16_t speed = 2, bool deep = false, bool identifies = true)
    {
        return Deepen(MakeDevice<drivers::CommUsbPavrel03>(
                          Record(usb2Port ? "Holvane06     (USB2.0)" : "Pavrel03", usb2Port, ModelFlagBitDepth14,
                                 {{3072, 2048}, {1536, 1024}}),
                          sim::MakePavrel03(usb2Port, identifies), speed, 0),
                      deep);
    }
    FamilyDriver &Make07(bool usb2Port = false, uint16_t speed = 2, bool deep = false, bool identifies = true)
    {
        ModelRecord record = Record(usb2Port ? "Pavrel07(USB2.0)" : "Pavrel07", usb2Port, ModelFlagBitDepth14,
                                    {{3072, 2048}, {1536, 1024}});
        record.flags |= ModelFlagMono;
        return Deepen(MakeDevice<drivers::CommUsbPavrel07>(record, sim::MakePavrel07(usb2Port, identifies), speed, 0),
                      deep);
    }
    // The 6.3 MP sensor's models: Pavrel03 (3), Pavrel07 (7).
    FamilyDriver &Make63(int model, bool usb2Port = false, uint16_t speed = 2, bool deep = false)
    {
        return model == 7 ? Make07(usb2Port, speed, deep) : Make03(usb2Port, speed, deep);
    }
    FamilyDriver &Make(int model, bool usb2Port, uint16_t speed, bool deep)
    {
        return model == 2 ? Make02(usb2Port, speed, deep) : Make63(model, usb2Port, speed, deep);
    }
    FamilyDriver &Deepen(FamilyDriver &device, bool deep)
    {
        if (deep) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    // Reads one frame: its samples at one or two bytes each (of `bits`), the trailer behind them,
    // in transfers no longer than `transfer`.
    void ExpectSamples(FamilyDriver &device, unsigned width, unsigned height, uint8_t bits, int transfer)
    {
        const size_t samples = size_t{width} * height, bytes = samples * (bits > 8 ? 2 : 1);
        std::vector<uint8_t> frame(bytes + 64, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        // As the camera's read thread does: Pavrel02's board leaves its open stopped.
        device.SetDeviceState(wire::kStateStreaming);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, true), 0) << width << bits;
        }
        EXPECT_EQ(camera_->largestBulkRequest(), transfer) << width;
        const uint32_t number = camera_->frameNumber() - 1;
        for (size_t p : {size_t{0}, size_t{1}, samples / 2 + 3, samples - 1}) {
            if (bits > 8) {
                const uint16_t sample = sim::SimController::FrameSample(number, static_cast<uint32_t>(p), bits);
                EXPECT_EQ(frame[2 * p] | frame[2 * p + 1] << 8, sample) << width << " @" << p;
            } else {
                EXPECT_EQ(frame[p], sim::SimController::FrameByte(number, static_cast<uint32_t>(p))) << width << " @" << p;
            }
        }
        for (uint8_t i = 0; i < 4; i++)
            EXPECT_EQ(frame[bytes + i], sim::SimController::kTrailerByte ^ i) << width << bits;
        EXPECT_EQ(frame[bytes + 4], 0xEE) << width << bits;
    }
};

// Each table's count, the sum of (register x 256 + value) over it, and the entries quoted first,
// in the middle and last.
TEST(SonyFx3Tables, AreTranscribedWhole)
{
    struct Case {
        const char *name;
        const RegisterWrite *table;
        unsigned count, expectedCount;
        uint64_t sum;
        std::vector<std::pair<unsigned, RegisterWrite>> quoted;
    } const cases[] = {
        {"Pavrel02 init", drivers::sony::kPavrel02InitTable, drivers::sony::kPavrel02InitTableCount, 103, 339221778,
         {{0, {0x3001, 0x01}}, {1, {0x311D, 0x0A}}, {51, {0x328D, 0xB6}}, {101, {0x3009, 0x00}}, {102, {0x3001, 0x00}}}},
        {"6.3 MP reset", drivers::sony::kSony63ResetTable, drivers::sony::kSony63ResetTableCount, 39, 128337664,
         {{0, {0x3011, 0x00}}, {2, {0x3037, 0x08}}, {30, {0x3310, 0x11}}, {38, {0x33B9, 0x00}}}},
        {"6.3 MP init", drivers::sony::kSony63InitTable, drivers::sony::kSony63InitTableCount, 47, 154458842,
         {{0, {0x310C, 0x01}}, {9, {0x311C, 0x1E}}, {32, {0x3220, 0x89}}, {46, {0x33DA, 0x06}}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.count, c.expectedCount) << c.name;
        uint64_t sum = 0;
        for (unsigned i = 0; i < c.count; i++)
            sum += uint64_t{c.table[i].reg} * 256 + c.table[i].value;
        EXPECT_EQ(sum, c.sum) << c.name;
        for (const auto &[index, entry] : c.quoted) {
            EXPECT_EQ(c.table[index].reg, entry.reg) << c.name << " #" << index;
            EXPECT_EQ(c.table[index].value, entry.value) << c.name << " #" << index;
        }
    }
}

// The formulas' own examples, exact in integers (94 ms at 3360 lands on a whole line).
TEST(SonyFx3Formulas, ExposureRowsAndGainCodes)
{
    struct Rows {
        int model;
        uint32_t us;
        unsigned index;
        uint32_t length, rows;
    } const rows[] = {
        {2, 94000, 0, 3120, 4534}, {2, 10000, 0, 3120, 482},   {2, 244, 0, 19000, 1},  {2, 100, 0, 19000, 1},
        {2, 3000000, 0, 3120, 96474}, {2, 94000, 0, 0, 0},
        {3, 94000, 0, 3360, 1527}, {3, 94000, 1, 1680, 3054},  {3, 244, 0, 23520, 0},
        {3, 2000000, 1, 840, 130000}, {3, 94000, 0, 1680, 3055}, {3, 94000, 0, 0, 0},
    };
    for (const Rows &r : rows) {
        const uint32_t got = r.model == 2 ? drivers::sony::Pavrel02ExposureRows(r.us, r.length)
                                          : drivers::sony::Pavrel03ExposureRows(r.us, r.index, r.length);
        EXPECT_EQ(got, r.rows) << r.model << " " << r.us << " " << r.length;
    }
    struct Gain {
        uint16_t percent, code02, code03;
    } const gains[] = {{100, 0, 0}, {200, 20, 60}, {1000, 66, 200}, {5000, 113, 340}};
    for (const Gain &g : gains) {
        EXPECT_EQ(drivers::sony::Pavrel02GainCode(g.percent), g.code02) << g.percent;
        EXPECT_EQ(drivers::sony::Pavrel03GainCode(g.percent), g.code03) << g.percent;
    }
    // Every gain of the range against the definition: the largest 0.3 dB step not above it.
    for (unsigned g = 100; g <= 5000; g++) {
        const unsigned code = drivers::sony::Pavrel02GainCode(static_cast<uint16_t>(g));
        ASSERT_LE(100.0L * std::pow(10.0L, code * 0.3L / 20), g + 1e-9L) << g;
        ASSERT_GT(100.0L * std::pow(10.0L, (code + 1) * 0.3L / 20), g + 1e-9L) << g;
    }
}

TEST_F(SonyFx3Device, Pavrel02IdentifiesThenStartsAtTheEnginesDepth)
{
    struct Case {
        unsigned index;
        bool deep;
        uint16_t length;
        uint32_t frame, shutter;  // 94 ms at speed 2 on the USB3 row
    } const cases[] = {{0, false, 3120, 4535, 0}, {1, true, 3600, 3930, 0}};
    for (const Case &c : cases) {
        FamilyDriver &device = Make02(false, 2, c.deep);
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_EQ(Writes(), Concat({Program23(c.index, c.deep), LineLengthWrites(k23, c.length),
                                    ExposureWrites(k23, c.frame, c.shutter), kStart23,
                                    ExposureWrites(k23, c.frame, c.shutter), {{0x3014, 0}}}))
            << c.index;
        EXPECT_EQ(device.HighBitDepth(), c.deep);
    }
}

TEST_F(SonyFx3Device, The63MpModelsSendTheirCommandIdentifyThenStart)
{
    struct Case {
        unsigned index;
        bool deep;
        uint16_t length;
        uint32_t frame, shutter;  // 94 ms at speed 2 on the USB3 row
    } const cases[] = {{0, false, 1680, 3063, 8}, {1, true, 840, 6118, 8}};
    for (const Case &c : cases) {
        for (int model : {3, 7}) {
            SCOPED_TRACE(model);
            FamilyDriver &device = Make63(model, false, 2, c.deep);
            ASSERT_TRUE(device.OpenCamera(c.index));
            EXPECT_EQ(Writes(), Concat({Reset63(),
                                        Table(drivers::sony::kSony63InitTable, drivers::sony::kSony63InitTableCount),
                                        {{0x3007, 1}}, Mode63(c.index), {Depth(c.deep ? 1 : 0)}, Readout63(c.index),
                                        LineLengthWrites(k63, c.length), ExposureWrites(k63, c.frame, c.shutter),
                                        {{0x3007, 0}}, kStart63, ExposureWrites(k63, c.frame, c.shutter),
                                        Gain63Writes(0)}))
                << c.index;
            size_t commands = 0;
            for (const sim::RequestRecord &r : camera_->requests())
                commands += r.request == wire::kVendorCommand25 ? 1 : 0;
            EXPECT_EQ(commands, 1u);
        }
    }
}

TEST_F(SonyFx3Device, ASensorThatNeverIdentifiesFailsTheOpenWithNothingWritten)
{
    ClockSpeedScope fast(20);
    for (int model : {2, 3}) {
        FamilyDriver &device = model == 2 ? Make02(false, 2, false, false) : Make03(false, 2, false, false);
        EXPECT_FALSE(device.OpenCamera(0)) << model;
        EXPECT_TRUE(Writes().empty()) << model;
        size_t reads = 0;
        for (const sim::RequestRecord &r : camera_->requests())
            reads += r.request == wire::kSonyI2cRead ? 1 : 0;
        EXPECT_GE(reads, 4u) << model;
    }
}

TEST_F(SonyFx3Device, ExposureIsAFrameLengthWithAShutterOffset)
{
    struct Case {
        int model;
        bool usb2Port, deep;
        unsigned index;
        uint16_t speed;
        uint32_t us, frame, shutter;
    } const cases[] = {
        {2, false, false, 0, 2, 94000, 4535, 0},     // 4534 lines at 3120
        {2, false, false, 0, 2, 10000, 1320, 837},   // 482 lines
        {2, true, true, 0, 0, 244, 1320, 1318},      // 1 line at 19,000
        {2, true, true, 0, 0, 100, 1320, 1318},      // clamped to 244 us
        {2, false, false, 1, 2, 3000000, 83611, 0},  // clamped to 2 s: 83,610 lines at 3600
        {3, false, false, 0, 0, 94000, 2145, 618},   // 1527 lines at 3360
        {3, false, false, 1, 0, 94000, 3062, 8},     // 2 x 1527 at 1680
        {3, true, true, 0, 0, 244, 2145, 2144},      // none at 23,520, counted as one
        {3, false, false, 1, 2, 2000000, 130008, 8}, // 130,000 lines at 840
        {7, false, false, 0, 2, 244, 2145, 2138},    // 7 lines at 1680
        {7, false, false, 0, 2, 2000000, 65008, 8},  // 65,000 lines
        {7, false, false, 0, 2, 65754, 2145, 8},     // 2137 lines: the frame's last short exposure
        {7, false, false, 0, 2, 65785, 2146, 8},     // 2138 lines: one line longer than the frame
        {7, true, true, 1, 0, 94000, 2520, 1758},    // 2 x 381 lines at 6720
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({c.model, c.usb2Port, c.deep, static_cast<int>(c.index), c.speed}, [&]() -> FamilyDriver & {
                return OpenAt(Make(c.model, c.usb2Port, c.speed, c.deep), c.index);
            });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), ExposureWrites(c.model == 2 ? k23 : k63, c.frame, c.shutter))
            << c.model << " " << c.index << " " << c.speed << " " << c.us;
    }
}

TEST_F(SonyFx3Device, SpeedsAreLineLengthsByPortResolutionAndDepth)
{
    struct Case {
        int model;
        bool usb2Port, deep;
        unsigned index;
        uint16_t speed, length;
    } const cases[] = {
        {2, false, false, 0, 0, 4500}, {2, false, true, 0, 1, 4500},  {2, true, true, 0, 0, 19000},
        {2, true, false, 1, 2, 3750},  {2, true, true, 1, 2, 7500},   {2, false, false, 0, 3, 3750},
        {3, false, false, 0, 0, 3360}, {3, false, true, 0, 0, 4200},  {3, true, true, 0, 0, 23520},
        {3, true, true, 1, 1, 5040},   {3, true, false, 0, 2, 5880},  {3, true, true, 0, 3, 7500},
        {3, false, false, 1, 3, 3750},
        {7, true, true, 0, 0, 23520},  {7, false, true, 0, 2, 2520},  {7, false, true, 1, 1, 1260},
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({c.model, c.usb2Port, c.deep, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
                return OpenAt(Make(c.model, c.usb2Port, 2, c.deep), c.index);
            });
        EXPECT_TRUE(device.SetSpeed(c.speed, true));
        const SensorWrites writes = Writes();
        ASSERT_GE(writes.size(), 4u);
        EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 4),
                  LineLengthWrites(c.model == 2 ? k23 : k63, c.length))
            << c.model << c.usb2Port << c.deep << c.index << " " << c.speed;
    }
    // The same speed again, not forced, writes nothing.
    FamilyDriver &device = OpenAt(Make02(), 0);
    EXPECT_TRUE(device.SetSpeed(2, false));
    EXPECT_TRUE(Writes().empty());
}

// What the USB2-port row's longer lines make of the sensor's timing, against the USB3 row at
// the same speed, depth, resolution and exposure: the exposure kept within a line, fewer and
// longer lines for it, frames further apart, and no frame faster than a USB2 port carries (the
// board counts that as a violation, as it does for the USB3 row's lines on a USB2 port).
TEST_F(SonyFx3Device, Usb2PortRowsReadLongerLinesForTheSameExposure)
{
    struct Timing {
        uint32_t lineLength, frameLength, exposureLines, framePeriodUs, exposureUs;
    };
    struct Case {
        int model;
        bool deep;
        unsigned index;
        uint16_t speed;
        uint32_t us;
        Timing usb3, usb2;
    } const cases[] = {
        // Lines of L / 150.5 us; the exposure 3.85 us beyond its lines.
        {2, false, 0, 2, 10000, {3120, 1320, 482, 27364, 9996}, {7500, 1320, 200, 65780, 9970}},
        {2, true, 1, 2, 10000, {3600, 660, 417, 15787, 9978}, {7500, 660, 200, 32890, 9970}},
        // Longer than the USB3 row's frame, within the USB2 row's.
        {2, true, 0, 0, 94000, {5250, 2695, 2694, 94011, 93980}, {19000, 1320, 744, 166644, 93930}},
        // Lines of L / 54.6 us, in pairs when binned.
        {3, true, 0, 0, 94000, {4200, 2145, 1222, 165000, 94000}, {23520, 2145, 218, 924000, 93907}},
        {3, false, 1, 2, 10000, {840, 2520, 650, 38769, 10000}, {1680, 2520, 324, 77538, 9969}},
    };
    for (const Case &c : cases) {
        for (bool usb2Port : {false, true}) {
            SCOPED_TRACE(std::to_string(c.model) + (usb2Port ? " USB2 " : " USB3 ") + std::to_string(c.index) + " " +
                         std::to_string(c.speed) + (c.deep ? " deep" : ""));
            FamilyDriver &device = OpenAt(Make(c.model, usb2Port, c.speed, c.deep), c.index);
            device.ApplyExposure(c.us);
            const sim::LineTimingNow now = camera_->lineTiming();
            const Timing &expected = usb2Port ? c.usb2 : c.usb3;
            EXPECT_EQ(now.lineLength, expected.lineLength);
            EXPECT_EQ(now.frameLength, expected.frameLength);
            EXPECT_EQ(now.exposureLines, expected.exposureLines);
            EXPECT_EQ(now.framePeriodNs / 1000, expected.framePeriodUs);
            EXPECT_EQ(now.exposureNs / 1000, expected.exposureUs);
        }
    }
    // A USB2-port row's binned 12-bit frame goes through; the USB3 row's lines on the same port
    // do not fit it.
    ExpectSamples(OpenAt(Make02(true, 2, true), 1), 960, 600, 12, 122880);
    EXPECT_TRUE(camera_->violations().empty());
    const ModelRecord usb3Row = Record("Pavrel02", false, ModelFlagBitDepth12, {{1920, 1200}, {960, 600}});
    FamilyDriver &misplaced =
        OpenAt(MakeDevice<drivers::CommUsbPavrel02>(usb3Row, sim::MakePavrel02(true), 2, 0), 0);
    misplaced.ApplyExposure(10000);
    ExpectSamples(misplaced, 1920, 1200, 8, 122880);
    const std::vector<std::string> overruns = camera_->takeViolations();
    ASSERT_EQ(overruns.size(), 1u);
    EXPECT_NE(overruns[0].find("overruns a USB2 port"), std::string::npos) << overruns[0];
}

TEST_F(SonyFx3Device, GainCodesReachTheirRegisters)
{
    FamilyDriver &p02 = OpenAt(Make02(), 0);
    for (uint16_t g : {100, 200, 5000}) {
        camera_->clearSensorWrites();
        p02.SetGain(g);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3014, drivers::sony::Pavrel02GainCode(g)}})) << g;
    }
    FamilyDriver &p03 = OpenAt(Make03(), 0);
    struct Case {
        uint16_t gain, code;
    } const cases[] = {{100, 0}, {200, 60}, {1000, 200}, {5000, 340}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        p03.SetGain(c.gain);
        EXPECT_EQ(Writes(), Gain63Writes(c.code)) << c.gain;
    }
}

// A still at full resolution from the binned preview: Pavrel02 re-initialises the sensor and
// scales the exposure by four at speed 0's line; Pavrel03 keeps it. The way back restores the
// speed; switching to the current resolution does nothing.
TEST_F(SonyFx3Device, StillSwitchesReprogramTheReadoutAtSpeedZero)
{
    {
        FamilyDriver &device = OpenAt(Make02(), 1);
        device.SwitchResolution(1, true);
        EXPECT_TRUE(Writes().empty());
        device.SwitchResolution(0, true);
        // 376 ms (4 x 94 ms) at 4500: 12,574 lines.
        EXPECT_EQ(Writes(), Concat({Program23(0, false), LineLengthWrites(k23, 4500), ExposureWrites(k23, 12575, 0),
                                    kStart23}));
        camera_->clearSensorWrites();
        device.SwitchResolution(1, false);
        EXPECT_EQ(Writes(), Concat({Program23(1, false), LineLengthWrites(k23, 3600),
                                    ExposureWrites(k23, 3930, 0), kStart23}));
    }
    {
        FamilyDriver &device = OpenAt(Make03(), 1);
        device.SwitchResolution(0, true);
        // 94 ms at 3360, full: 1527 lines.
        EXPECT_EQ(Writes(), Concat({{{0x3007, 1}}, Mode63(0), {Depth(0)}, Readout63(0), {{0x3007, 0}},
                                    LineLengthWrites(k63, 3360), ExposureWrites(k63, 2145, 618), kStart63}));
        camera_->clearSensorWrites();
        device.SwitchResolution(1, false);
        EXPECT_EQ(Writes(), Concat({{{0x3007, 1}}, Mode63(1), {Depth(0)}, Readout63(1), {{0x3007, 0}},
                                    LineLengthWrites(k63, 840), ExposureWrites(k63, 6118, 8), kStart63}));
    }
}

// Frames of each resolution and depth in the model's transfers, the trailer behind the image;
// a depth change sends the board's command, then line length and exposure again.
TEST_F(SonyFx3Device, FramesAtBothDepthsEndInTheTrailer)
{
    {
        FamilyDriver &device = OpenAt(Make02(), 1);
        ExpectSamples(device, 960, 600, 8, 122880);
        camera_->clearSensorWrites();
        device.PutHighBitDepth(1);
        EXPECT_EQ(Writes(), Concat({{Depth(1)}, LineLengthWrites(k23, 3600), ExposureWrites(k23, 3930, 0)}));
        ExpectSamples(device, 960, 600, 12, 122880);
    }
    {
        FamilyDriver &device = OpenAt(Make03(), 1);
        ExpectSamples(device, 1536, 1024, 8, 98304);
        device.PutHighBitDepth(1);
        ExpectSamples(device, 1536, 1024, 14, 98304);
        device.PutHighBitDepth(0);
        device.SwitchResolution(0, false);
        ExpectSamples(device, 3072, 2048, 8, 196608);
    }
}

TEST_F(SonyFx3Device, StopResetsTheSensorThenClosesTheBoard)
{
    FamilyDriver &p02 = OpenAt(Make02(), 0);
    p02.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x3003, 1}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(p02.IsOpen());
    FamilyDriver &p03 = OpenAt(Make03(), 0);
    p03.StopCamera();
    EXPECT_EQ(Writes(), Reset63());
    EXPECT_FALSE(p03.IsOpen());
}

}  // namespace sony_fx3_device_test
}  // namespace kestrio::test
