/*
 * Defines the four timing-generator tables of the 2048-wide boards and groups them as Zorvell07's
 * readout set. Each table is a list of rows in walk order. A plain row is one register write and a
 * pause row is one pause. A block run covers every register from its first key to its last,
 * inclusive, with values from the named block. LongFormTable or ShortFormTable turns a row list
 * into a CcdInitTable, given the number of entries the rows expand to.
 */
#include "drivers/ccd/tables_2048.h"

namespace kestrio::ccd {

namespace tables_2048_local {

// Both long tables take 64 to 69, 80, 83 to 89, 96, 97, 101 to 104, 52 and 234 from this one
// block, so editing it changes the full and the binned long readout alike.
constexpr PlaceholderBlock kLongControl = PlaceholderBlock::Long2048Control;
// Both short tables share this block for 2, 3, 17, 18, 20, 22, 24 to 26, 33, 49, 51 to 55, 64 to
// 66, 80, 84 and 101 to 113.
constexpr PlaceholderBlock kShortControl = PlaceholderBlock::Short2048Control;

// Register, value in walk order; the speed entries' stored 0 is not written. The exposure
// (long 98 to 100, short 98 and 99) and gain (long 5, short 1) entries hold the defaults, which
// the driver rewrites after the walk.
constexpr TimingRow kFullLongRows[] = {
    Row(16, 1), PauseRow(16),
    Row(144, 6), Row(145, 6),
    PlaceholderRun(0x400, 0x57F, PlaceholderBlock::Long2048FullPattern),
    PlaceholderRun(64, 69, kLongControl),
    PlaceholderRow(80, kLongControl), Row(81, 0x910456), Row(82, 0xA3C4E2), PlaceholderRun(83, 89, kLongControl),
    PlaceholderRun(96, 97, kLongControl), Row(98, 0), Row(99, 0), Row(100, 0x1F4000),
    PlaceholderRun(101, 104, kLongControl),
    Row(0x900, 32), Row(0, 0xF004), Row(1, 8), Row(5, 15), Row(6, 0), Row(33, 0), Row(34, 0x120F0),
    Row(kLongFormSpeedKey, 0),
    Row(49, 0x12000), Row(50, 0x12000), Row(51, 0x12000), PlaceholderRow(52, kLongControl), Row(53, 0),
    Row(54, 0x111111), Row(55, 40), Row(56, 1024), PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

// The binned long table keeps the full one's layout, with these differences: 144 := 2 and 145 :=
// 1, and a pattern run of 112 entries (0x400 to 0x46F) against 384. It writes 0x880 := 0 where the
// full table writes 0x900 := 32, and adds 4 := 1. Its end has a 16 pause in place of 48 and 20 :=
// 1 in place of 21 := 1.
constexpr TimingRow kBinnedLongRows[] = {
    Row(16, 1), PauseRow(16),
    Row(144, 2), Row(145, 1),
    PlaceholderRun(0x400, 0x46F, PlaceholderBlock::Long2048BinnedPattern),
    PlaceholderRun(64, 69, kLongControl),
    PlaceholderRow(80, kLongControl), Row(81, 0xA3C4E2), Row(82, 0x91044C), PlaceholderRun(83, 89, kLongControl),
    PlaceholderRun(96, 97, kLongControl), Row(98, 0), Row(99, 0), Row(100, 0x64000),
    PlaceholderRun(101, 104, kLongControl),
    Row(0x880, 0), Row(0, 0xF004), Row(1, 8), Row(4, 1), Row(5, 15), Row(6, 0), Row(33, 0), Row(34, 0x180FC),
    Row(kLongFormSpeedKey, 0),
    Row(49, 0x11333), Row(50, 0x11333), Row(51, 0x11333), PlaceholderRow(52, kLongControl), Row(53, 3),
    Row(54, 0x771177), Row(55, 36), Row(56, 1062), PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(16), Row(19, 1),
    Row(20, 1),
};

// 127 := 1 comes before the runs 0 to 71, 128 to 175 and 208 to 223, and 127 := 0 after them, so
// those 136 entries reach bank 1 and every later row reaches the other bank. Moving a row across
// either 127 write changes the bank it lands in. Register 48 inside the first run is bank 1's own
// register, which is why the speed row uses kShortFormSpeedKey instead.
constexpr TimingRow kFullShortRows[] = {
    Row(127, 0), Row(16, 1), Row(0, 4), Row(127, 1),
    PlaceholderRun(0, 71, PlaceholderBlock::Short2048FullBank1),
    PlaceholderRun(128, 175, PlaceholderBlock::Short2048FullBank1),
    PlaceholderRun(208, 223, PlaceholderBlock::Short2048FullBank1),
    Row(127, 0), Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 26, kShortControl), Row(27, 0x400008), Row(28, 0),
    PlaceholderRow(33, kShortControl), Row(34, 0x3F1F0),
    Row(kShortFormSpeedKey, 0),
    PlaceholderRow(49, kShortControl), PlaceholderRun(51, 55, kShortControl), PlaceholderRun(64, 66, kShortControl),
    PlaceholderRow(80, kShortControl), Row(81, 0x5444F8), Row(82, 0x5444F8), Row(83, 0),
    PlaceholderRow(84, kShortControl),
    Row(96, 16), Row(97, 2), Row(98, 4116), Row(99, 0x1F4000), Row(100, 1), PlaceholderRun(101, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

// The binned short table pauses after 16 := 1 and after 0 := 4. It loads five bank-1 runs and has
// no 96 to 99 rows, going from 84 straight to 100.
constexpr TimingRow kBinnedShortRows[] = {
    Row(127, 0), Row(16, 1), PauseRow(48), Row(0, 4), PauseRow(1), Row(127, 1),
    PlaceholderRun(0, 23, PlaceholderBlock::Short2048BinnedBank1),
    PlaceholderRun(96, 110, PlaceholderBlock::Short2048BinnedBank1),
    PlaceholderRun(112, 126, PlaceholderBlock::Short2048BinnedBank1),
    PlaceholderRun(128, 143, PlaceholderBlock::Short2048BinnedBank1),
    PlaceholderRun(208, 215, PlaceholderBlock::Short2048BinnedBank1),
    Row(127, 0), Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 26, kShortControl),
    PlaceholderRow(33, kShortControl), Row(34, 0x14240),
    Row(kShortFormSpeedKey, 0),
    PlaceholderRow(49, kShortControl), PlaceholderRun(51, 55, kShortControl), PlaceholderRun(64, 66, kShortControl),
    PlaceholderRow(80, kShortControl), Row(81, 0x6025B6), Row(82, 0), Row(83, 0x5444F8),
    PlaceholderRow(84, kShortControl),
    Row(100, 1), PlaceholderRun(101, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

}  // namespace tables_2048_local

// 440 is the count the rows expand to, with each plain or pause row as one entry and each run as
// last - first + 1. Here that is 4 opening rows, 384 pattern entries (0x400 to 0x57F) and 52 later
// rows.
constexpr CcdInitTable Ccd2048FullLong = LongFormTable<tables_2048_local::kFullLongRows, 440>();
// Counted the same way: 4 + 112 pattern entries + 53 later rows = 169.
constexpr CcdInitTable Ccd2048BinnedLong = LongFormTable<tables_2048_local::kBinnedLongRows, 169>();
// 4 opening rows + 136 bank-1 entries (72 + 48 + 16) + 56 later rows = 196.
constexpr CcdInitTable Ccd2048FullShort = ShortFormTable<tables_2048_local::kFullShortRows, 196>();
// 6 opening rows + 78 bank-1 entries (24 + 15 + 15 + 16 + 8) + 50 later rows = 134.
constexpr CcdInitTable Ccd2048BinnedShort = ShortFormTable<tables_2048_local::kBinnedShortRows, 134>();

// The slots are in the order full long, full short, binned long, binned short.
const CcdReadoutTables kZorvell07Tables{&Ccd2048FullLong, &Ccd2048FullShort, &Ccd2048BinnedLong, &Ccd2048BinnedShort};

}  // namespace kestrio::ccd
