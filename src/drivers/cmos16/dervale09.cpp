// Dervale09: 1.2 MP colour camera on the 81,920-byte FX2 board, 1280 x 960 or, halved inside
// the sensor, 640 x 480, with stills at the other resolution. Its sensor has the 0x30xx register
// map at one PLL setting; a speed is a line length.
#include "drivers/cmos16/dervale09.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/kelvast05.h"
#include "drivers/cmos16/sensor960.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace dervale09_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr uint32_t kMaxSpeed = 5;
constexpr ModelRowSpec kRow{"Dervale09", ModelFlagSensorCmos, kMaxSpeed, 2, 2, kResolutions, {ids::kDervale09, 0, 0}};

// The 0x30xx register map by role.
constexpr uint16_t kModeSelect = 0x0100;
constexpr uint16_t kRowStart = 0x3002, kColumnStart = 0x3004, kRowEnd = 0x3006, kColumnEnd = 0x3008;
constexpr uint16_t kFrameLength = 0x300A, kLineLength = 0x300C, kIntegrationRows = 0x3012;
constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kReduction = 0x3032;

// Values of the reset/streaming control register.
constexpr uint16_t kReset = 0x0001, kStreamOff = 0x10D8, kStreamOn = 0x10DC, kStreamRestart = 0x10DE;
constexpr uint16_t kStreaming = 0x0100;

// The one PLL setting, written with the stream off.
constexpr RegisterWrite kPll[] = {{kResetControl, kStreamOff}, {0x3030, 40}, {0x302E, 2}, {0x302C, 2}, {0x302A, 5}};
constexpr RegisterWrite kAnalogSetup[] = {
    {0x3082, 0x0029}, {0x301E, 0x0000}, {0x3044, 0x0000}, {0x30D4, 0xE007}, {kIntegrationRows, 0x02A0},
};

// Line lengths per speed 0..5 at each resolution; the clock is 48 pixel clocks a microsecond.
constexpr uint16_t kLineLengths[6][2] = {{2600, 1930}, {2400, 1830}, {2200, 1730},
                                         {2000, 1630}, {1800, 1530}, {1600, 1480}};
constexpr int64_t kClocksPerUs = 48;
constexpr uint32_t kMaxRows = 65535;

// The window per resolution: last column and row, the sensor's reduction.
struct Window {
    uint16_t lastColumn, lastRow, reduction;
};
constexpr Window kWindows[] = {{1279, 961, 0}, {1281, 963, 2}};
constexpr uint16_t kFirstColumn = 0, kFirstRow = 2, kFrameLines = 1000;

constexpr uint32_t kSensorExpoRange[3] = {400, 2000000, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

constexpr uint32_t kResetSettleMs = 100, kPllSettleMs = 10, kSetupSettleMs = 200, kWindowSettleMs = 10,
                   kLineStopMs = 20, kLineRestartMs = 30, kSwitchSettleMs = 30;

constexpr uint32_t kLinesPerTransfer = 64;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr unsigned kDefectTables = 2;

unsigned RowIndex(const FamilyDriver &driver)
{
    return driver.resolutionIndex() <= 0 ? 0 : 1;
}

void ResetSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kResetControl, kReset);
    SleepMs(kResetSettleMs);
}

void ProgramWindow(FamilyDriver &driver)
{
    const Window &w = kWindows[RowIndex(driver)];
    driver.SensorWrite(kColumnStart, kFirstColumn);
    driver.SensorWrite(kColumnEnd, w.lastColumn);
    driver.SensorWrite(kRowStart, kFirstRow);
    driver.SensorWrite(kRowEnd, w.lastRow);
    driver.SensorWrite(kFrameLength, kFrameLines);
    driver.SensorWrite(kReduction, w.reduction);
    driver.SensorWrite(kResetControl, kStreamOn);
}

bool InitSensor(FamilyDriver &driver)
{
    // Another identity value is tolerated; a sensor that answers nothing at all is not there.
    if (!cmos16::s960::PollChipId(driver, wire::kDervale09ChipId))
        return false;
    ResetSensor(driver);
    WriteAll(driver, kPll);
    SleepMs(kPllSettleMs);
    driver.SensorWrite(kResetControl, kStreamRestart);
    driver.SensorWrite(kResetControl, kStreamOff);
    SleepMs(kSetupSettleMs);
    WriteAll(driver, kAnalogSetup);
    SleepMs(kSetupSettleMs);
    driver.SensorWrite(0x3064, 0x1802);
    driver.SensorWrite(kResetControl, kStreamOn);
    ProgramWindow(driver);
    SleepMs(kWindowSettleMs);
    return true;
}

uint16_t LineLength(const FamilyDriver &driver, uint16_t speed)
{
    return kLineLengths[std::min<uint16_t>(speed, kMaxSpeed)][RowIndex(driver)];
}

// A speed is a line length, changed in standby.
void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    const uint16_t line = LineLength(driver, speed);
    driver.setBaseLineLength(line);
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kLineLength, line);
    driver.setLastLineLength(line);
    SleepMs(kLineStopMs);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(kLineRestartMs);
}

// Rows to the nearest; the camera's range keeps them inside the register, the clamp keeps a
// count past it from being written as its low bits.
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const int64_t line = LineLength(driver, speed);
    const int64_t rows = (int64_t{us} * kClocksPerUs + line / 2) / line;
    return static_cast<uint32_t>(std::min<int64_t>(rows, kMaxRows));
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    cmos16::s960::MergeAnalogGain(driver, 0, 1);
    cmos16::s960::WriteChannelGains(driver, gain);
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // A still runs at speed 0; the stored speed stays for the return to the preview.
    driver.ProgramSwitchSpeed(still);
    ProgramWindow(driver);
    SleepMs(kSwitchSettleMs);
    driver.SensorWrite(kResetControl, kStreamOn);
}

// The sensor is left in reset: the next open initialises it again.
void StopCamera(FamilyDriver &driver)
{
    ResetSensor(driver);
    CloseBoard(driver);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 1280, 960);
    // The colour matrix and raw lookup table of Kelvast05's sensor.
    std::copy(std::begin(cmos16::kKelvast05ColorMatrix), std::end(cmos16::kKelvast05ColorMatrix),
              defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.rawLut = cmos16::kKelvast05RawLut;
    return defaults;
}

ModelTraits MakeTraits()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramWindow;
    ops.setSensorClock = WriteLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ModelTraits traits{eSizeDervale09::kRows, std::size(eSizeDervale09::kRows), Defaults(), kIntegrationRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle, kLineLengths[kMaxSpeed][0]};
    traits.linesPerTransfer = kLinesPerTransfer;
    AsCycledBoard(traits);
    traits.maxSpeed = kMaxSpeed;
    traits.dropsFrameAfterSwitch = false;
    return traits;
}

}  // namespace dervale09_local

const ModelTraits &CommUsbDervale09::Traits()
{
    using namespace dervale09_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace dervale09_local {

// Frame buffer: the full frame (1280 x 960) plus 1792 bytes.
class ImplDervale09 : public KestrioImpl<ImplDervale09, CommUsbDervale09, CameraBufferT<1230592>, eSizeDervale09, 2,
                                         2, 5, true> {
public:
    static constexpr char kClassName[] = "Dervale09";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kOutsideFrameRate = 30;
    static constexpr int kMaxFrameRates[2] = {30, 60};
    static constexpr const double *kColorMatrix = cmos16::kKelvast05ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace dervale09_local

KESTRIO_DEFINE_MODEL(dervale09_local, Dervale09, kRow)

}  // namespace kestrio::drivers
