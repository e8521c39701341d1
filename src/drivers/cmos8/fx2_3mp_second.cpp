/*
 * Drives the 3 MP sensor of the second FX2 board in two set-ups. Traits builds the general models:
 * AlignRoi aligns their region, and ApplyRegion writes its window on the read thread.
 * CentredTraits builds the centred model, with a fixed 1600 x 1200 window and an 800 x 600 crop at
 * resolution 1. The general models keep the last horizontal blanking and window width in the
 * driver's WindowTiming, and Rows derives each exposure's line from them, so a window must be
 * applied before its exposure counts right. The centred model instead takes its line divisors from
 * a table by speed, resolution and crop.
 */
#include "drivers/cmos8/fx2_3mp_second.h"

#include <algorithm>
#include <iterator>

#include "camera/settings_holder.h"
#include "base/sync_event.h"

namespace kestrio::drivers::cmos8::fx2_3mp_second {

// Has 256 entries, one per 8-bit value, and is given to every model's defaults as the raw lookup
// table.
const uint8_t kRawLut[256] = {
      0,   0,   1,   1,   2,   2,   4,   5,   6,   8,   9,  10,  11,  12,  13,  14,
     15,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  31,  32,
     33,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,
     51,  52,  53,  54,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,
     67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  81,  82,  83,
     84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  98,
     99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 129, 130, 131,
    132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147,
    148, 149, 150, 150, 151, 152, 153, 154, 155, 156, 157, 158, 158, 159, 160, 161,
    162, 163, 164, 165, 165, 166, 167, 168, 169, 170, 171, 172, 173, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// By resolution, what WriteWindow maps a region through: a factor from output to sensor pixels,
// the sensor's first row and column, and the address mode of rows and columns.
const Geometry kGeometry[3] = {{1, 20, 32, 0x00}, {2, 20, 32, 0x11}, {3, 22, 36, 0x22}};

// By speed: the clock value and, by resolution, horizontal then vertical blanking. Speed 0 runs
// 0x8002 (the quarter clock), speeds 1 and 2 run 0x8001, and speeds 3 to 5 run 0x8000 (full). This
// matches Rows, which counts speed 0's line four times and the line of speeds 1 and 2 twice.
const Timing kTimings[6] = {
    {0x8002, {{153, 100}, {281, 100}, {257, 60}}}, {0x8001, {{353, 150}, {181, 100}, {357, 50}}},
    {0x8001, {{153, 100}, {81, 50}, {257, 40}}},   {0x8000, {{553, 200}, {281, 150}, {457, 60}}},
    {0x8000, {{353, 150}, {181, 100}, {357, 50}}}, {0x8000, {{153, 100}, {81, 50}, {257, 40}}},
};

// The still's horizontal and vertical blanking at the quarter clock, by resolution.
const StillTiming kStillTimings[3] = {{899, 100}, {349, 150}, {349, 150}};

// The centred model's line divisors by speed, in three columns: the whole resolution, binned
// resolution 1, and its 800 x 600 crop. Any other resolution uses the first column of speed
// kMaxSpeed's row.
const uint16_t kCentredDivisors[6][3] = {
    {9400, 7600, 6200}, {4700, 3800, 3100}, {4300, 3400, 2700},
    {2350, 1900, 1550}, {2150, 1700, 1350}, {2050, 1600, 1250},
};

// By speed: the clock, and the horizontal blanking at resolutions 0 and 1.
const CentredTiming kCentredTimings[6] = {
    {0x8002, {381, 405}}, {0x8001, {381, 405}}, {0x8001, {181, 205}},
    {0x8000, {381, 405}}, {0x8000, {181, 205}}, {0x8000, {81, 105}},
};

namespace {

constexpr uint16_t kFirstRow = 0x01, kFirstColumn = 0x02, kHeight = 0x03, kWidth = 0x04;
constexpr uint16_t kHorizontalBlanking = 0x05, kVerticalBlanking = 0x06, kTrigger = 0x07, kRows = 0x09;
constexpr uint16_t kClock = 0x0A, kRestart = 0x0B, kReset = 0x0D, kReadMode = 0x1E, kReadMode2 = 0x20;
constexpr uint16_t kRowMode = 0x22, kColumnMode = 0x23, kStartup49 = 0x49, kStartup4E = 0x4E;
constexpr uint16_t kGains[4] = {0x2B, 0x2C, 0x2D, 0x2E};
constexpr uint16_t kFullClock = 0x8000, kQuarterClock = 0x8002;
constexpr uint16_t kVideoReadMode = 0x8040, kTriggerReadMode = 0x8740;
constexpr uint32_t kClocksPerUs = 48;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kLinesPerTransfer = 64;
constexpr uint32_t kMaxRows = 0xFFFF;

// The line's constant part and its shortest length, by resolution.
struct LineRule {
    uint32_t extra, minimum;
};
// Rows adds extra to the blanking plus the width and takes at least minimum; the last rule also
// serves any index other than 0 and 1.
constexpr LineRule kLineRules[3] = {{369, 647}, {695, 1305}, {1013, 1947}};

// Dervale02's window in the array and its crop's size.
constexpr uint16_t kCentredFirstRow = 188, kCentredFirstColumn = 256, kCentredRows = 1200, kCentredColumns = 1600;
// The crop uses the centred window's first row and column as its base and moves from there by the
// crop's x and y.
constexpr uint16_t kCropRows = 600, kCropColumns = 800, kCentredVerticalBlanking = 100;

const Variant &VariantOf(const FamilyDriver &driver)
{
    return *static_cast<const Variant *>(driver.traits().sensor);
}

// A dynamic_cast to a reference throws std::bad_cast when the driver does not derive from
// WindowTiming. ExposureToRows, ApplyRegion and StillWindow all rely on it.
WindowTiming &TimingOf(FamilyDriver &driver)
{
    return dynamic_cast<WindowTiming &>(driver);
}

CropMode &CropOf(FamilyDriver &driver)
{
    // Likewise, CentredWindow and CentredExposureToRows need the driver to derive from CropMode.
    return dynamic_cast<CropMode &>(driver);
}

unsigned ResolutionOf(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    // An index out of range falls back to resolution 2.
    return index >= 0 && index < 3 ? static_cast<unsigned>(index) : 2;
}

uint32_t RoundedRows(uint32_t us, uint32_t divisor, const uint32_t range[3])
{
    us = std::clamp(us, range[0], range[1]);
    // The time is held in the range, scaled to clocks at 48 per microsecond, then divided to the
    // nearest row; adding divisor / 2 rounds halves up.
    const uint64_t rows = (uint64_t{us} * kClocksPerUs + divisor / 2) / divisor;
    // Never written as its low bits: an exposure past the register's reach is held at it.
    return static_cast<uint32_t>(std::min<uint64_t>(rows, kMaxRows));
}

// The bring-up; the pauses are Dervale02's longer ones when pauseMs says so.
void BringUp(FamilyDriver &driver, uint16_t readMode, uint32_t pauseMs)
{
    // The clock goes to full before the reset. Afterwards the first row and column start at 21 and
    // 33 until a window is written.
    driver.SensorWrite(kClock, kFullClock);
    driver.SensorWrite(kReset, 1);
    SleepMs(pauseMs);
    driver.SensorWrite(kReset, 0);
    SleepMs(pauseMs);
    driver.SensorWrite(kFirstRow, 21);
    driver.SensorWrite(kFirstColumn, 33);
    driver.SensorWrite(kReadMode2, 0);
    driver.SensorWrite(kReadMode, readMode);
    driver.SensorWrite(kStartup4E, 0x30);
    driver.SensorWrite(kStartup49, 0);
}

bool InitSensor(FamilyDriver &driver)
{
    // The trigger read mode needs both the variant's support and a non-zero trigger mode;
    // otherwise the video read mode is used.
    const bool trigger = VariantOf(driver).triggerReadMode && driver.TriggerMode() != 0;
    BringUp(driver, trigger ? kTriggerReadMode : kVideoReadMode, 10);
    return true;
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = GainCode(percent);
    // All four gain registers get one code, unscaled per channel.
    for (uint16_t reg : kGains)
        driver.SensorWrite(reg, code);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    WindowTiming &timing = TimingOf(driver);
    // Uses the blanking and width stored by the last window step, so the line follows the current
    // region.
    return Rows(us, speed, driver.resolutionIndex(), timing.blanking, timing.lineWidth);
}

void WriteWindow(FamilyDriver &driver, const Geometry &g, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // Region coordinates in output pixels become sensor ones. For example, with a factor of 2 and
    // a first row of 20, a top of 100 starts at sensor row 220, and a height of 480 writes 959.
    driver.SensorWrite(kFirstRow, static_cast<uint16_t>(g.factor * y + g.firstRow));
    driver.SensorWrite(kFirstColumn, static_cast<uint16_t>(g.factor * x + g.firstColumn));
    driver.SensorWrite(kHeight, static_cast<uint16_t>(g.factor * height - 1));
    driver.SensorWrite(kWidth, static_cast<uint16_t>(g.factor * width - 1));
    driver.SensorWrite(kRowMode, g.addressMode);
    driver.SensorWrite(kColumnMode, g.addressMode);
}

RECT AlignRegion(const FamilyDriver &driver, const RECT &requested)
{
    return AlignRoi(driver.resolutionIndex(), requested, VariantOf(driver).columnMultiples);
}

// The window of a region (all zero: the whole resolution), the clock and blanking of the
// speed, and the exposure over the new line.
void ApplyRegion(FamilyDriver &driver, const RECT &window)
{
    const unsigned r = ResolutionOf(driver);
    const ResolutionRow &size = driver.traits().resolutions[r];
    RECT w = window;
    // All four edges zero means no region, and the window covers the whole resolution.
    if (w.left == 0 && w.top == 0 && w.right == 0 && w.bottom == 0) {
        w.right = size.width;
        w.bottom = size.height;
    }
    const uint32_t width = static_cast<uint32_t>(w.right - w.left), height = static_cast<uint32_t>(w.bottom - w.top);
    WriteWindow(driver, kGeometry[r], static_cast<uint32_t>(w.left), static_cast<uint32_t>(w.top), width, height);
    // The speed is held within the table before it is read.
    const Timing &timing = kTimings[std::min<uint32_t>(driver.speed(), kMaxSpeed)];
    driver.SensorWrite(kClock, timing.clock);
    driver.SensorWrite(kHorizontalBlanking, timing.blanking[r][0]);
    driver.SensorWrite(kVerticalBlanking, timing.blanking[r][1]);
    // The blanking and width are stored before UpdateExposure, so an exposure recomputed there
    // counts the new line.
    WindowTiming &kept = TimingOf(driver);
    kept.blanking = timing.blanking[r][0];
    kept.lineWidth = static_cast<uint16_t>(width);
    driver.Settings().UpdateExposure(true);
}

// A still's whole resolution at quarter clock.
void StillWindow(FamilyDriver &driver)
{
    const unsigned r = ResolutionOf(driver);
    const ResolutionRow &size = driver.traits().resolutions[r];
    // Also the general models' programWindow routine. The stored width becomes the resolution's,
    // so a later exposure counts the still's line.
    WriteWindow(driver, kGeometry[r], 0, 0, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    driver.SensorWrite(kClock, kQuarterClock);
    driver.SensorWrite(kHorizontalBlanking, kStillTimings[r].horizontalBlanking);
    driver.SensorWrite(kVerticalBlanking, kStillTimings[r].verticalBlanking);
    WindowTiming &kept = TimingOf(driver);
    kept.blanking = kStillTimings[r].horizontalBlanking;
    kept.lineWidth = static_cast<uint16_t>(size.width);
}

// The engine's exposure time, when it has one.
bool EngineExpoTime(FamilyDriver &driver, uint32_t *us)
{
    // True only when the engine's call returns non-zero.
    return driver.Settings().Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, us) != 0;
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // For a still, the quarter-clock window goes out first. After 5 ms the engine's exposure is
    // written at speed 0, whose line Rows counts four times, and the restart begins the frame.
    // Without an engine time, the previous exposure stays.
    if (still) {
        StillWindow(driver);
        SleepMs(5);
        uint32_t us = 0;
        if (EngineExpoTime(driver, &us))
            driver.WriteExposure(us, 0);  // read at quarter clock: speed 0's line
        driver.SensorWrite(kRestart, 1);
    } else {
        // The preview's window, with its region, comes from the read thread's next window step.
        driver.usb().MarkRoiChanged();
    }
    // Both paths wait 20 ms before returning.
    SleepMs(20);
}

// Nothing to program here: the window step of the read thread (or of the open) takes the speed.
void NoClock(FamilyDriver &, uint16_t) {}

void StopCamera(FamilyDriver &driver)
{
    // The reset is not released before CloseBoard.
    driver.SensorWrite(kReset, 1);
    CloseBoard(driver);
}

uint32_t ChunkWithin64k(unsigned width)
{
    // Transfers never longer than the board's 65,536-byte buffers: fewer lines at full width.
    const uint32_t lines = width == 0 ? kLinesPerTransfer : std::min<uint32_t>(kLinesPerTransfer, 65536 / width);
    return width * lines;
}

uint32_t Chunk64Lines(unsigned width)
{
    // Uncapped: width 2048 gives 131,072 bytes, so Traits picks this only for buffers of at least
    // 131,072 bytes.
    return width * kLinesPerTransfer;
}

HolderDefaults Defaults(const uint16_t gainRange[3], const uint32_t expoRange[3], const ResolutionRow &full,
                        const double colorMatrix[9], unsigned defectTables)
{
    HolderDefaults defaults = SensorDefaults(gainRange, expoRange, static_cast<unsigned>(full.width),
                                             static_cast<unsigned>(full.height));
    // The auto-exposure gain limit is the top of the gain range, and the defect tables are not
    // kept per mode.
    defaults.aeGainLimit = gainRange[1];
    std::copy(colorMatrix, colorMatrix + 9, defaults.colorMatrix);
    defaults.defectTableCount = defectTables;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    // White-balance pre-gains are always on, taken from kPreGains.
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    defaults.rawLut = kRawLut;
    return defaults;
}

// --- Dervale02 ---------------------------------------------------------------------------

bool CentredInitSensor(FamilyDriver &driver)
{
    // Uses the same bring-up with 30 ms pauses and never the trigger read mode.
    BringUp(driver, kVideoReadMode, 30);
    return true;
}

void CentredWindow(FamilyDriver &driver)
{
    // Every resolution starts from the 1600 x 1200 window at row 188, column 256. Index 0 is
    // unbinned and index 1 without the crop uses address mode 0x11. Index 1 with the crop is
    // unbinned over an 800 x 600 window moved by the crop's x and y. At any other index the
    // address modes are left as they were.
    driver.SensorWrite(kFirstRow, kCentredFirstRow);
    driver.SensorWrite(kFirstColumn, kCentredFirstColumn);
    driver.SensorWrite(kHeight, kCentredRows - 1);
    driver.SensorWrite(kWidth, kCentredColumns - 1);
    const int index = driver.resolutionIndex();
    if (index == 0) {
        driver.SensorWrite(kRowMode, 0);
        driver.SensorWrite(kColumnMode, 0);
    } else if (index == 1) {
        const CropMode &crop = CropOf(driver);
        if (crop.on == 0) {
            driver.SensorWrite(kRowMode, 0x11);
            driver.SensorWrite(kColumnMode, 0x11);
        } else {
            driver.SensorWrite(kRowMode, 0);
            driver.SensorWrite(kColumnMode, 0);
            driver.SensorWrite(kFirstRow, static_cast<uint16_t>(kCentredFirstRow + crop.y));
            driver.SensorWrite(kFirstColumn, static_cast<uint16_t>(kCentredFirstColumn + crop.x));
            driver.SensorWrite(kHeight, kCropRows - 1);
            driver.SensorWrite(kWidth, kCropColumns - 1);
        }
    }
}

void CentredSpeed(FamilyDriver &driver, uint16_t speed)
{
    // A speed above kMaxSpeed writes nothing, not even the clock.
    if (speed > kMaxSpeed)
        return;
    const CentredTiming &timing = kCentredTimings[speed];
    const int index = driver.resolutionIndex();
    // Blankings are written only at indices 0 and 1; the clock at every index.
    if (index == 0 || index == 1) {
        driver.SensorWrite(kHorizontalBlanking, timing.blanking[index]);
        driver.SensorWrite(kVerticalBlanking, kCentredVerticalBlanking);
    }
    driver.SensorWrite(kClock, timing.clock);
}

uint32_t CentredExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const uint16_t *divisors = kCentredDivisors[std::min<uint32_t>(speed, kMaxSpeed)];
    const int index = driver.resolutionIndex();
    // For example, speed 3 at index 1 divides by 1550 with the crop and by 1900 without it. For
    // 10,000 us within the range with the crop, that gives (480,000 + 775) / 1550 = 310 rows.
    const uint32_t divisor = index == 0   ? divisors[0]
                             : index == 1 ? divisors[CropOf(driver).on != 0 ? 2 : 1]
                                          : kCentredDivisors[kMaxSpeed][0];
    return CentredRows(us, divisor);
}

void CentredSwitchResolution(FamilyDriver &driver, bool still)
{
    // A still takes speed 0's timing and exposure, while the preview returns through SetSpeed at
    // the stored speed. Both then rewrite the window and restart.
    if (still) {
        CentredSpeed(driver, 0);
        SleepMs(5);
        uint32_t us = 0;
        if (EngineExpoTime(driver, &us))
            driver.WriteExposure(us, 0);
    } else {
        driver.SetSpeed(driver.speed(), true);
    }
    CentredWindow(driver);
    driver.SensorWrite(kRestart, 1);
    SleepMs(5);
}

}  // namespace

uint16_t GainCode(uint32_t percent)
{
    // c is 15 per 100 %, truncated: 100 % gives 15 and 271, 300 % gives 45 and 301, 500 % gives 75
    // and 320 + 37 = 357. Below 7 % (c of 0), or from 854 % (c above 127), the code falls back to
    // 271, the code for 100 %.
    const uint32_t c = 15 * percent / 100;
    if (c >= 1 && c <= 63)
        return static_cast<uint16_t>(256 + c);
    if (c >= 64 && c <= 127)
        return static_cast<uint16_t>(320 + c / 2);
    return 271;
}

uint32_t Rows(uint32_t us, uint16_t speed, int resolution, uint32_t blanking, uint32_t lineWidth)
{
    // Only indices 0 and 1 pick their own rule; anything else, 2 included, takes the last.
    const LineRule &rule = kLineRules[resolution >= 0 && resolution < 2 ? resolution : 2];
    // For example, at resolution 2 and speed 5 (blanking 257) a 640-wide window gives 257 + 640 +
    // 1013 = 1910, under 1947, so the line is 1947. 10,000 us within the range then gives (480,000
    // + 973) / 1947 = 247 rows. The minimum also keeps the divisor above zero.
    const uint32_t line = std::max(blanking + lineWidth + rule.extra, rule.minimum);
    const uint32_t divisor = speed == 0 ? 4 * line : speed <= 2 ? 2 * line : line;
    return RoundedRows(us, divisor, kExpoRange);
}

uint32_t CentredRows(uint32_t us, uint32_t divisor)
{
    // A zero divisor returns 0 before RoundedRows divides.
    return divisor == 0 ? 0 : RoundedRows(us, divisor, kCentredExpoRange);
}

RECT AlignRoi(int resolution, const RECT &requested, bool columnMultiples)
{
    RECT r = requested;
    // Rows move to even edges, the top down and the bottom up, so the height stays even.
    r.top -= r.top & 1;
    r.bottom += r.bottom & 1;
    // Columns snap to k: 2 without column multiples; with them, 2 at index 1, 6 at index 2, and 1
    // (no change) otherwise. For example, at index 2 a left of 13 becomes 12 and a right of 100
    // becomes 102.
    const int32_t k = !columnMultiples ? 2 : resolution == 1 ? 2 : resolution == 2 ? 6 : 1;
    if (r.left % k != 0)
        r.left = k * (r.left / k);
    if (r.right % k != 0) {
        r.right = k * (r.right / k + 1);
        // Never past the line: the widest window is the resolution's own width.
        if (resolution >= 0 && resolution < 3)
            r.right = std::min(r.right, eSize3mpSecond::kRows[resolution].width);
    }
    return r;
}

ModelTraits Traits(const Variant &variant, const double colorMatrix[9])
{
    // In the general models the still window doubles as programWindow, and NoClock leaves the
    // clock to the window step. AlignRegion and ApplyRegion handle the region.
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = StillWindow;
    ops.setSensorClock = NoClock;
    ops.exposureToRows = ExposureToRows;
    ops.setGain = SetGain;
    ops.switchResolution = SwitchResolution;
    ops.stopCamera = StopCamera;
    ops.alignRoi = AlignRegion;
    ops.applyRoi = ApplyRegion;
    // Buffers under 131,072 bytes take the capped chunk.
    ops.transferLength = variant.transferBuffer < 131072 ? ChunkWithin64k : Chunk64Lines;
    const HolderDefaults defaults = Defaults(kGainRange, kExpoRange, eSize3mpSecond::kRows[0], colorMatrix, 3);
    ModelTraits traits{eSize3mpSecond::kRows, std::size(eSize3mpSecond::kRows), defaults, kRows, kFrameDeadlineMs,
                       ops, OpenSequence::SelfCheckThenIdleCycle};
    AsCycledBoard(traits);
    traits.maxSpeed = kMaxSpeed;
    traits.dropsFrameAfterSwitch = false;
    // The window is written on the read thread, so SwitchResolution only marks the region changed
    // for the preview.
    traits.windowOnReadThread = true;
    // The sensor's own trigger: a new region clears the board of a frame begun under the old
    // window, and leaves one the sensor has yet to send.
    traits.windowKeepsUnsentTrigger = variant.triggerReadMode;
    // Stored for VariantOf, so the Variant must outlive the driver.
    traits.sensor = &variant;
    return traits;
}

void ReinitialiseForTriggerMode(FamilyDriver &driver)
{
    // InitSensor resets the sensor, picks the read mode for the current trigger mode and rewrites
    // the first row and column. The region change is then taken again so the window is programmed
    // anew.
    InitSensor(driver);
    RECT region{}, window{};
    driver.TakeRoiChange(&region, &window, true);
}

HRESULT SoftwareTrigger(FamilyDriver &driver, uint16_t count)
{
    // Trigger mode 2 returns S_FALSE without writing; a count of 0 returns S_OK without writing.
    if (driver.TriggerMode() == 2)
        return S_FALSE;
    if (count == 0)
        return S_OK;
    // Each write comes before && taken, so all three are made even after one fails; any failure
    // gives E_FAIL.
    bool taken = driver.SensorWrite(kTrigger, 0);
    SleepMs(1);
    taken = driver.SensorWrite(kTrigger, 2) && taken;
    taken = driver.SensorWrite(kRestart, 1) && taken;
    return taken ? S_OK : E_FAIL;
}

ModelTraits CentredTraits()
{
    SensorOps ops{};
    // The centred model has its own bring-up, window and speed routines, and the window also runs
    // before the open's speed. It sets no region alignment or application, and every transfer is
    // 64 lines.
    ops.initSensor = CentredInitSensor;
    ops.programWindow = CentredWindow;
    ops.setSensorClock = CentredSpeed;
    ops.exposureToRows = CentredExposureToRows;
    ops.setGain = SetGain;
    ops.switchResolution = CentredSwitchResolution;
    ops.stopCamera = StopCamera;
    ops.beforeOpenSpeed = CentredWindow;
    ops.transferLength = Chunk64Lines;
    const HolderDefaults defaults =
        Defaults(kCentredGainRange, kCentredExpoRange, eSize3mpCentred::kRows[0], kColorMatrixA, 2);
    ModelTraits traits{eSize3mpCentred::kRows, std::size(eSize3mpCentred::kRows), defaults, kRows, kFrameDeadlineMs,
                       ops, OpenSequence::SelfCheckThenIdleCycle};
    AsCycledBoard(traits);
    traits.maxSpeed = kMaxSpeed;
    traits.dropsFrameAfterSwitch = false;
    return traits;
}

}  // namespace kestrio::drivers::cmos8::fx2_3mp_second
