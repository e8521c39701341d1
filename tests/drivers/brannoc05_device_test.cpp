// The device object of Brannoc05 against its simulated sensor processor: the paged bring-up and
// the processor's variables, the wait for the selected configuration (and a processor that never
// reports it), exposure rows per speed, gain codes, speeds, the light frequency, the stop, and
// the 4:2:2 frames of both resolutions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/clock.h"
#include "driver_fixture.h"
#include "registered_row.h"
#include "drivers/cmos8/brannoc05.h"

namespace kestrio::test {
namespace brannoc05_device_test {

using drivers::CommUsbBrannoc05;
using drivers::FamilyDriver;
using sim::ProcessorSensor;

ModelRecord Brannoc05Record()
{
    ModelRecord record = FamilyRecord("Brannoc05", false, {{1600, 1200}, {800, 600}});
    record.flags = 0x01;
    record.maxSpeed = 6;
    record.stillCount = 0;
    return record;
}

// A processor variable written: page 1, its number, its value.
SensorWrites Var(uint16_t variable, uint16_t value)
{
    return {{0xF0, 1}, {0xC6, variable}, {0xC8, value}};
}

// A read of the processor's state variable leaves these writes.
SensorWrites StateRead()
{
    return {{0xF0, 1}, {0xC6, 0xA104}};
}

SensorWrites Repeat(const SensorWrites &writes, unsigned times)
{
    SensorWrites all;
    for (unsigned i = 0; i < times; i++)
        all.insert(all.end(), writes.begin(), writes.end());
    return all;
}

// Reset, the start-up clock and the processor's start-up variables.
SensorWrites StartupWrites()
{
    SensorWrites writes = {{0xF0, 0}, {0x65, 0xA000}, {0xF0, 1}, {0xC3, 0x0501}, {0xF0, 0}, {0x0D, 0x0021},
                           {0xF0, 0}, {0x0D, 0x0000}, {0xF0, 0}, {0x66, 0x1001}, {0x67, 0x0501}, {0x65, 0xA000},
                           {0x65, 0x2000}, {0xF0, 1}};
    const uint16_t setup[][2] = {{0xA102, 0}, {0x270B, 0x30}, {0xA77D, 0}, {0xA77E, 0}, {0x2774, 0xE5E1},
                                 {0xA776, 0xE3}};
    for (const auto &v : setup)
        writes = Concat({writes, Var(v[0], v[1])});
    for (uint16_t v = 0xA122; v <= 0xA13C; v++)
        if (v != 0xA128 && v != 0xA136)
            writes = Concat({writes, Var(v, 0)});
    return Concat({writes, Var(0xA120, 2), Var(0xA103, 5)});
}

// The window (the same at both resolutions) and the processor's output size.
SensorWrites WindowWrites(unsigned index)
{
    const SensorWrites window = {{0xF0, 0}, {0x03, 1200}, {0x04, 1600}};
    if (index == 0)
        return Concat({window, Var(0x2703, 1600), Var(0x2705, 1200), Var(0x2707, 1600), Var(0x2709, 1200),
                       Var(0xA702, 1), Var(0xA103, 5)});
    return Concat({window, Var(0x2707, 800), Var(0x2709, 600), Var(0x2703, 800), Var(0x2705, 600), Var(0xA702, 0),
                   Var(0xA103, 5), {{0x21, 0x8090}}});
}

SensorWrites ClockWrites(uint16_t divider1, uint16_t divider2)
{
    return {{0xF0, 0}, {0x66, divider1}, {0x67, divider2}};
}

SensorWrites RowsWrite(uint16_t rows)
{
    return {{0xF0, 0}, {0x09, rows}};
}

SensorWrites GainWrites(uint16_t green, uint16_t blue, uint16_t red)
{
    return {{0xF0, 0}, {0x2B, green}, {0x2C, blue}, {0x2D, red}, {0x2E, green}};
}

// The light-frequency set-up, the mode cleared, then the mode.
SensorWrites LightFrequencyWrites(uint16_t mode)
{
    return Concat({Var(0x2411, 0x85), Var(0x2413, 0xA0), Var(0xA404, 0), Var(0xA404, mode)});
}

// Runs the library clock faster for a test's scope.
class Brannoc05Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed = 6)
    {
        sensor_ = std::make_shared<ProcessorSensor>();
        return MakeDevice<CommUsbBrannoc05>(Brannoc05Record(), sim::MakeBrannoc05(sensor_), speed, 1);
    }
    FamilyDriver &Open(uint16_t speed = 6, unsigned index = 0) { return OpenAt(Make(speed), index); }
    CommUsbBrannoc05 &Device() { return static_cast<CommUsbBrannoc05 &>(*device_); }

    std::shared_ptr<ProcessorSensor> sensor_;
};

TEST_F(Brannoc05Device, OpenBringsUpTheProcessorAndWaitsForTheSelectedConfiguration)
{
    // The processor answers busy twice after the command, then reports its configuration; the
    // default exposure of 200,816 us is 2474 rows at speed 6, the default gain 100 %.
    struct Case {
        unsigned index;
        uint16_t command, state;
    } const cases[] = {{0, 2, 7}, {1, 1, 3}};
    for (const Case &c : cases) {
        FamilyDriver &device = Make();
        ASSERT_TRUE(device.OpenCamera(c.index)) << c.index;
        const SensorWrites expected = Concat({
            StartupWrites(),
            WindowWrites(c.index),
            Var(0xA103, c.command),
            Repeat(StateRead(), 3),
            ClockWrites(0x1802, 0x0501),
            RowsWrite(2474),
            RowsWrite(2474),
            GainWrites(40, 48, 54),
        });
        EXPECT_EQ(Writes(), expected) << c.index;
        EXPECT_EQ(sensor_->commands(), 1u) << c.index;
        EXPECT_EQ(sensor_->stateReads(), 3u) << c.index;
        EXPECT_EQ(sensor_->variable(0xA103), c.command) << c.index;
        // Idle cycle at the open, streaming once the processor runs.
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3})) << c.index;
    }
}

TEST_F(Brannoc05Device, AProcessorReadyAtTheFirstPollTakesOneCommandAndOneRead)
{
    FamilyDriver &device = Make();
    sensor_->setBusyReads(0);
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(sensor_->commands(), 1u);
    EXPECT_EQ(sensor_->stateReads(), 1u);
}

TEST_F(Brannoc05Device, AProcessorThatNeverReportsReadyFailsTheOpenAfterItsAttempts)
{
    // Slowly enough that the polls' transfers, which take real time (under the 32-bit emulator
    // on a busy machine, about 20 ms each), stay well inside the limit.
    ClockSpeedScope slower(2);
    FamilyDriver &device = Make();
    sensor_->setNeverReady(true);
    EXPECT_FALSE(device.OpenCamera(0));
    // Ten commands of twelve polls each, 50 ms apart: about six seconds of library time.
    EXPECT_EQ(sensor_->commands(), 10u);
    EXPECT_EQ(sensor_->stateReads(), 120u);
    // Nothing beyond the wait: no clock, exposure or gain, and the board never streamed.
    const SensorWrites writes = Writes();
    EXPECT_EQ(SensorWrites(writes.end() - 2, writes.end()), StateRead());
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    // The stop releases the device.
    device.StopCamera();
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Brannoc05Device, ASlowProcessorIsWaitedForNoLongerThanTheLimit)
{
    // Polls of half a second each would take a minute in all: the library clock ends the wait.
    FamilyDriver &device = Make();
    sensor_->setNeverReady(true);
    sensor_->setStateReadDelayMs(500);
    device.EnsureOpen();
    ASSERT_TRUE(device.IsOpen());
    ClockSpeedScope fast(10);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_LT(sensor_->stateReads(), 40u);
    // From the first poll to the last, on the library clock: the limit, give or take a poll.
    std::vector<uint32_t> polls;
    for (const sim::RequestRecord &r : camera_->requests())
        if (r.in && r.request == wire::kSensorRead && r.index == 0xC8)
            polls.push_back(r.timeMs);
    ASSERT_GE(polls.size(), 2u);
    const uint32_t waited = polls.back() - polls.front();
    EXPECT_GT(waited + 1000, drivers::brannoc05::kProcessorReadyLimitMs);
    // Not the minute the polls would take without the limit; at this speed the bound leaves a
    // loaded machine 1.5 s of real time past the limit.
    EXPECT_LT(waited, 2 * drivers::brannoc05::kProcessorReadyLimitMs);
}

TEST_F(Brannoc05Device, ExposureRowsFollowTheSpeedsRowTime)
{
    // rows = (t x (12 + 6 x speed) + 1948) / 3896, t within 163 .. 2,000,000 us.
    struct Case {
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        // Grouped by speed: one device each.
        {0, 1, 1},       {0, 162, 1},       {0, 200816, 619},  {0, 2000000, 6160}, {0, 3000000, 6160},
        {3, 163, 1},     {3, 100000, 770},  {3, 2000000, 15400},
        {6, 0, 2},       {6, 1, 2},         {6, 1000, 12},     {6, 200816, 2474},  {6, 2000000, 24641},
        {6, 4000000000u, 24641},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({c.speed}, [&]() -> FamilyDriver & { return Open(c.speed); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), RowsWrite(c.rows)) << c.speed << " " << c.us;
    }
}

TEST_F(Brannoc05Device, GainCodesOfTheFourChannels)
{
    // Green at the gain, blue at 1.22 and red at 1.38 times it, truncated (one lower where the
    // product is whole: the factors are doubles just below them); code = 40 g / 100 in three
    // ranges, 40 outside them.
    struct Case {
        uint16_t gain, green, blue, red;
    } const cases[] = {
        {100, 40, 48, 54},     // 121 and 137
        {300, 120, 201, 210},  // 365 and 413
        {50, 20, 24, 27},      // 60 and 68
        {0, 40, 40, 40},
        {2, 40, 40, 40},       // code input 0
        {3, 1, 1, 1},          // 3 and 4: 1 each
        {320, 192, 206, 216},  // 128: the second range; 390 and 441
        {640, 448, 462, 472},  // 256: the third range; 780 and 883
        {1277, 511, 40, 40},   // 510; 1557 and 1762 reach 512 and more
        {1280, 40, 40, 40},    // 512
    };
    FamilyDriver &device = Open();
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), GainWrites(c.green, c.blue, c.red)) << c.gain;
    }
}

TEST_F(Brannoc05Device, SpeedsProgramTheClockAndTheExposureAgain)
{
    struct Case {
        uint16_t speed;
        uint16_t divider1, divider2;
        uint16_t rows;  // of the default 200,816 us at the speed
    } const cases[] = {
        {0, 0x1201, 0x0508, 619},  {1, 0x1201, 0x0505, 928},  {2, 0x1001, 0x0503, 1237},
        {3, 0x1702, 0x0502, 1546}, {4, 0x1201, 0x0502, 1856}, {5, 0x1502, 0x0501, 2165},
        {6, 0x1802, 0x0501, 2474},
    };
    FamilyDriver &device = Open();
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        EXPECT_TRUE(device.SetSpeed(c.speed, false));
        EXPECT_EQ(Writes(), Concat({ClockWrites(c.divider1, c.divider2), RowsWrite(c.rows)})) << c.speed;
        EXPECT_EQ(device.Speed(), c.speed);
    }
    // Unchanged and not forced: nothing.
    camera_->clearSensorWrites();
    device.SetSpeed(6, false);
    EXPECT_TRUE(Writes().empty());
    // Only a parameter group can carry a speed above 6: it is taken as 6.
    device.SetSpeed(0, false);
    camera_->clearSensorWrites();
    device.SetSpeed(9, false);
    EXPECT_EQ(Writes(), Concat({ClockWrites(0x1802, 0x0501), RowsWrite(2474)}));
    EXPECT_EQ(device.Speed(), 6);
}

TEST_F(Brannoc05Device, ANewDeviceAtItsFastestSpeedWritesNothingForIt)
{
    FamilyDriver &device = Make();
    device.SetSpeed(6, false);
    EXPECT_TRUE(camera_->requests().empty());
}

TEST_F(Brannoc05Device, LightFrequencyReachesTheProcessor)
{
    struct Case {
        int hz;
        HRESULT result;
        uint16_t mode;
    } const cases[] = {{1, S_OK, 0xC0}, {0, S_OK, 0x80}, {2, S_OK, 0x80}, {3, E_INVALIDARG, 0}, {-1, E_INVALIDARG, 0}};
    FamilyDriver &device = Open();
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        EXPECT_EQ(device.SetHZ(c.hz), c.result) << c.hz;
        // The exposure may move onto the light period first; the processor's variables follow.
        SensorWrites writes = Writes();
        if (c.result != S_OK) {
            EXPECT_TRUE(writes.empty()) << c.hz;
            continue;
        }
        const SensorWrites expected = LightFrequencyWrites(c.mode);
        ASSERT_GE(writes.size(), expected.size()) << c.hz;
        EXPECT_EQ(SensorWrites(writes.end() - static_cast<long>(expected.size()), writes.end()), expected) << c.hz;
        const SensorWrites before(writes.begin(), writes.end() - static_cast<long>(expected.size()));
        EXPECT_TRUE(before.empty() || (before.size() == 2 && before[0] == std::make_pair<uint16_t, uint16_t>(0xF0, 0) &&
                                       before[1].first == 0x09))
            << c.hz;
        EXPECT_EQ(sensor_->variable(0xA404), c.mode) << c.hz;
    }
}

TEST_F(Brannoc05Device, StopResetsTheSensorAndAResolutionSwitchOpensAgain)
{
    FamilyDriver &device = Open(6, 0);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0xF0, 0}, {0x65, 0xA000}, {0xF0, 1}, {0xC3, 0x0501}, {0xF0, 0}, {0x0D, 0x0021},
                                      {0xF0, 0}, {0x0D, 0x0000}}));
    const std::vector<uint8_t> states = camera_->deviceStates();
    EXPECT_EQ(std::vector<uint8_t>(states.end() - 5, states.end()), (std::vector<uint8_t>{0, 1, 0, 1, 3}));
    EXPECT_FALSE(device.IsOpen());
    // A stop of a closed device writes nothing.
    camera_->clearSensorWrites();
    device.StopCamera();
    EXPECT_TRUE(Writes().empty());

    // The new resolution is programmed by the next open, from reset.
    ASSERT_TRUE(device.OpenCamera(1));
    EXPECT_EQ(Writes(), Concat({StartupWrites(), WindowWrites(1), Var(0xA103, 1), Repeat(StateRead(), 3),
                                ClockWrites(0x1802, 0x0501), RowsWrite(2474), RowsWrite(2474), GainWrites(40, 48, 54)}));
}

TEST_F(Brannoc05Device, FramesOfBothResolutionsAreTheProcessorsWhole4To2To2Frames)
{
    // 32 rows of two-byte pixels per transfer; one defect table per resolution.
    struct Case {
        unsigned index, width, height;
        int defects;
    } const cases[] = {{0, 1600, 1200, 3}, {1, 800, 600, 1}};
    for (const Case &c : cases) {
        FamilyDriver &device = Open(6, c.index);
        int count = 0;
        device.Settings().ActiveDefectTable(&count);
        EXPECT_EQ(count, c.defects) << c.index;
        const uint32_t frameBytes = c.width * c.height * 2;
        std::vector<uint8_t> frame(3844224, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0) << c.index;
        }
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(64 * c.width)) << c.index;
        uint32_t mismatches = 0;
        for (uint32_t at = 0; at < frameBytes; at++)
            mismatches += frame[at] != ProcessorSensor::SceneByte(at, c.width, c.height);
        EXPECT_EQ(mismatches, 0u) << c.index;
        EXPECT_EQ(frame[frameBytes], 0xEE) << c.index;
        device.StopCamera();
    }
}

// The library registers the model's row as published: seven speeds, two previews, no still.
TEST_F(Brannoc05Device, RegisteredRowAsPublished)
{
    ExpectRegisteredRow(ids::kBrannoc05, Brannoc05Record());
}

}  // namespace brannoc05_device_test
}  // namespace kestrio::test
