// The bring-up of the second-board two-resolution CCD cameras, one per readout: the timing
// generator's register table and the FPGA window written after it (RunFpgaFramedTable). These
// boards take the long write form only, so a table's keys are whole 12-bit registers.
#pragma once

#include <cstdint>

#include "drivers/ccd/fpga_frame.h"
#include "drivers/ccd/init_table.h"
#include "drivers/ccd/readout_tables.h"

namespace kestrio::ccd {

// Zorvell17's full table (also Zorvell18's) carries the runner's exposure slot
// (kLongExposureSlotKey) after register 100 where the other tables write register 99 := 0 before
// it: walked with the table's values it writes register 99 := 0. Written as stored, it would
// reach the chip as register 0xF63.

// The table's speed entry: register 48 := 1 at every speed but 1, 0 at speed 1.
constexpr uint16_t kSecondBoardSpeedKey = 48;

// The pattern block a table loads from register 1024 on. Its values are generated placeholders
// (the boards' own are not known), shared with the simulated boards.
constexpr uint16_t kSecondBoardPatternFirst = 1024;
struct SecondBoardPattern {
    uint16_t lastRegister;
    PlaceholderBlock block;
    // A readout whose block begins as another readout's: registers below `ownFrom` take the
    // values of `leadBlock`.
    PlaceholderBlock leadBlock = PlaceholderBlock::None;
    uint16_t ownFrom = 0;

    constexpr uint16_t Count() const { return lastRegister - kSecondBoardPatternFirst + 1; }
    constexpr uint32_t Value(uint16_t reg) const
    {
        return PlaceholderTimingValue(reg < ownFrom ? leadBlock : block, reg);
    }
};

struct SecondBoardReadout {
    CcdInitTable table;
    FpgaBoard fpga;  // its run value: the fields per frame
    // The pattern block the table loads, from entry 4 on.
    SecondBoardPattern pattern;
};

// Index 0 the full readout, 1 the binned (Zorvell17/18: one-third) readout.
extern const SecondBoardReadout kZorvell15Readouts[2];
extern const SecondBoardReadout kZorvell16Readouts[2];
extern const SecondBoardReadout kZorvell17Readouts[2];
// The monochrome twin of Zorvell17 loads its tables unchanged.
inline constexpr const SecondBoardReadout (&kZorvell18Readouts)[2] = kZorvell17Readouts;

}  // namespace kestrio::ccd
