// Brannoc01: 1.2 MP monochrome camera, 1280 x 960, on an FX2 board at two pixel clocks. Its
// sensor has the 0x30xx register map; its readout sequencer is loaded word by word at every
// bring-up. The board carries the speed, the sensor one PLL setting.
#include "drivers/cmos16/brannoc01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc01_local {
using cmos16::RegisterWrite;
using cmos16::WriteAll;

constexpr KestrioResolution kResolutions[] = {{1280, 960}};

// One row, no still resolutions, speeds 0 and 1.
constexpr ModelRowSpec kRow{"Brannoc01", ModelFlagSensorCmos | ModelFlagMono, 1, 1, 0, kResolutions,
                            {ids::kBrannoc01, 0, 0}};

constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kSequencerAddress = 0x3088, kSequencerData = 0x3086;
constexpr uint16_t kSequencerStart = 0x8000;  // load from word 0
constexpr uint16_t kIntegrationRows = 0x3012;
constexpr uint16_t kGain = 0x0035;

// The readout sequencer's program.
constexpr uint16_t kSequencer[276] = {
    0x0025, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x0926, 0x0028, 0x0526, 0xA728, 0x0725, 0x8080, 0x2925,
    0x0040, 0x2702, 0x1616, 0x2706, 0x1F17, 0x3626, 0xA617, 0x0326, 0xA417, 0x1F28, 0x0526, 0x2028,
    0x0425, 0x2020, 0x2700, 0x171D, 0x2500, 0x2017, 0x1219, 0x1703, 0x2706, 0x1728, 0x2805, 0x171A,
    0x2660, 0x175A, 0x2317, 0x1122, 0x1741, 0x2500, 0x9027, 0x0026, 0x1828, 0x002E, 0x2A28, 0x081C,
    0x1470, 0x7003, 0x1470, 0x7004, 0x1470, 0x7005, 0x1470, 0x7009, 0x170C, 0x0014, 0x0020, 0x0014,
    0x0050, 0x0314, 0x0020, 0x0314, 0x0050, 0x0414, 0x0020, 0x0414, 0x0050, 0x0514, 0x0020, 0x2405,
    0x1400, 0x5001, 0x2550, 0x502D, 0x2608, 0x280D, 0x1709, 0x2600, 0x2805, 0x26A7, 0x2807, 0x2580,
    0x8029, 0x2500, 0x4027, 0x0216, 0x1627, 0x0620, 0x1736, 0x26A6, 0x1703, 0x26A4, 0x171F, 0x2805,
    0x2620, 0x2804, 0x2520, 0x2027, 0x0017, 0x1D25, 0x0020, 0x1712, 0x1A17, 0x0327, 0x0617, 0x2828,
    0x0517, 0x1A26, 0x6017, 0xAE25, 0x0090, 0x2700, 0x2618, 0x2800, 0x2E2A, 0x2808, 0x1D05, 0x1470,
    0x7009, 0x1720, 0x1400, 0x2024, 0x1400, 0x5002, 0x2550, 0x502D, 0x2608, 0x280D, 0x1709, 0x2600,
    0x2805, 0x26A7, 0x2807, 0x2580, 0x8029, 0x2500, 0x4027, 0x0216, 0x1627, 0x0617, 0x3626, 0xA617,
    0x0326, 0xA417, 0x1F28, 0x0526, 0x2028, 0x0425, 0x2020, 0x2700, 0x171D, 0x2500, 0x2021, 0x1712,
    0x1B17, 0x0327, 0x0617, 0x2828, 0x0517, 0x1A26, 0x6017, 0xAE25, 0x0090, 0x2700, 0x2618, 0x2800,
    0x2E2A, 0x2808, 0x1E17, 0x0A05, 0x1470, 0x7009, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616,
    0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1400, 0x2024,
    0x1400, 0x502B, 0x302C, 0x2C2C, 0x2C00, 0x0225, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x0926, 0x0028,
    0x0526, 0xA728, 0x0725, 0x8080, 0x2917, 0x0525, 0x0040, 0x2702, 0x1616, 0x2706, 0x1736, 0x26A6,
    0x1703, 0x26A4, 0x171F, 0x2805, 0x2620, 0x2804, 0x2520, 0x2027, 0x0017, 0x1E25, 0x0020, 0x2117,
    0x121B, 0x1703, 0x2706, 0x1728, 0x2805, 0x171A, 0x2660, 0x17AE, 0x2500, 0x9027, 0x0026, 0x1828,
    0x002E, 0x2A28, 0x081E, 0x0831, 0x1440, 0x4014, 0x2020, 0x1410, 0x1034, 0x1400, 0x1014, 0x0020,
    0x1400, 0x4013, 0x1802, 0x1470, 0x7004, 0x1470, 0x7003, 0x1470, 0x7017, 0x2002, 0x1400, 0x2002,
    0x1400, 0x5004, 0x1400, 0x2004, 0x1400, 0x5022, 0x0314, 0x0020, 0x0314, 0x0050, 0x2C2C, 0x2C2C,
};

// Analog settings after the sequencer, with the stream off.
constexpr RegisterWrite kAnalogSetup[] = {
    {0x309E, 0x018A}, {0x3082, 0x0029}, {0x301E, 0x0000}, {0x3EDA, 0x0F03}, {0x3EDE, 0xC005}, {0x3ED8, 0x01EF},
    {0x3EE2, 0xA46B}, {0x3EE0, 0x047D}, {0x3EDC, 0x0070}, {0x3044, 0x0404}, {0x3EE6, 0x4303}, {0x3EE4, 0xD308},
    {0x3ED6, 0x00BD}, {0x3EE6, 0x8303}, {0x30E4, 0x6372}, {0x30E2, 0x7253}, {0x30E0, 0x5470}, {0x30E6, 0xC4CC},
    {0x30E8, 0x8050}, {0x30B0, 0x1300}, {0x30D4, 0xE007}, {0x30BA, 0x0008}, {0x3012, 0x02A0}, {0x301A, 0x10D8},
};

// One PLL setting for both speeds.
constexpr RegisterWrite kPll[] = {{0x302A, 0x0008}, {0x302C, 0x0001}, {0x302E, 0x0004}, {0x3030, 0x0040}};

// Columns 4 to 1283, rows 6 to 965, 1100 lines of 1800 clocks.
constexpr RegisterWrite kWindow[] = {
    {0x3004, 0x0004}, {0x3008, 0x0503}, {0x3002, 0x0006}, {0x3006, 0x03C5},
    {0x3032, 0x0000}, {0x300A, 0x044C}, {0x300C, 0x0708}, {0x3032, 0x0000},
};

// Pixel clocks per microsecond at speed 1 (else half), and the clocks of a row.
constexpr int64_t kFastClocksPerUs = 48, kSlowClocksPerUs = 24, kRowClocks = 2308;
constexpr uint32_t kSensorExpoRange[3] = {96, 2000000, 6400};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

// Every frame is the whole sensor: 15 transfers and a closing one of length 0.
constexpr uint32_t kFrameBytes = 1280 * 960;

constexpr double kNoColorMatrix[9] = {};

void ProgramWindow(FamilyDriver &driver)
{
    WriteAll(driver, kWindow);
}

bool InitSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kResetControl, 0x0059);
    SleepMs(100);
    driver.SensorWrite(kResetControl, 0x10D8);
    SleepMs(10);
    driver.SensorWrite(kSequencerAddress, kSequencerStart);
    for (uint16_t word : kSequencer)
        driver.SensorWrite(kSequencerData, word);
    WriteAll(driver, kAnalogSetup);
    SleepMs(100);
    WriteAll(driver, kPll);
    SleepMs(20);
    driver.SensorWrite(0x31D0, 0x0001);
    ProgramWindow(driver);
    driver.SensorWrite(0x3064, 0x1800);
    driver.SensorWrite(0x3070, 0x0000);
    SleepMs(100);
    driver.SensorWrite(kResetControl, 0x10DC);
    return true;
}

void SetSensorClock(FamilyDriver &driver, uint16_t speed)
{
    // The board's fast clock for any speed but 0.
    driver.usb().SetBoardSpeed(speed != 0 ? 1 : 0);
}

uint32_t ExposureToRows(FamilyDriver &, uint32_t us, uint16_t speed)
{
    const int64_t t = std::clamp(us, kSensorExpoRange[0], kSensorExpoRange[1]);
    const int64_t clocksPerUs = speed == 1 ? kFastClocksPerUs : kSlowClocksPerUs;
    // To the nearest row.
    return static_cast<uint32_t>((t * clocksPerUs + kRowClocks / 2) / kRowClocks);
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    const unsigned q = gain / 5u;
    const unsigned code = q >= 1 && q <= 64 ? q : q >= 65 && q <= 128 ? q / 2 + 64 : 20;
    driver.SensorWrite(kGain, static_cast<uint16_t>(code));
}

void AfterOpenSpeed(FamilyDriver &)
{
    SleepMs(50);
}

// A fixed frame whatever the width and height asked for.
uint32_t FrameBytes(const FamilyDriver &, unsigned, unsigned)
{
    return kFrameBytes;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 1280, 960);
    std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    defaults.colour = false;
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
    ops.frameBytes = FrameBytes;
    ops.afterOpenSpeed = AfterOpenSpeed;
    // The board streams from the end of the open; the sensor is never put in standby, the next
    // open resets it.
    ops.afterOpen = StartBoardStreaming;
    ops.stopCamera = CloseBoard;
    ModelTraits traits{eSizeBrannoc01::kRows, std::size(eSizeBrannoc01::kRows), Defaults(), kIntegrationRows,
                       6000, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.transferBytes = CdtusbBrannoc01::kTransferBytes;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace brannoc01_local

const ModelTraits &CommUsbBrannoc01::Traits()
{
    using namespace brannoc01_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace brannoc01_local {

// Frame buffer: the frame (1280 x 960) plus 1792 bytes.
class ImplBrannoc01 : public KestrioImpl<ImplBrannoc01, CommUsbBrannoc01, CameraBufferT<1230592>, eSizeBrannoc01, 1,
                                         0, 1, true> {
public:
    static constexpr char kClassName[] = "Brannoc01";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc01_local

KESTRIO_DEFINE_MODEL(brannoc01_local, Brannoc01, kRow)

}  // namespace kestrio::drivers
