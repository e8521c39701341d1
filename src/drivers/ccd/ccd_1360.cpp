/*
 * Holds the shared register sets, gain codes, FPGA framing, colour matrices and raw curves of the
 * 1360 x 1024 CCD models, and turns a model's few own values into framework traits. The two
 * form-variant lists pair an init table, gain code, exposure set and Bayer order for the short and
 * the long write form. Ccd1360Traits starts from the common sensor defaults and takes either the
 * mono path or the model's colour values. It then builds the traits from the one resolution row
 * and sets the Bayer order last.
 */
#include "drivers/ccd/ccd_1360.h"

#include <algorithm>

#include "drivers/ccd/ambrel01.h"

namespace kestrio::drivers::ccd {

// Pixel clocks of 14.3182 MHz (speed 0) and 28.6364 MHz (speed 1), per 10,000 us; 800 clocks of a
// period before its first whole line.
const FrameLineTiming kCcd1360LongSet = {143182, 286364, 800, 1796, 1054, 99, 4096, 100, 1053,
                                         {126, 240000000, 12000}, true};
// Against the long set, this one has lines of 1790 clocks and 1068 lines a frame. It writes frames
// to register 98, counted from 0, and the rest to 99.
const FrameLineTiming kCcd1360ShortSet = {143182, 286364, 800, 1790, 1068, 98, 0, 99, 1067,
                                          {126, 240000000, 12000}, true};
// The short set with clampRest off, so a rest under the 126 µs minimum is not raised to it.
const FrameLineTiming kYvarin01Set = {143182, 286364, 800, 1790, 1068, 98, 0, 99, 1067, {126, 240000000, 12000}, false};
const FrameLineTiming kYvarin02Set = {143182, 286364, 800, 1810, 1052, 98, 0, 99, 1051, {127, 240000000, 110000}, true};

// Scale, fallback code and register: the short and long forms share the code and differ only in
// the register, 1 or 5.
const GainCode kCcd1360GainShort = {495, 225, 1};
const GainCode kCcd1360GainLong = {495, 225, 5};
const GainCode kYvarin02Gain = {773, 335, 1};

// Registers 0..7 at bring-up: the frame length (1054 lines, high part 0), the active columns
// 474..1834 and rows 30..1054, then the same again.
const FpgaBoard kCcd1360Fpga = {1054, {1054, 0, 474, 1834, 30, 1054, 474, 1834}, 1};
// For the FPGA board exposure is a count of 1834-clock lines: at slow speed 10,000 µs gives
// 143,182 x 10,000 / (1834 x 10,000) = 78 lines.
const LineTiming kCcd1360FpgaLines = {143182, 286364, 1834, {126, 240000000, 12000}};

namespace {

constexpr int kBayerGbrg = 0, kBayerRggb = 1;

}  // namespace

// Short form first, then long. Both keep GBRG, while Wyrdane03's long form switches to RGGB.
const CcdFormVariants kWyrdane02Forms = {
    {&CcdInitTableShort, &kCcd1360GainShort, &kCcd1360ShortSet, kBayerGbrg},
    {&CcdInitTableLong, &kCcd1360GainLong, &kCcd1360LongSet, kBayerGbrg},
};
// The long-form board reads out in the order of the FPGA board.
const CcdFormVariants kWyrdane03Forms = {
    {&CcdInitTableShort, &kCcd1360GainShort, &kCcd1360ShortSet, kBayerGbrg},
    {&CcdInitTableLong, &kCcd1360GainLong, &kCcd1360LongSet, kBayerRggb},
};

// Row sums are 0.926, 0.911 and 0.875.
const double CcdColorMatrix[9] = {
    1.267239,  -0.312888, -0.028034,  //
    -0.093572, 1.189703,  -0.1849,    //
    0.078343,  -0.444512, 1.24067,
};
// Each row sums to 1 within 0.00001.
const double CcdColorMatrixB[9] = {
    1.61359,   -0.576641, -0.0369465,  //
    -0.246383, 1.64853,   -0.402151,   //
    0.0333748, -0.752198, 1.71882,
};

const uint8_t CcdRawCurve[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,
      1,   1,   2,   2,   2,   3,   5,   6,   8,   9,  10,  10,  11,  13,  14,  15,
     16,  17,  18,  19,  20,  21,  22,  23,  24,  26,  27,  28,  29,  30,  32,  33,
     34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  46,  47,  48,  49,  50,
     51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,
     67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,
     83,  84,  85,  86,  87,  88,  90,  91,  91,  92,  93,  94,  95,  96,  97,  98,
     99, 100, 101, 102, 103, 104, 105, 106, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 116, 117, 118, 120, 121, 123, 124, 125, 127, 128, 129, 131, 132, 133, 135,
    136, 137, 139, 140, 141, 143, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152,
    153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168,
    169, 170, 171, 172, 173, 173, 174, 175, 176, 177, 178, 179, 180, 181, 183, 184,
    185, 186, 187, 189, 190, 191, 192, 193, 195, 196, 197, 198, 199, 201, 202, 203,
    204, 205, 207, 208, 209, 210, 211, 213, 214, 215, 216, 217, 219, 220, 221, 222,
    223, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};
// The same curve as Ambrel01's sensor.
const uint8_t (&CcdRawCurveB)[256] = kAmbrel01RawLut;

}  // namespace kestrio::drivers::ccd

namespace kestrio::drivers {

namespace {

constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};

}  // namespace

const ResolutionRow *Ccd1360Resolutions()
{
    // A single row in static storage; callers must read no more than one entry.
    return kRows;
}

ModelTraits Ccd1360Traits(const ccd::Ccd1360Model &model, const SensorOps &ops)
{
    HolderDefaults defaults =
        SensorDefaults(ccd::kCcd1360GainRange, model.expoRange, ccd::kCcd1360Width, ccd::kCcd1360Height);
    // The AE gain limit of 500 is the top of kCcd1360GainRange.
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    defaults.coolerOn = model.coolerOnInGroups ? 1 : 0;
    // A null matrix picks the mono path, where preGains and rawCurve are never read and may be
    // null.
    if (model.colorMatrix == nullptr) {
        defaults.colour = false;
        defaults.handsColorMatrix = false;
        defaults.handsOutputTone = false;
    } else {
        // Exactly nine matrix entries and three pre-gains are read, so both arrays must hold at
        // least that many.
        std::copy(model.colorMatrix, model.colorMatrix + 9, defaults.colorMatrix);
        defaults.hasWbPreGain = true;
        std::copy(model.preGains, model.preGains + 3, defaults.wbPreGain);
        defaults.rawLut = model.rawCurve;
    }
    ModelTraits traits = ccd::CcdTraits(kRows, defaults, ccd::kCcd1360TransferBytes, ccd::kCcd1360FrameDeadlineMs, ops);
    // Set after CcdTraits, so the model's order is the one the returned traits carry.
    traits.bayerOrder = model.bayerOrder;
    return traits;
}

}  // namespace kestrio::drivers
