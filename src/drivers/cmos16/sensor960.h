// The 1.2 MP 1280 x 960 sensor of the 0x30xx register map as the FX2 models drive it: its
// identification poll, the analog gain controls read back and merged, the five-fraction-bit
// colour gains, and the window-following design whose sensor window is the host's region of
// interest, with a long-exposure clock for exposures of minutes. A model is a record of
// constants; the sequences are here, compiled once.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/cmos16/fx2_standard.h"
#include "drivers/framework.h"
#include "kestrio.h"
#include "usb/device_ids.h"

namespace kestrio::drivers::cmos16::s960 {

// Register 0x3000 (or `reg`) read up to five times, 30 ms after each mismatch, until it holds
// `expected`. A value other than the expected one is tolerated (the bring-up goes on); the
// result says whether the sensor answered any of the reads at all.
bool PollChipId(FamilyDriver &driver, uint16_t expected, uint32_t retryMs = 30, uint16_t reg = wire::kChipIdRegister);

// The five-fraction-bit code of percent / 100 x factor, factor in tenths: trunc(32 x value),
// exactly in integers.
uint16_t ChannelGainCode(uint16_t percent, unsigned factorTenths);
// Green (twice), red (1.2 x) and blue (1.3 x) gains of a gain in percent: 0x3056, 0x305C,
// 0x305A, 0x3058 in that order.
void WriteChannelGains(FamilyDriver &driver, uint16_t percent);

// The analog controls 0x30B0 (bits 5:4) and 0x3EE4 (bit 8) are read, then each written back
// with its bits replaced. A register whose read failed is not written: its other bits would be
// lost.
void MergeAnalogGain(FamilyDriver &driver, uint16_t coarse, uint16_t boost);

// --- The window-following design -----------------------------------------------------------

// One clock set-up: the PLL writes 0x3030, 0x302C, 0x302A (0x302E is always 2), and the pixel
// clocks per microsecond it gives as numerator / denominator.
struct ClockSetup {
    uint16_t multiplier, postDivider1, postDivider2;
    uint16_t clocksNumerator, clocksDenominator;
    // The divisor of the 65,535-line duration (see LongestExposureUs).
    uint16_t durationDivisor;
};

struct WindowSensor960 {
    uint16_t chipId;
    // The writes of the bring-up between the reset and the stream switched on.
    const RegisterWrite *bringUp;
    unsigned bringUpCount;
    const ResolutionRow *resolutions;  // two: 1280 x 960 read whole, 640 x 480 reduced in the sensor
    // Per resolution: the set-up of speeds 0..2 and of speeds 3..4.
    ClockSetup clocks[2][2];
    ClockSetup longClock;
    // Line lengths per speed: the 640 x 480 mode, then the 1280 x 960 mode by window width
    // (up to widthSteps[0], [1], [2], [3], above).
    uint16_t reducedLineLengths[5];
    uint16_t widthSteps[4];
    uint16_t fullLineLengths[5][5];
    uint32_t exposureMinimum, exposureMaximum;
    uint32_t longExposureThreshold;  // exposures strictly above it run on the long clock
    uint16_t initialLineLength;      // until the first clock set-up

    // The models with two-byte 12-bit samples: the clock of both resolutions and all speeds,
    // and the line lengths of speeds 0..2 (the faster speeds keep their 8-bit ones), laid out as
    // above. A model with 8-bit samples only has none (wideClock.multiplier 0).
    ClockSetup wideClock{};
    uint16_t wideReducedLineLengths[3]{};
    uint16_t wideFullLineLengths[3][5]{};
    // The bring-up ends with the stream switched on again after a pause, or leaves it off.
    bool bringUpRestarts = true;
    // A window change: the pause before the stream goes on again, and the one after.
    uint32_t windowSettleMs = 10, windowRestartMs = 20;
    // The first step of a stream: the stream switched on again (or not), a settling pause, and
    // the sample width told to the board.
    bool restartsAtStreamStart = false;
    // The identification poll's pause after a mismatch, and the reset's settling.
    uint32_t identifyRetryMs = 30, resetSettleMs = 100;
    // The board's frame gate (the wValue of the sample-width request): open in video mode, held
    // in trigger mode except for one frame after each trigger. An exposure's clock switch leaves
    // the sensor stopped in trigger mode: the next trigger restarts it.
    bool frameGate = false;
};

// The state the design keeps besides the framework's line lengths; a model's device object
// derives from it.
class WindowState960 {
public:
    virtual ~WindowState960() = default;
    std::atomic<bool> longExposure{false};
    std::atomic<uint32_t> windowWidth{0};
    // A trigger opened the frame gate and its frame is not in yet.
    std::atomic<bool> armed{false};
    // The armed trigger's gate is open: the next frame to end is its. A frame that ends otherwise
    // passed the gate before (one Trigger(0) cancelled), and leaves a later trigger's arming be.
    std::atomic<bool> frameDue{false};
};

// The integration register's limit, and the line length of exposures past it.
constexpr uint32_t kMaxRows = 65535;
constexpr uint16_t kLongestLine = 65534;

// --- Pure arithmetic ------------------------------------------------------------------------

// The clock set-up of a resolution and speed, or the long one; wide: two-byte samples.
const ClockSetup &ClockFor(const WindowSensor960 &sensor, int index, uint16_t speed, bool longExposure,
                           bool wide = false);
// The line length the set-up starts with at a window width.
uint16_t LineLengthFor(const WindowSensor960 &sensor, int index, uint16_t speed, uint32_t windowWidth,
                       bool longExposure, bool wide = false);
// Microseconds of 65,535 lines of lineLength clocks under a set-up, to the nearest.
uint64_t LongestExposureUs(const ClockSetup &clock, uint32_t lineLength);
// Rows of an exposure on the long clock (to the nearest, at most 65,535).
uint32_t LongRows(const ClockSetup &clock, uint32_t us, uint32_t lineLength);

// The window registers of a region (all zero: the whole resolution) at a resolution.
struct Window960 {
    uint16_t firstColumn, lastColumn, firstRow, lastRow, frameLength, reduction;
    uint16_t width, height;
};
Window960 WindowFor(const WindowSensor960 &sensor, int index, const RECT &region);

// --- Sensor sequences -----------------------------------------------------------------------

// The identification poll, reset and bring-up table; false when the sensor never answered.
bool InitWindowSensor(FamilyDriver &driver, const WindowSensor960 &sensor);
// The clock of a resolution and speed (or the long one) and the line length the engine's
// exposure needs.
void SetClock(FamilyDriver &driver, const WindowSensor960 &sensor, uint16_t speed, bool longExposure);
void ApplyWindow(FamilyDriver &driver, const WindowSensor960 &sensor, const RECT &region);
uint32_t ExposureToRows(FamilyDriver &driver, const WindowSensor960 &sensor, uint32_t us, uint16_t speed);
void WriteExposure(FamilyDriver &driver, const WindowSensor960 &sensor, uint32_t us, uint16_t speed);
// Coarse gain and boost of a gain in percent, merged into the analog controls.
void SetWindowSensorGain(FamilyDriver &driver, uint16_t percent);
// Before the sensor opens: the clock follows the engine's exposure.
void BeforeOpen(FamilyDriver &driver, const WindowSensor960 &sensor);
// Reset, then the board stopped and closed.
void StopWindowSensor(FamilyDriver &driver, const WindowSensor960 &sensor);

// The board's sample-width request (0x22): two-byte 12-bit samples or one byte, and the frame
// gate of the boards that have one (1 open; 0 on the others). Nothing is sent while closed;
// false when the board refused it.
constexpr uint8_t kSampleWidthRequest = 0x22;
bool SendSampleWidth(FamilyDriver &driver, bool wide, uint16_t gate);
// Frame bytes: one or two a sample as the sensor is programmed.
uint32_t SampleFrameBytes(const FamilyDriver &driver, unsigned width, unsigned height);
// Two-byte samples as the board sends them (bits 11..4, then bits 3..0 in the upper half of the
// second byte) to host-order 12-bit samples; the lower half of the second byte is dropped.
void ConvertWideSamples(const FamilyDriver &driver, uint8_t *data, uint32_t frameBytes);
// A complete frame: the gate held again when a trigger let it through, then its samples
// converted.
void FinishFrame(FamilyDriver &driver, const WindowSensor960 &sensor, uint8_t *data, uint32_t frameBytes);
// The sample width changed between frames: the board told at once, the window (clock and line
// length for the width) at the next frame, the exposure in rows of the new line now.
void PutWindowSensorDepth(FamilyDriver &driver, const WindowSensor960 &sensor);
// The frame gate's trigger: count 0 holds the gate; 0xFFFF restarts the sensor and opens it for
// good; any other count restarts the sensor and opens it for one frame. A trigger while the
// frame of the one before is still awaited is refused (E_UNEXPECTED), not merged into it.
HRESULT PutTriggerCount(FamilyDriver &driver, const WindowSensor960 &sensor, uint16_t count);
// A change of trigger mode on a running stream: the gate for the new mode, then the board's
// buffered data dropped.
HRESULT ApplyGateTriggerMode(FamilyDriver &driver, const WindowSensor960 &sensor);
// The first step of a stream of the 12-bit models.
void WindowSensorStreamStarted(FamilyDriver &driver, const WindowSensor960 &sensor);

template <const WindowSensor960 &S>
struct WindowSensor960Ops {
    static bool Init(FamilyDriver &d) { return InitWindowSensor(d, S); }
    static void Window(FamilyDriver &d) { ApplyWindow(d, S, RECT{}); }
    static void Clock(FamilyDriver &d, uint16_t speed) { SetClock(d, S, speed, false); }
    static uint32_t Rows(FamilyDriver &d, uint32_t us, uint16_t speed) { return ExposureToRows(d, S, us, speed); }
    static void Exposure(FamilyDriver &d, uint32_t us, uint16_t speed) { WriteExposure(d, S, us, speed); }
    static void Open(FamilyDriver &d) { BeforeOpen(d, S); }
    static void Apply(FamilyDriver &d, const RECT &region) { ApplyWindow(d, S, region); }
    static void Started(FamilyDriver &d) { WindowSensorStreamStarted(d, S); }
    static void Stop(FamilyDriver &d) { StopWindowSensor(d, S); }
    static void Depth(FamilyDriver &d) { PutWindowSensorDepth(d, S); }
    static void Finish(FamilyDriver &d, uint8_t *data, uint32_t bytes) { FinishFrame(d, S, data, bytes); }
    static HRESULT Count(FamilyDriver &d, uint16_t count) { return PutTriggerCount(d, S, count); }
    static HRESULT TriggerMode(FamilyDriver &d) { return ApplyGateTriggerMode(d, S); }
};

// The traits of a model of this design from its record.
ModelTraits MakeWindowSensorTraits(const WindowSensor960 &sensor, const SensorOps &ops, const HolderDefaults &holder,
                                   uint32_t frameDeadlineMs);

template <const WindowSensor960 &S>
ModelTraits WindowSensor960Traits(const HolderDefaults &holder, uint32_t frameDeadlineMs)
{
    using Ops = WindowSensor960Ops<S>;
    SensorOps ops{};
    ops.initSensor = Ops::Init;
    ops.programWindow = Ops::Window;
    ops.setSensorClock = Ops::Clock;
    ops.exposureToRows = Ops::Rows;
    ops.writeExposure = Ops::Exposure;
    ops.setGain = SetWindowSensorGain;
    ops.beforeInitSensor = Ops::Open;
    ops.stopCamera = Ops::Stop;
    ops.alignRoi = [](const FamilyDriver &, const RECT &requested) { return AlignRoi(requested); };
    ops.applyRoi = Ops::Apply;
    if (S.wideClock.multiplier != 0) {
        ops.frameBytes = SampleFrameBytes;
        ops.finishFrame = Ops::Finish;
        ops.putHighBitDepth = Ops::Depth;
        ops.streamStarted = Ops::Started;
    }
    if (S.frameGate) {
        ops.triggerCount = Ops::Count;
        ops.applyTriggerMode = Ops::TriggerMode;
    }
    return MakeWindowSensorTraits(S, ops, holder, frameDeadlineMs);
}

}  // namespace kestrio::drivers::cmos16::s960
