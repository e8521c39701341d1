// Brannoc14's device object against a simulated camera with either sensor variant, and its
// FX2 twins Dervale08 and Fyllane03 (the same code over another table): the bring-up, line
// lengths by speed, resolution, mode and variant, exposure rows (with the line stretched where
// the rows would not fit their register), the gain codes with their exact products, the
// resolution switch, the pending bin/skip change, and the frames of each resolution. Fyllane05,
// the alternative variant's sensor read in eight small modes on the 81,920-byte board: its
// bring-up and frames in each mode with the board's crop, exposure, speed, gain and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "camera/device_data_builder.h"
#include "driver_fixture.h"
#include "../table_digest.h"
#include "drivers/cmos16/brannoc14.h"
#include "drivers/cmos16/fyllane05.h"
#include "drivers/cmos16/kelvast05.h"

namespace kestrio::test {
namespace brannoc14_device_test {

using drivers::FamilyDriver;
using Write = std::pair<uint16_t, uint16_t>;

enum class Model { Brannoc14, Dervale08, Fyllane03 };

struct Window {
    uint16_t xStart, xEnd, yEnd, width, height, readMode, frameLength;
};
constexpr Window kFull{288, 4383, 3319, 4096, 3288, 0x0041, 3434};
constexpr Window kQuarterSkipped{288, 4377, 3313, 1024, 822, 0x01C7, 980};
constexpr Window kHalfBinned{288, 4381, 3317, 2048, 1644, 0x08C3, 1800};
// The alternative variant reads two more columns on each side.
constexpr Window kAltHalfBinned{286, 4383, 3317, 2052, 1644, 0x06C3, 1800};

// rowAddress 0: the alternative variant, which has no row-address write.
SensorWrites WindowWrites(const Window &w, uint16_t rowAddress)
{
    SensorWrites writes{{0x0100, 0},     {0x0104, 0x0100}, {0x0344, w.xStart}, {0x0348, w.xEnd},
                        {0x0346, 32},    {0x034A, w.yEnd}, {0x3040, w.readMode}};
    if (rowAddress != 0)
        writes.push_back({0x3016, rowAddress});
    return Concat({writes,
                   {{0x0400, 0}, {0x0404, 0x10}, {0x034C, w.width}, {0x034E, w.height}, {0x300A, w.frameLength},
                    {0x0104, 0}}});
}

SensorWrites PllWrites(uint16_t vtPix, uint16_t vtSys, uint16_t opPix, uint16_t opSys, uint16_t pre, uint16_t mult)
{
    return {{0x0100, 0},      {0x0104, 0x0100}, {0x0300, vtPix}, {0x0302, vtSys}, {0x0308, opPix},
            {0x030A, opSys},  {0x0304, pre},    {0x0306, mult},  {0x0104, 0}};
}

const SensorWrites kStandardSetup{{0x0103, 0x0100}, {0x30E8, 0x8000}, {0x0112, 0x0C0C}, {0x301A, 0x0010},
                                  {0x3064, 0x0805}, {0x301E, 0x00A8}, {0x31AE, 0x0301}, {0x3176, 0x4000}};
const SensorWrites kAltSetup{{0x0103, 0x0100}, {0x0100, 0},      {0x31C6, 0x8006}, {0x0112, 0x0C0C},
                             {0x31C0, 0},      {0x3140, 0x2214}, {0x304A, 0x0010}};

ModelRecord Record(Model model)
{
    static const char *const names[] = {"Brannoc14", "Dervale08", "Fyllane03"};
    ModelRecord record = FamilyRecord(names[static_cast<int>(model)], true, {{4096, 3288}, {2048, 1644}, {1024, 822}});
    record.flags = 0x21;
    record.maxSpeed = 5;
    return record;
}

class Brannoc14Device : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, bool variant, uint16_t speed, int mode)
    {
        switch (model) {
        case Model::Dervale08:
            return MakeDevice<drivers::CommUsbDervale08>(Record(model), sim::MakeDervale08(variant), speed, mode);
        case Model::Fyllane03:
            return MakeDevice<drivers::CommUsbFyllane03>(Record(model), sim::MakeFyllane03(variant), speed, mode);
        default:
            return MakeDevice<drivers::CommUsbBrannoc14>(Record(model), sim::MakeBrannoc14(variant), speed, mode);
        }
    }
    FamilyDriver &Open(Model model, bool variant, unsigned index, uint16_t speed, int mode)
    {
        return OpenAt(Make(model, variant, speed, mode), index);
    }
    size_t Requests(uint8_t code)
    {
        const auto requests = camera_->requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const sim::RequestRecord &r) { return r.request == code; }));
    }
};

TEST_F(Brannoc14Device, OpenBringsUpTheSensorOfEachVariant)
{
    // The default exposure of 85 ms over the line of the open's speed, written with the speed
    // and again after the standby cycle; the engine's gain of 100 %.
    const SensorWrites standard = Concat({
        kStandardSetup, PllWrites(8, 2, 8, 4, 4, 128), WindowWrites(kFull, 0x0111), {{0x301A, 0x10DE}},
        {{0x0100, 0}, {0x300C, 9300}, {0x0100, 0x0100}, {0x3012, 438}},  // 85,000 x 48 / 9300
        {{0x0100, 0}, {0x0100, 0x0100}, {0x3012, 438}}, GainWrites(0x1069, 0x204F, 0x2051),
    });
    const SensorWrites alternative = Concat({
        kAltSetup, PllWrites(4, 2, 12, 2, 8, 48), WindowWrites(kAltHalfBinned, 0), {{0x301A, 0x001E}},
        {{0x300C, 8400}, {0x3012, 364}},  // speed 0's 4200 doubled when binned; 85,000 x 36 / 8400
        {{0x0100, 0}, {0x0100, 0x0100}, {0x3012, 364}}, GainWrites(0x1069, 0x204F, 0x2051),
    });
    const SensorWrites twin = Concat({
        kStandardSetup, PllWrites(8, 1, 8, 2, 4, 128), WindowWrites(kQuarterSkipped, 0x0111), {{0x301A, 0x10DE}},
        {{0x0100, 0}, {0x0306, 128}, {0x300C, 2800}, {0x0100, 0x0100}, {0x3012, 2914}},  // 96 clocks per us
        {{0x0100, 0}, {0x0100, 0x0100}, {0x3012, 2914}}, GainWrites(0x1069, 0x204F, 0x2051),
    });
    struct Case {
        Model model;
        bool variant;
        unsigned index;
        uint16_t speed;
        int mode;
        const SensorWrites &expected;
        uint16_t resMode;  // the index the board is told; 0xFFFF: never told
    } const cases[] = {
        {Model::Brannoc14, false, 0, 0, 1, standard, 0xFFFF},
        {Model::Brannoc14, true, 1, 0, 0, alternative, 1},
        {Model::Dervale08, false, 2, 5, 1, twin, 0xFFFF},
        {Model::Fyllane03, false, 2, 5, 1, twin, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model) * 10 + c.variant);
        FamilyDriver &device = Make(c.model, c.variant, c.speed, c.mode);
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_EQ(Writes(), c.expected);
        EXPECT_EQ(device.usb().IsAltTiming(), c.variant);
        EXPECT_EQ(Requests(wire::kDeviceFlag), 1u);
        const auto resMode = camera_->resModeRegisters();
        if (c.resMode == 0xFFFF)
            EXPECT_TRUE(resMode.empty());
        else
            EXPECT_EQ(resMode.at(0), c.resMode);
        // The board is opened with its idle cycle and left to the camera object to start.
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
        EXPECT_EQ(device.Settings().deviceData().loaded(), true);
    }
}

TEST_F(Brannoc14Device, VariantIsAskedAgainAtEveryOpenAndAFailedAnswerIsTheStandardOne)
{
    FamilyDriver &device = Make(Model::Brannoc14, true, 5, 1);
    camera_->failRequest(wire::kDeviceFlag, -EPIPE);
    ASSERT_TRUE(device.OpenCamera(2));
    EXPECT_FALSE(device.usb().IsAltTiming());
    EXPECT_TRUE(camera_->resModeRegisters().empty());
    device.StopCamera();
    ASSERT_TRUE(device.OpenCamera(2));
    EXPECT_TRUE(device.usb().IsAltTiming());
    // The stop resets the sensor, then takes the board out of streaming and closes.
    camera_->clearSensorWrites();
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Brannoc14Device, LineLengthFollowsModelVariantSpeedResolutionAndMode)
{
    struct Case {
        Model model;
        bool variant;
        unsigned index;
        int mode;
        uint16_t speed;
        uint16_t lineLength;
        uint16_t multiplier;  // 0: none written
    } const cases[] = {
        {Model::Brannoc14, false, 0, 1, 0, 9300, 0},  {Model::Brannoc14, false, 1, 0, 3, 4600, 0},
        {Model::Brannoc14, false, 2, 1, 5, 2200, 0},  {Model::Brannoc14, true, 1, 0, 0, 8400, 0},
        {Model::Brannoc14, true, 1, 1, 0, 4200, 0},   {Model::Brannoc14, true, 0, 0, 4, 4800, 0},
        {Model::Brannoc14, true, 2, 0, 5, 3000, 0},   {Model::Dervale08, false, 0, 1, 0, 13000, 80},
        {Model::Dervale08, false, 1, 1, 2, 5500, 112}, {Model::Dervale08, false, 1, 0, 1, 6000, 112},
        {Model::Dervale08, false, 0, 1, 3, 13000, 128}, {Model::Dervale08, false, 2, 1, 5, 2800, 128},
        {Model::Dervale08, true, 0, 1, 0, 6600, 0},    {Model::Fyllane03, true, 2, 0, 1, 5400, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model) * 1000 + c.variant * 100 + c.index * 10 + c.speed);
        FamilyDriver &device = OpenedFor({static_cast<int>(c.model), c.variant, static_cast<int>(c.index), c.mode},
                                         [&]() -> FamilyDriver & { return Open(c.model, c.variant, c.index, c.speed == 0 ? 1 : 0, c.mode); });
        if (device.Speed() == c.speed)
            device.SetSpeed(c.speed == 0 ? 1 : 0, false);
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        const SensorWrites writes = Writes();
        SensorWrites expected;
        if (!c.variant)
            expected.push_back({0x0100, 0});
        if (c.multiplier != 0)
            expected.push_back({0x0306, c.multiplier});
        expected.push_back({0x300C, c.lineLength});
        if (!c.variant)
            expected.push_back({0x0100, 0x0100});
        ASSERT_GE(writes.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), writes.begin()));
        EXPECT_EQ(device.baseLineLength(), c.lineLength);
    }
}

// Every cell of the line-length tables as quoted, speed by speed at each resolution, in skip mode
// (no doubling): Brannoc14's two variants, and Dervale08's standard variant with its own cells
// and its alternative variant, which differs from Brannoc14's at speed 0, index 0 only.
TEST_F(Brannoc14Device, EveryLineLengthCellOfEachModelAndVariant)
{
    struct Table {
        Model model;
        bool variant;
        uint16_t lines[6][3];  // speed 0 to 5, index 0 / 1 / 2
    } const tables[] = {
        {Model::Brannoc14, false,
         {{9300, 5200, 3200}, {9100, 5000, 3000}, {8900, 4800, 2800}, {8700, 4600, 2600}, {8500, 4400, 2400},
          {8300, 4200, 2200}}},
        {Model::Brannoc14, true,
         {{6000, 4200, 3000}, {5700, 3600, 2700}, {5400, 3300, 2400}, {5100, 3000, 2100}, {4800, 2700, 1800},
          {4500, 2400, 1500}}},
        {Model::Dervale08, false,
         {{13000, 6000, 3500}, {13000, 6000, 3500}, {11000, 5500, 3000}, {13000, 6000, 3500}, {11000, 5500, 3000},
          {10500, 5300, 2800}}},
        {Model::Dervale08, true,
         {{6600, 4200, 3000}, {5700, 3600, 2700}, {5400, 3300, 2400}, {5100, 3000, 2100}, {4800, 2700, 1800},
          {4500, 2400, 1500}}},
    };
    for (const Table &t : tables) {
        for (unsigned index = 0; index < 3; index++) {
            FamilyDriver &device = Open(t.model, t.variant, index, 5, 1);
            for (uint16_t speed = 0; speed <= 5; speed++) {
                SCOPED_TRACE(static_cast<int>(t.model) * 1000 + t.variant * 100 + index * 10 + speed);
                camera_->clearSensorWrites();
                device.SetSpeed(speed, true);
                const SensorWrites writes = Writes();
                EXPECT_EQ(std::count(writes.begin(), writes.end(), Write{0x300C, t.lines[speed][index]}), 1);
                EXPECT_EQ(device.baseLineLength(), t.lines[speed][index]);
            }
            device.StopCamera();
        }
    }
}

TEST_F(Brannoc14Device, ExposureRowsClampToTheRangeAndStretchTheLineBeyondTheRegister)
{
    struct Case {
        Model model;
        bool variant;
        unsigned index;
        int mode;
        uint16_t speed;
        uint32_t us;
        SensorWrites expected;
    } const cases[] = {
        {Model::Brannoc14, false, 0, 1, 0, 100, {{0x3012, 2}}},         // taken as 400 us
        {Model::Brannoc14, false, 0, 1, 0, 2000000, {{0x3012, 10322}}},
        {Model::Brannoc14, false, 0, 1, 0, 3000000, {{0x3012, 10322}}},  // taken as 2 s
        {Model::Brannoc14, true, 1, 0, 0, 2000000, {{0x3012, 8571}}},
        {Model::Dervale08, false, 0, 1, 0, 85000, {{0x3012, 392}}},      // 60 clocks per us
        // 2 s at 96 clocks over 2800 would be 68,571 rows: the line doubles, and returns.
        {Model::Dervale08, false, 2, 1, 5, 2000000, {{0x300C, 5600}, {0x3012, 34285}}},
        {Model::Dervale08, false, 2, 1, 5, 85000, {{0x300C, 2800}, {0x3012, 2914}}},
        {Model::Fyllane03, false, 2, 1, 5, 1911466, {{0x3012, 65535}}},  // the last that fits
        {Model::Fyllane03, false, 2, 1, 5, 1911467, {{0x300C, 5600}, {0x3012, 32768}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us);
        FamilyDriver &device = OpenedFor({static_cast<int>(c.model), c.variant, static_cast<int>(c.index), c.mode, c.speed},
                                         [&]() -> FamilyDriver & { return Open(c.model, c.variant, c.index, c.speed, c.mode); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.expected);
    }
}

TEST_F(Brannoc14Device, BlueAndRedInputsAreTheExtendedPrecisionProductsExactly)
{
    // floor(g x d) for d the double nearest 1.515 (just below it) and 1.56 (just above it),
    // worked out in exact rational arithmetic.
    struct Case {
        uint32_t gain, blue, red;
    } const cases[] = {
        {1, 1, 1},        {100, 151, 156},   {101, 153, 157},   {199, 301, 310},     {200, 302, 312},
        {250, 378, 390},  {300, 454, 468},   {400, 605, 624},   {1000, 1514, 1560},  {65535, 99285, 102234},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drivers::cmos16::Fx2Cmos14BlueInput(c.gain), c.blue) << c.gain;
        EXPECT_EQ(drivers::cmos16::Fx2Cmos14RedInput(c.gain), c.red) << c.gain;
    }
    struct Code {
        uint32_t input;
        uint16_t code;
    } const codes[] = {{95, 0x1063}, {120, 0x107E}, {121, 0x203F}, {241, 0x207E}, {242, 0x3054},
                       {362, 0x307E}, {363, 0x405F}, {483, 0x407E}, {484, 0x007F}};
    for (const Code &c : codes)
        EXPECT_EQ(drivers::cmos16::Fx2Cmos14GainCode(c.input), c.code) << c.input;
}

TEST(Brannoc14Tables, RawCurveIsTheSensorsTable)
{
    // The three models take Kelvast05's sensor curve: 256 entries by an order-sensitive digest
    // and a position-weighted sum, and a few entries read off the sensor's table.
    const uint8_t *lut = drivers::cmos16::kKelvast05RawLut;
    uint32_t weighted = 0;
    for (uint32_t i = 0; i < 256; i++)
        weighted += (i + 1) * lut[i];
    EXPECT_EQ(LutDigest(lut), 0xD82D573Fu);
    EXPECT_EQ(weighted, 5444765u);
    EXPECT_EQ(lut[9], 0);
    EXPECT_EQ(lut[10], 1);
    EXPECT_EQ(lut[36], 21);
    EXPECT_EQ(lut[74], 64);
    EXPECT_EQ(lut[255], 255);
    EXPECT_EQ(drivers::CommUsbBrannoc14::Traits().holder.rawLut, lut);
    EXPECT_EQ(drivers::CommUsbDervale08::Traits().holder.rawLut, lut);
    EXPECT_EQ(drivers::CommUsbFyllane05::Traits().holder.rawLut, lut);
}

TEST_F(Brannoc14Device, GainWritesTheFourChannelsUnderHold)
{
    FamilyDriver &device = Open(Model::Brannoc14, false, 2, 5, 1);
    ExpectGainWrites(device, {
        {100, 0x1069, 0x204F, 0x2051},  // blue from 151, red from 156
        {200, 0x2069, 0x3069, 0x306D},  // blue from 302, not 303
        {300, 0x3069, 0x4077, 0x407A},  // blue from 454, red from 468
    });
}

TEST_F(Brannoc14Device, SwitchRunsAStillWithSpeedZerosLineAndReturnsToTheSpeed)
{
    struct Case {
        Model model;
        bool variant;
        SensorWrites still, back;
    } const cases[] = {
        {Model::Brannoc14, false,
         Concat({{{0x0100, 0}, {0x300C, 9300}, {0x0100, 0x0100}, {0x3012, 438}}, WindowWrites(kFull, 0x0111),
                 {{0x301A, 0x10DE}}}),
         Concat({{{0x0100, 0}, {0x300C, 4200}, {0x0100, 0x0100}, {0x3012, 971}}, WindowWrites(kHalfBinned, 0x0212),
                 {{0x301A, 0x10DE}}})},
        {Model::Dervale08, false,
         Concat({{{0x0100, 0}, {0x0306, 80}, {0x300C, 13000}, {0x0100, 0x0100}, {0x3012, 392}},
                 WindowWrites(kFull, 0x0111), {{0x0100, 0x0100}}}),
         Concat({{{0x0100, 0}, {0x0306, 128}, {0x300C, 5300}, {0x0100, 0x0100}, {0x3012, 1539}},
                 WindowWrites(kHalfBinned, 0x0212), {{0x0100, 0x0100}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        FamilyDriver &device = Open(c.model, c.variant, 1, 5, 0);
        device.SwitchResolution(1, true);
        EXPECT_TRUE(Writes().empty());  // already there
        device.SwitchResolution(0, true);
        EXPECT_EQ(Writes(), c.still);
        EXPECT_EQ(device.Speed(), 5);
        camera_->clearSensorWrites();
        device.SwitchResolution(1, false);
        EXPECT_EQ(Writes(), c.back);
    }
}

TEST_F(Brannoc14Device, ModeChangeAtAReducedResolutionWaitsForTheNextFrame)
{
    FamilyDriver &full = Open(Model::Brannoc14, false, 0, 5, 1);
    full.SetMode(0);
    full.OnFrame();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(full.Mode(), 0);

    FamilyDriver &half = Open(Model::Brannoc14, true, 1, 5, 1);
    half.SetMode(2);  // non-zero as before: nothing changes
    half.OnFrame();
    EXPECT_TRUE(Writes().empty());
    half.SetMode(0);
    EXPECT_TRUE(Writes().empty());
    half.OnFrame();
    // 85,000 us at 36 clocks over speed 5's 2400 doubled.
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}}, WindowWrites(kAltHalfBinned, 0),
                                {{0x300C, 4800}, {0x3012, 637}, {0x0100, 0x0100}, {0x3012, 637}}}));
    EXPECT_EQ(camera_->resModeRegisters().at(0), 1);
    int count = 0;
    const TDeadpos *table = half.Settings().ActiveDefectTable(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[0].x, 50);  // table 1: the half resolution binned
    camera_->clearSensorWrites();
    half.OnFrame();
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Brannoc14Device, FramesAreTheTableSizeOnEitherVariant)
{
    struct Case {
        bool variant;
        unsigned index, width, height;
        int transfer;
    } const cases[] = {
        {false, 0, 4096, 3288, 65536},  // 205 transfers of 65,536 bytes and one of 32,768
        {false, 1, 2048, 1644, 131072}, {true, 1, 2048, 1644, 131072},
        {true, 2, 1024, 822, 65536},    // the sensor's 1028 columns trimmed by the board
    };
    std::vector<uint8_t> frame(13472256);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width * 10 + c.variant);
        FamilyDriver &device = Open(Model::Brannoc14, c.variant, c.index, 5, 1);
        device.SetDeviceState(wire::kStateStreaming);
        std::atomic<uint8_t> readEnable{1};
        std::fill(frame.begin(), frame.end(), 0xEE);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0);
        }
        EXPECT_EQ(camera_->largestBulkRequest(), c.transfer);
        const uint32_t bytes = c.width * c.height;
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, bytes));
        EXPECT_EQ(frame[bytes], 0xEE);
        // A still's read after a switch takes a second frame on the alternative variant only.
        const uint32_t before = camera_->frameNumber();
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, false), 0);
        }
        EXPECT_EQ(camera_->frameNumber() - before, c.variant ? 2u : 1u);
        device.StopCamera();
    }
}

// Fyllane05's eight modes as the sensor and board must receive them: board mode, first and
// last column, first and last row, read mode, output size, frame length.
struct SmallMode {
    unsigned width, height;
    uint16_t boardMode, xStart, xEnd, yStart, yEnd, readMode, outputWidth, frameLength;
};
constexpr SmallMode kSmallModes[8] = {
    {1280, 720, 0, 1664, 2947, 1284, 2003, 0x0241, 1284, 750}, {1280, 720, 0, 1024, 3585, 924, 2361, 0x02C3, 1284, 750},
    {1100, 800, 1, 1754, 2857, 1244, 2043, 0x0241, 1104, 820}, {1100, 800, 1, 1204, 3405, 844, 2441, 0x02C3, 1104, 820},
    {1100, 800, 1, 104, 4501, 44, 3237, 0x03C7, 1104, 820},    {1024, 768, 2, 1792, 2819, 1260, 2027, 0x0241, 1028, 800},
    {1024, 768, 2, 1280, 3329, 876, 2409, 0x02C3, 1028, 800},  {1024, 768, 2, 256, 4349, 108, 3173, 0x03C7, 1028, 800},
};

SensorWrites SmallModeWrites(const SmallMode &m)
{
    return {{0x0100, 0},         {0x0104, 0x0100},         {0x0344, m.xStart}, {0x0348, m.xEnd},
            {0x0346, m.yStart},  {0x034A, m.yEnd},         {0x3040, m.readMode}, {0x0400, 0},
            {0x0404, 16},        {0x034C, m.outputWidth},  {0x034E, static_cast<uint16_t>(m.height)},
            {0x300A, m.frameLength}, {0x0104, 0}};
}

ModelRecord Fyllane05Record()
{
    ModelRecord record = FamilyRecord("Fyllane05", true, {{1280, 720}, {1280, 720}, {1100, 800}, {1100, 800},
                                                         {1100, 800}, {1024, 768}, {1024, 768}, {1024, 768}});
    record.flags = 0x21;
    record.maxSpeed = 1;
    record.stillCount = 0;
    return record;
}

class Fyllane05Device : public Brannoc14Device {
protected:
    FamilyDriver &Make(uint16_t speed)
    {
        return MakeDevice<drivers::CommUsbFyllane05>(Fyllane05Record(), sim::MakeFyllane05(), speed, 1);
    }
};

TEST(Fyllane05Tables, ModesFollowTheSkipRule)
{
    // Each window is centred, its last column f(w - 2) + 5 and last row f(h - 2) + 1 past its
    // first for a skip factor f whose increment 2f - 1 the read mode carries twice; the sensor
    // outputs four columns more than the frame.
    const auto &modes = drivers::cmos16::kFyllane05Modes;
    ASSERT_EQ(std::size(modes), 8u);
    // Every field of every row, in the table's column order, by an order-sensitive digest.
    uint32_t digest = kFnvBasis;
    for (unsigned i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        const auto &m = modes[i];
        const unsigned increment = m.readMode & 0x3F, f = (increment + 1) / 2;
        EXPECT_EQ(m.readMode, 0x0200 + 64 * increment + increment);
        EXPECT_EQ(m.xEnd, m.xStart + f * (kSmallModes[i].width - 2) + 5);
        EXPECT_EQ(m.yEnd, m.yStart + f * (m.outputHeight - 2) + 1);
        EXPECT_EQ(m.outputWidth, kSmallModes[i].width + 4);
        EXPECT_EQ(m.outputHeight, kSmallModes[i].height);
        EXPECT_NEAR((m.xStart + m.xEnd) / 2.0, 2305, 3);
        EXPECT_NEAR((m.yStart + m.yEnd) / 2.0, 1643, 3);
        digest = FnvAdd(digest, {i, m.boardMode, m.xStart, m.xEnd, m.yStart, m.yEnd, m.readMode, m.outputWidth,
                                 m.outputHeight, m.frameLength});
    }
    EXPECT_EQ(digest, 0xBF88FD7Du);
    EXPECT_EQ(drivers::cmos16::Fyllane05LineLength(0), 1800);
    EXPECT_EQ(drivers::cmos16::Fyllane05LineLength(1), 1650);
    EXPECT_EQ(drivers::cmos16::Fyllane05LineLength(2), 4500);
}

TEST_F(Fyllane05Device, EachModeOpensWithTheBoardsFormatAndDeliversTheCroppedFrame)
{
    const SensorWrites setup = Concat({kAltSetup, PllWrites(4, 2, 12, 2, 8, 64)});
    for (unsigned index = 0; index < 8; index++) {
        SCOPED_TRACE(index);
        const SmallMode &m = kSmallModes[index];
        // 85,000 us over speed 1's 1650 or speed 0's 1800 clocks, to the nearest row.
        const uint16_t speed = index % 2, line = speed == 1 ? 1650 : 1800, rows = speed == 1 ? 2473 : 2267;
        FamilyDriver &device = Make(speed);
        ASSERT_TRUE(device.OpenCamera(index));
        EXPECT_EQ(Writes(), Concat({setup, SmallModeWrites(m), {{0x301A, 0x001E}, {0x300C, line}, {0x3012, rows}},
                                    {{0x0100, 0}, {0x0100, 0x0100}, {0x3012, rows}},
                                    GainWrites(0x1069, 0x204F, 0x2051)}));
        EXPECT_EQ(camera_->resModeRegisters(), (std::map<uint16_t, uint16_t>{{0, m.boardMode}}));
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
        // Table n of the camera's eight belongs to index n; its pixel at column 1 is disabled.
        int count = 0;
        const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
        ASSERT_EQ(count, static_cast<int>(index) + 1);
        EXPECT_EQ(table[0].enabled, 0);
        // The sensor sends w + 4 columns; the board's mode cuts them to the frame.
        device.SetDeviceState(wire::kStateStreaming);
        ExpectFrame(device, m.width, m.height, m.width * m.height, 81920, 923392);
        device.StopCamera();
    }
}

TEST_F(Fyllane05Device, ExposureRowsAtTheRangeEndsAndSpeedsWhileStreaming)
{
    FamilyDriver &device = Make(1);
    // Before the first open the sensor's starting line of 4500 clocks counts.
    EXPECT_EQ(device.traits().ops.exposureToRows(device, 85000, 1), 907u);
    ASSERT_TRUE(device.OpenCamera(1));
    struct Case {
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        {1, 400, 12},     {1, 85000, 2473}, {1, 2000000, 58182},
        {1, 3000000, 65535},  // past the register: its largest value, not its low bits
        {0, 400, 11},     {0, 85000, 2267}, {0, 2000000, 53333},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us * 10 + c.speed);
        device.SetSpeed(c.speed, false);
        camera_->clearSensorWrites();
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3012, c.rows}}));
    }
    // A speed is its line length and the exposure again, while the sensor streams; a speed past
    // the last is the last.
    device.ApplyExposure(85000);
    camera_->clearSensorWrites();
    device.SetSpeed(1, false);
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 1650}, {0x3012, 2473}}));
    camera_->clearSensorWrites();
    device.SetSpeed(0, false);
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 1800}, {0x3012, 2267}}));
    camera_->clearSensorWrites();
    device.SetSpeed(5, false);
    EXPECT_EQ(device.Speed(), 1);
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 1650}, {0x3012, 2473}}));
}

TEST_F(Fyllane05Device, GainModeAndStop)
{
    FamilyDriver &device = OpenAt(Make(1), 1);
    ExpectGainWrites(device, {
        {100, 0x1069, 0x204F, 0x2051},
        {120, 0x107E, 0x205F, 0x2062},  // the last green code with divisor 1
        {121, 0x203F, 0x2060, 0x2062},
        {200, 0x2069, 0x3069, 0x306D},  // blue from 302, not 303
        {300, 0x3069, 0x4077, 0x407A},
    });
    // The sampling follows the index: a bin/skip mode is accepted and kept nowhere.
    camera_->clearSensorWrites();
    device.SetMode(0);
    device.SetMode(1);
    device.OnFrame();
    EXPECT_EQ(device.Mode(), 0);
    EXPECT_TRUE(Writes().empty());
    // The stop resets the sensor, then takes the board out of streaming and closes.
    const size_t pings = Requests(wire::kPing);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(Requests(wire::kPing), pings + 1);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Fyllane05Device, DefectBlockOfAnotherTableCountCorrectsNoResolution)
{
    FamilyDriver &device = Make(1);
    camera_->setDataBlock(BuildDeviceDataBlock({{{100, 100}}, {{200, 200}}}));
    ASSERT_TRUE(device.OpenCamera(0));
    // The eight-table block of the camera as made gives index 0 its table (above); two tables
    // leave every resolution without one.
    int count = 1;
    EXPECT_EQ(device.Settings().ActiveDefectTable(&count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(Fyllane05Device, SensorThatNeverIdentifiesFailsTheOpen)
{
    FamilyDriver &device = Make(1);
    camera_->setSensorRegister(0x0000, 0x1100);
    ClockSpeedScope fast(1000);  // three seconds of polling
    EXPECT_FALSE(device.OpenCamera(1));
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(camera_->resModeRegisters().empty());
}

}  // namespace brannoc14_device_test
}  // namespace kestrio::test
