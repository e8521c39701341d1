// The timing-generator tables of the 2592 x 1944 two-resolution CCD boards: the full readout
// (three interlaced fields) and the binned one (2240 x 210), each in the long form (12-bit
// registers) and the short form (8-bit registers, two banks switched by register 127). The speed
// entry is register 48 in the long tables and 0xFF30 in the short ones; the long full table also
// sets register 55 by the speed.
#pragma once

#include "drivers/ccd/readout_tables.h"

namespace kestrio::ccd {

extern const CcdInitTable Ccd2592FullLong;
extern const CcdInitTable Ccd2592BinnedLong;
extern const CcdInitTable Ccd2592FullShort;
extern const CcdInitTable Ccd2592BinnedShort;

extern const CcdReadoutTables kZorvell09Tables;

// The second board's tables (the long form only, an FPGA framing the readout): its own pattern
// values, register 55 of the full table 36 at speed 1 and 32 otherwise, and a shorter end.
extern const CcdInitTable Ccd2592FullFpga;
extern const CcdInitTable Ccd2592BinnedFpga;
extern const CcdReadoutTables kZorvell10Tables;

}  // namespace kestrio::ccd
