// Brannoc02: VGA colour camera, 640 x 480 or 320 x 240, at three pixel clocks. Its sensor has
// 8-bit register addresses and 16-bit values; the read mode alone chooses the resolution, and
// flips, region of interest and white balance are the engine's.
#include "drivers/cmos8/brannoc02.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace brannoc02_local {

constexpr KestrioResolution kResolutions[] = {{640, 480}, {320, 240}};

// One row; no still resolutions; speeds 0 to 2.
constexpr ModelRowSpec kRow{"Brannoc02", ModelFlagSensorCmos, 2, 2, 0, kResolutions, {ids::kBrannoc02, 0, 0}};

// Registers by role.
constexpr uint16_t kChipVersion = 0x00, kControl = 0x07, kIntegrationRows = 0x09, kPixelClock = 0x0A,
                   kReset = 0x0D, kReadMode = 0x20;
constexpr uint16_t kGainGreen1 = 0x2B, kGainBlue = 0x2C, kGainRed = 0x2D, kGainGreen2 = 0x2E;

// The read mode per resolution: the sensor reads 320 x 240 with bits 3 and 4 set.
constexpr uint16_t kReadModes[] = {0x1000, 0x1018};
// The pixel-clock divider per speed 0..2 (2 the fastest).
constexpr uint16_t kClockDividers[] = {2, 1, 0};
// Row time in 1/24 us ticks, per resolution and speed: 2 x (width + 244) x 2, 1.5 or 1.
constexpr uint64_t kRowTicks[2][3] = {{3536, 2652, 1768}, {2256, 1692, 1128}};
constexpr uint64_t kTicksPerUs = 24;

constexpr uint32_t kSensorExpoRange[3] = {111, 192465, 40000};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

// 4000 ms more than the longest exposure.
constexpr uint32_t kFrameDeadlineMs = 4192;
constexpr uint32_t kLinesPerTransfer = 32;
constexpr unsigned kDefectTables = 2;

constexpr double kSensorColorMatrix[9] = {
    1.56337,    -0.584334, 0.0209608,  //
    -0.318806,  1.48052,   -0.161712,  //
    -0.0280176, -0.937636, 1.96565,
};

constexpr uint8_t kRawLut[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,
      1,   1,   2,   2,   4,   5,   7,   8,   9,  10,  11,  12,  13,  14,  15,  17,
     18,  19,  20,  21,  22,  23,  24,  26,  27,  28,  29,  31,  32,  33,  35,  36,
     37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  49,  50,  51,  52,  53,
     55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,
     70,  71,  72,  73,  74,  75,  77,  78,  79,  80,  81,  82,  83,  84,  86,  87,
     88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99, 100, 101, 102, 103,
    104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118, 119, 120,
    121, 122, 123, 125, 126, 127, 128, 129, 130, 131, 133, 134, 135, 136, 137, 138,
    140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
    156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171,
    172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 187, 188,
    189, 190, 191, 192, 193, 194, 195, 196, 197, 199, 200, 201, 202, 203, 204, 205,
    206, 207, 208, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

unsigned RowIndex(const FamilyDriver &driver)
{
    return driver.resolutionIndex() <= 0 ? 0 : 1;
}

void ApplyReadMode(FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    if (index >= 0 && static_cast<size_t>(index) < std::size(kReadModes))
        driver.SensorWrite(kReadMode, kReadModes[index]);
}

// A sensor that is not the expected chip is left alone.
bool InitSensor(FamilyDriver &driver)
{
    if (driver.usb().Handle() == nullptr)
        return false;
    uint16_t version = 0;
    if (!driver.SensorRead(kChipVersion, &version) || version != wire::kBrannoc02ChipVersion)
        return false;
    driver.SensorWrite(kReset, 1);
    SleepMs(100);
    driver.SensorWrite(kReset, 0);
    SleepMs(100);
    driver.SensorWrite(kControl, 0x3002);
    ApplyReadMode(driver);
    return true;
}

void SetPixelClock(FamilyDriver &driver, uint16_t speed)
{
    driver.SensorWrite(kPixelClock, kClockDividers[std::min<size_t>(speed, std::size(kClockDividers) - 1)]);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint64_t t = std::clamp(us, kSensorExpoRange[0], kSensorExpoRange[1]);
    // Speeds beyond the fastest run as speed 0 does.
    const uint64_t rowTicks = kRowTicks[RowIndex(driver)][speed <= 2 ? speed : 0];
    // To the nearest row, halves up.
    return static_cast<uint16_t>((kTicksPerUs * t + rowTicks / 2) / rowTicks);
}

uint16_t GainToCode(uint32_t percent)
{
    const uint32_t c = 40 * percent / 100;
    if (c >= 32 && c <= 127)
        return static_cast<uint16_t>(c);
    if (c >= 128 && c <= 255)
        return static_cast<uint16_t>(128 + c / 2);
    if (c >= 256 && c <= 512)
        return static_cast<uint16_t>(384 + c / 4);
    return 40;
}

// Blue and red run at 1.46 and 1.31 times green, truncated; in integers so that every platform
// truncates alike (the double nearest 1.46 lies below it, the one nearest 1.31 above it).
void SetGain(FamilyDriver &driver, uint16_t gain)
{
    const uint32_t g = gain;
    const uint16_t code = GainToCode(g);
    driver.SensorWrite(kGainGreen1, code);
    driver.SensorWrite(kGainBlue, GainToCode(g == 0 ? 0 : static_cast<uint16_t>((146 * g - 1) / 100)));
    driver.SensorWrite(kGainRed, GainToCode(static_cast<uint16_t>(131 * g / 100)));
    driver.SensorWrite(kGainGreen2, code);
}

// The sensor is held in reset: the next open powers it up again.
void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(kReset, 1);
    CloseBoard(driver);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 640, 480);
    defaults.aeTimeLimit = kSensorExpoRange[1];
    std::copy(std::begin(kSensorColorMatrix), std::end(kSensorColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = kDefectTables;
    defaults.defectTablesByMode = false;
    defaults.rawLut = kRawLut;
    return defaults;
}

ModelTraits MakeTraits()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ApplyReadMode;
    ops.setSensorClock = SetPixelClock;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.beforeOpenSpeed = ApplyReadMode;
    // The board streams from the end of the open.
    ops.afterOpen = StartBoardStreaming;
    ops.stopCamera = StopCamera;
    ModelTraits traits{eSizeBrannoc02::kRows, std::size(eSizeBrannoc02::kRows), Defaults(), kIntegrationRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.linesPerTransfer = kLinesPerTransfer;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace brannoc02_local

const ModelTraits &CommUsbBrannoc02::Traits()
{
    using namespace brannoc02_local;
    static const ModelTraits traits = MakeTraits();
    return traits;
}

namespace brannoc02_local {

// Frame buffer: the larger frame (640 x 480) plus 1152 bytes.
class ImplBrannoc02 : public KestrioImpl<ImplBrannoc02, CommUsbBrannoc02, CameraBufferT<308352>, eSizeBrannoc02, 2,
                                         0, 2, true> {
public:
    static constexpr char kClassName[] = "Brannoc02";
    static constexpr float kPixelSize = 5.6f;
    static constexpr int kMaxFrameRates[2] = {30, 80};
    static constexpr const double *kColorMatrix = kSensorColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace brannoc02_local

KESTRIO_DEFINE_MODEL(brannoc02_local, Brannoc02, kRow)

}  // namespace kestrio::drivers
