// Nolvarn07: 14 MP colour camera on the USB3 board, 4096 x 3286 with 2048 x 1644 and 1024 x 822
// binned or skipped, four speeds that set the PLL multiplier. The sensor reads four more columns
// than the resolution; the board's FPGA takes the line width in its register 0 and trims them.
// Exposures too long for the row register run on a doubled line.
#include "drivers/cmos16/nolvarn07.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "base/sync_event.h"
#include "drivers/cmos16/family.h"
#include "drivers/cmos16/fx2_14mp.h"
#include "drivers/cmos16/kelvast05.h"
#include "drivers/cmos16/standard_sensor.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace nolvarn07_local {

constexpr KestrioResolution kResolutions[] = {{4096, 3286}, {2048, 1644}, {1024, 822}};

constexpr ModelRowSpec kUsb3Row = cmos16::Usb3Row("Nolvarn07", kResolutions, ids::kNolvarn07);
constexpr ModelRowSpec kUsb2Row = Usb2Twin(kUsb3Row, "Nolvarn07(USB2.0)", ids::kNolvarn07Usb2);

using namespace cmos16::reg;
using cmos16::RegisterWrite;
using cmos16::WindowRow;
using cmos16::WriteAll;

constexpr RegisterWrite kSetup[] = {{kModeSelect, 0}, {0x31C6, 0x0002}, {kDataFormat, 0x0C0C}, {0x31C0, 0x06DB},
                                    {kModeSelect, kStreaming}};
constexpr uint16_t kPllRegisters[] = {kVtPixClkDiv, kVtSysClkDiv, kOpPixClkDiv, kOpSysClkDiv, kPrePllDiv, kPllMultiplier};
constexpr uint16_t kPll[] = {4, 1, 12, 1, 8, 42};
constexpr uint16_t kStreamRestart = 0x001C;

// The window per resolution, read with two more columns on each side.
constexpr WindowRow kWindows[] = {
    {288, 4383, 32, 3317, 4096, 3286, 0x0241, 0x0241, 3432},
    {288, 4381, 32, 3317, 2048, 1644, 0x06C3, 0x02C3, 1844},
    {288, 4377, 32, 3313, 1024, 822, 0x07C7, 0x03C7, 1000},
};
constexpr uint16_t kExtraColumns = 2;
constexpr uint16_t kFpgaLineCode = 0;

// Base line lengths per resolution: USB3 binned and skipped, USB2 binned and skipped; and the
// FPGA's line code (the width in units of 4 pixels, less 2).
struct LineRow {
    uint16_t usb3Binned, usb3Skipped, usb2Binned, usb2Skipped;
    uint16_t fpgaCode;
};
constexpr LineRow kLines[] = {
    {4500, 4500, 11500, 11500, 1022},
    {3000, 2500, 6000, 6000, 510},
    {3600, 1800, 3600, 2500, 254},
};
constexpr int kInitialLineLength = 4500;

// PLL multiplier per speed, and pixel clocks per microsecond (1.5 times it).
constexpr uint16_t kMultipliers[] = {42, 60, 80, 100};
constexpr uint64_t kClocksPerUs[] = {63, 90, 120, 150};
constexpr uint64_t kIntegrationOverhead = 1340;
constexpr uint32_t kMinExposureUs = 100, kMaxExposureUs = 2000000;
constexpr uint32_t kMaxIntegrationRows = 0xFFFF;

constexpr uint32_t kIdentifyTimeoutMs = 3000;
constexpr uint32_t kIdentifyRetryMs = 50;

constexpr uint32_t kSensorExpoRange[3] = {kMinExposureUs, kMaxExposureUs, 85000};
constexpr uint16_t kSensorGainRange[3] = {100, 300, 100};

unsigned RowIndex(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), std::size(kWindows) - 1);
}

void ApplyWindow(FamilyDriver &driver)
{
    driver.SensorWrite(kGroupHold, kHold);
    cmos16::WriteWindow(driver, kWindows[RowIndex(driver)], kExtraColumns);
    driver.SensorWrite(kGroupHold, 0);
}

void ApplyLineLength(FamilyDriver &driver)
{
    const LineRow &row = kLines[RowIndex(driver)];
    const bool binned = driver.mode() == 0;
    const uint16_t length = driver.usb2Port() ? (binned ? row.usb2Binned : row.usb2Skipped)
                                              : (binned ? row.usb3Binned : row.usb3Skipped);
    driver.setBaseLineLength(length);
    driver.SensorWrite(kLineLength, length);
    driver.setLastLineLength(length);
    driver.usb().bFX2WriteFpga(kFpgaLineCode, row.fpgaCode);
    SleepMs(30);
}

void SetupPll(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    for (size_t i = 0; i < std::size(kPllRegisters); i++)
        driver.SensorWrite(kPllRegisters[i], kPll[i]);
    SleepMs(30);
    driver.SensorWrite(kGroupHold, 0);
}

// The speed's multiplier under standby; the exposure follows from the framework.
void ApplySpeedClock(FamilyDriver &driver, uint16_t speed)
{
    driver.SensorWrite(kModeSelect, 0);
    SleepMs(30);
    if (speed < std::size(kMultipliers))
        driver.SensorWrite(kPllMultiplier, kMultipliers[speed]);
    SleepMs(20);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(30);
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
    WriteAll(driver, kSetup);
    SetupPll(driver);
    ApplyWindow(driver);
    ApplyLineLength(driver);
    driver.SensorWrite(kResetControl, kStreamRestart);
    return true;
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    us = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    const uint64_t clocks = us * kClocksPerUs[std::min<size_t>(speed, std::size(kClocksPerUs) - 1)] - kIntegrationOverhead;
    uint64_t length = static_cast<uint64_t>(driver.baseLineLength());
    uint64_t rows = clocks / length;
    // The register holds 16 bits: longer exposures run longer lines instead, back to the base
    // line once an exposure fits.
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

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    // Blue and red run at 1.15 and 1.58 times green as the nearest doubles of those factors
    // give them, truncated: the one of 1.15 lies below it, that of 1.58 above it. In integers,
    // so every platform truncates alike.
    const uint32_t g = gain;
    const uint32_t blue = g == 0 ? 0 : (115 * g - 1) / 100;
    const uint32_t red = 158 * g / 100;
    cmos16::WriteChannelGains(driver, cmos16::Nolvarn07GainCode(g), cmos16::Nolvarn07GainCode(blue & 0xFFFF),
                              cmos16::Nolvarn07GainCode(red & 0xFFFF));
}

void FinishSwitch(FamilyDriver &driver)
{
    driver.SensorWrite(kResetControl, kStreamRestart);
}

// The board streams before the sensor is brought up.
void BeforeInitSensor(FamilyDriver &driver)
{
    StartBoardStreaming(driver);
    SleepMs(30);
}

void BeforeOpenSpeed(FamilyDriver &)
{
    SleepMs(30);
}

// After a bin/skip change: window and line length under standby; the framework then writes the
// exposure.
void ReprogramMode(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    ApplyWindow(driver);
    ApplyLineLength(driver);
    driver.SensorWrite(kGroupHold, 0);
    driver.SensorWrite(kModeSelect, kStreaming);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kSensorGainRange, kSensorExpoRange, 4096, 3286);
    std::copy(std::begin(cmos16::kFx2Cmos14ColorMatrix), std::end(cmos16::kFx2Cmos14ColorMatrix),
              defaults.colorMatrix);
    defaults.defectTableCount = 5;
    defaults.rawLut = cmos16::kKelvast05RawLut;
    return defaults;
}

SensorOps Operations()
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ApplyWindow;
    ops.setLineLength = ApplyLineLength;
    ops.setSensorClock = ApplySpeedClock;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.reprogramMode = ReprogramMode;
    ops.standby = cmos16::Standby;
    ops.finishSwitch = FinishSwitch;
    ops.beforeInitSensor = BeforeInitSensor;
    ops.beforeOpenSpeed = BeforeOpenSpeed;
    return ops;
}

}  // namespace nolvarn07_local

namespace cmos16 {

uint16_t Nolvarn07GainCode(uint32_t percent)
{
    const uint32_t d = percent * 92 / 100;
    if (d <= 63)
        return static_cast<uint16_t>(0x1000 + d);
    if (d <= 126)
        return static_cast<uint16_t>(0x1080 + d / 2);
    if (d <= 252)
        return static_cast<uint16_t>(0x1100 + d / 4);
    if (d <= 504)
        return static_cast<uint16_t>(0x1180 + d / 8);
    if (d <= 1008)
        return static_cast<uint16_t>(0x1200 + d / 16);
    return 0x105C;
}

}  // namespace cmos16

const ModelTraits &CommUsbNolvarn07::Traits()
{
    using namespace nolvarn07_local;
    static const ModelTraits traits = [] {
        ModelTraits t{eSizeNolvarn07::kRows, std::size(eSizeNolvarn07::kRows), Defaults(), kIntegrationRows, 6000,
                      Operations(), OpenSequence::PauseThenSelfCheck, kInitialLineLength};
        t.maxSpeed = 3;
        return t;
    }();
    return traits;
}

namespace nolvarn07_local {

// Frame buffer: the full frame (4096 x 3286), one more line and 512 bytes.
class ImplNolvarn07 : public KestrioImpl<ImplNolvarn07, CommUsbNolvarn07, CameraBufferT<13464064>, eSizeNolvarn07,
                                         3, 3, 3, true> {
public:
    static constexpr char kClassName[] = "Nolvarn07";
    static constexpr float kPixelSize = 1.4f;
    static constexpr int kMaxFrameRates[3] = {7, 22, 60};
    static constexpr unsigned kInitialSpeed = 2;
    static constexpr const double *kColorMatrix = cmos16::kFx2Cmos14ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kSensorExpoRange;
    static constexpr const uint16_t *kGainRange = kSensorGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace nolvarn07_local

KESTRIO_DEFINE_TWIN_MODEL(nolvarn07_local, Nolvarn07, kUsb3Row, kUsb2Row)

}  // namespace kestrio::drivers
