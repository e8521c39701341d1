// Pavrel01's device object against its simulated Sony FX2 board: the start sequence with the
// 0x25 request and the bit-depth command around the readout mode, the 12-bit full readout's own
// mode, drive and clock, exposure as frame length and shutter offset with the long-exposure
// line, the gain codes, the switch of bit depth while open, the still's scaled exposure, frames
// of one- and two-byte samples and the stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drivers/sony/pavrel01.h"

namespace kestrio::test {
namespace pavrel01_device_test {

using drivers::CommUsbPavrel01;
using drivers::FamilyDriver;

// Builds one sensor-register write for the simulator's log, with the register number ORed into
// `kSonyRegisterSelector` so it is told apart from the mode and depth selector writes below.
std::pair<uint16_t, uint16_t> R(uint16_t reg, uint16_t value)
{
    return {static_cast<uint16_t>(wire::kSonyRegisterSelector | reg), value};
}
// The readout mode goes to its own selector, not through `R`, so it shows in the log as a separate
// write.
std::pair<uint16_t, uint16_t> Mode(uint16_t mode)
{
    return {wire::kSonyModeSelector, mode};
}
std::pair<uint16_t, uint16_t> Depth(uint16_t depth)
{
    return {wire::kSonyBitDepthSelector, depth};
}

// Splits the frame length over three registers, low byte first, and the shutter offset over two;
// for example, 4267 is 0x10AB, which gives R(0x09, 0xAB), R(0x0A, 0x10), R(0x0B, 0).
SensorWrites ExposureWrites(uint32_t frameLength, uint32_t offset)
{
    return {R(0x09, frameLength & 0xFF), R(0x0A, frameLength >> 8 & 0xFF), R(0x0B, frameLength >> 16),
            R(0x0C, offset & 0xFF), R(0x0D, offset >> 8)};
}
SensorWrites LineLengthWrites(uint16_t length)
{
    return {R(0x07, length & 0xFF), R(0x08, length >> 8)};
}
SensorWrites GainWrites(uint16_t low, uint16_t high, uint16_t top)
{
    return {R(0x05, low), R(0x06, high), R(0x61, top)};
}
// Written before the readout each time the sensor is started, both at open and on every depth or
// readout switch.
const SensorWrites kPrelude{R(0x2D, 0), R(0x01, 0), R(0x03, 0), R(0x25, 0x42)};
const SensorWrites kFinishReadout{R(0x26, 0), R(0x28, 0), R(0x29, 0xC1), R(0x1F, 0)};
// Ends each start sequence; the stop writes register 0x00 with 0x45 instead of this 0x44.
const SensorWrites kRestart{R(0x00, 0x44), R(0x2D, 0)};

// The readout mode and its four registers.
SensorWrites ReadoutWrites(uint16_t mode, uint16_t readout, uint16_t drive, uint16_t r03, uint16_t r25)
{
    return {Mode(mode), R(0x02, readout), R(0x04, drive), R(0x03, r03), R(0x25, r25)};
}
// The 8-bit full readout: mode 0 with drive 0x09 and the plain values of registers 0x03 and 0x25.
const SensorWrites kFull8 = ReadoutWrites(0, 0x00, 0x09, 0x00, 0x42);
// The 12-bit full readout has its own mode, 0x10, its own drive, and different values for
// registers 0x03 and 0x25.
const SensorWrites kFull12 = ReadoutWrites(0x10, 0x00, 0x12, 0x08, 0x43);
// The second resolution's readout: mode 1 with readout 0x12, the same at either depth.
const SensorWrites kHalf = ReadoutWrites(1, 0x12, 0x09, 0x00, 0x42);

// The USB2 record differs in name and flags; both list the two resolutions and a top speed of 2.
ModelRecord Pavrel01Record(bool usb2Port)
{
    ModelRecord record = FamilyRecord(usb2Port ? "Pavrel01(USB2.0)" : "Pavrel01", usb2Port, {{2048, 1536}, {1024, 768}});
    record.flags = usb2Port ? 0x2101 : 0x2041;
    record.maxSpeed = 2;
    return record;
}

class Pavrel01Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port = false, uint16_t speed = 2, bool highBitDepth = false)
    {
        // The last argument is passed as it stands; the speed defaults to 2, the speed the
        // expected line length of 2488 is written for.
        FamilyDriver &device = MakeDevice<CommUsbPavrel01>(Pavrel01Record(usb2Port), sim::MakePavrel01(usb2Port), speed, 1);
        // The engine's option asks for the depth the sensor opens at.
        if (highBitDepth) {
            PLHlper::EngineRef engine = device.Settings().Engine();
            EXPECT_NE(ImgEngine_put_HighBitDepth(engine.get(), 1), 0);
        }
        return device;
    }
    size_t ResetRequests() const { return CountRequests(false, wire::kVendorCommand25); }
    // Reads one frame and checks its first and last sample at one or two bytes each.
    void ExpectSamples(FamilyDriver &device, unsigned width, unsigned height, bool twoBytes)
    {
        // `bytes` is where the frame's samples end and the sentinel check below looks.
        const size_t samples = size_t{width} * height, bytes = samples * (twoBytes ? 2 : 1);
        // The buffer is filled with 0xEE so that any byte `GrabFrame` leaves untouched still reads
        // 0xEE.
        std::vector<uint8_t> frame(6296064, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            // The slower clock holds only while the frame is grabbed; the checks after it run
            // outside the scope.
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, true), 0) << width << twoBytes;
        }
        // The expected samples are generated for one less than the simulator's current frame
        // count.
        const uint32_t number = camera_->frameNumber() - 1;
        // The first two samples and the last one are checked, which catches a shifted or truncated
        // frame without comparing every byte.
        for (size_t p : {size_t{0}, size_t{1}, samples - 1}) {
            if (twoBytes) {
                const uint16_t sample = sim::SimController::FrameSample(number, static_cast<uint32_t>(p), 12);
                // Two-byte samples are read low byte first and compared with the simulator's
                // 12-bit value.
                EXPECT_EQ(frame[2 * p] | frame[2 * p + 1] << 8, sample) << width << " @" << p;
            } else {
                EXPECT_EQ(frame[p], sim::SimController::FrameByte(number, static_cast<uint32_t>(p))) << width << " @" << p;
            }
        }
        // The byte right after the last sample must still hold the fill, so nothing is written
        // past width × height samples.
        EXPECT_EQ(frame[bytes], 0xEE) << width << twoBytes;
    }
};

TEST_F(Pavrel01Device, OpenResetsTheBoardAndStartsTheSensorAtTheEnginesDepth)
{
    struct Case {
        bool usb2Port, highBitDepth;
        SensorWrites readout;
        // The number of lines the 94 ms exposure needs, which depends on port and depth.
        uint32_t lines;  // 94 ms at speed 2
        uint16_t depth;
    } const cases[] = {
        {false, false, kFull8, 4267, 0},
        {false, true, kFull12, 2015, 1},
        // The USB2 port's full readout: mode 0, drive 0x12 and its slower clock at either depth.
        {true, false, ReadoutWrites(0, 0x00, 0x12, 0x00, 0x42), 1067, 0},
        {true, true, ReadoutWrites(0, 0x00, 0x12, 0x08, 0x43), 1067, 1},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port, 2, c.highBitDepth);
        ASSERT_TRUE(device.OpenCamera(0));
        // The frame length never drops below 1608 lines, and a shorter exposure becomes the
        // offset: on the USB2 port, 1067 lines gives frame 1608 and offset 541.
        const uint32_t frame = std::max<uint32_t>(c.lines, 1608);
        const SensorWrites exposure = ExposureWrites(frame, frame - c.lines);
        // The sensor is started twice. The second start sets the depth, and the camera's own
        // exposure and gain follow a second restart.
        const SensorWrites expected = Concat({
            kPrelude, c.readout, LineLengthWrites(2488), exposure, kFinishReadout,
            // The depth: standby, the command, the readout mode again, the readout restarted.
            kPrelude, {Depth(c.depth)}, c.readout, kFinishReadout, LineLengthWrites(2488), exposure,
            GainWrites(0x2B, 0x01, 0x00), kRestart,
            kRestart, exposure, GainWrites(0x2B, 0x01, 0x00),
        });
        EXPECT_EQ(Writes(), expected) << c.usb2Port << c.highBitDepth;
        // The 0x25 vendor request is sent once for each start.
        EXPECT_EQ(ResetRequests(), 2u);
        EXPECT_EQ(device.HighBitDepth(), c.highBitDepth);
        // The board's state goes to 1, then 0 for the depth switch, then back to 1.
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    }
}

TEST_F(Pavrel01Device, ExposureIsAFrameLengthLessAShutterOffset)
{
    struct Case {
        bool usb2Port, highBitDepth;
        unsigned index;
        uint16_t speed;
        uint32_t us;
        SensorWrites writes;
    } const cases[] = {
        {false, false, 0, 2, 94000, ExposureWrites(4267, 0)},
        {true, false, 0, 2, 94000, ExposureWrites(1608, 541)},
        {false, true, 0, 2, 94000, ExposureWrites(2015, 0)},
        {false, false, 0, 2, 244, ExposureWrites(1608, 1597)},
        {false, false, 0, 2, 0, ExposureWrites(1608, 1597)},
        {false, true, 0, 2, 50000, ExposureWrites(1608, 536)},
        // The last exposure at the speed's own line, the first at the long one, and the range's
        // end, where the frame-length register is full.
        {false, false, 0, 2, 2887322, ExposureWrites(131071, 0)},
        {false, false, 0, 2, 2887323, Concat({LineLengthWrites(4095), ExposureWrites(79635, 0)})},
        {false, false, 0, 2, 4752252, Concat({LineLengthWrites(4095), ExposureWrites(131071, 0)})},
        {false, false, 0, 2, 8000000, Concat({LineLengthWrites(4095), ExposureWrites(131071, 0)})},
        {false, true, 0, 2, 8000000, ExposureWrites(101872, 0)},
        // 1024 x 768: four times the clocks at 28.236, up to 2.7 s.
        {false, false, 1, 2, 94000, ExposureWrites(4269, 0)},
        {false, true, 1, 2, 2700000, ExposureWrites(122570, 0)},
        {false, false, 1, 2, 3000000, ExposureWrites(122570, 0)},
    };
    for (const Case &c : cases) {
        // The lambda opens a device for this key of port, depth, index and speed.
        FamilyDriver &device =
            OpenedFor({c.usb2Port, c.highBitDepth, static_cast<int>(c.index), c.speed}, [&]() -> FamilyDriver & {
                return OpenAt(Make(c.usb2Port, c.speed, c.highBitDepth), c.index);
            });
        // Only the writes of this call are compared, after the open's own writes.
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.writes) << c.usb2Port << c.highBitDepth << c.index << " " << c.us;
        // Sets the exposure back to 94 ms once the case's writes are checked.
        device.ApplyExposure(94000);
    }
}

TEST_F(Pavrel01Device, ExposureRangesEndWhereTheSensorDoesAtEitherDepth)
{
    // This is the same limit as the 8-bit full readout's maximum in the first case below.
    EXPECT_EQ(drivers::sony::Pavrel01ReachableUs(drivers::sony::kPavrel01Clock8, 1), 4752252u);
    struct Case {
        bool usb2Port;
        unsigned index;
        uint32_t max;
    } const cases[] = {{false, 0, 4752252}, {false, 1, 2700000}, {true, 0, 8000000}, {true, 1, 2700000}};
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port);
        uint32_t range[3] = {};
        // Fills the range as the lowest, highest and 94000; only the highest differs by port and
        // index.
        device.traits().ops.exposureRange(device, c.index, range);
        EXPECT_EQ(std::vector<uint32_t>(range, range + 3), (std::vector<uint32_t>{244, c.max, 94000}))
            << c.usb2Port << c.index;
    }
}

TEST_F(Pavrel01Device, GainStepsFollowTheTableThenTheTopRegister)
{
    // Only the gain registers are compared, because the writes are cleared before each gain.
    FamilyDriver &device = OpenAt(Make(), 0);
    struct Case {
        uint16_t gain, low, high, top;
    } const cases[] = {{100, 0x2B, 0x01, 0x00}, {262, 0xBF, 0x03, 0x00}, {300, 0xBF, 0x03, 0x10}, {400, 0xBF, 0x03, 0x3C}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), GainWrites(c.low, c.high, c.top)) << c.gain;
    }
}

TEST_F(Pavrel01Device, SpeedsAreLineLengths)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    // Speed 2 is the speed the device was made at, so setting it again writes nothing.
    device.SetSpeed(2, false);
    EXPECT_TRUE(Writes().empty());
    device.SetSpeed(0, false);
    // 94 ms at 3732-clock lines: 2845 lines.
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(3732), ExposureWrites(2845, 0)}));
}

TEST_F(Pavrel01Device, BitDepthSwitchesReprogramTheReadoutAndFramesFollow)
{
    struct Case {
        unsigned index;
        unsigned width, height;
        SensorWrites readout8, readout12;
        uint32_t lines8, lines12;
    } const cases[] = {
        {0, 2048, 1536, kFull8, kFull12, 4267, 2015},
        // The second readout keeps its mode and registers; only the samples widen.
        {1, 1024, 768, kHalf, kHalf, 4269, 4269},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(), c.index);
        // Checks an 8-bit frame before the switch, so each depth's frames are seen in turn.
        ExpectSamples(device, c.width, c.height, false);
        const size_t resets = ResetRequests();
        camera_->clearSensorWrites();
        // Switching to 12 bits while open restarts the sensor: prelude, depth command, readout,
        // line length, the exposure in lines of the new depth, gain and restart.
        device.PutHighBitDepth(1);
        EXPECT_EQ(Writes(), Concat({kPrelude, {Depth(1)}, c.readout12, kFinishReadout, LineLengthWrites(2488),
                                    ExposureWrites(c.lines12, 0), GainWrites(0x2B, 0x01, 0x00), kRestart}))
            << c.index;
        // Each switch adds exactly one 0x25 request.
        EXPECT_EQ(ResetRequests(), resets + 1);
        ExpectSamples(device, c.width, c.height, true);

        camera_->clearSensorWrites();
        device.PutHighBitDepth(0);
        EXPECT_EQ(Writes(), Concat({kPrelude, {Depth(0)}, c.readout8, kFinishReadout, LineLengthWrites(2488),
                                    ExposureWrites(c.lines8, 0), GainWrites(0x2B, 0x01, 0x00), kRestart}))
            << c.index;
        ExpectSamples(device, c.width, c.height, false);
    }
}

TEST_F(Pavrel01Device, AStillAtTheSecondReadoutIsExposedForTheScaledTimeAtSpeedZero)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    ASSERT_EQ(device.Settings().SetExpoTime(100000), S_OK);
    camera_->clearSensorWrites();
    // Index 0 is already the open readout, so this switch writes nothing.
    device.SwitchResolution(0, true);
    EXPECT_TRUE(Writes().empty());

    // The still at index 1 runs at speed 0's 3732-clock line. Its 758 lines are under the 1608
    // minimum, so the offset is 1608 − 758 = 850.
    device.SwitchResolution(1, true);
    // 25 ms binned at 3732-clock lines: 758 lines.
    EXPECT_EQ(Writes(), Concat({kPrelude, {Depth(0)}, kHalf, kFinishReadout, LineLengthWrites(3732),
                                ExposureWrites(1608, 850), GainWrites(0x2B, 0x01, 0x00), kRestart}));
    camera_->clearSensorWrites();
    // Back at the full readout and speed 2, the 100 ms set above is 4540 lines, longer than the
    // minimum, so the offset is 0.
    device.SwitchResolution(0, false);
    EXPECT_EQ(Writes(), Concat({kPrelude, {Depth(0)}, kFull8, kFinishReadout, LineLengthWrites(2488),
                                ExposureWrites(4540, 0), GainWrites(0x2B, 0x01, 0x00), kRestart}));
}

TEST_F(Pavrel01Device, StopLeavesTheReadoutThenClosesTheBoard)
{
    FamilyDriver &device = OpenAt(Make(), 0);
    device.StopCamera();
    // The stop writes only register 0x00, with 0x45.
    EXPECT_EQ(Writes(), (SensorWrites{R(0x00, 0x45)}));
    // The board ends in the stopped state and the device reports itself closed.
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

}  // namespace pavrel01_device_test
}  // namespace kestrio::test
