// Kelvast05: 14 MP colour camera, 4096 x 3286 with 2048 x 1644 and 1024 x 822 binned or
// skipped. Its speeds change the line length, not the PLL. A second board variant answers with
// its own product IDs: other PLL, exposure clock and start-up writes, a window four columns
// wider that the board's FPGA trims back, and partly other line lengths.
#include "drivers/cmos16/kelvast05.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/family.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace kelvast05_local {

constexpr KestrioResolution kResolutions[] = {{4096, 3286}, {2048, 1644}, {1024, 822}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Kelvast05", kResolutions, ids::kKelvast05, ids::kKelvast05Variant);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast05(USB2.0)", ids::kKelvast05Usb2, ids::kKelvast05Usb2Variant);

using namespace cmos16::reg;
using cmos16::RegisterWrite;
using cmos16::WindowRow;
using cmos16::WriteAll;

// Start-up writes after the reset, by board.
constexpr RegisterWrite kStandardSetup[] = {{kDataFormat, 0x0C0C}, {0x301A, 0x0010}, {0x3064, 0x0805}, {0x31AE, 0x0301}};
constexpr RegisterWrite kVariantSetup[] = {{kModeSelect, 0},     {0x31C6, 0x8006}, {kDataFormat, 0x0C0C},
                                           {0x31C0, 0x06DB},     {0x3140, 0x2214}, {0x304A, 0x0010}};
// The last write of a bring-up and of a resolution switch, by board.
constexpr uint16_t kStandardRestart = 0x10DE, kVariantRestart = 0x001E;

// The clock registers in the order they are written: video-timing pixel and system clock
// dividers, output pixel and system clock dividers, pre-PLL divider, multiplier.
constexpr uint16_t kPllRegisters[] = {kVtPixClkDiv, kVtSysClkDiv, kOpPixClkDiv, kOpSysClkDiv, kPrePllDiv, kPllMultiplier};
constexpr uint16_t kVariantPll[] = {4, 1, 12, 1, 8, 66};
constexpr uint16_t kUsb3Pll[] = {4, 1, 8, 1, 6, 115};
constexpr uint16_t kUsb2Pll[] = {8, 2, 8, 4, 4, 128};

// The window of the first board, per resolution. The variant reads kVariantExtraColumns more
// columns on each side; its FPGA cuts them off again.
constexpr WindowRow kWindows[] = {
    {288, 4383, 32, 3317, 4096, 3286, 0x0241, 0x0241, 3432},
    {288, 4381, 32, 3317, 2048, 1644, 0x06C3, 0x02C3, 1844},
    {288, 4377, 32, 3313, 1024, 822, 0x07C7, 0x03C7, 1000},
};
constexpr uint16_t kVariantExtraColumns = 2;
// The variant board's FPGA register that takes the window's width.
constexpr uint16_t kFpgaWidthRegister = 0;

// Line lengths per speed 0..3: full, half, quarter binned, quarter skipped.
struct LineLengthRow {
    int full, half, quarterBinned, quarterSkipped;
};
constexpr LineLengthRow kUsb3LineLengths[] = {
    {5700, 3600, 3300, 2400}, {5100, 3000, 3000, 2100}, {4800, 2700, 2400, 1950}, {4500, 2400, 2400, 1800}};
constexpr LineLengthRow kVariantUsb3LineLengths[] = {
    {5700, 3600, 3300, 2400}, {5100, 3000, 3000, 2100}, {4800, 2700, 2700, 1800}, {4500, 2400, 2400, 1500}};
// On a USB2 port both boards.
constexpr LineLengthRow kUsb2LineLengths[] = {
    {15000, 8700, 8700, 7200}, {13200, 7800, 7800, 6300}, {12300, 6900, 6900, 5400}, {11400, 6000, 6000, 4500}};
constexpr int kInitialLineLength = 4500;

// Exposure: pixel clocks per microsecond in hundredths (95.83 on the first board, 99 on the
// variant, at every speed), and the clocks of an integration that are not whole lines.
constexpr uint64_t kClocksPerUs100 = 9583, kVariantClocksPerUs100 = 9900;
constexpr uint64_t kIntegrationOverhead = 1340;
constexpr uint32_t kMinExposureUs = cmos16::kKelvast05ExpoRange[0], kMaxExposureUs = cmos16::kKelvast05ExpoRange[1];
constexpr uint32_t kMaxIntegrationRows = 65535;

// The sensor answers with this in the high byte of register 0 once it is up.
constexpr uint32_t kIdentifyTimeoutMs = 3000;
constexpr uint32_t kIdentifyRetryMs = 50;

constexpr uint32_t kLinesPerTransfer = 32;
constexpr unsigned kDefectTables = 5;



// --- Sensor operations ------------------------------------------------------------------------

bool IsVariant(FamilyDriver &driver)
{
    return driver.usb().IsAltTiming();
}

// The framework never stores an index past the table.
unsigned RowIndex(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), std::size(kWindows) - 1);
}

void ProgramPll(FamilyDriver &driver)
{
    const uint16_t *values = IsVariant(driver) ? kVariantPll : driver.usb2Port() ? kUsb2Pll : kUsb3Pll;
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    for (size_t i = 0; i < std::size(kPllRegisters); i++)
        driver.SensorWrite(kPllRegisters[i], values[i]);
    SleepMs(5);
    driver.SensorWrite(kGroupHold, 0);
    SleepMs(20);
}

void ProgramWindow(FamilyDriver &driver)
{
    const WindowRow &row = kWindows[RowIndex(driver)];
    const bool variant = IsVariant(driver);
    const uint16_t extra = variant ? kVariantExtraColumns : 0;
    if (variant) {
        const uint16_t width = static_cast<uint16_t>(row.width + 2 * extra);
        driver.usb().bFX2WriteFpga(kFpgaWidthRegister, static_cast<uint16_t>(width / 4 - 3));
        SleepMs(30);
    }
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    cmos16::WriteWindow(driver, row, extra);
    driver.SensorWrite(kGroupHold, 0);
}

void SetLineLengthFor(FamilyDriver &driver, uint16_t speed)
{
    const LineLengthRow *table = driver.usb2Port() ? kUsb2LineLengths
                                 : IsVariant(driver) ? kVariantUsb3LineLengths
                                                     : kUsb3LineLengths;
    // Speeds above the model's last cannot be stored; the table ends there all the same.
    const LineLengthRow &row = table[std::min<size_t>(speed, std::size(kUsb3LineLengths) - 1)];
    const unsigned index = RowIndex(driver);
    const int length = index == 0   ? row.full
                       : index == 1 ? row.half
                       : driver.mode() == 0 ? row.quarterBinned
                                            : row.quarterSkipped;
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
    SleepMs(20);
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
}

void SetLineLength(FamilyDriver &driver)
{
    SetLineLengthFor(driver, driver.speed());
}

bool InitSensor(FamilyDriver &driver)
{
    // The sensor answers on its register bus only once it is up.
    const uint32_t start = MonotonicMs();
    uint16_t id = 0xFFFF;
    for (;;) {
        driver.SensorRead(wire::kSensorIdRegister, &id);  // a failed read is logged and keeps the value
        if ((id >> 8) == wire::kCmos16SensorId)
            break;
        if (MonotonicMs() - start > kIdentifyTimeoutMs)
            return false;
        SleepMs(kIdentifyRetryMs);
    }
    cmos16::ResetSensor(driver);
    const bool variant = IsVariant(driver);
    if (variant) {
        WriteAll(driver, kVariantSetup);
        SleepMs(30);
    } else {
        WriteAll(driver, kStandardSetup);
    }
    ProgramPll(driver);
    ProgramWindow(driver);
    driver.SensorWrite(kResetControl, variant ? kVariantRestart : kStandardRestart);
    SleepMs(30);
    return true;
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    us = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    // In hundredths of a clock: exact, and the same rows as the division in doubles gives
    // (95.83 x t is a whole number exactly when the quotient can be one).
    const uint64_t clocks100 = us * (IsVariant(driver) ? kVariantClocksPerUs100 : kClocksPerUs100) -
                               100 * kIntegrationOverhead;
    uint64_t length = static_cast<uint64_t>(driver.baseLineLength());
    uint64_t rows = clocks100 / (100 * length);
    // The register holds 16 bits: longer exposures run longer lines instead.
    while (rows > kMaxIntegrationRows) {
        rows /= 2;
        length *= 2;
    }
    if (static_cast<int>(length) != driver.lastLineLength()) {
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
        driver.setLastLineLength(static_cast<int>(length));
    }
    return static_cast<uint32_t>(rows);
}

// The sensor's gain code of a channel input (percent): the smallest multiplier 1..4 in bits
// 12-14 that brings the fine gain to 126 or below.
uint16_t GainCode(uint32_t input)
{
    // The coarsest range ends at 507; beyond it the fine gain would spill into the multiplier.
    const uint32_t b = std::min<uint32_t>(input * 105 / 100, 507);
    uint32_t multiplier = 1;
    while (b / multiplier > 126)
        multiplier++;
    return static_cast<uint16_t>(multiplier << 12 | b / multiplier);
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    // Blue and red run at 1.15 and 1.58 times green, truncated; in integers so that every
    // platform truncates alike (the double nearest 1.15 lies below it, the one nearest 1.58
    // above it).
    const uint32_t g = gain;
    const uint32_t blue = (115 * g - 1) / 100;
    const uint32_t red = 158 * g / 100;
    cmos16::WriteChannelGains(driver, GainCode(g), GainCode(blue), GainCode(red));
}

void FinishSwitch(FamilyDriver &driver)
{
    driver.SensorWrite(kResetControl, IsVariant(driver) ? kVariantRestart : kStandardRestart);
}

// The variant's board streams before the sensor is brought up.
void BeforeInitSensor(FamilyDriver &driver)
{
    if (!IsVariant(driver))
        return;
    driver.SetDeviceState(wire::kStateStreaming);
    SleepMs(30);
}

// A standby cycle once line length and exposure are in place.
void AfterOpenSpeed(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    SleepMs(10);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(10);
}

// After a bin/skip change: the window, then line length and exposure of the current speed.
void ReprogramMode(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    ProgramWindow(driver);
    driver.SetSpeed(driver.speed(), true);
    driver.SensorWrite(kModeSelect, kStreaming);
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // A still runs at speed 0; the stored speed stays for the return to the preview.
    driver.ProgramSwitchSpeed(still);
    ProgramWindow(driver);
    SleepMs(100);
    FinishSwitch(driver);
    SleepMs(100);
}

uint32_t FrameBytes(const FamilyDriver &, unsigned width, unsigned height)
{
    return width * height;
}

uint32_t TransferLength(unsigned width)
{
    return width * kLinesPerTransfer;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults;
    std::copy(std::begin(cmos16::kKelvast05GainRange), std::end(cmos16::kKelvast05GainRange), defaults.gainRange);
    std::copy(std::begin(cmos16::kKelvast05ExpoRange), std::end(cmos16::kKelvast05ExpoRange), defaults.expoRange);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 300;
    defaults.coolerTarget = -100;
    std::copy(std::begin(cmos16::kKelvast05ColorMatrix), std::end(cmos16::kKelvast05ColorMatrix),
              defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.rawLut = cmos16::kKelvast05RawLut;
    defaults.width = 4096;
    defaults.height = 3286;
    defaults.colour = true;
    return defaults;
}

SensorOps Operations()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramWindow;
    ops.setLineLength = SetLineLength;
    // A speed changes the line length only.
    ops.setSensorClock = SetLineLengthFor;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.reprogramMode = ReprogramMode;
    ops.standby = cmos16::Standby;
    ops.finishSwitch = FinishSwitch;
    ops.frameBytes = FrameBytes;
    ops.transferLength = TransferLength;
    ops.beforeInitSensor = BeforeInitSensor;
    ops.afterOpenSpeed = AfterOpenSpeed;
    ops.switchResolution = SwitchResolution;
    return ops;
}

}  // namespace kelvast05_local

namespace cmos16 {

const uint8_t kKelvast05RawLut[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   2,   2,   3,
    3,   3,   4,   4,   5,   6,   7,   8,   9,   10,  11,  13,  14,  15,  16,  17,
    18,  19,  20,  21,  21,  22,  24,  25,  26,  27,  28,  29,  31,  32,  34,  35,
    36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  48,  49,  50,  52,  53,
    54,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,
    70,  71,  72,  73,  75,  76,  77,  78,  79,  81,  82,  83,  84,  85,  86,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  96,  97,  98,  99,  100, 101, 102, 103,
    104, 105, 106, 107, 107, 108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119,
    120, 121, 123, 124, 125, 126, 127, 129, 130, 131, 132, 133, 135, 136, 137, 138,
    139, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
    155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170,
    171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186,
    187, 188, 190, 191, 192, 193, 194, 195, 196, 198, 199, 200, 201, 202, 203, 204,
    205, 207, 208, 209, 210, 211, 212, 213, 215, 216, 217, 218, 219, 220, 221, 222,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

}  // namespace cmos16

const ModelTraits &CommUsbKelvast05::Traits()
{
    using namespace kelvast05_local;
    static const ModelTraits traits{eSizeKelvast05::kRows, std::size(eSizeKelvast05::kRows), Defaults(),
                                            kIntegrationRows, 6000, Operations(),
                                            OpenSequence::PauseThenSelfCheck, kInitialLineLength};
    return traits;
}

namespace kelvast05_local {

// Frame buffer: the full frame (4096 x 3286) plus 4608 bytes.
class ImplKelvast05 : public KestrioImpl<ImplKelvast05, CommUsbKelvast05, CameraBufferT<13464064>, eSizeKelvast05,
                                         3, 3, 3, true>,
                             public cmos16::Kelvast05Sensor {
public:
    static constexpr char kClassName[] = "Kelvast05";

    using KestrioImpl::KestrioImpl;
};

}  // namespace kelvast05_local

KESTRIO_DEFINE_TWIN_MODEL(kelvast05_local, Kelvast05, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
