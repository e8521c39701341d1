// Brannoc16: 1.2 MP colour camera on an FX2 board, 1280 x 960 or, halved inside the sensor,
// 640 x 480, at five speeds. Its sensor has the 0x30xx register map; a speed sets the PLL
// divider and the line length.
#include "drivers/cmos16/brannoc16.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/kelvast05.h"
#include "drivers/cmos16/sensor960.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc16_local {

constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

constexpr uint32_t kMaxSpeed = 4;
constexpr ModelRowSpec kRow{"Brannoc16", ModelFlagSensorCmos, kMaxSpeed, 2, 2, kResolutions, {ids::kBrannoc16, 0, 0}};

// The 0x30xx register map by role.
constexpr uint16_t kRowStart = 0x3002, kColumnStart = 0x3004, kRowEnd = 0x3006, kColumnEnd = 0x3008;
constexpr uint16_t kFrameLength = 0x300A, kLineLength = 0x300C, kIntegrationRows = 0x3012;
constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kPllDivider = 0x302A, kPll2 = 0x302C, kPll3 = 0x302E, kPllMultiplier = 0x3030;
constexpr uint16_t kReduction = 0x3032;

// Values of the reset/streaming control register.
constexpr uint16_t kReset = 0x0001, kStreamOff = 0x10D8, kStreamOn = 0x10DC, kStreamRestart = 0x10DE;

// Per speed: PLL divider, line lengths at each resolution, clocks per microsecond. Beyond the
// table (a speed only a parameter group can carry) the divider and clock of the fast speeds
// apply and the line stays.
struct SpeedRow {
    uint16_t divider;
    uint16_t lineLengths[2];
    int64_t clocksPerUs;
};
constexpr SpeedRow kSpeeds[] = {
    {8, {2100, 2000}, 32}, {8, {1900, 1800}, 32}, {8, {1700, 1600}, 32}, {6, {2100, 2000}, 40}, {6, {1900, 1800}, 40},
};
constexpr uint16_t kBeyondTableDivider = 6;
constexpr int64_t kBeyondTableClocksPerUs = 40;

// The window per resolution: first and last column and row, the sensor's reduction.
struct Window {
    uint16_t lastColumn, lastRow, reduction;
};
constexpr Window kWindows[] = {{1279, 961, 0}, {1281, 963, 2}};
constexpr uint16_t kFirstColumn = 0, kFirstRow = 2, kFrameLines = 1000;

constexpr uint32_t kSensorExpoRange[3] = {400, 2000000, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

constexpr uint32_t kLinesPerTransfer = 64;
constexpr unsigned kDefectTables = 2;


// --- Sensor operations ------------------------------------------------------------------------

unsigned RowIndex(const FamilyDriver &driver)
{
    return driver.resolutionIndex() <= 0 ? 0 : 1;
}

void ResetSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kResetControl, kReset);
    SleepMs(100);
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
    // The sensor may take a moment to answer; it is brought up whatever it says.
    cmos16::s960::PollChipId(driver, wire::kBrannoc16ChipId);
    ResetSensor(driver);
    driver.SensorWrite(kResetControl, kStreamOff);
    driver.SensorWrite(kPllMultiplier, 40);
    driver.SensorWrite(kPll3, 2);
    driver.SensorWrite(kPll2, 2);
    driver.SensorWrite(kPllDivider, 6);
    SleepMs(10);
    driver.SensorWrite(kResetControl, kStreamRestart);
    driver.SensorWrite(kResetControl, kStreamOff);
    SleepMs(200);
    driver.SensorWrite(0x3082, 0x0029);
    driver.SensorWrite(0x301E, 0x0000);
    driver.SensorWrite(0x3044, 0x0000);
    driver.SensorWrite(0x30D4, 0xE007);
    driver.SensorWrite(kIntegrationRows, 0x02A0);
    SleepMs(200);
    driver.SensorWrite(0x3064, 0x1802);
    driver.SensorWrite(kResetControl, kStreamOn);
    ProgramWindow(driver);
    SleepMs(10);
    return true;
}

// The PLL divider and the line length of a speed at the current resolution.
void SetSensorClock(FamilyDriver &driver, uint16_t speed)
{
    uint16_t divider = kBeyondTableDivider;
    if (speed < std::size(kSpeeds)) {
        divider = kSpeeds[speed].divider;
        driver.setBaseLineLength(kSpeeds[speed].lineLengths[RowIndex(driver)]);
    }
    driver.SensorWrite(kResetControl, kStreamOff);
    driver.SensorWrite(kPllMultiplier, 40);
    driver.SensorWrite(kPll3, 2);
    driver.SensorWrite(kPll2, 2);
    driver.SensorWrite(kPllDivider, divider);
    SleepMs(10);
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(driver.baseLineLength()));
    SleepMs(10);
    driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(20);
}

// Rows to the nearest, halves up.
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const int64_t line = driver.baseLineLength();
    const int64_t clocksPerUs = speed < std::size(kSpeeds) ? kSpeeds[speed].clocksPerUs : kBeyondTableClocksPerUs;
    return static_cast<uint32_t>((int64_t{us} * clocksPerUs + line / 2) / line);
}

// Until the first clock programming there is no line length to count in, and nothing is
// written.
void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    if (driver.baseLineLength() <= 0)
        return;
    driver.SensorWrite(kIntegrationRows, static_cast<uint16_t>(ExposureToRows(driver, us, speed)));
}

// The analog controls' boost set, then codes with five fraction bits: 32 x percent / 100 for
// green, 1.2 and 1.3 times it for red and blue.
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
    SleepMs(30);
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
    ops.setSensorClock = SetSensorClock;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.switchResolution = SwitchResolution;
    ops.writeExposure = WriteExposure;
    ops.stopCamera = StopCamera;
    ModelTraits traits{eSizeBrannoc16::kRows, std::size(eSizeBrannoc16::kRows), Defaults(), kIntegrationRows,
                       6000, ops, OpenSequence::SelfCheckThenIdleCycle, 0};
    traits.linesPerTransfer = kLinesPerTransfer;
    AsCycledBoard(traits);
    traits.dropsFrameAfterSwitch = false;
    return traits;
}

}  // namespace brannoc16_local

const ModelTraits &CommUsbBrannoc16::Traits()
{
    using namespace brannoc16_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace brannoc16_local {

// Frame buffer: the full frame (1280 x 960) plus 1792 bytes.
class ImplBrannoc16 : public KestrioImpl<ImplBrannoc16, CommUsbBrannoc16, CameraBufferT<1230592>, eSizeBrannoc16, 2,
                                         2, 4, true> {
public:
    static constexpr char kClassName[] = "Brannoc16";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kMaxFrameRates[2] = {19, 38};
    static constexpr const double *kColorMatrix = cmos16::kKelvast05ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc16_local

KESTRIO_DEFINE_MODEL(brannoc16_local, Brannoc16, kRow)

}  // namespace kestrio::drivers
