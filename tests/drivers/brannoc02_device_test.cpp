// Brannoc02's device object against a simulated USB2 board: the bring-up that starts only for
// its own chip, the read mode per resolution, the pixel clock, exposure rows to the nearest row
// time, the gain codes, the stop into reset, and the frames of each read mode.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"
#include "registered_row.h"
#include "../table_digest.h"
#include "drivers/cmos8/brannoc02.h"

namespace kestrio::test {
namespace brannoc02_device_test {

using drivers::CommUsbBrannoc02;
using drivers::FamilyDriver;

ModelRecord Brannoc02Record()
{
    ModelRecord record = FamilyRecord("Brannoc02", false, {{640, 480}, {320, 240}});
    record.flags = 0x01;
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

class Brannoc02Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed = 2)
    {
        return MakeDevice<CommUsbBrannoc02>(Brannoc02Record(), sim::MakeBrannoc02(), speed, 1);
    }
    FamilyDriver &Open(unsigned index, uint16_t speed = 2) { return OpenAt(Make(speed), index); }
};

TEST_F(Brannoc02Device, OpenPowersUpTheSensorAndWritesModeClockExposureAndGain)
{
    struct Case {
        unsigned index;
        uint16_t speed, readMode, clock, rows;  // rows of the default 40 ms
    } const cases[] = {{0, 2, 0x1000, 0, 543}, {1, 0, 0x1018, 2, 426}};
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.speed);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites expected = {
            {0x0D, 1},         {0x0D, 0},        {0x07, 0x3002},   {0x20, c.readMode}, {0x20, c.readMode},
            {0x0A, c.clock},   {0x09, c.rows},   {0x09, c.rows},   {0x2B, 40},         {0x2C, 58},
            {0x2D, 52},        {0x2E, 40},
        };
        EXPECT_EQ(Writes(), expected) << c.index;
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3}));
    }
}

TEST_F(Brannoc02Device, AnotherChipIsLeftAlone)
{
    FamilyDriver &device = Make();
    camera_->setSensorRegister(0x00, 0x1234);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Brannoc02Device, ExposureRowsFollowResolutionAndSpeed)
{
    struct Case {
        unsigned index;
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        // Grouped by resolution and speed: one device each.
        {0, 2, 0, 2},        {0, 2, 110, 2},       {0, 2, 40000, 543},   {0, 2, 192465, 2613},
        {0, 1, 111, 1},      {0, 1, 40000, 362},   {0, 1, 300000, 1742}, {0, 0, 111, 1},
        {0, 0, 40000, 271},  {0, 0, 192465, 1306}, {1, 2, 40000, 851},   {1, 2, 192465, 4095},
        {1, 1, 40000, 567},  {1, 1, 192465, 2730}, {1, 0, 192465, 2048},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), c.speed},
                                         [&]() -> FamilyDriver & { return Open(c.index, c.speed); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0x09, c.rows}})) << c.index << " " << c.speed << " " << c.us;
    }
}

TEST_F(Brannoc02Device, GainCodes)
{
    FamilyDriver &device = Open(0);
    struct Case {
        uint16_t gain, green, blue, red;
    } const cases[] = {
        {100, 40, 58, 52}, {250, 100, 200, 193}, {300, 120, 215, 206},
        {79, 40, 46, 41},  // 79 % is below the first code for green: the default code
    };
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x2B, c.green}, {0x2C, c.blue}, {0x2D, c.red}, {0x2E, c.green}}))
            << c.gain;
    }
    struct Code {
        uint16_t gain, code;
    } const codes[] = {{80, 32}, {319, 127}, {320, 192}, {639, 255}, {640, 448}, {1280, 512}, {1283, 40}};
    for (const Code &c : codes) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes().front(), (std::pair<uint16_t, uint16_t>{0x2B, c.code})) << c.gain;
    }
}

TEST_F(Brannoc02Device, SpeedSetsThePixelClockAndRewritesTheRows)
{
    FamilyDriver &device = Open(0, 1);
    device.SetSpeed(1, false);
    EXPECT_TRUE(Writes().empty());
    device.SetSpeed(1, true);
    EXPECT_EQ(Writes(), (SensorWrites{{0x0A, 1}, {0x09, 362}}));
}

TEST_F(Brannoc02Device, StopHoldsTheSensorInResetAndCloses)
{
    FamilyDriver &device = Open(0);
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0D, 1}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Brannoc02Device, FramesOfEachReadModeIn32LineTransfers)
{
    struct Case {
        unsigned index, width, height;
    } const cases[] = {{0, 640, 480}, {1, 320, 240}};
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.index);
        ExpectFrame(device, c.width, c.height, c.width * c.height, static_cast<int>(c.width * 32), 308352);
        device.StopCamera();
    }
}

// The raw lookup table by its count and the digest computed once from the published table, and
// the colour matrix as published.
TEST_F(Brannoc02Device, TablesAreTranscribedOnce)
{
    const HolderDefaults &defaults = CommUsbBrannoc02::Traits().holder;
    ASSERT_NE(defaults.rawLut, nullptr);
    TableRows lut;
    for (unsigned i = 0; i < 256; i++)
        lut.push_back({defaults.rawLut[i]});
    EXPECT_EQ(TableDigest(lut), 0x739B036Eu);
    const double matrix[9] = {1.56337,    -0.584334, 0.0209608, -0.318806, 1.48052,
                              -0.161712, -0.0280176, -0.937636, 1.96565};
    EXPECT_EQ(std::vector<double>(defaults.colorMatrix, defaults.colorMatrix + 9),
              std::vector<double>(matrix, matrix + 9));
}

// The library registers the model's row as published: three speeds, two previews, no still.
TEST_F(Brannoc02Device, RegisteredRowAsPublished)
{
    ExpectRegisteredRow(ids::kBrannoc02, Brannoc02Record());
}

}  // namespace brannoc02_device_test
}  // namespace kestrio::test
