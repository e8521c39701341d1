/*
 * Brings the 1280 x 1024 monochrome sensor up and down for its two boards: a reset pulse, the
 * board's set-up writes, then the fixed full window with the board's blanking and read mode.
 * Stopping writes 0x0003 to register 0x00 before the board closes, unless the device is already
 * closed. Defaults and Traits tie a board's operations and exposure limits to the one resolution.
 */
#include "drivers/cmos8/mono_sxga.h"

#include <algorithm>
#include <iterator>

#include "base/sync_event.h"

namespace kestrio::drivers::cmos8::mono_sxga {

namespace {

constexpr uint16_t kStop = 0x00, kReset = 0x0D, kReadMode = 0x20;
// From row 12 and column 20, 1024 rows of 1280 columns.
constexpr RegisterWrite kWindowStart[] = {{0x01, 12}, {0x02, 20}, {0x03, 1023}, {0x04, 1279}};
constexpr uint16_t kVerticalBlanking = 0x06;

}  // namespace

void ProgramWindow(FamilyDriver &driver, const MonoSxgaBoard &board)
{
    WriteAll(driver, kWindowStart);
    driver.SensorWrite(kHorizontalBlanking, board.horizontalBlanking);
    driver.SensorWrite(kVerticalBlanking, board.verticalBlanking);
    driver.SensorWrite(kReadMode, board.readMode);
}

bool InitSensor(FamilyDriver &driver, const MonoSxgaBoard &board)
{
    // The reset is held for 300 ms and released before the set-up writes, so those writes come
    // after it.
    driver.SensorWrite(kReset, 1);
    SleepMs(300);
    driver.SensorWrite(kReset, 0);
    WriteAll(driver, board.setup, board.setupCount);
    ProgramWindow(driver, board);
    return true;
}

void AfterOpenSpeed(FamilyDriver &)
{
    SleepMs(50);
}

void StopCamera(FamilyDriver &driver)
{
    // Nothing goes out once the device is closed.
    if (driver.usb().Handle() == nullptr) {
        // Only the device is closed; no sensor or board write is sent.
        driver.usb().CloseDevice();
        return;
    }
    driver.SensorWrite(kStop, 0x0003);
    CloseBoard(driver);
}

HolderDefaults Defaults(uint32_t maxExposureUs, uint32_t aeTimeLimit)
{
    // From 96 us to the board's maximum, with 6400 us as the default.
    const uint32_t expoRange[3] = {kMinExposureUs, maxExposureUs, kDefaultExposureUs};
    HolderDefaults defaults = SensorDefaults(kGainRange, expoRange, 1280, 1024);
    defaults.aeTimeLimit = aeTimeLimit;
    std::copy(std::begin(kNoColorMatrix), std::end(kNoColorMatrix), defaults.colorMatrix);
    // One defect table, shared by every mode.
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    defaults.colour = false;
    return defaults;
}

ModelTraits Traits(const SensorOps &ops, uint32_t maxExposureUs, uint32_t aeTimeLimit, uint32_t frameDeadlineMs)
{
    ModelTraits traits{eSizeMonoSxga::kRows, std::size(eSizeMonoSxga::kRows), Defaults(maxExposureUs, aeTimeLimit),
                       kShutterRows, frameDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.transferBytes = kTransferBytes;
    AsCycledBoard(traits);
    return traits;
}

}  // namespace kestrio::drivers::cmos8::mono_sxga
