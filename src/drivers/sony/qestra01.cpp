// Qestra01: 2.3 MP colour camera with a software trigger and exposures up to 1000 s: Pavrel02's
// sensor (its initialisation table, gain code and line lengths) on the controller's I2C relay,
// with frame length, line length, readout, sample depth and a count of frames to let out held
// by the board's FPGA. Read whole (1920 x 1200) or binned (960 x 600), with 8-bit samples or
// 12-bit samples in two bytes. Each frame ends with a four-byte trailer.
#include "drivers/sony/qestra01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/pavrel02.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

uint32_t sony::Qestra01ExposureRows(uint32_t us, uint32_t lineLength)
{
    if (lineLength == 0)
        return 0;
    // t x 156 clocks, 25 us at least.
    const uint64_t clocks = us <= 24 ? 3900 : uint64_t{std::min<uint32_t>(us, 1000000000)} * 156;
    return static_cast<uint32_t>((clocks + lineLength / 2) / lineLength);
}

namespace qestra01_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{1920, 1200}, {960, 600}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Qestra01",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth12 | ModelFlagTriggerSoftware,
                                kMaxSpeed,
                                2,
                                0,
                                kResolutions,
                                {ids::kQestra01, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Qestra01(USB2.0)", ids::kQestra01Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {25, 1000000000, 94000};
constexpr int kPreGains[3] = {425, 256, 433};
constexpr double kColorMatrix[9] = {
    1.242792,  -0.148056, -0.094737,  //
    -0.408063, 1.540885,  -0.132822,  //
    -0.125065, -0.458971, 1.584036,
};
constexpr int kBayerGrbg = 3;
// The longest exposure and four seconds more.
constexpr uint32_t kFrameDeadlineMs = 1004000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 3750;
constexpr uint32_t kStartExposureUs = 10000;

// Sensor registers.
constexpr uint16_t kStandby = 0x3000;
constexpr uint16_t kHold = 0x3001;
constexpr uint16_t kReset = 0x3003;
constexpr uint16_t kReadoutLow = 0x3005, kReadoutHigh = 0x3006;
constexpr uint16_t kGain = 0x3014;
constexpr uint16_t kShutter = 0x3020;  // three bytes

bool IdentifySensor(FamilyDriver &driver)
{
    // The sensor answers on its relay only once it is up.
    return fx3::Identified(driver, wire::kSony23IdRegister, wire::kSony23SensorId);
}

constexpr FpgaTimedSensor kSensor{
    IdentifySensor,
    {{0x3044, 0x61}, {0x3007, 0x00}, {0x3047, 0x08}, {0x3046, 0x00}},
    {{0x300A, 0x00}, {0x300B, 0x00}, {kHold, 0x00}, {kStandby, 0x00}},
    false,
};
// The sensor's hold register as the FPGA relay reaches it (page 2, register 1).
constexpr uint16_t kRelayedHold = fpga::kSensorRelay + 2;
constexpr uint16_t kRelayedHoldOn = 0x0101, kRelayedHoldOff = 0x0100;

constexpr uint32_t kResetMs = 100;
constexpr uint32_t kTableMs = 20;
constexpr uint32_t kReadoutMs = 10;
constexpr uint32_t kReleaseMs = 25;

const FpgaTimedSensor &SensorOf(const FamilyDriver &driver)
{
    return *static_cast<const FpgaTimedSensor *>(driver.traits().sensor);
}

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

void Fpga(FamilyDriver &driver, uint16_t reg, uint16_t value) { driver.usb().SonyFpgaWrite(reg, value); }

void WriteReadoutMode(FamilyDriver &driver)
{
    const unsigned index = IndexOf(driver);
    Fpga(driver, fpga::kReadout, static_cast<uint16_t>(index));
    SleepMs(kReadoutMs);
    driver.SensorWrite(kReadoutLow, index == 1 ? 0x10 : 0x11);
    driver.SensorWrite(kReadoutHigh, index == 1 ? 0x22 : 0x00);
    Fpga(driver, fpga::kFrameLengthHigh, 0);
    Fpga(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(kQestra01FrameLength[index]));
}

bool InitSensor(FamilyDriver &driver)
{
    // A board or sensor that never identifies fails the open before anything is written.
    const FpgaTimedSensor &sensor = SensorOf(driver);
    if (!sensor.identify(driver))
        return false;
    driver.SensorWrite(kReset, 1);
    SleepMs(kResetMs);
    WriteAll(driver, kPavrel02InitTable, kPavrel02InitTableCount);
    SleepMs(kTableMs);
    driver.SensorWrite(kHold, 1);
    Fpga(driver, fpga::kSampleDepth, driver.HighBitDepth() ? 1 : 0);
    WriteAll(driver, sensor.output);
    WriteReadoutMode(driver);
    return true;
}

// After the open's forced speed: the sensor released, then a short free run; frames are held
// again and, outside trigger mode, let run; a fan runs when its setting says so.
void FinishStart(FamilyDriver &driver)
{
    const FpgaTimedSensor &sensor = SensorOf(driver);
    WriteAll(driver, sensor.release);
    SleepMs(kReleaseMs);
    driver.WriteExposure(kStartExposureUs, driver.speed());
    fx3::StartCountedFrames(driver, sensor.fan);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const unsigned index = IndexOf(driver);
    const uint16_t length =
        speed <= 2 ? kPavrel02LineLengths[speed][driver.usb2Port() ? 1 : 0][index][driver.HighBitDepth() ? 1 : 0]
                   : kPavrel02OtherLineLength;
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    // The binned readout's FPGA counts its lines in half the clocks.
    Fpga(driver, fpga::kLineLength, index == 1 ? length / 2 : length);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return Qestra01ExposureRows(us, static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = std::max<uint32_t>(ExposureToRows(driver, us, speed), 1);
    const uint32_t base = kQestra01FrameLength[IndexOf(driver)];
    uint32_t frame = base, shutter = 0;
    if (rows < base)
        shutter = base - 1 - rows;
    else
        frame = rows == UINT32_MAX ? UINT32_MAX : rows + 1;
    Fpga(driver, kRelayedHold, kRelayedHoldOn);
    fx3::WriteThreeBytes(driver, kShutter, shutter);
    Fpga(driver, fpga::kFrameLengthHigh, static_cast<uint16_t>(frame >> 16));
    Fpga(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(frame & 0xFFFF));
    Fpga(driver, kRelayedHold, kRelayedHoldOff);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    driver.SensorWrite(kGain, Pavrel02GainCode(percent));
}

// The fan's setting stays: the next start switches it on again.
void StopCamera(FamilyDriver &driver)
{
    driver.usb().HardwareTrigger(0);
    if (SensorOf(driver).fan)
        Fpga(driver, fpga::kFan, 0);
    driver.SensorWrite(kReset, 1);
    SleepMs(kResetMs);
    CloseBoard(driver);
}

}  // namespace qestra01_local

SensorOps sony::FpgaTimedOps()
{
    using namespace qestra01_local;
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = WriteReadoutMode;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = SetGain;
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = fx3::PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    // Transfers of 64 lines of one-byte samples, whatever the depth.
    ops.transferLength = [](unsigned width) { return width * 64; };
    return ops;
}

namespace qestra01_local {

HolderDefaults Defaults()
{
    return MakeColourDefaults({kGainRange, kExpoRange, 1920, 1200, kColorMatrix, kPreGains, kSampleBits, 2, 500});
}

}  // namespace qestra01_local

const ModelTraits &CommUsbQestra01::Traits()
{
    using namespace qestra01_local;
    static const ModelTraits traits = [] {
        // Opened with the board's idle cycle (states 1, 0, 1) after the self-check.
        ModelTraits t =
            sony::Fx2Traits(eSizeQestra01::kRows, std::size(eSizeQestra01::kRows), Defaults(), FpgaTimedOps());
        t.videoDeadlineMs = kFrameDeadlineMs;
        t.frameTrailerBytes = kTrailerBytes;
        t.bayerOrder = kBayerGrbg;
        t.initialLineLength = kInitialLineLength;
        t.dropsFrameAfterSwitch = false;
        t.sensor = &kSensor;
        return t;
    }();
    return traits;
}

namespace qestra01_local {

// Frame buffer: the full frame at two bytes a sample plus 4352 bytes.
class ImplQestra01 : public KestrioImpl<ImplQestra01, CommUsbQestra01, CameraBufferT<4612352>, eSizeQestra01, 2, 0,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Qestra01";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kMaxFrameRates[2] = {30, 65};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = qestra01_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = qestra01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = qestra01_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace qestra01_local

KESTRIO_DEFINE_TWIN_MODEL(qestra01_local, Qestra01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
