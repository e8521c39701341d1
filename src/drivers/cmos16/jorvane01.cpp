// Jorvane01: 10 MP colour camera on an FX2 board over USB2, 3584 x 2748 and two reduced
// resolutions by binning or skipping, always read whole (the engine cuts a region). Its sensor
// starts as design B's, at a fixed line length per speed and resolution, set at once.
#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/cmos16/ten_mp.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace jorvane01_local {

constexpr KestrioResolution kResolutions[] = {{3584, 2748}, {1792, 1374}, {896, 684}};

// Colour CMOS with bin/skip modes; no hardware region of interest.
constexpr ModelRowSpec kRow{"Jorvane01", ModelFlagSensorCmos | ModelFlagBinSkip, 5, 3, 3, kResolutions,
                            {ids::kJorvane01, 0, 0}};

constexpr uint32_t kModelExpoRange[3] = {400, 2000000, 300000};
constexpr uint16_t kModelGainRange[3] = {100, 300, 100};

// Line lengths per resolution and speed 0..5, the same in bin and skip.
constexpr uint16_t kLineLengths[3][6] = {
    {9600, 8600, 8200, 8000, 7800, 7600},
    {5000, 4800, 4600, 4400, 4200, 4000},
    {3000, 2800, 2600, 2400, 2200, 2000},
};
constexpr uint16_t kOtherLineLength = 7600;

// The clock at bring-up; every speed set-up puts the multiplier at kTimingMultiplier.
constexpr RegisterWrite kPll[] = {{0x0300, 4}, {0x0302, 1}, {0x0308, 8}, {0x030A, 1}, {0x0304, 4}, {0x0306, 40}};
constexpr uint16_t kTimingMultiplier = 32;

constexpr int64_t kClocksPerUs = 48;

// The whole field of each resolution: array window, output size, frame length.
struct ModeWindow {
    uint16_t xStart, xEnd, yStart, yEnd, width, height, frameLength;
};
constexpr ModeWindow kModes[3] = {
    {72, 3655, 8, 2755, 3584, 2748, 2891},
    {80, 3661, 16, 2761, 1792, 1374, 1600},
    {80, 3657, 12, 2741, 896, 684, 900},
};
// Column and row increments of each resolution, in the read mode; binning adds 0x0400.
constexpr uint16_t kIncrements[3] = {1, 3, 7};
constexpr uint16_t kBinnedReadMode = 0x0400;
constexpr uint16_t kReadControl = 0x3016, kReadControlPlain = 0x0121, kReadControlBinned = 0x0222;
constexpr uint16_t kScalingNone = 0, kScalerValue = 16;
constexpr uint16_t kSoftwareResetValue = 0x0100;
constexpr uint16_t kStreamingControl = 0x10DE;

constexpr uint32_t kResetMs = 100, kPllMs = 20, kTimingStopMs = 20, kTimingRestartMs = 30, kSwitchSettleMs = 30;

int Index(const FamilyDriver &driver)
{
    return std::clamp(driver.resolutionIndex(), 0, 2);
}

bool Binned(const FamilyDriver &driver)
{
    return Index(driver) != 0 && driver.mode() == 0;
}

void Hold(FamilyDriver &driver) { driver.SensorWrite(cmos16::reg::kGroupHold, cmos16::reg::kHold); }
void Release(FamilyDriver &driver) { driver.SensorWrite(cmos16::reg::kGroupHold, 0); }

// The whole field of the current resolution and bin/skip mode; the line length is the speed's.
void ProgramMode(FamilyDriver &driver)
{
    const int index = Index(driver);
    const ModeWindow &m = kModes[index];
    const uint16_t increments = kIncrements[index];
    const auto readMode = static_cast<uint16_t>((Binned(driver) ? kBinnedReadMode : 0) | increments << 6 | increments);
    Hold(driver);
    driver.SensorWrite(cmos16::reg::kXStart, m.xStart);
    driver.SensorWrite(cmos16::reg::kXEnd, m.xEnd);
    driver.SensorWrite(cmos16::reg::kYStart, m.yStart);
    driver.SensorWrite(cmos16::reg::kYEnd, m.yEnd);
    driver.SensorWrite(cmos16::reg::kReadMode, readMode);
    driver.SensorWrite(kReadControl, Binned(driver) ? kReadControlBinned : kReadControlPlain);
    driver.SensorWrite(cmos16::reg::kScalingMode, kScalingNone);
    driver.SensorWrite(cmos16::reg::kScalingFactor, kScalerValue);
    driver.SensorWrite(cmos16::reg::kOutputWidth, m.width);
    driver.SensorWrite(cmos16::reg::kOutputHeight, m.height);
    driver.SensorWrite(cmos16::reg::kFrameLength, m.frameLength);
    Release(driver);
}

bool InitSensor(FamilyDriver &driver)
{
    if (!cmos16::PollSensorId(driver, cmos16::kBrannoc13Sensor))
        return false;
    driver.SensorWrite(cmos16::reg::kSoftwareReset, kSoftwareResetValue);
    SleepMs(kResetMs);
    cmos16::Standby(driver);
    Hold(driver);
    WriteAll(driver, kPll);
    Release(driver);
    SleepMs(kPllMs);
    ProgramMode(driver);
    driver.SensorWrite(0x31AE, 0x0301);
    driver.SensorWrite(0x3064, 0x0805);
    driver.SensorWrite(0x3170, 0x0071);
    driver.SensorWrite(cmos16::reg::kResetControl, kStreamingControl);
    return true;
}

// A speed is the multiplier and the line length, set in standby.
void ProgramTiming(FamilyDriver &driver, uint16_t speed)
{
    driver.SensorWrite(cmos16::reg::kModeSelect, 0);
    driver.SensorWrite(cmos16::reg::kPllMultiplier, kTimingMultiplier);
    driver.SensorWrite(cmos16::reg::kLineLength, cmos16::Jorvane01LineLength(Index(driver), speed));
    SleepMs(kTimingStopMs);
    driver.SensorWrite(cmos16::reg::kModeSelect, cmos16::reg::kStreaming);
    SleepMs(kTimingRestartMs);
}

// To the nearest row; binning reads two rows per output row. A count past the register is its
// largest value.
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const int64_t t = std::clamp(us, kModelExpoRange[0], kModelExpoRange[1]);
    int64_t line = cmos16::Jorvane01LineLength(Index(driver), speed);
    if (Binned(driver))
        line = static_cast<uint16_t>(2 * line);
    return cmos16::IntegrationRows((t * kClocksPerUs + line / 2) / line);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    // Gain code and channel factors as Brannoc13's.
    cmos16::SetGain(driver, cmos16::kBrannoc13Sensor, percent);
}

// A new bin/skip mode at a reduced resolution, between two frames.
void ReprogramMode(FamilyDriver &driver)
{
    cmos16::Standby(driver);
    Hold(driver);
    ProgramMode(driver);
    Release(driver);
    driver.SensorWrite(cmos16::reg::kModeSelect, cmos16::reg::kStreaming);
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // A still at speed 0's timing; the stored speed again on the way back.
    driver.ProgramSwitchSpeed(still);
    ProgramMode(driver);
    SleepMs(kSwitchSettleMs);
    driver.SensorWrite(cmos16::reg::kResetControl, kStreamingControl);
}

void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(cmos16::reg::kSoftwareReset, kSoftwareResetValue);
    SleepMs(kResetMs);
    CloseBoard(driver);
}

uint32_t TransferLength(unsigned width)
{
    return cmos16::TransferLength(cmos16::kBrannoc13Sensor, width);
}

ModelTraits MakeTraits()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramMode;
    ops.setSensorClock = ProgramTiming;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.reprogramMode = ReprogramMode;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.transferLength = TransferLength;
    ModelTraits traits{cmos16::kFx2Standard10MpRows, 3,
                       cmos16::Fx2StandardDefaults(cmos16::kBrannoc13Sensor, kModelExpoRange,
                                                   cmos16::kDesignBColorMatrix, cmos16::kDesignBRawLut),
                       cmos16::reg::kIntegrationRows, 6000, ops, OpenSequence::SelfCheckThenIdleCycle,
                       kOtherLineLength};
    AsCycledBoard(traits);
    traits.dropsFrameAfterSwitch = false;
    traits.maxSpeed = 5;
    return traits;
}

}  // namespace jorvane01_local

uint16_t cmos16::Jorvane01LineLength(int index, uint16_t speed)
{
    using namespace jorvane01_local;
    if (index < 0 || index > 2 || speed > 5)
        return kOtherLineLength;
    return kLineLengths[index][speed];
}

const ModelTraits &CommUsbJorvane01::Traits()
{
    using namespace jorvane01_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace jorvane01_local {

class ImplJorvane01
    : public KestrioImpl<ImplJorvane01, CommUsbJorvane01, CameraBufferT<9852928>, eSizeJorvane01, 3, 3, 5, true> {
public:
    static constexpr char kClassName[] = "Jorvane01";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[3] = {2, 8, 27};
    static constexpr int kOutsideFrameRate = 27;
    static constexpr const double *kColorMatrix = cmos16::kDesignBColorMatrix;
    static constexpr const uint32_t *kExpoRange = kModelExpoRange;
    static constexpr const uint16_t *kGainRange = kModelGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr uint16_t kInitialSpeed = 5;

    using KestrioImpl::KestrioImpl;
};

}  // namespace jorvane01_local

KESTRIO_DEFINE_MODEL(jorvane01_local, Jorvane01, kRow)

}  // namespace kestrio::drivers
