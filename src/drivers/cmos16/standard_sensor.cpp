/*
 * Brings a standard-map sensor through its shared steps: a soft reset with a fixed settling pause,
 * the read-out window of one resolution row, the four colour gains under a group hold, and
 * standby.
 */
#include "drivers/cmos16/standard_sensor.h"

#include "base/sync_event.h"
#include "drivers/framework.h"

namespace kestrio::drivers::cmos16 {

namespace {
constexpr uint32_t kSoftResetSettleMs = 30;
}  // namespace

void ResetSensor(FamilyDriver &driver)
{
    driver.SensorWrite(reg::kSoftwareReset, 0x0100);
    // The settle lets the sensor come back from the reset before any later write reaches it.
    SleepMs(kSoftResetSettleMs);
}

void WriteWindow(FamilyDriver &driver, const WindowRow &row, uint16_t extraColumns)
{
    // Columns are added on both sides, so output width grows by twice extraColumns: xStart 8, xEnd
    // 1287, width 1280 and extraColumns 4 give 4, 1291 and 1288.
    driver.SensorWrite(reg::kXStart, static_cast<uint16_t>(row.xStart - extraColumns));
    driver.SensorWrite(reg::kXEnd, static_cast<uint16_t>(row.xEnd + extraColumns));
    driver.SensorWrite(reg::kYStart, row.yStart);
    driver.SensorWrite(reg::kYEnd, row.yEnd);
    driver.SensorWrite(reg::kScalingMode, 0);
    driver.SensorWrite(reg::kScalingFactor, 16);
    driver.SensorWrite(reg::kOutputWidth, static_cast<uint16_t>(row.width + 2 * extraColumns));
    driver.SensorWrite(reg::kOutputHeight, row.height);
    // Bin/skip mode 0 takes the row's binned read mode; every other mode takes the skipped one.
    driver.SensorWrite(reg::kReadMode, driver.mode() == 0 ? row.readModeBinned : row.readModeSkipped);
    driver.SensorWrite(reg::kFrameLength, row.frameLength);
}

void WriteChannelGains(FamilyDriver &driver, uint16_t green, uint16_t blue, uint16_t red)
{
    // Both green registers get the same code, and the hold keeps all four gains to one frame.
    driver.SensorWrite(reg::kGroupHold, reg::kHold);
    driver.SensorWrite(reg::kGainGreen1, green);
    driver.SensorWrite(reg::kGainBlue, blue);
    driver.SensorWrite(reg::kGainRed, red);
    driver.SensorWrite(reg::kGainGreen2, green);
    driver.SensorWrite(reg::kGroupHold, 0);
}

void Standby(FamilyDriver &driver)
{
    driver.SensorWrite(reg::kModeSelect, 0);
}

}  // namespace kestrio::drivers::cmos16
