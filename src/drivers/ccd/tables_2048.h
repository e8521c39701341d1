// The timing-generator tables of the 2048 x 1536 two-resolution CCD boards: the full readout
// (two interlaced fields) and the binned one, each in the long form (12-bit registers) and the
// short form (8-bit registers, two banks switched by register 127). The speed entry is register
// 48 in the long tables and 0xFF30 in the short ones, where a plain 48 is bank 1's register.
#pragma once

#include "drivers/ccd/readout_tables.h"

namespace kestrio::ccd {

extern const CcdInitTable Ccd2048FullLong;
extern const CcdInitTable Ccd2048BinnedLong;
extern const CcdInitTable Ccd2048FullShort;
extern const CcdInitTable Ccd2048BinnedShort;

extern const CcdReadoutTables kZorvell07Tables;

}  // namespace kestrio::ccd
