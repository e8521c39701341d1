// The PAL-format CCD boards: 748 x 578 or 748 x 576 frames sent as field 1 (the odd rows) then
// field 0, in transfers of 128 lines, behind an FPGA that stretches the frame for long exposures.
#pragma once

#include "drivers/ccd/exposure.h"
#include "drivers/ccd/fpga_frame.h"
#include "drivers/ccd/init_table.h"
#include "drivers/ccd/interlaced.h"
#include "drivers/framework.h"

namespace kestrio::ccd {

extern const CcdInitTable kPalInitTable;
extern const LineTiming kPalLines;
extern const FpgaBoard kPalFpga;
extern const InterlacedLayout kPalLayout;

// The board of 748 x 576 frames (fields of 288 lines) and its variants of the table: the colour
// camera's, the mono 578-line camera's and the triggered board's.
extern const CcdInitTable kPal576InitTable;
extern const CcdInitTable kPal578InitTable;
extern const CcdInitTable kPal576TriggerInitTable;
extern const FpgaBoard kPal576Fpga;
// The triggered board's second series: the 578-line mono cameras' table and the colour camera's.
extern const CcdInitTable kPalTriggerMonoInitTable;
extern const CcdInitTable kPalTriggerColourInitTable;
// The gain code of every camera of that series.
extern const GainCode kPalTriggerGain;
extern const InterlacedLayout kPal576Layout;

constexpr uint32_t kPalTransferBytes = 95744;  // 128 lines
// The longest exposure twice (one per field) and 8 s, in milliseconds.
constexpr uint32_t kPalFrameDeadlineMs = 7208000;

// Every PAL camera's exposure (up to an hour) and gain ranges.
constexpr uint32_t kPalExpoRange[3] = {203, 3600000000u, 50000};
constexpr uint16_t kPalGainRange[3] = {100, 500, 100};
// The colour cameras of 748 x 576: their matrix (rows as stored) and white-balance pre-gains.
constexpr double kPalColourMatrix[9] = {
    1.003128,  -0.281329, 0.278201,   //
    -0.165548, 1.248416,  -0.082868,  //
    -0.074785, -0.279399, 1.354184,
};
constexpr int kPalColourPreGains[3] = {298, 256, 480};
// The holder's values of a PAL camera of 748 x `height`: its ranges, automatic-exposure limits
// and one defect table; a colour camera's matrix and pre-gains, its frames converted from their
// two fields into a mosaic before processing.
HolderDefaults PalDefaults(unsigned height, bool colour);

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

// The traits of a 748 x 576 colour camera over its sensor operations (with or without the
// trigger): its holder's values, the board's transfers and deadline, RGGB frames.
ModelTraits PalColourTraits(const ResolutionRow *rows, const SensorOps &ops);

}  // namespace kestrio::drivers::ccd
