// Kelvast01's device object against a simulated camera: the sensor writes of each operation in
// the order the sensor receives them, the frames of each resolution and port, and the factory
// dead-pixel tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "driver_fixture.h"
#include "../table_digest.h"
#include "drivers/cmos16/kelvast01.h"
#include "drivers/cmos16/nolvarn04.h"

namespace kestrio::test {
namespace kelvast01_device_test {

using drivers::CommUsbKelvast01;
using drivers::CommUsbNolvarn04;
using drivers::FamilyDriver;

enum class Model { Kelvast01, Nolvarn04 };

class Kelvast01Device : public DeviceTest {
protected:
    // A device object of the row on a fresh simulated camera, not yet open.
    FamilyDriver &Make(bool usb2Port, uint16_t speed, int mode, Model model = Model::Kelvast01)
    {
        if (model == Model::Kelvast01)
            return MakeDevice<CommUsbKelvast01>(Kelvast01Record(usb2Port), sim::MakeKelvast01(usb2Port), speed, mode);
        return MakeDevice<CommUsbNolvarn04>(Kelvast01Record(usb2Port, "Nolvarn04"), sim::MakeNolvarn04(usb2Port),
                                            speed, mode);
    }
    // The same, opened at a resolution; the writes so far are forgotten.
    FamilyDriver &Open(bool usb2Port, unsigned index, uint16_t speed, int mode, Model model = Model::Kelvast01)
    {
        return OpenAt(Make(usb2Port, speed, mode, model), index);
    }
};

TEST(Kelvast01Tables, RawLookupTableAsTranscribed)
{
    const uint8_t *lut = drivers::CommUsbKelvast01::Traits().holder.rawLut;
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(LutDigest(lut), 0xA42C962Cu);
    EXPECT_EQ(lut[14], 10);
    EXPECT_EQ(lut[175], 174);
    EXPECT_EQ(lut[208], 207);
    EXPECT_EQ(lut[224], 224);
}

TEST_F(Kelvast01Device, OpenCameraInitialisesTheSensorThenWritesSpeedExposureAndGain)
{
    FamilyDriver &device = Make(false, 0, 1);
    ASSERT_TRUE(device.OpenCamera(0));
    const SensorWrites expected = Concat({
        ReferenceStartWrites(),
        ReferenceWindowWrites({3399, 2555, 3328, 2548, 0x0241, 2800}),
        {{0x300C, 3470}, {0x301A, 0x50DC}},
        // Speed 0, forced; the exposure of 150 ms at speed 0 is 2161 rows, written by the
        // speed change and again by the open.
        ClockWrites(40),
        {{0x3012, 2161}, {0x3012, 2161}},
        GainWrites(0x1069, 0x1077, 0x10D2),
    });
    EXPECT_EQ(Writes(), expected);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(camera_->selfChecked());
}

TEST_F(Kelvast01Device, ExposureGivesIntegrationRowsAndLongerLinesBeyondTheRegister)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int mode;
        uint16_t speed;
        std::vector<uint32_t> exposures;
        SensorWrites expected;
    } const cases[] = {
        {false, 0, 0, 0, {150000}, {{0x3012, 2161}}},
        {false, 0, 0, 3, {2000000}, {{0x3012, 46109}}},
        {false, 1, 1, 3, {2000000, 1000000}, {{0x300C, 4080}, {0x3012, 39215}, {0x300C, 2040}, {0x3012, 39215}}},
        {true, 0, 0, 0, {2000000}, {{0x3012, 12820}}},
        {false, 0, 0, 0, {50}, {{0x3012, 1}}},           // below the range: 100 us
        // Just below and at a whole line once the 1010 clocks outside the lines are taken off.
        {false, 0, 0, 0, {367, 159}, {{0x3012, 4}, {0x3012, 2}}},
        {false, 0, 0, 0, {5000000}, {{0x3012, 28818}}},  // above it: 2 s
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.index, c.speed, c.mode);
        for (uint32_t us : c.exposures)
            device.ApplyExposure(us);
        EXPECT_EQ(Writes(), c.expected) << c.usb2Port << " " << c.index << " " << c.speed;
    }
}

TEST_F(Kelvast01Device, GainWritesFourChannelCodesUnderHold)
{
    FamilyDriver &device = Open(false, 0, 3, 1);
    ExpectGainWrites(device, {
        {100, 0x1069, 0x1077, 0x10D2},  // blue input 114, red 158
        {120, 0x107E, 0x10C7, 0x10E3},  // blue 137, red 189
        {300, 0x11CE, 0x11DA, 0x11FC},  // blue 344, red 474
    });
}

TEST_F(Kelvast01Device, GainAndSpeedWriteOnlyWhatChanged)
{
    FamilyDriver &device = Open(false, 0, 3, 1);
    int notified = 0;
    device.Settings().SetNotifiers({[](void *n) { ++*static_cast<int *>(n); }, &notified}, {});

    device.SetSpeed(3, false);
    device.Settings().UpdateGain(100, false);  // the gain the open wrote
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(notified, 1);  // the unchanged gain still notifies

    device.SetSpeed(1, false);
    // 150 ms at 60 clocks per microsecond over 3470-clock lines.
    EXPECT_EQ(Writes(), Concat({ClockWrites(48), {{0x3012, 2593}}}));
    EXPECT_EQ(device.Speed(), 1);
}

TEST_F(Kelvast01Device, ModeChangeAtTheReducedResolutionReprogramsOnTheNextFrame)
{
    FamilyDriver &full = Open(false, 0, 3, 1);
    full.SetMode(0);
    full.OnFrame();
    EXPECT_TRUE(Writes().empty());  // index 0 reads alike in both modes
    EXPECT_EQ(full.Mode(), 0);
    // The stored mode shows at the next switch to the reduced resolution: binned read-out.
    full.SwitchResolution(1, false);
    const SensorWrites switched = Writes();
    EXPECT_EQ(switched.front(), (std::pair<uint16_t, uint16_t>{0x300C, 3400}));
    EXPECT_NE(std::find(switched.begin(), switched.end(), std::pair<uint16_t, uint16_t>{0x3040, 0x06C3}),
              switched.end());

    FamilyDriver &half = Open(false, 1, 3, 1);
    half.SetMode(2);  // the same mode as 1
    half.OnFrame();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(half.Mode(), 1);

    half.SetMode(0);
    EXPECT_TRUE(Writes().empty());  // waits for the read thread
    half.OnFrame();
    // 150 ms at speed 3 over 3400-clock lines: 3529 rows.
    const SensorWrites expected = Concat({
        {{0x0100, 0}, {0x0104, 0x0100}},
        ReferenceWindowWrites({3397, 2549, 1664, 1272, 0x06C3, 1500}),
        {{0x300C, 3400}, {0x0104, 0}, {0x0100, 0x0100}, {0x3012, 3529}},
    });
    EXPECT_EQ(Writes(), expected);
    camera_->clearSensorWrites();
    half.OnFrame();
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Kelvast01Device, StillAtTheFullResolutionRunsAtSpeedZeroAndTheReturnRestoresLineLength)
{
    FamilyDriver &device = Open(false, 1, 3, 1);
    ASSERT_EQ(device.Settings().SetExpoTime(2000000), S_OK);
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 4080}, {0x3012, 39215}}));

    camera_->clearSensorWrites();
    device.SwitchResolution(0, true);
    // 2 s at speed 0 over 3470-clock lines; the line length written is already 3470.
    EXPECT_EQ(Writes(), Concat({{{0x300C, 3470}}, ClockWrites(40), {{0x3012, 28818}},
                                ReferenceWindowWrites({3399, 2555, 3328, 2548, 0x0241, 2800}), {{0x301A, 0x10DE}}}));
    EXPECT_EQ(device.Speed(), 3);

    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 2040}}, ClockWrites(64), {{0x300C, 4080}, {0x3012, 39215}},
                                ReferenceWindowWrites({3397, 2549, 1664, 1272, 0x02C3, 1500}), {{0x301A, 0x10DE}}}));

    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Kelvast01Device, StopStopsTheStreamPutsTheSensorInStandbyAndCloses)
{
    FamilyDriver &device = Open(false, 0, 3, 1);
    camera_->clearRequests();
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0100, 0}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    const auto requests = camera_->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().request, wire::kSetDeviceState);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Kelvast01Device, RecoveryReinitialisesAnOpenSensorOnlyAfterAHardwareEvent)
{
    FamilyDriver &closed = Make(false, 3, 1);
    closed.RecoverFromError(-3);
    closed.RecoverFromError(-4);
    EXPECT_TRUE(Writes().empty());

    FamilyDriver &open = Open(false, 0, 3, 1);
    open.RecoverFromError(-3);
    EXPECT_TRUE(Writes().empty());
    open.RecoverFromError(-4);
    const SensorWrites writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint16_t>{0x0103, 0x0100}));
    // Ends with the speed (forced) and the gain.
    const SensorWrites gain = GainWrites(0x1069, 0x1077, 0x10D2);
    ASSERT_GE(writes.size(), gain.size());
    EXPECT_TRUE(std::equal(gain.rbegin(), gain.rend(), writes.rbegin()));
}

TEST_F(Kelvast01Device, FramesHaveTheModelsSizeAndTransferLengthOnEachPort)
{
    struct Case {
        Model model;
        bool usb2Port;
        unsigned index, width, height;
        uint32_t frameBytes, transferLength;
    } const cases[] = {
        {Model::Kelvast01, false, 0, 3328, 2548, 8479744, 212992},
        {Model::Kelvast01, false, 1, 1664, 1272, 2116608, 106496},
        {Model::Kelvast01, true, 0, 3328, 2548, 8486400, 212992},
        {Model::Kelvast01, true, 1, 1664, 1272, 2123264, 106496},
        // The same frames in transfers of half the length.
        {Model::Nolvarn04, false, 0, 3328, 2548, 8479744, 106496},
        {Model::Nolvarn04, false, 1, 1664, 1272, 2116608, 53248},
        {Model::Nolvarn04, true, 0, 3328, 2548, 8486400, 106496},
        {Model::Nolvarn04, true, 1, 1664, 1272, 2123264, 53248},
    };
    std::vector<uint8_t> frame(8490240);
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.index, 3, 1, c.model);
        device.SetDeviceState(wire::kStateStreaming);
        std::atomic<uint8_t> readEnable{1};
        std::fill(frame.begin(), frame.end(), 0xEE);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0) << c.frameBytes;
        }
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(c.transferLength)) << c.frameBytes;
        // The whole frame (the twin's extra lines included), and nothing after.
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, c.frameBytes)) << c.frameBytes;
        EXPECT_EQ(frame[c.frameBytes], 0xEE);
        device.StopCamera();
    }
}

// What a session of property changes sends to the sensor: open, exposure, gain, speed, a still
// at the other resolution and back, a mode change, stop.
SensorWrites Session(FamilyDriver &device, sim::SimController &camera)
{
    EXPECT_TRUE(device.OpenCamera(1));
    device.ApplyExposure(2000000);
    device.SetGain(120);
    device.SetSpeed(1, false);
    device.SwitchResolution(0, true);
    device.SwitchResolution(1, false);
    device.SetMode(1);
    device.OnFrame();
    device.StopCamera();
    return camera.sensorWrites();
}

TEST_F(Kelvast01Device, Nolvarn04ProgramsTheSensorAsKelvast01OnBothRows)
{
    for (bool usb2Port : {false, true}) {
        FamilyDriver &kelvast01 = Make(usb2Port, 2, 0, Model::Kelvast01);
        const SensorWrites reference = Session(kelvast01, *camera_);
        FamilyDriver &nolvarn04 = Make(usb2Port, 2, 0, Model::Nolvarn04);
        const SensorWrites writes = Session(nolvarn04, *camera_);
        EXPECT_GT(reference.size(), 80u);
        EXPECT_EQ(writes, reference) << usb2Port;
    }
}

TEST_F(Kelvast01Device, SelectsTheFactoryDeadPixelTableOfResolutionAndMode)
{
    struct Case {
        unsigned index;
        int mode;
        int count;
        int disabled;  // the entry within two pixels of an edge
    } const cases[] = {{0, 1, 4, 1}, {1, 0, 3, 1}, {1, 1, 3, 1}};
    for (const Case &c : cases) {
        FamilyDriver &device = Open(false, c.index, 3, c.mode);
        int count = 0;
        const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
        ASSERT_EQ(count, c.count) << c.index << " " << c.mode;
        int disabled = 0;
        for (int i = 0; i < count; i++)
            disabled += table[i].enabled == 0;
        EXPECT_EQ(disabled, c.disabled);
        // Table 2 holds (51, 61), table 1 (50, 60): the mode picks between them.
        if (c.index == 1) {
            const int x = c.mode == 0 ? 50 : 51;
            EXPECT_TRUE(std::any_of(table, table + count, [&](const TDeadpos &d) { return d.x == x; }));
        }
    }
}

TEST_F(Kelvast01Device, OpenFailsWhenTheSelfCheckDoesAndTheNextOpenTriesAgain)
{
    FamilyDriver &device = Make(false, 3, 1);
    camera_->setSelfCheckSilent(true);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Writes().empty());
    camera_->setSelfCheckSilent(false);
    EXPECT_TRUE(device.OpenCamera(0));
    EXPECT_FALSE(Writes().empty());
}

}  // namespace kelvast01_device_test
}  // namespace kestrio::test

namespace kestrio::test {
namespace kelvast01_device_test {

// A device class of the model with a temperature sensor, a fan, a cooler and a hardware
// trigger of its own: each answers with a result of its own and records its argument.
class CdtusbCooled : public drivers::CdtusbKelvast01 {
public:
    using CdtusbKelvast01::CdtusbKelvast01;
    HRESULT GetTemperature(short *tenths) override
    {
        *tenths = -253;
        return S_OK;
    }
    HRESULT PutTemperature(short tenths) override { return Record("PutTemperature", tenths, E_INVALIDARG); }
    HRESULT PutFanSpeed(uint16_t speed) override { return Record("PutFanSpeed", speed, E_FAIL); }
    HRESULT PutTecEnable(int on) override { return Record("PutTecEnable", on, S_FALSE); }
    HRESULT PutTecTarget(int tenths) override { return Record("PutTecTarget", tenths, E_UNEXPECTED); }
    HRESULT HardwareTrigger(uint16_t count) override { return Record("HardwareTrigger", count, E_POINTER); }
    HRESULT ApplyTriggerMode() override { return Record("ApplyTriggerMode", TriggerMode(), E_FAIL); }

    std::vector<std::string> calls;

private:
    HRESULT Record(const char *name, int value, HRESULT result)
    {
        calls.push_back(std::string(name) + " " + std::to_string(value));
        return result;
    }
};

class CommUsbCooled : public drivers::CommUsb<CommUsbCooled, CdtusbCooled> {
public:
    using CommUsb::CommUsb;
    static const drivers::ModelTraits &Traits() { return drivers::CommUsbKelvast01::Traits(); }
};

TEST(FamilyDriverForwarding, TemperatureFanCoolerAndTriggerReachTheDeviceClassWithTheirResults)
{
    const ModelRecord record = Kelvast01Record(false);
    CommUsbCooled device(&record, "kx-1-1-5840-4353", nullptr, 1, 3, 0);
    StreamDevice &seam = device;
    short temperature = 0;
    EXPECT_EQ(seam.GetTemperature(&temperature), S_OK);
    EXPECT_EQ(temperature, -253);
    EXPECT_EQ(seam.PutTemperature(-150), E_INVALIDARG);
    EXPECT_EQ(seam.PutFanSpeed(3), E_FAIL);
    EXPECT_EQ(seam.PutTecEnable(1), S_FALSE);
    EXPECT_EQ(seam.PutTecTarget(-100), E_UNEXPECTED);
    // A trigger needs the open device: on a closed one it is refused before the class sees it.
    EXPECT_EQ(seam.HardwareTrigger(5), E_UNEXPECTED);
    seam.SetTriggerMode(2);
    EXPECT_EQ(seam.ApplyTriggerMode(), E_FAIL);
    const std::vector<std::string> expected = {"PutTemperature -150", "PutFanSpeed 3", "PutTecEnable 1",
                                               "PutTecTarget -100", "ApplyTriggerMode 2"};
    EXPECT_EQ(device.calls, expected);
}

}  // namespace kelvast01_device_test
}  // namespace kestrio::test
