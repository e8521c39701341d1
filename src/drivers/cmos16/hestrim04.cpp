// Hestrim04, shown to the host as "Fostrel03 ": 2048 x 1536 colour camera of the 0x30xx sensor
// family on a USB2-only board, also read at half resolution (1024 x 768), at three speeds set by
// the line length alone. No stills at another resolution, no light-frequency setting; the
// engine keeps its own colour matrix and output tones.
#include "drivers/cmos16/hestrim04.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace hestrim04_local {
using cmos16::RegisterWrite;
using cmos16::WriteAll;

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {1024, 768}};

// A guide camera; no still resolutions. Its display name ends with a blank.
constexpr ModelRowSpec kRow{"Fostrel03 ", ModelFlagSensorCmos | ModelFlagGuider, 2, 2, 0, kResolutions,
                            {ids::kHestrim04, 0, 0}};

constexpr uint16_t kResetRegister = 0x3021;
constexpr uint16_t kLineLength = 0x300C, kIntegrationRows = 0x3012;
constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kStreamOn = 0x10DC, kStreamRestart = 0x10DE;

// PLL (the same at every speed), then the analog set-up with the stream off.
constexpr RegisterWrite kPll[] = {{kResetControl, 0x10D8}, {0x302A, 10}, {0x302E, 6}, {0x3030, 100}, {0x302C, 1}};
constexpr RegisterWrite kSetup[] = {
    {0x30B0, 0x0000}, {0x3064, 0x1902}, {0x31AC, 0x0C0C}, {0x3082, 0x0009},
    {0x30BA, 0x06EC}, {0x3064, 0x1802}, {0x31AE, 0x0301}, {kResetControl, 0x10D8},
    {0x305E, 0x00A0},
};

// Increments, columns, rows, frame length and read mode per resolution.
constexpr RegisterWrite kWindows[2][8] = {
    {{0x30A2, 1}, {0x30A6, 1}, {0x3004, 134}, {0x3008, 2181}, {0x3002, 4}, {0x3006, 1539}, {0x300A, 1630},
     {0x3040, 0x0000}},
    {{0x30A2, 3}, {0x30A6, 3}, {0x3004, 134}, {0x3008, 2179}, {0x3002, 4}, {0x3006, 1537}, {0x300A, 830},
     {0x3040, 0x3000}},
};

// Line lengths per speed 0..2 and resolution; a speed beyond the table (only a parameter group
// carries one) doubles the line in force.
constexpr int kLineLengths[3][2] = {{2400, 2400}, {2000, 1800}, {1600, 1500}};
constexpr int kInitialLineLength = 2000;

// Pixel clocks per microsecond, the same at every speed.
constexpr uint32_t kClocksPerUs = 20;
constexpr uint32_t kSensorExpoRange[3] = {400, 15000000, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 800, 100};
constexpr uint32_t kMaxIntegrationRows = 65535;

constexpr cmos16::GainStep kGainSteps[] = {
    {103, 6},  {107, 7},  {112, 8},  {117, 9},  {122, 10}, {129, 11}, {136, 12}, {143, 13}, {152, 14},
    {161, 15}, {172, 16}, {185, 18}, {199, 20}, {216, 22}, {235, 24}, {259, 26}, {288, 28}, {324, 30},
    {370, 32}, {433, 36}, {519, 40}, {649, 44}, {866, 48},
};
constexpr uint16_t kTopGainCode = 56;

// 4000 ms more than the longest exposure.
constexpr uint32_t kFrameDeadlineMs = 19000;
constexpr unsigned kDefectTables = 2;

constexpr double kNoColorMatrix[9] = {};

unsigned RowIndex(const FamilyDriver &driver)
{
    return driver.resolutionIndex() <= 0 ? 0 : 1;
}

// Called qualified: the family's own ResetSensor would answer too.
void ResetSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kResetRegister, 0x0001);
    SleepMs(100);
}

void ProgramWindow(FamilyDriver &driver)
{
    WriteAll(driver, kWindows[RowIndex(driver)]);
    driver.SensorWrite(kResetControl, kStreamOn);
    SleepMs(10);
}

void ProgramPll(FamilyDriver &driver)
{
    WriteAll(driver, kPll);
    SleepMs(10);
    driver.SensorWrite(kResetControl, kStreamRestart);
}

bool InitSensor(FamilyDriver &driver)
{
    hestrim04_local::ResetSensor(driver);
    ProgramPll(driver);
    driver.SensorWrite(kResetControl, 0x00D8);
    SleepMs(100);
    WriteAll(driver, kSetup);
    SleepMs(100);
    ProgramWindow(driver);
    return true;
}

// A speed is a line length.
void ProgramLineLength(FamilyDriver &driver, uint16_t speed)
{
    const int length = speed < std::size(kLineLengths) ? kLineLengths[speed][RowIndex(driver)]
                                                       : 2 * driver.baseLineLength();
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
    SleepMs(10);
    driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(20);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    us = std::clamp(us, kSensorExpoRange[0], kSensorExpoRange[1]);
    uint32_t length = static_cast<uint32_t>(driver.baseLineLength());
    uint32_t rows = us * kClocksPerUs / length;
    // The register holds 16 bits: longer exposures run longer lines instead.
    while (rows > kMaxIntegrationRows) {
        rows >>= 1;
        length *= 2;
    }
    if (static_cast<int>(length) != driver.lastLineLength()) {
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
        driver.setLastLineLength(static_cast<int>(length));
    }
    return rows;
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    cmos16::map30xx::WriteGainCode(driver, gain, kGainSteps, std::size(kGainSteps), kTopGainCode);
}

// The sensor is left in reset: the next open initialises it again.
void StopCamera(FamilyDriver &driver)
{
    hestrim04_local::ResetSensor(driver);
    CloseBoard(driver);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 2048, 1536);
    defaults.aeGainLimit = 500;
    std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    return defaults;
}

ModelTraits MakeTraits()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramWindow;
    ops.setSensorClock = ProgramLineLength;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.stopCamera = StopCamera;
    ModelTraits traits{eSizeHestrim04::kRows, std::size(eSizeHestrim04::kRows), Defaults(), kIntegrationRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle, kInitialLineLength};
    traits.transferBytes = CdtusbHestrim04::kTransferBytes;
    AsCycledBoard(traits);
    traits.lightFrequency = false;
    return traits;
}

}  // namespace hestrim04_local

const ModelTraits &CommUsbHestrim04::Traits()
{
    using namespace hestrim04_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace hestrim04_local {

// Frame buffer: the full frame (2048 x 1536) plus 2560 bytes.
class ImplHestrim04 : public KestrioImpl<ImplHestrim04, CommUsbHestrim04, CameraBufferT<3148288>, eSizeHestrim04, 2,
                                         0, 2, false> {
public:
    // The parameter-store path takes the display name, blank included.
    static constexpr char kClassName[] = "Fostrel03 ";
    static constexpr float kPixelSize = 2.2f;
    static constexpr int kMaxFrameRates[2] = {19, 38};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace hestrim04_local

KESTRIO_DEFINE_MODEL(hestrim04_local, Hestrim04, kRow)

}  // namespace kestrio::drivers
