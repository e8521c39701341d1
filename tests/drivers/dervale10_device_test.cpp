// Dervale10's device object against a simulated USB2 Sony FX2 board: the start sequence with its
// own drive value, three readouts with their modes and clocks, exposure as frame length and
// shutter offset over the binned clocks, gain steps up to 400 %, the third readout's 128-line
// transfers on endpoint 0x82 and the still's exposure scaled by the readouts' areas.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"
#include "drivers/sony/dervale10.h"
#include "sony_writes.h"

namespace kestrio::test {
namespace dervale10_device_test {

using drivers::CommUsbDervale10;
using drivers::FamilyDriver;
using namespace sony;

SensorWrites ReadoutWrites(unsigned index)
{
    const uint16_t readout[] = {0x00, 0x12, 0x24}, drive[] = {0x12, 0x09, 0x09};
    return {Mode(static_cast<uint16_t>(index)), R(0x02, readout[index]), R(0x04, drive[index])};
}

ModelRecord Dervale10Record()
{
    ModelRecord record = FamilyRecord("Dervale10", false, {{2048, 1536}, {1024, 768}, {684, 512}});
    record.flags = 0x01;
    record.maxSpeed = 2;
    return record;
}

class Dervale10Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed = 2)
    {
        return MakeDevice<CommUsbDervale10>(Dervale10Record(), sim::MakeDervale10(), speed, 1);
    }
};

TEST_F(Dervale10Device, OpenStartsTheSensorWithItsOwnDriveValue)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(1));
    // 94 ms binned at speed 2's 2488-clock line: 4 x 4,513,424 clocks, 7256 lines.
    const SensorWrites expected = Concat({
        {R(0x2D, 0), R(0x01, 0), R(0x03, 0), R(0x25, 0x46)},
        ReadoutWrites(1),
        LineLengthWrites(2488),
        ExposureWrites(7256, 0),
        {R(0x26, 0), R(0x28, 0), R(0x29, 0xC1), R(0x1F, 0), R(0x00, 0x44), R(0x2D, 0)},
        ExposureWrites(7256, 0),
        {R(0x05, 0x2B), R(0x06, 0x01), R(0x61, 0x00)},
    });
    EXPECT_EQ(Writes(), expected);
}

TEST_F(Dervale10Device, ExposureOverEachReadoutsClockAndArea)
{
    struct Case {
        unsigned index;
        uint16_t speed;
        uint32_t us;
        SensorWrites writes;
    } const cases[] = {
        {0, 0, 94000, ExposureWrites(1608, 399)},
        {1, 0, 94000, ExposureWrites(4837, 0)},
        {2, 0, 94000, ExposureWrites(4831, 0)},
        {0, 1, 100000, ExposureWrites(1608, 1)},
        {0, 0, 0, ExposureWrites(1608, 1605)},
        {0, 0, 8000000, ExposureWrites(102894, 0)},
        {0, 2, 8000000, Concat({LineLengthWrites(4095), ExposureWrites(93773, 0)})},
        // Cut to 2.7 s, which needs the long line at speed 0 in the binned readout.
        {1, 0, 3000000, Concat({LineLengthWrites(4095), ExposureWrites(126594, 0)})},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), c.speed}, [&]() -> FamilyDriver & {
            return OpenAt(Make(c.speed), c.index);
        });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.writes) << c.index << " " << c.speed << " " << c.us;
        device.ApplyExposure(94000);
    }
}

TEST_F(Dervale10Device, GainUpTo400PercentAndSpeedsPastTheLastRunAsTheFirst)
{
    FamilyDriver &device = OpenAt(Make(), 1);
    struct Case {
        uint16_t gain, low, high, top;
    } const cases[] = {{100, 0x2B, 0x01, 0}, {264, 0xBF, 0x03, 1}, {400, 0xBF, 0x03, 0x3C}};
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{R(0x05, c.low), R(0x06, c.high), R(0x61, c.top)})) << c.gain;
    }
    camera_->clearSensorWrites();
    device.SetSpeed(7, false);
    const SensorWrites writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(SensorWrites(writes.begin(), writes.begin() + 2), LineLengthWrites(3732));
}

TEST_F(Dervale10Device, ReadoutsSwitchWithTheirModesAndAStillScalesItsExposureByTheAreas)
{
    FamilyDriver &device = OpenAt(Make(), 2);
    ASSERT_EQ(device.Settings().SetExpoTime(94000), S_OK);
    camera_->clearSensorWrites();
    // Nine times 94 ms at full resolution and speed 0's line: 10,881 lines.
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(3732), ExposureWrites(10881, 0), ReadoutWrites(0)}));
    camera_->clearSensorWrites();
    device.SwitchResolution(2, false);
    EXPECT_EQ(Writes(), Concat({LineLengthWrites(2488), ExposureWrites(7247, 0), ReadoutWrites(2)}));
}

TEST_F(Dervale10Device, FramesOfEachReadoutOnEndpoint0x82)
{
    struct Case {
        unsigned index, width, height;
        uint32_t frameBytes;
        int transferLength;
    } const cases[] = {
        {0, 2048, 1536, 3145728, 131072},
        {1, 1024, 768, 786432, 65536},
        // Exactly four transfers of 128 lines, then the empty one.
        {2, 684, 512, 350208, 87552},
    };
    for (const Case &c : cases)
        ExpectFrame(OpenAt(Make(), c.index), c.width, c.height, c.frameBytes, c.transferLength, 3148288);
}

}  // namespace dervale10_device_test
}  // namespace kestrio::test
