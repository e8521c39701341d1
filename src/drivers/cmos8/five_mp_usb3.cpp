/*
 * Drives the 5.1 MP sensor on the USB3 board through 16-bit register writes. Operations gathers
 * the routines into a SensorOps table, and Traits packs that table, the defaults and the Variant
 * into the ModelTraits the framework runs. Each routine reads the driver's resolution index and
 * mode to pick a kWindows row and its binned or skipped column. It reads the port (USB2 or USB3)
 * to pick blanking and line length, so the window written and the exposure counted come from the
 * same row. The bring-up starts the PLL at a fixed multiplier, ProgramClocks replaces it with the
 * speed's, and each exposure divides by that speed's factor.
 */
#include "drivers/cmos8/five_mp_usb3.h"

#include <algorithm>
#include <iterator>

#include "base/sync_event.h"
#include "drivers/cmos8/five_mp.h"

namespace kestrio::drivers::cmos8::five_mp_usb3 {

// Indexed by speed after clamping to kMaxSpeed, so a larger speed uses the last entry. For
// example, speed 3 writes 58 x 256 + 1 = 0x3A01 to register 0x11.
const uint8_t kMultipliers[7] = {54, 56, 56, 58, 60, 62, 64};
const uint8_t kExposureFactors[7] = {78, 81, 84, 87, 90, 93, 96};

// Fields follow the header's order: rows less one, address modes, USB3 then USB2 blanking, and
// USB3 then USB2 line length, each pair binned then skipped. At the whole resolution both columns
// of every pair are equal.
const WindowRow kWindows[3] = {
    {1921, {0x00, 0x00}, {450, 450}, {2000, 2000}, {3460, 3460}, {6560, 6560}},
    {1919, {0x11, 0x01}, {960, 620}, {1000, 1000}, {3200, 2520}, {3280, 3280}},
    {1919, {0x33, 0x03}, {1600, 600}, {1600, 700}, {3840, 1840}, {3840, 2040}},
};

namespace {

constexpr uint16_t kHeight = 0x03, kWidth = 0x04, kHorizontalBlanking = 0x05, kVerticalBlanking = 0x06;
constexpr uint16_t kRowsHigh = 0x08, kRows = 0x09, kReadoutMode = 0x0A, kRestart = 0x0B, kReset = 0x0D;
constexpr uint16_t kPllControl = 0x10, kPllMultiplier = 0x11, kPllDivider = 0x12;
constexpr uint16_t kReadoutControl = 0x20, kRowMode = 0x22, kColumnMode = 0x23, kStartupControl = 0x49;
constexpr uint16_t kGains[4] = {0x2B, 0x2C, 0x2D, 0x2E};
// Every window is 2560 columns wide; only the rows, address modes and blanking change with
// resolution.
constexpr uint16_t kWidthLess1 = 2559, kVerticalBlankingValue = 34;
constexpr uint16_t kReadoutModeValue = 0x8000, kReadoutControlValue = 0x4040;
// PLL bypassed while it is set, then on; the start-up setting, replaced by the open's speed.
constexpr uint16_t kPllBypass = 0x51, kPllOn = 0x53, kDivider = 7, kStartupMultiplier = 0x4001;
constexpr uint32_t kFrameDeadlineMs = 6000;
// Twenty bits, the most the two row registers hold together.
constexpr uint32_t kRowsMask = 0xFFFFF;
constexpr int kBayerRggb = 1;

const Variant &VariantOf(const FamilyDriver &driver)
{
    // Traits stores the Variant's address in traits.sensor, so the Variant given to Traits must
    // outlive the driver.
    return *static_cast<const Variant *>(driver.traits().sensor);
}

// The window row of the resolution; null for an index the sensor has no window for.
const WindowRow *WindowOf(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index >= 0 && index < 3 ? &kWindows[index] : nullptr;
}

unsigned ModeColumn(const FamilyDriver &driver)
{
    // Any non-zero mode selects the skipped column (1); mode 0 selects the binned one.
    return driver.mode() != 0 ? 1 : 0;
}

void ProgramClocks(FamilyDriver &driver, uint16_t speed)
{
    // Follows the same order as the bring-up: bypass the PLL, set the multiplier and divider, wait
    // 30 ms, then switch it on.
    const uint16_t multiplier = kMultipliers[std::min<uint32_t>(speed, kMaxSpeed)];
    driver.SensorWrite(kPllControl, kPllBypass);
    driver.SensorWrite(kPllMultiplier, static_cast<uint16_t>(multiplier * 256 + 1));
    driver.SensorWrite(kPllDivider, kDivider);
    SleepMs(30);
    driver.SensorWrite(kPllControl, kPllOn);
}

bool InitSensor(FamilyDriver &driver)
{
    // A reset pulse comes first, then the PLL is set while bypassed.
    driver.SensorWrite(kReset, 1);
    SleepMs(30);
    driver.SensorWrite(kReset, 0);
    SleepMs(30);
    driver.SensorWrite(kPllControl, kPllBypass);
    // 0x4001 is 64 x 256 + 1, speed 6's multiplier; it stays until ProgramClocks writes the open's
    // speed.
    driver.SensorWrite(kPllMultiplier, kStartupMultiplier);
    driver.SensorWrite(kPllDivider, kDivider);
    SleepMs(30);
    driver.SensorWrite(kPllControl, kPllOn);
    SleepMs(10);
    driver.SensorWrite(kStartupControl, 0);
    const uint16_t id = driver.usb().ProductId();
    const Variant &variant = VariantOf(driver);
    // An ID of 0 always gets the readout-mode write, so a Variant's 0 entries, meaning none, never
    // exempt a board whose ID reads as 0.
    if (id == 0 || (id != variant.noReadoutModeIds[0] && id != variant.noReadoutModeIds[1]))
        driver.SensorWrite(kReadoutMode, kReadoutModeValue);
    driver.SensorWrite(kReadoutControl, kReadoutControlValue);
    return true;
}

void SetupWindow(FamilyDriver &driver)
{
    const WindowRow *row = WindowOf(driver);
    // An index with no window writes nothing, and the sensor keeps its last window.
    if (row == nullptr)
        return;
    const unsigned m = ModeColumn(driver);
    driver.SensorWrite(kWidth, kWidthLess1);
    driver.SensorWrite(kHeight, row->rowsLess1);
    driver.SensorWrite(kRowMode, row->addressMode[m]);
    driver.SensorWrite(kColumnMode, row->addressMode[m]);
    driver.SensorWrite(kHorizontalBlanking, driver.usb2Port() ? row->blankingUsb2[m] : row->blankingUsb3[m]);
    driver.SensorWrite(kVerticalBlanking, kVerticalBlankingValue);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const WindowRow *row = WindowOf(driver);
    if (row == nullptr)
        return 0;
    const unsigned m = ModeColumn(driver);
    // Returns 0 for an index with no window, which WriteExposure then sends as zero rows.
    return ExposureRows(us, speed, driver.usb2Port() ? row->lineUsb2[m] : row->lineUsb3[m]);
}

// The rows go out whole, bits 16 to 19 first.
void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    // For example, 2,000,000 us at speed 6 (factor 96) over the USB3 skipped 640 x 480 line of
    // 1840 gives 104,347 rows = 0x1979B, so register 0x08 gets 1 and 0x09 gets 0x979B.
    const uint32_t rows = ExposureToRows(driver, us, speed) & kRowsMask;
    driver.SensorWrite(kRowsHigh, static_cast<uint16_t>(rows >> 16));
    driver.SensorWrite(kRows, static_cast<uint16_t>(rows & 0xFFFF));
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    // Blue and red run at 1.41 and 1.42 times green, truncated where a whole product counts as
    // just below it; in integers, so that every platform truncates alike.
    const uint32_t g = gain;
    const uint32_t blue = g == 0 ? 0 : (141 * g - 1) / 100;
    const uint32_t red = g == 0 ? 0 : (142 * g - 1) / 100;
    // At 100 %, green's 12 gives 0x10C, blue's 140 % gives 16 and 0x110, and red's 141 % also
    // gives 16 and 0x110.
    const uint16_t green = GainCode(g);
    // The first and last gain registers both get the green code.
    driver.SensorWrite(kGains[0], green);
    driver.SensorWrite(kGains[1], GainCode(blue));
    driver.SensorWrite(kGains[2], GainCode(red));
    driver.SensorWrite(kGains[3], green);
}

// A still is read at speed 0's clock with the engine's exposure at it; the way back restores the
// stored speed. The new window ends with a restart.
void SwitchResolution(FamilyDriver &driver, bool still)
{
    driver.ProgramSwitchSpeed(still);
    SetupWindow(driver);
    driver.SensorWrite(kRestart, 1);
}

void StopCamera(FamilyDriver &driver)
{
    driver.SetDeviceState(wire::kStateStopped);
    SleepMs(10);
    driver.SensorWrite(kReset, 1);
    SleepMs(30);
    driver.SensorWrite(kReset, 0);
    driver.usb().CloseDevice();
}

SensorOps Operations()
{
    // The window routine also serves the mode change and the step before the open's speed.
    // alignRoi and applyRoi stay at their zero-initialised default.
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = SetupWindow;
    ops.setSensorClock = ProgramClocks;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.reprogramMode = SetupWindow;
    ops.beforeOpenSpeed = SetupWindow;
    ops.switchResolution = SwitchResolution;
    ops.writeExposure = WriteExposure;
    ops.stopCamera = StopCamera;
    return ops;
}

}  // namespace

uint16_t GainCode(uint32_t percent)
{
    // b is 12 per 100 %, truncated: 100 % gives 12 and 0x10C, 300 % gives 36 and 0x124, 600 %
    // gives 72 and 0x140 + 36 = 0x164. Under 67 % (b below 8), or from 1059 % (b above 126), the
    // code falls back to 0x10C, the code for 100 %.
    const uint32_t b = 12 * percent / 100;
    if (b >= 8 && b <= 63)
        return static_cast<uint16_t>(0x100 + b);
    if (b >= 64 && b <= 126)
        return static_cast<uint16_t>(0x140 + b / 2);
    return 0x10C;
}

uint32_t ExposureRows(uint32_t us, uint16_t speed, uint32_t lineLength)
{
    if (lineLength == 0)
        return 0;
    // A zero line (no window) returns 0 before any division. For example, 10,000 us at speed 0
    // (factor 78) over the whole resolution's USB3 line of 3460 gives 780,000 / 3460 = 225 rows,
    // truncated.
    us = std::clamp(us, kExpoRange[0], kExpoRange[1]);
    const uint64_t factor = kExposureFactors[std::min<uint32_t>(speed, kMaxSpeed)];
    return static_cast<uint32_t>(uint64_t{us} * factor / lineLength);
}

ModelTraits Traits(const Variant &variant, const double colorMatrix[9], const int *preGains)
{
    // The holder's full frame is 2560 x 1922, and its raw lookup table is the 5 MP sensor's.
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, 2560, 1922);
    std::copy(colorMatrix, colorMatrix + 9, defaults.colorMatrix);
    defaults.defectTableCount = 5;
    defaults.rawLut = five_mp::kRawLut;
    // Without pre-gains, hasWbPreGain stays as SensorDefaults set it.
    if (preGains != nullptr) {
        defaults.hasWbPreGain = true;
        std::copy(preGains, preGains + 3, defaults.wbPreGain);
    }
    ModelTraits traits{eSize5mpUsb3::kRows, std::size(eSize5mpUsb3::kRows), defaults, kRows, kFrameDeadlineMs,
                       Operations(), OpenSequence::PauseThenSelfCheck};
    traits.maxSpeed = kMaxSpeed;
    traits.bayerOrder = kBayerRggb;
    // Besides its address, the transfer length in lines is the only field Traits reads from the
    // Variant.
    traits.linesPerTransfer = variant.linesPerTransfer;
    // Every read is one frame: the board starts a new one at the switch's restart.
    traits.dropsFrameAfterSwitch = false;
    traits.sensor = &variant;
    return traits;
}

}  // namespace kestrio::drivers::cmos8::five_mp_usb3
