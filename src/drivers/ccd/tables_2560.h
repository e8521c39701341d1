// The timing-generator tables of the 2560 x 1920 two-resolution CCD boards: the full readout
// (two interlaced fields) and the binned one (2560 x 960), each in the long form (12-bit
// registers) and the short form (8-bit registers, two banks switched by register 127). The speed
// entry is register 48 in the long tables and 0xFF30 in the short ones.
#pragma once

#include "drivers/ccd/readout_tables.h"

namespace kestrio::ccd {

extern const CcdInitTable Ccd2560FullLong;
extern const CcdInitTable Ccd2560BinnedLong;
extern const CcdInitTable Ccd2560FullShort;
extern const CcdInitTable Ccd2560BinnedShort;

extern const CcdReadoutTables kZorvell08Tables;

}  // namespace kestrio::ccd
