// The timing-generator bring-up tables of the 1360 x 1024 CCD boards: two short-form tables
// (8-bit registers) and two long-form ones (12-bit registers), the second of those the FPGA
// boards' variant of the first. Register 48 carries the readout speed in all four.
#pragma once

#include "drivers/ccd/init_table.h"

namespace kestrio::ccd {

extern const CcdInitTable CcdInitTableShort;
extern const CcdInitTable CcdInitTableShortB;
extern const CcdInitTable CcdInitTableLong;
extern const CcdInitTable CcdInitTableLongFpga;

// Register 54 follows the readout speed on the two boards that only take the short form; the
// others write it as stored.
inline constexpr CcdSpeedEntry kYvarin01SpeedEntries[] = {{54, 35, 32}};
inline constexpr CcdSpeedEntry kYvarin02SpeedEntries[] = {{54, 40, 32}};

// The tables those two boards walk: the short ones with register 54 by speed.
extern const CcdInitTable kYvarin01InitTable;
extern const CcdInitTable kYvarin02InitTable;

}  // namespace kestrio::ccd
