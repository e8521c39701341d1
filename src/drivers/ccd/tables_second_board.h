// The bring-up of the second-board two-resolution CCD cameras, one per readout: the timing
// generator's register table and the FPGA window written after it (RunFpgaFramedTable). These
// boards take the long write form only, so a table's keys are whole 12-bit registers.
#pragma once

#include <cstdint>

#include "drivers/ccd/fpga_frame.h"
#include "drivers/ccd/init_table.h"
#include "drivers/ccd/pattern_placeholder.h"

namespace kestrio::ccd {

// The exposure entry of the long-form 5.2 MP tables. Zorvell17's full table (also Zorvell18's)
// carries one after register 100 where the other tables write register 99 := 0 before it; the
// runner fills it, with the table's value when asked for table values. Written as stored, it
// would reach the chip as register 0xF63.
constexpr uint16_t kLongExposurePlaceholderKey = 0xFF63;

// The table's speed entry: register 48 := 1 at every speed but 1, 0 at speed 1.
constexpr uint16_t kSecondBoardSpeedKey = 48;

struct SecondBoardReadout {
    CcdInitTable table;
    FpgaBoard fpga;  // its run value: the fields per frame
    // The pattern block the table loads, from entry 4 on.
    PatternPlaceholder pattern;
};

// Index 0 the full readout, 1 the binned (Zorvell17/18: one-third) readout.
extern const SecondBoardReadout kZorvell15Readouts[2];
extern const SecondBoardReadout kZorvell16Readouts[2];
extern const SecondBoardReadout kZorvell17Readouts[2];
// The monochrome twin of Zorvell17 loads its tables unchanged.
inline constexpr const SecondBoardReadout (&kZorvell18Readouts)[2] = kZorvell17Readouts;

}  // namespace kestrio::ccd
