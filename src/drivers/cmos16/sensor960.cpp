#include "drivers/cmos16/sensor960.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "camera/settings_holder.h"
#include "base/sync_event.h"

namespace kestrio::drivers::cmos16::s960 {

namespace {

// The 0x30xx register map by role.
constexpr uint16_t kRowStart = 0x3002, kColumnStart = 0x3004, kRowEnd = 0x3006, kColumnEnd = 0x3008;
constexpr uint16_t kFrameLength = 0x300A, kLineLength = 0x300C, kIntegrationRows = 0x3012;
constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kPostDivider2 = 0x302A, kPostDivider1 = 0x302C, kPreDivider = 0x302E, kPllMultiplier = 0x3030;
constexpr uint16_t kReduction = 0x3032;
constexpr uint16_t kAnalogGain = 0x30B0, kAnalogBoost = 0x3EE4;
constexpr uint16_t kGainGreen1 = 0x3056, kGainBlue = 0x3058, kGainRed = 0x305A, kGainGreen2 = 0x305C;

// Values of the reset/streaming control register.
constexpr uint16_t kReset = 0x0001, kStreamOff = 0x10D8, kStreamRestart = 0x10DE;
constexpr uint16_t kPreDividerValue = 2;

constexpr uint16_t kCoarseGainBits = 0x0030, kBoostBit = 0x0100;

constexpr int kIdentifyAttempts = 5;
// The bring-up's settling, with the stream off then on again.
constexpr uint32_t kBringUpSettleMs = 300, kBringUpStreamOffMs = 20;
// A switch of the clock for a long exposure.
constexpr uint32_t kClockSwitchOffMs = 15, kClockSwitchOnMs = 20;

// The frame is the window's height and this many lines of blanking.
constexpr uint16_t kFrameBlankLines = 40;
// The 65,535-line duration's product: clocks of the two post-dividers times this.
constexpr uint64_t kDurationFactor = 131070;

constexpr uint32_t kLinesPerTransfer = 64;
constexpr uint16_t kMaxSpeed = 4;

// Coarse gain (0x30B0 bits 5:4) and boost (0x3EE4 bit 8) up to a gain in percent.
struct AnalogStep {
    uint16_t upTo, coarse, boost;
};
constexpr AnalogStep kAnalogSteps[] = {{124, 0, 0}, {199, 0, 1}, {249, 1, 0}, {399, 1, 1},
                                       {499, 2, 0}, {799, 2, 1}, {999, 3, 0}};
constexpr AnalogStep kTopAnalogStep{UINT16_MAX, 3, 1};

// The board settles after the stream start before it is told the sample width.
constexpr uint32_t kStreamStartSettleMs = 300;
constexpr uint16_t kTwelveBitMask = 0x0FFF;

WindowState960 &State(FamilyDriver &driver)
{
    return dynamic_cast<WindowState960 &>(driver);
}

// No trigger awaits a frame.
void Disarm(WindowState960 &state)
{
    state.armed = false;
    state.frameDue = false;
}

unsigned RowIndex(int index)
{
    return index <= 0 ? 0 : 1;
}

// The engine's exposure, or the holder's default when there is no engine to ask.
uint32_t EngineExposure(FamilyDriver &driver)
{
    PLHlper &holder = driver.Settings();
    uint32_t us = 0;
    if (holder.Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &us) != 0)
        return us;
    return holder.storedExpoTime();
}

}  // namespace

bool PollChipId(FamilyDriver &driver, uint16_t expected, uint32_t retryMs, uint16_t reg)
{
    bool answered = false;
    for (int attempt = 0; attempt < kIdentifyAttempts; attempt++) {
        uint16_t id = 0;
        if (driver.SensorRead(reg, &id)) {
            answered = true;
            if (id == expected)
                return true;
        }
        SleepMs(retryMs);
    }
    return answered;
}

uint16_t ChannelGainCode(uint16_t percent, unsigned factorTenths)
{
    // 32 x percent / 100 x tenths / 10, truncated.
    return static_cast<uint16_t>(uint32_t{32} * percent * factorTenths / 1000);
}

void WriteChannelGains(FamilyDriver &driver, uint16_t percent)
{
    const uint16_t green = ChannelGainCode(percent, 10);
    driver.SensorWrite(kGainGreen1, green);
    driver.SensorWrite(kGainGreen2, green);
    driver.SensorWrite(kGainRed, ChannelGainCode(percent, 12));
    driver.SensorWrite(kGainBlue, ChannelGainCode(percent, 13));
}

void MergeAnalogGain(FamilyDriver &driver, uint16_t coarse, uint16_t boost)
{
    uint16_t gain = 0, boostValue = 0;
    const bool haveGain = driver.SensorRead(kAnalogGain, &gain);
    const bool haveBoost = driver.SensorRead(kAnalogBoost, &boostValue);
    if (haveGain)
        driver.SensorWrite(kAnalogGain, static_cast<uint16_t>((gain & ~kCoarseGainBits) | (coarse << 4)));
    if (haveBoost)
        driver.SensorWrite(kAnalogBoost, static_cast<uint16_t>((boostValue & ~kBoostBit) | (boost << 8)));
}

// --- Pure arithmetic ------------------------------------------------------------------------

const ClockSetup &ClockFor(const WindowSensor960 &sensor, int index, uint16_t speed, bool longExposure, bool wide)
{
    if (longExposure)
        return sensor.longClock;
    if (wide && sensor.wideClock.multiplier != 0)
        return sensor.wideClock;
    return sensor.clocks[RowIndex(index)][speed >= 3 ? 1 : 0];
}

uint16_t LineLengthFor(const WindowSensor960 &sensor, int index, uint16_t speed, uint32_t windowWidth,
                       bool longExposure, bool wide)
{
    if (longExposure)
        return kLongestLine;
    const unsigned s = std::min<unsigned>(speed, kMaxSpeed);
    const bool wideLine = wide && sensor.wideClock.multiplier != 0 && s < std::size(sensor.wideReducedLineLengths);
    if (RowIndex(index) != 0)
        return wideLine ? sensor.wideReducedLineLengths[s] : sensor.reducedLineLengths[s];
    unsigned column = 0;
    while (column < std::size(sensor.widthSteps) && windowWidth > sensor.widthSteps[column])
        column++;
    return wideLine ? sensor.wideFullLineLengths[s][column] : sensor.fullLineLengths[s][column];
}

uint64_t LongestExposureUs(const ClockSetup &clock, uint32_t lineLength)
{
    const uint64_t d = clock.durationDivisor;
    return (uint64_t{lineLength} * (uint64_t{clock.postDivider1} * clock.postDivider2 * kDurationFactor) + d / 2) / d;
}

uint32_t LongRows(const ClockSetup &clock, uint32_t us, uint32_t lineLength)
{
    const uint64_t clocks = uint64_t{clock.clocksDenominator} * lineLength;
    if (clocks == 0)
        return 0;
    const uint64_t rows = (uint64_t{clock.clocksNumerator} * us + clocks / 2) / clocks;
    return static_cast<uint32_t>(std::min<uint64_t>(rows, kMaxRows));
}

Window960 WindowFor(const WindowSensor960 &sensor, int index, const RECT &region)
{
    const unsigned row = RowIndex(index);
    RECT r = region;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        r = RECT{0, 0, sensor.resolutions[row].width, sensor.resolutions[row].height};
    Window960 w{};
    w.width = static_cast<uint16_t>(r.right - r.left);
    w.height = static_cast<uint16_t>(r.bottom - r.top);
    if (row == 0) {
        w.firstColumn = static_cast<uint16_t>(r.left);
        w.lastColumn = static_cast<uint16_t>(r.left + w.width - 1);
        w.firstRow = static_cast<uint16_t>(r.top);
        w.lastRow = static_cast<uint16_t>(r.top + w.height - 1);
        w.reduction = 0;
    } else {
        // Output pixels are two by two of the array, reduced in the sensor.
        w.firstColumn = static_cast<uint16_t>(2 * r.left);
        w.lastColumn = static_cast<uint16_t>(2 * r.left + 2 * w.width + 1);
        w.firstRow = static_cast<uint16_t>(2 * r.top);
        w.lastRow = static_cast<uint16_t>(2 * r.top + 2 * w.height + 1);
        w.reduction = 2;
    }
    w.frameLength = static_cast<uint16_t>(w.height + kFrameBlankLines);
    return w;
}

// --- Sensor sequences -----------------------------------------------------------------------

bool InitWindowSensor(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    // Another identity value is tolerated; a sensor that answers nothing at all is not there.
    if (!PollChipId(driver, sensor.chipId, sensor.identifyRetryMs))
        return false;
    driver.SensorWrite(kResetControl, kReset);
    SleepMs(sensor.resetSettleMs);
    WriteAll(driver, sensor.bringUp, sensor.bringUpCount);
    SleepMs(kBringUpSettleMs);
    driver.SensorWrite(kResetControl, kStreamOff);
    if (!sensor.bringUpRestarts)
        return true;
    SleepMs(kBringUpStreamOffMs);
    driver.SensorWrite(kResetControl, kStreamRestart);
    return true;
}

namespace {

// The clock for an exposure of `us` (the exposure being written, or the engine's).
void ProgramClock(FamilyDriver &driver, const WindowSensor960 &sensor, uint16_t speed, bool longExposure, uint32_t us)
{
    const int index = driver.resolutionIndex();
    const bool wide = driver.HighBitDepth();
    const ClockSetup &clock = ClockFor(sensor, index, speed, longExposure, wide);
    uint32_t line = LineLengthFor(sensor, index, speed, State(driver).windowWidth.load(), longExposure, wide);
    driver.SensorWrite(kPllMultiplier, clock.multiplier);
    driver.SensorWrite(kPreDivider, kPreDividerValue);
    driver.SensorWrite(kPostDivider1, clock.postDivider1);
    driver.SensorWrite(kPostDivider2, clock.postDivider2);
    // An exposure past the register's rows at this line runs on the longest line instead.
    if (us > LongestExposureUs(clock, line))
        line = kLongestLine;
    driver.setBaseLineLength(static_cast<int>(line));
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(line));
    driver.setLastLineLength(static_cast<int>(line));
}

}  // namespace

void SetClock(FamilyDriver &driver, const WindowSensor960 &sensor, uint16_t speed, bool longExposure)
{
    ProgramClock(driver, sensor, speed, longExposure, EngineExposure(driver));
}

void ApplyWindow(FamilyDriver &driver, const WindowSensor960 &sensor, const RECT &region)
{
    const Window960 w = WindowFor(sensor, driver.resolutionIndex(), region);
    WindowState960 &state = State(driver);
    const uint32_t us = EngineExposure(driver);
    {
        // One group: a trigger's own programming of the sensor comes before or after it whole.
        const CEzusbBase::RequestGroup group(driver.usb());
        // The line length of the full mode follows the window's width.
        state.windowWidth = w.width;
        driver.SensorWrite(kResetControl, kStreamOff);
        ProgramClock(driver, sensor, driver.speed(), state.longExposure.load(), us);
        driver.SensorWrite(kColumnStart, w.firstColumn);
        driver.SensorWrite(kColumnEnd, w.lastColumn);
        driver.SensorWrite(kRowStart, w.firstRow);
        driver.SensorWrite(kRowEnd, w.lastRow);
        driver.SensorWrite(kFrameLength, w.frameLength);
        driver.SensorWrite(kReduction, w.reduction);
        SleepMs(sensor.windowSettleMs);
        driver.SensorWrite(kResetControl, kStreamRestart);
        SleepMs(sensor.windowRestartMs);
    }
    // The rows of the exposure follow the new line length.
    driver.Settings().UpdateExposure(true);
}

uint32_t ExposureToRows(FamilyDriver &driver, const WindowSensor960 &sensor, uint32_t us, uint16_t speed)
{
    WindowState960 &state = State(driver);
    const bool longExposure = us > sensor.longExposureThreshold;
    if (longExposure != state.longExposure.load()) {
        // One group: a trigger arms between two switches, never inside one.
        const CEzusbBase::RequestGroup group(driver.usb());
        driver.SensorWrite(kResetControl, kStreamOff);
        SleepMs(kClockSwitchOffMs);
        // The exposure being written, not the engine's: this may run inside the engine's own
        // exposure callback, where the engine is not to be asked again.
        ProgramClock(driver, sensor, driver.speed(), longExposure, us);
        SleepMs(kClockSwitchOnMs);
        // In trigger mode the sensor waits stopped for the next trigger, which restarts it; but
        // a trigger still awaiting its frame has had its restart, so the sensor restarts for it
        // at once, on the new clock, and its frame still comes.
        if (!sensor.frameGate || driver.TriggerMode() == 0 || state.armed.load())
            driver.SensorWrite(kResetControl, kStreamRestart);
    }
    const uint32_t line = static_cast<uint32_t>(driver.baseLineLength());
    if (longExposure)
        return LongRows(sensor.longClock, us, line);
    const ClockSetup &clock = ClockFor(sensor, driver.resolutionIndex(), speed, false, driver.HighBitDepth());
    const uint64_t clocks = uint64_t{clock.clocksNumerator} * us;
    uint64_t rows = clocks / (uint64_t{clock.clocksDenominator} * line);
    uint32_t used = line;
    // Wider than the register: the longest line instead of the low bits of the count.
    if (rows > kMaxRows) {
        used = kLongestLine;
        rows = std::min<uint64_t>(clocks / (uint64_t{clock.clocksDenominator} * kLongestLine), kMaxRows);
    }
    if (static_cast<int>(used) != driver.lastLineLength()) {
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(used));
        driver.setLastLineLength(static_cast<int>(used));
    }
    return static_cast<uint32_t>(rows);
}

void WriteExposure(FamilyDriver &driver, const WindowSensor960 &sensor, uint32_t us, uint16_t speed)
{
    const uint32_t t = std::clamp(us, sensor.exposureMinimum, sensor.exposureMaximum);
    driver.SensorWrite(kIntegrationRows, static_cast<uint16_t>(ExposureToRows(driver, sensor, t, speed)));
    State(driver).longExposure = t > sensor.longExposureThreshold;
}

void SetWindowSensorGain(FamilyDriver &driver, uint16_t percent)
{
    AnalogStep step = kTopAnalogStep;
    for (const AnalogStep &s : kAnalogSteps) {
        if (percent <= s.upTo) {
            step = s;
            break;
        }
    }
    MergeAnalogGain(driver, step.coarse, step.boost);
}

void BeforeOpen(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    State(driver).longExposure = EngineExposure(driver) > sensor.longExposureThreshold;
    // No trigger is under way while the sensor opens: one made from the open's notice is sent
    // once it has opened.
    Disarm(State(driver));
}

void StopWindowSensor(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    Disarm(State(driver));
    // The sensor is left in reset: the next open initialises it again.
    driver.SensorWrite(kResetControl, kReset);
    SleepMs(sensor.resetSettleMs);
    CloseBoard(driver);
}

bool SendSampleWidth(FamilyDriver &driver, bool wide, uint16_t gate)
{
    CEzusbBase &board = driver.usb();
    if (board.Handle() == nullptr)
        return false;
    const int result = board.VendorOut(kSampleWidthRequest, gate, wide ? 1 : 0, nullptr, 0);
    if (result < 0) {
        LogRequestError("bSetBitDepth");
        return false;
    }
    return true;
}

uint32_t SampleFrameBytes(const FamilyDriver &driver, unsigned width, unsigned height)
{
    return width * height * (driver.HighBitDepth() ? 2u : 1u);
}

void ConvertWideSamples(const FamilyDriver &driver, uint8_t *data, uint32_t frameBytes)
{
    if (!driver.HighBitDepth())
        return;
    // In place, byte pairs to host-order values; what the lower half of the second byte holds
    // is not part of the sample.
    for (uint32_t i = 0; i + 1 < frameBytes; i += 2) {
        const uint16_t sample = static_cast<uint16_t>((data[i] << 4 | data[i + 1] >> 4) & kTwelveBitMask);
        std::memcpy(data + i, &sample, sizeof sample);
    }
}

namespace {

// The gate a stream runs with: open in video mode, held in trigger mode until a trigger.
uint16_t StreamGate(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    return sensor.frameGate && driver.TriggerMode() == 0 ? 1 : 0;
}

constexpr uint16_t kFreeRun = 0xFFFF;
// The sensor streams this long after a trigger's restart before the gate opens (a return to
// video mode opens it almost at once).
constexpr uint32_t kTriggerSettleMs = 300, kFreeRunSettleMs = 10;
// After the gate changed for a new trigger mode, before the board's buffer is cleared.
constexpr uint32_t kTriggerModeSettleMs = 20;

// The gate a step that is not a trigger sends, decided in the device's group in which a trigger
// arms: a gate an armed trigger opened stays open for its frame.
uint16_t GateKeepingTheArmed(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    return State(driver).armed.load() ? 1 : StreamGate(driver, sensor);
}

}  // namespace

void FinishFrame(FamilyDriver &driver, const WindowSensor960 &sensor, uint8_t *data, uint32_t frameBytes)
{
    // The armed trigger's frame closes its gate; a frame that passed the gate before leaves a
    // trigger made since armed.
    if (sensor.frameGate && driver.TriggerMode() != 0 && State(driver).frameDue.exchange(false))
        PutTriggerCount(driver, sensor, 0);
    ConvertWideSamples(driver, data, frameBytes);
}

HRESULT PutTriggerCount(FamilyDriver &driver, const WindowSensor960 &sensor, uint16_t count)
{
    WindowState960 &state = State(driver);
    // The arming and the gate it decides go together, against the stream's own gate steps.
    const CEzusbBase::RequestGroup group(driver.usb());
    if (count == 0) {
        SendSampleWidth(driver, driver.HighBitDepth(), 0);
        Disarm(state);
        return S_OK;
    }
    const bool single = count != kFreeRun;
    // One frame per trigger: a second one before the first's frame is in would be lost in it.
    if (single && state.armed.exchange(true))
        return E_UNEXPECTED;
    state.frameDue = false;
    if (!single)
        state.armed = false;
    // The exposure's clock is set first, so that its write does not switch the clock again.
    state.longExposure = EngineExposure(driver) > sensor.longExposureThreshold;
    if (!driver.traits().ops.initSensor(driver)) {
        Disarm(state);
        return E_FAIL;
    }
    // Window, clock and exposure of the request in force, the stream on.
    RECT region{}, window{};
    driver.TakeRoiChange(&region, &window, true);
    uint16_t gain = 0;
    if (driver.Settings().Engine().Call(ImgEngine_get_ExpoAGain, ImgEngine16_get_ExpoAGain, &gain) != 0)
        driver.Settings().UpdateGain(gain, true);
    driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(single ? kTriggerSettleMs : kFreeRunSettleMs);
    // Before the gate opens: the frame it lets through may end at once.
    state.frameDue = single;
    if (!SendSampleWidth(driver, driver.HighBitDepth(), 1)) {
        Disarm(state);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ApplyGateTriggerMode(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    const HRESULT result = PutTriggerCount(driver, sensor, driver.TriggerMode() == 0 ? kFreeRun : 0);
    SleepMs(kTriggerModeSettleMs);
    driver.usb().bFX3DMAClear();
    return result;
}

void PutWindowSensorDepth(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    {
        const CEzusbBase::RequestGroup group(driver.usb());
        SendSampleWidth(driver, driver.HighBitDepth(), GateKeepingTheArmed(driver, sensor));
    }
    driver.MarkRoiChanged();
    driver.Settings().UpdateExposure(true);
}

void WindowSensorStreamStarted(FamilyDriver &driver, const WindowSensor960 &sensor)
{
    // A trigger made as the stream started (or from its start's notice) may have armed already:
    // its restart and its open gate stand, and the step leaves the board to it.
    const CEzusbBase::RequestGroup group(driver.usb());
    if (State(driver).armed.load())
        return;
    if (sensor.restartsAtStreamStart)
        driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(kStreamStartSettleMs);
    SendSampleWidth(driver, driver.HighBitDepth(), StreamGate(driver, sensor));
}

ModelTraits MakeWindowSensorTraits(const WindowSensor960 &sensor, const SensorOps &ops, const HolderDefaults &holder,
                                   uint32_t frameDeadlineMs)
{
    ModelTraits traits{sensor.resolutions, 2, holder, kIntegrationRows, frameDeadlineMs, ops,
                       OpenSequence::SelfCheckOnly, sensor.initialLineLength};
    traits.linesPerTransfer = kLinesPerTransfer;
    AsCycledBoard(traits);
    traits.lightFrequency = false;
    traits.maxSpeed = kMaxSpeed;
    traits.windowOnReadThread = true;
    traits.dropsFrameAfterSwitch = false;
    traits.sensor = &sensor;
    // The window's programming ends with the sensor restarted behind the gate an armed trigger
    // opened.
    traits.windowRetakesTrigger = sensor.frameGate;
    return traits;
}

}  // namespace kestrio::drivers::cmos16::s960
