// Pavrel02: 2.3 MP colour camera on a Sony sensor whose registers the FX3 controller reaches over
// its I2C relay, read whole (1920 x 1200) or 2 x 2 binned (960 x 600), with 8-bit samples or
// 12-bit samples in two bytes each. Each frame ends with a four-byte trailer.
#include "drivers/sony/pavrel02.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace sony {

// Written after the reset, the same for every resolution, depth and speed.
const RegisterWrite kPavrel02InitTable[kPavrel02InitTableCount] = {
    {0x3001, 0x01}, {0x311D, 0x0A}, {0x3123, 0x0F}, {0x3147, 0x87}, {0x31E1, 0x9E},  //
    {0x31E2, 0x01}, {0x31E5, 0x05}, {0x31E6, 0x05}, {0x31E7, 0x3A}, {0x31E8, 0x3A},  //
    {0x3203, 0xC8}, {0x3207, 0x54}, {0x3213, 0x16}, {0x3215, 0xF6}, {0x321A, 0x14},  //
    {0x321B, 0x51}, {0x3229, 0xE7}, {0x322A, 0xF0}, {0x322B, 0x10}, {0x3231, 0xE7},  //
    {0x3232, 0xF0}, {0x3233, 0x10}, {0x323C, 0xE8}, {0x323D, 0x70}, {0x3243, 0x08},  //
    {0x3244, 0xE1}, {0x3245, 0x10}, {0x3247, 0xE7}, {0x3248, 0x60}, {0x3249, 0x1E},  //
    {0x324B, 0x00}, {0x324C, 0x41}, {0x3250, 0x30}, {0x3251, 0x0A}, {0x3252, 0xFF},  //
    {0x3253, 0xFF}, {0x3254, 0xFF}, {0x3255, 0x02}, {0x3257, 0xF0}, {0x325A, 0xA6},  //
    {0x325D, 0x14}, {0x325E, 0x51}, {0x3260, 0x00}, {0x3261, 0x61}, {0x3266, 0x30},  //
    {0x3267, 0x05}, {0x3275, 0xE7}, {0x3281, 0xEA}, {0x3282, 0x70}, {0x3285, 0xFF},  //
    {0x328A, 0xF0}, {0x328D, 0xB6}, {0x328E, 0x40}, {0x3290, 0x42}, {0x3291, 0x51},  //
    {0x3292, 0x1E}, {0x3294, 0xC4}, {0x3295, 0x20}, {0x3297, 0x50}, {0x3298, 0x31},  //
    {0x3299, 0x1F}, {0x329B, 0xC0}, {0x329C, 0x60}, {0x329E, 0x4C}, {0x329F, 0x71},  //
    {0x32A0, 0x1F}, {0x32A2, 0xB6}, {0x32A3, 0xC0}, {0x32A4, 0x0B}, {0x32A9, 0x24},  //
    {0x32AA, 0x41}, {0x32B0, 0x25}, {0x32B1, 0x51}, {0x32B7, 0x1C}, {0x32B8, 0xC1},  //
    {0x32B9, 0x12}, {0x32BE, 0x1D}, {0x32BF, 0xD1}, {0x32C0, 0x12}, {0x32C2, 0xA8},  //
    {0x32C3, 0xC0}, {0x32C4, 0x0A}, {0x32C5, 0x1E}, {0x32C6, 0x21}, {0x32C9, 0xB0},  //
    {0x32CA, 0x40}, {0x32CC, 0x26}, {0x32CD, 0xA1}, {0x32D0, 0xB6}, {0x32D1, 0xC0},  //
    {0x32D2, 0x0B}, {0x32D4, 0xE2}, {0x32D5, 0x40}, {0x32D8, 0x4E}, {0x32D9, 0xA1},  //
    {0x32EC, 0xF0}, {0x305C, 0x2C}, {0x305D, 0x00}, {0x305E, 0x2C}, {0x305F, 0x00},  //
    {0x3063, 0x54}, {0x3009, 0x00}, {0x3001, 0x00},
};

uint32_t Pavrel02ExposureRows(uint32_t us, uint32_t lineLength)
{
    // (t - 3.85) x 150.5 / L exactly: t in hundredths, 150.5 in tenths.
    const uint64_t t = std::clamp<uint32_t>(us, 244, 2000000);
    if (lineLength == 0)
        return 0;
    return static_cast<uint32_t>((t * 100 - 385) * 1505 / (uint64_t{lineLength} * 1000));
}

uint16_t Pavrel02GainCode(uint16_t percent)
{
    // 20 log10(g / 100) / 0.3 truncated; no gain of the range lies on a step's boundary but 100 %.
    if (percent <= 100)
        return 0;
    return static_cast<uint16_t>(200.0 * std::log10(percent / 100.0) / 3.0);
}

}  // namespace sony

namespace pavrel02_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{1920, 1200}, {960, 600}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel02",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth12,
                                kMaxSpeed,
                                2,
                                2,
                                kResolutions,
                                {ids::kPavrel02, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Holvane08     (USB2.0)", ids::kPavrel02Usb2);

constexpr uint8_t kSampleBits = 12;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
constexpr int kPreGains[3] = {425, 256, 433};
constexpr double kColorMatrix[9] = {
    1.242792,  -0.148056, -0.094737,  //
    -0.408063, 1.540885,  -0.132822,  //
    -0.125065, -0.458971, 1.584036,
};
constexpr int kBayerGrbg = 3;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 3750;
constexpr uint32_t kMaxFrameLength = 0x1FFFF;

// Registers of the sensor.
constexpr uint16_t kStandby = 0x3000;
constexpr uint16_t kHold = 0x3001;
constexpr uint16_t kMaster = 0x3002;
constexpr uint16_t kReset = 0x3003;
constexpr uint16_t kGain = 0x3014;
constexpr uint16_t kFrameLength = 0x3018;  // three bytes
constexpr uint16_t kLineLength = 0x301B;   // two bytes
constexpr uint16_t kShutter = 0x3020;      // three bytes

// The output set-up before the readout mode, and the start's last writes.
constexpr RegisterWrite kOutputSetup[] = {{0x3044, 0x61}, {0x3007, 0x00}, {0x3047, 0x08}, {0x3046, 0x00}};
constexpr RegisterWrite kStartReadout[] = {{0x3049, 0x0A}, {0x300A, 0x00}, {0x300B, 0x00},
                                           {kHold, 0},     {kMaster, 0},   {kStandby, 0}};
// Readout mode and frame length (low, middle byte) by resolution.
constexpr RegisterWrite kReadoutModes[2][4] = {
    {{0x3005, 0x11}, {0x3006, 0x00}, {0x3018, 0x28}, {0x3019, 0x05}},
    {{0x3005, 0x10}, {0x3006, 0x22}, {0x3018, 0x94}, {0x3019, 0x02}},
};

constexpr uint32_t kResetMs = 20;
constexpr uint32_t kInitMs = 20;
constexpr uint32_t kModeMs = 10;
constexpr uint32_t kStartMs = 25;
constexpr uint32_t kStillLineMs = 5;

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

void ResetSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kReset, 1);
    SleepMs(kResetMs);
}

void ApplyResolutionMode(FamilyDriver &driver)
{
    const unsigned index = IndexOf(driver);
    driver.usb().SonyModeWrite(index == 1 ? 1 : 0);
    SleepMs(kModeMs);
    WriteAll(driver, kReadoutModes[index]);
    driver.SensorWrite(kFrameLength + 2, 0);
}

// Reset, the initialisation table and the readout mode at the sensor's depth, under group hold
// from the depth on; the speed and the last writes follow.
void ProgramSensor(FamilyDriver &driver)
{
    ResetSensor(driver);
    WriteAll(driver, kPavrel02InitTable, kPavrel02InitTableCount);
    SleepMs(kInitMs);
    driver.SensorWrite(kHold, 1);
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    WriteAll(driver, kOutputSetup);
    ApplyResolutionMode(driver);
}

// The sensor answers on its relay only once it is up; a sensor that never identifies fails the
// open before anything is written.
bool StartSensor(FamilyDriver &driver)
{
    if (!fx3::Identified(driver, wire::kSony23IdRegister, wire::kSony23SensorId))
        return false;
    ProgramSensor(driver);
    return true;
}

void FinishStart(FamilyDriver &driver)
{
    WriteAll(driver, kStartReadout);
    SleepMs(kStartMs);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const uint16_t length =
        speed <= 2 ? kPavrel02LineLengths[speed][driver.usb2Port() ? 1 : 0][IndexOf(driver)][driver.HighBitDepth() ? 1 : 0]
                   : kPavrel02OtherLineLength;
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    fx3::WriteHeldLineLength(driver, kHold, kLineLength, length);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return Pavrel02ExposureRows(us, static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = ExposureToRows(driver, us, speed);
    const uint32_t base = kPavrel02BaseFrameLength[IndexOf(driver)];
    uint32_t frame = base, shutter = 0;
    if (rows == 0)
        shutter = base - 2;
    else if (rows < base)
        shutter = base - 1 - rows;
    else
        frame = std::min(rows + 1, kMaxFrameLength);
    fx3::WriteHeldExposure(driver, kHold, kFrameLength, frame, kShutter, shutter);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    driver.SensorWrite(kGain, Pavrel02GainCode(percent));
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    ProgramSensor(driver);
    if (still) {
        // The still runs at speed 0's line with the preview's exposure scaled by the ratio of
        // the two readouts' areas; the stored speed stays for the return.
        const uint32_t from = static_cast<uint32_t>(driver.previousResolution()) + 1;
        const uint32_t to = static_cast<uint32_t>(driver.resolutionIndex()) + 1;
        const uint32_t us = from * from * fx3::EngineExposureUs(driver, kExpoRange[2]) / (to * to);
        driver.WriteSensorClock(0);
        SleepMs(kStillLineMs);
        driver.WriteExposure(us, 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    FinishStart(driver);
}

void StopCamera(FamilyDriver &driver)
{
    ResetSensor(driver);
    CloseBoard(driver);
}

SensorOps Ops()
{
    SensorOps ops{};
    ops.initSensor = StartSensor;
    ops.afterOpenSpeed = FinishStart;
    ops.programWindow = ApplyResolutionMode;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.writeExposure = WriteExposure;
    ops.setGain = SetGain;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.putHighBitDepth = fx3::PutHighBitDepth;
    ops.frameBytes = fx3::FrameBytes;
    return ops;
}

// The model's constants beside its sensor programming.
constexpr fx3::ModelConstants kConstants{
    eSizePavrel02::kRows, std::size(eSizePavrel02::kRows),
    {kGainRange, kExpoRange, 1920, 1200, kColorMatrix, kPreGains, kSampleBits, 2, 500},
    kFrameDeadlineMs, kTrailerBytes, kBayerGrbg, kInitialLineLength, CdtusbPavrel02::kTransferBytes, true};

}  // namespace pavrel02_local

const ModelTraits &CommUsbPavrel02::Traits()
{
    using namespace pavrel02_local;
    static const ModelTraits traits = sony::fx3::ModelTraitsOf(kConstants, Ops());
    return traits;
}

namespace pavrel02_local {

// Frame buffer: the full frame at two bytes a sample plus 4352 bytes.
class ImplPavrel02 : public KestrioImpl<ImplPavrel02, CommUsbPavrel02, CameraBufferT<4612352>, eSizePavrel02, 2, 2,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Pavrel02";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kMaxFrameRates[2] = {30, 65};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = pavrel02_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel02_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel02_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace pavrel02_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel02_local, Pavrel02, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
