/*
 * Programs the 3.1 MP sensor for each model of the family from a Model record that Traits stores
 * in the traits and ModelOf reads back. Traits installs one of two op sets: fixed windows, with
 * line lengths looked up by resolution and speed and, on the crop board, an unscaled 800 x 600
 * window at resolution 1; or a hardware region, where ApplyWindow and WriteWindowedSpeed store
 * blanking and window width on the board and WindowedRows derives the line length from them. The
 * crop board's SetRoiMode only stores atomics that SetWindow and ExposureToRows read later.
 */
#include "drivers/cmos8/qxga.h"

#include <algorithm>
#include <iterator>

#include "camera/settings_holder.h"
#include "base/sync_event.h"

namespace kestrio::drivers {

HRESULT CdtusbQxgaCrop::SetRoiMode(int mode, int x, int y)
{
    // SetRoiMode(2, 900, -3) stores mode 1, x offset 800 and y offset 0.
    cropMode = mode != 0 ? 1 : 0;
    xOffset = std::clamp(x, 0, 800);
    yOffset = std::clamp(y, 0, 600);
    return S_OK;
}

namespace cmos8::qxga {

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

namespace {

constexpr uint16_t kFirstRow = 0x01, kFirstColumn = 0x02, kHeight = 0x03, kWidth = 0x04;
constexpr uint16_t kHorizontalBlanking = 0x05, kVerticalBlanking = 0x06, kRows = 0x09;
constexpr uint16_t kPixelClock = 0x0A, kRestart = 0x0B, kReset = 0x0D;
constexpr uint16_t kRowMode = 0x22, kColumnMode = 0x23;
constexpr uint16_t kGains[4] = {0x2B, 0x2C, 0x2D, 0x2E};
// The start-up's fixed writes after the reset, in order.
constexpr RegisterWrite kStartup[] = {{0x20, 0}, {0x1E, 0x8040}, {0x4E, 0x0030}, {0x49, 0}};
constexpr uint16_t kStartRow = 21, kStartColumn = 33;

constexpr uint32_t kClocksPerUs = 48;
constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kLinesPerTransfer = 64;
constexpr uint16_t kMaxRowsRegister = 0xFFFF;
// Pauses of a resolution switch: before the restart's effect is awaited, and at its end on the
// windowed board.
constexpr uint32_t kSwitchPauseMs = 5;
constexpr uint32_t kWindowedSwitchEndMs = 20;

// The clock control and blanking of a speed: the line takes 2^n reference clocks per pixel.
struct SpeedRow {
    uint16_t clock;
    uint16_t fullBlanking, fullVertical;  // resolution 0
    uint16_t blanking, vertical;          // the reduced resolutions
};
// Indexed by speed 0 to 5; speeds 1 and 2 share clock 0x8001 and speeds 3 to 5 share 0x8000,
// differing only in blanking.
constexpr SpeedRow kSpeedRows[kSpeeds] = {
    {0x8002, 899, 100, 349, 150}, {0x8001, 1199, 100, 699, 150}, {0x8001, 899, 100, 349, 150},
    {0x8000, 1499, 100, 999, 150}, {0x8000, 1199, 100, 699, 150}, {0x8000, 899, 100, 349, 150},
};
// The windowed board's own blanking per speed.
constexpr SpeedRow kWindowedSpeedRows[kSpeeds] = {
    {0x8002, 899, 100, 349, 150}, {0x8001, 1299, 150, 449, 200}, {0x8001, 899, 100, 349, 150},
    {0x8000, 1299, 200, 549, 250}, {0x8000, 1099, 150, 449, 200}, {0x8000, 899, 100, 349, 150},
};
// Matches the clock codes above: 4 where the code is 0x8002, 2 for 0x8001, 1 for 0x8000;
// WindowedLineLength multiplies the line by it.
constexpr uint32_t kLineMultiplier[kSpeeds] = {4, 2, 2, 1, 1, 1};

// The windowed board's frame at each resolution: first row and column, reduction, address mode,
// and the column step of a window.
struct WindowedResolution {
    uint16_t firstRow, firstColumn, factor, addressMode;
    int32_t step;
    // WindowedLineLength adds lineBase to blanking plus width and uses lineMinimum as the floor of
    // that sum.
    uint32_t lineBase, lineMinimum;
};
constexpr WindowedResolution kWindowed[3] = {
    {20, 32, 1, 0x00, 1, 369, 647},
    {20, 32, 2, 0x11, 2, 695, 1305},
    {22, 36, 3, 0x22, 6, 1013, 1947},
};

// The sensor pointer is the Model that Traits stored, so this holds only for traits built by this
// file's Traits.
const Model &ModelOf(const FamilyDriver &driver)
{
    return *static_cast<const Model *>(driver.traits().sensor);
}

// A static cast: Cropped tests model.crops before calling it, so only crop boards reach it;
// likewise every op using WindowedBoard is installed only when model.windowed is set.
CdtusbQxgaCrop &CropBoard(FamilyDriver &driver)
{
    return static_cast<CdtusbQxgaCrop &>(driver.usb());
}

CdtusbQxgaWindowed &WindowedBoard(FamilyDriver &driver)
{
    return static_cast<CdtusbQxgaWindowed &>(driver.usb());
}

// Whether the current resolution reads the unscaled window: the stored crop mode counts for the
// exposure as soon as it is stored, and for the window from the next one programmed.
bool Cropped(FamilyDriver &driver)
{
    // With crops set and crop mode on this is true at resolution 1 only; resolutions 0 and 2 keep
    // their reduced windows.
    return ModelOf(driver).crops && driver.resolutionIndex() == 1 && CropBoard(driver).cropMode.load() != 0;
}

// Pixel clock 0x8000 first, then the reset raised and released with the model's pause after each
// edge, the optional start window and the fixed start-up writes. Always returns true.
bool InitSensor(FamilyDriver &driver)
{
    const Model &model = ModelOf(driver);
    driver.SensorWrite(kPixelClock, 0x8000);
    driver.SensorWrite(kReset, 1);
    SleepMs(model.resetPauseMs);
    driver.SensorWrite(kReset, 0);
    SleepMs(model.resetPauseMs);
    if (model.startWindow) {
        driver.SensorWrite(kFirstRow, kStartRow);
        driver.SensorWrite(kFirstColumn, kStartColumn);
    }
    WriteAll(driver, kStartup);
    return true;
}

// Size registers take one less than the count: 600 rows and 800 columns are written as 599 and
// 799.
void WriteWindow(FamilyDriver &driver, const Window &w, bool widthFirst)
{
    driver.SensorWrite(kFirstRow, w.firstRow);
    driver.SensorWrite(kFirstColumn, w.firstColumn);
    if (widthFirst) {
        driver.SensorWrite(kWidth, static_cast<uint16_t>(w.columns - 1));
        driver.SensorWrite(kHeight, static_cast<uint16_t>(w.rows - 1));
    } else {
        driver.SensorWrite(kHeight, static_cast<uint16_t>(w.rows - 1));
        driver.SensorWrite(kWidth, static_cast<uint16_t>(w.columns - 1));
    }
}

// The model's window is written first in every case; the crop path then overrides it with an
// unscaled window shifted by the stored offsets (yOffset 100 starts it 100 rows lower) and returns
// before the address-mode table. An unknown index leaves the address modes as they were.
void SetWindow(FamilyDriver &driver)
{
    const Model &model = ModelOf(driver);
    WriteWindow(driver, model.window, model.widthFirst);
    const int index = driver.resolutionIndex();
    if (Cropped(driver)) {
        // An unscaled 800 x 600 window inside the area, in place of the area reduced 2:1.
        CdtusbQxgaCrop &board = CropBoard(driver);
        driver.SensorWrite(kRowMode, 0);
        driver.SensorWrite(kColumnMode, 0);
        WriteWindow(driver,
                    Window{static_cast<uint16_t>(model.window.firstRow + board.yOffset.load()),
                           static_cast<uint16_t>(model.window.firstColumn + board.xOffset.load()), 600, 800},
                    false);
        return;
    }
    if (index < 0 || static_cast<unsigned>(index) >= model.resolutionCount)
        return;
    driver.SensorWrite(kRowMode, model.addressModes[index]);
    driver.SensorWrite(kColumnMode, model.addressModes[index]);
}

void WriteSpeedRegisters(FamilyDriver &driver, uint16_t speed)
{
    // A speed of 6 or more writes nothing; an unknown resolution still gets the clock but keeps
    // its old blanking. Resolution 0 takes the full blanking pair, the others the reduced pair.
    if (speed >= kSpeeds)
        return;
    const SpeedRow &row = kSpeedRows[speed];
    const int index = driver.resolutionIndex();
    if (index >= 0 && static_cast<unsigned>(index) < ModelOf(driver).resolutionCount) {
        driver.SensorWrite(kHorizontalBlanking, index == 0 ? row.fullBlanking : row.blanking);
        driver.SensorWrite(kVerticalBlanking, index == 0 ? row.fullVertical : row.vertical);
    }
    driver.SensorWrite(kPixelClock, row.clock);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    const Model &model = ModelOf(driver);
    // Speed is held at 5 and an unknown resolution gives 0 rows. A 1,500-clock line at 10,000 us
    // gives (480,000 + 750) / 1,500 = 320 rows.
    const unsigned s = std::min<unsigned>(speed, kMaxSpeed);
    const int index = driver.resolutionIndex();
    if (index < 0 || static_cast<unsigned>(index) >= model.resolutionCount)
        return 0;
    const uint32_t line = Cropped(driver) ? model.cropLineLengths[s] : model.lineLengths[index][s];
    return Rows(us, model.expoRange[0], line);
}

void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = GainCode(percent);
    // Every colour channel gets the same code.
    for (uint16_t reg : kGains)
        driver.SensorWrite(reg, code);
}

void SwitchResolution(FamilyDriver &driver, bool still)
{
    // A still runs at speed 0 with the exposure time itself; the preview's speed comes back after.
    driver.ProgramSwitchSpeed(still, kSwitchPauseMs);
    SetWindow(driver);
    driver.SensorWrite(kRestart, 1);
    SleepMs(kSwitchPauseMs);
}

void StopCamera(FamilyDriver &driver)
{
    // Holds the sensor in reset before the board is closed; InitSensor raises and releases the
    // reset again on the next open.
    driver.SensorWrite(kReset, 1);
    CloseBoard(driver);
}

uint32_t TransferLength(unsigned width)
{
    // Width times 64 lines, e.g. 1,024 wide gives 65,536.
    return width * kLinesPerTransfer;
}

// --- The windowed board ----------------------------------------------------------------------

bool KnownResolution(int index)
{
    // Three rows, as in kWindowed; the windowed paths check this before indexing it.
    return index >= 0 && index < 3;
}

// Clock and blanking of the stored speed for the current resolution; the blanking is kept.
void WriteWindowedSpeed(FamilyDriver &driver, uint16_t speed)
{
    // An out-of-range speed or unknown resolution writes zero blanking, leaves the clock as it was
    // and stores 0 on the board, which WindowedRows then reads as the blanking.
    const int index = driver.resolutionIndex();
    uint16_t blanking = 0, vertical = 0;
    if (speed < kSpeeds && KnownResolution(index)) {
        const SpeedRow &row = kWindowedSpeedRows[speed];
        blanking = index == 0 ? row.fullBlanking : row.blanking;
        vertical = index == 0 ? row.fullVertical : row.vertical;
        driver.SensorWrite(kPixelClock, row.clock);
    }
    driver.SensorWrite(kHorizontalBlanking, blanking);
    driver.SensorWrite(kVerticalBlanking, vertical);
    WindowedBoard(driver).blanking = blanking;
}

void ApplyWindow(FamilyDriver &driver, const RECT &window)
{
    const int index = driver.resolutionIndex();
    CdtusbQxgaWindowed &board = WindowedBoard(driver);
    // For an unknown resolution no window is written; only the speed registers, a zero width and
    // the exposure update follow.
    if (!KnownResolution(index)) {
        WriteWindowedSpeed(driver, driver.speed());
        board.windowWidth = 0;
        driver.Settings().UpdateExposure(true);
        return;
    }
    const WindowedResolution &r = kWindowed[index];
    const ResolutionRow &size = driver.traits().resolutions[index];
    // An all-zero RECT means the whole frame. At resolution 1 (factor 2, start 20, 32), left 10,
    // top 4, right 110, bottom 54 give first row 28, first column 52, height register 99, width
    // register 199 and a stored width of 100.
    const bool whole = window.left == 0 && window.top == 0 && window.right == 0 && window.bottom == 0;
    const int32_t left = whole ? 0 : window.left, top = whole ? 0 : window.top;
    const int32_t width = whole ? size.width : window.right - window.left;
    const int32_t height = whole ? size.height : window.bottom - window.top;
    const int32_t f = r.factor;
    driver.SensorWrite(kFirstRow, static_cast<uint16_t>(f * top + r.firstRow));
    driver.SensorWrite(kFirstColumn, static_cast<uint16_t>(f * left + r.firstColumn));
    driver.SensorWrite(kHeight, static_cast<uint16_t>(f * height - 1));
    driver.SensorWrite(kWidth, static_cast<uint16_t>(f * width - 1));
    driver.SensorWrite(kRowMode, r.addressMode);
    driver.SensorWrite(kColumnMode, r.addressMode);
    WriteWindowedSpeed(driver, driver.speed());
    board.windowWidth = static_cast<uint16_t>(width);
    // The line length follows the window and the speed: the exposure's rows with it.
    driver.Settings().UpdateExposure(true);
}

RECT Align(const FamilyDriver &driver, const RECT &requested)
{
    const int index = driver.resolutionIndex();
    // Unknown resolutions pass the request through unaligned.
    if (!KnownResolution(index))
        return requested;
    const ResolutionRow &size = driver.traits().resolutions[index];
    return AlignWindow(index, requested, size.width, size.height);
}

uint32_t WindowedRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    CdtusbQxgaWindowed &board = WindowedBoard(driver);
    // Before any window is stored both fields are 0; the line is then the resolution's lineMinimum
    // times the speed multiplier, never 0.
    const uint32_t line =
        WindowedLineLength(uint32_t{board.blanking.load()} + board.windowWidth.load(), driver.resolutionIndex(), speed);
    return Rows(us, ModelOf(driver).expoRange[0], line);
}

// The whole window of a resolution for a still, at speed 0's clock and blanking; no region.
void WriteStillWindow(FamilyDriver &driver)
{
    // At resolution 2 (factor 3) the sensor window is three times the output size each way. An
    // unknown resolution zeroes both blanking registers and both board fields and writes no
    // window.
    const int index = driver.resolutionIndex();
    CdtusbQxgaWindowed &board = WindowedBoard(driver);
    if (!KnownResolution(index)) {
        driver.SensorWrite(kHorizontalBlanking, 0);
        driver.SensorWrite(kVerticalBlanking, 0);
        board.blanking = 0;
        board.windowWidth = 0;
        return;
    }
    const WindowedResolution &r = kWindowed[index];
    const ResolutionRow &size = driver.traits().resolutions[index];
    WriteWindow(driver,
                Window{r.firstRow, r.firstColumn, static_cast<uint16_t>(size.height * r.factor),
                       static_cast<uint16_t>(size.width * r.factor)},
                false);
    driver.SensorWrite(kRowMode, r.addressMode);
    driver.SensorWrite(kColumnMode, r.addressMode);
    WriteWindowedSpeed(driver, 0);
    board.windowWidth = static_cast<uint16_t>(size.width);
}

void SwitchWindowed(FamilyDriver &driver, bool still)
{
    // A still writes its full window at speed 0, pauses 5 ms, rewrites the engine's exposure at
    // speed 0 only when the engine call returns non-zero, then restarts; the still's blanking and
    // width are stored before that rewrite. A preview only marks the region changed. Both end with
    // the 20 ms pause.
    if (still) {
        WriteStillWindow(driver);
        SleepMs(kSwitchPauseMs);
        uint32_t us = 0;
        if (driver.Settings().Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &us) != 0)
            driver.WriteExposure(us, 0);
        driver.SensorWrite(kRestart, 1);
    } else {
        // The region and the stored speed come back with the next window step.
        driver.usb().MarkRoiChanged();
    }
    SleepMs(kWindowedSwitchEndMs);
}

HolderDefaults Defaults(const Model &model, const ResolutionRow *rows)
{
    // Frame size from the first resolution row; the AE gain limit is the model's maximum gain,
    // with one defect table per resolution, not per mode.
    HolderDefaults defaults = SensorDefaults(model.gainRange, model.expoRange, static_cast<unsigned>(rows[0].width),
                                             static_cast<unsigned>(rows[0].height));
    defaults.aeGainLimit = model.gainRange[1];
    defaults.defectTableCount = model.resolutionCount;
    defaults.defectTablesByMode = false;
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kPreGains), std::end(kPreGains), defaults.wbPreGain);
    std::copy(model.colorMatrix, model.colorMatrix + 9, defaults.colorMatrix);
    defaults.rawLut = kRawLut;
    return defaults;
}

}  // namespace

uint16_t GainCode(uint32_t percent)
{
    // 100% gives c 15 and code 0x10F; 300% gives 45, code 0x12D; 500% gives 75, code 0x140 + 37 =
    // 0x165. A c of 0 or over 127 falls back to 0x10F, the 100% code.
    const uint32_t c = 15 * percent / 100;
    if (c >= 1 && c <= 63)
        return static_cast<uint16_t>(0x100 + c);
    if (c >= 64 && c <= 127)
        return static_cast<uint16_t>(0x140 + c / 2);
    return 0x10F;
}

uint32_t Rows(uint32_t us, uint32_t minimum, uint32_t line)
{
    if (line == 0)
        return 0;
    // std::clamp needs minimum no larger than 2,000,000. Two seconds over a 1,000-clock line is
    // 96,000 rows, held at 65,535.
    const uint64_t t = std::clamp(us, minimum, kExpoMaximum);
    const uint64_t rows = (kClocksPerUs * t + line / 2) / line;
    return static_cast<uint32_t>(std::min<uint64_t>(rows, kMaxRowsRegister));
}

uint32_t WindowedLineLength(uint32_t blankingPlusWidth, int resolution, uint16_t speed)
{
    // Resolution 1, speed 3: a sum of 500 gives 500 + 695 = 1,195, raised to the minimum 1,305,
    // times 1; at speed 0 it is 5,220.
    const WindowedResolution &r = kWindowed[std::clamp(resolution, 0, 2)];
    const uint32_t base = std::max(blankingPlusWidth + r.lineBase, r.lineMinimum);
    return base * kLineMultiplier[std::min<unsigned>(speed, kMaxSpeed)];
}

RECT AlignWindow(int resolution, const RECT &region, int32_t width, int32_t height)
{
    RECT r = region;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        return r;
    // At resolution 2, step 6: left 7, top 3, right 20, bottom 11 become 6, 2, 24, 12, before
    // right and bottom are capped at width and height.
    const int32_t step = kWindowed[std::clamp(resolution, 0, 2)].step;
    if (r.top % 2 != 0)
        r.top -= 1;
    if (r.bottom % 2 != 0)
        r.bottom += 1;
    if (r.left % step != 0)
        r.left -= r.left % step;
    if (r.right % step != 0)
        r.right += step - r.right % step;
    // A window widened past the frame would reach beyond the area the resolution reads: it ends
    // at the frame's edge instead, which the sensor reads as the whole frame's last column.
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    return r;
}

// Keeps the model's address in traits.sensor, so the model must outlive the traits. Both op sets
// share start-up, transfer length, stop and gain; the windowed one programs the whole frame
// through ApplyWindow with an empty RECT and sets windowOnReadThread.
ModelTraits Traits(const Model &model, const ResolutionRow *rows)
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.transferLength = TransferLength;
    ops.stopCamera = StopCamera;
    ops.setGain = SetGain;
    if (model.windowed) {
        ops.programWindow = [](FamilyDriver &driver) { ApplyWindow(driver, RECT{}); };
        ops.setSensorClock = WriteWindowedSpeed;
        ops.exposureToRows = WindowedRows;
        ops.switchResolution = SwitchWindowed;
        ops.alignRoi = Align;
        ops.applyRoi = ApplyWindow;
    } else {
        ops.programWindow = SetWindow;
        ops.setSensorClock = WriteSpeedRegisters;
        ops.exposureToRows = ExposureToRows;
        ops.switchResolution = SwitchResolution;
        // The window of the resolution before the open's speed.
        ops.beforeOpenSpeed = SetWindow;
    }
    ModelTraits traits{rows, model.resolutionCount, Defaults(model, rows), kRows, kFrameDeadlineMs, ops,
                       OpenSequence::SelfCheckThenIdleCycle};
    traits.maxSpeed = kMaxSpeed;
    traits.dropsFrameAfterSwitch = false;
    traits.windowOnReadThread = model.windowed;
    traits.sensor = &model;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace cmos8::qxga

}  // namespace kestrio::drivers
