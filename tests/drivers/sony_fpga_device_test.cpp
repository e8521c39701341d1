// The Sony-sensor models behind a board FPGA, as device objects against the simulated relay
// board: Pavrel04, whose FPGA relays every sensor register, and Qestra01, whose sensor is on the
// I2C relay while the FPGA holds frame timing and a count of frames to let out. The bring-up
// tables, the identification and start sequences, exposure as the sensor's shutter offset with
// the FPGA's frame length (1000 s and the frame deadline under a fast clock included), line
// lengths by port, speed, resolution and depth, gain codes, the depth switch, trigger counts,
// frames of one- and two-byte samples with the board's trailer, a board or sensor that never
// identifies, and the stop. The Rovask cameras as rows beside them: Rovask01 on Qestra01's
// sequences with its sensor reached through the relay, Rovask02 on Pavrel04's with the FPGA's
// frame count, both with the fan the FPGA switches. Rovask04 beside them: the 6.3 MP sensor's
// ready poll and tables on the I2C relay, its window in the sensor and the FPGA (a region of
// interest at least 376 x 320 read as frames of exactly the window), line lengths that follow
// the window's width, exposure against the window's height, in transfers of 262,144 bytes.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"
#include "base/clock.h"
#include "drivers/sony/pavrel02.h"
#include "drivers/sony/pavrel04.h"
#include "drivers/sony/qestra01.h"
#include "drivers/sony/rovask.h"
#include "drivers/sony/sony63_tables.h"

namespace kestrio::test {
namespace sony_fpga_device_test {

using drivers::FamilyDriver;
using drivers::RegisterWrite;

// Page p: r=d as the board's log shows it, the FPGA's relay register and its value.
std::pair<uint16_t, uint16_t> Page(uint16_t page, uint16_t reg, uint16_t value)
{
    return {static_cast<uint16_t>(0x1000 + page), static_cast<uint16_t>(reg << 8 | value)};
}
SensorWrites Held(const SensorWrites &group)
{
    return Concat({{Page(2, 0x0C, 1)}, group, {Page(2, 0x0C, 0)}});
}
SensorWrites ExposureWrites(uint32_t frame, uint16_t shutter)
{
    return Held({Page(2, 0x9A, shutter & 0xFF), Page(2, 0x9B, shutter >> 8 & 0x0F), {0x4000, frame >> 16},
                 {0x5000, frame & 0xFFFF}});
}
SensorWrites GainWrites(uint16_t code)
{
    return Held({Page(4, 0x04, code & 0xFF), Page(4, 0x05, code >> 8 & 1)});
}
SensorWrites TableWrites()
{
    SensorWrites writes;
    for (const RegisterWrite &w : drivers::sony::kPavrel04Table)
        writes.push_back(Page(w.reg >> 8, w.reg & 0xFF, w.value));
    return writes;
}

ModelRecord Pavrel04Record(bool usb2Port)
{
    ModelRecord record = FamilyRecord(usb2Port ? "Holvane01     (USB2.0)" : "Pavrel04", usb2Port, {{1920, 1200}});
    record.flags = usb2Port ? 0x2101 : 0x2041;
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

// Qestra01's exposure: the relayed hold around the sensor's shutter offset and the FPGA's frame
// length.
SensorWrites QestraExposure(uint32_t frame, uint32_t shutter)
{
    return {{0x1002, 0x0101}, {0x3020, shutter & 0xFF}, {0x3021, shutter >> 8 & 0xFF}, {0x3022, shutter >> 16 & 1},
            {0x4000, frame >> 16}, {0x5000, frame & 0xFFFF}, {0x1002, 0x0100}};
}
// Pavrel02's sensor table, on the I2C relay.
SensorWrites Pavrel02Table()
{
    SensorWrites writes;
    for (const RegisterWrite &w : drivers::sony::kPavrel02InitTable)
        writes.emplace_back(w.reg, w.value);
    return writes;
}
SensorWrites TriggerCount(uint16_t count)
{
    return {{0x0A00, 0}, {0x0A00, count}};
}

ModelRecord Qestra01Record(bool usb2Port)
{
    ModelRecord record = FamilyRecord(usb2Port ? "Qestra01(USB2.0)" : "Qestra01", usb2Port, {{1920, 1200}, {960, 600}});
    record.flags = usb2Port ? 0x82101 : 0x82041;
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

// Rovask01's sensor writes are Qestra01's (0x3000 + (page - 2) x 256 + register) through the
// relay; FPGA writes pass as they are.
SensorWrites Relayed(const SensorWrites &writes)
{
    SensorWrites relayed;
    for (const auto &[reg, value] : writes)
        relayed.push_back(reg >= 0x3000 && reg < 0x3300 ? Page((reg >> 8) - 0x30 + 2, reg & 0xFF, value)
                                                        : std::pair<uint16_t, uint16_t>{reg, value});
    return relayed;
}

ModelRecord RovaskRecord(bool usb2Port, bool binned, bool mono = false)
{
    const char *name = usb2Port ? "Istrel01   (USB2.0)" : "Rovask";
    ModelRecord record = binned ? FamilyRecord(name, usb2Port, {{1920, 1200}, {960, 600}})
                                : FamilyRecord(name, usb2Port, {{1920, 1200}});
    record.flags = (usb2Port ? 0x92301 : 0x92241) | (mono ? ModelFlagMono : 0);
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

ModelRecord Rovask04Record(bool usb2Port)
{
    ModelRecord record = FamilyRecord(usb2Port ? "Rovask04(USB2.0)" : "Rovask04", usb2Port, {{3072, 2048}, {1536, 1024}});
    record.flags = usb2Port ? 0x94309 : 0x94249;
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

// Rovask04's shutter under the sensor's hold, then the FPGA's frame length.
SensorWrites Rovask04Exposure(uint32_t frame, uint32_t shutter)
{
    return {{0x3007, 1}, {0x3034, shutter & 0xFF}, {0x3035, shutter >> 8 & 0xFF}, {0x3036, shutter >> 16 & 1},
            {0x3007, 0}, {0x4000, frame >> 16}, {0x5000, frame & 0xFFFF}};
}
SensorWrites Sony63Tables()
{
    SensorWrites writes;
    for (const RegisterWrite &w : drivers::sony::kSony63ResetTable)
        writes.emplace_back(w.reg, w.value);
    for (const RegisterWrite &w : drivers::sony::kSony63InitTable)
        writes.emplace_back(w.reg, w.value);
    return writes;
}
// The window of the full readout: the sensor's crop (16 more each way), then the FPGA's.
SensorWrites FullWindow(uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    const uint16_t w = width + 16, h = height + 16;
    return {{0x31A5, 1}, {0x31A4, 1}, {0x319C, x & 0xFF}, {0x319D, x >> 8}, {0x31A0, y & 0xFF}, {0x31A1, y >> 8},
            {0x319E, w & 0xFF}, {0x319F, w >> 8}, {0x31A2, h & 0xFF}, {0x31A3, h >> 8},
            {0xA200, width}, {0xA400, height}, {0xA600, 8}, {0xA800, 45}};
}

class SonyFpgaDevice : public DeviceTest {
protected:
    FamilyDriver &Make4(bool usb2Port = false, uint16_t speed = 2, bool deep = false, uint16_t fan = 1,
                        bool identifies = true)
    {
        FamilyDriver &device = MakeDevice<drivers::CommUsbRovask04>(Rovask04Record(usb2Port),
                                                                    sim::MakeRovask04(usb2Port, identifies), speed, 0);
        EXPECT_EQ(device.Settings().fanSpeed(), 1);
        device.Settings().setFanSpeed(fan);
        if (deep) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    // Rovask01, 02 or 03 on either port, its fan set to `fan`.
    FamilyDriver &MakeR(int model, bool usb2Port = false, uint16_t speed = 2, bool deep = false, uint16_t fan = 1,
                        bool identifies = true)
    {
        FamilyDriver &device =
            model == 1   ? MakeDevice<drivers::CommUsbRovask01>(RovaskRecord(usb2Port, true),
                                                              sim::MakeRovask01(usb2Port, identifies), speed, 0)
            : model == 2 ? MakeDevice<drivers::CommUsbRovask02>(RovaskRecord(usb2Port, false),
                                                              sim::MakeRovask02(usb2Port, identifies), speed, 0)
                         : MakeDevice<drivers::CommUsbRovask03>(RovaskRecord(usb2Port, false, true),
                                                              sim::MakeRovask03(usb2Port, identifies), speed, 0);
        EXPECT_EQ(device.Settings().fanSpeed(), 1);
        device.Settings().setFanSpeed(fan);
        if (deep) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    FamilyDriver &MakeQ(bool usb2Port = false, uint16_t speed = 2, bool deep = false, bool identifies = true)
    {
        FamilyDriver &device = MakeDevice<drivers::CommUsbQestra01>(
            Qestra01Record(usb2Port), sim::MakeQestra01(usb2Port, identifies), speed, 0);
        if (deep) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    FamilyDriver &Make04(bool usb2Port = false, uint16_t speed = 2, bool deep = false, bool identifies = true)
    {
        FamilyDriver &device = MakeDevice<drivers::CommUsbPavrel04>(
            Pavrel04Record(usb2Port), sim::MakePavrel04(usb2Port, identifies), speed, 0);
        if (deep) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    // Reads one frame: its samples at one or two bytes each (of `bits`), the trailer behind them,
    // in transfers of 64 lines.
    // A window (not null) is read as its own pixels; `transfer`: the bulk length (0: 64 lines).
    void ExpectSamples(FamilyDriver &device, unsigned width, unsigned height, uint8_t bits, const RECT *window = nullptr,
                       int transfer = 0)
    {
        const unsigned columns = window != nullptr ? static_cast<unsigned>(window->right - window->left) : width;
        const unsigned rows = window != nullptr ? static_cast<unsigned>(window->bottom - window->top) : height;
        const size_t samples = size_t{columns} * rows, bytes = samples * (bits > 8 ? 2 : 1);
        std::vector<uint8_t> frame(bytes + 64, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabWindow(frame.data(), frame.size(), width, height, window, readEnable, true), 0)
                << bits;
        }
        EXPECT_EQ(camera_->largestBulkRequest(), transfer != 0 ? transfer : static_cast<int>(width * 64));
        const uint32_t number = camera_->frameNumber() - 1;
        for (size_t p : {size_t{0}, size_t{1}, samples / 2 + 3, samples - 1}) {
            if (bits > 8) {
                const uint16_t sample = sim::SimController::FrameSample(number, static_cast<uint32_t>(p), bits);
                EXPECT_EQ(frame[2 * p] | frame[2 * p + 1] << 8, sample) << " @" << p;
            } else {
                EXPECT_EQ(frame[p], sim::SimController::FrameByte(number, static_cast<uint32_t>(p))) << " @" << p;
            }
        }
        for (uint8_t i = 0; i < 4; i++)
            EXPECT_EQ(frame[bytes + i], sim::SimController::kTrailerByte ^ i) << bits;
        EXPECT_EQ(frame[bytes + 4], 0xEE) << bits;
    }
};

// The count, the sum of (page x 65536 + register x 256 + value), and entries of each page.
TEST(SonyFpgaTables, Pavrel04TableIsTranscribedWhole)
{
    const auto &table = drivers::sony::kPavrel04Table;
    uint64_t sum = 0;
    for (const RegisterWrite &w : table)
        sum += uint64_t{w.reg} * 256 + w.value;
    EXPECT_EQ(std::size(table), 33u);
    EXPECT_EQ(sum, 9657403u);
    const std::pair<unsigned, RegisterWrite> quoted[] = {
        {0, {0x022E, 0x00}}, {15, {0x02D7, 0x00}}, {16, {0x0412, 0x20}}, {24, {0x058F, 0x7C}},
        {26, {0x07C5, 0x85}}, {32, {0x0831, 0x10}},
    };
    for (const auto &[index, entry] : quoted) {
        EXPECT_EQ(table[index].reg, entry.reg) << index;
        EXPECT_EQ(table[index].value, entry.value) << index;
    }
}

TEST_F(SonyFpgaDevice, Pavrel04IdentifiesTheBoardThenStartsThroughTheRelay)
{
    struct Case {
        bool usb2Port, deep;
        uint16_t speed, length;
        uint32_t frame;
        uint16_t shutter;  // 94 ms
    } const cases[] = {
        {false, false, 2, 620, 3595, 10},   // 3585 lines
        {true, true, 0, 4000, 1254, 699},   // 555 lines: the USB2 port's line four times at 12 bits
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make04(c.usb2Port, c.speed, c.deep);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), Concat({{Page(2, 0x00, 1), Page(2, 0x92, 0x10), Page(2, 0x93, 0x02), Page(2, 0x94, 0x10),
                                     Page(2, 0x95, 0x02), {0x0200, c.deep ? 1 : 0}},
                                    TableWrites(),
                                    {{0x2000, 0}, {0x4000, 0}, {0x5000, 1254}, Page(2, 0x15, 0), Page(2, 0x1F, 0),
                                     Page(2, 0xA0, 0xA4), Page(2, 0xA5, 0x08)},
                                    {{0x8000, c.length}},
                                    ExposureWrites(c.frame, c.shutter),
                                    {Page(4, 0x58, 0), Page(4, 0x59, 0), Page(2, 0x00, 0), {0x0A00, 1}},
                                    // The camera's exposure and gain once the sensor runs.
                                    ExposureWrites(c.frame, c.shutter), GainWrites(0)}))
            << c.usb2Port;
        size_t commands = 0;
        for (const sim::RequestRecord &r : camera_->requests())
            commands += r.request == wire::kVendorCommand25 ? 1 : 0;
        EXPECT_EQ(commands, 1u);
    }
}

TEST_F(SonyFpgaDevice, ABoardThatNeverIdentifiesFailsTheOpenWithNothingWritten)
{
    // Slow enough that a loaded machine's slow reads still leave several of them in the 2 s.
    ClockSpeedScope fast(4);
    FamilyDriver &device = Make04(false, 2, false, false);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
    const size_t reads = CountRequests(true, wire::kSensorRead);
    EXPECT_GE(reads, 8u);
    EXPECT_EQ(reads % 2, 0u);
}

TEST_F(SonyFpgaDevice, Pavrel04ExposureIsTheShutterOffsetWithTheFpgasFrameLength)
{
    struct Case {
        bool usb2Port;
        uint16_t speed;
        uint32_t us, frame;
        uint16_t shutter;
    } const cases[] = {
        {false, 2, 244, 1254, 1245},      // 9 lines at 620
        {false, 2, 0, 1254, 1245},        // taken as 244 us
        {false, 2, 32611, 1254, 11},      // 1243 lines: the frame's longest short exposure
        {false, 2, 32613, 1254, 10},      // 1244 lines: the long form
        {false, 2, 2000000, 76300, 10},   // 76,290 lines: frame length past 16 bits
        {false, 2, 3000000, 76300, 10},   // clamped to 2 s
        {true, 0, 94000, 1254, 143},      // 1111 lines at 2000
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({c.usb2Port, c.speed}, [&]() -> FamilyDriver & {
            return OpenAt(Make04(c.usb2Port, c.speed), 0);
        });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), ExposureWrites(c.frame, c.shutter)) << c.usb2Port << " " << c.speed << " " << c.us;
    }
    EXPECT_EQ(drivers::sony::Pavrel04ExposureRows(2000000, 620), 76290u);
    EXPECT_EQ(drivers::sony::Pavrel04ExposureRows(94000, 0), 0u);
}

TEST_F(SonyFpgaDevice, Pavrel04SpeedsAreLineLengthsByPortAndDepth)
{
    struct Case {
        bool usb2Port, deep;
        uint16_t speed, length;
    } const cases[] = {
        {false, false, 0, 1000}, {false, true, 1, 760},  {false, false, 2, 620},  {false, false, 3, 620},
        {true, false, 0, 2000},  {true, false, 1, 1520}, {true, true, 1, 3040},   {true, true, 2, 2480},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({c.usb2Port, c.deep}, [&]() -> FamilyDriver & {
            return OpenAt(Make04(c.usb2Port, 2, c.deep), 0);
        });
        EXPECT_TRUE(device.SetSpeed(c.speed, true));
        const SensorWrites writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x8000, c.length}))
            << c.usb2Port << c.deep << " " << c.speed;
    }
}

TEST_F(SonyFpgaDevice, Pavrel04GainCodesReachPageFour)
{
    FamilyDriver &device = OpenAt(Make04(), 0);
    struct Case {
        uint16_t gain, code;
    } const cases[] = {{100, 0}, {200, 60}, {1000, 200}, {5000, 0x153}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), GainWrites(c.code)) << c.gain;
    }
}

// A depth switch sets the FPGA's sample depth, then line length and exposure again; frames
// follow at each depth.
TEST_F(SonyFpgaDevice, Pavrel04DepthSwitchesRewriteLineAndExposureWhileFramesFollow)
{
    FamilyDriver &device = OpenAt(Make04(true, 0), 0);
    ExpectSamples(device, 1920, 1200, 8);
    camera_->clearSensorWrites();
    device.PutHighBitDepth(1);
    // 94 ms at 4000: 555 lines.
    EXPECT_EQ(Writes(), Concat({{{0x0200, 1}, {0x8000, 4000}}, ExposureWrites(1254, 699)}));
    ExpectSamples(device, 1920, 1200, 12);
    camera_->clearSensorWrites();
    device.PutHighBitDepth(0);
    EXPECT_EQ(Writes(), Concat({{{0x0200, 0}, {0x8000, 2000}}, ExposureWrites(1254, 143)}));
    ExpectSamples(device, 1920, 1200, 8);
}

TEST_F(SonyFpgaDevice, Pavrel04StopHaltsTheFpgaAndPutsTheSensorInStandby)
{
    FamilyDriver &device = OpenAt(Make04(), 0);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0A00, 0}, Page(2, 0x00, 1)}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(SonyFpgaDevice, Qestra01IdentifiesThenStartsAndLetsFramesRunOutsideTriggerMode)
{
    struct Case {
        bool usb2Port, deep, triggerMode;
        unsigned index;
        uint16_t speed, fpgaLength;
        uint32_t frame, shutter;            // 94 ms
        uint32_t startFrame, startShutter;  // the bring-up's 10 ms
    } const cases[] = {
        {false, false, false, 0, 2, 3120, 4701, 0, 1320, 819},  // 4700 and 500 lines at 3120
        {true, true, false, 1, 0, 7500, 979, 0, 660, 555},      // 978 and 104 lines at 15,000, the FPGA's half
        {false, false, true, 0, 2, 3120, 4701, 0, 1320, 819},   // frames held after the free run
    };
    for (const Case &c : cases) {
        FamilyDriver &device = MakeQ(c.usb2Port, c.speed, c.deep);
        device.SetTriggerMode(c.triggerMode ? 1 : 0);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const bool binned = c.index == 1;
        EXPECT_EQ(Writes(), Concat({{{0x3003, 1}},
                                    Pavrel02Table(),
                                    {{0x3001, 1}, {0x0200, c.deep ? 1 : 0}, {0x3044, 0x61}, {0x3007, 0},
                                     {0x3047, 0x08}, {0x3046, 0}},
                                    {{0x2000, binned ? 1 : 0}, {0x3005, binned ? 0x10 : 0x11},
                                     {0x3006, binned ? 0x22 : 0x00}, {0x4000, 0}, {0x5000, binned ? 660 : 1320}},
                                    {{0x8000, c.fpgaLength}},
                                    QestraExposure(c.frame, c.shutter),
                                    {{0x300A, 0}, {0x300B, 0}, {0x3001, 0}, {0x3000, 0}},
                                    QestraExposure(c.startFrame, c.startShutter),
                                    TriggerCount(0xFFFF), TriggerCount(0),
                                    c.triggerMode ? SensorWrites{} : TriggerCount(0xFFFF),
                                    // The camera's exposure and gain once the sensor runs.
                                    QestraExposure(c.frame, c.shutter), {{0x3014, 0}}}))
            << c.usb2Port << c.index << c.triggerMode;
    }
}

TEST_F(SonyFpgaDevice, ASensorThatNeverIdentifiesFailsQestra01sOpenWithNothingWritten)
{
    ClockSpeedScope fast(20);
    FamilyDriver &device = MakeQ(false, 2, false, false);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(SonyFpgaDevice, Qestra01ExposureReachesAThousandSeconds)
{
    struct Case {
        unsigned index;
        uint32_t us, frame, shutter;
    } const cases[] = {
        {0, 10, 1320, 1318},               // as 25 us: 1 line at 3120
        {0, 25, 1320, 1318},
        {0, 26360, 1320, 1},               // 1318 lines
        {0, 26380, 1320, 0},               // 1319 lines: the frame's longest short exposure
        {0, 26400, 1321, 0},               // 1320 lines: the long form
        {0, 1000000000, 50000001, 0},      // 1000 s: 50,000,000 lines
        {0, 2000000000, 50000001, 0},      // clamped to 1000 s
        {1, 94000, 4074, 0},               // 4073 lines at the binned 3600
        {1, 10000, 660, 226},              // 433 lines
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
            return OpenAt(MakeQ(), c.index);
        });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), QestraExposure(c.frame, c.shutter)) << c.index << " " << c.us;
    }
    EXPECT_EQ(drivers::sony::Qestra01ExposureRows(1000000000, 3120), 50000000u);
    EXPECT_EQ(drivers::sony::Qestra01ExposureRows(94000, 0), 0u);
}

TEST_F(SonyFpgaDevice, Qestra01SpeedsAreLineLengthsTheBinnedFpgaTakesHalfOf)
{
    struct Case {
        bool usb2Port, deep;
        unsigned index;
        uint16_t speed, fpgaLength;
    } const cases[] = {
        {false, false, 0, 0, 4500}, {false, true, 0, 2, 3750}, {false, false, 1, 2, 1800}, {false, true, 1, 1, 2250},
        {true, true, 0, 0, 19000},  {true, false, 1, 1, 2625}, {true, true, 1, 2, 3750},   {false, false, 0, 3, 3750},
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({c.usb2Port, c.deep, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
                return OpenAt(MakeQ(c.usb2Port, 2, c.deep), c.index);
            });
        EXPECT_TRUE(device.SetSpeed(c.speed, true));
        const SensorWrites writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x8000, c.fpgaLength}))
            << c.usb2Port << c.deep << c.index << " " << c.speed;
    }
}

TEST_F(SonyFpgaDevice, Qestra01GainTriggerCountsAndStop)
{
    FamilyDriver &device = OpenAt(MakeQ(), 1);
    struct Gain {
        uint16_t gain, code;
    } const gains[] = {{100, 0}, {200, 20}, {5000, 113}};
    for (const Gain &g : gains) {
        camera_->clearSensorWrites();
        device.SetGain(g.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3014, g.code}})) << g.gain;
    }
    camera_->clearSensorWrites();
    EXPECT_EQ(device.HardwareTrigger(3), S_OK);
    EXPECT_EQ(Writes(), TriggerCount(3));
    // Into trigger mode: frames held, the controller's DMA path cleared.
    camera_->clearSensorWrites();
    device.SetTriggerMode(1);
    EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
    EXPECT_EQ(Writes(), TriggerCount(0));
    EXPECT_EQ(camera_->requests().back().request, wire::kDmaClear);
    camera_->clearSensorWrites();
    device.SetTriggerMode(0);
    EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
    EXPECT_EQ(Writes(), TriggerCount(0xFFFF));
    camera_->clearSensorWrites();
    device.StopCamera();
    EXPECT_EQ(Writes(), Concat({TriggerCount(0), {{0x3003, 1}}}));
    EXPECT_FALSE(device.IsOpen());
    // A count the closed board could not take is no success: the device is not ready.
    EXPECT_EQ(device.HardwareTrigger(1), E_UNEXPECTED);
}

// Frames of both resolutions at both depths; with the board holding its frames, a read gives
// up after the deadline of the longest exposure, 1000 s and 4 s more, on the library clock.
TEST_F(SonyFpgaDevice, Qestra01FramesFollowTheDepthAndAHeldBoardEndsTheReadAtItsDeadline)
{
    FamilyDriver &device = OpenAt(MakeQ(true, 2), 1);
    ExpectSamples(device, 960, 600, 8);
    device.PutHighBitDepth(1);
    ExpectSamples(device, 960, 600, 12);
    device.PutHighBitDepth(0);
    device.HardwareTrigger(0);
    camera_->clearSensorWrites();
    std::vector<uint8_t> frame(960 * 600 + 64);
    std::atomic<uint8_t> readEnable{1};
    // The read ends within a slice of event handling after its deadline: slowly enough that the
    // bound, well short of any later limit, leaves 4 s of real time for that on any machine.
    ClockSpeedScope hundredfold(100);
    const uint64_t start = ClockNowMs();
    EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 960, 600, readEnable, true), 0);
    const uint64_t elapsed = ClockNowMs() - start;
    EXPECT_GE(elapsed, 1004000u);
    EXPECT_LT(elapsed, 1404000u);
}

TEST_F(SonyFpgaDevice, Rovask01StartsAsQestra01ThroughTheRelayWithItsFan)
{
    struct Case {
        bool usb2Port, deep, triggerMode;
        unsigned index;
        uint16_t speed, fpgaLength, fan;
        uint32_t frame, shutter;            // 94 ms
        uint32_t startFrame, startShutter;  // the bring-up's 10 ms
    } const cases[] = {
        {false, false, false, 0, 2, 3120, 1, 4701, 0, 1320, 819},  // 4700 and 500 lines at 3120
        {true, true, false, 1, 0, 7500, 0, 979, 0, 660, 555},      // 978 and 104 lines at 15,000, the FPGA's half
        {false, false, true, 0, 2, 3120, 1, 4701, 0, 1320, 819},   // frames held after the free run
    };
    for (const Case &c : cases) {
        FamilyDriver &device = MakeR(1, c.usb2Port, c.speed, c.deep, c.fan);
        device.SetTriggerMode(c.triggerMode ? 1 : 0);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const bool binned = c.index == 1;
        EXPECT_EQ(Writes(), Relayed(Concat({{{0x3003, 1}},
                                            Pavrel02Table(),
                                            {{0x3001, 1}, {0x0200, c.deep ? 1 : 0}, {0x3044, 0x61}, {0x3007, 0},
                                             {0x3047, 0x38}, {0x3046, 0x30}},
                                            {{0x2000, binned ? 1 : 0}, {0x3005, binned ? 0x10 : 0x11},
                                             {0x3006, binned ? 0x22 : 0x00}, {0x4000, 0}, {0x5000, binned ? 660 : 1320}},
                                            {{0x8000, c.fpgaLength}},
                                            QestraExposure(c.frame, c.shutter),
                                            {{0x3001, 0}, {0x300A, 0x50}, {0x300B, 0}, {0x3000, 0}},
                                            QestraExposure(c.startFrame, c.startShutter),
                                            TriggerCount(0xFFFF), TriggerCount(0),
                                            c.triggerMode ? SensorWrites{} : TriggerCount(0xFFFF),
                                            {{0x0C00, c.fan}},
                                            // The camera's exposure and gain once the sensor runs.
                                            QestraExposure(c.frame, c.shutter), {{0x3014, 0}}})))
            << c.usb2Port << c.index << c.triggerMode;
    }
}

// Rovask03, its grey twin, programs the sensor as it does.
TEST_F(SonyFpgaDevice, Rovask02And03StartAsPavrel04WithTheFramesCountedAndTheirFan)
{
    struct Case {
        int model;
        bool usb2Port, deep, triggerMode;
        uint16_t speed, length, fan;
        uint32_t frame;
        uint16_t shutter;  // 94 ms
        uint16_t startShutter;  // the bring-up's 10 ms
    } const cases[] = {
        {2, false, false, false, 2, 620, 1, 3595, 10, 873},  // 3585 and 381 lines
        {2, true, true, false, 0, 4000, 0, 1254, 699, 1195},  // 555 and 59 lines: the USB2 port's line four times
        {3, true, false, true, 2, 1240, 1, 1802, 10, 1064},   // 1792 and 190 lines; frames held
    };
    for (const Case &c : cases) {
        FamilyDriver &device = MakeR(c.model, c.usb2Port, c.speed, c.deep, c.fan);
        device.SetTriggerMode(c.triggerMode ? 1 : 0);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), Concat({{Page(2, 0x00, 1), Page(2, 0x92, 0x10), Page(2, 0x93, 0x02), Page(2, 0x94, 0x10),
                                     Page(2, 0x95, 0x02), {0x0200, c.deep ? 1 : 0}},
                                    TableWrites(),
                                    {{0x2000, 0}, {0x4000, 0}, {0x5000, 1254}, Page(2, 0x15, 0), Page(2, 0x1F, 0),
                                     Page(2, 0xA0, 0xA4), Page(2, 0xA5, 0x08)},
                                    {{0x8000, c.length}},
                                    ExposureWrites(c.frame, c.shutter),
                                    {Page(4, 0x58, 0), Page(4, 0x59, 0), Page(2, 0x00, 0)},
                                    ExposureWrites(1254, c.startShutter),
                                    TriggerCount(0xFFFF), TriggerCount(0),
                                    c.triggerMode ? SensorWrites{} : TriggerCount(0xFFFF),
                                    {{0x0C00, c.fan}},
                                    ExposureWrites(c.frame, c.shutter), GainWrites(0)}))
            << c.model << c.usb2Port << c.triggerMode;
        size_t commands = 0;
        for (const sim::RequestRecord &r : camera_->requests())
            commands += r.request == wire::kVendorCommand25 ? 1 : 0;
        EXPECT_EQ(commands, 1u);
    }
}

TEST_F(SonyFpgaDevice, ARovaskBoardThatNeverIdentifiesFailsTheOpenWithNothingWritten)
{
    ClockSpeedScope fast(20);
    for (int model : {1, 2, 3}) {
        FamilyDriver &device = MakeR(model, false, 2, false, 1, false);
        EXPECT_FALSE(device.OpenCamera(0)) << model;
        EXPECT_TRUE(Writes().empty()) << model;
    }
}

// Rovask02's exposure keeps Pavrel04's shutter and frame length over Rovask01's exposure range.
TEST_F(SonyFpgaDevice, Rovask02ExposureReachesAThousandSeconds)
{
    struct Case {
        uint32_t us, frame;
        uint16_t shutter;
    } const cases[] = {
        {0, 1254, 1253},             // as 25 us: no whole line, written as one
        {25, 1254, 1253},
        {10000, 1254, 873},          // 381 lines
        {100000, 3824, 10},          // 3814 lines
        {1000000000, 38145171, 10},  // 1000 s: 38,145,161 lines, the upper FPGA register 582
        {2000000000, 38145171, 10},  // clamped to 1000 s
    };
    FamilyDriver &device = OpenAt(MakeR(2), 0);
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), ExposureWrites(c.frame, c.shutter)) << c.us;
    }
}

TEST_F(SonyFpgaDevice, RovaskGainFanTriggerAndStop)
{
    struct Case {
        bool one;
        SensorWrites gain200, gain5000, stop;
    } const cases[] = {
        {true, {Page(2, 0x14, 20)}, {Page(2, 0x14, 113)}, Concat({TriggerCount(0), {{0x0C00, 0}, Page(2, 0x03, 1)}})},
        {false, GainWrites(60), GainWrites(339), Concat({TriggerCount(0), {Page(2, 0x00, 1), {0x0C00, 0}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.one);
        FamilyDriver &device = OpenAt(MakeR(c.one ? 1 : 2), 0);
        camera_->clearSensorWrites();
        device.SetGain(200);
        EXPECT_EQ(Writes(), c.gain200);
        camera_->clearSensorWrites();
        device.SetGain(5000);
        EXPECT_EQ(Writes(), c.gain5000);
        // Any level switches the fan on.
        camera_->clearSensorWrites();
        EXPECT_EQ(device.PutFanSpeed(2), S_OK);
        EXPECT_EQ(device.PutFanSpeed(0), S_OK);
        EXPECT_EQ(Writes(), (SensorWrites{{0x0C00, 1}, {0x0C00, 0}}));
        camera_->clearSensorWrites();
        EXPECT_EQ(device.HardwareTrigger(3), S_OK);
        device.SetTriggerMode(1);
        EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
        EXPECT_EQ(camera_->requests().back().request, wire::kDmaClear);
        device.SetTriggerMode(0);
        EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
        EXPECT_EQ(Writes(), Concat({TriggerCount(3), TriggerCount(0), TriggerCount(0xFFFF)}));
        camera_->clearSensorWrites();
        device.Settings().setFanSpeed(1);
        device.StopCamera();
        EXPECT_EQ(Writes(), c.stop);
        EXPECT_FALSE(device.IsOpen());
        // The setting stays for the next start; a closed device takes a new one for then.
        EXPECT_EQ(device.Settings().fanSpeed(), 1);
        EXPECT_EQ(device.PutFanSpeed(0), S_OK);
        EXPECT_EQ(device.HardwareTrigger(1), E_UNEXPECTED);
    }
}

// The frame layouts of both: one- and two-byte samples with the trailer, at each resolution.
TEST_F(SonyFpgaDevice, RovaskFramesFollowTheResolutionAndDepth)
{
    struct Case {
        bool one;
        unsigned index, width, height;
    } const cases[] = {{true, 0, 1920, 1200}, {true, 1, 960, 600}, {false, 0, 1920, 1200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        FamilyDriver &device = OpenAt(MakeR(c.one ? 1 : 2, true), c.index);
        ExpectSamples(device, c.width, c.height, 8);
        device.PutHighBitDepth(1);
        ExpectSamples(device, c.width, c.height, 12);
    }
}

// The bring-up on every row: the ready poll, the sensor's two tables, the readout and window of
// the resolution with its line length, the start, a 10 ms exposure while the FPGA's count is
// primed, frames held or let run, the fan; then the camera's exposure and gain.
TEST_F(SonyFpgaDevice, Rovask04BringsTheSensorUpWithTheWindowOfItsResolution)
{
    struct Case {
        bool usb2Port, deep, triggerMode;
        unsigned index;
        uint16_t speed, length, fan;
        uint32_t frame, shutter;  // 10 ms
    } const cases[] = {
        {false, false, false, 0, 2, 888, 1, 2128, 1773},  // 355 lines
        {true, true, false, 1, 0, 2784, 1, 2200, 2087},   // 113 lines: the binned readout's fixed frame
        {false, false, true, 0, 0, 1776, 0, 2128, 1951},  // 177 lines; frames held, the fan off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.usb2Port << c.index << c.triggerMode);
        FamilyDriver &device = Make4(c.usb2Port, c.speed, c.deep, c.fan);
        device.SetTriggerMode(c.triggerMode ? 1 : 0);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const bool binned = c.index == 1;
        const SensorWrites window =
            binned ? SensorWrites{{0xA200, 1536}, {0xA400, 1024}, {0xA600, 8}, {0xA800, 31}} : FullWindow(0, 0, 3072, 2048);
        const SensorWrites exposure = Rovask04Exposure(c.frame, c.shutter);
        EXPECT_EQ(Writes(), Concat({{{0x3009, 1}},
                                    Sony63Tables(),
                                    {{0x3007, 1}, {0x0200, c.deep ? 1 : 0}, {0x3004, 0x01}, {0x3059, 0x12},
                                     {0x3066, 0x06}, {0x301B, 0x1E}, {0x3015, 0}, {0x3016, 0}},
                                    {{0x2000, binned ? 1 : 0}, {0x300D, binned ? 5 : 2}, {0x300E, binned ? 0x23 : 0},
                                     {0x3010, binned ? 1 : 0}, {0x3101, 0x30}, {0x300F, 0}},
                                    window, {{0x8000, c.length}}, exposure,
                                    // The open's own forced speed.
                                    {{0x8000, c.length}}, exposure,
                                    {{0x3007, 0}, {0x3000, 0}}, exposure,
                                    TriggerCount(0xFFFF), TriggerCount(0),
                                    c.triggerMode ? SensorWrites{} : TriggerCount(0xFFFF),
                                    {{0x0C00, c.fan}},
                                    // The camera's exposure and gain once the sensor runs.
                                    exposure, {{0x3007, 1}, {0x301F, 0}, {0x3020, 0}, {0x3007, 0}}}));
        size_t commands = 0;
        for (const sim::RequestRecord &r : camera_->requests())
            commands += r.request == wire::kVendorCommand25 ? 1 : 0;
        EXPECT_EQ(commands, 1u);
        EXPECT_EQ(camera_->framesAllowed(), c.triggerMode ? 0 : 0xFFFF);
    }
}

// A sensor that never shows its ready code fails the open after 2 s, having sent only request
// 0x25 and reads of its ready register.
TEST_F(SonyFpgaDevice, ARovask04SensorThatNeverAnswersReadyFailsTheOpenAfterTwoSeconds)
{
    // Slow enough that a loaded machine's slow reads still leave several of them in the 2 s.
    ClockSpeedScope fast(4);
    FamilyDriver &device = Make4(false, 2, false, 1, false);
    const uint64_t start = ClockNowMs();
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_GE(ClockNowMs() - start, 2000u);
    EXPECT_TRUE(Writes().empty());
    size_t reads = 0;
    bool afterOpen = false;
    for (const sim::RequestRecord &r : camera_->requests()) {
        if (r.request == wire::kVendorCommand25)
            afterOpen = true;
        else if (afterOpen && r.request == wire::kSonyI2cRead && r.index == 0x3037)
            reads++;
        else if (afterOpen)
            ADD_FAILURE() << "request 0x" << std::hex << int{r.request} << " during the ready poll";
    }
    EXPECT_GE(reads, 8u);
}

TEST(SonyFpgaRovask04, LineLengthsByPortResolutionSpeedAndDepth)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        uint16_t fullWidth, binnedWidth;
        uint16_t lengths[3][2];  // by speed: 8 bits, high depth
    } const cases[] = {
        {false, 0, 3072, 1536, {{1776, 2664}, {1332, 1996}, {888, 1332}}},
        // The binned readout's own lines on the USB3 row, whatever its window; speed 0's high-depth
        // line is its shorter one.
        {false, 1, 3072, 1536, {{1080, 720}, {480, 720}, {360, 540}}},
        {false, 1, 3072, 376, {{1080, 720}, {480, 720}, {360, 540}}},
        {true, 0, 3072, 1536, {{7152, 14304}, {5364, 10728}, {3576, 7152}}},
        {true, 1, 3072, 1536, {{1392, 2784}, {1044, 2088}, {696, 1392}}},
        // A region's window: (376 >> 3) + 504 = 551 units of the full readout's line.
        {false, 0, 376, 1536, {{1100, 1652}, {824, 1236}, {548, 824}}},
    };
    for (const Case &c : cases)
        for (uint16_t speed = 0; speed <= 3; speed++)
            for (bool deep : {false, true}) {
                const uint16_t want = speed == 3 ? 3750 : c.lengths[speed][deep ? 1 : 0];
                EXPECT_EQ(drivers::rovask::Rovask04LineLength(c.usb2Port, c.index, speed, deep, c.fullWidth,
                                                              c.binnedWidth),
                          want)
                    << c.usb2Port << c.index << " " << c.fullWidth << " " << speed << deep;
            }
}

TEST(SonyFpgaRovask04, RegionsAreAlignedAndAtFullResolutionAtLeast376By320)
{
    struct Case {
        unsigned index;
        RECT requested, aligned;
    } const cases[] = {
        {0, {100, 100, 200, 150}, {96, 100, 472, 420}},      // grown right and down
        {1, {100, 100, 200, 150}, {96, 100, 200, 150}},      // binned: aligned only
        {0, {0, 0, 0, 0}, {0, 0, 3072, 2048}},               // none: the whole resolution
        {1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0, {2900, 1900, 3000, 2000}, {2624, 1680, 3000, 2000}},  // grown left and up, where the room is
        {0, {3, 5, 1001, 999}, {0, 4, 1008, 1000}},          // odd rows out, columns to eights
    };
    for (const Case &c : cases) {
        const RECT r = drivers::rovask::Rovask04AlignRoi(c.index, c.requested);
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>{c.aligned.left, c.aligned.top, c.aligned.right, c.aligned.bottom}))
            << c.index << " " << c.requested.left << "," << c.requested.top;
    }
}

// Exposure: the shutter inside the frame of the window's height + 80 lines (the binned
// readout's 2200) up to 7 lines short of it, then frames of rows + 8 lines; 244 us to 1000 s.
TEST_F(SonyFpgaDevice, Rovask04ExposureIsTheShutterInsideTheFramesLines)
{
    struct Case {
        bool usb2Port, deep;
        unsigned index;
        uint16_t speed;
        uint32_t us, frame, shutter;
    } const cases[] = {
        {false, false, 0, 2, 0, 2128, 2120},           // as 244 us: 8 lines at 888
        {false, false, 0, 2, 10000, 2128, 1773},       // 355 lines
        {false, false, 0, 2, 59575, 2128, 8},          // 2120 lines: the frame's longest short exposure
        {false, false, 0, 2, 59603, 2129, 8},          // 2121 lines: the long form
        {false, false, 0, 2, 1000000000, 35585593, 8}, // 1000 s: 35,585,585 lines past 16 bits
        {false, false, 0, 2, 2000000000, 35585593, 8}, // clamped to 1000 s
        {false, false, 1, 2, 10000, 2200, 1323},       // 877 lines at the binned 360
        {false, false, 1, 2, 24983, 2200, 8},          // 2192 lines
        {false, false, 1, 2, 24984, 2201, 8},          // 2193 lines
        {true, true, 0, 0, 244, 2128, 2127},           // no whole line at 14,304: written as one
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({c.usb2Port, c.deep, static_cast<int>(c.index), c.speed}, [&]() -> FamilyDriver & {
                return OpenAt(Make4(c.usb2Port, c.speed, c.deep), c.index);
            });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), Rovask04Exposure(c.frame, c.shutter)) << c.index << " " << c.us;
    }
    EXPECT_EQ(drivers::rovask::Rovask04ExposureRows(1000000000, 888), 35585585u);
    EXPECT_EQ(drivers::rovask::Rovask04ExposureRows(10000, 0), 0u);
}

// Speeds, a depth switch and gains write at once; the line length follows the port and depth.
TEST_F(SonyFpgaDevice, Rovask04SpeedsDepthAndGain)
{
    struct Case {
        bool usb2Port;
        uint16_t length8, length14, shutter14;  // speed 2; the exposure at 14 bits
    } const cases[] = {{false, 888, 1332, 1891}, {true, 3576, 7152, 2084}};  // 237 and 44 lines
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port);
        FamilyDriver &device = OpenAt(Make4(c.usb2Port, 0), 0);
        EXPECT_TRUE(device.SetSpeed(2, false));
        ASSERT_FALSE(Writes().empty());
        EXPECT_EQ(Writes().front(), (std::pair<uint16_t, uint16_t>{0x8000, c.length8}));
        camera_->clearSensorWrites();
        EXPECT_TRUE(device.SetSpeed(2, false));
        EXPECT_TRUE(Writes().empty());
        device.PutHighBitDepth(1);
        EXPECT_EQ(Writes(), Concat({{{0x0200, 1}, {0x8000, c.length14}}, Rovask04Exposure(2128, c.shutter14)}));
    }
    struct Gain {
        uint16_t gain, code;
    } const gains[] = {{100, 0}, {150, 35}, {200, 60}, {1000, 200}, {5000, 340}};
    FamilyDriver &device = *device_;
    for (const Gain &g : gains) {
        camera_->clearSensorWrites();
        device.SetGain(g.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3007, 1}, {0x301F, g.code & 0xFF}, {0x3020, g.code >> 8}, {0x3007, 0}}))
            << g.gain;
    }
}

TEST_F(SonyFpgaDevice, Rovask04FanTriggerAndStop)
{
    FamilyDriver &device = OpenAt(Make4(), 0);
    EXPECT_EQ(device.PutFanSpeed(1), S_OK);
    EXPECT_EQ(device.PutFanSpeed(0), S_OK);
    EXPECT_EQ(device.HardwareTrigger(3), S_OK);
    device.SetTriggerMode(1);
    EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
    EXPECT_EQ(camera_->requests().back().request, wire::kDmaClear);
    EXPECT_EQ(Writes(), Concat({{{0x0C00, 1}, {0x0C00, 0}}, TriggerCount(3), TriggerCount(0)}));
    camera_->clearSensorWrites();
    device.StopCamera();
    EXPECT_EQ(Writes(), Concat({TriggerCount(0), {{0x0C00, 0}, {0x3009, 1}}}));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
}

// A region programs the sensor's crop and the FPGA's window, whose width sets the line; frames
// are the window's pixels alone, at either depth, in transfers of 262,144 bytes.
TEST_F(SonyFpgaDevice, Rovask04RegionsAreReadAsFramesOfTheWindow)
{
    FamilyDriver &device = OpenAt(Make4(), 0);
    ExpectSamples(device, 3072, 2048, 8, nullptr, 262144);
    const RECT requested{100, 100, 200, 150};
    ASSERT_TRUE(device.put_DeviceRoi(&requested));
    camera_->clearSensorWrites();
    RECT region{}, window{};
    ASSERT_TRUE(device.TakeRoiChange(&region, &window, true));
    EXPECT_EQ((std::vector<int32_t>{window.left, window.top, window.right, window.bottom}),
              (std::vector<int32_t>{96, 100, 472, 420}));
    // 576 lines at 548: past the window's 320 + 73.
    EXPECT_EQ(Writes(), Concat({FullWindow(96, 100, 376, 320), {{0x8000, 548}}, Rovask04Exposure(584, 8)}));
    // One transfer: 120,320 bytes and the trailer.
    ExpectSamples(device, 3072, 2048, 8, &window, 262144);
    device.PutHighBitDepth(1);
    ExpectSamples(device, 3072, 2048, 14, &window, 262144);
    // Back to the whole field.
    const RECT none{};
    ASSERT_TRUE(device.put_DeviceRoi(&none));
    ASSERT_TRUE(device.TakeRoiChange(&region, &window, true));
    device.PutHighBitDepth(0);
    ExpectSamples(device, 3072, 2048, 8, nullptr, 262144);

    // The binned readout: the FPGA's window alone, placed 8 and 31 in.
    FamilyDriver &binned = OpenAt(Make4(), 1);
    ExpectSamples(binned, 1536, 1024, 8, nullptr, 262144);
    ASSERT_TRUE(binned.put_DeviceRoi(&requested));
    camera_->clearSensorWrites();
    ASSERT_TRUE(binned.TakeRoiChange(&region, &window, true));
    const SensorWrites writes = Writes();
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 5),
              (SensorWrites{{0xA200, 104}, {0xA400, 50}, {0xA600, 104}, {0xA800, 131}, {0x8000, 360}}));
    binned.PutHighBitDepth(1);
    ExpectSamples(binned, 1536, 1024, 14, &window, 262144);
}

}  // namespace sony_fpga_device_test
}  // namespace kestrio::test
