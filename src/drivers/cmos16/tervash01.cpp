// Tervash01, shown to the host as "Gavrin01  ": 1.2 MP colour guide camera whose board's FPGA
// times the frames, crops the 640 x 480 mode's window and lets out as many frames as a software
// trigger counts; 8-bit or 12-bit samples, 1280 x 960 or 640 x 480 read in a bin or a skip mode,
// at three speeds. No stills at another resolution, no light-frequency setting, no colour matrix.
#include "drivers/cmos16/tervash01.h"

#include <algorithm>
#include <iterator>

#include "base/clock.h"
#include "camera/kestrio_impl.h"
#include "drivers/cmos16/sensor960.h"
#include "drivers/models.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace tervash01 {

// Written in this order by InitSensor, after the clock set-up and its pause and before the FPGA's
// sample width and the readout mode.
const RegisterWrite kStartup[36] = {
    {0x300F, 0x00}, {0x3012, 0x2C}, {0x3013, 0x01}, {0x3016, 0x09}, {0x301D, 0xC2}, {0x3070, 0x02},
    {0x3071, 0x01}, {0x309E, 0x22}, {0x30A5, 0xFB}, {0x30A6, 0x02}, {0x30B3, 0xFF}, {0x30B4, 0x01},
    {0x30B5, 0x42}, {0x30B8, 0x10}, {0x30C2, 0x01}, {0x310F, 0x0F}, {0x3110, 0x0E}, {0x3111, 0xE7},
    {0x3112, 0x9C}, {0x3113, 0x83}, {0x3114, 0x10}, {0x3115, 0x42}, {0x3128, 0x1E}, {0x31ED, 0x38},
    {0x320C, 0xCF}, {0x324C, 0x40}, {0x324D, 0x03}, {0x3261, 0xE0}, {0x3262, 0x02}, {0x326E, 0x2F},
    {0x326F, 0x30}, {0x3270, 0x03}, {0x3298, 0x00}, {0x329A, 0x12}, {0x329B, 0xF1}, {0x329C, 0x0C},
};

// Ascending, which std::upper_bound in GainCode relies on: entry c is the smallest percent that
// takes code c, so a percent between two entries takes the lower one's code.
const uint16_t kGainThresholds[kGainCodes] = {
    100, 102, 103, 104, 105, 106, 108, 109, 110, 111, 113, 114, 115, 117, 118, 119,
    121, 122, 124, 125, 126, 128, 129, 131, 132, 134, 135, 137, 139, 140, 142, 143,
    145, 147, 148, 150, 152, 154, 155, 157, 159, 161, 163, 165, 166, 168, 170, 172,
    174, 176, 178, 180, 182, 185, 187, 189, 191, 193, 195, 198, 200, 202, 205, 207,
    209, 212, 214, 217, 219, 222, 224, 227, 230, 232, 235, 238, 240, 243, 246, 249,
    252, 255, 258, 261, 264, 267, 270, 273, 276, 279, 282, 286, 289, 292, 296, 299,
    302, 306, 310, 313, 317, 320, 324, 328, 332, 335, 339, 343, 347, 351, 355, 359,
    364, 368, 372, 376, 381, 385, 390, 394, 399, 403, 408, 413, 417, 422, 427, 432,
    437, 442, 447, 452, 458, 463, 468, 474, 479, 485, 490, 496, 502, 507, 513, 519,
    525, 531, 538, 544, 550, 556, 563, 569, 576, 583, 589, 596, 603, 610, 617, 624,
    631, 639, 646, 654, 661, 669, 677, 684, 692, 700, 708, 717, 725, 733, 742, 750,
    759, 768, 777, 786, 795, 804, 813, 823, 832, 842, 852, 861, 871, 882, 892, 902,
    913, 923, 934, 945, 955, 967, 978, 989, 1000, 1012, 1024, 1036, 1048, 1060, 1072, 1084,
    1097, 1110, 1123, 1136, 1149, 1162, 1175, 1189, 1203, 1217, 1231, 1245, 1259, 1274, 1289, 1304,
    1319, 1334, 1349, 1365, 1381, 1397, 1413, 1429, 1446, 1463, 1480, 1497, 1514, 1532, 1549, 1567,
    1585, 1604, 1622, 1641, 1660, 1679, 1699, 1718, 1738, 1758, 1779, 1799, 1820, 1841, 1863, 1884,
    1906, 1928, 1950, 1973, 1996, 2019, 2042, 2066, 2090, 2114, 2138, 2163, 2188, 2214, 2239, 2265,
    2291, 2318, 2345, 2372, 2399, 2427, 2455, 2484, 2512, 2541, 2571, 2601, 2631, 2661, 2692, 2723,
    2755, 2787, 2819, 2852, 2885, 2918, 2952, 2986, 3020, 3055, 3091, 3127, 3163, 3199, 3236, 3274,
    3312, 3350, 3389, 3428, 3468, 3508, 3549, 3590, 3631, 3673, 3716, 3759, 3802, 3846, 3891, 3936,
    3982, 4028, 4074, 4121, 4169, 4217, 4266, 4316, 4366, 4416, 4467, 4519, 4571, 4624, 4678, 4732,
    4787, 4842, 4898, 4955,
};

namespace tervash01_local {

// Sensor registers by role: the hold that makes exposure and gain one update, standby, the
// readout mode, the gain code, the shutter's start line and the window (start offsets included).
constexpr uint16_t kStream = 0x3000, kHold = 0x3001, kStandby = 0x3003;
// Written by WriteReadoutMode, with one set of values at 1280 x 960 and one for each mode at 640 x
// 480.
constexpr uint16_t kReadout1 = 0x3005, kReadout2 = 0x3006, kReadout3 = 0x3007;
// The high register takes two bits (up to code 1023), which covers codes 0 to 339.
constexpr uint16_t kGainLow = 0x3014, kGainHigh = 0x3015;
// The shutter's start line spans 17 bits over three registers: 8, 8 and 1.
constexpr uint16_t kShutterLow = 0x3020, kShutterMid = 0x3021, kShutterHigh = 0x3022;
// Row start and height take 10 bits each; the high register is masked with 0x03.
constexpr uint16_t kRowStartLow = 0x3038, kRowStartHigh = 0x3039, kHeightLow = 0x303A, kHeightHigh = 0x303B;
// Column start and width take 11 bits each; the high register is masked with 0x07.
constexpr uint16_t kColumnStartLow = 0x303C, kColumnStartHigh = 0x303D, kWidthLow = 0x303E, kWidthHigh = 0x303F;

// The sensor's window starts this far into its array; the FPGA's crop starts this far into
// what the sensor sends, in the full mode and in the 640 x 480 mode.
constexpr uint16_t kSensorRowOffset = 8, kSensorColumnOffset = 12;
// At 1280 x 960 the FPGA offset is fixed, because the sensor does the windowing. At 640 x 480 the
// window's corner is added, so a window at (100, 50) gives FPGA offsets of 109 and 64.
constexpr uint16_t kFullCropX = 5, kFullCropY = 18, kReducedCropX = 9, kReducedCropY = 14;

// Written after standby and before kStartup, with a kClockSetupMs pause after it.
constexpr RegisterWrite kClockSetup[] = {{0x305C, 0x2C}, {0x305D, 0x00}, {0x305E, 0x2C}, {0x305F, 0x00}};
// After the readout mode: output, the last settings, the stream on.
constexpr RegisterWrite kStreamSetup[] = {{0x3009, 0x11}, {0x3044, 0x01}, {0x3054, 0x67},
                                          {0x300A, 0x00}, {0x300B, 0x00}, {kStream, 0x00}};

// kIdentifyRetryMs is handed to PollChipId. The other delays follow standby, the clock set-up and
// the stream set-up in InitSensor, and standby again in StopSensor.
constexpr uint32_t kIdentifyRetryMs = 20, kStandbyMs = 10, kClockSetupMs = 10, kStreamSetupMs = 30;
// The FPGA runs freely this long at start-up before it is stopped and set for the mode.
constexpr uint32_t kFreeRunStartMs = 600;
// After the trigger count of a new trigger mode, and after the board's request 0x0E.
constexpr uint32_t kTriggerModeMs = 20, kTriggerModeSettleMs = 30;
// The exposure written at start-up, before the FPGA's first free run.
constexpr uint32_t kStartupExposureUs = 10000;

// A trigger count of 0xFFFF lets the FPGA run freely; a count of 0 holds the frames.
constexpr uint16_t kFreeRun = 0xFFFF;
constexpr uint16_t kFullWidth = 1280, kFullHeight = 960, kReducedWidth = 640, kReducedHeight = 480;
// Frame lines before any cut. At 1280 x 960 WriteExposure takes roiHeightCut off 1100; at 640 x
// 480 it always uses 550.
constexpr uint32_t kFullFrameLines = 1100, kReducedFrameLines = 550;
// The exposure's shutter start needs this many lines of the frame.
constexpr uint32_t kShutterMargin = 7, kLongShutterStart = 8;
// Enforced by AlignWindow only at 1280 x 960, where the sensor itself reads the window.
constexpr uint16_t kMinWindowWidth = 368, kMinWindowHeight = 304;

// Line lengths by speed: 1280 x 960 with 8-bit and with 12-bit samples, 640 x 480 with either.
constexpr uint16_t kFullLines[3] = {3600, 2500, 1900};
// 12-bit samples at 1280 x 960 need longer lines than 8-bit ones at the same speed.
constexpr uint16_t kFullWideLines[3] = {6000, 4800, 3800};
// The 640 x 480 lines are the same for both sample widths.
constexpr uint16_t kReducedLines[3] = {1900, 1250, 950};
// Any speed of 3 or more gets this length at every resolution and sample width.
constexpr uint16_t kOtherSpeedLine = 1900;
// Until the first speed programs one.
constexpr int kInitialLineLength = 1900;

// With a maximum of 5000, the top gain falls past the last threshold (4955) and takes code 339.
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
// In microseconds, up to 1,000,000,000 (1000 s), which kFrameDeadlineMs covers with 30 s to spare.
constexpr uint32_t kExpoRange[3] = {105, 1000000000, 10000};
// The longest exposure and half a minute.
constexpr uint32_t kFrameDeadlineMs = 1030000;
constexpr double kNoColorMatrix[9] = {};

// An unchecked downcast. It is valid only when the driver is a CommUsbTervash01, whose roiWidthCut
// and roiHeightCut the window and exposure code read.
CommUsbTervash01 &Device(FamilyDriver &driver)
{
    return static_cast<CommUsbTervash01 &>(driver);
}

// Callers other than PutTriggerCount discard the result.
bool FpgaWrite(FamilyDriver &driver, uint16_t reg, uint16_t value)
{
    return driver.usb().bFX2WriteFPGAObscure(reg, value);
}

// A count of 0 first: the FPGA's counter restarts on a change of the register.
HRESULT PutTriggerCount(FamilyDriver &driver, uint16_t count)
{
    // Both writes are always made; neither is skipped when the other fails. The result is S_OK
    // only if both succeed.
    const bool stopped = FpgaWrite(driver, fpga::kTriggerCount, 0);
    const bool counted = FpgaWrite(driver, fpga::kTriggerCount, count);
    return stopped && counted ? S_OK : E_FAIL;
}

// Any nonzero resolution index takes the 640 x 480 path, where the mode chooses between two
// register pairs. Index 0 ignores the mode.
void WriteReadoutMode(FamilyDriver &driver)
{
    if (driver.resolutionIndex() != 0) {
        const bool mode1 = driver.mode() != 0;
        driver.SensorWrite(kReadout1, mode1 ? 0x01 : 0x00);
        driver.SensorWrite(kReadout2, mode1 ? 0x33 : 0x22);
        driver.SensorWrite(kReadout3, 0x00);
    } else {
        driver.SensorWrite(kReadout1, 0x01);
        driver.SensorWrite(kReadout2, 0x00);
        driver.SensorWrite(kReadout3, 0x40);
    }
}

// The window of w x h at (x, y): read by the sensor at 1280 x 960, which shortens line and frame;
// cropped by the FPGA at 640 x 480. Line length and exposure follow.
void SetWindow(FamilyDriver &driver, uint16_t width, uint16_t height, uint16_t x, uint16_t y)
{
    CommUsbTervash01 &device = Device(driver);
    // At 640 x 480 the sensor sends its whole reduced output and the FPGA crops it, so the cuts
    // are zero and line and frame keep their full lengths.
    if (driver.resolutionIndex() != 0) {
        FpgaWrite(driver, fpga::kOutputWidth, width);
        FpgaWrite(driver, fpga::kOutputHeight, height);
        FpgaWrite(driver, fpga::kOffsetX, static_cast<uint16_t>(x + kReducedCropX));
        FpgaWrite(driver, fpga::kOffsetY, static_cast<uint16_t>(y + kReducedCropY));
        device.roiWidthCut = 0;
        device.roiHeightCut = 0;
    } else {
        // The full window at (0, 0) starts at sensor row 8 and column 12.
        const uint16_t row = static_cast<uint16_t>(y + kSensorRowOffset);
        const uint16_t column = static_cast<uint16_t>(x + kSensorColumnOffset);
        driver.SensorWrite(kRowStartLow, row & 0xFF);
        driver.SensorWrite(kRowStartHigh, (row >> 8) & 0x03);
        driver.SensorWrite(kHeightLow, height & 0xFF);
        driver.SensorWrite(kHeightHigh, (height >> 8) & 0x03);
        driver.SensorWrite(kColumnStartLow, column & 0xFF);
        driver.SensorWrite(kColumnStartHigh, (column >> 8) & 0x07);
        driver.SensorWrite(kWidthLow, width & 0xFF);
        driver.SensorWrite(kWidthHigh, (width >> 8) & 0x07);
        FpgaWrite(driver, fpga::kOutputWidth, width);
        FpgaWrite(driver, fpga::kOutputHeight, height);
        FpgaWrite(driver, fpga::kOffsetX, kFullCropX);
        FpgaWrite(driver, fpga::kOffsetY, kFullCropY);
        // The cuts are stored before the speed is reapplied below, because the line length and
        // frame lines are derived from them. For example, 800 x 600 gives a width cut of 480 and a
        // height cut of 360; std::min keeps the cut at 0 for anything wider or taller than the
        // full frame.
        device.roiWidthCut = kFullWidth - std::min<uint32_t>(width, kFullWidth);
        device.roiHeightCut = kFullHeight - std::min<uint32_t>(height, kFullHeight);
    }
    // Reapplies the current speed so that the line length and the exposure follow the new cuts.
    driver.SetSpeed(driver.speed(), true);
}

void SetFullWindow(FamilyDriver &driver)
{
    if (driver.resolutionIndex() != 0)
        SetWindow(driver, kReducedWidth, kReducedHeight, 0, 0);
    else
        SetWindow(driver, kFullWidth, kFullHeight, 0, 0);
}

// Used as the window programming step: it rewrites the readout mode and then resets to the full
// window, so any earlier region of interest is dropped.
void ApplyReadoutMode(FamilyDriver &driver)
{
    WriteReadoutMode(driver);
    SetFullWindow(driver);
}

// At 1280 x 960, speed 0, 8-bit and no cut, 10000 us gives (10000 x 56 + 1800) / 3600 = 156 rows.
// That gives shutter start 944 and frame length 1100. The floor of 1 covers a line not yet
// programmed and an unknown resolution. The hold brackets both the sensor and FPGA writes, and the
// speed parameter is ignored.
void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t)
{
    const int index = driver.resolutionIndex();
    const uint32_t line = static_cast<uint32_t>(driver.baseLineLength());
    const uint32_t rows = std::max<uint32_t>(ExposureRows(us, PixelClocks(index, driver.mode()), line), 1);
    const uint32_t frameLines = index != 0 ? kReducedFrameLines : kFullFrameLines - Device(driver).roiHeightCut.load();
    const Shutter shutter = ShutterFor(rows, frameLines);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kShutterLow, shutter.start & 0xFF);
    driver.SensorWrite(kShutterMid, (shutter.start >> 8) & 0xFF);
    driver.SensorWrite(kShutterHigh, (shutter.start >> 16) & 0x01);
    FpgaWrite(driver, fpga::kFrameLengthHigh, static_cast<uint16_t>(shutter.frameLength >> 16));
    FpgaWrite(driver, fpga::kFrameLengthLow, static_cast<uint16_t>(shutter.frameLength));
    driver.SensorWrite(kHold, 0);
}

// The same arithmetic as WriteExposure but without the floor of one row, so it can return 0.
uint32_t Rows(FamilyDriver &driver, uint32_t us, uint16_t)
{
    return ExposureRows(us, PixelClocks(driver.resolutionIndex(), driver.mode()),
                        static_cast<uint32_t>(driver.baseLineLength()));
}

// Speed 1, 8-bit, at 1280 x 960 with a width cut of 480 gives 2500 - 480 = 2020. The cut is capped
// at line - 1, so the length stays at least 1. Base and last line length are both set, and the
// FPGA gets the low 16 bits.
void WriteLineLength(FamilyDriver &driver, uint16_t speed)
{
    uint32_t line = BaseLineLength(driver.resolutionIndex(), speed, driver.HighBitDepth());
    if (driver.resolutionIndex() == 0)
        line -= std::min(Device(driver).roiWidthCut.load(), line - 1);
    driver.setBaseLineLength(static_cast<int>(line));
    driver.setLastLineLength(static_cast<int>(line));
    FpgaWrite(driver, fpga::kLineLength, static_cast<uint16_t>(line));
}

// The hold keeps the two halves of the code from taking effect apart.
void SetGain(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t code = GainCode(percent);
    driver.SensorWrite(kHold, 1);
    driver.SensorWrite(kGainLow, code & 0xFF);
    driver.SensorWrite(kGainHigh, (code >> 8) & 0x03);
    driver.SensorWrite(kHold, 0);
}

// The order is identify, standby, clock set-up, fixed values, sample width, readout mode and full
// window (which sets the line length), stream set-up, and then the first exposure. It fails only
// when the identity poll fails.
bool InitSensor(FamilyDriver &driver)
{
    // Another identity value is tolerated; a sensor that answers nothing at all is not there.
    if (!cmos16::s960::PollChipId(driver, wire::kTervash01ChipId, kIdentifyRetryMs, wire::kTervash01IdRegister))
        return false;
    driver.SensorWrite(kStandby, 1);
    SleepMs(kStandbyMs);
    WriteAll(driver, kClockSetup);
    SleepMs(kClockSetupMs);
    WriteAll(driver, kStartup);
    FpgaWrite(driver, fpga::kSampleWidth, driver.HighBitDepth() ? 1 : 0);
    ApplyReadoutMode(driver);
    WriteAll(driver, kStreamSetup);
    SleepMs(kStreamSetupMs);
    // Runs after the stream set-up and the window, so that the line length it divides by is
    // already programmed.
    WriteExposure(driver, kStartupExposureUs, driver.speed());
    // The FPGA runs once, then holds until the mode says otherwise.
    PutTriggerCount(driver, kFreeRun);
    SleepMs(kFreeRunStartMs);
    // Stops the free run. The FPGA is then held unless the trigger mode is 0, in which case it
    // runs freely again; otherwise frames wait for TriggerCount.
    PutTriggerCount(driver, 0);
    if (driver.TriggerMode() == 0)
        PutTriggerCount(driver, kFreeRun);
    return true;
}

RECT Align(const FamilyDriver &driver, const RECT &requested)
{
    return AlignWindow(driver.resolutionIndex(), requested);
}

// An all-zero rectangle stands for no region of interest. Any other rectangle is taken as given,
// with width and height from its edges, so it is expected to come through Align first.
void ApplyRoi(FamilyDriver &driver, const RECT &window)
{
    if (window.left == 0 && window.top == 0 && window.right == 0 && window.bottom == 0) {
        SetFullWindow(driver);
        return;
    }
    SetWindow(driver, static_cast<uint16_t>(window.right - window.left),
              static_cast<uint16_t>(window.bottom - window.top), static_cast<uint16_t>(window.left),
              static_cast<uint16_t>(window.top));
}

// The line length follows the sample width.
void PutHighBitDepth(FamilyDriver &driver)
{
    FpgaWrite(driver, fpga::kSampleWidth, driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

HRESULT TriggerCount(FamilyDriver &driver, uint16_t count)
{
    return PutTriggerCount(driver, count);
}

// Trigger mode 0 runs freely and any other mode holds the frames. The result reflects only the
// trigger count writes; request 0x0E and the waits around it always happen.
HRESULT ApplyTriggerMode(FamilyDriver &driver)
{
    const HRESULT result = PutTriggerCount(driver, driver.TriggerMode() == 0 ? kFreeRun : 0);
    SleepMs(kTriggerModeMs);
    driver.usb().VendorCommand0Eh();
    SleepMs(kTriggerModeSettleMs);
    return result;
}

// Frames are held before standby and the board is closed last.
void StopSensor(FamilyDriver &driver)
{
    PutTriggerCount(driver, 0);
    driver.SensorWrite(kStandby, 1);
    SleepMs(kStandbyMs);
    CloseBoard(driver);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, kFullWidth, kFullHeight);
    // The automatic exposure's gain is limited to 500, well below the 5000 maximum.
    defaults.aeGainLimit = 500;
    std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
    // Tables of 1280 x 960, and of 640 x 480 in mode 0 and in mode 1.
    defaults.defectTableCount = 3;
    defaults.defectTablesByMode = true;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    defaults.highBitDepth = 12;
    return defaults;
}

}  // namespace tervash01_local

// 100 and 101 both give code 0, 102 gives 1, and 4955 to 5000 give 339. A percent below 100 finds
// no smaller threshold and also takes 0.
uint16_t GainCode(uint16_t percent)
{
    const uint16_t *past = std::upper_bound(std::begin(kGainThresholds), std::end(kGainThresholds), percent);
    return past == std::begin(kGainThresholds) ? 0 : static_cast<uint16_t>(past - std::begin(kGainThresholds) - 1);
}

// Speed 1 gives 1250 at 640 x 480, and at 1280 x 960 gives 4800 with wide (12-bit) samples or 2500
// without.
uint16_t BaseLineLength(int index, uint16_t speed, bool wide)
{
    using namespace tervash01_local;
    if (speed >= std::size(kFullLines))
        return kOtherSpeedLine;
    if (index != 0)
        return kReducedLines[speed];
    return wide ? kFullWideLines[speed] : kFullLines[speed];
}

// An index other than 0 or 1 returns 0, which makes ExposureRows give 0 rows.
uint32_t PixelClocks(int index, int mode)
{
    // The integer parts of 56.95, 28.475 and 14.2375 MHz.
    if (index == 0)
        return 56;
    if (index == 1)
        return mode != 0 ? 28 : 14;
    return 0;
}

// Rounds to the nearest row, with halves up. The 64-bit product holds 1,000,000,000 us x 56, which
// overflows 32 bits.
uint32_t ExposureRows(uint32_t us, uint32_t clocksPerUs, uint32_t lineLength)
{
    if (lineLength == 0)
        return 0;
    return static_cast<uint32_t>((uint64_t{us} * clocksPerUs + lineLength / 2) / lineLength);
}

// With 1100 frame lines, 1092 rows leave the frame at 1100 (start 8), while 1093 rows fail the
// margin and stretch it to 1101. The stretched length saturates at UINT32_MAX.
Shutter ShutterFor(uint32_t rows, uint32_t frameLines)
{
    using namespace tervash01_local;
    if (rows + kShutterMargin < frameLines)
        return {frameLines - rows, frameLines};
    const uint32_t frameLength = rows > UINT32_MAX - kLongShutterStart ? UINT32_MAX : rows + kLongShutterStart;
    return {kLongShutterStart, frameLength};
}

// Left and top are rounded down to even and right and bottom up, so 3..101 becomes 2..102. At 640
// x 480 only that rounding applies.
RECT AlignWindow(int index, const RECT &requested)
{
    using namespace tervash01_local;
    RECT r = requested;
    r.left &= ~1;
    r.top &= ~1;
    r.right += r.right & 1;
    r.bottom += r.bottom & 1;
    if (index != 0)
        return r;
    // A rectangle that is still all zero after rounding becomes the full 1280 x 960 frame.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        return RECT{0, 0, kFullWidth, kFullHeight};
    // A width of 100..300 has more room on the right (100 < 980), so right becomes 468. A width of
    // 1000..1100 has less (1000 >= 180), so left becomes 732.
    if (r.right - r.left < kMinWindowWidth) {
        if (r.left < kFullWidth - r.right)
            r.right = r.left + kMinWindowWidth;
        else
            r.left = r.right - kMinWindowWidth;
    }
    if (r.bottom - r.top < kMinWindowHeight) {
        if (r.top < kFullHeight - r.bottom)
            r.bottom = r.top + kMinWindowHeight;
        else
            r.top = r.bottom - kMinWindowHeight;
    }
    return r;
}

}  // namespace tervash01

// Built once, on the first call, as a function-local static.
const ModelTraits &CommUsbTervash01::Traits()
{
    static const ModelTraits traits = [] {
        namespace t1 = tervash01::tervash01_local;
        SensorOps ops{};
        ops.initSensor = t1::InitSensor;
        ops.programWindow = t1::ApplyReadoutMode;
        ops.setSensorClock = t1::WriteLineLength;
        ops.exposureToRows = t1::Rows;
        ops.writeExposure = t1::WriteExposure;
        ops.setGain = t1::SetGain;
        ops.reprogramMode = t1::WriteReadoutMode;
        ops.stopCamera = t1::StopSensor;
        ops.frameBytes = cmos16::s960::SampleFrameBytes;
        ops.alignRoi = t1::Align;
        ops.applyRoi = t1::ApplyRoi;
        ops.putHighBitDepth = t1::PutHighBitDepth;
        ops.triggerCount = t1::TriggerCount;
        ops.applyTriggerMode = t1::ApplyTriggerMode;
        // Two resolution rows and an initial line length of 1900, used until the first speed
        // programs one.
        ModelTraits t{eSizeTervash01::kRows,       2, t1::Defaults(), 0, t1::kFrameDeadlineMs, ops,
                      OpenSequence::SelfCheckOnly, t1::kInitialLineLength};
        t.linesPerTransfer = 64;
        AsCycledBoard(t);
        t.lightFrequency = false;
        // Speeds 0 to 2, matching the three entries of each line-length table.
        t.maxSpeed = 2;
        t.bayerOrder = 1;  // RGGB
        t.dropsFrameAfterSwitch = false;
        return t;
    }();
    return traits;
}

namespace tervash01_local {

// The order matches eSizeTervash01::kRows: index 0 is 1280 x 960 and index 1 is 640 x 480, as
// every resolution-index test in this file assumes.
constexpr KestrioResolution kResolutions[] = {{1280, 960}, {640, 480}};

// The display name, with its two trailing blanks, matches ImplTervash01::kClassName.
constexpr ModelRowSpec kRow{"Gavrin01  ",
                            ModelFlagSensorCmos | ModelFlagHwRoi | ModelFlagBinSkip | ModelFlagGuider |
                                ModelFlagBitDepth12 | ModelFlagTriggerSoftware,
                            2,
                            2,
                            0,
                            kResolutions,
                            {ids::kTervash01, 0, 0}};

// Frame buffer: the full frame of two-byte samples (1280 x 960 x 2) plus 3584 bytes.
class ImplTervash01 : public KestrioImpl<ImplTervash01, CommUsbTervash01, CameraBufferT<2461184>, eSizeTervash01, 2,
                                         0, 2, false> {
public:
    // The parameter-store path takes the display name, blanks included.
    static constexpr char kClassName[] = "Gavrin01  ";
    static constexpr float kPixelSize = 3.75f;
    static constexpr int kOutsideFrameRate = 26;
    static constexpr int kMaxFrameRates[2] = {26, 53};
    // These point at the same tables Defaults uses, so a change to one shows in both.
    static constexpr const double *kColorMatrix = tervash01::tervash01_local::kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = tervash01::tervash01_local::kExpoRange;
    static constexpr const uint16_t *kGainRange = tervash01::tervash01_local::kGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace tervash01_local

KESTRIO_DEFINE_MODEL(tervash01_local, Tervash01, kRow)

}  // namespace kestrio::drivers
