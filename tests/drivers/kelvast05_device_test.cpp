// Kelvast05's device object against a simulated camera, on the first board and on the variant:
// the bring-up after the sensor identifies itself, PLL, windows, line lengths by speed, the
// exposure and gain codes, the resolution switch and the frames of each resolution. Nolvarn06 is
// the same camera under its own IDs: its boards are told apart by its own variant IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "driver_fixture.h"
#include "../table_digest.h"
#include "drivers/cmos16/kelvast05.h"
#include "drivers/cmos16/nolvarn06.h"

namespace kestrio::test {
namespace kelvast05_device_test {

using drivers::CommUsbKelvast05;
using drivers::CommUsbNolvarn06;
using drivers::FamilyDriver;

using Write = std::pair<uint16_t, uint16_t>;

// One sensor window per resolution and readout: the horizontal and vertical end, the output size,
// the read mode and the frame length, each written by WindowWrites at its place in the sequence.
struct Window {
    uint16_t xStart, xEnd, yEnd, width, height, readMode, frameLength;
};
// On the full window the columns run 288 to 4383 inclusive, 4096 of them, the same as its width.
constexpr Window kFull{288, 4383, 3317, 4096, 3286, 0x0241, 3432};
constexpr Window kHalfSkipped{288, 4381, 3317, 2048, 1644, 0x02C3, 1844};
// The two quarter windows differ only in the read mode. Mode 0 of the driver programs the binned
// one and mode 1 the skipped one, as the mode-change test shows.
constexpr Window kQuarterBinned{288, 4377, 3313, 1024, 822, 0x07C7, 1000};
constexpr Window kQuarterSkipped{288, 4377, 3313, 1024, 822, 0x03C7, 1000};
// The variant's window: two more columns on each side.
constexpr Window kVariantHalfSkipped{286, 4383, 3317, 2052, 1644, 0x02C3, 1844};

// Builds the exact ordered list of writes the driver makes for a window. The writes open with
// 0x0100 set to 0 and 0x0104 set to 0x0100, and close with 0x0104 set back to 0. Everything
// between is fixed except the fields of the Window.
SensorWrites WindowWrites(const Window &w)
{
    return {{0x0100, 0},       {0x0104, 0x0100}, {0x0344, w.xStart}, {0x0348, w.xEnd},
            {0x0346, 32},      {0x034A, w.yEnd}, {0x0400, 0},        {0x0404, 16},
            {0x034C, w.width}, {0x034E, w.height}, {0x3040, w.readMode}, {0x300A, w.frameLength},
            {0x0104, 0}};
}

// The six PLL values go out in the order 0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306, not in
// register order. Each case must pass its arguments in that same order.
SensorWrites PllWrites(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f)
{
    return {{0x0100, 0}, {0x0104, 0x0100}, {0x0300, a}, {0x0302, b}, {0x0308, c},
            {0x030A, d}, {0x0304, e},      {0x0306, f}, {0x0104, 0}};
}

// Chooses which driver class and which simulated camera Make builds. The expected register traffic
// is the same for both models.
enum class Model { Kelvast05, Nolvarn06 };

ModelRecord Kelvast05Record(bool usb2Port, Model model = Model::Kelvast05)
{
    // A USB2 port adds the "(USB2.0)" suffix to the record's name. Both models list the same three
    // resolutions.
    const char *name = model == Model::Nolvarn06 ? (usb2Port ? "Nolvarn06(USB2.0)" : "Nolvarn06")
                                                 : (usb2Port ? "Kelvast05(USB2.0)" : "Kelvast05");
    return FamilyRecord(name, usb2Port, {{4096, 3286}, {2048, 1644}, {1024, 822}});
}

class Kelvast05Device : public DeviceTest {
protected:
    // The speed and mode are the device's starting settings. Nolvarn06 gets its own record name
    // and simulated camera, so only the IDs differ.
    FamilyDriver &Make(bool usb2Port, bool variant, uint16_t speed, int mode, Model model = Model::Kelvast05)
    {
        if (model == Model::Nolvarn06)
            return MakeDevice<CommUsbNolvarn06>(Kelvast05Record(usb2Port, model),
                                                sim::MakeNolvarn06(usb2Port, variant), speed, mode);
        return MakeDevice<CommUsbKelvast05>(Kelvast05Record(usb2Port), sim::MakeKelvast05(usb2Port, variant), speed,
                                            mode);
    }
    // The tests that follow Open compare Writes() with only the writes their own calls cause.
    FamilyDriver &Open(bool usb2Port, bool variant, unsigned index, uint16_t speed, int mode)
    {
        return OpenAt(Make(usb2Port, variant, speed, mode), index);
    }
    size_t Requests(uint8_t code)
    {
        // Copies the recorded requests first, so the count runs over a stable list.
        const auto requests = camera_->requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const sim::RequestRecord &r) { return r.request == code; }));
    }
};

// The digest covers the whole transcribed table. The three probes pin single entries so that a
// mismatch shows where it lies: 223 maps one below itself and 224 maps to itself.
TEST(Kelvast05Tables, RawLookupTableAsTranscribed)
{
    const uint8_t *lut = drivers::CommUsbKelvast05::Traits().holder.rawLut;
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(LutDigest(lut), 0xD82D573Fu);
    EXPECT_EQ(lut[10], 1);
    EXPECT_EQ(lut[223], 222);
    EXPECT_EQ(lut[224], 224);
}

TEST_F(Kelvast05Device, OpenBringsUpEachBoardAfterTheSensorIdentifiesItself)
{
    // Default exposure 85 ms; the line length of speed 3 and the resolution.
    const SensorWrites standard = Concat({
        {{0x0103, 0x0100}, {0x0112, 0x0C0C}, {0x301A, 0x0010}, {0x3064, 0x0805}, {0x31AE, 0x0301}},
        PllWrites(4, 1, 8, 1, 6, 115),
        WindowWrites(kFull),
        {{0x301A, 0x10DE}},
        {{0x300C, 4500}, {0x3012, 1809}},  // the forced speed: line length, exposure
        {{0x0100, 0}, {0x0100, 0x0100}},
        {{0x3012, 1809}},
        GainWrites(0x1069, 0x1077, 0x2052),
    });
    // The variant opens at index 1. Its 2400-clock line is the speed-3 cell of the variant's
    // half-resolution column. It also gets a different init block, PLL and window.
    const SensorWrites variant = Concat({
        {{0x0103, 0x0100}, {0x0100, 0}, {0x31C6, 0x8006}, {0x0112, 0x0C0C}, {0x31C0, 0x06DB}, {0x3140, 0x2214},
         {0x304A, 0x0010}},
        PllWrites(4, 1, 12, 1, 8, 66),
        WindowWrites(kVariantHalfSkipped),
        {{0x301A, 0x001E}},
        {{0x300C, 2400}, {0x3012, 3505}},  // 99 clocks per microsecond
        {{0x0100, 0}, {0x0100, 0x0100}},
        {{0x3012, 3505}},
        GainWrites(0x1069, 0x1077, 0x2052),
    });
    struct Case {
        Model model;
        bool variant;
        unsigned index;
        // A reference is enough because both sequences outlive the loop.
        const SensorWrites &expected;
    } const cases[] = {
        {Model::Kelvast05, false, 0, standard},
        {Model::Kelvast05, true, 1, variant},
        {Model::Nolvarn06, false, 0, standard},
        {Model::Nolvarn06, true, 1, variant},
    };
    for (const Case &c : cases) {
        // Prints the model as 0 for Kelvast05 or 1 for Nolvarn06, so a failure names the model.
        SCOPED_TRACE(static_cast<int>(c.model));
        FamilyDriver &device = Make(false, c.variant, 3, 1, c.model);
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_EQ(Writes(), c.expected) << c.variant;
        // The only sensor read an open makes is the single identification read, because the first
        // read succeeds.
        EXPECT_EQ(Requests(wire::kSensorRead), 1u);
        const auto states = camera_->deviceStates();
        // Only the variant's open puts the board into the streaming state, once.
        EXPECT_EQ(std::count(states.begin(), states.end(), wire::kStateStreaming), c.variant ? 1 : 0);
        // The variant's FPGA gets the window's width: 2052 / 4 - 3.
        const auto fpga = camera_->fpgaRegisters();
        if (c.variant)
            EXPECT_EQ(fpga.at(0), 510);
        else
            EXPECT_EQ(fpga.count(0), 0u);
    }
}

// On the variant board the PLL is the same on either port. Only the first board switches PLL
// values with the port.
TEST_F(Kelvast05Device, PllFollowsTheBoardThenThePort)
{
    struct Case {
        Model model;
        bool usb2Port, variant;
        SensorWrites pll;
    } const cases[] = {
        {Model::Kelvast05, false, false, PllWrites(4, 1, 8, 1, 6, 115)},
        {Model::Kelvast05, true, false, PllWrites(8, 2, 8, 4, 4, 128)},
        {Model::Kelvast05, true, true, PllWrites(4, 1, 12, 1, 8, 66)},
        {Model::Nolvarn06, true, false, PllWrites(8, 2, 8, 4, 4, 128)},
        {Model::Nolvarn06, true, true, PllWrites(4, 1, 12, 1, 8, 66)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        FamilyDriver &device = Make(c.usb2Port, c.variant, 3, 1, c.model);
        ASSERT_TRUE(device.OpenCamera(0));
        const SensorWrites writes = Writes();
        // The 0x0300 write is found by its value, the third entry of the case. The full sequence
        // is then compared from two writes before it, to cover the opening 0x0100 and 0x0104
        // writes.
        const auto at = std::find(writes.begin(), writes.end(), Write{0x0300, c.pll[2].second});
        ASSERT_NE(at, writes.end());
        // Makes sure the nine expected writes fit between at - 2 and the end before std::equal
        // reads them.
        ASSERT_GE(writes.end() - at + 2, static_cast<long>(c.pll.size()));
        EXPECT_TRUE(std::equal(c.pll.begin(), c.pll.end(), at - 2)) << c.usb2Port << c.variant;
    }
}

TEST_F(Kelvast05Device, FailedIdentificationReadsAreRetriedAndASilentSensorFailsTheOpen)
{
    FamilyDriver &device = Make(false, false, 3, 1);
    // The first two identification reads fail, so a successful open counts three reads in all.
    camera_->failRequest(wire::kSensorRead, -EPIPE, 2);
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(Requests(wire::kSensorRead), 3u);

    // Another sensor answers: nothing is written, and the open gives up after three seconds.
    // The reads take real time on the simulated bus: the clock runs slowly enough for the
    // retries to outnumber them.
    ClockSpeedScope slower(4);
    FamilyDriver &other = Make(false, false, 3, 1);
    camera_->setSensorRegister(wire::kSensorIdRegister, 0x2501);
    EXPECT_FALSE(other.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
    // The reads keep retrying until the three-second deadline, so far more than the default of
    // three take place.
    EXPECT_GT(Requests(wire::kSensorRead), 10u);
}

TEST_F(Kelvast05Device, LineLengthFollowsSpeedResolutionModePortAndBoard)
{
    struct Case {
        bool usb2Port, variant;
        unsigned index;
        int mode;
        uint16_t speed;
        uint16_t lineLength;
    } const cases[] = {
        {false, false, 0, 1, 0, 5700}, {false, false, 1, 1, 1, 3000}, {false, false, 2, 0, 2, 2400},
        {false, true, 2, 0, 2, 2700},  {false, false, 2, 1, 2, 1950}, {false, true, 2, 1, 2, 1800},
        {false, true, 2, 1, 3, 1500},  {false, true, 0, 1, 3, 4500},
        {true, false, 0, 1, 0, 15000}, {true, false, 1, 0, 1, 7800},  {true, true, 2, 1, 3, 4500},
        {true, false, 2, 0, 2, 6900},
    };
    for (const Case &c : cases) {
        // Opened at another speed, so that the change writes.
        FamilyDriver &device = Open(c.usb2Port, c.variant, c.index, c.speed == 0 ? 1 : 0, c.mode);
        device.SetSpeed(c.speed, false);
        const SensorWrites writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), (Write{0x300C, c.lineLength}))
            << c.usb2Port << c.variant << " " << c.index << " " << c.mode << " " << c.speed;
        // With no exposure longer than the line, the line length last written stays equal to the
        // base line length for the speed.
        EXPECT_EQ(device.lastLineLength(), device.baseLineLength());
    }
}

// Every cell of the line-length tables as quoted, speeds 0 to 3, on each board and port.
TEST_F(Kelvast05Device, EveryLineLengthCellOfEachBoardAndPort)
{
    struct Column {
        bool usb2Port, variant;
        unsigned index;
        int mode;
        uint16_t lines[4];  // speed 0 to 3
    } const columns[] = {
        {false, false, 0, 1, {5700, 5100, 4800, 4500}},    {false, true, 0, 0, {5700, 5100, 4800, 4500}},
        {false, false, 1, 0, {3600, 3000, 2700, 2400}},    {false, true, 1, 1, {3600, 3000, 2700, 2400}},
        {false, false, 2, 1, {2400, 2100, 1950, 1800}},    {false, false, 2, 0, {3300, 3000, 2400, 2400}},
        {false, true, 2, 1, {2400, 2100, 1800, 1500}},     {false, true, 2, 0, {3300, 3000, 2700, 2400}},
        {true, false, 0, 1, {15000, 13200, 12300, 11400}}, {true, true, 0, 0, {15000, 13200, 12300, 11400}},
        {true, false, 1, 0, {8700, 7800, 6900, 6000}},     {true, true, 1, 1, {8700, 7800, 6900, 6000}},
        {true, false, 2, 1, {7200, 6300, 5400, 4500}},     {true, true, 2, 1, {7200, 6300, 5400, 4500}},
        {true, false, 2, 0, {8700, 7800, 6900, 6000}},     {true, true, 2, 0, {8700, 7800, 6900, 6000}},
    };
    for (const Column &c : columns) {
        // Each column opens at speed 0. The true argument to SetSpeed makes even speed 0 write a
        // line length, which the non-empty check relies on.
        FamilyDriver &device = Open(c.usb2Port, c.variant, c.index, 0, c.mode);
        for (uint16_t speed = 0; speed < 4; speed++) {
            // Packs the column and speed as decimal digits. For example, USB2, variant, index 2,
            // mode 1, speed 3 shows as 11213.
            SCOPED_TRACE(c.usb2Port * 10000 + c.variant * 1000 + c.index * 100 + c.mode * 10 + speed);
            camera_->clearSensorWrites();
            device.SetSpeed(speed, true);
            const SensorWrites writes = Writes();
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes.front(), (Write{0x300C, c.lines[speed]}));
        }
        // Stops the camera so the next column opens from a stopped device.
        device.StopCamera();
    }
}

TEST_F(Kelvast05Device, ExposureGivesIntegrationRowsAndLongerLinesBeyondTheRegister)
{
    struct Case {
        bool usb2Port, variant;
        unsigned index;
        int mode;
        uint16_t speed;
        // Several exposures can be applied in order. The expected writes are everything they
        // caused together.
        std::vector<uint32_t> exposures;
        SensorWrites expected;
    } const cases[] = {
        {false, false, 0, 1, 3, {50}, {{0x3012, 1}}},  // 100 us: 8243 clocks over 4500
        {false, false, 2, 1, 3, {2000000}, {{0x300C, 3600}, {0x3012, 53238}}},
        {false, true, 2, 1, 3, {2000000}, {{0x300C, 6000}, {0x3012, 32999}}},
        {true, false, 0, 1, 0, {150000}, {{0x3012, 958}}},
        // 95.83 x 248 ms less the overhead is exactly 5281 lines of 4500 clocks.
        {false, false, 0, 1, 3, {248000}, {{0x3012, 5281}}},
        {false, false, 0, 1, 3, {5000000}, {{0x3012, 42590}}},  // above the range: 2 s
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.variant, c.index, c.speed, c.mode);
        for (uint32_t us : c.exposures)
            device.ApplyExposure(us);
        EXPECT_EQ(Writes(), c.expected) << c.usb2Port << c.variant << " " << c.index;
    }
}

TEST_F(Kelvast05Device, GainCodesTakeTheSmallestMultiplier)
{
    FamilyDriver &device = Open(false, false, 0, 3, 1);
    // Each row holds the exposure gain in percent, then the three expected gain register values.
    ExpectGainWrites(device, {
        {100, 0x1069, 0x1077, 0x2052},  // blue input 114, red 158
        {120, 0x107E, 0x2047, 0x2063},  // blue 137, red 189
        {121, 0x203F, 0x2048, 0x2064},  // green 127 needs the multiplier 2
        {300, 0x3069, 0x3078, 0x407C},  // blue 344, red 474
    });
}

TEST_F(Kelvast05Device, StillRunsWithTheLineLengthOfSpeedZeroAndTheReturnRestoresTheSpeed)
{
    FamilyDriver &device = Open(false, false, 1, 3, 1);
    // At index 1, speed 3, the line is 2400 clocks, so one second is 39928 rows.
    ASSERT_EQ(device.Settings().SetExpoTime(1000000), S_OK);
    EXPECT_EQ(Writes(), (SensorWrites{{0x3012, 39928}}));

    camera_->clearSensorWrites();
    device.SwitchResolution(0, true);
    // The still takes the 5700-clock line of speed 0 at full resolution. The same second becomes
    // 16812 rows, 39928 × 2400 over 5700 rounded down.
    EXPECT_EQ(Writes(), Concat({{{0x300C, 5700}, {0x3012, 16812}}, WindowWrites(kFull), {{0x301A, 0x10DE}}}));
    // The still changes the line length only; the speed setting stays at 3.
    EXPECT_EQ(device.Speed(), 3);

    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    // The return restores the speed-3 line of index 1 and the earlier row count.
    EXPECT_EQ(Writes(), Concat({{{0x300C, 2400}, {0x3012, 39928}}, WindowWrites(kHalfSkipped), {{0x301A, 0x10DE}}}));
}

TEST_F(Kelvast05Device, ModeChangeReprogramsWindowSpeedAndExposureBetweenFrames)
{
    FamilyDriver &full = Open(false, false, 0, 3, 0);
    // At full resolution the window is the same in both modes, so the next frame writes nothing.
    // The new mode shows up only once the quarter resolution is chosen.
    full.SetMode(1);
    full.OnFrame();
    EXPECT_TRUE(Writes().empty());
    full.SwitchResolution(2, false);
    const SensorWrites switched = Writes();
    EXPECT_NE(std::find(switched.begin(), switched.end(), Write{0x3040, 0x03C7}), switched.end());

    FamilyDriver &quarter = Open(false, false, 2, 3, 1);
    quarter.SetMode(0);
    // SetMode only records the mode. The writes wait for the next frame, stopping the sensor,
    // reprogramming the window, then the line and exposure, and restarting it.
    EXPECT_TRUE(Writes().empty());
    quarter.OnFrame();
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}}, WindowWrites(kQuarterBinned),
                                {{0x300C, 2400}, {0x3012, 3393}, {0x0100, 0x0100}, {0x3012, 3393}}}));
    int count = 0;
    const TDeadpos *table = quarter.Settings().ActiveDefectTable(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[0].x, 20);  // table 3: the quarter resolution binned
}

TEST_F(Kelvast05Device, FramesAreTheTableSizeInTransfersOf32LinesOnEveryBoardAndPort)
{
    struct Case {
        bool usb2Port, variant;
        unsigned index, width, height;
    } const cases[] = {
        {false, false, 0, 4096, 3286},  // 102 transfers of 131,072 bytes and one of 90,112
        {false, false, 1, 2048, 1644}, {false, false, 2, 1024, 822},
        // The variant's sensor puts out 2052 columns; its FPGA passes 2048.
        {false, true, 1, 2048, 1644},  {true, true, 2, 1024, 822}, {true, false, 0, 4096, 3286},
    };
    // Sized above the largest frame, 4096 × 3286 = 13459456 bytes, so the byte after any frame can
    // be checked to be untouched.
    std::vector<uint8_t> frame(13464064);
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.variant, c.index, 3, 1);
        device.SetDeviceState(wire::kStateStreaming);
        std::atomic<uint8_t> readEnable{1};
        std::fill(frame.begin(), frame.end(), 0xEE);
        {
            // Held inside this scope only, so the clock is slowed just while GrabFrame waits for
            // the transfers.
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0)
                << c.width << c.variant;
        }
        // Each bulk transfer carries 32 lines: 2048 columns give requests of 65536 bytes.
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(c.width * 32)) << c.width;
        const uint32_t bytes = c.width * c.height;
        // frameNumber() has already moved past the frame just delivered, so the grabbed frame is
        // the one before it.
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, bytes)) << c.width;
        // 0xEE was filled in beforehand. Finding it at frame[bytes] shows the grab wrote no
        // further than the table size, and on the variant board the four extra columns were
        // trimmed.
        EXPECT_EQ(frame[bytes], 0xEE);
        device.StopCamera();
    }
}

}  // namespace kelvast05_device_test
}  // namespace kestrio::test
