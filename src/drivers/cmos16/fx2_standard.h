// The standard-map sensors of 8 MP and more on FX2 boards over USB2, in two designs that share
// this code:
//   design A changes the speed at once through the PLL multiplier and reads the whole field;
//   design B runs one pixel clock and changes the speed through the line length; its camera
//   sends only the window (a hardware region of interest), and every window change is
//   programmed on the read thread before the next frame.
// A model is one record of constants; the arithmetic and the register sequences are here,
// compiled once. The gain codes and the window of design B serve every model of that design.
#pragma once

#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "kestrio.h"

namespace kestrio::drivers::cmos16 {

// The sensor's gain-code pieces: design A's 8 MP and 9 MP sensors, design B's; and the divided
// code of the 10 MP sensor of some design B models, (N << 12) + v / N with N the smallest
// divisor that keeps v / N below 127.
enum class GainCode : uint8_t { PiecesA8, PiecesA9, PiecesB, DividedB };

// A factor of a colour channel's gain. The sensor's factors are binary fractions nearest to a
// decimal value (1.15, 1.58, ...): numerator / denominator is the decimal value and belowDecimal
// says whether the binary one lies just below it (the product of an exact multiple then
// truncates one lower). The truncated product is computed exactly in integers from that.
struct GainFactor {
    uint16_t numerator, denominator;
    bool belowDecimal;
};

// How the sensor starts: reset and identification read of register 0x3000, then the register
// table and the clock (design A, 8 MP); reset and the clock only (design A, 9 MP); or an
// identification poll of register 0x0000, then reset, clock and a few writes (design B).
enum class StartUp : uint8_t { CheckedTable, Short, Polled };

// The whole field of one resolution.
struct FieldWindow {
    uint16_t firstColumn, firstRow;  // the array position of output pixel (0, 0)
    uint16_t frameLength;            // rows of the whole field
    uint16_t lineLength[2];          // pixel clocks per row: bin/skip mode 0, any other mode
    uint16_t readMode[2];            // register 0x3040, the same two modes
};

struct Fx2StandardSensor {
    bool hardwareWindow;  // design B
    StartUp startUp;
    uint16_t sensorId;  // 0x3000's whole value (CheckedTable) or 0x0000's high byte (Polled)
    const ResolutionRow *resolutions;  // three: full, half, quarter
    FieldWindow windows[3];
    // 0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306 of the start-up.
    uint16_t pll[6];
    uint16_t clocksPerUs;  // design B; design A counts 12 + 6 x speed
    uint32_t exposureMinimum, exposureMaximum;
    GainCode gainCode;
    GainFactor firstFactor, secondFactor;  // registers 0x3058 and 0x305A
    uint16_t maxSpeed;
    // Design B: pixel clocks added to twice the window's width, per resolution and speed.
    uint16_t lineOffsets[3][6];
    // Register 0x301A inside the window group (0: not written there).
    uint16_t windowResetControl;
    // Bulk transfer length: fixedTransfer at every width, else fullWidthTransfer at the full
    // width and 64 lines at the others.
    uint32_t fixedTransfer, fullWidthTransfer;
};

// --- Pure arithmetic ------------------------------------------------------------------------

uint16_t GainToCode(GainCode code, uint16_t percent);
// trunc(percent x factor) as the sensor's binary factor gives it.
uint16_t ScaleGain(uint16_t percent, const GainFactor &factor);
// Rows of an exposure: k x t / L to the nearest, halves up, with t clamped to the sensor's
// range; lineLength is design B's stored one (unused by design A). 0 when there is no line
// length to count in.
int64_t ExposureToRows(const Fx2StandardSensor &sensor, uint32_t us, uint16_t speed, int index, int mode,
                       uint16_t lineLength);
// The rows the integration register takes: the count, or the register's largest value.
uint16_t IntegrationRows(int64_t rows);

// A rectangle widened to even coordinates; the empty one stays empty.
RECT AlignRoi(const RECT &requested);

// What design B programs for a window of the current resolution (the whole field for the
// empty rectangle), mode and speed.
struct WindowRegisters {
    uint16_t firstColumn, lastColumn, firstRow, lastRow;
    uint16_t readMode, readControl;  // 0x3040, 0x3016
    uint16_t width, height;
    uint16_t frameLength, lineLength;
};
WindowRegisters RoiWindow(const Fx2StandardSensor &sensor, int index, int mode, uint16_t speed, const RECT &window);

// Bytes of one bulk transfer at a resolution's width.
uint32_t TransferLength(const Fx2StandardSensor &sensor, unsigned width);

// --- Sensor sequences ---------------------------------------------------------------------------

bool InitSensor(FamilyDriver &driver, const Fx2StandardSensor &sensor);
// Design B's identification poll of register 0x0000's high byte; false when the sensor never
// gave it.
bool PollSensorId(FamilyDriver &driver, const Fx2StandardSensor &sensor);
void ProgramWindow(FamilyDriver &driver, const Fx2StandardSensor &sensor);
void ApplyRoi(FamilyDriver &driver, const Fx2StandardSensor &sensor, const RECT &window);
void SetSensorClock(FamilyDriver &driver, uint16_t speed);
void WriteExposure(FamilyDriver &driver, const Fx2StandardSensor &sensor, uint32_t us, uint16_t speed);
void SetGain(FamilyDriver &driver, const Fx2StandardSensor &sensor, uint16_t percent);
void ReprogramMode(FamilyDriver &driver, const Fx2StandardSensor &sensor);
void SwitchResolution(FamilyDriver &driver, const Fx2StandardSensor &sensor, bool still);
void StopCamera(FamilyDriver &driver, const Fx2StandardSensor &sensor);

// The traits of a model from its record; ops are the record's sequences (Fx2StandardTraits).
ModelTraits MakeFx2StandardTraits(const Fx2StandardSensor &sensor, const SensorOps &ops,
                                  const HolderDefaults &holder);

// The sequences bound to one model's record, as the framework's plain operations.
template <const Fx2StandardSensor &S>
struct Fx2StandardOps {
    static bool Init(FamilyDriver &d) { return InitSensor(d, S); }
    static void Window(FamilyDriver &d) { ProgramWindow(d, S); }
    static uint32_t Rows(FamilyDriver &d, uint32_t us, uint16_t speed)
    {
        return IntegrationRows(ExposureToRows(S, us, speed, d.resolutionIndex(), d.mode(),
                                              static_cast<uint16_t>(d.lastLineLength())));
    }
    static void Exposure(FamilyDriver &d, uint32_t us, uint16_t speed) { WriteExposure(d, S, us, speed); }
    static void Gain(FamilyDriver &d, uint16_t percent) { SetGain(d, S, percent); }
    static void Reprogram(FamilyDriver &d) { ReprogramMode(d, S); }
    static void Switch(FamilyDriver &d, bool still) { SwitchResolution(d, S, still); }
    static void Stop(FamilyDriver &d) { StopCamera(d, S); }
    static uint32_t Transfer(unsigned width) { return TransferLength(S, width); }
    static void Apply(FamilyDriver &d, const RECT &window) { ApplyRoi(d, S, window); }
};

template <const Fx2StandardSensor &S>
ModelTraits Fx2StandardTraits(const HolderDefaults &holder)
{
    using Ops = Fx2StandardOps<S>;
    SensorOps ops{};
    ops.initSensor = Ops::Init;
    ops.programWindow = Ops::Window;
    ops.setSensorClock = SetSensorClock;
    ops.exposureToRows = Ops::Rows;
    ops.setGain = Ops::Gain;
    ops.writeExposure = Ops::Exposure;
    ops.reprogramMode = Ops::Reprogram;
    ops.switchResolution = Ops::Switch;
    ops.stopCamera = Ops::Stop;
    ops.transferLength = Ops::Transfer;
    if (S.hardwareWindow) {
        ops.alignRoi = [](const FamilyDriver &, const RECT &requested) { return AlignRoi(requested); };
        ops.applyRoi = Ops::Apply;
    }
    return MakeFx2StandardTraits(S, ops, holder);
}

// The holder's values of a model: its exposure range, 100 to 300 % gain, five defect tables,
// its colour matrix and raw lookup table.
HolderDefaults Fx2StandardDefaults(const Fx2StandardSensor &sensor, const uint32_t expoRange[3],
                                   const double colorMatrix[9], const uint8_t *rawLut);

// Shared data. The 8 MP and 9 MP resolutions (full, half, quarter).
extern const ResolutionRow kFx2Standard8MpRows[3];
extern const ResolutionRow kFx2Standard9MpRows[3];
extern const ResolutionRow kFx2Standard10MpRows[3];
// Design A's register table of the 8 MP start-up, between the identification and the clock.
extern const RegisterWrite kCheckedStartUpTable[13];
// The colour matrix and raw lookup table every design B model shares.
extern const double kDesignBColorMatrix[9];
extern const uint8_t kDesignBRawLut[256];

}  // namespace kestrio::drivers::cmos16
