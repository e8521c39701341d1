// Kelvast01: 8.5 MP colour camera, 3328 x 2548 or binned/skipped 1664 x 1272. Its sensor has
// the 16-bit register map of the standard mobile-imaging sensors and is written one register at
// a time. On a USB2 port the sensor puts out two (full) or four (half resolution) more lines
// and runs longer lines.
#include "drivers/cmos16/kelvast01.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/family.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace kelvast01_local {

constexpr KestrioResolution kResolutions[] = {{3328, 2548}, {1664, 1272}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Kelvast01", kResolutions, ids::kKelvast01);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Kelvast01(USB2.0)", ids::kKelvast01Usb2);

using namespace cmos16::reg;
using cmos16::RegisterWrite;

// Analog and readout settings of the sensor, written once after the PLL.
constexpr RegisterWrite kAnalogSetup[] = {
    {0x316C, 0x0429}, {0x3174, 0x8000}, {0x3E40, 0xDC05}, {0x3E42, 0x6E22}, {0x3E44, 0xDC22}, {0x3E46, 0xFF00},
    {0x3ED4, 0xF998}, {0x3ED6, 0x9789}, {0x3EDE, 0xE424}, {0x3EE0, 0xA43F}, {0x3EE2, 0xA4B7}, {0x3EEC, 0x1C21},
    {0x31AE, 0x0301}, {0x301A, 0x0010}, {0x3064, 0x0805}, {0x301E, 0x00A8},
};

// The clock dividers, with the multiplier of speed 3; the multiplier changes with the speed.
constexpr RegisterWrite kPllSetup[] = {
    {kVtPixClkDiv, 4}, {kVtSysClkDiv, 1}, {kOpPixClkDiv, 8}, {kOpSysClkDiv, 1}, {kPrePllDiv, 4}, {kPllMultiplier, 64},
};

using cmos16::LineLengthRow;
using cmos16::ReferenceSensor;
using cmos16::WindowRow;
using cmos16::WriteAll;

// Per resolution; on USB2 the window runs to the sensor's last lines.
constexpr WindowRow kUsb3Windows[] = {
    {72, 3399, 8, 2555, 3328, 2548, 0x0241, 0x0241, 2800},
    {72, 3397, 8, 2549, 1664, 1272, 0x06C3, 0x02C3, 1500},
};
constexpr WindowRow kUsb2Windows[] = {
    {72, 3399, 8, 2557, 3328, 2550, 0x0241, 0x0241, 2800},
    {72, 3397, 8, 2557, 1664, 1276, 0x06C3, 0x02C3, 1500},
};
constexpr LineLengthRow kLineLengths[] = {{7800, 3470, 3470}, {4000, 3400, 2040}};

constexpr ReferenceSensor kSensor{kUsb3Windows, kUsb2Windows, kLineLengths, std::size(kLineLengths)};

// Per speed 0..3: the PLL multiplier, and the pixel clocks per microsecond (1.25 x multiplier).
constexpr uint16_t kClockMultipliers[] = {40, 48, 56, 64};
constexpr uint32_t kClocksPerUs[] = {50, 60, 70, 80};
// Clocks of an integration that are not whole lines.
constexpr uint32_t kIntegrationOverhead = 1010;
constexpr uint32_t kMinExposureUs = cmos16::kKelvast01ExpoRange[0], kMaxExposureUs = cmos16::kKelvast01ExpoRange[1];
constexpr uint32_t kMaxIntegrationRows = 65535;

constexpr uint32_t kHalfTransferBytes = 106496;  // 64 lines of the half resolution
constexpr unsigned kHalfWidth = 1664;

void ProgramPll(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    WriteAll(driver, kPllSetup);
    driver.SensorWrite(kGroupHold, 0);
}

// The row of the current resolution; the framework never stores an index past the table.
unsigned RowIndex(const FamilyDriver &driver, const ReferenceSensor &sensor)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), sensor.resolutionCount - 1);
}

// The pixel clocks of an integration of us microseconds at a speed, less the part that is not
// whole lines.
uint32_t IntegrationClocks(uint32_t us, uint16_t speed)
{
    us = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    // Speeds above the model's last cannot be stored; the table ends there all the same.
    return us * kClocksPerUs[std::min<size_t>(speed, std::size(kClocksPerUs) - 1)] - kIntegrationOverhead;
}

// Whole rows of *length clocks in an integration. The register holds 16 bits: longer
// exposures double the line (in *length) instead.
uint32_t FitRows(uint32_t clocks, uint32_t *length)
{
    uint32_t rows = clocks / *length;
    while (rows > kMaxIntegrationRows) {
        rows /= 2;
        *length *= 2;
    }
    return rows;
}

// The sensor's gain code of a channel input (percent).
uint16_t GainCode(uint32_t input)
{
    // The code's coarsest range ends at 507; beyond it the sum would spill into other fields.
    const uint32_t d = std::min<uint32_t>(input * 105 / 100, 507);
    if (d <= 126)
        return static_cast<uint16_t>(0x1000 + d);
    if (d <= 253)
        return static_cast<uint16_t>(0x1080 + d / 2);
    return static_cast<uint16_t>(0x1180 + d / 4);
}

}  // namespace kelvast01_local

namespace cmos16 {

const uint8_t kKelvast01RawLut[256] = {
    0,   0,   0,   0,   1,   1,   1,   2,   3,   4,   5,   6,   7,   8,   10,  11,
    12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,
    29,  30,  31,  32,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,
    46,  47,  48,  49,  50,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,
    79,  80,  81,  82,  83,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 123, 124, 125, 126,
    127, 128, 129, 131, 132, 133, 134, 135, 136, 137, 138, 140, 141, 142, 143, 144,
    145, 146, 147, 148, 149, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174,
    174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189,
    190, 191, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206,
    207, 208, 209, 210, 211, 212, 213, 214, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

namespace reference {

void ProgramWindow(FamilyDriver &driver, const ReferenceSensor &sensor)
{
    using namespace kelvast01_local;
    const unsigned index = RowIndex(driver, sensor);
    const WindowRow &row = driver.usb2Port() ? sensor.usb2Windows[index] : sensor.usb3Windows[index];
    driver.SensorWrite(kGroupHold, kHold);
    WriteWindow(driver, row);
    driver.SensorWrite(0x3170, 0x0071);
    driver.SensorWrite(kGroupHold, 0);
}

void SetLineLength(FamilyDriver &driver, const ReferenceSensor &sensor)
{
    using namespace kelvast01_local;
    const LineLengthRow &row = sensor.lineLengths[RowIndex(driver, sensor)];
    const int length = driver.usb2Port() ? row.usb2 : driver.mode() == 0 ? row.usb3Binned : row.usb3Skipped;
    driver.setBaseLineLength(length);
    driver.setLastLineLength(length);
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
}

bool InitSensor(FamilyDriver &driver, const ReferenceSensor &sensor)
{
    using namespace kelvast01_local;
    ResetSensor(driver);
    ProgramPll(driver);
    WriteAll(driver, kAnalogSetup);
    ProgramWindow(driver, sensor);
    SetLineLength(driver, sensor);
    driver.SensorWrite(kResetControl, 0x50DC);
    return true;
}

void SetSensorClock(FamilyDriver &driver, uint16_t speed)
{
    using namespace kelvast01_local;
    driver.SensorWrite(kModeSelect, 0);
    if (speed < std::size(kClockMultipliers))
        driver.SensorWrite(kPllMultiplier, kClockMultipliers[speed]);
    SleepMs(20);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(30);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    using namespace kelvast01_local;
    uint32_t length = static_cast<uint32_t>(driver.baseLineLength());
    const uint32_t rows = FitRows(IntegrationClocks(us, speed), &length);
    if (static_cast<int>(length) != driver.lastLineLength()) {
        driver.setLastLineLength(static_cast<int>(length));
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
    }
    return rows;
}

uint32_t ExposureToRowsOnCurrentLine(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    using namespace kelvast01_local;
    const uint32_t current = static_cast<uint32_t>(driver.lastLineLength());
    uint32_t length = current;
    const uint32_t rows = FitRows(IntegrationClocks(us, speed), &length);
    if (length != current) {
        driver.setLastLineLength(static_cast<int>(length));
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
    }
    return rows;
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    using kelvast01_local::GainCode;
    // Blue and red run at 1.15 and 1.58 times green, truncated; in integers so that every
    // platform truncates alike (the double nearest 1.15 lies below it, the one nearest 1.58
    // above it).
    const uint32_t g = gain;
    const uint32_t blue = (23 * g - 1) / 20;
    const uint32_t red = 79 * g / 50;
    WriteChannelGains(driver, GainCode(g), GainCode(blue), GainCode(red));
}

void ReprogramMode(FamilyDriver &driver, const ReferenceSensor &sensor)
{
    using namespace reg;
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    ProgramWindow(driver, sensor);
    SetLineLength(driver, sensor);
    driver.SensorWrite(kGroupHold, 0);
    driver.SensorWrite(kModeSelect, kStreaming);
}

void FinishSwitch(FamilyDriver &driver)
{
    using namespace reg;
    driver.SensorWrite(kResetControl, 0x10DE);
}

}  // namespace reference

}  // namespace cmos16

namespace kelvast01_local {

uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height)
{
    if (!driver.usb2Port())
        return width * height;
    return width == kHalfWidth ? width * (height + 4) : width * (height + 2);
}

uint32_t TransferLength(unsigned width)
{
    return width == kHalfWidth ? kHalfTransferBytes : CdtusbKelvast01::kTransferBytes;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults;
    std::copy(std::begin(cmos16::kKelvast01GainRange), std::end(cmos16::kKelvast01GainRange), defaults.gainRange);
    std::copy(std::begin(cmos16::kKelvast01ExpoRange), std::end(cmos16::kKelvast01ExpoRange), defaults.expoRange);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 300;
    defaults.coolerTarget = -100;
    std::copy(std::begin(cmos16::kKelvast01ColorMatrix), std::end(cmos16::kKelvast01ColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 3;
    defaults.rawLut = cmos16::kKelvast01RawLut;
    defaults.width = 3328;
    defaults.height = 2548;
    defaults.colour = true;
    return defaults;
}

}  // namespace kelvast01_local

const ModelTraits &CommUsbKelvast01::Traits()
{
    using namespace kelvast01_local;
    // Built on first use: other models' traits start from these.
    static const ModelTraits traits{
        eSizeKelvast01::kRows,
        std::size(eSizeKelvast01::kRows),
        Defaults(),
        kIntegrationRows,
        6000,
        cmos16::ReferenceSensorOps<kSensor>::With(FrameBytes, TransferLength),
        OpenSequence::PauseThenSelfCheck,
        kDefaultInitialLineLength,
    };
    return traits;
}

namespace kelvast01_local {

// Frame buffer: the full frame plus room for the USB2 port's two extra lines (3328 x 2550).
class ImplKelvast01 : public KestrioImpl<ImplKelvast01, CommUsbKelvast01, CameraBufferT<8490240>, eSizeKelvast01,
                                         2, 2, 3, true>,
                             public cmos16::Kelvast01Sensor {
public:
    static constexpr char kClassName[] = "Kelvast01";
    static constexpr int kMaxFrameRates[2] = {9, 26};

    using KestrioImpl::KestrioImpl;
};

}  // namespace kelvast01_local

KESTRIO_DEFINE_TWIN_MODEL(kelvast01_local, Kelvast01, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
