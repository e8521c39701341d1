/*
 * Programs the paged 1.3 MP sensor for any board that supplies its own clock code and row
 * conversion: Traits packs the reset and set-up, window, gain, exposure and stop steps into
 * SensorOps, taking setSensorClock and exposureToRows from the caller. Register 0xF0 picks the
 * page, and each path here that writes registers selects page 0 before its page-0 writes, so none
 * depends on the page an earlier step left. ExposureToRows is the shared conversion, in 1/24 us
 * ticks, that a board's exposureToRows can build on.
 */
#include "drivers/cmos8/paged_sxga.h"

#include <algorithm>
#include <iterator>

#include "base/sync_event.h"
#include "engine/engine.h"

namespace kestrio::drivers::cmos8::paged_sxga {

namespace {

constexpr uint16_t kPageSelect = 0xF0;
constexpr uint16_t kFirstRow = 0x01, kWindowHeight = 0x03, kWindowWidth = 0x04, kHorizontalBlanking = 0x05;
constexpr uint16_t kShutterRows = 0x09, kReset = 0x0D, kReadMode = 0x20;
constexpr uint16_t kGainGreen1 = 0x2B, kGainBlue = 0x2C, kGainRed = 0x2D, kGainGreen2 = 0x2E;

// Read mode and horizontal blanking per resolution: width plus blanking is 1668 in each.
constexpr uint16_t kReadModes[] = {0x0000, 0x000C, 0x0030};
constexpr uint16_t kBlanking[] = {388, 1028, 1348};

// Set-up after the reset on page 0, then on page 1, then page 0 again.
constexpr RegisterWrite kPage0Setup[] = {{0x30, 0x0400}, {0x5F, 0x0000}};
constexpr RegisterWrite kPage1Setup[] = {{0x06, 0x0010}, {0x3A, 0x0600}, {0x9B, 0x1602}, {0x4C, 0x0001}, {0x4D, 0x0001}};

constexpr uint64_t kTicksPerUs = 24;
// Exposures up to 139 us count as 140 us.
constexpr uint32_t kShortestUs = 139, kShortestTicks = 3360;

constexpr uint32_t kFrameDeadlineMs = 6000;
constexpr uint32_t kLinesPerTransfer = 64;

constexpr uint8_t kRawLut[256] = {
      0,   0,   1,   1,   2,   2,   2,   3,   3,   5,   6,   7,   9,  10,  10,  11,
     13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  29,
     30,  31,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,
     47,  48,  50,  51,  52,  53,  54,  56,  57,  58,  59,  60,  60,  61,  62,  63,
     64,  65,  66,  67,  68,  69,  69,  70,  71,  72,  73,  74,  76,  77,  78,  79,
     80,  81,  82,  83,  84,  85,  86,  88,  89,  90,  91,  92,  92,  93,  94,  95,
     96,  97,  98,  99, 100, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 147, 148, 149, 150, 151, 152, 153, 154, 155, 155, 156, 157,
    158, 159, 160, 161, 162, 162, 163, 164, 165, 166, 167, 168, 169, 170, 170, 171,
    172, 173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 184, 185, 186, 187,
    188, 189, 190, 191, 192, 194, 195, 196, 197, 198, 199, 200, 201, 202, 204, 205,
    206, 207, 208, 209, 210, 211, 213, 214, 215, 216, 217, 218, 219, 220, 221, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// Clamps the resolution index to a row of kReadModes and kBlanking: a negative index gives 0 and
// anything past the end gives 2, so index 5 reads row 2 rather than past the tables.
unsigned RowIndex(const FamilyDriver &driver)
{
    const int index = driver.resolutionIndex();
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), std::size(kReadModes) - 1);
}

// The window is the same 1280 x 1024 area from row 8 at every resolution; only read mode and
// blanking change, e.g. index 1 writes 0x000C and 1028.
void ProgramWindow(FamilyDriver &driver)
{
    const unsigned index = RowIndex(driver);
    driver.SensorWrite(kPageSelect, 0);
    driver.SensorWrite(kFirstRow, 8);
    driver.SensorWrite(kWindowHeight, 1024);
    driver.SensorWrite(kWindowWidth, 1280);
    driver.SensorWrite(kReadMode, kReadModes[index]);
    driver.SensorWrite(kHorizontalBlanking, kBlanking[index]);
}

// Runs the reset register through three values with 50, 50 and 100 ms pauses before any set-up;
// the page-1 block is bracketed by page selects, so 0xC8 and the window go to page 0. Always
// returns true.
bool InitSensor(FamilyDriver &driver)
{
    driver.SensorWrite(kPageSelect, 0);
    driver.SensorWrite(kReset, 0x0009);
    SleepMs(50);
    driver.SensorWrite(kReset, 0x0029);
    SleepMs(50);
    driver.SensorWrite(kReset, 0x0008);
    SleepMs(100);
    WriteAll(driver, kPage0Setup);
    driver.SensorWrite(kPageSelect, 1);
    WriteAll(driver, kPage1Setup);
    driver.SensorWrite(kPageSelect, 0);
    driver.SensorWrite(0xC8, 0x9F0B);
    ProgramWindow(driver);
    return true;
}

// Every write while streaming selects page 0 first.
void WriteExposure(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    // Rows come from the traits' exposureToRows, the board's conversion handed to Traits; the cast
    // keeps the low 16 bits for the register.
    const uint32_t rows = driver.traits().ops.exposureToRows(driver, us, speed);
    driver.SensorWrite(kPageSelect, 0);
    driver.SensorWrite(kShutterRows, static_cast<uint16_t>(rows));
}

// Three linear pieces of c = 44 * percent / 100: 100% gives c 44 and code 44; 300% gives c 132,
// code 0x80 + 66 = 194. A c of 0 or above 511 falls back to 44, the 100% code.
uint16_t GainToCode(uint32_t percent)
{
    const uint32_t c = 44 * percent / 100;
    if (c >= 1 && c <= 127)
        return static_cast<uint16_t>(c);
    if (c >= 128 && c <= 255)
        return static_cast<uint16_t>(0x80 + c / 2);
    if (c >= 256 && c <= 511)
        return static_cast<uint16_t>(0x180 + c / 4);
    return 44;
}

// Blue and red run at 1.41 and 1.38 times green, truncated, a whole product one lower (the
// doubles nearest 1.41 and 1.38 lie just below them); in integers so that every platform
// truncates alike.
uint16_t Scaled(uint32_t gain, uint32_t hundredths)
{
    // Gain 150 at 141: 21,249 / 100 - 1 = 211, the truncation of 211.5. A zero gain returns 0
    // rather than the -1 wrapping to 65,535.
    return gain == 0 ? 0 : static_cast<uint16_t>((hundredths * gain + 99) / 100 - 1);
}

// Gain 200: both greens get 88; blue is scaled to 281 and red to 275, giving codes 123 and 121.
void SetGain(FamilyDriver &driver, uint16_t gain)
{
    driver.SensorWrite(kPageSelect, 0);
    driver.SensorWrite(kGainGreen1, GainToCode(gain));
    driver.SensorWrite(kGainBlue, GainToCode(Scaled(gain, 141)));
    driver.SensorWrite(kGainRed, GainToCode(Scaled(gain, 138)));
    driver.SensorWrite(kGainGreen2, GainToCode(gain));
}

void AfterOpenSpeed(FamilyDriver &)
{
    SleepMs(400);
}

// The sensor is held in reset: the next open starts it from there.
void StopCamera(FamilyDriver &driver)
{
    driver.SensorWrite(kPageSelect, 0);
    driver.SensorWrite(kReset, 0x0001);
    CloseBoard(driver);
}

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kGainRange, kExpoRange, 1280, 1024);
    std::copy(std::begin(kColorMatrix), std::end(kColorMatrix), defaults.colorMatrix);
    defaults.defectTableCount = 3;
    defaults.defectTablesByMode = false;
    defaults.rawLut = kRawLut;
    return defaults;
}

}  // namespace

uint32_t ExposureToRows(uint32_t us, uint32_t rowTicks)
{
    // Up to 139 us becomes 3,360 ticks; longer is held at 2,000,000 us before scaling. Half a row
    // rounds: 1,000 us over 1,668-tick rows is (24,000 + 834) / 1,668 = 14.
    const uint64_t ticks = us <= kShortestUs ? kShortestTicks : kTicksPerUs * std::min<uint32_t>(us, kExpoRange[1]);
    return static_cast<uint32_t>((ticks + rowTicks / 2) / rowTicks);
}

ModelTraits Traits(void (*setSpeed)(FamilyDriver &, uint16_t),
                   uint32_t (*exposureToRows)(FamilyDriver &, uint32_t, uint16_t))
{
    SensorOps ops{};
    ops.initSensor = InitSensor;
    ops.programWindow = ProgramWindow;
    ops.setSensorClock = setSpeed;
    ops.exposureToRows = exposureToRows;
    ops.setGain = SetGain;
    ops.afterOpenSpeed = AfterOpenSpeed;
    // The board streams from the end of the open.
    ops.afterOpen = StartBoardStreaming;
    ops.writeExposure = WriteExposure;
    ops.stopCamera = StopCamera;
    ModelTraits traits{eSizePagedSxga::kRows, std::size(eSizePagedSxga::kRows), Defaults(), kShutterRows,
                       kFrameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.linesPerTransfer = kLinesPerTransfer;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace kestrio::drivers::cmos8::paged_sxga
