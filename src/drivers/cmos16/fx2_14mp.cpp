#include "drivers/cmos16/fx2_14mp.h"

#include <algorithm>
#include <iterator>

#include "base/sync_event.h"
#include "drivers/cmos16/kelvast05.h"
#include "drivers/cmos16/standard_sensor.h"
#include "usb/device_ids.h"

namespace kestrio::drivers::cmos16 {

namespace {

using namespace reg;

// The window of one resolution; the alternative variant reads two more columns on each side.
struct Window {
    uint16_t xStart, xEnd, yStart, yEnd, width, height;
    uint16_t readMode[2];  // per variant, without the bin bit
    uint16_t frameLength;
};
constexpr Window kWindows[] = {
    {288, 4383, 32, 3319, 4096, 3288, {0x0041, 0x0241}, 3434},
    {288, 4381, 32, 3317, 2048, 1644, {0x00C3, 0x02C3}, 1800},
    {288, 4377, 32, 3313, 1024, 822, {0x01C7, 0x03C7}, 980},
};
constexpr uint16_t kAltExtraColumns = 2;
constexpr uint16_t kBinBit[2] = {0x0800, 0x0400};
// The standard variant's row-address register: binned rows at a reduced resolution.
constexpr uint16_t kRowAddress = 0x3016;
constexpr uint16_t kRowAddressBinned = 0x0212, kRowAddressPlain = 0x0111;

constexpr RegisterWrite kStandardSetup[] = {{0x30E8, 0x8000}, {kDataFormat, 0x0C0C}, {kResetControl, 0x0010},
                                            {0x3064, 0x0805},  {0x301E, 0x00A8},      {0x31AE, 0x0301},
                                            {0x3176, 0x4000}};
constexpr RegisterWrite kAltSetup[] = {{kModeSelect, 0},      {0x31C6, 0x8006}, {kDataFormat, 0x0C0C},
                                       {0x31C0, 0x0000},      {0x3140, 0x2214}, {0x304A, 0x0010}};
constexpr uint16_t kRestart[2] = {0x10DE, 0x001E};

// The clock registers in the order written: video-timing pixel and system dividers, output
// pixel and system dividers, pre-PLL divider, multiplier.
constexpr uint16_t kPllRegisters[] = {kVtPixClkDiv, kVtSysClkDiv, kOpPixClkDiv, kOpSysClkDiv, kPrePllDiv, kPllMultiplier};
constexpr uint16_t kAltPllMultiplier = 48;

constexpr uint32_t kResetSettleMs = 100;
constexpr uint32_t kIdentifyTimeoutMs = 3000;
constexpr uint32_t kIdentifyRetryMs = 50;
constexpr uint16_t kOtherLineLength = 4500;
constexpr uint32_t kMaxIntegrationRows = 0xFFFF;

unsigned Variant(FamilyDriver &driver)
{
    return driver.usb().IsAltTiming() ? 1 : 0;
}

unsigned RowIndex(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), std::size(kWindows) - 1);
}

void ResetSensorLong(FamilyDriver &driver)
{
    driver.SensorWrite(kSoftwareReset, 0x0100);
    SleepMs(kResetSettleMs);
}

// The clock registers under one hold, in standby.
void SetupPll(FamilyDriver &driver, const uint16_t (&pll)[std::size(kPllRegisters)], uint32_t holdMs)
{
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    SleepMs(10);
    for (size_t i = 0; i < std::size(kPllRegisters); i++)
        driver.SensorWrite(kPllRegisters[i], pll[i]);
    SleepMs(holdMs);
    driver.SensorWrite(kGroupHold, 0);
    SleepMs(20);
}

}  // namespace

uint16_t Fx2Cmos14GainCode(uint32_t percent)
{
    const uint32_t c = percent * 105 / 100;
    if (c <= 126)
        return static_cast<uint16_t>(0x1000 + c);
    if (c <= 253)
        return static_cast<uint16_t>(0x2000 + c / 2);
    if (c <= 380)
        return static_cast<uint16_t>(0x3000 + c / 3);
    if (c <= 507)
        return static_cast<uint16_t>(0x4000 + c / 4);
    return 0x007F;
}

// The nearest double of 1.515 lies below it by less than 1e-16, so its product with a gain
// truncates one lower exactly when g x 1.515 is whole; that of 1.56 lies above it and truncates
// as the decimal product does. Exact in integers, the same on every platform.
uint32_t Fx2Cmos14BlueInput(uint32_t percent)
{
    const uint64_t thousandths = uint64_t{percent} * 1515;
    return static_cast<uint32_t>(thousandths == 0 ? 0 : (thousandths - 1) / 1000);
}

uint32_t Fx2Cmos14RedInput(uint32_t percent)
{
    return static_cast<uint32_t>(uint64_t{percent} * 156 / 100);
}

namespace fx2cmos14 {

void ApplyWindow(FamilyDriver &driver)
{
    const unsigned variant = Variant(driver);
    const unsigned r = RowIndex(driver);
    const Window &w = kWindows[r];
    const uint16_t extra = variant != 0 ? kAltExtraColumns : 0;
    const bool binned = r != 0 && driver.mode() == 0;
    // The board trims the alternative variant's extra columns by the resolution index; a failed
    // request is logged by the transport.
    if (variant != 0)
        driver.usb().bFX2WriteResMode(0, static_cast<uint16_t>(r));
    driver.SensorWrite(kModeSelect, 0);
    driver.SensorWrite(kGroupHold, kHold);
    driver.SensorWrite(kXStart, static_cast<uint16_t>(w.xStart - extra));
    driver.SensorWrite(kXEnd, static_cast<uint16_t>(w.xEnd + extra));
    driver.SensorWrite(kYStart, w.yStart);
    driver.SensorWrite(kYEnd, w.yEnd);
    driver.SensorWrite(kReadMode, static_cast<uint16_t>(w.readMode[variant] | (binned ? kBinBit[variant] : 0)));
    if (variant == 0)
        driver.SensorWrite(kRowAddress, binned ? kRowAddressBinned : kRowAddressPlain);
    driver.SensorWrite(kScalingMode, 0);
    driver.SensorWrite(kScalingFactor, 0x0010);
    driver.SensorWrite(kOutputWidth, static_cast<uint16_t>(w.width + 2 * extra));
    driver.SensorWrite(kOutputHeight, w.height);
    driver.SensorWrite(kFrameLength, w.frameLength);
    driver.SensorWrite(kGroupHold, 0);
}

bool IdentifySensor(FamilyDriver &driver)
{
    // The sensor answers on its register bus only once it is up.
    const uint32_t start = MonotonicMs();
    uint16_t id = 0xFFFF;
    for (;;) {
        driver.SensorRead(wire::kSensorIdRegister, &id);  // a failed read is logged and keeps the value
        if ((id >> 8) == wire::kCmos16SensorId)
            return true;
        if (MonotonicMs() - start > kIdentifyTimeoutMs)
            return false;
        SleepMs(kIdentifyRetryMs);
    }
}

void BringUpAltSensor(FamilyDriver &driver, const AltBringUp &bringUp)
{
    ResetSensorLong(driver);
    WriteAll(driver, kAltSetup);
    SleepMs(30);
    SetupPll(driver, {4, 2, 12, 2, 8, bringUp.pllMultiplier}, bringUp.pllHoldMs);
    bringUp.programWindow(driver);
    driver.SensorWrite(kResetControl, kRestart[1]);
    SleepMs(30);
}

bool InitSensor(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor)
{
    if (!IdentifySensor(driver))
        return false;
    if (Variant(driver) != 0) {
        BringUpAltSensor(driver, {kAltPllMultiplier, sensor.pllHoldMs, ApplyWindow});
        return true;
    }
    ResetSensorLong(driver);
    WriteAll(driver, kStandardSetup);
    // The standard variant's system dividers are the model's.
    SetupPll(driver, {8, sensor.vtSysDivider, 8, sensor.opSysDivider, 4, 128}, sensor.pllHoldMs);
    ApplyWindow(driver);
    driver.SensorWrite(kResetControl, kRestart[0]);
    SleepMs(30);
    return true;
}

void ApplyLineLength(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, uint16_t speed)
{
    const unsigned variant = Variant(driver);
    const unsigned r = RowIndex(driver);
    uint32_t length = speed < kFx2Cmos14Speeds ? sensor.lineLengths[variant][speed][r] : kOtherLineLength;
    if (variant != 0 && driver.mode() == 0 && r != 0)
        length *= 2;
    if (variant != 0) {
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
        SleepMs(20);
    } else {
        driver.SensorWrite(kModeSelect, 0);
        if (sensor.pllMultipliers != nullptr)
            driver.SensorWrite(kPllMultiplier, sensor.pllMultipliers[std::min<unsigned>(speed, kFx2Cmos14Speeds - 1)]);
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
        SleepMs(sensor.lineSettleMs);
        driver.SensorWrite(kModeSelect, kStreaming);
        SleepMs(sensor.streamSettleMs);
    }
    driver.setBaseLineLength(static_cast<int>(length));
    driver.setLastLineLength(static_cast<int>(length));
}

uint32_t ExposureToRows(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, uint32_t us, uint16_t speed)
{
    us = std::clamp(us, kFx2Cmos14ExpoRange[0], kFx2Cmos14ExpoRange[1]);
    const uint64_t clocks = uint64_t{us} * sensor.exposureClocks[Variant(driver)][std::min<unsigned>(speed, kFx2Cmos14Speeds - 1)];
    const int base = driver.baseLineLength();
    // No line length is programmed before the first speed: nothing to count in.
    if (base <= 0)
        return 0;
    uint64_t length = static_cast<uint64_t>(base);
    uint64_t rows = clocks / length;
    // The register holds 16 bits: longer exposures run longer lines instead, back to the base
    // line once an exposure fits.
    while (rows > kMaxIntegrationRows) {
        length *= 2;
        rows = clocks / length;
    }
    if (static_cast<int>(length) != driver.lastLineLength()) {
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
        driver.setLastLineLength(static_cast<int>(length));
    }
    return static_cast<uint32_t>(rows);
}

void WriteExposure(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, uint32_t us, uint16_t speed)
{
    if (driver.baseLineLength() <= 0)
        return;
    driver.SensorWrite(kIntegrationRows, static_cast<uint16_t>(ExposureToRows(driver, sensor, us, speed)));
}

// After a bin/skip change: the window and the speed under standby; the framework then writes
// the exposure.
void ReprogramMode(FamilyDriver &driver)
{
    driver.SensorWrite(kModeSelect, 0);
    SleepMs(10);
    ApplyWindow(driver);
    driver.SetSpeed(driver.speed(), true);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(10);
}

void SwitchResolution(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, bool still)
{
    // A still runs with speed 0's line; the stored speed stays for the return to the preview.
    driver.ProgramSwitchSpeed(still);
    ApplyWindow(driver);
    SleepMs(100);
    if (sensor.switchRestarts)
        driver.SensorWrite(kResetControl, kRestart[Variant(driver)]);
    else
        driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(100);
}

void AfterOpenSpeed(FamilyDriver &driver)
{
    SleepMs(10);
    driver.SensorWrite(kModeSelect, 0);
    SleepMs(10);
    driver.SensorWrite(kModeSelect, kStreaming);
    SleepMs(10);
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    WriteChannelGains(driver, Fx2Cmos14GainCode(gain), Fx2Cmos14GainCode(Fx2Cmos14BlueInput(gain)),
                      Fx2Cmos14GainCode(Fx2Cmos14RedInput(gain)));
}

void StopCamera(FamilyDriver &driver)
{
    ResetSensorLong(driver);
    CloseBoard(driver);
}

}  // namespace fx2cmos14

namespace {

void ReadVariant(FamilyDriver &driver)
{
    static_cast<CEzusbFx2Cmos131072 &>(driver.usb()).ReadVariant();
}

// Only the alternative variant's board may deliver a frame begun under the old window.
bool DropsFrameAfterSwitch(FamilyDriver &driver)
{
    return driver.usb().IsAltTiming();
}

uint32_t TransferLength(unsigned width)
{
    return width == 4096 ? 65536 : 64 * width;
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kFx2Cmos14GainRange, kFx2Cmos14ExpoRange, 4096, 3288);
    std::copy(std::begin(kFx2Cmos14ColorMatrix), std::end(kFx2Cmos14ColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 5;
    defaults.rawLut = kKelvast05RawLut;
    return defaults;
}

}  // namespace

ModelTraits MakeFx2Cmos14Traits(SensorOps ops)
{
    ops.programWindow = fx2cmos14::ApplyWindow;
    ops.setGain = fx2cmos14::SetGain;
    ops.reprogramMode = fx2cmos14::ReprogramMode;
    ops.afterOpenSpeed = fx2cmos14::AfterOpenSpeed;
    ops.stopCamera = fx2cmos14::StopCamera;
    ops.afterDeviceOpen = ReadVariant;
    ops.dropsFrameAfterSwitch = DropsFrameAfterSwitch;
    ops.transferLength = TransferLength;
    ModelTraits traits{eSizeFx2Cmos14::kRows, std::size(eSizeFx2Cmos14::kRows), Defaults(), kIntegrationRows,
                       6000, ops, OpenSequence::SelfCheckThenIdleCycle, kOtherLineLength};
    AsCycledBoard(traits);
    traits.maxSpeed = kFx2Cmos14Speeds - 1;
    return traits;
}

}  // namespace kestrio::drivers::cmos16
