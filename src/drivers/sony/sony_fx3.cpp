/*
 * Helpers shared by the drivers of Sony-sensor FX3 boards: polls that wait up to 2 s for a sensor
 * register or the board's identification word, the counted-frame start, register values split into
 * bytes (some under a group hold), and model traits built from constants on top of the FX2
 * family's. Each helper works only through the FamilyDriver it is given and its USB board, and
 * keeps no state between calls.
 */
#include "drivers/sony/sony_fx3.h"

#include "base/clock.h"
#include "drivers/sony/fpga_board.h"

namespace kestrio::drivers::sony::fx3 {

namespace {
constexpr uint32_t kIdentifyTimeoutMs = 2000;
constexpr uint32_t kIdentifyRetryMs = 30;
constexpr uint32_t kFreeRunMs = 600;
}  // namespace

void StartCountedFrames(FamilyDriver &driver, bool fan)
{
    CEzusbBase &board = driver.usb();
    board.HardwareTrigger(kFreeRunCount);
    SleepMs(kFreeRunMs);
    board.HardwareTrigger(0);
    // A nonzero TriggerMode leaves the count at 0 after the free run.
    if (board.TriggerMode() == 0)
        board.HardwareTrigger(kFreeRunCount);
    // The FPGA's fan register takes one bit, so any nonzero fanSpeed writes 1.
    if (fan)
        driver.usb().SonyFpgaWrite(fpga::kFan, driver.Settings().fanSpeed() != 0 ? 1 : 0);
}

bool Identified(FamilyDriver &driver, uint16_t reg, uint8_t id)
{
    const uint32_t start = MonotonicMs();
    // A failed read keeps the last value seen.
    uint16_t value = 0;
    for (;;) {
        driver.SensorRead(reg, &value);
        // Only the low byte is compared, so the high byte of the register is ignored.
        if ((value & 0xFF) == id)
            return true;
        // The read comes before this check, so a reading taken just after 2 s still succeeds; with
        // 30 ms retries that is about 67 tries, read time aside.
        if (MonotonicMs() - start > kIdentifyTimeoutMs)
            return false;
        SleepMs(kIdentifyRetryMs);
    }
}

bool BoardIdentified(FamilyDriver &driver, uint16_t word)
{
    const uint32_t start = MonotonicMs();
    for (;;) {
        // Reset on each try, so a failed read can never match a value from an earlier try.
        uint16_t answer = 0;
        if (driver.usb().SonyBoardIdRead(&answer) && answer == word)
            return true;
        if (MonotonicMs() - start > kIdentifyTimeoutMs)
            return false;
        SleepMs(kIdentifyRetryMs);
    }
}

uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height)
{
    // For example, 1920 x 1200 gives 4,608,000 bytes at the high depth and 2,304,000 at 8 bits.
    return width * height * (driver.HighBitDepth() ? 2u : 1u);
}

uint32_t EngineExposureUs(FamilyDriver &driver, uint32_t fallbackUs)
{
    uint32_t us = 0;
    if (driver.Settings().Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &us) != 0)
        return us;
    return fallbackUs;
}

void WriteThreeBytes(FamilyDriver &driver, uint16_t reg, uint32_t value)
{
    driver.SensorWrite(reg, static_cast<uint16_t>(value & 0xFF));
    driver.SensorWrite(reg + 1, static_cast<uint16_t>((value >> 8) & 0xFF));
    // Only bit 16 survives in the top byte: 0x1ABCD writes 0xCD, 0xAB, then 1.
    driver.SensorWrite(reg + 2, static_cast<uint16_t>((value >> 16) & 1));
}

void WriteHeldLineLength(FamilyDriver &driver, uint16_t hold, uint16_t reg, uint16_t length)
{
    driver.SensorWrite(hold, 1);
    // For example, 3750 (0x0EA6) writes 0xA6 at reg, then 0x0E at reg + 1.
    driver.SensorWrite(reg, length & 0xFF);
    driver.SensorWrite(reg + 1, length >> 8);
    driver.SensorWrite(hold, 0);
}

void WriteHeldExposure(FamilyDriver &driver, uint16_t hold, uint16_t frameReg, uint32_t frame, uint16_t shutterReg,
                       uint32_t shutter)
{
    driver.SensorWrite(hold, 1);
    WriteThreeBytes(driver, frameReg, frame);
    WriteThreeBytes(driver, shutterReg, shutter);
    driver.SensorWrite(hold, 0);
}

void PutHighBitDepth(FamilyDriver &driver)
{
    driver.usb().SonyBitDepthWrite(driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

ModelTraits ModelTraitsOf(const ModelConstants &model, const SensorOps &ops)
{
    return ModelTraitsOf(model, MakeColourDefaults(model.colour), ops);
}

ModelTraits ModelTraitsOf(const ModelConstants &model, const HolderDefaults &holder, const SensorOps &ops)
{
    ModelTraits t = Fx2Traits(model.rows, model.rowCount, holder, ops);
    if (model.stopsAfterSelfCheck)
        t.openSequence = OpenSequence::SelfCheckThenStop;
    t.videoDeadlineMs = model.videoDeadlineMs;
    t.frameTrailerBytes = model.trailerBytes;
    // A zero keeps the value Fx2Traits set.
    if (model.transferBytes != 0)
        t.transferBytes = model.transferBytes;
    t.bayerOrder = model.bayerOrder;
    t.initialLineLength = model.initialLineLength;
    // Forced off for every model built here, whatever Fx2Traits chose.
    t.dropsFrameAfterSwitch = false;
    return t;
}

}  // namespace kestrio::drivers::sony::fx3
