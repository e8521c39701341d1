// The bring-up tables of the second group of 1360 x 1024 CCD boards: two short-form tables
// (8-bit registers), both variants of the Yvarin02 board's, and a long-form one (12-bit
// registers). The Yvarin03 board walks the Yvarin01 board's table. Register 48 carries the
// readout speed in all of them; the boards that choose their write form at open also carry it
// in register 54 (short) or 55 (long).
#pragma once

#include "drivers/ccd/init_table.h"

namespace kestrio::ccd {

// Register 54 as stored (0x20) at both speeds: the boards that always take the short form.
extern const CcdInitTable CcdInitShortA;
// The same with register 54 by the speed (40 fast, 32 slow): the boards that choose the form.
extern const CcdInitTable CcdInitShortASpeed;
// Zorvell05's short table, register 54 by the speed as above.
extern const CcdInitTable CcdInitShortZorvell05;
// Register 55 by the speed (42 fast, 34 slow).
extern const CcdInitTable CcdInitLong;

}  // namespace kestrio::ccd
