// The timing-generator tables of the 2448 x 2040 two-resolution CCD boards: the full readout
// and the binned one, each in the long form (12-bit registers) and the short form (8-bit
// registers, two banks switched by register 127). Register 48 is the speed entry in both forms;
// the long tables also set register 55 by the speed. The full tables leave the exposure and the
// gain to the walk (their slots hold the defaults, which the binned tables write as plain
// entries).
#pragma once

#include "drivers/ccd/readout_tables.h"

namespace kestrio::ccd {

extern const CcdInitTable Ccd2448FullLong;
extern const CcdInitTable Ccd2448BinnedLong;
extern const CcdInitTable Ccd2448FullShort;
extern const CcdInitTable Ccd2448BinnedShort;
// Yvarin04's full long table: Zorvell11's with register 4 := 0 in place of 1.
extern const CcdInitTable Ccd2448FullLongYvarin04;

extern const CcdReadoutTables kZorvell11Tables;
extern const CcdReadoutTables kYvarin04Tables;

// The full readout with the exposure and gain of `fill` (null: the tables' defaults), and the
// binned readout; 1 when every write went out, 0 at the first that failed.
inline bool RunFullReadoutTable(TgWriter &writer, const CcdReadoutTables &tables, uint16_t speed,
                                const CcdExposureFill *fill)
{
    return RunReadoutTable(writer, tables, CcdReadout::Full, speed, fill);
}
inline bool RunBinnedReadoutTable(TgWriter &writer, const CcdReadoutTables &tables, uint16_t speed)
{
    return RunReadoutTable(writer, tables, CcdReadout::Binned, speed);
}

}  // namespace kestrio::ccd
