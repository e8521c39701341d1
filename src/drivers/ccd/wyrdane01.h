// Wyrdane01: the 640 x 480 monochrome CCD camera on the FX2 board without an FPGA; its
// timing generator takes the short write form only.
#pragma once

#include "drivers/ccd/exposure.h"
#include "drivers/ccd/init_table.h"

namespace kestrio::ccd {

// The timing generator's bring-up, register 0x7F selecting its second page for entries 8 to 115.
extern const CcdInitTable kWyrdane01InitTable;
// Exposure as frame periods of 500 lines (register 0x62) and the rest in lines (0x63); gain in
// register 0x01.
extern const FrameLineTiming kWyrdane01Timing;
extern const GainCode kWyrdane01Gain;

}  // namespace kestrio::ccd
