// Brannoc05: 2 MP colour camera, 1600 x 1200 or 800 x 600, at seven speeds. Its sensor runs its
// own image processor: page 0 of the sensor's registers holds the core (reset, clocks, window,
// integration rows, colour gains), page 1 the processor, whose settings are numbered variables
// behind an address and a data register. The processor delivers finished 4:2:2 frames.
#include "drivers/cmos8/brannoc05.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc05_local {

constexpr KestrioResolution kResolutions[] = {{1600, 1200}, {800, 600}};

// One row; no still resolutions; speeds 0 to 6.
constexpr ModelRowSpec kRow{"Brannoc05", ModelFlagSensorCmos, 6, 2, 0, kResolutions, {ids::kBrannoc05, 0, 0}};

constexpr uint16_t kMaxSpeed = 6;

// Registers by role. Page 0: the sensor core; page 1: the processor side.
constexpr uint16_t kPageSelect = 0xF0;
constexpr uint16_t kCorePage = 0, kProcessorPage = 1;
constexpr uint16_t kWindowHeight = 0x03, kWindowWidth = 0x04, kIntegrationRows = 0x09, kReset = 0x0D;
constexpr uint16_t kGainGreen1 = 0x2B, kGainBlue = 0x2C, kGainRed = 0x2D, kGainGreen2 = 0x2E;
constexpr uint16_t kClockControl = 0x65, kClockDivider1 = 0x66, kClockDivider2 = 0x67;
constexpr uint16_t kOutputControl = 0x21, kProcessorReset = 0xC3;
constexpr uint16_t kVariableAddress = 0xC6, kVariableData = 0xC8;

// Clock control before the start-up clock set-up and before a reset, and once it is done.
constexpr uint16_t kClockSetup = 0xA000, kClockRunning = 0x2000;
constexpr uint16_t kResetAssert = 0x0021, kResetRelease = 0x0000;

// Processor variables.
constexpr uint16_t kCommand = 0xA103, kState = 0xA104;
constexpr uint16_t kRefresh = 5;
constexpr uint16_t kLightFrequencyMode = 0xA404;

struct VariableWrite {
    uint16_t variable, value;
};

// The processor's start-up settings, in their order.
constexpr VariableWrite kStartupVariables[] = {
    {0xA102, 0},      {0x270B, 0x0030}, {0xA77D, 0}, {0xA77E, 0}, {0x2774, 0xE5E1}, {0xA776, 0x00E3},
    {0xA122, 0},      {0xA123, 0},      {0xA124, 0}, {0xA125, 0}, {0xA126, 0},      {0xA127, 0},
    {0xA129, 0},      {0xA12A, 0},      {0xA12B, 0}, {0xA12C, 0}, {0xA12D, 0},      {0xA12E, 0},
    {0xA12F, 0},      {0xA130, 0},      {0xA131, 0}, {0xA132, 0}, {0xA133, 0},      {0xA134, 0},
    {0xA135, 0},      {0xA137, 0},      {0xA138, 0}, {0xA139, 0}, {0xA13A, 0},      {0xA13B, 0},
    {0xA13C, 0},      {0xA120, 2},      {kCommand, kRefresh},
};

// The output sizes of each resolution: both of the processor's output sizes, then the
// configuration flag and a refresh.
constexpr VariableWrite kOutputFull[] = {{0x2703, 1600}, {0x2705, 1200}, {0x2707, 1600}, {0x2709, 1200},
                                         {0xA702, 1},    {kCommand, kRefresh}};
constexpr VariableWrite kOutputHalf[] = {{0x2707, 800}, {0x2709, 600}, {0x2703, 800}, {0x2705, 600},
                                         {0xA702, 0},   {kCommand, kRefresh}};
constexpr uint16_t kHalfOutputControl = 0x8090;

// The configuration each resolution selects and the state the processor reports once it runs.
struct Configuration {
    uint16_t command, state;
};
constexpr Configuration kConfigurations[] = {{2, 7}, {1, 3}};

// The processor's light-frequency set-up; the mode is written cleared first.
constexpr VariableWrite kLightFrequencySetup[] = {{0x2411, 0x0085}, {0x2413, 0x00A0}, {kLightFrequencyMode, 0}};
constexpr uint16_t kMode50Hz = 0xC0, kMode60Hz = 0x80;

// The two clock dividers per speed 0..6 (6 the fastest).
struct ClockRow {
    uint16_t divider1, divider2;
};
constexpr ClockRow kClocks[] = {{0x1201, 0x0508}, {0x1201, 0x0505}, {0x1001, 0x0503}, {0x1702, 0x0502},
                                {0x1201, 0x0502}, {0x1502, 0x0501}, {0x1802, 0x0501}};
static_assert(std::size(kClocks) == kMaxSpeed + 1, "one clock per speed");
// The start-up clock, before the speed's own.
constexpr ClockRow kStartupClock{0x1001, 0x0501};

constexpr uint32_t kSensorExpoRange[3] = {163, 2000000, 200816};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kLinesPerTransfer = 32;
constexpr uint32_t kBytesPerPixel = 2;
constexpr unsigned kDefectTables = 2;

// Pauses of the bring-up and of the speed and light-frequency changes.
constexpr uint32_t kResetPulseMs = 1, kResetSettleMs = 10, kClockSettleMs = 1, kClockRunMs = 100,
                   kSetupSettleMs = 10, kCommandSettleMs = 5, kPollIntervalMs = 50, kSpeedSettleMs = 50,
                   kLightFrequencySettleMs = 10, kStopSettleMs = 5;
constexpr unsigned kCommandAttempts = 10, kPollsPerCommand = 12;

constexpr char kProcessorNotReady[] = "InitSensor (processor not ready)";

CommUsbBrannoc05 &Device(FamilyDriver &driver)
{
    return static_cast<CommUsbBrannoc05 &>(driver);
}

// Register r := x on a page, the page selected again even when it already is.
void WritePaged(FamilyDriver &driver, uint16_t page, uint16_t reg, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> lock(Device(driver).sequenceLock());
    driver.SensorWrite(kPageSelect, page);
    driver.SensorWrite(reg, value);
}

template <unsigned N>
void WriteVariables(CommUsbBrannoc05 &device, const VariableWrite (&writes)[N])
{
    for (const VariableWrite &w : writes)
        brannoc05::WriteVariable(device, w.variable, w.value);
}

unsigned ResolutionRowIndex(const FamilyDriver &driver)
{
    return driver.resolutionIndex() <= 0 ? 0 : 1;
}

// The sensor window is the same at both resolutions; 800 x 600 is the processor's output size.
void ProgramWindow(FamilyDriver &driver)
{
    CommUsbBrannoc05 &device = Device(driver);
    {
        std::lock_guard<std::recursive_mutex> lock(device.sequenceLock());
        driver.SensorWrite(kPageSelect, kCorePage);
        driver.SensorWrite(kWindowHeight, 1200);
        driver.SensorWrite(kWindowWidth, 1600);
    }
    const int index = driver.resolutionIndex();
    if (index == 0) {
        WriteVariables(device, kOutputFull);
    } else if (index == 1) {
        // The last variable write leaves page 1 selected, where the output control lives.
        std::lock_guard<std::recursive_mutex> lock(device.sequenceLock());
        WriteVariables(device, kOutputHalf);
        driver.SensorWrite(kOutputControl, kHalfOutputControl);
    }
}

// Selects a configuration until the processor reports it running. The wait is bounded by its
// attempts and by the library clock (a read may take its whole time-out).
bool WaitForConfiguration(CommUsbBrannoc05 &device, const Configuration &configuration)
{
    const uint32_t start = MonotonicMs();
    for (unsigned attempt = 0; attempt < kCommandAttempts; attempt++) {
        brannoc05::WriteVariable(device, kCommand, configuration.command);
        SleepMs(kCommandSettleMs);
        for (unsigned poll = 0; poll < kPollsPerCommand; poll++) {
            // A failed read counts as a state that does not match.
            uint16_t state = 0;
            if (brannoc05::ReadVariable(device, kState, &state) && state == configuration.state)
                return true;
            if (MonotonicMs() - start >= brannoc05::kProcessorReadyLimitMs)
                return false;
            SleepMs(kPollIntervalMs);
        }
    }
    return false;
}

// Reset, start-up clock, the processor's start-up settings and the window; then the
// configuration of the resolution is selected until the processor reports it running; the
// board streams from then on.
bool InitSensor(FamilyDriver &driver)
{
    CommUsbBrannoc05 &device = Device(driver);
    WritePaged(driver, kCorePage, kClockControl, kClockSetup);
    WritePaged(driver, kProcessorPage, kProcessorReset, 0x0501);
    WritePaged(driver, kCorePage, kReset, kResetAssert);
    SleepMs(kResetPulseMs);
    WritePaged(driver, kCorePage, kReset, kResetRelease);
    SleepMs(kResetSettleMs);
    {
        std::lock_guard<std::recursive_mutex> lock(device.sequenceLock());
        driver.SensorWrite(kPageSelect, kCorePage);
        driver.SensorWrite(kClockDivider1, kStartupClock.divider1);
        driver.SensorWrite(kClockDivider2, kStartupClock.divider2);
        driver.SensorWrite(kClockControl, kClockSetup);
        SleepMs(kClockSettleMs);
        driver.SensorWrite(kClockControl, kClockRunning);
    }
    SleepMs(kClockRunMs);
    driver.SensorWrite(kPageSelect, kProcessorPage);
    WriteVariables(device, kStartupVariables);
    SleepMs(kSetupSettleMs);
    ProgramWindow(driver);

    if (WaitForConfiguration(device, kConfigurations[ResolutionRowIndex(driver)])) {
        driver.SetDeviceState(wire::kStateStreaming);
        return true;
    }
    LogRequestError(kProcessorNotReady);
    return false;
}

void SetClock(FamilyDriver &driver, uint16_t speed)
{
    if (speed < std::size(kClocks)) {
        std::lock_guard<std::recursive_mutex> lock(Device(driver).sequenceLock());
        driver.SensorWrite(kPageSelect, kCorePage);
        driver.SensorWrite(kClockDivider1, kClocks[speed].divider1);
        driver.SensorWrite(kClockDivider2, kClocks[speed].divider2);
    }
    SleepMs(kSpeedSettleMs);
}

uint32_t RowsAtSpeed(FamilyDriver &, uint32_t us, uint16_t speed)
{
    return brannoc05::ExposureToRows(us, speed);
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    WritePaged(driver, kCorePage, kIntegrationRows, brannoc05::ExposureToRows(us, speed));
}

// Blue and red run at 1.22 and 1.38 times green.
void SetGain(FamilyDriver &driver, uint16_t gain)
{
    std::lock_guard<std::recursive_mutex> lock(Device(driver).sequenceLock());
    const uint16_t green = brannoc05::GainToCode(gain);
    driver.SensorWrite(kPageSelect, kCorePage);
    driver.SensorWrite(kGainGreen1, green);
    driver.SensorWrite(kGainBlue, brannoc05::GainToCode(brannoc05::ScaledGain(gain, 122)));
    driver.SensorWrite(kGainRed, brannoc05::GainToCode(brannoc05::ScaledGain(gain, 138)));
    driver.SensorWrite(kGainGreen2, green);
}

void SetLightFrequency(FamilyDriver &driver, int hz)
{
    CommUsbBrannoc05 &device = Device(driver);
    WriteVariables(device, kLightFrequencySetup);
    SleepMs(kLightFrequencySettleMs);
    brannoc05::WriteVariable(device, kLightFrequencyMode, hz == 1 ? kMode50Hz : kMode60Hz);
}

// The board leaves streaming and the sensor is reset; the next open programs it from there.
void StopCamera(FamilyDriver &driver)
{
    if (driver.usb().Handle() != nullptr) {
        driver.SetDeviceState(wire::kStateStopped);
        SleepMs(kStopSettleMs);
        for (uint8_t state : {wire::kStateIdle, wire::kStateStopped, wire::kStateIdle, wire::kStateStreaming})
            driver.SetDeviceState(state);
        WritePaged(driver, kCorePage, kClockControl, kClockSetup);
        WritePaged(driver, kProcessorPage, kProcessorReset, 0x0501);
        WritePaged(driver, kCorePage, kReset, kResetAssert);
        SleepMs(kResetPulseMs);
        WritePaged(driver, kCorePage, kReset, kResetRelease);
    }
    driver.usb().CloseDevice();
}

uint32_t FrameBytes(const FamilyDriver &, unsigned width, unsigned height)
{
    return width * height * kBytesPerPixel;
}

uint32_t TransferLength(unsigned width)
{
    return width * kLinesPerTransfer * kBytesPerPixel;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 1600, 1200);
    defaults.rawKind = 1;
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    // The processor has balanced the colours already: no colour matrix.
    defaults.handsColorMatrix = false;
    return defaults;
}

ModelTraits MakeTraits()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramWindow;
    ops.setSensorClock = SetClock;
    ops.exposureToRows = RowsAtSpeed;
    ops.setGain = SetGain;
    ops.writeExposure = WriteExposure;
    ops.stopCamera = StopCamera;
    ops.frameBytes = FrameBytes;
    ops.transferLength = TransferLength;
    ops.setLightFrequency = SetLightFrequency;
    ModelTraits traits{eSizeBrannoc05::kRows, std::size(eSizeBrannoc05::kRows), Defaults(), kIntegrationRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.dropsFrameAfterSwitch = false;
    traits.maxSpeed = kMaxSpeed;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace brannoc05_local

namespace brannoc05 {

void WriteVariable(CommUsbBrannoc05 &device, uint16_t variable, uint16_t value)
{
    using namespace brannoc05_local;
    std::lock_guard<std::recursive_mutex> lock(device.sequenceLock());
    device.SensorWrite(kPageSelect, kProcessorPage);
    device.SensorWrite(kVariableAddress, variable);
    device.SensorWrite(kVariableData, value);
}

bool ReadVariable(CommUsbBrannoc05 &device, uint16_t variable, uint16_t *value)
{
    using namespace brannoc05_local;
    std::lock_guard<std::recursive_mutex> lock(device.sequenceLock());
    device.SensorWrite(kPageSelect, kProcessorPage);
    device.SensorWrite(kVariableAddress, variable);
    return device.SensorRead(kVariableData, value);
}

uint16_t ExposureToRows(uint32_t us, uint16_t speed)
{
    using namespace brannoc05_local;
    const uint64_t t = std::clamp(us, kSensorExpoRange[0], kSensorExpoRange[1]);
    const uint64_t k = 12 + 6 * uint64_t{std::min(speed, kMaxSpeed)};
    // At most 24,641 rows: the register holds them.
    return static_cast<uint16_t>((t * k + 1948) / 3896);
}

uint16_t GainToCode(uint32_t percent)
{
    const uint32_t c = 40 * percent / 100;
    if (c >= 1 && c <= 127)
        return static_cast<uint16_t>(c);
    if (c >= 128 && c <= 255)
        return static_cast<uint16_t>(128 + c / 2);
    if (c >= 256 && c <= 511)
        return static_cast<uint16_t>(384 + c / 4);
    return 40;
}

// The sensor's factors are doubles just below 1.22 and 1.38: a product that is whole in
// hundredths truncates one lower. In integers so that every platform truncates alike.
uint32_t ScaledGain(uint32_t percent, uint32_t hundredths)
{
    return percent == 0 ? 0 : (hundredths * percent + 99) / 100 - 1;
}

}  // namespace brannoc05

const ModelTraits &CommUsbBrannoc05::Traits()
{
    using namespace brannoc05_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace brannoc05_local {

// Frame buffer: the larger frame (1600 x 1200 at two bytes per pixel) plus 4224 bytes.
class ImplBrannoc05 : public KestrioImpl<ImplBrannoc05, CommUsbBrannoc05, CameraBufferT<3844224>, eSizeBrannoc05,
                                         2, 0, 6, true> {
public:
    static constexpr char kClassName[] = "Brannoc05";
    static constexpr float kPixelSize = 2.8f;
    static constexpr int kMaxFrameRates[2] = {8, 18};
    // The processor balances the colours itself: no matrix of the library's.
    static constexpr double kColorMatrix[9] = {};
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;
    // Frames are packed 4:2:2, two bytes per pixel.
    static constexpr bool kPacked422 = true;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc05_local

KESTRIO_DEFINE_MODEL(brannoc05_local, Brannoc05, kRow)

}  // namespace kestrio::drivers
