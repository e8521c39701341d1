// Kelvast02's device object against a simulated camera: the 0x30xx sensor's bring-up, window,
// line lengths per port, the exposure rows with their longer lines, the gain codes, the speed
// clock, the resolution switch, standby, the frames the window yields, one dead-pixel table per
// resolution and the white-balance pre-gains. Nolvarn01 is the same camera under its own IDs;
// Nolvarn02 carries the sensor at 1080p and 720p.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "driver_fixture.h"
#include "../table_digest.h"
#include "drivers/cmos16/kelvast02.h"
#include "drivers/cmos16/nolvarn01.h"
#include "drivers/cmos16/nolvarn02.h"
#include "engine/engine.h"

namespace kestrio::test {
namespace kelvast02_device_test {

using drivers::CommUsbKelvast02;
using drivers::CommUsbNolvarn01;
using drivers::CommUsbNolvarn02;
using drivers::FamilyDriver;

// Checks the sensor writes that the Kelvast02-family device object sends to a simulated camera, in
// order, using the fixture's recorded write list and its MakeDevice and OpenAt helpers. Helper
// functions build the expected writes: a window block, a speed block and per-model records. Each
// test creates a device, opens or drives it, and compares Writes() with the expected sequence, or
// finds that sequence with std::search when only part of the setup matters. The camera's write log
// is cleared between steps so that each later comparison sees only the writes made by the call
// under test.
enum class Model { Kelvast02, Nolvarn01, Nolvarn02 };

ModelRecord Kelvast02Record(bool usb2Port, Model model)
{
    // Rows follow the order of Model and columns follow the port, so adding a model means adding a
    // row here in the same position as its enumerator.
    const char *names[][2] = {{"Kelvast02", "Kelvast02(USB2.0)"},
                              {"Nolvarn01", "Nolvarn01(USB2.0)"},
                              {"Nolvarn02", "Nolvarn02(USB2.0)"}};
    const char *name = names[static_cast<int>(model)][usb2Port ? 1 : 0];
    // Nolvarn02 gets 1080p and 720p; the other two models get the sensor's full 2048x1534 frame
    // and the 1024x770 reduced one.
    ModelRecord record = model == Model::Nolvarn02 ? FamilyRecord(name, usb2Port, {{1920, 1080}, {1280, 720}})
                                                   : FamilyRecord(name, usb2Port, {{2048, 1534}, {1024, 770}});
    // The two flag values share bit 0x1 and differ only in 0x100 for a USB2 port and 0x40
    // otherwise.
    record.flags = usb2Port ? 0x101 : 0x41;  // no bin/skip modes
    record.maxSpeed = 2;
    return record;
}

// Increments, column and row window, frame length, read mode, then streaming with restart.
SensorWrites WindowWrites(uint16_t increment, uint16_t columnEnd, uint16_t rowEnd, uint16_t frameLength)
{
    // The column start of 134 and the row start of 6 fix the window's size: for example, a column
    // end of 2181 gives 2181 - 134 + 1 = 2048 columns and a row end of 1539 gives 1539 - 6 + 1 =
    // 1534 rows.
    return {{0x30A2, increment}, {0x30A6, increment}, {0x3004, 134},         {0x3008, columnEnd}, {0x3002, 6},
            {0x3006, rowEnd},    {0x300A, frameLength}, {0x3040, 0},         {0x301A, 0x10DE}};
}

// Kelvast02's windows: the whole sensor, or every second pair of columns and rows.
SensorWrites WindowWrites(unsigned index)
{
    // Index 1 uses increment 3 and a shorter frame length of 800 against 1560.
    return index == 0 ? WindowWrites(1, 2181, 1539, 1560) : WindowWrites(3, 2179, 1543, 800);
}

// The multiplier changes with the stream off.
SensorWrites SpeedWrites(uint16_t multiplier)
{
    // The three multipliers seen in these tests, 120, 135 and 147 for speeds 0, 1 and 2, pair with
    // 80, 90 and 98 clocks per microsecond in the row counts below.
    return {{0x301A, 0x10D8}, {0x3030, multiplier}, {0x301A, 0x10DC}};
}

class Kelvast02Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port, uint16_t speed, Model model = Model::Kelvast02)
    {
        // The camera object hands every model bin/skip mode 1; this one has none.
        if (model == Model::Nolvarn01)
            return MakeDevice<CommUsbNolvarn01>(Kelvast02Record(usb2Port, model), sim::MakeNolvarn01(usb2Port), speed,
                                                1);
        if (model == Model::Nolvarn02)
            return MakeDevice<CommUsbNolvarn02>(Kelvast02Record(usb2Port, model), sim::MakeNolvarn02(usb2Port), speed,
                                                1);
        // Kelvast02 is the default, so any model value other than the two named above builds a
        // Kelvast02 device.
        return MakeDevice<CommUsbKelvast02>(Kelvast02Record(usb2Port, model), sim::MakeKelvast02(usb2Port), speed, 1);
    }
    FamilyDriver &Open(bool usb2Port, unsigned index, uint16_t speed, Model model = Model::Kelvast02)
    {
        return OpenAt(Make(usb2Port, speed, model), index);
    }
};

TEST(Kelvast02Tables, RawLookupTableAsTranscribed)
{
    // Both models must point at a table with the same content, checked by digest and by four spot
    // values.
    for (const drivers::ModelTraits *traits : {&drivers::CommUsbKelvast02::Traits(), &drivers::CommUsbNolvarn01::Traits()}) {
        const uint8_t *lut = traits->holder.rawLut;
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(LutDigest(lut), 0x4D7E0019u);
        EXPECT_EQ(lut[6], 4);
        EXPECT_EQ(lut[95], 98);
        EXPECT_EQ(lut[175], 175);
        EXPECT_EQ(lut[176], 176);
    }
}

TEST_F(Kelvast02Device, OpenInitialisesTheSensorThenWindowLineLengthSpeedExposureAndGain)
{
    // The 0x3012 rows come from 94,000 us x 98 clocks / (2 x 1150-clock line) = 4005.
    const SensorWrites expected = Concat({
        {{0x301A, 0x00D8}, {0x3021, 0x0100}},
        {{0x301A, 0x10D8}, {0x30B0, 0}, {0x3064, 0x1902}, {0x31AC, 0x0C0C}, {0x3082, 0x0009}, {0x30BA, 0x06EC},
         {0x3064, 0x1802}, {0x31AE, 0x0301}, {0x301A, 0x10D0}},
        {{0x301E, 0}, {0x302A, 6}, {0x302E, 10}, {0x3030, 147}, {0x302C, 1}},
        WindowWrites(0),
        {{0x300C, 1150}},
        // The forced speed and the open each write 94 ms: 94,000 x 98 / 2300 rows.
        SpeedWrites(147),
        {{0x3012, 4005}, {0x3012, 4005}, {0x3060, 6}},
    });
    // Nolvarn01 must produce exactly Kelvast02's sequence, write for write.
    for (Model model : {Model::Kelvast02, Model::Nolvarn01}) {
        FamilyDriver &device = Make(false, 2, model);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), expected) << static_cast<int>(model);
    }
}

TEST_F(Kelvast02Device, WindowAndLineLengthFollowResolutionAndPort)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        uint16_t lineLength;
        uint16_t rows;  // 94 ms at speed 2
    } const cases[] = {{false, 0, 1150, 4005}, {false, 1, 1150, 4005}, {true, 0, 3000, 1535}, {true, 1, 1500, 3070}};
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port, 2);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites writes = Writes();
        const SensorWrites expected = Concat({WindowWrites(c.index), {{0x300C, c.lineLength}}, SpeedWrites(147),
                                              {{0x3012, c.rows}}});
        // std::search needs the window, line, speed and rows writes to appear back to back, so any
        // write slipped between them fails the case.
        const auto at = std::search(writes.begin(), writes.end(), expected.begin(), expected.end());
        EXPECT_NE(at, writes.end()) << c.usb2Port << " " << c.index;
    }
}

TEST_F(Kelvast02Device, ExposureGivesIntegrationRowsAndLongerLinesBeyondTheRegister)
{
    struct Case {
        bool usb2Port;
        uint16_t speed;
        std::vector<uint32_t> exposures;
        SensorWrites expected;
    } const cases[] = {
        {false, 2, {1500000}, {{0x3012, 63913}}},
        // 85,217 rows: the line doubles; the next exposure that fits writes the base line back.
        {false, 2, {2000000, 94000}, {{0x300C, 2300}, {0x3012, 42608}, {0x300C, 1150}, {0x3012, 4005}}},
        {false, 2, {0, 99}, {{0x3012, 4}, {0x3012, 4}}},                  // taken as 100 us
        {false, 2, {3000000}, {{0x300C, 2300}, {0x3012, 42608}}},         // taken as 2 s
        {false, 0, {94000}, {{0x3012, 3269}}},                            // 80 clocks
        {true, 2, {2000000}, {{0x3012, 32666}}},                          // 6000-clock base fits
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, 0, c.speed);
        for (uint32_t us : c.exposures)
            device.ApplyExposure(us);
        EXPECT_EQ(Writes(), c.expected) << c.usb2Port << " " << c.speed;
    }
}

TEST_F(Kelvast02Device, SpeedChangesTheMultiplierAndTheRows)
{
    FamilyDriver &device = Open(false, 0, 2);
    device.SetSpeed(1, false);
    // The rows are recomputed at 90 clocks: 94,000 x 90 / 2300 = 3678.
    EXPECT_EQ(Writes(), Concat({SpeedWrites(135), {{0x3012, 3678}}}));
    // Clearing the log lets the repeat call show that setting the speed already in force writes
    // nothing at all.
    camera_->clearSensorWrites();
    device.SetSpeed(1, false);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Kelvast02Device, GainWritesOneCode)
{
    FamilyDriver &device = Open(false, 0, 2);
    struct Case {
        uint16_t gain, code;
    } const cases[] = {{0, 6},    {100, 6},   {103, 6},   {104, 7},   {152, 14},  {153, 15},
                       {172, 16}, {173, 18},  {216, 22},  {259, 26},  {288, 28},  {289, 30}, {300, 30}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3060, c.code}})) << c.gain;
    }
}

TEST_F(Kelvast02Device, StillAtTheOtherResolutionRunsAtSpeedZeroAndTheReturnRestoresTheLongerLine)
{
    FamilyDriver &device = Open(false, 0, 2);
    ASSERT_EQ(device.Settings().SetExpoTime(2000000), S_OK);
    // The 2 s exposure set through the settings object doubles the line, as ApplyExposure does.
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 2300}, {0x3012, 42608}}));

    camera_->clearSensorWrites();
    // The still drops the doubled line before the speed change and doubles it again once the rows
    // are known; the window comes last.
    device.SwitchResolution(1, true);
    // 69,565 rows at speed 0: the base line, then doubled again.
    EXPECT_EQ(Writes(), Concat({{{0x300C, 1150}}, SpeedWrites(120), {{0x300C, 2300}, {0x3012, 34782}},
                                WindowWrites(1)}));
    camera_->clearSensorWrites();
    // Returning to preview restores speed 2 and the doubled line from the stored 2 s exposure.
    device.SwitchResolution(0, false);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 1150}}, SpeedWrites(147), {{0x300C, 2300}, {0x3012, 42608}},
                                WindowWrites(0)}));
    camera_->clearSensorWrites();
    // A switch to the resolution already in force writes nothing.
    device.SwitchResolution(0, false);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Kelvast02Device, StopPutsTheSensorInStandbyAndModesChangeNothing)
{
    FamilyDriver &device = Open(false, 1, 2);
    // This model has no bin/skip modes, so SetMode is ignored even after OnFrame, where a mode
    // change would otherwise take effect.
    EXPECT_EQ(device.Mode(), 0);
    device.SetMode(1);
    device.OnFrame();
    EXPECT_EQ(device.Mode(), 0);
    EXPECT_TRUE(Writes().empty());
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x301A, 0x10C8}}));
    // Stopping must both write standby and leave the device state stopped and the device closed.
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Kelvast02Device, FramesAreTheWindowsSizeInTransfersOf32LinesOnBothPorts)
{
    struct Case {
        unsigned index, width, height;
        uint32_t transferLength;
    } const cases[] = {
        {0, 2048, 1534, 65536},  // 47 transfers and one of 61,440 bytes
        {1, 1024, 770, 32768},   // 24 and one of 2,048
    };
    for (bool usb2Port : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(usb2Port);
            FamilyDriver &device = Open(usb2Port, c.index, 2);
            // Frames are read only once the device state is streaming.
            device.SetDeviceState(wire::kStateStreaming);
            // Both resolutions are checked against the same final size argument, so the larger
            // frame must fit it.
            ExpectFrame(device, c.width, c.height, c.width * c.height, static_cast<int>(c.transferLength), 3144192);
            device.StopCamera();
        }
    }
}

TEST_F(Kelvast02Device, EachResolutionHasItsOwnDeadPixelTable)
{
    struct Case {
        unsigned index;
        int count;
        int firstX;  // tells the tables apart
    } const cases[] = {{0, 3, 300}, {1, 2, 150}};
    for (const Case &c : cases) {
        FamilyDriver &device = Open(false, c.index, 2);
        int count = 0;
        const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
        ASSERT_EQ(count, c.count) << c.index;
        // Each table has a distinct x value, so finding it shows that the table for that
        // resolution was chosen.
        EXPECT_TRUE(std::any_of(table, table + count, [&](const TDeadpos &d) { return d.x == c.firstX; }));
    }
}

// Mean of each output channel (blue, green, red) of a flat grey raw frame.
std::vector<double> ProcessedMeans(FamilyDriver &device)
{
    const unsigned width = 2048, height = 1534;
    // Every raw byte is 60, so any difference between channels comes only from processing; the
    // output holds three bytes per pixel.
    std::vector<uint8_t> raw(size_t{width} * height, 60), out(size_t{width} * 3 * height);
    PLHlper::EngineRef engine = device.Settings().Engine();
    // No device is opened, so the engine is driven directly with the first resolution's frame
    // size.
    ImgEngine_ProcessRaw(engine.get(), raw.data(), out.data(), nullptr);
    std::vector<double> sums(3, 0.0);
    for (size_t i = 0; i < out.size(); i++)
        sums[i % 3] += out[i];
    for (double &sum : sums)
        sum /= double{width} * height;
    return sums;
}

TEST_F(Kelvast02Device, PreGainsRaiseRedAndBlueUntilSwitchedOff)
{
    FamilyDriver &device = Make(false, 2);
    const std::vector<double> on = ProcessedMeans(device);
    device.Settings().PutWbPreGainFlag(false);
    const std::vector<double> off = ProcessedMeans(device);
    EXPECT_GT(on[0], off[0] + 5) << "blue";
    EXPECT_GT(on[2], off[2] + 5) << "red";
    device.Settings().PutWbPreGainFlag(true);
    // Turning the pre-gains back on must reproduce the first means exactly, not just
    // approximately.
    EXPECT_EQ(ProcessedMeans(device), on);
}

TEST_F(Kelvast02Device, Nolvarn02EndsItsSetupStreamingOffWithoutThePedestalWrite)
{
    FamilyDriver &device = Make(false, 2, Model::Nolvarn02);
    ASSERT_TRUE(device.OpenCamera(0));
    // This sequence differs from Kelvast02's in two places: the setup block ends with 0x301A at
    // 0x10D8 rather than 0x10D0, and the block after it has no 0x301E write.
    const SensorWrites expected = Concat({
        {{0x301A, 0x00D8}, {0x3021, 0x0100}},
        {{0x301A, 0x10D8}, {0x30B0, 0}, {0x3064, 0x1902}, {0x31AC, 0x0C0C}, {0x3082, 0x0009}, {0x30BA, 0x06EC},
         {0x3064, 0x1802}, {0x31AE, 0x0301}, {0x301A, 0x10D8}},
        {{0x302A, 6}, {0x302E, 10}, {0x3030, 147}, {0x302C, 1}},
        WindowWrites(1, 2053, 1085, 1200),
        {{0x300C, 1150}},
        SpeedWrites(147),
        {{0x3012, 4005}, {0x3012, 4005}, {0x3060, 6}},
    });
    EXPECT_EQ(Writes(), expected);
}

TEST_F(Kelvast02Device, Nolvarn02WindowsReadFourMoreRowsAt720pAndOnAUsb2Port)
{
    struct Case {
        bool usb2Port;
        unsigned index, width, height;
        uint16_t columnEnd, rowEnd, frameLength, lineLength, rows;
        uint32_t frameBytes, transferLength;
    } const cases[] = {
        {false, 0, 1920, 1080, 2053, 1085, 1200, 1150, 4005, 2073600, 61440},
        {true, 0, 1920, 1080, 2053, 1089, 1200, 3000, 1535, 2081280, 61440},
        {false, 1, 1280, 720, 1413, 729, 800, 1150, 4005, 926720, 40960},
        {true, 1, 1280, 720, 1413, 729, 800, 1500, 3070, 926720, 40960},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.usb2Port << " " << c.index);
        FamilyDriver &device = Make(c.usb2Port, 2, Model::Nolvarn02);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites writes = Writes();
        const SensorWrites expected = Concat({WindowWrites(1, c.columnEnd, c.rowEnd, c.frameLength),
                                              {{0x300C, c.lineLength}}, SpeedWrites(147), {{0x3012, c.rows}}});
        EXPECT_NE(std::search(writes.begin(), writes.end(), expected.begin(), expected.end()), writes.end());

        device.SetDeviceState(wire::kStateStreaming);
        // Every case shares the final size argument of 2,083,712, which is larger than the biggest
        // frame of 2,081,280 bytes.
        ExpectFrame(device, c.width, c.height, c.frameBytes, static_cast<int>(c.transferLength), 2083712);
        device.StopCamera();
    }
}

TEST_F(Kelvast02Device, Nolvarn02DropsTableEntriesOutsideItsFrame)
{
    // The simulated camera stores an entry at column 2047, past the 1080p frame.
    FamilyDriver &device = Open(false, 0, 2, Model::Nolvarn02);
    int count = 0;
    const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
    // The simulated camera stores one more entry than this count; the entry past column 1919 must
    // be removed, and no remaining entry may lie at or beyond 1920.
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(std::none_of(table, table + count, [](const TDeadpos &d) { return d.x >= 1920; }));
}

}  // namespace kelvast02_device_test
}  // namespace kestrio::test
