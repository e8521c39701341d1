// Wyrdane01: the 640 x 480 monochrome CCD camera on the FX2 board without an FPGA; its
// timing generator takes the short write form only.
#pragma once

#include "drivers/ccd/init_table.h"

namespace kestrio::ccd {

// The timing generator's bring-up, register 0x7F selecting its second page for entries 8 to 115.
extern const CcdInitTable kWyrdane01InitTable;

}  // namespace kestrio::ccd
