/*
 * Defines the 2560-wide boards' full and binned timing tables, in both forms, and groups them as
 * Zorvell08's readout set. Rows are in walk order: a plain row is one write, a pause row one
 * pause, and a run covers every register from its first key to its last, inclusive, with values
 * from the named block. LongFormTable and ShortFormTable take each row list together with the
 * number of entries it expands to.
 */
#include "drivers/ccd/tables_2560.h"

namespace kestrio::ccd {

namespace tables_2560_local {

// Both long tables take 64 to 69, 80 to 89, 96, 97, 101 to 104, 49 to 52, 55, 56 and 234 from this
// block.
constexpr PlaceholderBlock kLongControl = PlaceholderBlock::Long2560Control;
// Both short tables take 2, 3, 17, 18, 20, 22, 24 to 26, 33, 49, 51, 53 to 55, 64 to 66, 80, 84
// and 101 to 113 from this block. Register 52 is a plain row in both, and 50 is a plain row only
// in the binned table.
constexpr PlaceholderBlock kShortControl = PlaceholderBlock::Short2560Control;

// Register, value in walk order; the speed entries' stored 0 is not written. The exposure
// (long 98 to 100, short 98 and 99) and gain (long 5, short 1) entries hold the defaults, which
// the driver rewrites after the walk. The long tables' registers 64 to 104 are the same in both
// readouts.
constexpr TimingRow kFullLongRows[] = {
    Row(16, 1), PauseRow(48), Row(144, 6), Row(145, 6),
    PlaceholderRun(0x400, 0x57F, PlaceholderBlock::Long2560FullPattern),
    PlaceholderRun(64, 69, kLongControl), PlaceholderRun(80, 89, kLongControl), PlaceholderRun(96, 97, kLongControl),
    Row(98, 0), Row(99, 0), Row(100, 0x1F4000), PlaceholderRun(101, 104, kLongControl),
    Row(0x900, 32), Row(0, 0xF004), Row(1, 8), Row(4, 2), Row(5, 15), Row(6, 0), Row(33, 0), Row(34, 0x8C14E),
    Row(kLongFormSpeedKey, 0),
    PlaceholderRun(49, 52, kLongControl), Row(53, 3), Row(54, 0x700077), PlaceholderRun(55, 56, kLongControl),
    PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

// The binned long table differs from the full one in these places: the first pause (16 against
// 48), 144 and 145 := 4, and a 252-entry pattern run (0x400 to 0x4FB) against 384. It also writes
// 0x880 := 0 in place of 0x900 := 32 and has its own values for 34, 53 and 54.
constexpr TimingRow kBinnedLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 4), Row(145, 4),
    PlaceholderRun(0x400, 0x4FB, PlaceholderBlock::Long2560BinnedPattern),
    PlaceholderRun(64, 69, kLongControl), PlaceholderRun(80, 89, kLongControl), PlaceholderRun(96, 97, kLongControl),
    Row(98, 0), Row(99, 0), Row(100, 0x1F4000), PlaceholderRun(101, 104, kLongControl),
    Row(0x880, 0), Row(0, 0xF004), Row(1, 8), Row(4, 2), Row(5, 15), Row(6, 0), Row(33, 0), Row(34, 0x7E14E),
    Row(kLongFormSpeedKey, 0),
    PlaceholderRun(49, 52, kLongControl), Row(53, 0), Row(54, 0x711177), PlaceholderRun(55, 56, kLongControl),
    PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

// Registers 212 and 220 are plain rows inside the bank-1 span, so the block runs stop before each
// of them and resume after: 208 to 211, 213 to 219 and 221 to 223. Register 48 inside the run 0 to
// 59 is bank 1's own, so the speed row uses kShortFormSpeedKey.
constexpr TimingRow kFullShortRows[] = {
    Row(127, 0), Row(16, 1), Row(0, 4), Row(127, 1),
    PlaceholderRun(0, 59, PlaceholderBlock::Short2560FullBank1),
    PlaceholderRun(96, 126, PlaceholderBlock::Short2560FullBank1),
    PlaceholderRun(128, 183, PlaceholderBlock::Short2560FullBank1),
    PlaceholderRun(208, 211, PlaceholderBlock::Short2560FullBank1), Row(212, 0xB4E419),
    PlaceholderRun(213, 219, PlaceholderBlock::Short2560FullBank1), Row(220, 0xB4F419),
    PlaceholderRun(221, 223, PlaceholderBlock::Short2560FullBank1),
    Row(127, 0), Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 26, kShortControl), Row(27, 0x400008), Row(28, 0),
    PlaceholderRow(33, kShortControl), Row(34, 0x3F14E),
    Row(kShortFormSpeedKey, 0),
    PlaceholderRow(49, kShortControl), PlaceholderRow(51, kShortControl), Row(52, 0),
    PlaceholderRun(53, 55, kShortControl), PlaceholderRun(64, 66, kShortControl), PlaceholderRow(80, kShortControl),
    Row(81, 0x5A0564), Row(82, 0x6365FA), Row(83, 0), PlaceholderRow(84, kShortControl),
    Row(96, 16), Row(97, 1), Row(98, 0x1000), Row(99, 0x1F4000), Row(100, 1), PlaceholderRun(101, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

// The binned short table pauses after 16 := 1 and after 0 := 4. It writes 50 := 0x1001 and 52 :=
// 1, where the full table has no 50 and writes 52 := 0. It puts 0x6365FA at 81 and 0x5A0564 at 83
// with 82 := 0, and it has no 96 to 99 rows.
constexpr TimingRow kBinnedShortRows[] = {
    Row(127, 0), Row(16, 1), PauseRow(48), Row(0, 4), PauseRow(1), Row(127, 1),
    PlaceholderRun(0, 35, PlaceholderBlock::Short2560BinnedBank1),
    PlaceholderRun(96, 110, PlaceholderBlock::Short2560BinnedBank1),
    PlaceholderRun(128, 159, PlaceholderBlock::Short2560BinnedBank1),
    PlaceholderRun(208, 211, PlaceholderBlock::Short2560BinnedBank1), Row(212, 0xB4F3FF),
    PlaceholderRun(213, 215, PlaceholderBlock::Short2560BinnedBank1),
    Row(127, 0), Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 26, kShortControl),
    PlaceholderRow(33, kShortControl), Row(34, 0x3F14E),
    Row(kShortFormSpeedKey, 0),
    PlaceholderRow(49, kShortControl), Row(50, 0x1001), PlaceholderRow(51, kShortControl), Row(52, 1),
    PlaceholderRun(53, 55, kShortControl), PlaceholderRun(64, 66, kShortControl), PlaceholderRow(80, kShortControl),
    Row(81, 0x6365FA), Row(82, 0), Row(83, 0x5A0564), PlaceholderRow(84, kShortControl),
    Row(100, 1), PlaceholderRun(101, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

}  // namespace tables_2560_local

// 441 is the expanded count, with a run as last - first + 1 and each other row as one: 4 opening
// rows + 384 pattern entries + 53 later rows.
constexpr CcdInitTable Ccd2560FullLong = LongFormTable<tables_2560_local::kFullLongRows, 441>();
// 4 opening rows + 252 pattern entries + the same 53 later rows as the full table = 309.
constexpr CcdInitTable Ccd2560BinnedLong = LongFormTable<tables_2560_local::kBinnedLongRows, 309>();
// 4 opening rows + 163 bank-1 entries (runs of 60, 31, 56, 4, 7 and 3, plus the plain 212 and 220)
// + 56 later rows = 223.
constexpr CcdInitTable Ccd2560FullShort = ShortFormTable<tables_2560_local::kFullShortRows, 223>();
// 6 opening rows + 91 bank-1 entries (runs of 36, 15, 32, 4 and 3, plus the plain 212) + 51 later
// rows = 148.
constexpr CcdInitTable Ccd2560BinnedShort = ShortFormTable<tables_2560_local::kBinnedShortRows, 148>();

// The slots are in the order full long, full short, binned long, binned short.
const CcdReadoutTables kZorvell08Tables{&Ccd2560FullLong, &Ccd2560FullShort, &Ccd2560BinnedLong, &Ccd2560BinnedShort};

}  // namespace kestrio::ccd
