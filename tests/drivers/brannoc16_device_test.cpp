// Brannoc16's device object against a simulated FX2 board: the bring-up after the chip answers,
// speeds as PLL divider and line length, exposure rows to the nearest, the gain's
// read-modify-write and fixed-point codes, windows with the sensor's reduction, stills read
// without a dropped frame, and the stop that leaves the sensor in reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_fixture.h"
#include "drivers/cmos16/brannoc16.h"

namespace kestrio::test {
namespace brannoc16_device_test {

using drivers::CommUsbBrannoc16;
using drivers::FamilyDriver;

// Two resolutions, 1280×960 at index 0 and 640×480 at index 1, with speeds 0 to 4.
ModelRecord Brannoc16Record()
{
    ModelRecord record = FamilyRecord("Brannoc16", false, {{1280, 960}, {640, 480}});
    record.flags = 0x01;  // CMOS only
    record.maxSpeed = 4;
    return record;
}

// PLL divider and line length of a speed, with the stream off meanwhile.
SensorWrites ClockWrites(uint16_t divider, uint16_t lineLength)
{
    // Tests compare this either exactly, inside a concatenation, or as a prefix of a speed
    // change's writes, because an exposure row write may follow the restart.
    return {{0x301A, 0x10D8}, {0x3030, 40}, {0x302E, 2}, {0x302C, 2}, {0x302A, divider}, {0x300C, lineLength},
            {0x301A, 0x10DE}};
}

// Any index other than 0 gets index 1's window.
SensorWrites WindowWrites(unsigned index)
{
    // Columns 0 to 1279 and rows 2 to 961 give exactly 1280×960.
    if (index == 0)
        return {{0x3004, 0}, {0x3008, 1279}, {0x3002, 2}, {0x3006, 961}, {0x300A, 1000}, {0x3032, 0}, {0x301A, 0x10DC}};
    // Index 1 reads 1282 columns and 962 rows and writes 2 to 0x3032. The 640×480 output comes
    // from the sensor's reduction.
    return {{0x3004, 0}, {0x3008, 1281}, {0x3002, 2}, {0x3006, 963}, {0x300A, 1000}, {0x3032, 2}, {0x301A, 0x10DC}};
}

// Analog controls with cleared reads, then green, green, red, blue.
SensorWrites Brannoc16GainWrites(uint16_t green, uint16_t red, uint16_t blue)
{
    // The first two values are what a read-modify-write produces when both registers read back
    // zero. The gain test later shows the bits it keeps when they don't.
    return {{0x30B0, 0}, {0x3EE4, 0x0100}, {0x3056, green}, {0x305C, green}, {0x305A, red}, {0x3058, blue}};
}

class Brannoc16Device : public DeviceTest {
protected:
    // Speed 4 is the record's maxSpeed, so a default device starts at the fastest speed.
    FamilyDriver &Make(uint16_t speed = 4)
    {
        return MakeDevice<CommUsbBrannoc16>(Brannoc16Record(), sim::MakeBrannoc16(), speed, 1);
    }
    size_t Requests(uint8_t code)
    {
        const auto requests = camera_->requests();
        // Only inbound requests count here, so a code's outbound traffic does not inflate the
        // number of reads.
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const sim::RequestRecord &r) { return r.request == code && r.in; }));
    }
};

// The first clock group writes the divider without a line length. The full ClockWrites follows
// only after the window is set.
TEST_F(Brannoc16Device, OpenBringsUpTheSensorThenSpeedExposureAndGain)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    const SensorWrites expected = Concat({
        {{0x301A, 0x0001}},
        {{0x301A, 0x10D8}, {0x3030, 40}, {0x302E, 2}, {0x302C, 2}, {0x302A, 6}, {0x301A, 0x10DE}},
        {{0x301A, 0x10D8}},
        {{0x3082, 0x0029}, {0x301E, 0}, {0x3044, 0}, {0x30D4, 0xE007}, {0x3012, 0x02A0}},
        {{0x3064, 0x1802}, {0x301A, 0x10DC}},
        WindowWrites(0),
        // Speed 4: 1900-clock lines; 85 ms is 1789 rows, from the speed and from the open.
        ClockWrites(6, 1900),
        {{0x3012, 1789}, {0x3012, 1789}},
        Brannoc16GainWrites(0x20, 0x26, 0x29),
    });
    EXPECT_EQ(Writes(), expected);
    // The chip answered at once; the board went through its idle cycle.
    EXPECT_EQ(Requests(wire::kSensorRead), 1u + 2u);  // the identifier, then the gain's two reads
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
}

// The identifier never matches, yet the open succeeds. It costs 5 identifier reads instead of 1
// and leaves the write sequence starting with the same reset.
TEST_F(Brannoc16Device, ASilentChipIsAskedFiveTimesAndBroughtUpAllTheSame)
{
    FamilyDriver &device = Make();
    camera_->setSensorRegister(wire::kChipIdRegister, 0x1234);
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(Requests(wire::kSensorRead), 5u + 2u);
    EXPECT_EQ(Writes().front(), (std::pair<uint16_t, uint16_t>{0x301A, 0x0001}));
}

// The rows match the nearest of us × clocks per us / line, with 40 at divider 6 and 32 at divider
// 8. For example, 85,000 × 40 / 1900 = 1789.47 gives 1789. Index 0's lines run 100 clocks longer
// than index 1's: 2,000,000 × 32 / 2100 gives 30476.
TEST_F(Brannoc16Device, ExposureRowsAreTheNearestForSpeedAndResolution)
{
    struct Case {
        unsigned index;
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        {0, 4, 85000, 1789}, {0, 0, 400, 6},          {0, 0, 2000000, 30476}, {0, 3, 85000, 1619},
        {1, 4, 85000, 1889}, {1, 4, 2000000, 44444}, {1, 0, 400, 6},
    };
    for (const Case &c : cases) {
        // The device is reopened only when the index and speed pair changes, so each case's writes
        // hold just the exposure.
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), c.speed},
                                         [&]() -> FamilyDriver & { return OpenAt(Make(c.speed), c.index); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3012, c.rows}})) << c.index << " " << c.speed << " " << c.us;
    }
}

// EnsureOpen alone sets no clock. With no line length known, ApplyExposure has nothing to divide
// by and writes nothing.
TEST_F(Brannoc16Device, NoExposureIsWrittenBeforeTheFirstClock)
{
    FamilyDriver &device = Make();
    device.EnsureOpen();
    device.ApplyExposure(85000);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Brannoc16Device, GainCodesHaveFiveFractionBits)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    struct Case {
        uint16_t gain, green, red, blue;
    } const cases[] = {
        {100, 0x20, 0x26, 0x29}, {125, 0x28, 0x30, 0x34}, {250, 0x50, 0x60, 0x68}, {300, 0x60, 0x73, 0x7C},
    };
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), Brannoc16GainWrites(c.green, c.red, c.blue)) << c.gain;
    }
    // The analog controls keep their other bits.
    camera_->setSensorRegister(0x30B0, 0x1335);
    camera_->setSensorRegister(0x3EE4, 0xD208);
    camera_->clearSensorWrites();
    device.SetGain(100);
    const SensorWrites writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    // 0x1335 becomes 0x1305: bits 0x0030 are cleared and the rest are kept.
    EXPECT_EQ(writes[0], (std::pair<uint16_t, uint16_t>{0x30B0, 0x1305}));
    // 0xD208 becomes 0xD308: bit 0x0100 is set on top of the existing bits.
    EXPECT_EQ(writes[1], (std::pair<uint16_t, uint16_t>{0x3EE4, 0xD308}));
}

TEST_F(Brannoc16Device, SpeedsSetDividerAndLine)
{
    FamilyDriver &device = OpenAt(Make(), 1);
    // A request for the current speed writes nothing at all.
    device.SetSpeed(4, false);
    EXPECT_TRUE(Writes().empty());
    struct Case {
        uint16_t speed, divider, lineLength;
    } const cases[] = {{0, 8, 2000}, {1, 8, 1800}, {2, 8, 1600}, {3, 6, 2000}, {4, 6, 1800}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        const SensorWrites writes = Writes();
        const SensorWrites clock = ClockWrites(c.divider, c.lineLength);
        ASSERT_GE(writes.size(), clock.size());
        EXPECT_TRUE(std::equal(clock.begin(), clock.end(), writes.begin())) << c.speed;
    }
}

TEST_F(Brannoc16Device, StillAtTheOtherResolutionRunsAtSpeedZeroAndReadsOneFrame)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    // A still at index 1 runs speed 0 with divider 8 and a 2000-clock line. That makes 85,000 × 32
    // / 2000 = 1360 rows. 0x301A 0x10DC ends both the window and the sequence.
    device.SwitchResolution(1, true);
    // 85 ms at speed 0 over 2000-clock lines.
    EXPECT_EQ(Writes(), Concat({ClockWrites(8, 2000), {{0x3012, 1360}}, WindowWrites(1), {{0x301A, 0x10DC}}}));
    device.SetDeviceState(wire::kStateStreaming);
    std::vector<uint8_t> frame(1230592, 0xEE);
    std::atomic<uint8_t> readEnable{1};
    const uint32_t before = camera_->frameNumber();
    {
        ClockSpeedScope patient(kPatientClock);
        ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 640, 480, readEnable, false), 0);
    }
    // Exactly one frame is consumed, so the still takes no dropped frame first.
    EXPECT_EQ(camera_->frameNumber(), before + 1);
    EXPECT_EQ(camera_->largestBulkRequest(), 40960);
    EXPECT_TRUE(IsSentFrame(frame.data(), before, 307200));
    // The sentinel byte just past 640 × 480 = 307,200 shows nothing was written beyond the frame.
    EXPECT_EQ(frame[307200], 0xEE);

    camera_->clearSensorWrites();
    // Leaving the still restores speed 4's divider 6 and 1900-clock line at index 0, which brings
    // the rows back to 1789.
    device.SwitchResolution(0, false);
    EXPECT_EQ(Writes(), Concat({ClockWrites(6, 1900), {{0x3012, 1789}}, WindowWrites(0), {{0x301A, 0x10DC}}}));
}

TEST_F(Brannoc16Device, FullFramesEndWithAZeroLengthTransfer)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    device.SetDeviceState(wire::kStateStreaming);
    // 1280 × 960 = 1,228,800 bytes is exactly 15 transfers of 81,920. The frame therefore ends on
    // a transfer boundary, hence the zero-length transfer.
    ExpectFrame(device, 1280, 960, 1228800, 81920, 1230592);
}

TEST_F(Brannoc16Device, StopLeavesTheSensorInResetAndRecoveryDoesNothing)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    // Recovery writes nothing to the sensor on this model.
    device.RecoverFromError(-4);
    EXPECT_TRUE(Writes().empty());
    device.StopCamera();
    // The stop's only write is the same reset that begins the open.
    EXPECT_EQ(Writes(), (SensorWrites{{0x301A, 0x0001}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

}  // namespace brannoc16_device_test
}  // namespace kestrio::test
