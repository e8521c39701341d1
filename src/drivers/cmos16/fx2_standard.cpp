/*
 * Turns one model's Fx2StandardSensor record into register traffic through a FamilyDriver, with
 * the record's hardwareWindow flag choosing between design A and design B paths. Pure helpers
 * compute values without touching the device: gain codes, channel factors, exposure rows, window
 * corners and transfer sizes. The sequence functions then write those values. Multi-register
 * changes are bracketed by Hold and Release so that they take effect together. Design B's window
 * steps store the line length in the driver with setLastLineLength, and WriteExposure reads it
 * back, so no exposure is written for design B until a window has been programmed.
 */
#include "drivers/cmos16/fx2_standard.h"

#include <algorithm>
#include <iterator>

#include "base/sync_event.h"
#include "drivers/cmos16/standard_sensor.h"
#include "usb/device_ids.h"

namespace kestrio::drivers::cmos16 {

namespace {

// Registers of the start-up that only these sensors have.
constexpr uint16_t kReadControl = 0x3016;  // design B: the binning of the reduced resolutions
constexpr uint16_t kAnalogSetup = 0x31AE, kDigitalSetup = 0x3064, kDesignBSetup = 0x3170;

// Values of the reset/streaming control register 0x301A.
constexpr uint16_t kDesignAStreaming = 0x90D8, kDesignBStreaming = 0x10DE;

constexpr uint16_t kSoftwareResetValue = 0x0100;

// Pauses: after the reset of design A, after the clock, and design B's reset, clock and
// window settling.
constexpr uint32_t kDesignAResetMs = 300, kClockSettleMs = 10, kDesignBResetMs = 100, kDesignBPllMs = 20;
constexpr uint32_t kStillWindowMs = 5, kSwitchSettleMs = 30;

// Design B's identification poll: five attempts 30 ms apart, then more without a pause; a
// sensor that has not answered by then is missing.
constexpr int kPausedPolls = 5, kPollAttempts = 20;
constexpr uint32_t kPollPauseMs = 30;

// The frame length added to a window's height, per resolution.
constexpr uint16_t kFrameLengthAdded[3] = {143, 226, 216};

// The shortest line of design B: at index 0, then at the reduced resolutions in bin and in skip
// mode, each also at least half the window's width plus a constant.
constexpr uint16_t kMinLineFull = 1648, kMinLineFullPlusHalfWidth = 1134;
constexpr uint16_t kMinLineBin = 1132, kMinLineBinPlusHalfWidth = 1632;
constexpr uint16_t kMinLineSkip = 1134, kMinLineSkipPlusHalfWidth = 1648;

constexpr uint16_t kScalingNone = 0, kScalerValue = 16;
// Only ReadControl chooses between these two, and it picks the binned value just at a reduced
// resolution in mode 0.
constexpr uint16_t kReadControlPlain = 0x0121, kReadControlBinned = 0x0222;

// Array pixels per output pixel along each axis, per resolution.
constexpr uint16_t kPixelStep[3] = {1, 2, 4};

// The clock of design A: pixel clocks per microsecond and the PLL multiplier of a speed.
constexpr int64_t DesignAClocksPerUs(uint16_t speed) { return 12 + 6 * int64_t{speed}; }
// For speed 0 this gives 12 clocks per µs and a multiplier of 16; for speed 3 it gives 30 clocks
// per µs and a multiplier of 40.
constexpr uint16_t DesignAMultiplier(uint16_t speed) { return static_cast<uint16_t>(8 * speed + 16); }

// Any index outside 0..2 is pulled back into the three-entry tables (windows, resolutions,
// kPixelStep, kFrameLengthAdded): -1 becomes 0 and 5 becomes 2.
int ClampIndex(int index) { return std::clamp(index, 0, 2); }

const FieldWindow &Field(const Fx2StandardSensor &sensor, int index)
{
    return sensor.windows[ClampIndex(index)];
}

// Hold and Release set and clear the group-hold register; callers place them around window and
// clock writes so the sensor takes the group as one change.
void Hold(FamilyDriver &driver) { driver.SensorWrite(reg::kGroupHold, reg::kHold); }
void Release(FamilyDriver &driver) { driver.SensorWrite(reg::kGroupHold, 0); }

// The record's pll[] must be listed in this register order. The multiplier is written last, after
// all dividers and the pre-PLL divider.
void WritePll(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    constexpr uint16_t kPllRegisters[6] = {reg::kVtPixClkDiv, reg::kVtSysClkDiv, reg::kOpPixClkDiv,
                                           reg::kOpSysClkDiv, reg::kPrePllDiv,   reg::kPllMultiplier};
    for (unsigned i = 0; i < 6; i++)
        driver.SensorWrite(kPllRegisters[i], sensor.pll[i]);
}

// Design B's reset always carries its 100 ms pause, so every caller waits before the next write.
void ResetDesignB(FamilyDriver &driver)
{
    driver.SensorWrite(reg::kSoftwareReset, kSoftwareResetValue);
    SleepMs(kDesignBResetMs);
}

// A failed ID read or an ID different from sensorId returns false before any table or clock write.
// The PLL is written under hold while in standby, and streaming starts only after the clock has
// had 10 ms to settle. The reset control value is written again after streaming starts, and then
// the whole field is programmed.
bool InitCheckedTable(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    driver.SensorWrite(reg::kSoftwareReset, kSoftwareResetValue);
    SleepMs(kDesignAResetMs);
    uint16_t id = 0;
    if (!driver.SensorRead(wire::kChipIdRegister, &id) || id != sensor.sensorId)
        return false;
    WriteAll(driver, kCheckedStartUpTable);
    Standby(driver);
    Hold(driver);
    WritePll(driver, sensor);
    driver.SensorWrite(reg::kResetControl, kDesignAStreaming);
    Release(driver);
    SleepMs(kClockSettleMs);
    driver.SensorWrite(reg::kModeSelect, reg::kStreaming);
    driver.SensorWrite(reg::kResetControl, kDesignAStreaming);
    ProgramWindow(driver, sensor);
    return true;
}

// Has no identification step, so this start-up always reports success. It ends with the digital
// setup write placed after the window.
bool InitShort(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    driver.SensorWrite(reg::kSoftwareReset, kSoftwareResetValue);
    SleepMs(kDesignAResetMs);
    Hold(driver);
    Standby(driver);
    Hold(driver);
    WritePll(driver, sensor);
    driver.SensorWrite(reg::kResetControl, kDesignAStreaming);
    Release(driver);
    SleepMs(kClockSettleMs);
    driver.SensorWrite(reg::kModeSelect, reg::kStreaming);
    ProgramWindow(driver, sensor);
    driver.SensorWrite(kDigitalSetup, 0x0805);
    return true;
}

// The poll is the only failure path. After the release, 20 ms pass before the three setup writes,
// and the reset control streaming value comes last.
bool InitPolled(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    if (!PollSensorId(driver, sensor))
        return false;
    ResetDesignB(driver);
    Standby(driver);
    Hold(driver);
    WritePll(driver, sensor);
    Release(driver);
    SleepMs(kDesignBPllMs);
    driver.SensorWrite(kAnalogSetup, 0x0301);
    driver.SensorWrite(kDigitalSetup, 0x0805);
    driver.SensorWrite(kDesignBSetup, 0x0071);
    driver.SensorWrite(reg::kResetControl, kDesignBStreaming);
    // The window comes from the region-of-interest step of the open.
    return true;
}

// The four corners are written in column-then-row order; the last column and last row are the ones
// RoiWindow derives, not the widths.
void WriteArrayWindow(FamilyDriver &driver, uint16_t firstColumn, uint16_t lastColumn, uint16_t firstRow,
                      uint16_t lastRow)
{
    driver.SensorWrite(reg::kXStart, firstColumn);
    driver.SensorWrite(reg::kXEnd, lastColumn);
    driver.SensorWrite(reg::kYStart, firstRow);
    driver.SensorWrite(reg::kYEnd, lastRow);
}

// Index 1 or 2 in mode 0 gives the binned value; index 0 in any mode, or any index in another
// mode, gives the plain one.
uint16_t ReadControl(int index, int mode)
{
    return index != 0 && mode == 0 ? kReadControlBinned : kReadControlPlain;
}

}  // namespace

// Bounded: a sensor that never answers fails the start rather than holding it.
bool PollSensorId(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    // Up to 20 reads are made. Only the first five failures are followed by a 30 ms pause, so the
    // whole poll waits at most about 150 ms plus the read times. A missing USB handle counts as a
    // failed attempt without a read, and only the reading's high byte is compared with sensorId.
    for (int attempt = 0; attempt < kPollAttempts; attempt++) {
        uint16_t id = 0;
        if (driver.usb().Handle() != nullptr && driver.SensorRead(wire::kSensorIdRegister, &id) &&
            (id >> 8) == sensor.sensorId)
            return true;
        if (attempt < kPausedPolls)
            SleepMs(kPollPauseMs);
    }
    return false;
}

// Each row's third value matches kPixelStep at the same index (1, 2, 4), which RoiWindow uses to
// map output pixels onto the array.
const ResolutionRow kFx2Standard8MpRows[3] = {{3264, 2448, 1, 1}, {1600, 1200, 2, 1}, {800, 600, 4, 1}};
const ResolutionRow kFx2Standard9MpRows[3] = {{3488, 2616, 1, 1}, {1744, 1308, 2, 1}, {872, 654, 4, 1}};
const ResolutionRow kFx2Standard10MpRows[3] = {{3584, 2748, 1, 1}, {1792, 1374, 2, 1}, {896, 684, 4, 1}};

// Written in this order by InitCheckedTable, only after the chip ID has matched.
const RegisterWrite kCheckedStartUpTable[13] = {
    {0x311A, 0x7158}, {0x3064, 0x0805}, {0x308C, 0x38FF}, {0x308E, 0x3434}, {0x3090, 0x7474},
    {0x30B0, 0x0091}, {0x3086, 0x246F}, {0x3044, 0x8544}, {0x30CA, 0x0000}, {0x30D4, 0x9080},
    {0x3174, 0x1212}, {0x3176, 0x1212}, {0x3178, 0x1212},
};

const double kDesignBColorMatrix[9] = {2.08355,    -1.15422,  0.0706676, -0.373879, 1.91444,
                                       -0.540561, -0.0656124, -0.981795, 2.04741};

const uint8_t kDesignBRawLut[256] = {
      0,   0,   0,   0,   1,   1,   1,   2,   3,   4,   5,   6,   7,   8,  10,  11,
     12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,
     29,  30,  31,  32,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,
     46,  47,  48,  49,  50,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,
     63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,
     79,  80,  81,  82,  83,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
     95,  96,  97,  98,  99, 100, 101, 102, 103, 104, 104, 105, 106, 107, 108, 109,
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

// Each case scales percent, then picks the piece whose range holds the scaled value. A scaled
// value of 0, or one past the last piece, falls back to the case's fixed code. With PiecesA8, 100
// % gives d = 68, hence 0x0444, and 300 % gives d = 204, hence 0x0480 + 102 = 0x04E6.
uint16_t GainToCode(GainCode code, uint16_t percent)
{
    const uint32_t g = percent;
    switch (code) {
    case GainCode::PiecesA8: {
        // percent is at most 65535, so 68 × g and the other scalings fit in 32 bits.
        const uint32_t d = 68 * g / 100;
        if (d >= 1 && d <= 127)
            return static_cast<uint16_t>(0x0400 + d);
        if (d >= 128 && d <= 255)
            return static_cast<uint16_t>(0x0480 + (d >> 1));
        if (d >= 256 && d <= 511)
            return static_cast<uint16_t>(0x0580 + (d >> 2));
        return 0x0444;  // the code of 100 %
    }
    case GainCode::PiecesA9: {
        // At 100 % the scaled value is 48, so the first piece gives 0x2030, the same as the
        // fallback.
        const uint32_t d = 48 * g / 100;
        if (d >= 1 && d <= 127)
            return static_cast<uint16_t>(0x2000 + d);
        if (d >= 128 && d <= 255)
            return static_cast<uint16_t>(0x2080 + (d >> 1));
        if (d >= 256 && d <= 511)
            return static_cast<uint16_t>(0x2180 + (d >> 2));
        if (d >= 512 && d <= 1023)
            return static_cast<uint16_t>(0x2380 + (d >> 3));
        return 0x2030;  // the code of 100 %
    }
    case GainCode::DividedB: {
        // At 300 %, v = 315 fails n = 1 (limit 126) and n = 2 (253) but passes n = 3 (380), giving
        // (3 << 12) + 105 = 0x3069. At 100 %, v = 105 gives 0x1069.
        const uint32_t v = 105 * g / 100;
        for (uint32_t n = 1; n <= 7; n++) {
            if (v <= 127 * n - 1)
                return static_cast<uint16_t>((n << 12) + v / n);
        }
        return 0x1069;  // the code of 100 %
    }
    // PiecesB leaves the switch and uses the piecewise code below it.
    case GainCode::PiecesB:
        break;
    }
    // At 300 %, d = 315 lands in the third piece: 0x1180 + 78 = 0x11CE. Above 2031 the code is
    // 0x0069.
    const uint32_t d = 105 * g / 100;
    if (d <= 126)
        return static_cast<uint16_t>(0x1000 + d);
    if (d <= 253)
        return static_cast<uint16_t>(0x1080 + (d >> 1));
    if (d <= 507)
        return static_cast<uint16_t>(0x1180 + (d >> 2));
    if (d <= 1015)
        return static_cast<uint16_t>(0x1980 + (d >> 3));
    if (d <= 2031)
        return static_cast<uint16_t>(0x2980 + (d >> 3));
    return 0x0069;
}

// The product fits in 32 bits because both operands are 16-bit. With factor 115/100 and
// belowDecimal set, 100 % gives 11500, which becomes 11499 / 100 = 114; 101 % gives 11614 / 100 =
// 116, the same as plain truncation.
uint16_t ScaleGain(uint16_t percent, const GainFactor &factor)
{
    const uint32_t product = uint32_t{percent} * factor.numerator;
    // A factor just below its decimal value: an exact multiple truncates to one less (the
    // shortfall is far below 1 / denominator for any 16-bit gain, so nothing else moves).
    if (factor.belowDecimal && product > 0)
        return static_cast<uint16_t>((product - 1) / factor.denominator);
    // A factor that lies exactly on or above its decimal value truncates plainly.
    return static_cast<uint16_t>(product / factor.denominator);
}

// The result is the clamped time in pixel clocks divided by the line length, rounded to the
// nearest with halves up. With 12 clocks per µs, t = 625 µs and line = 5000, (7500 + 2500) / 5000
// gives 2 rows.
int64_t ExposureToRows(const Fx2StandardSensor &sensor, uint32_t us, uint16_t speed, int index, int mode,
                       uint16_t lineLength)
{
    const int64_t t = std::clamp(us, sensor.exposureMinimum, sensor.exposureMaximum);
    int64_t clocks, line;
    if (sensor.hardwareWindow) {
        clocks = sensor.clocksPerUs;
        // Binning at the reduced resolutions reads two rows per output row.
        line = index != 0 && mode == 0 ? static_cast<uint16_t>(2 * lineLength) : lineLength;
    } else {
        clocks = DesignAClocksPerUs(speed);
        // Design A ignores the lineLength argument and reads the field's stored line length for
        // the current mode, so its rows do not depend on any window step.
        line = Field(sensor, index).lineLength[mode == 0 ? 0 : 1];
    }
    // No line length yet (design B before its first window): nothing to count in.
    if (line == 0)
        return 0;
    return (clocks * t + line / 2) / line;
}

// Negative counts write 0, and counts above 65535 write 65535.
uint16_t IntegrationRows(int64_t rows)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(rows, 0, UINT16_MAX));
}

// Edges move outward only: {3, 5, 101, 99} becomes {2, 4, 102, 100}. An all-zero rectangle has
// only even edges, so it passes through unchanged.
RECT AlignRoi(const RECT &requested)
{
    RECT r = requested;
    if ((r.left & 1) != 0)
        r.left -= 1;
    if ((r.top & 1) != 0)
        r.top -= 1;
    if ((r.right & 1) != 0)
        r.right += 1;
    if ((r.bottom & 1) != 0)
        r.bottom += 1;
    return r;
}

// With index 1 (step 2) and window {10, 4, 110, 54}, the first column is firstColumn + 20 and the
// width is 100. The last column is first + 200 − 3, and the frame length is 50 + 226 = 276. The
// line length starts at 200 plus the offset and is then raised to at least 1132 and 50 + 1632 =
// 1682 in mode 0.
WindowRegisters RoiWindow(const Fx2StandardSensor &sensor, int index, int mode, uint16_t speed, const RECT &window)
{
    index = ClampIndex(index);
    const ResolutionRow &size = sensor.resolutions[index];
    RECT r = window;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        r = RECT{0, 0, size.width, size.height};
    const auto w = static_cast<uint16_t>(r.right - r.left), h = static_cast<uint16_t>(r.bottom - r.top);
    const FieldWindow &field = sensor.windows[index];
    const uint16_t s = kPixelStep[index];
    WindowRegisters regs{};
    regs.firstColumn = static_cast<uint16_t>(field.firstColumn + r.left * s);
    regs.firstRow = static_cast<uint16_t>(field.firstRow + r.top * s);
    // The end is inclusive in array pixels. At step 1 the last column is first + w − 1; at step 4
    // it is first + 4w − 7.
    regs.lastColumn = static_cast<uint16_t>(regs.firstColumn + w * s - (2 * s - 1));
    regs.lastRow = static_cast<uint16_t>(regs.firstRow + h * s - (2 * s - 1));
    regs.readMode = field.readMode[mode == 0 ? 0 : 1];
    regs.readControl = ReadControl(index, mode);
    regs.width = w;
    regs.height = h;
    regs.frameLength = static_cast<uint16_t>(h + kFrameLengthAdded[index]);
    // Speeds above 5 use the last column of lineOffsets.
    uint16_t line = static_cast<uint16_t>(2 * w + sensor.lineOffsets[index][std::min<uint16_t>(speed, 5)]);
    const auto atLeast = [&line](uint32_t minimum) {
        if (line < minimum)
            line = static_cast<uint16_t>(minimum);
    };
    if (index == 0) {
        atLeast(kMinLineFull);
        atLeast(w / 2 + kMinLineFullPlusHalfWidth);
    } else if (mode == 0) {
        atLeast(kMinLineBin);
        atLeast(w / 2 + kMinLineBinPlusHalfWidth);
    } else {
        atLeast(kMinLineSkip);
        atLeast(w / 2 + kMinLineSkipPlusHalfWidth);
    }
    regs.lineLength = line;
    return regs;
}

// A nonzero fixedTransfer wins at every width. Otherwise a width of 1792 that is not the full
// width gives 64 × 1792 = 114688 bytes.
uint32_t TransferLength(const Fx2StandardSensor &sensor, unsigned width)
{
    if (sensor.fixedTransfer != 0)
        return sensor.fixedTransfer;
    return width == static_cast<unsigned>(sensor.resolutions[0].width) ? sensor.fullWidthTransfer : 64 * width;
}

// Polled, and any value not matched above, start through InitPolled.
bool InitSensor(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    switch (sensor.startUp) {
    case StartUp::CheckedTable:
        return InitCheckedTable(driver, sensor);
    case StartUp::Short:
        return InitShort(driver, sensor);
    case StartUp::Polled:
        break;
    }
    return InitPolled(driver, sensor);
}

// Programs the whole field of the current resolution and mode at speed 0. Corners, read mode, read
// control and size come from RoiWindow with an empty rectangle, but the line and frame lengths
// come from the stored field record. Design A writes frame before line length and optionally the
// window reset control. Only design B writes read control and stores the line length for
// WriteExposure.
void ProgramWindow(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    const int index = ClampIndex(driver.resolutionIndex());
    const int mode = driver.mode();
    const FieldWindow &field = sensor.windows[index];
    const WindowRegisters whole = RoiWindow(sensor, index, mode, 0, RECT{});
    const uint16_t lineLength = field.lineLength[mode == 0 ? 0 : 1];
    Hold(driver);
    WriteArrayWindow(driver, whole.firstColumn, whole.lastColumn, whole.firstRow, whole.lastRow);
    driver.SensorWrite(reg::kReadMode, whole.readMode);
    if (sensor.hardwareWindow)
        driver.SensorWrite(kReadControl, whole.readControl);
    driver.SensorWrite(reg::kScalingMode, kScalingNone);
    driver.SensorWrite(reg::kScalingFactor, kScalerValue);
    driver.SensorWrite(reg::kOutputWidth, whole.width);
    driver.SensorWrite(reg::kOutputHeight, whole.height);
    if (sensor.hardwareWindow) {
        driver.SensorWrite(reg::kLineLength, lineLength);
        driver.SensorWrite(reg::kFrameLength, field.frameLength);
    } else {
        if (sensor.windowResetControl != 0)
            driver.SensorWrite(reg::kResetControl, sensor.windowResetControl);
        driver.SensorWrite(reg::kFrameLength, field.frameLength);
        driver.SensorWrite(reg::kLineLength, lineLength);
    }
    Release(driver);
    if (sensor.hardwareWindow)
        driver.setLastLineLength(lineLength);
}

// Unlike ProgramWindow, this uses the driver's current speed and the lengths RoiWindow computes.
// The stored line length must be updated before UpdateExposure, because the rows are recounted
// from it.
void ApplyRoi(FamilyDriver &driver, const Fx2StandardSensor &sensor, const RECT &window)
{
    const WindowRegisters regs = RoiWindow(sensor, driver.resolutionIndex(), driver.mode(), driver.speed(), window);
    Hold(driver);
    WriteArrayWindow(driver, regs.firstColumn, regs.lastColumn, regs.firstRow, regs.lastRow);
    driver.SensorWrite(reg::kReadMode, regs.readMode);
    driver.SensorWrite(kReadControl, regs.readControl);
    driver.SensorWrite(reg::kScalingMode, kScalingNone);
    driver.SensorWrite(reg::kScalingFactor, kScalerValue);
    driver.SensorWrite(reg::kOutputWidth, regs.width);
    driver.SensorWrite(reg::kOutputHeight, regs.height);
    driver.SensorWrite(reg::kFrameLength, regs.frameLength);
    driver.SensorWrite(reg::kLineLength, regs.lineLength);
    Release(driver);
    driver.setLastLineLength(regs.lineLength);
    // The rows of the exposure follow the new line length.
    driver.Settings().UpdateExposure(true);
}

// Only the multiplier changes. The sensor is put in standby around the write, and the dividers
// keep their start-up values.
void SetSensorClock(FamilyDriver &driver, uint16_t speed)
{
    Standby(driver);
    driver.SensorWrite(reg::kPllMultiplier, DesignAMultiplier(speed));
    driver.SensorWrite(reg::kModeSelect, reg::kStreaming);
}

// Design A always writes, because its rows come from the field record; design B's rows use the
// line length last stored by a window step.
void WriteExposure(FamilyDriver &driver, const Fx2StandardSensor &sensor, uint32_t us, uint16_t speed)
{
    // Before the first window of design B there is no line length: the next open writes it.
    if (sensor.hardwareWindow && driver.lastLineLength() <= 0)
        return;
    const int64_t rows = ExposureToRows(sensor, us, speed, driver.resolutionIndex(), driver.mode(),
                                        static_cast<uint16_t>(driver.lastLineLength()));
    driver.SensorWrite(reg::kIntegrationRows, IntegrationRows(rows));
}

// The two factor channels are scaled before coding. With factor 115/100 below its decimal value,
// 100 % becomes 114, which PiecesB codes as 105 × 114 / 100 = 119, giving 0x1077.
void SetGain(FamilyDriver &driver, const Fx2StandardSensor &sensor, uint16_t percent)
{
    const uint16_t green = GainToCode(sensor.gainCode, percent);
    const uint16_t first = GainToCode(sensor.gainCode, ScaleGain(percent, sensor.firstFactor));
    const uint16_t second = GainToCode(sensor.gainCode, ScaleGain(percent, sensor.secondFactor));
    WriteChannelGains(driver, green, first, second);
}

// ProgramWindow already brackets its own writes with Hold and Release, so this outer pair
// surrounds that group, and streaming resumes after both.
void ReprogramMode(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    Standby(driver);
    Hold(driver);
    ProgramWindow(driver, sensor);
    Release(driver);
    driver.SensorWrite(reg::kModeSelect, reg::kStreaming);
}

// Design A restarts the sensor from the start-up sequence, then reapplies exposure, the engine's
// gain when the engine reports one, and the current speed before a 30 ms settle. Design B programs
// the whole field at once for a still, then rewrites the engine's exposure time if the engine
// gives one. For a preview it only flags the region so the window is programmed later. Both design
// B paths end with the settle and the streaming reset control value.
void SwitchResolution(FamilyDriver &driver, const Fx2StandardSensor &sensor, bool still)
{
    PLHlper &holder = driver.Settings();
    if (!sensor.hardwareWindow) {
        InitSensor(driver, sensor);
        holder.UpdateExposure(true);
        uint16_t gain = 0;
        bool haveGain = false;
        if (PLHlper::EngineRef engine = holder.Engine())
            haveGain = ImgEngine_get_ExpoAGain(engine.get(), &gain) != 0;
        if (haveGain)
            holder.UpdateGain(gain, true);
        driver.SetSpeed(driver.speed(), true);
        SleepMs(kSwitchSettleMs);
        return;
    }
    if (still) {
        ProgramWindow(driver, sensor);
        SleepMs(kStillWindowMs);
        uint32_t us = 0;
        bool haveTime = false;
        if (PLHlper::EngineRef engine = holder.Engine())
            haveTime = ImgEngine_get_ExpoTime(engine.get(), &us) != 0;
        if (haveTime)
            driver.WriteExposure(us, driver.speed());
    } else {
        // The preview window, with its region, comes from the next window step.
        driver.usb().MarkRoiChanged();
    }
    SleepMs(kSwitchSettleMs);
    driver.SensorWrite(reg::kResetControl, kDesignBStreaming);
}

// Both designs issue the soft reset; only design B's path adds the 100 ms pause. The board is
// closed after the reset.
void StopCamera(FamilyDriver &driver, const Fx2StandardSensor &sensor)
{
    // The sensor is left in reset: the next open programs it from scratch.
    if (sensor.hardwareWindow)
        ResetDesignB(driver);
    else
        driver.SensorWrite(reg::kSoftwareReset, kSoftwareResetValue);
    CloseBoard(driver);
}

// The fields assigned after AsCycledBoard keep the values set here, whatever that call sets. A
// line length of 0 makes WriteExposure skip design B until a window step stores one.
ModelTraits MakeFx2StandardTraits(const Fx2StandardSensor &sensor, const SensorOps &ops,
                                  const HolderDefaults &holder)
{
    ModelTraits traits{sensor.resolutions, 3, holder, reg::kIntegrationRows, 6000, ops,
                       OpenSequence::SelfCheckThenIdleCycle};
    // Design B has no line length until its first window.
    traits.initialLineLength = 0;
    AsCycledBoard(traits);
    traits.dropsFrameAfterSwitch = false;
    traits.maxSpeed = sensor.maxSpeed;
    // Design B's window and line length are programmed on the read thread; design A's are not.
    traits.windowOnReadThread = sensor.hardwareWindow;
    return traits;
}

// The holder size is the full resolution. The colour matrix is copied, but only the rawLut pointer
// is stored, so the table must outlive the defaults; the shared static tables do.
HolderDefaults Fx2StandardDefaults(const Fx2StandardSensor &sensor, const uint32_t expoRange[3],
                                   const double colorMatrix[9], const uint8_t *rawLut)
{
    constexpr uint16_t kGainRange[3] = {100, 300, 100};
    HolderDefaults defaults = SensorDefaults(kGainRange, expoRange, static_cast<unsigned>(sensor.resolutions[0].width),
                                             static_cast<unsigned>(sensor.resolutions[0].height));
    std::copy(colorMatrix, colorMatrix + 9, defaults.colorMatrix);
    defaults.defectTableCount = 5;
    defaults.defectTablesByMode = true;
    defaults.rawLut = rawLut;
    return defaults;
}

}  // namespace kestrio::drivers::cmos16
