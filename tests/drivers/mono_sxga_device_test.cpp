// The device objects of the two boards of the 1.3 MP monochrome sensor, Fyllane01 and Brannoc03,
// against simulated boards: bring-up, speed (pixel clock or blanking), exposure rows, gain codes,
// the stop write, the boards' own sensor requests and the whole-sensor frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_fixture.h"
#include "registered_row.h"
#include "drivers/cmos8/brannoc03.h"
#include "drivers/cmos8/fyllane01.h"

namespace kestrio::test {
namespace mono_sxga_device_test {

using drivers::CommUsbBrannoc03;
using drivers::CommUsbFyllane01;
using drivers::FamilyDriver;

enum class Model { Fyllane01, Brannoc03 };

// Builds the row for either board: a single 1280 x 1024 resolution, flags 0x11, top speed 1 and no
// still resolutions; RegisteredRowsAsPublished checks the library's rows against it.
ModelRecord MonoSxgaRecord(Model model)
{
    ModelRecord record = FamilyRecord(model == Model::Fyllane01 ? "Fyllane01" : "Brannoc03", false, {{1280, 1024}});
    record.flags = 0x11;
    record.maxSpeed = 1;
    record.stillCount = 0;
    return record;
}

// Make builds either board's device at a speed against its simulated board; Open also opens it at
// resolution 0.
class MonoSxgaDevice : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, uint16_t speed = 1)
    {
        if (model == Model::Fyllane01)
            return MakeDevice<CommUsbFyllane01>(MonoSxgaRecord(model), sim::MakeFyllane01(), speed, 1);
        return MakeDevice<CommUsbBrannoc03>(MonoSxgaRecord(model), sim::MakeBrannoc03(), speed, 1);
    }
    FamilyDriver &Open(Model model, uint16_t speed = 1) { return OpenAt(Make(model, speed), 0); }
};

TEST_F(MonoSxgaDevice, OpenResetsProgramsTheWindowAndAppliesSpeedExposureAndGain)
{
    // Both boards toggle 0x0D to 1 and back to 0, then set the window (1023 and 1279 are one less
    // than the 1024 rows and 1280 columns). The exposure row count is written twice, then 0x35
    // gets 20, the code of gain 100. The default 6400 us gives 133 rows at Fyllane01's speed 1 and
    // 52 at Brannoc03's speed 0.
    struct Case {
        Model model;
        uint16_t speed;
        SensorWrites expected;
        uint16_t boardSpeed;
    } const cases[] = {
        {Model::Fyllane01, 1,
         {{0x0D, 1}, {0x0D, 0}, {0x01, 12}, {0x02, 20}, {0x03, 1023}, {0x04, 1279}, {0x05, 803}, {0x06, 31},
          {0x20, 0x1104}, {0x09, 133}, {0x09, 133}, {0x35, 20}},
         1},
        {Model::Brannoc03, 0,
         {{0x0D, 1}, {0x0D, 0}, {0x29, 1}, {0x3F, 0}, {0x40, 6}, {0x4A, 0x60}, {0x4E, 0x0C}, {0x5F, 0}, {0x01, 12},
          {0x02, 20}, {0x03, 1023}, {0x04, 1279}, {0x05, 48}, {0x06, 40}, {0x20, 0x9104}, {0x05, 1472}, {0x09, 52},
          {0x09, 52}, {0x35, 20}},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        FamilyDriver &device = Make(c.model, c.speed);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), c.expected);
        // Fyllane01 hands its speed to the board; Brannoc03's board speed is 0 here.
        EXPECT_EQ(BoardSpeeds(), (std::vector<uint16_t>{c.boardSpeed}));
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3}));
        // The boards take their own sensor request.
        for (const sim::RequestRecord &r : camera_->requests())
            EXPECT_NE(r.request, wire::kSensorWrite);
    }
}

// Rows per microsecond depend on board and speed. Fyllane01 at speed 1 gives 2080 rows for 100000
// us, about twice its speed-0 rate. 200000 us is past its 128961 us top, so it stops at 2682 rows,
// twice speed 0's 1341 for that top. Brannoc03 likewise stops at its 500000 us top: 600000 us
// gives 7727 rows at speed 1 and 4031 at speed 0.
TEST_F(MonoSxgaDevice, ExposureRowsPerBoardAndSpeed)
{
    struct Case {
        Model model;
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        // Grouped by board and speed: one device each.
        {Model::Fyllane01, 1, 50, 2},        {Model::Fyllane01, 1, 1000, 21},     {Model::Fyllane01, 1, 100000, 2080},
        {Model::Fyllane01, 1, 200000, 2682}, {Model::Fyllane01, 0, 96, 1},        {Model::Fyllane01, 0, 1000, 10},
        {Model::Fyllane01, 0, 128961, 1341}, {Model::Brannoc03, 1, 50, 1},        {Model::Brannoc03, 1, 1000, 15},
        {Model::Brannoc03, 1, 350000, 5409}, {Model::Brannoc03, 1, 600000, 7727}, {Model::Brannoc03, 0, 96, 1},
        {Model::Brannoc03, 0, 1000, 8},      {Model::Brannoc03, 0, 350000, 2822}, {Model::Brannoc03, 0, 600000, 4031},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({static_cast<int>(c.model), c.speed},
                                         [&]() -> FamilyDriver & { return Open(c.model, c.speed); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0x09, c.rows}})) << static_cast<int>(c.model) << " " << c.speed << " "
                                                             << c.us;
    }
}

// Fyllane01's code is a fifth of the gain (150 gives 30, 300 gives 60). Brannoc03 codes the same
// way below 160 (155 and 159 both give 31). From 160 its code is 64 plus a tenth of the gain: 200
// gives 84 and 300 gives 94.
TEST_F(MonoSxgaDevice, GainCodesPerBoard)
{
    struct Case {
        Model model;
        uint16_t gain, code;
    } const cases[] = {
        {Model::Fyllane01, 100, 20}, {Model::Fyllane01, 150, 30}, {Model::Fyllane01, 300, 60},
        {Model::Fyllane01, 4, 20},   {Model::Fyllane01, 325, 96}, {Model::Fyllane01, 645, 20},
        {Model::Brannoc03, 100, 20}, {Model::Brannoc03, 155, 31}, {Model::Brannoc03, 159, 31},
        {Model::Brannoc03, 160, 80}, {Model::Brannoc03, 200, 84}, {Model::Brannoc03, 300, 94},
        {Model::Brannoc03, 4, 64},   {Model::Brannoc03, 310, 96},
    };
    for (const Case &c : cases) {
        FamilyDriver &device =
            OpenedFor({static_cast<int>(c.model)}, [&]() -> FamilyDriver & { return Open(c.model); });
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x35, c.code}})) << static_cast<int>(c.model) << " " << c.gain;
    }
}

TEST_F(MonoSxgaDevice, SpeedChangesTheClockOrTheBlankingAndTheRows)
{
    FamilyDriver &fyllane = Open(Model::Fyllane01);
    fyllane.SetSpeed(1, false);
    // Asking for the speed the device already runs at writes nothing.
    EXPECT_TRUE(Writes().empty());
    fyllane.SetSpeed(0, false);
    // Fyllane01 changes the board's clock, which roughly halves its rows per microsecond: 6400 us
    // falls from 133 rows to 67.
    EXPECT_EQ(Writes(), (SensorWrites{{0x09, 67}}));
    EXPECT_EQ(BoardSpeeds().back(), 0);

    FamilyDriver &brannoc = Open(Model::Brannoc03);
    brannoc.SetSpeed(0, false);
    // Brannoc03, opened at speed 1, keeps its board clock and widens 0x05 from 48 to 1472 instead;
    // the same 6400 us then takes 52 rows rather than 99.
    EXPECT_EQ(Writes(), (SensorWrites{{0x05, 1472}, {0x09, 52}}));
    camera_->clearSensorWrites();
    brannoc.SetSpeed(1, false);
    EXPECT_EQ(Writes(), (SensorWrites{{0x05, 48}, {0x09, 99}}));
    const std::vector<uint16_t> speeds = BoardSpeeds();
    EXPECT_TRUE(std::all_of(speeds.begin(), speeds.end(), [](uint16_t s) { return s == 0; }));
}

TEST_F(MonoSxgaDevice, StopWritesTheStopRegisterOnceAndCloses)
{
    for (Model model : {Model::Fyllane01, Model::Brannoc03}) {
        FamilyDriver &device = Open(model);
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x00, 0x0003}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_FALSE(device.IsOpen());
        const size_t requests = camera_->requests().size();
        // A second stop on the closed device sends the board no request at all.
        device.StopCamera();
        EXPECT_EQ(camera_->requests().size(), requests);
    }
}

TEST_F(MonoSxgaDevice, FramesAreTheWholeSensorClosedByAZeroLengthTransfer)
{
    // 1310720 is 1280 x 1024 one-byte samples, and 81920 is 64 lines of 1280; only Brannoc03's
    // frame is checked.
    ExpectFrame(Open(Model::Brannoc03), 1280, 1024, 1310720, 81920, 1312512);
}

// What each board's constructor puts into its settings holder, as published.
TEST_F(MonoSxgaDevice, HolderDefaultsAsPublished)
{
    struct Quote {
        const drivers::ModelTraits *traits;
        std::vector<uint32_t> expoRange;
        uint32_t aeTimeLimit;
    } const quotes[] = {
        {&CommUsbFyllane01::Traits(), {96, 128961, 6400}, 128961},
        {&CommUsbBrannoc03::Traits(), {96, 500000, 6400}, 350000},
    };
    // The boards share the gain range, the AE gain limit of 300, the size, no raw table and one
    // defect table. Fyllane01's AE time limit equals its exposure top of 128961 us; Brannoc03's
    // 350000 us stays below its 500000 us top.
    for (const Quote &q : quotes) {
        const HolderDefaults &d = q.traits->holder;
        EXPECT_EQ(std::vector<uint32_t>(d.expoRange, d.expoRange + 3), q.expoRange);
        EXPECT_EQ(std::vector<uint16_t>(d.gainRange, d.gainRange + 3), (std::vector<uint16_t>{100, 300, 100}));
        EXPECT_EQ(d.aeTimeLimit, q.aeTimeLimit);
        EXPECT_EQ(d.aeGainLimit, 300);
        EXPECT_EQ(std::vector<unsigned>({d.width, d.height}), (std::vector<unsigned>{1280, 1024}));
        EXPECT_EQ(d.rawLut, nullptr);
        EXPECT_EQ(d.defectTableCount, 1u);
    }
}

// The library registers each board's row as published.
TEST_F(MonoSxgaDevice, RegisteredRowsAsPublished)
{
    // Each registered row must match the record MonoSxgaRecord builds for that board.
    ExpectRegisteredRow(ids::kBrannoc03, MonoSxgaRecord(Model::Brannoc03));
    ExpectRegisteredRow(ids::kFyllane01, MonoSxgaRecord(Model::Fyllane01));
}

}  // namespace mono_sxga_device_test
}  // namespace kestrio::test
