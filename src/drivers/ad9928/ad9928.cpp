#include "drivers/ad9928/ad9928.h"

#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "usb/device_ids.h"

namespace kestrio::drivers::ad9928 {

namespace {

// The front end answers its identity within 2 s of power, the handshake within 3 s of the same
// start; both are polled every 30 ms.
constexpr uint32_t kIdentityBudgetMs = 2000;
constexpr uint32_t kHandshakeBudgetMs = 3000;
constexpr uint32_t kPollMs = 30;
constexpr uint32_t kResetValue = 20;
constexpr uint16_t kUsb2FixRegister = 0x563;
constexpr uint32_t kUsb2FixValue = 0x46001;

// The front end starts with a 10 ms exposure until the engine's is applied; the frame counter
// is cycled through a free run first.
constexpr uint32_t kStartExposureUs = 10000;
constexpr uint32_t kCountCycleMs = 800;
constexpr uint32_t kStopSettleMs = 10;
constexpr uint32_t kDmaClearSettleMs = 30;

// Power sequences of fan and cooler.
constexpr uint32_t kPowerStepMs = 10;
constexpr uint32_t kCoolerArmMs = 20;
constexpr uint32_t kCoolerDriveMs = 100;
constexpr uint32_t kFanSettleMs = 20;
constexpr uint32_t kCoolerArmValue = 48;
constexpr uint32_t kFanDriveSettingValue = 1000;
constexpr uint16_t kFanDriveByLevel[5] = {0, 20, 30, 35, 100};

constexpr uint32_t kMinExposureUs = 60;
constexpr uint32_t kMaxExposureUs = 1000000000;

// Timing registers written for every speed.
constexpr uint16_t kShiftStart = 0x1800;
constexpr uint16_t kShiftLength = 0x1900;
constexpr uint16_t kShiftMode = 0x2100;
constexpr uint16_t kShiftFrame = 0x2200;
constexpr uint16_t kLineCopies[] = {0x04C1, 0x04C2, 0x04E9, 0x04EA, 0x0562};
constexpr uint16_t kClampRegister = 0x003A;
constexpr uint16_t kClampCopy1 = 0x04D7;
constexpr uint16_t kSampleRegister = 0x04D8;
constexpr uint16_t kClampCopy2 = 0x04FF;
constexpr uint16_t kSampleCopy = 0x0500;

bool Write(FamilyDriver &driver, uint16_t reg, uint32_t value)
{
    return driver.usb().bFX3WriteAD9928(reg, value);
}

// A start that cannot finish leaves nothing open behind it.
bool FailBringUp(CEzusbBase &device, const char *what)
{
    WriteLog("kestrio: %s error\n", what);
    device.CloseDevice();
    return false;
}

// Polls a register until it holds `expected`; false once budgetMs have passed since start.
bool PollFor(CEzusbBase &device, uint16_t reg, uint32_t expected, uint32_t start, uint32_t budgetMs)
{
    for (;;) {
        uint32_t value = 0;
        if (device.ReadFpga32(reg, &value) && value == expected)
            return true;
        if (MonotonicMs() - start > budgetMs)
            return false;
        SleepMs(kPollMs);
    }
}

const ReadoutMode &ModeOf(const FamilyDriver &driver, const Ad9928Model &model)
{
    unsigned index = model.modeOf(static_cast<unsigned>(driver.resolutionIndex()));
    if (index >= model.modeCount)
        index = 0;
    return model.modes[index];
}

// The mode programming; true when every write was taken.
bool WriteMode(FamilyDriver &driver, const Ad9928Model &model)
{
    const ReadoutMode &mode = ModeOf(driver, model);
    bool written = SendModeTable(driver.usb(), *mode.table);
    driver.setBaseLineLength(mode.baseLineLength);
    written = Write(driver, reg::kLineStart, mode.lineStart) && written;
    written = Write(driver, reg::kLineLength, mode.baseLineLength) && written;
    written = Write(driver, reg::kModeValue, mode.modeValue) && written;
    written = Write(driver, reg::kFrameLength, mode.frameLength) && written;
    written = Write(driver, reg::kWidth, mode.width) && written;
    written = Write(driver, reg::kHeight, mode.height) && written;
    return written;
}

bool SetFanPower(CEzusbBase &device, bool on)
{
    if (on) {
        const bool written = device.bFX3WriteAD9928(reg::kPowerOn, 0);
        SleepMs(kPowerStepMs);
        return written;
    }
    bool written = device.bFX3WriteAD9928(reg::kPowerFanOff, 0);
    SleepMs(kPowerStepMs);
    written = device.bFX3WriteAD9928(reg::kPowerOff, 0) && written;
    SleepMs(kPowerStepMs);
    return written;
}

bool SetTecPower(CEzusbBase &device, bool on)
{
    const bool written = device.bFX3WriteAD9928(reg::kCoolerDrive, on ? 1 : 0);
    SleepMs(kCoolerDriveMs);
    return written;
}

// The fan and cooler sequences; true when every write was taken.
bool FanSequence(CEzusbBase &device, uint16_t speed)
{
    bool written = SetFanPower(device, speed != 0);
    if (speed == 0)
        return written;
    const uint16_t drive = kFanDriveByLevel[speed < 4 ? speed : 4];
    written = device.bFX3WriteAD9928(reg::kFanDriveSetting, kFanDriveSettingValue) && written;
    written = device.bFX3WriteAD9928(reg::kFanDrive, drive) && written;
    SleepMs(kFanSettleMs);
    return written;
}

bool TecSequence(CEzusbBase &device, int on)
{
    if (on != 0) {
        bool written = device.bFX3WriteAD9928(reg::kPowerOn, 0);
        SleepMs(kPowerStepMs);
        written = device.bFX3WriteAD9928(reg::kPowerCoolerPrepare, 0) && written;
        SleepMs(kPowerStepMs);
        written = device.bFX3WriteAD9928(reg::kPowerCooler, kCoolerArmValue) && written;
        SleepMs(kCoolerArmMs);
        return SetTecPower(device, true) && written;
    }
    bool written = SetTecPower(device, false);
    written = device.bFX3WriteAD9928(reg::kPowerOff, 0) && written;
    SleepMs(kPowerStepMs);
    return written;
}

bool WriteTecTarget(CEzusbBase &device, int tenthsOfDegree)
{
    // A 16-bit two's complement number.
    return device.bFX3WriteAD9928(reg::kCoolerTarget, static_cast<uint16_t>(tenthsOfDegree));
}

bool WriteTriggerSource(CEzusbBase &device, uint8_t source)
{
    return device.bFX3WriteAD9928(reg::kTriggerSource, source);
}

}  // namespace

uint32_t ExposureToLines(const ExposureClock &clock, uint32_t us, int lineLength)
{
    if (lineLength <= 0)
        return 0;
    const uint64_t t = us < kMinExposureUs ? kMinExposureUs : us > kMaxExposureUs ? kMaxExposureUs : us;
    // In integers: t x clock (kHz) / 1000 clocks over the line, exact on every platform.
    const uint64_t line = static_cast<uint64_t>(lineLength) * 1000u;
    const uint64_t clocks = t * clock.clockKHz;
    return static_cast<uint32_t>(clock.rounds ? (clocks + line / 2) / line : clocks / line);
}

int32_t GainToCode(uint32_t gainFactorMilli, uint16_t percent)
{
    // The front end steps 0.0358 dB from 5.75 dB at code 0, behind a fixed gain of 2 K.
    const double x = static_cast<double>(percent) * gainFactorMilli * 2 / 100000.0;
    const double db = 20.0 * std::log10(x);
    return static_cast<int32_t>((db - 5.75) / 0.0358);
}

ShutterValues ShutterFor(uint32_t lines, uint32_t frameLength)
{
    if (lines == 0)
        lines = 1;
    if (lines < frameLength)
        return {(frameLength - lines) << 14, frameLength};
    // The frame stretches to one line past the exposure.
    return {1u << 14, lines + 1};
}

uint32_t LineExtension(const LineTiming &timing, uint16_t speed, bool usb2Port, bool highBitDepth)
{
    if (speed > 1)
        return 0;
    if (!usb2Port)
        return timing.usb3[speed];
    return highBitDepth ? timing.usb2Port14[speed] : timing.usb2Port8[speed];
}

uint8_t SourceOfMode(uint8_t mode)
{
    return mode == 2 ? kSourceExternal : kSourceSoftware;
}

bool WriteFrameCount(CEzusbBase &device, uint16_t count)
{
    const bool cleared = device.bFX3WriteAD9928(reg::kFrameCount, 0);
    const bool written = device.bFX3WriteAD9928(reg::kFrameCount, count);
    return cleared && written;
}

HRESULT ApplyTriggerMode(CEzusbBase &device, bool triggerInput)
{
    bool written = true;
    switch (device.TriggerMode()) {
    case 0:
        written = WriteFrameCount(device, kCountFreeRun);
        // Leaving external trigger must not leave video waiting on the input.
        if (triggerInput)
            written = WriteTriggerSource(device, kSourceSoftware) && written;
        break;
    case 1:
        written = WriteFrameCount(device, kCountNone);
        if (triggerInput)
            written = WriteTriggerSource(device, kSourceSoftware) && written;
        break;
    case 2:
        // A board without the input has no external mode (the camera refuses it).
        if (!triggerInput)
            break;
        written = WriteFrameCount(device, kCountNone);
        written = WriteTriggerSource(device, kSourceExternal) && written;
        written = WriteFrameCount(device, 1) && written;
        break;
    default:
        break;
    }
    device.bFX3DMAClear();
    SleepMs(kDmaClearSettleMs);
    return written ? S_OK : E_FAIL;
}

HRESULT ReadTemperature(CEzusbBase &device, short *tenthsOfDegree)
{
    if (device.Handle() == nullptr)
        return E_UNEXPECTED;
    // The sensor latches a new reading on two writes of its register.
    device.bFX3WriteAD9928(reg::kTemperature, 0);
    device.bFX3WriteAD9928(reg::kTemperature, 0);
    uint32_t value = 0;
    if (!device.ReadFpga32(reg::kTemperature, &value))
        return E_FAIL;
    *tenthsOfDegree = static_cast<short>(static_cast<int16_t>(value & 0xFFFF));
    return S_OK;
}

// Cooling writes reach the board whole, or not at all on a closed device, where the caller's
// stored value is what the next start sends: that is no failure. On an open device a write the
// board refused or never got is.
HRESULT PutFanSpeed(CEzusbBase &device, uint16_t speed)
{
    CEzusbBase::RequestGroup group(device);
    if (device.Handle() == nullptr)
        return S_OK;
    return FanSequence(device, speed) ? S_OK : E_FAIL;
}

HRESULT PutTecEnable(CEzusbBase &device, int on)
{
    CEzusbBase::RequestGroup group(device);
    if (device.Handle() == nullptr)
        return S_OK;
    return TecSequence(device, on) ? S_OK : E_FAIL;
}

HRESULT PutTecTarget(CEzusbBase &device, int tenthsOfDegree)
{
    CEzusbBase::RequestGroup group(device);
    if (device.Handle() == nullptr)
        return S_OK;
    return WriteTecTarget(device, tenthsOfDegree) ? S_OK : E_FAIL;
}

bool SendModeTable(CEzusbBase &device, const ModeTable &table)
{
    for (unsigned i = 0; i < table.count; i++) {
        const TableRow &row = table.rows[i];
        if (row.reg == kPauseRow) {
            SleepMs(row.value);
            continue;
        }
        if (!device.bFX3WriteAD9928(static_cast<uint16_t>(row.reg), row.value))
            return false;
    }
    if (table.usb2Fix && device.IsUsb2Model())
        device.bFX3WriteAD9928(kUsb2FixRegister, kUsb2FixValue);
    return true;
}

uint32_t FrameLengthOf(const FamilyDriver &driver, const Ad9928Model &model)
{
    return ModeOf(driver, model).frameLength;
}

uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height)
{
    return width * height * (driver.HighBitDepth() ? 2u : 1u) + kFrameTrailerBytes;
}

bool BringUp(FamilyDriver &driver, const Ad9928Model &model)
{
    CEzusbBase &device = driver.usb();
    const uint32_t start = MonotonicMs();
    bool answered = PollFor(device, reg::kIdentity, kIdentityValue, start, kIdentityBudgetMs);
    if (answered) {
        device.bFX3WriteAD9928(model.handshake.reg, model.handshake.code);
        answered = PollFor(device, model.handshake.reg, model.handshake.answer, start, kHandshakeBudgetMs);
    }
    if (!answered)
        return FailBringUp(device, "AD9928 handshake");
    bool written = Write(driver, reg::kReset, kResetValue);
    if (model.clockControl != 0)
        written = Write(driver, reg::kClockControl, model.clockControl) && written;
    written = Write(driver, reg::kHighBitDepth, driver.HighBitDepth() ? 1 : 0) && written;
    written = WriteMode(driver, model) && written;
    // A camera gone after its handshake fails the start instead of streaming nothing.
    return written || FailBringUp(device, "AD9928 bring-up");
}

void ProgramMode(FamilyDriver &driver, const Ad9928Model &model)
{
    WriteMode(driver, model);
}

void WriteLineTiming(FamilyDriver &driver, const Ad9928Model &model, uint16_t speed)
{
    const LineTiming &timing = model.timing;
    const ReadoutMode &mode = ModeOf(driver, model);
    const uint32_t x = LineExtension(timing, speed, driver.usb2Port(), driver.HighBitDepth());
    const uint32_t lineLength = mode.baseLineLength + x;
    driver.setLastLineLength(static_cast<int>(lineLength));

    Write(driver, kShiftStart, timing.shiftStart + x);
    Write(driver, kShiftLength, lineLength);
    Write(driver, kShiftMode, mode.modeValue);
    Write(driver, kShiftFrame, mode.frameLength);
    Write(driver, reg::kLineStart, mode.lineStart + x);
    Write(driver, reg::kLineLength, lineLength);
    for (uint16_t r : kLineCopies)
        Write(driver, r, lineLength);
    const uint32_t clamp = timing.clamp.Value(x), sample = timing.sample.Value(x);
    Write(driver, kClampRegister, clamp);
    Write(driver, kClampCopy1, clamp);
    Write(driver, kSampleRegister, sample);
    Write(driver, kClampCopy2, clamp);
    Write(driver, kSampleCopy, sample);
    for (unsigned i = 0; i < timing.tailCount; i++) {
        const LineTiming::Tail &tail = timing.tail[i];
        const uint32_t value = tail.source == LineTiming::Tail::Clamp    ? clamp
                               : tail.source == LineTiming::Tail::Sample ? sample
                                                                         : timing.own.Value(x);
        Write(driver, tail.reg, value);
    }
}

void WriteExposure(FamilyDriver &driver, const Ad9928Model &model, uint32_t us)
{
    const ShutterValues values =
        ShutterFor(ExposureToLines(model.clock, us, driver.lastLineLength()), FrameLengthOf(driver, model));
    Write(driver, reg::kShutter, values.shutter);
    Write(driver, reg::kFrameLength, values.frameLength);
}

void SetGain(FamilyDriver &driver, const Ad9928Model &model, uint16_t percent)
{
    Write(driver, reg::kGain, static_cast<uint32_t>(GainToCode(model.gainFactorMilli, percent)) & 0xFFFF);
}

void FinishBringUp(FamilyDriver &driver, const Ad9928Model &model)
{
    CEzusbBase &device = driver.usb();
    driver.WriteExposure(kStartExposureUs, 0);
    bool written = true;
    // The source of the mode: a camera left on the external input would hold video frames.
    if (model.triggerInput)
        written = WriteTriggerSource(device, SourceOfMode(device.TriggerMode()));
    written = WriteFrameCount(device, kCountFreeRun) && written;
    SleepMs(kCountCycleMs);
    written = WriteFrameCount(device, kCountNone) && written;
    if (device.TriggerMode() == 0)
        written = WriteFrameCount(device, kCountFreeRun) && written;
    if (model.cooled) {
        // The settings as they stand when the sequences run: a setter waits for them, and its
        // own writes come after.
        PLHlper &holder = driver.Settings();
        std::lock_guard<std::mutex> cooling(holder.coolingLock());
        written = FanSequence(device, holder.fanSpeed()) && written;
        written = TecSequence(device, holder.coolerOn()) && written;
        written = WriteTecTarget(device, holder.coolerTarget()) && written;
    }
    // The open fails on a closed device (see FamilyDriver::OpenCamera).
    if (!written)
        FailBringUp(device, "AD9928 bring-up");
}

void PutHighBitDepth(FamilyDriver &driver)
{
    Write(driver, reg::kHighBitDepth, driver.HighBitDepth() ? 1 : 0);
    driver.SetSpeed(driver.speed(), true);
}

void StopCamera(FamilyDriver &driver, const Ad9928Model &model)
{
    CEzusbBase &device = driver.usb();
    // Cooler and fan end with the device closed: a setter that waited for them finds the device
    // closed (its setting is kept for the next start) instead of switching the cooler on again.
    std::lock_guard<std::mutex> cooling(driver.Settings().coolingLock());
    // Nothing reaches a device that is not open (a Stop without a Start).
    if (device.Handle() != nullptr) {
        SleepMs(kStopSettleMs);
        WriteFrameCount(device, kCountNone);
        if (model.cooled) {
            TecSequence(device, 0);
            FanSequence(device, 0);
        }
        device.SetDeviceState(wire::kStateStopped);
    }
    device.CloseDevice();
}

ModelTraits Ad9928Traits(const ResolutionRow *resolutions, unsigned count, const HolderDefaults &holder,
                         const Ad9928Model &model, const SensorOps &ops, uint32_t transferBytes,
                         uint32_t linesPerTransfer)
{
    ModelTraits traits{resolutions, count, holder, 0, kVideoDeadlineMs, ops, OpenSequence::SelfCheckThenIdleCycle};
    traits.initialLineLength =
        static_cast<int>(model.initialLineLength != 0 ? model.initialLineLength : model.modes[0].baseLineLength);
    traits.recovers = false;
    traits.dropsFrameAfterSwitch = false;
    traits.lightFrequency = model.lightFrequency;
    traits.transferBytes = transferBytes;
    traits.linesPerTransfer = linesPerTransfer;
    traits.maxSpeed = 1;
    traits.bayerOrder = model.bayerOrder;
    return traits;
}

}  // namespace kestrio::drivers::ad9928
