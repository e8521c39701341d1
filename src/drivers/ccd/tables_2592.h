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

}  // namespace kestrio::ccd
