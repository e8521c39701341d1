// What the six 1360 x 1024 CCD cameras on the FX2 board share: the timing generator's exposure
// register sets (frames and lines, one set per board and write form), the gain codes, the
// second board's FPGA framing, the colour constants, and the framework traits built from a
// model's few own values. Each model's file names its classes and picks from these.
#pragma once

#include <cstdint>

#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/tables_1360.h"

namespace kestrio::drivers::ccd {

// Exposure register sets: whole frame periods in one register, the rest in lines in the next.
// The long-form set counts its frames from 4096; the two boards that take either form re-clamp
// the rest to the exposure minimum, the first short-form-only board does not.
extern const FrameLineTiming kCcd1360LongSet;
extern const FrameLineTiming kCcd1360ShortSet;
extern const FrameLineTiming kYvarin01Set;
extern const FrameLineTiming kYvarin02Set;
// The gain code in register 1 (short form) or 5 (long form).
extern const GainCode kCcd1360GainShort;
extern const GainCode kCcd1360GainLong;
extern const GainCode kYvarin02Gain;
// The FPGA board: the frame stretched in lines of 1834 clocks, at least 1054 of them.
extern const FpgaBoard kCcd1360Fpga;
extern const LineTiming kCcd1360FpgaLines;
// The boards that take either form: table, exposure set and gain register by form; the colour
// board's frames also change their Bayer order with it.
extern const CcdFormVariants kWyrdane02Forms;
extern const CcdFormVariants kWyrdane03Forms;

// Colour matrices (row by row, as stored: the engine gets each row over its sum where the sum
// is off 1 by more than 0.01) and raw tone curves (entry i replaces raw sample i).
extern const double CcdColorMatrix[9];
extern const double CcdColorMatrixB[9];
extern const uint8_t CcdRawCurve[256];
extern const uint8_t (&CcdRawCurveB)[256];

constexpr uint32_t kCcd1360Width = 1360, kCcd1360Height = 1024;
constexpr uint32_t kCcd1360TransferBytes = 87040;
// The longest exposure and 4 s.
constexpr uint32_t kCcd1360FrameDeadlineMs = 244000;
// One frame (1360 x 1024 bytes) and 1872 bytes to spare.
constexpr uint32_t kCcd1360FrameBuffer = 1394512;
constexpr uint16_t kCcd1360GainRange[3] = {100, 500, 100};
constexpr uint32_t kCcd1360ExpoRange[3] = {126, 240000000, 12000};
constexpr uint32_t kYvarin02ExpoRange[3] = {127, 240000000, 110000};
constexpr double kCcd1360NoColorMatrix[9] = {};
constexpr int kCcd1360PreGains[3] = {317, 256, 384};
constexpr int kYvarin02PreGains[3] = {337, 221, 311};

// A model's own values beside its CcdModel. A mono model has no matrix, pre-gains, curve or
// output tone.
struct Ccd1360Model {
    const uint32_t *expoRange;
    const double *colorMatrix;  // null: mono
    const int *preGains;
    const uint8_t *rawCurve;
    int bayerOrder;             // when the forms do not decide it
    // The cooler-on byte of the model's saved parameter groups (the cooled-sensor models write
    // 1 there, though they have no cooler to switch).
    bool coolerOnInGroups;
};

}  // namespace kestrio::drivers::ccd

namespace kestrio::drivers {

const ResolutionRow *Ccd1360Resolutions();
ModelTraits Ccd1360Traits(const ccd::Ccd1360Model &model, const SensorOps &ops);

}  // namespace kestrio::drivers
