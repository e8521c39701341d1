// The timing-generator bring-up tables of the 1600 x 1200 CCD boards, short form (8-bit
// registers) and long form (12-bit registers, also in the FPGA board's variant), and the
// sensor's raw lookup table. Register 48 carries the readout speed in all three.
#pragma once

#include "drivers/ccd/init_table.h"

namespace kestrio::ccd {

extern const CcdInitTable CcdInitTable1600Short;
extern const CcdInitTable CcdInitTable1600Long;
// The FPGA board's table: the long one with values of its own, ending after 17 := 1.
extern const CcdInitTable CcdInitTable1600LongFpga;
// Entry i is the output for raw sample i.
extern const uint8_t kRawLut1600[256];

}  // namespace kestrio::ccd
