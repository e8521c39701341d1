/*
 * Sensor operations shared by the 5 MP models. Traits fills a SensorOps table with them and stores
 * the model's Variant in traits.sensor, and every operation reads its flags back through
 * VariantOf. The window, clock and exposure steps share state on the Cdtusb5mp board.
 * ProgramWindow, ApplyRoi and ReprogramMode store a horizontal blanking and a line width there,
 * and ExposureToRows counts rows with a line of twice that blanking plus that width. So for colour
 * models a window must be programmed before an exposure is counted. The grey variant uses fixed
 * line lengths from kMonoLineLength and never touches those board fields.
 */
#include "drivers/cmos8/five_mp.h"

#include <algorithm>
#include <iterator>

#include "camera/settings_holder.h"
#include "base/sync_event.h"

namespace kestrio::drivers::cmos8::five_mp {

// Indexed by an 8-bit sample value; Defaults hands it to the colour models only, as their raw
// lookup table.
const uint8_t kRawLut[256] = {
      0,   0,   1,   1,   2,   2,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,
     15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  31,
     32,  33,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
     49,  51,  52,  53,  54,  56,  57,  58,  59,  60,  61,  62,  62,  63,  64,  65,
     66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  80,  81,  82,
     83,  84,  85,  87,  88,  89,  90,  91,  92,  93,  94,  94,  95,  96,  97,  98,
     99, 100, 101, 102, 102, 103, 104, 105, 106, 107, 108, 109, 109, 110, 111, 112,
    113, 114, 115, 116, 118, 119, 120, 121, 122, 123, 125, 126, 127, 128, 129, 130,
    131, 133, 134, 135, 136, 137, 138, 140, 141, 142, 143, 144, 145, 146, 146, 147,
    148, 149, 150, 151, 151, 152, 153, 154, 155, 156, 156, 157, 158, 159, 160, 161,
    162, 162, 163, 164, 165, 166, 167, 167, 168, 169, 170, 171, 172, 172, 173, 174,
    175, 176, 177, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189,
    190, 191, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206,
    207, 208, 209, 210, 211, 212, 213, 214, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// Indexed by ResolutionOf and by whether the mode is non-zero. At resolution 0 both entries are
// equal, so the mode changes nothing there; at 1 and 2 the second entry has its own address mode
// and a shorter blanking, e.g. 0x11 with 1860 against 0x01 with 640.
const WindowRow kWindows[3][2] = {
    {{54, 16, 1943, 2591, 0x00, 468}, {54, 16, 1943, 2591, 0x00, 468}},
    {{66, 32, 1919, 2559, 0x11, 1860}, {66, 32, 1919, 2559, 0x01, 640}},
    {{66, 32, 1919, 2559, 0x33, 1680}, {66, 32, 1919, 2559, 0x03, 500}},
};

// ProgramClock reads this, by resolution and speed, when clockBySpeed is false; each multiplier is
// written as multiplier * 256 + 1.
const PllSetting kPllByResolution[3][7] = {
    {{24, 23}, {28, 23}, {16, 11}, {18, 11}, {21, 11}, {24, 11}, {20, 7}},
    {{28, 23}, {30, 23}, {20, 11}, {22, 11}, {24, 11}, {28, 11}, {28, 7}},
    {{28, 23}, {30, 23}, {22, 11}, {24, 11}, {26, 11}, {30, 11}, {30, 7}},
};
// Read instead when clockBySpeed is set, so the PLL depends on the speed alone.
const PllSetting kPllBySpeed[7] = {{24, 11}, {20, 7}, {24, 8}, {24, 7}, {20, 5}, {28, 7}, {16, 3}};

// ExposureToRows picks from these with the same flag and indices that ProgramClock uses for the
// PLL, so an entry here must stay paired with the same position in the PLL tables.
const uint8_t kPixelClockByResolution[3][7] = {
    {12, 14, 16, 18, 21, 24, 30},
    {14, 15, 20, 22, 24, 28, 42},
    {14, 15, 22, 24, 26, 30, 45},
};
const uint8_t kPixelClockBySpeed[7] = {24, 30, 32, 36, 40, 42, 48};

// Grey line lengths by resolution and mode. The full-resolution 3528 equals the colour line there,
// 2 * 468 + 2592.
const uint16_t kMonoLineLength[3][2] = {{3528, 3528}, {5016, 2544}, {4008, 1648}};

namespace {

constexpr uint16_t kFirstRow = 0x01, kFirstColumn = 0x02, kHeight = 0x03, kWidth = 0x04;
constexpr uint16_t kHorizontalBlanking = 0x05, kVerticalBlanking = 0x06;
constexpr uint16_t kRowsHigh = 0x08, kRows = 0x09, kRestart = 0x0B, kReset = 0x0D;
constexpr uint16_t kPllControl = 0x10, kPllMultiplier = 0x11, kPllDivider = 0x12;
constexpr uint16_t kReadoutControl = 0x20, kRowMode = 0x22, kColumnMode = 0x23, kStartupControl = 0x49;
constexpr uint16_t kGains[4] = {0x2B, 0x2C, 0x2D, 0x2E};
// Written only by variants with verticalBlanking set.
constexpr uint16_t kVerticalBlankingValue = 48;
// Written once at start-up, only by variants with readoutControl set.
constexpr uint16_t kReadoutControlValue = 0x4040;
// PLL off (bypassed) while it is set, then on.
constexpr uint16_t kPllBypass = 0x51, kPllOn = 0x53;
// The start-up PLL setting, replaced by the open's speed right after.
constexpr uint16_t kStartupMultiplier = 0x1001, kStartupDivider = 3;
constexpr uint32_t kFrameDeadlineMs = 6000;
// 82944 is 32 lines of 2592, where every other width takes 64 lines.
constexpr uint32_t kFullWidthTransfer = 82944;
constexpr uint32_t kLinesPerTransfer = 64;
// Cap on the row count, so that it fits the single 16-bit register WriteExposure fills.
constexpr uint16_t kMaxRows = 0xFFFF;

const Variant &VariantOf(const FamilyDriver &driver)
{
    // Casts back the pointer Traits stored, so the Variant given to Traits must outlive the
    // traits.
    return *static_cast<const Variant *>(driver.traits().sensor);
}

Cdtusb5mp &Board(FamilyDriver &driver)
{
    // The driver's board must be a Cdtusb5mp, since the blanking and line width the exposure uses
    // live there.
    return static_cast<Cdtusb5mp &>(driver.usb());
}

unsigned ResolutionOf(const FamilyDriver &driver)
{
    // Any index other than 1 or 2, negative or too large included, is treated as resolution 0,
    // which keeps every table lookup in range.
    const int index = driver.resolutionIndex();
    return index == 1 || index == 2 ? static_cast<unsigned>(index) : 0;
}

const WindowRow &WindowOf(const FamilyDriver &driver)
{
    return kWindows[ResolutionOf(driver)][driver.mode() != 0 ? 1 : 0];
}

void ProgramClock(FamilyDriver &driver, uint16_t speed)
{
    uint16_t multiplier = kStartupMultiplier, divider = kStartupDivider;
    // A speed above kMaxSpeed keeps the start-up PLL setting rather than indexing past the tables.
    if (speed <= kMaxSpeed) {
        const PllSetting pll =
            VariantOf(driver).clockBySpeed ? kPllBySpeed[speed] : kPllByResolution[ResolutionOf(driver)][speed];
        // Example: kPllBySpeed[0], {24, 11}, gives multiplier 24 * 256 + 1 = 6145 and divider 11.
        multiplier = static_cast<uint16_t>(pll.multiplier * 256 + 1);
        divider = pll.divider;
    }
    // The PLL is bypassed while its multiplier and divider change, and is switched on only after a
    // 30 ms wait.
    driver.SensorWrite(kPllControl, kPllBypass);
    driver.SensorWrite(kPllMultiplier, multiplier);
    driver.SensorWrite(kPllDivider, divider);
    SleepMs(30);
    driver.SensorWrite(kPllControl, kPllOn);
}

bool InitSensor(FamilyDriver &driver)
{
    // A reset pulse with 30 ms waits, then the same bypass, write, wait and enable sequence as
    // ProgramClock.
    driver.SensorWrite(kReset, 1);
    SleepMs(30);
    driver.SensorWrite(kReset, 0);
    SleepMs(30);
    driver.SensorWrite(kPllControl, kPllBypass);
    driver.SensorWrite(kPllMultiplier, kStartupMultiplier);
    driver.SensorWrite(kPllDivider, kStartupDivider);
    SleepMs(30);
    driver.SensorWrite(kPllControl, kPllOn);
    SleepMs(10);
    driver.SensorWrite(kStartupControl, 0);
    // Only the readout-control variants write register 0x20.
    if (VariantOf(driver).readoutControl)
        driver.SensorWrite(kReadoutControl, kReadoutControlValue);
    // Always reports success.
    return true;
}

// The window of the resolution and mode. The colour models keep its blanking and width for the
// exposure; the grey camera writes the width before the height and keeps nothing.
void ProgramWindow(FamilyDriver &driver)
{
    const WindowRow &row = WindowOf(driver);
    driver.SensorWrite(kFirstRow, row.firstRow);
    driver.SensorWrite(kFirstColumn, row.firstColumn);
    if (VariantOf(driver).mono) {
        driver.SensorWrite(kWidth, row.widthLess1);
        driver.SensorWrite(kHeight, row.heightLess1);
    } else {
        Board(driver).blanking = row.blanking;
        driver.SensorWrite(kHeight, row.heightLess1);
        driver.SensorWrite(kWidth, row.widthLess1);
    }
    driver.SensorWrite(kRowMode, row.addressMode);
    driver.SensorWrite(kColumnMode, row.addressMode);
    driver.SensorWrite(kHorizontalBlanking, row.blanking);
    if (VariantOf(driver).verticalBlanking)
        driver.SensorWrite(kVerticalBlanking, kVerticalBlankingValue);
    // The stored width is the resolution's output width, so at resolution 0 the line becomes 2 *
    // 468 + 2592 = 3528.
    if (!VariantOf(driver).mono)
        Board(driver).lineWidth = driver.traits().resolutions[ResolutionOf(driver)].width;
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const Variant &variant = VariantOf(driver);
    const unsigned resolution = ResolutionOf(driver);
    // The speed is capped at kMaxSpeed before it indexes the clock tables.
    const unsigned s = std::min<unsigned>(speed, kMaxSpeed);
    const uint32_t clock = variant.clockBySpeed ? kPixelClockBySpeed[s] : kPixelClockByResolution[resolution][s];
    uint32_t line;
    if (variant.mono)
        line = kMonoLineLength[resolution][driver.mode() != 0 ? 1 : 0];
    else
        line = static_cast<uint32_t>(std::max(0, 2 * Board(driver).blanking.load() + Board(driver).lineWidth.load()));
    return Rows(us, clock, line);
}

void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint32_t rows = ExposureToRows(driver, us, speed);
    // No line programmed yet (no window before the first open): nothing to count rows of.
    if (rows == 0)
        return;
    // Rows never exceeds 0xFFFF, so the high register is always 0 and the whole count fits the low
    // one.
    driver.SensorWrite(kRowsHigh, 0);
    driver.SensorWrite(kRows, static_cast<uint16_t>(rows));
}

// Blue and red run at 1.41 and 1.42 times the green gain, truncated, a whole product one lower.
uint32_t Scaled(uint32_t percent, uint32_t hundredths)
{
    // Zero stays zero instead of wrapping on the minus one. Example: 200 percent at 141 gives
    // (28200 - 1) / 100 = 281.
    return percent == 0 ? 0 : (hundredths * percent - 1) / 100;
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = GainCode(percent);
    // The grey camera writes the same code to all four gain registers.
    if (VariantOf(driver).mono) {
        for (uint16_t reg : kGains)
            driver.SensorWrite(reg, code);
        return;
    }
    // Example: 200 percent gives code 0x118 here and in kGains[3], and 0x121 for both scaled
    // registers, which come from 281 and 283 percent.
    driver.SensorWrite(kGains[0], code);
    driver.SensorWrite(kGains[1], GainCode(Scaled(percent, 141)));
    driver.SensorWrite(kGains[2], GainCode(Scaled(percent, 142)));
    driver.SensorWrite(kGains[3], code);
}

// A bin/skip change between two frames: the colour models change the address modes and the
// blanking only; the grey camera programs its whole window again, the region in force included,
// so that the frames keep the size the read expects.
void ReprogramMode(FamilyDriver &driver);
void ApplyRoi(FamilyDriver &driver, const RECT &window);

void ReprogramMode(FamilyDriver &driver)
{
    if (VariantOf(driver).mono) {
        // An all-zero applied region means none is set, so the plain window is programmed;
        // otherwise the region is written again with the new mode's table row.
        const RECT region = driver.appliedRoi();
        if (region.left == 0 && region.top == 0 && region.right == 0 && region.bottom == 0)
            ProgramWindow(driver);
        else
            ApplyRoi(driver, region);
        return;
    }
    const unsigned resolution = ResolutionOf(driver);
    uint16_t mode = 0;
    int blanking = Board(driver).blanking;
    // At resolution 0 the address mode is 0 and the stored blanking is kept; other resolutions
    // take the new mode's table row.
    if (resolution != 0) {
        const WindowRow &row = WindowOf(driver);
        mode = row.addressMode;
        blanking = row.blanking;
    }
    Board(driver).blanking = blanking;
    driver.SensorWrite(kRowMode, mode);
    driver.SensorWrite(kColumnMode, mode);
    driver.SensorWrite(kHorizontalBlanking, static_cast<uint16_t>(blanking));
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // The grey camera's window follows the clock; the colour models' exposure counts with the
    // new window's line, so it comes first.
    if (VariantOf(driver).mono) {
        driver.ProgramSwitchSpeed(still);
        ProgramWindow(driver);
    } else {
        ProgramWindow(driver);
        driver.ProgramSwitchSpeed(still);
    }
    // A single restart follows both the window and the speed, whichever order they were written
    // in.
    driver.SensorWrite(kRestart, 1);
}

void StopCamera(FamilyDriver &driver)
{
    // A reset pulse held for 10 ms, then the board closes.
    driver.SensorWrite(kReset, 1);
    SleepMs(10);
    driver.SensorWrite(kReset, 0);
    CloseBoard(driver);
}

RECT Align(const FamilyDriver &driver, const RECT &requested)
{
    return AlignRoi(driver.resolutionIndex(), requested);
}

void ApplyRoi(FamilyDriver &driver, const RECT &window)
{
    const unsigned resolution = ResolutionOf(driver);
    const ResolutionRow &size = driver.traits().resolutions[resolution];
    const Variant &variant = VariantOf(driver);
    // An all-zero rectangle stands for the whole frame at this resolution.
    const bool whole = window.left == 0 && window.top == 0 && window.right == 0 && window.bottom == 0;
    const int32_t width = whole ? size.width : window.right - window.left;
    const int32_t height = whole ? size.height : window.bottom - window.top;
    const int32_t top = whole ? 0 : window.top;
    // The grey camera's sensor is mirrored: its window's columns count from the frame's right.
    const int32_t column = whole ? 0 : variant.mono ? size.width - window.right : window.left;
    // f scales output coordinates to sensor coordinates, offset by the table's first row and
    // column. With f = 2 at resolution 1, left 100 becomes column 2 * 100 + 32 = 232 and width 640
    // becomes 1279.
    const int32_t f = static_cast<int32_t>(size.ratioNum);
    const WindowRow &row = WindowOf(driver);
    driver.SensorWrite(kFirstRow, static_cast<uint16_t>(top * f + row.firstRow));
    driver.SensorWrite(kFirstColumn, static_cast<uint16_t>(column * f + row.firstColumn));
    // For the whole frame at resolution 0 this writes 1944 - 1 = 1943, the table's own height.
    driver.SensorWrite(kHeight, static_cast<uint16_t>(height * f - 1));
    driver.SensorWrite(kWidth, static_cast<uint16_t>(width * f - 1));
    driver.SensorWrite(kRowMode, row.addressMode);
    driver.SensorWrite(kColumnMode, row.addressMode);
    if (variant.mono) {
        // Fixed line lengths: the exposure does not follow the window.
        driver.SensorWrite(kHorizontalBlanking, row.blanking);
        return;
    }
    // The second board keeps the blanking last chosen; the reference takes the table's.
    const int blanking = variant.verticalBlanking ? Board(driver).blanking.load() : row.blanking;
    Board(driver).blanking = blanking;
    driver.SensorWrite(kHorizontalBlanking, static_cast<uint16_t>(blanking));
    if (variant.verticalBlanking)
        driver.SensorWrite(kVerticalBlanking, kVerticalBlankingValue);
    // The row time follows the window's width.
    Board(driver).lineWidth = width;
    // Asks the settings to update the exposure, so its rows are counted with the new line.
    driver.Settings().UpdateExposure(true);
}

uint32_t TransferLength(unsigned width)
{
    // Example: width 1280 gives 1280 * 64 = 81920.
    return width == 2592 ? kFullWidthTransfer : width * kLinesPerTransfer;
}

HolderDefaults Defaults(const Variant &variant)
{
    // Defaults for the gain and exposure ranges and the full 2592 x 1944 frame, with five defect
    // tables chosen by mode.
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, 2592, 1944);
    defaults.defectTableCount = 5;
    defaults.defectTablesByMode = true;
    // The grey camera gets kNoColorMatrix, no colour, no colour-matrix or output-tone controls and
    // no raw table.
    if (variant.mono) {
        std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
        defaults.colour = false;
        defaults.handsColorMatrix = false;
        defaults.handsOutputTone = false;
    } else {
        std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
        defaults.rawLut = kRawLut;
    }
    return defaults;
}

}  // namespace

uint16_t GainCode(uint32_t percent)
{
    // b is twelve hundredths of the percent, truncated. 8..63 map to 0x100 + b and 64..119 to
    // 0x140 + b / 2, e.g. 600 percent gives b = 72 and 0x164. Anything else, below 67 percent or
    // from 1000 up, gives 0x10C, the code for 100 percent.
    const uint32_t b = 12 * percent / 100;
    if (b >= 8 && b <= 63)
        return static_cast<uint16_t>(0x100 + b);
    if (b >= 64 && b <= 119)
        return static_cast<uint16_t>(0x140 + b / 2);
    return 0x10C;
}

uint32_t Rows(uint32_t us, uint32_t pixelClock, uint32_t line)
{
    // A zero line means no window yet, and the 0 returned here tells WriteExposure to skip.
    if (line == 0)
        return 0;
    const uint64_t t = std::clamp(us, kExpoRange[0], kExpoRange[1]);
    const uint64_t rows = (pixelClock * t + line / 2) / line;
    return static_cast<uint32_t>(std::min<uint64_t>(rows, kMaxRows));
}

RECT AlignRoi(int resolution, const RECT &requested)
{
    // Columns align to 2, 4 or 8 at resolutions 0, 1 and 2 (2 for any other index) and rows always
    // to 2. For non-negative coordinates each edge moves outward, e.g. at resolution 1 {5, 3, 101,
    // 51} becomes {4, 2, 104, 52}.
    const int32_t unit = resolution == 1 ? 4 : resolution == 2 ? 8 : 2;
    RECT r = requested;
    if (r.top % 2 != 0)
        r.top -= 1;
    if (r.bottom % 2 != 0)
        r.bottom += 1;
    if (r.left % unit != 0)
        r.left -= r.left % unit;
    if (r.right % unit != 0)
        r.right += unit - r.right % unit;
    return r;
}

ModelTraits Traits(const Variant &variant, int bayerOrder)
{
    // One table serves every variant, because each operation reads its flags from the Variant at
    // call time.
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramWindow;
    ops.setSensorClock = ProgramClock;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.writeExposure = WriteExposure;
    ops.reprogramMode = ReprogramMode;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.transferLength = TransferLength;
    // The window of the resolution before the open's speed: the exposure counts with its line.
    ops.beforeOpenSpeed = ProgramWindow;
    ops.alignRoi = Align;
    ops.applyRoi = ApplyRoi;
    ModelTraits traits{eSize5mp::kRows, std::size(eSize5mp::kRows), Defaults(variant), kRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.maxSpeed = kMaxSpeed;
    traits.dropsFrameAfterSwitch = false;
    traits.bayerOrder = bayerOrder;
    // Only the address is kept, so the Variant must outlive the traits, as the models'
    // namespace-scope constants do.
    traits.sensor = &variant;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace kestrio::drivers::cmos8::five_mp
