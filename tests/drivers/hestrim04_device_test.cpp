// Hestrim04's device object against a simulated USB2 board: its bring-up, windows, speeds as
// line lengths, exposure rows with longer lines, the wide gain table, the stop that leaves the
// sensor in reset, and the frames its window yields.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_fixture.h"
#include "drivers/cmos16/hestrim04.h"

namespace kestrio::test {
namespace hestrim04_device_test {

using drivers::CommUsbHestrim04;
using drivers::FamilyDriver;

// Record the device object is built from: two resolutions (index 0 is 2048x1536, index 1 is
// 1024x768), speeds up to 2 and no still resolutions.
ModelRecord Hestrim04Record()
{
    ModelRecord record = FamilyRecord("Fostrel03 ", false, {{2048, 1536}, {1024, 768}});
    record.flags = 0x201;  // CMOS, guide camera
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

// Window registers OpenCamera writes for a resolution. Any index other than 0 gets the second set,
// which differs in 0x30A2/0x30A6, in end coordinates two lower, in 0x300A and in 0x3040.
SensorWrites WindowWrites(unsigned index)
{
    if (index == 0)
        return {{0x30A2, 1}, {0x30A6, 1}, {0x3004, 134}, {0x3008, 2181}, {0x3002, 4},
                {0x3006, 1539}, {0x300A, 1630}, {0x3040, 0}, {0x301A, 0x10DC}};
    return {{0x30A2, 3}, {0x30A6, 3}, {0x3004, 134}, {0x3008, 2179}, {0x3002, 4},
            {0x3006, 1537}, {0x300A, 830}, {0x3040, 0x3000}, {0x301A, 0x10DC}};
}

class Hestrim04Device : public DeviceTest {
protected:
    // Every device here uses mode 1, and speed 2 unless a case picks another.
    FamilyDriver &Make(uint16_t speed = 2)
    {
        return MakeDevice<CommUsbHestrim04>(Hestrim04Record(), sim::MakeHestrim04(), speed, 1);
    }
    FamilyDriver &Open(unsigned index, uint16_t speed = 2) { return OpenAt(Make(speed), index); }
};

TEST_F(Hestrim04Device, OpenResetsProgramsAndAppliesSpeedExposureAndGain)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    // The reset write 0x3021 comes first and the window before the speed. The device passes
    // through states 1, 0, 1 during the open.
    const SensorWrites expected = Concat({
        {{0x3021, 0x0001}},
        {{0x301A, 0x10D8}, {0x302A, 10}, {0x302E, 6}, {0x3030, 100}, {0x302C, 1}, {0x301A, 0x10DE}},
        {{0x301A, 0x00D8}},
        {{0x30B0, 0}, {0x3064, 0x1902}, {0x31AC, 0x0C0C}, {0x3082, 0x0009}, {0x30BA, 0x06EC}, {0x3064, 0x1802},
         {0x31AE, 0x0301}, {0x301A, 0x10D8}, {0x305E, 0x00A0}},
        WindowWrites(0),
        // Speed 2 is 1600-clock lines; 85 ms is 1062 rows, from the speed and from the open.
        {{0x300C, 1600}, {0x301A, 0x10DE}, {0x3012, 1062}, {0x3012, 1062}, {0x3060, 6}},
    });
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
}

TEST_F(Hestrim04Device, SpeedsAreLineLengthsPerResolution)
{
    struct Case {
        unsigned index;
        uint16_t speed, lineLength;
    } const cases[] = {{0, 0, 2400}, {1, 0, 2400}, {0, 1, 2000}, {1, 1, 1800}, {0, 2, 1600}, {1, 2, 1500}};
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.speed);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites writes = Writes();
        const SensorWrites expected = Concat({WindowWrites(c.index), {{0x300C, c.lineLength}, {0x301A, 0x10DE}}});
        // std::search needs the window writes immediately followed by the line length and 0x301A,
        // found anywhere in the open's writes.
        EXPECT_NE(std::search(writes.begin(), writes.end(), expected.begin(), expected.end()), writes.end())
            << c.index << " " << c.speed;
    }
    // A speed beyond the table, which only a parameter group carries, doubles the line in force.
    FamilyDriver &device = Open(0, 2);
    // Speed 3 doubles the 1600-clock line of speed 2 to 3200.
    device.SetSpeed(3, false);
    const SensorWrites writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x300C, 3200}));
}

TEST_F(Hestrim04Device, ExposureGivesIntegrationRowsAndLongerLinesBeyondTheRegister)
{
    struct Case {
        unsigned index;
        uint16_t speed;  // the line: 2400 at speed 0, 2000 and 1800 at speed 1, 1600 and 1500 at speed 2
        std::vector<uint32_t> exposures;
        SensorWrites expected;
    } const cases[] = {
        {0, 2, {85000}, {{0x3012, 1062}}},
        {0, 1, {85000}, {{0x3012, 850}}},
        {0, 0, {85000, 100}, {{0x3012, 708}, {0x3012, 3}}},  // 100 us is taken as 400
        {0, 1, {6553599}, {{0x3012, 65535}}},
        {0, 1, {6553600, 85000}, {{0x300C, 4000}, {0x3012, 32768}, {0x300C, 2000}, {0x3012, 850}}},
        {1, 2, {15000000}, {{0x300C, 6000}, {0x3012, 50000}}},
        {0, 0, {20000000}, {{0x300C, 4800}, {0x3012, 62500}}},  // taken as 15 s
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.index, c.speed);
        for (uint32_t us : c.exposures)
            device.ApplyExposure(us);
        EXPECT_EQ(Writes(), c.expected) << c.index << " " << c.speed;
    }
}

TEST_F(Hestrim04Device, GainCodesReachEightfold)
{
    FamilyDriver &device = Open(0);
    struct Case {
        uint16_t gain, code;
    } const cases[] = {{100, 6},  {103, 6},  {104, 7},  {172, 16}, {173, 18}, {324, 30},
                       {325, 32}, {649, 44}, {650, 48}, {800, 48}, {866, 48}, {867, 56}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3060, c.code}})) << c.gain;
    }
}

TEST_F(Hestrim04Device, StopLeavesTheSensorInResetAndCloses)
{
    FamilyDriver &device = Open(0);
    device.StopCamera();
    // Stopping writes nothing but the reset register, which stays set.
    EXPECT_EQ(Writes(), (SensorWrites{{0x3021, 0x0001}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
    // Never opened: nothing goes out.
    FamilyDriver &other = Make();
    // A device that never opened sends no request at all when stopped.
    const size_t requests = camera_->requests().size();
    other.StopCamera();
    EXPECT_EQ(camera_->requests().size(), requests);
}

TEST_F(Hestrim04Device, FramesAreTheWindowsSizeInTransfersOf64KiB)
{
    struct Case {
        unsigned index, width, height;
    } const cases[] = {{0, 2048, 1536}, {1, 1024, 768}};
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.index);
        device.SetDeviceState(wire::kStateStreaming);
        // Frames carry one byte per pixel, so the full window is 2048 × 1536 = 3145728 bytes.
        ExpectFrame(device, c.width, c.height, c.width * c.height, 65536, 3148288);
        device.StopCamera();
    }
}

}  // namespace hestrim04_device_test
}  // namespace kestrio::test
