/*
 * Implements the framework operations of the CCD models, each of which is given the model's
 * constants. FormInForce picks the record to program: the model's single set, or its short or long
 * form by the writer's current write form. Bring-up and exposure then go either through the FPGA
 * (frame length and latch) or straight to the generator's frame and line registers. The stop
 * writes the generator's stop value and closes the device, and the triggered variants wrap
 * bring-up and stop with trigger-count writes.
 */
#include "drivers/ccd/fx2_ccd.h"

#include "base/clock.h"
#include "usb/device_ids.h"

namespace kestrio::drivers::ccd {

namespace {

constexpr uint32_t kStreamSettleMs = 50;
constexpr uint32_t kTriggerModeSettleMs = 20;
constexpr uint32_t kDmaClearSettleMs = 30;

}  // namespace

TgWriter &TimingGeneratorOf(FamilyDriver &driver)
{
    // A driver whose usb() object is not a CcdTimingGeneratorOwner throws std::bad_cast here.
    return dynamic_cast<CcdTimingGeneratorOwner &>(driver.usb()).TimingGenerator();
}

CcdForm FormInForce(FamilyDriver &driver, const CcdModel &model)
{
    if (model.forms == nullptr)
        return {model.table, model.gain, model.timing, driver.traits().bayerOrder};
    return TimingGeneratorOf(driver).LongFormWrites() ? model.forms->longForm : model.forms->shortForm;
}

bool BringUpCcd(FamilyDriver &driver, const CcdModel &model)
{
    const CcdForm form = FormInForce(driver, model);
    if (model.fpga != nullptr)
        return RunFpgaFramedTable(driver.usb(), TimingGeneratorOf(driver), *form.table, driver.speed(), *model.fpga);
    return RunCcdInitTable(TimingGeneratorOf(driver), *form.table, driver.speed());
}

void WriteCcdExposure(FamilyDriver &driver, const CcdModel &model, uint32_t us, uint16_t speed)
{
    const CcdForm form = FormInForce(driver, model);
    // A null timing selects the FPGA path, which dereferences model.fpga and model.lineTiming: a
    // model without frame-and-line timing must give both.
    if (form.timing == nullptr)
        WriteFpgaExposure(driver.usb(), TimingGeneratorOf(driver), *model.fpga,
                          ExposureLines(*model.lineTiming, us, speed));
    else
        WriteFrameLineExposure(TimingGeneratorOf(driver), *form.timing, us, speed);
}

void WriteCcdGainOf(FamilyDriver &driver, const CcdModel &model, uint16_t percent)
{
    WriteCcdGain(TimingGeneratorOf(driver), *FormInForce(driver, model).gain, percent);
}

void OnCcdDeviceOpened(FamilyDriver &driver)
{
    TimingGeneratorOf(driver).OnDeviceOpened();
}

void StartCcdStreaming(FamilyDriver &driver)
{
    SleepMs(kStreamSettleMs);
    driver.usb().SetDeviceState(wire::kStateStreaming);
}

void KeepCcdSpeed(FamilyDriver &, uint16_t) {}

void StopCcdBoard(FamilyDriver &driver)
{
    // Nothing reaches a device that is not open (a Stop without a Start).
    if (driver.usb().Handle() != nullptr) {
        // Register 0 := 3, the same stop value the board's destructor sends for a device left
        // open.
        TimingGeneratorOf(driver).CcdTgWriteShort(0, 3);
        driver.usb().SetDeviceState(wire::kStateStopped);
    }
    // The close and the writer's closed notice run whether or not the device was open.
    driver.usb().CloseDevice();
    TimingGeneratorOf(driver).OnDeviceClosed();
}

bool BringUpTriggeredCcd(FamilyDriver &driver, const CcdModel &model)
{
    if (!BringUpCcd(driver, model))
        return false;
    // Only the video mode (trigger mode 0) is set free running; the count's write result is not
    // checked.
    if (driver.usb().TriggerMode() == 0)
        WriteTriggerCount(driver.usb(), kTriggerFreeRun);
    return true;
}

void StopTriggeredCcdBoard(FamilyDriver &driver)
{
    // Nothing reaches a device that is not open (a Stop without a Start).
    if (driver.usb().Handle() != nullptr)
        WriteTriggerCount(driver.usb(), kTriggerHold);
    StopCcdBoard(driver);
}

HRESULT ApplyCcdTriggerMode(CEzusbBase &device)
{
    // The result reports only the trigger-count writes; the DMA clear's outcome is not checked.
    const bool written = WriteTriggerCount(device, device.TriggerMode() == 0 ? kTriggerFreeRun : kTriggerHold);
    SleepMs(kTriggerModeSettleMs);
    device.bFX3DMAClear();
    SleepMs(kDmaClearSettleMs);
    return written ? S_OK : E_FAIL;
}

ModelTraits CcdTraits(const ResolutionRow *resolutions, const HolderDefaults &holder, uint32_t transferBytes,
                      uint32_t deadlineMs, const SensorOps &ops)
{
    ModelTraits traits{resolutions, 1, holder, 0, deadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.recovers = false;
    traits.dropsFrameAfterSwitch = false;
    traits.lightFrequency = false;
    traits.transferBytes = transferBytes;
    traits.maxSpeed = 1;
    // An exposure's two registers (or its shutter, frame length and latch) and a gain reach the
    // board whole, whichever of the host and automatic exposure writes them.
    traits.orderedSensorGroups = true;
    return traits;
}

}  // namespace kestrio::drivers::ccd
