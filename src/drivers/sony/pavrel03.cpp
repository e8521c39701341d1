// Pavrel03: 6.3 MP colour camera on a Sony sensor whose registers the FX3 controller reaches over
// its I2C relay, read whole (3072 x 2048) or 2 x 2 binned (1536 x 1024), with 8-bit samples or
// 14-bit samples in two bytes each. Each frame ends with a four-byte trailer.
#include "drivers/sony/pavrel03.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"
#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/sony63_tables.h"
#include "drivers/sony/sony_fx3.h"

namespace kestrio::drivers {

namespace sony {

uint32_t Pavrel03ExposureRows(uint32_t us, unsigned resolution, uint32_t lineLength)
{
    // t x 31.2 x 14 / (L x 8 x (r + 1)) exactly: 31.2 in tenths.
    const uint64_t t = std::clamp<uint32_t>(us, 244, 2000000);
    if (lineLength == 0)
        return 0;
    const uint64_t binned = resolution == 1 ? 2 : 1;
    return static_cast<uint32_t>(binned * (t * 312 * 14 / (uint64_t{lineLength} * 80 * binned)));
}

uint16_t Pavrel03GainCode(uint16_t percent)
{
    const double code = (20.0 * std::log10(percent * 1.42 / 100.0) - 3.0) * 10.0;
    return code <= 0 ? 0 : static_cast<uint16_t>(code);
}

}  // namespace sony

namespace pavrel03_local {

using namespace sony;

constexpr KestrioResolution kResolutions[] = {{3072, 2048}, {1536, 1024}};

constexpr uint32_t kMaxSpeed = 2;
constexpr ModelRowSpec kUsb3Row{"Pavrel03",
                                ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth14,
                                kMaxSpeed,
                                2,
                                2,
                                kResolutions,
                                {ids::kPavrel03, 0, 0}};
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Holvane06     (USB2.0)", ids::kPavrel03Usb2);

constexpr uint8_t kSampleBits = 14;
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
constexpr int kPreGains[3] = {516, 256, 418};
constexpr double kColorMatrix[9] = {
    1.358517,  -0.385351, 0.026834,   //
    -0.140172, 1.18355,   -0.043378,  //
    0.108396,  -0.592409, 1.484013,
};
constexpr int kBayerGrbg = 3;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kTrailerBytes = 4;
constexpr int kInitialLineLength = 3360;
constexpr uint32_t kMaxFrameLength = 0x1FFFF;
constexpr uint32_t kShutterOffset = 8;

// Registers of the sensor.
constexpr uint16_t kStandby = 0x3000;
constexpr uint16_t kHold = 0x3007;
constexpr uint16_t kMaster = 0x3008;
constexpr uint16_t kReset = 0x3009;
constexpr uint16_t kGainLow = 0x301F, kGainHigh = 0x3020;
constexpr uint16_t kFrameLength = 0x302C;  // three bytes
constexpr uint16_t kLineLength = 0x302F;   // two bytes
constexpr uint16_t kShutter = 0x3034;      // three bytes

// The readout set-up by resolution, in its order.
constexpr RegisterWrite kReadoutSetup[2][13] = {
    {{0x3004, 0x01}, {0x300D, 0x02}, {0x3059, 0x12}, {0x300E, 0x00}, {0x300F, 0x02}, {0x3010, 0x00}, {0x3066, 0x06},
     {0x3101, 0x30}, {0x305C, 0x30}, {0x305B, 0x30}, {0x301B, 0x1E}, {0x3015, 0x00}, {0x3016, 0x00}},
    {{0x3004, 0x01}, {0x300D, 0x05}, {0x3059, 0x12}, {0x300E, 0x23}, {0x300F, 0x02}, {0x3010, 0x01}, {0x3066, 0x06},
     {0x3101, 0x31}, {0x305C, 0x30}, {0x305B, 0x30}, {0x301B, 0x1E}, {0x3015, 0x00}, {0x3016, 0x00}},
};
// Frame length (low, middle byte) by resolution.
constexpr RegisterWrite kFrameLengths[2][2] = {{{0x302C, 0x61}, {0x302D, 0x08}}, {{0x302C, 0xD8}, {0x302D, 0x09}}};

constexpr uint32_t kCommandMs = 30;
constexpr uint32_t kResetMs = 20;
constexpr uint32_t kTableMs = 5;
constexpr uint32_t kModeMs = 10;
constexpr uint32_t kStandbyPulseMs = 3;
constexpr uint32_t kStartMs = 25;
constexpr uint32_t kStillLineMs = 5;
constexpr int kCommand25LogLine = 119;

unsigned IndexOf(const FamilyDriver &driver)
{
    return driver.resolutionIndex() == 1 ? 1u : 0u;
}

void ResetSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kReset, 1);
    SleepMs(kResetMs);
    WriteAll(driver, kSony63ResetTable, kSony63ResetTableCount);
    SleepMs(kTableMs);
}

void ApplyResolutionMode(FamilyDriver &driver)
{
    const unsigned index = IndexOf(driver);
    driver.usb().SonyModeWrite(index == 1 ? 1 : 0);
    SleepMs(kModeMs);
    WriteAll(driver, kFrameLengths[index]);
    driver.SensorWrite(kFrameLength + 2, 0);
}

// The readout mode, the depth and the readout set-up of the current resolution.
void ProgramReadout(FamilyDriver &driver)
{
    ApplyResolutionMode(driver);
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    WriteAll(driver, kReadoutSetup[IndexOf(driver)]);
}

bool StartSensor(FamilyDriver &driver)
{
    driver.usb().VendorCommand25h(kCommand25LogLine);
    SleepMs(kCommandMs);
    // The sensor answers on its relay only once it is up; a sensor that never identifies fails
    // the open before anything is written.
    if (!fx3::Identified(driver, wire::kSony63IdRegister, wire::kSony63SensorId))
        return false;
    ResetSensor(driver);
    WriteAll(driver, kSony63InitTable, kSony63InitTableCount);
    SleepMs(kTableMs);
    driver.SensorWrite(kHold, 1);
    ProgramReadout(driver);
    return true;
}

// The readout started: after the open's forced speed, or a switch's speed.
void StartReadout(FamilyDriver &driver)
{
    driver.SensorWrite(0x305E, 0x0A);
    driver.SensorWrite(kStandby, 0x06);
    SleepMs(kStandbyPulseMs);
    driver.SensorWrite(kStandby, 0x00);
    SleepMs(kStartMs);
    driver.SensorWrite(kMaster, 0x00);
}

void FinishStart(FamilyDriver &driver)
{
    driver.SensorWrite(kHold, 0);
    StartReadout(driver);
}

void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const bool usb2 = driver.usb2Port(), deep = driver.HighBitDepth();
    const uint16_t length = speed <= 2 ? kPavrel03LineLengths[speed][usb2 ? 1 : 0][IndexOf(driver)][deep ? 1 : 0]
                                       : static_cast<uint16_t>(kPavrel03OtherLineLength * (usb2 && deep ? 2 : 1));
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    fx3::WriteHeldLineLength(driver, kHold, kLineLength, length);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return Pavrel03ExposureRows(us, IndexOf(driver), static_cast<uint32_t>(driver.baseLineLength()));
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = std::max<uint32_t>(ExposureToRows(driver, us, speed), 1);
    const uint32_t base = kPavrel03BaseFrameLength[IndexOf(driver)];
    uint32_t frame = base, shutter = kShutterOffset;
    if (rows < base - 7)
        shutter = base - rows;
    else
        frame = std::min(rows + kShutterOffset, kMaxFrameLength);
    fx3::WriteHeldExposure(driver, kHold, kFrameLength, frame, kShutter, shutter);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = Pavrel03GainCode(percent);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kGainLow, code & 0xFF);
    driver.SensorWrite(kGainHigh, (code >> 8) & 1);
    driver.SensorWrite(kHold, 0);
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    {
        // A host's group released inside this one would let the sensor take half a readout.
        const CEzusbBase::RequestGroup group = driver.SensorGroup();
        driver.SensorWrite(kHold, 1);
        ProgramReadout(driver);
        driver.SensorWrite(kHold, 0);
    }
    if (still) {
        // The rows already follow the resolution: the exposure stays, at speed 0's line; the
        // stored speed stays for the return.
        const uint32_t us = fx3::EngineExposureUs(driver, kExpoRange[2]);
        driver.WriteSensorClock(0);
        SleepMs(kStillLineMs);
        driver.WriteExposure(us, 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    StartReadout(driver);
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
    // Transfers of 64 lines of one-byte samples, whatever the depth.
    ops.transferLength = [](unsigned width) { return width * 64; };
    return ops;
}

// The model's constants beside its sensor programming (Pavrel07 takes them with its own engine
// defaults).
constexpr fx3::ModelConstants kConstants{
    eSizePavrel03::kRows, std::size(eSizePavrel03::kRows),
    {kGainRange, kExpoRange, 3072, 2048, kColorMatrix, kPreGains, kSampleBits, 2, 500},
    kFrameDeadlineMs, kTrailerBytes, kBayerGrbg, kInitialLineLength, 0, false};

}  // namespace pavrel03_local

ModelTraits sony::Sony63Traits(const HolderDefaults &defaults)
{
    // Opened with the board's idle cycle (states 1, 0, 1) after the self-check.
    return fx3::ModelTraitsOf(pavrel03_local::kConstants, defaults, pavrel03_local::Ops());
}

const ModelTraits &CommUsbPavrel03::Traits()
{
    static const ModelTraits traits = sony::fx3::ModelTraitsOf(pavrel03_local::kConstants, pavrel03_local::Ops());
    return traits;
}

namespace pavrel03_local {

// Frame buffer: the full frame at two bytes a sample plus 6656 bytes.
class ImplPavrel03 : public KestrioImpl<ImplPavrel03, CommUsbPavrel03, CameraBufferT<12589568>, eSizePavrel03, 2, 2,
                                        2, true> {
public:
    static constexpr char kClassName[] = "Pavrel03";
    static constexpr float kPixelSize = 2.4f;
    static constexpr int kMaxFrameRates[2] = {15, 25};
    static constexpr int kOutsideFrameRate = 15;
    static constexpr const double *kColorMatrix = pavrel03_local::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = pavrel03_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = pavrel03_local::kGainRange;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};

    using KestrioImpl::KestrioImpl;
};

}  // namespace pavrel03_local

KESTRIO_DEFINE_TWIN_MODEL(pavrel03_local, Pavrel03, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
