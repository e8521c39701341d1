// The device objects of the 5 MP FX2 family against simulated boards: the start-up, clock and
// window of each model, exposure rows and gain codes at the ends of their ranges, bin/skip
// changes between frames, hardware regions, resolution switches for stills, the stop and the
// frames of each resolution and window. Models that differ only in a constant are rows here.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

#include "driver_fixture.h"
#include "../table_digest.h"
#include "drivers/cmos8/brannoc08.h"
#include "drivers/cmos8/brannoc15.h"
#include "drivers/cmos8/brannoc20.h"
#include "drivers/cmos8/dervale04.h"
#include "drivers/cmos8/vastri02.h"

namespace kestrio::test {
namespace five_mp_device_test {

using drivers::FamilyDriver;
namespace five_mp = drivers::cmos8::five_mp;

std::vector<int32_t> Sides(const RECT &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

enum Model { Brannoc08, Brannoc15, Dervale04, Brannoc20, Vastri02 };

ModelRecord Record(Model model)
{
    static const char *const names[] = {"Brannoc08", "Brannoc15", "Dervale04", "Brannoc20", "Vastri02"};
    ModelRecord record = FamilyRecord(names[model], false, {{2592, 1944}, {1280, 960}, {640, 480}});
    record.flags = model == Brannoc15 ? 0x39 : 0x29;
    record.maxSpeed = 6;
    return record;
}

uint16_t ProductId(Model model)
{
    const uint16_t idsOf[] = {ids::kBrannoc08, ids::kBrannoc15, ids::kDervale04, ids::kBrannoc20, ids::kVastri02};
    return idsOf[model];
}

// The sensor's reset, its start-up PLL and the models' last start-up writes.
SensorWrites StartWrites(Model model)
{
    SensorWrites writes{{0x0D, 1}, {0x0D, 0}, {0x10, 0x51}, {0x11, 0x1001}, {0x12, 3}, {0x10, 0x53}, {0x49, 0}};
    if (model == Brannoc15 || model == Brannoc20)
        writes.push_back({0x20, 0x4040});
    return writes;
}

SensorWrites ClockWrites(uint16_t multiplier, uint16_t divider)
{
    return {{0x10, 0x51}, {0x11, multiplier}, {0x12, divider}, {0x10, 0x53}};
}

SensorWrites RowsWrites(uint16_t rows)
{
    return {{0x08, 0}, {0x09, rows}};
}

class FiveMpDevice : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, uint16_t speed, int mode)
    {
        auto camera = sim::MakeFiveMpCamera(ProductId(model));
        switch (model) {
        case Brannoc08:
            return MakeDevice<drivers::CommUsbBrannoc08>(Record(model), camera, speed, mode);
        case Brannoc15:
            return MakeDevice<drivers::CommUsbBrannoc15>(Record(model), camera, speed, mode);
        case Dervale04:
            return MakeDevice<drivers::CommUsbDervale04>(Record(model), camera, speed, mode);
        case Brannoc20:
            return MakeDevice<drivers::CommUsbBrannoc20>(Record(model), camera, speed, mode);
        case Vastri02:
            break;
        }
        return MakeDevice<drivers::CommUsbVastri02>(Record(model), camera, speed, mode);
    }
    // Opened at a resolution, speed and bin (0) or skip (1) mode, the writes forgotten; the
    // device of the previous call when it was opened the same way.
    FamilyDriver &Opened(Model model, unsigned index, uint16_t speed, int mode)
    {
        return OpenedFor({model, static_cast<int>(index), speed, mode},
                         [&]() -> FamilyDriver & { return OpenAt(Make(model, speed, mode), index); });
    }
    // A region requested and taken by the read thread: aligned and programmed.
    RECT SetRegion(FamilyDriver &device, RECT region)
    {
        device.put_DeviceRoi(&region);
        RECT current{}, aligned{};
        EXPECT_TRUE(device.TakeRoiChange(&current, &aligned, false));
        return aligned;
    }
};

TEST_F(FiveMpDevice, OpenResetsTheSensorAndProgramsWindowClockExposureAndGain)
{
    struct Case {
        Model model;
        SensorWrites window, clock;
        uint16_t rows;  // 70 ms at speed 6, 1280 x 960 skipped
        SensorWrites gain;
    };
    const SensorWrites window{{0x01, 66}, {0x02, 32}, {0x03, 1919}, {0x04, 2559}, {0x22, 1}, {0x23, 1}, {0x05, 640}};
    const SensorWrites colourGain{{0x2B, 0x10C}, {0x2C, 0x110}, {0x2D, 0x110}, {0x2E, 0x10C}};
    // 42 MHz over 2 x 640 + 1280 clocks: 1148 rows; 48 MHz: 1313; the grey camera's 2544: 1156.
    const Case cases[] = {
        {Brannoc08, window, ClockWrites(0x1C01, 7), 1148, colourGain},
        {Vastri02, window, ClockWrites(0x1C01, 7), 1148, colourGain},
        {Brannoc20, window, ClockWrites(0x1C01, 7), 1148, colourGain},
        {Dervale04, Concat({window, {{0x06, 48}}}), ClockWrites(0x1001, 3), 1313, colourGain},
        {Brannoc15,
         {{0x01, 66}, {0x02, 32}, {0x04, 2559}, {0x03, 1919}, {0x22, 1}, {0x23, 1}, {0x05, 640}},
         ClockWrites(0x1C01, 7), 1156,
         {{0x2B, 0x10C}, {0x2C, 0x10C}, {0x2D, 0x10C}, {0x2E, 0x10C}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        FamilyDriver &device = Make(c.model, 6, 1);
        ASSERT_TRUE(device.OpenCamera(1));
        EXPECT_EQ(Writes(), Concat({StartWrites(c.model), c.window, c.clock, RowsWrites(c.rows), RowsWrites(c.rows),
                                    c.gain}));
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    }
}

TEST_F(FiveMpDevice, ExposureRowsAtTheEndsOfTheRange)
{
    struct Case {
        Model model;
        unsigned index;
        uint16_t speed;
        int mode;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        {Brannoc08, 0, 6, 1, 70000, 595},      {Brannoc08, 0, 6, 1, 2000000, 17007},
        {Brannoc08, 0, 6, 1, 3000000, 17007},  {Brannoc08, 0, 0, 1, 294, 1},
        {Brannoc08, 0, 0, 1, 1, 1},            {Brannoc08, 1, 2, 0, 70000, 280},
        {Brannoc08, 2, 6, 1, 2000000, 54878},  {Brannoc08, 2, 6, 0, 2000000, 22500},
        {Dervale04, 0, 0, 1, 70000, 476},      {Dervale04, 0, 0, 1, 294, 2},
        {Dervale04, 0, 0, 1, 0, 2},            {Dervale04, 0, 6, 1, 70000, 952},
        {Dervale04, 2, 6, 1, 2000000, 58537},  {Dervale04, 2, 6, 0, 2000000, 24000},
        {Dervale04, 1, 0, 0, 2000000, 9600},   {Brannoc15, 0, 0, 1, 70000, 238},
        {Brannoc15, 0, 0, 1, 100, 1},          {Brannoc15, 1, 2, 0, 70000, 279},
        {Brannoc15, 2, 6, 1, 2000000, 54612},  {Vastri02, 2, 6, 1, 2000000, 54878},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, c.index, c.speed, c.mode);
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), RowsWrites(c.rows)) << c.model << " " << c.index << " " << c.speed << " " << c.us;
    }
}

TEST_F(FiveMpDevice, RowsNeverWiderThanTheirRegisterNorCountedBeforeALine)
{
    // 2 s at 48 MHz over a 1000-clock line would be 96,000 rows.
    EXPECT_EQ(five_mp::Rows(2000000, 48, 1000), 65535u);
    EXPECT_EQ(five_mp::Rows(2000000, 45, 1640), 54878u);
    EXPECT_EQ(five_mp::Rows(70000, 42, 0), 0u);
    // An exposure set before the first open writes nothing: no line is programmed yet.
    FamilyDriver &device = Make(Brannoc08, 6, 1);
    device.ApplyExposure(70000);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(FiveMpDevice, GainCodes)
{
    struct Case {
        Model model;
        uint16_t gain;
        uint16_t green, blue, red;
    } const cases[] = {
        {Brannoc08, 100, 0x10C, 0x110, 0x110}, {Brannoc08, 200, 0x118, 0x121, 0x121},
        {Brannoc08, 300, 0x124, 0x132, 0x133}, {Brannoc15, 100, 0x10C, 0x10C, 0x10C},
        {Brannoc15, 199, 0x117, 0x117, 0x117}, {Brannoc15, 300, 0x124, 0x124, 0x124},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, 1, 6, 1);
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x2B, c.green}, {0x2C, c.blue}, {0x2D, c.red}, {0x2E, c.green}}))
            << c.model << " " << c.gain;
    }
    const std::pair<uint32_t, uint16_t> codes[] = {{66, 0x10C}, {67, 0x108}, {109, 0x10D}, {250, 0x11E},
                                                   {600, 0x164}, {999, 0x17B}, {1000, 0x10C}};
    for (const auto &[percent, code] : codes)
        EXPECT_EQ(five_mp::GainCode(percent), code) << percent;
}

TEST_F(FiveMpDevice, ClockPerSpeedAndResolution)
{
    struct Case {
        Model model;
        unsigned index;
        uint16_t speed;
        uint16_t multiplier, divider;
    } const cases[] = {
        {Brannoc08, 2, 5, 0x1E01, 11}, {Brannoc08, 0, 0, 0x1801, 23}, {Brannoc08, 2, 6, 0x1E01, 7},
        {Dervale04, 0, 0, 0x1801, 11}, {Dervale04, 2, 0, 0x1801, 11}, {Dervale04, 0, 5, 0x1C01, 7},
        {Dervale04, 2, 5, 0x1C01, 7},
    };
    for (const Case &c : cases) {
        // Opened at another speed, so that the change is sent.
        FamilyDriver &device = Opened(c.model, c.index, c.speed == 6 ? 5 : 6, 1);
        device.SetSpeed(c.speed, false);
        const SensorWrites writes = Writes();
        ASSERT_EQ(writes.size(), 6u);
        EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 4), ClockWrites(c.multiplier, c.divider))
            << c.model << " " << c.index << " " << c.speed;
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        EXPECT_TRUE(Writes().empty());
    }
}

TEST_F(FiveMpDevice, TablesAreTranscribedOnce)
{
    // Counts and digests computed once from the published tables, written here as literals: the
    // raw lookup table; the window rows by resolution, bin then skip; the PLL (multiplier,
    // divider) and pixel clock by resolution and speed, and the second board's by speed alone;
    // the grey camera's line lengths by resolution, bin then skip.
    TableRows windows, pll, clocks, pllBySpeed, mono;
    for (const auto &byMode : five_mp::kWindows)
        for (const five_mp::WindowRow &w : byMode)
            windows.push_back({w.firstRow, w.firstColumn, w.heightLess1, w.widthLess1, w.addressMode, w.blanking});
    for (const auto &bySpeed : five_mp::kPllByResolution)
        for (const five_mp::PllSetting &p : bySpeed)
            pll.push_back({p.multiplier, p.divider});
    for (const auto &bySpeed : five_mp::kPixelClockByResolution)
        clocks.emplace_back(std::begin(bySpeed), std::end(bySpeed));
    for (const five_mp::PllSetting &p : five_mp::kPllBySpeed)
        pllBySpeed.push_back({p.multiplier, p.divider});
    for (const auto &byMode : five_mp::kMonoLineLength)
        mono.emplace_back(std::begin(byMode), std::end(byMode));
    ExpectPublished({
        {"raw lookup", OneColumn(five_mp::kRawLut), 256, 0x7A81A800},
        {"windows", windows, 6, 0x2807A62E},
        {"PLL by resolution", pll, 21, 0xEB9EA2E7},
        {"pixel clock by resolution", clocks, 3, 0x060E205E},
        {"PLL by speed", pllBySpeed, 7, 0x73F8F054},
        {"pixel clock by speed", OneColumn(five_mp::kPixelClockBySpeed), 7, 0x6B0ED5F2},
        {"grey line lengths", mono, 3, 0x59D2DC63},
    });
}

TEST_F(FiveMpDevice, HardwareRegionsAreAlignedAndProgrammed)
{
    // Rows on even lines; columns on 2, 4 and 8 pixels at the three resolutions (2 at any other).
    struct Align {
        int resolution;
        RECT region;
        std::vector<int32_t> window;
    } const aligns[] = {
        {2, {10, 11, 100, 101}, {8, 10, 104, 102}}, {0, {3, 4, 9, 8}, {2, 4, 10, 8}},
        {1, {6, 3, 14, 9}, {4, 2, 16, 10}},          {1, {8, 2, 16, 10}, {8, 2, 16, 10}},
        {2, {4, 0, 12, 2}, {0, 0, 16, 2}},           {3, {3, 1, 7, 3}, {2, 0, 8, 4}},
    };
    for (const Align &c : aligns)
        EXPECT_EQ(Sides(five_mp::AlignRoi(c.resolution, c.region)), c.window) << c.resolution << " " << c.region.left;
    struct Case {
        Model model;
        unsigned index;
        int mode;
        RECT region;
        SensorWrites writes;
    };
    const Case cases[] = {
        // The region's width makes the line: 2 x 1860 + 640 clocks, 70 ms at 42 MHz.
        {Brannoc08, 1, 0, {100, 200, 740, 680},
         {{0x01, 466}, {0x02, 232}, {0x03, 959}, {0x04, 1279}, {0x22, 0x11}, {0x23, 0x11}, {0x05, 1860},
          {0x08, 0}, {0x09, 674}}},
        {Dervale04, 1, 0, {100, 200, 740, 680},
         {{0x01, 466}, {0x02, 232}, {0x03, 959}, {0x04, 1279}, {0x22, 0x11}, {0x23, 0x11}, {0x05, 1860},
          {0x06, 48}, {0x08, 0}, {0x09, 771}}},
        // Columns from the right edge; the exposure does not follow the window.
        {Brannoc15, 1, 1, {100, 50, 612, 306},
         {{0x01, 166}, {0x02, 1368}, {0x03, 511}, {0x04, 1023}, {0x22, 1}, {0x23, 1}, {0x05, 640}}},
        {Brannoc15, 2, 0, {0, 0, 0, 0},
         {{0x01, 66}, {0x02, 32}, {0x03, 1919}, {0x04, 2559}, {0x22, 51}, {0x23, 51}, {0x05, 1680}}},
        // The whole resolution: the window of the table, the line of the full width.
        {Brannoc08, 0, 1, {0, 0, 0, 0},
         {{0x01, 54}, {0x02, 16}, {0x03, 1943}, {0x04, 2591}, {0x22, 0}, {0x23, 0}, {0x05, 468},
          {0x08, 0}, {0x09, 595}}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.model, 6, c.mode);
        OpenAt(device, c.index);
        // A zero region differs from none only once another was set.
        if (c.region.right == 0) {
            SetRegion(device, RECT{0, 0, 64, 64});
            camera_->clearSensorWrites();
        }
        SetRegion(device, c.region);
        EXPECT_EQ(Writes(), c.writes) << c.model << " " << c.index;
    }
}

TEST_F(FiveMpDevice, BinSkipChangesWaitForTheNextFrame)
{
    struct Case {
        Model model;
        unsigned index;
        SensorWrites writes;
    };
    const Case cases[] = {
        {Brannoc08, 1, Concat({{{0x22, 1}, {0x23, 1}, {0x05, 640}}, RowsWrites(1148)})},
        {Dervale04, 1, Concat({{{0x22, 1}, {0x23, 1}, {0x05, 640}}, RowsWrites(1313)})},
        {Brannoc15, 1,
         Concat({{{0x01, 66}, {0x02, 32}, {0x04, 2559}, {0x03, 1919}, {0x22, 1}, {0x23, 1}, {0x05, 640}},
                 RowsWrites(1156)})},
        // At full resolution the choice is kept for later: nothing is pending.
        {Brannoc08, 0, {}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.model, 6, 0);
        OpenAt(device, c.index);
        device.SetMode(1);
        EXPECT_TRUE(Writes().empty());
        device.OnFrame();
        EXPECT_EQ(Writes(), c.writes) << c.model << " " << c.index;
        camera_->clearSensorWrites();
        device.OnFrame();
        EXPECT_TRUE(Writes().empty());
    }
}

TEST_F(FiveMpDevice, StillSwitchesProgramTheWindowAtSpeedZeroAndBack)
{
    struct Case {
        Model model;
        unsigned to;
        SensorWrites still;
    };
    const Case cases[] = {
        // Window first; 70 ms at 12 MHz over 3528 clocks.
        {Brannoc08, 0,
         Concat({{{0x01, 54}, {0x02, 16}, {0x03, 1943}, {0x04, 2591}, {0x22, 0}, {0x23, 0}, {0x05, 468}},
                 ClockWrites(0x1801, 23), RowsWrites(238), {{0x0B, 1}}})},
        // Clock and exposure first, at the skipped 640 x 480's fixed 1648 clocks.
        {Brannoc15, 2,
         Concat({ClockWrites(0x1C01, 23), RowsWrites(595),
                 {{0x01, 66}, {0x02, 32}, {0x04, 2559}, {0x03, 1919}, {0x22, 3}, {0x23, 3}, {0x05, 500}},
                 {{0x0B, 1}}})},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, 1, 6, 1);
        device.SwitchResolution(1, true);
        EXPECT_TRUE(Writes().empty());
        device.SwitchResolution(c.to, true);
        EXPECT_EQ(Writes(), c.still) << c.model;
        camera_->clearSensorWrites();
        device.SwitchResolution(1, false);
        const SensorWrites back = Writes();
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.back(), (std::pair<uint16_t, uint16_t>{0x0B, 1}));
        EXPECT_NE(std::find(back.begin(), back.end(), std::pair<uint16_t, uint16_t>{0x11, 0x1C01}), back.end());
        // Force the next case's device to be a fresh one.
        openedFor_.clear();
    }
}

TEST_F(FiveMpDevice, AFailedOpenHoldsNothingAndTheNextOneStartsAfresh)
{
    FamilyDriver &device = Make(Brannoc08, 6, 1);
    camera_->setSelfCheckSilent(true);
    EXPECT_FALSE(device.OpenCamera(1));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(Writes().empty());
    camera_->setSelfCheckSilent(false);
    ASSERT_TRUE(device.OpenCamera(1));
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(Writes().front(), (std::pair<uint16_t, uint16_t>{0x0D, 1}));
}

TEST_F(FiveMpDevice, StopPulsesTheResetAndCloses)
{
    FamilyDriver &device = Opened(Brannoc08, 1, 6, 1);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0D, 1}, {0x0D, 0}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(FiveMpDevice, FramesAndDeadPixelTablesOfEachResolutionAndMode)
{
    struct Case {
        unsigned index;
        int mode;
        unsigned width, height;
        int transfer, defects;
    } const cases[] = {
        // 60 transfers of 82,944 and one of 62,208; 15 of 81,920 and a closing empty one.
        {0, 1, 2592, 1944, 82944, 2}, {1, 0, 1280, 960, 81920, 2}, {1, 1, 1280, 960, 81920, 1},
        {2, 0, 640, 480, 40960, 2},   {2, 1, 640, 480, 40960, 1},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(Brannoc08, 6, c.mode), c.index);
        int count = 0;
        device.Settings().ActiveDefectTable(&count);
        EXPECT_EQ(count, c.defects) << c.index << " " << c.mode;
        // The camera object's read thread starts the stream.
        device.SetDeviceState(wire::kStateStreaming);
        if (c.mode == 1 || c.index == 1)
            ExpectFrame(device, c.width, c.height, c.width * c.height, c.transfer, 5041952);
    }
}

TEST_F(FiveMpDevice, WindowFramesKeepTheResolutionsTransfers)
{
    struct Case {
        Model model;
        unsigned index;
        RECT region;
    } const cases[] = {{Brannoc08, 2, {10, 11, 100, 101}}, {Brannoc15, 1, {100, 50, 612, 306}}};
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(c.model, 6, 0), c.index);
        const RECT window = SetRegion(device, c.region);
        // The grey camera's bin/skip change programs the window in force, not the whole frame.
        device.SetMode(1);
        device.OnFrame();
        const uint32_t bytes = static_cast<uint32_t>((window.right - window.left) * (window.bottom - window.top));
        std::vector<uint8_t> frame(5041952, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        const unsigned width = c.index == 1 ? 1280 : 640, height = c.index == 1 ? 960 : 480;
        device.SetDeviceState(wire::kStateStreaming);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabWindow(frame.data(), frame.size(), width, height, &window, readEnable, true), 0);
        }
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, bytes)) << c.model;
        EXPECT_EQ(frame[bytes], 0xEE);
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(64 * width));
    }
}

}  // namespace five_mp_device_test
}  // namespace kestrio::test
