// Brannoc01's device object against a simulated FX2 board: the bring-up with its sequencer
// program, the board's speed request, exposure rows and gain codes, the stop that leaves the
// sensor to the next bring-up, and the whole-sensor frames closed by a zero-length transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "driver_fixture.h"
#include "drivers/cmos16/brannoc01.h"

namespace kestrio::test {
namespace brannoc01_device_test {

using drivers::CommUsbBrannoc01;
using drivers::FamilyDriver;

using Write = std::pair<uint16_t, uint16_t>;

// The record the device is built from: one 1280 x 960 resolution, speeds 0 and 1, and no stills.
ModelRecord Brannoc01Record()
{
    ModelRecord record = FamilyRecord("Brannoc01", false, {{1280, 960}});
    record.flags = 0x11;  // CMOS, mono
    record.maxSpeed = 1;
    record.stillCount = 0;
    return record;
}

class Brannoc01Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed = 1)
    {
        return MakeDevice<CommUsbBrannoc01>(Brannoc01Record(), sim::MakeBrannoc01(), speed, 1);
    }
    // Counts writes to 0x3086, one per sequencer word.
    size_t SequencerWords(const SensorWrites &writes)
    {
        return static_cast<size_t>(
            std::count_if(writes.begin(), writes.end(), [](const Write &w) { return w.first == 0x3086; }));
    }
};

TEST_F(Brannoc01Device, OpenLoadsTheSequencerProgramsTheSensorAndStartsTheBoard)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    const SensorWrites writes = Writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ((SensorWrites{writes.begin(), writes.begin() + 3}),
              (SensorWrites{{0x301A, 0x0059}, {0x301A, 0x10D8}, {0x3088, 0x8000}}));
    // Index 3 holds the first word and index 278 the 276th, right after the three opening writes.
    EXPECT_EQ(SequencerWords(writes), 276u);
    EXPECT_EQ(writes[3], (Write{0x3086, 0x0025}));
    EXPECT_EQ(writes[3 + 275], (Write{0x3086, 0x2C2C}));
    // After the analog settings: PLL, window, streaming; then speed 1's exposure (6.4 ms is 133
    // rows) from the forced speed and from the open, and the gain of 100 %.
    const SensorWrites tail = {
        {0x301A, 0x10D8}, {0x302A, 0x0008}, {0x302C, 0x0001}, {0x302E, 0x0004}, {0x3030, 0x0040},
        {0x31D0, 0x0001}, {0x3004, 0x0004}, {0x3008, 0x0503}, {0x3002, 0x0006}, {0x3006, 0x03C5},
        {0x3032, 0x0000}, {0x300A, 0x044C}, {0x300C, 0x0708}, {0x3032, 0x0000}, {0x3064, 0x1800},
        {0x3070, 0x0000}, {0x301A, 0x10DC}, {0x3012, 133},    {0x3012, 133},    {0x0035, 20},
    };
    ASSERT_GE(writes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), writes.end() - static_cast<long>(tail.size())));
    // Worked: 3 + 276 + 24 + 20 - 1 = 322. The minus one is there because the tail's first write
    // is the same 0x301A that ends the analog block.
    EXPECT_EQ(writes.size(), 3 + 276 + 24 + tail.size() - 1);  // the 24 analog writes end with 0x301A

    EXPECT_EQ(BoardSpeeds(), (std::vector<uint16_t>{1}));
    // The board's idle cycle after the self-check, then streaming at the end of the open.
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3}));
}

TEST_F(Brannoc01Device, AFailedBoardStateLeavesTheDeviceClosed)
{
    FamilyDriver &device = Make();
    // The failed board-state request ends the open before any sensor write, and a later open still
    // succeeds.
    camera_->failRequest(wire::kSetDeviceState, -EPIPE);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(device.OpenCamera(0));
}

TEST_F(Brannoc01Device, ExposureRowsAreTheNearestAtEachSpeed)
{
    // The row time is about 48.08 us at speed 1 (2000000 / 41594) and 96.17 us at speed 0 (2000000
    // / 20797). So 6400 us gives 133.1 rows, rounded to 133, and 66.5 rows, rounded to 67. A
    // request of 3 s is held at the 2 s maximum.
    struct Case {
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        {1, 50, 2},  // taken as 96 us
        {1, 6400, 133}, {1, 2000000, 41594}, {1, 3000000, 41594},
        {0, 50, 1},     {0, 6400, 67},       {0, 2000000, 20797},
    };
    for (const Case &c : cases) {
        // One opened device per speed is reused, and the check sees only its single 0x3012 write.
        FamilyDriver &device = OpenedFor({c.speed}, [&]() -> FamilyDriver & { return OpenAt(Make(c.speed), 0); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3012, c.rows}})) << c.speed << " " << c.us;
    }
}

TEST_F(Brannoc01Device, GainCodesFollowFifthsOfAPercent)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    struct Case {
        uint16_t gain, code;
    } const cases[] = {{100, 20}, {300, 60}, {4, 20}, {5, 1}, {320, 64}, {325, 96}, {640, 128}, {645, 20}, {700, 20}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x0035, c.code}})) << c.gain;
    }
}

TEST_F(Brannoc01Device, TheBoardCarriesTheSpeed)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    const size_t before = BoardSpeeds().size();
    // Asking again for the speed in force without forcing sends nothing. Forcing resends it and
    // rewrites the exposure, and speed 0 keeps the same 6.4 ms as 67 rows.
    device.SetSpeed(1, false);
    EXPECT_EQ(BoardSpeeds().size(), before);
    EXPECT_TRUE(Writes().empty());
    device.SetSpeed(1, true);
    device.SetSpeed(0, false);
    const std::vector<uint16_t> speeds = BoardSpeeds();
    EXPECT_EQ(std::vector<uint16_t>(speeds.begin() + static_cast<long>(before), speeds.end()),
              (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(Writes(), (SensorWrites{{0x3012, 133}, {0x3012, 67}}));
}

TEST_F(Brannoc01Device, StopClosesWithoutStandbyAndTheNextOpenReloadsEverything)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    // Stop makes no sensor write, so the next open must reload the whole sequencer program.
    device.StopCamera();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(SequencerWords(Writes()), 276u);
}

TEST_F(Brannoc01Device, FramesAreTheWholeSensorClosedByAZeroLengthTransfer)
{
    // 1228800 is 1280 x 960 at one byte per pixel, and 81920 is 64 lines of 1280, so 15 such
    // transfers fill a frame.
    ExpectFrame(OpenAt(Make(), 0), 1280, 960, 1228800, 81920, 1230592);
}

TEST_F(Brannoc01Device, OneDeadPixelTableAndNoRecovery)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    int count = 0;
    device.Settings().ActiveDefectTable(&count);
    // One active table of three defects, and recovery sends nothing to the sensor.
    EXPECT_EQ(count, 3);
    device.RecoverFromError(-4);
    EXPECT_TRUE(Writes().empty());
}

}  // namespace brannoc01_device_test
}  // namespace kestrio::test
