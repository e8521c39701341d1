/*
 * Builds the 2592-wide timing tables: Zorvell09's four (full and binned, long and short), and the
 * second board's two long-form tables, which kZorvell10Tables puts in all four slots. The rows in
 * walk order are counted by TimingEntryCount, checked against fixed lengths, and expanded by
 * ExpandTimingRows into key/value arrays. MakeInitTable then wraps each array with the form's
 * speed key and a flag that is true only for the short tables. Only the two full long tables get a
 * second speed entry, for register 55, through WithSpeedEntries; the binned long tables pass 55 as
 * a plain row.
 */
#include "drivers/ccd/tables_2592.h"

namespace kestrio::ccd {

namespace tables_2592_local {

// In the long tables the speed row is register 48 itself.
constexpr uint16_t kLongSpeedKey = 48;
// The short tables mark their speed row with this key rather than 48. So the bank-1 run 0 to 59 of
// the full short table still covers that bank's register 48 as a plain entry.
constexpr uint16_t kShortSpeedKey = 0xFF30;

// Only the short tables draw on a control block; the long tables write 64 to 104, 49 to 56 and 234
// as plain rows. This block gives 2, 3, 17, 18, 20, 22, 24 to 28 (full) or 24 to 26 (binned), 33,
// 49, 51 to 55, 64 to 66, 80 to 84 and 101 to 113, plus 96 to 98 in the full table.
constexpr PlaceholderBlock kShortControl = PlaceholderBlock::Short2592Control;

// Register, value in walk order; the speed entries' stored values are not written. The exposure
// (long 100, short 99) and gain (long 5, short 1) entries hold the defaults, which the driver
// rewrites after the walk. The long tables' control registers are the second board's: its tables
// differ from these only in the pattern values, registers 34, 56 and 32 and their end.
constexpr TimingRow kFullLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 6), Row(145, 6),
    PlaceholderRun(0x400, 0x58B, PlaceholderBlock::Long2592FullPattern),
    Row(64, 0x1FFEFFF), Row(65, 0x1FFEFFF), Row(66, 0x1FFEFFF), Row(67, 0x1FFEFFF), Row(68, 0x1FFEFFF),
    Row(69, 0x1FFEFFF), Row(80, 255), Row(81, 0xB96578), Row(82, 0x3FFFFFF), Row(83, 0x3FFFFFF), Row(84, 0x3FFFFFF),
    Row(85, 0x3FFFFFF), Row(86, 0x3FFFFFF), Row(87, 0x3FFFFFF), Row(88, 0x3FFFFFF), Row(89, 0), Row(96, 1672),
    Row(97, 255), Row(98, 0), Row(99, 0), Row(100, 0x1F4000), Row(101, 0), Row(102, 1), Row(103, 0x2A80FC),
    Row(104, 0x3FFFFFF),
    Row(0x980, 0x820), Row(0, 0xF004), Row(1, 8), Row(4, 0), Row(5, 15), Row(6, 0x1EC), Row(33, 0), Row(34, 0x7E1B8),
    Row(kLongSpeedKey, 0),
    Row(49, 0x12000), Row(50, 0x12000), Row(51, 0x12000), Row(52, 0x11000), Row(53, 0), Row(54, 0x700077),
    Row(55, 40), Row(56, 0x426), Row(234, 0x60),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

// The binned long table differs from the full one here: 144 and 145 := 2, and a 132-entry pattern
// run (0x400 to 0x483) against 396. It has new values at 81, 82, 100 and 103, writes 0x880 := 0 in
// place of 0x980 := 0x820, and has its own 34, 54 and 55. Its 55 := 36 gets no speed entry below.
constexpr TimingRow kBinnedLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 2), Row(145, 2),
    PlaceholderRun(0x400, 0x483, PlaceholderBlock::Long2592BinnedPattern),
    Row(64, 0x1FFEFFF), Row(65, 0x1FFEFFF), Row(66, 0x1FFEFFF), Row(67, 0x1FFEFFF), Row(68, 0x1FFEFFF),
    Row(69, 0x1FFEFFF), Row(80, 255), Row(81, 0x11D6898), Row(82, 0x13B6988), Row(83, 0x3FFFFFF), Row(84, 0x3FFFFFF),
    Row(85, 0x3FFFFFF), Row(86, 0x3FFFFFF), Row(87, 0x3FFFFFF), Row(88, 0x3FFFFFF), Row(89, 0), Row(96, 1672),
    Row(97, 255), Row(98, 0), Row(99, 0), Row(100, 0x64000), Row(101, 0), Row(102, 1), Row(103, 0x3F01A0),
    Row(104, 0x3FFFFFF),
    Row(0x880, 0), Row(0, 0xF004), Row(1, 8), Row(4, 0), Row(5, 15), Row(6, 0x1EC), Row(33, 0), Row(34, 0x12570),
    Row(kLongSpeedKey, 0),
    Row(49, 0x12000), Row(50, 0x12000), Row(51, 0x12000), Row(52, 0x11000), Row(53, 0), Row(54, 0x777777),
    Row(55, 36), Row(56, 0x426), Row(234, 0x60),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

// 127 := 1 comes before the runs 0 to 59, 96 to 110, 128 to 175 and 208 to 231, and 127 := 0 after
// them. So those 147 entries reach bank 1 and every later row reaches the other bank; moving a row
// across either 127 write changes its bank.
constexpr TimingRow kFullShortRows[] = {
    Row(127, 0), Row(16, 1), Row(0, 4), Row(127, 1),
    PlaceholderRun(0, 59, PlaceholderBlock::Short2592FullBank1),
    PlaceholderRun(96, 110, PlaceholderBlock::Short2592FullBank1),
    PlaceholderRun(128, 175, PlaceholderBlock::Short2592FullBank1),
    PlaceholderRun(208, 231, PlaceholderBlock::Short2592FullBank1),
    Row(127, 0), Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 28, kShortControl),
    PlaceholderRow(33, kShortControl), Row(34, 0x3F1B8),
    Row(kShortSpeedKey, 0),
    PlaceholderRow(49, kShortControl), PlaceholderRun(51, 55, kShortControl), PlaceholderRun(64, 66, kShortControl),
    PlaceholderRun(80, 84, kShortControl), PlaceholderRun(96, 98, kShortControl), Row(99, 0x1F4000), Row(100, 1),
    PlaceholderRun(101, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

// The binned short table pauses after 16 := 1 and after 0 := 4, and loads 63 bank-1 entries (24 +
// 15 + 16 + 8). It has no 96 to 99 rows, going from 84 straight to 100.
constexpr TimingRow kBinnedShortRows[] = {
    Row(127, 0), Row(16, 1), PauseRow(48), Row(0, 4), PauseRow(1), Row(127, 1),
    PlaceholderRun(0, 23, PlaceholderBlock::Short2592BinnedBank1),
    PlaceholderRun(96, 110, PlaceholderBlock::Short2592BinnedBank1),
    PlaceholderRun(128, 143, PlaceholderBlock::Short2592BinnedBank1),
    PlaceholderRun(208, 215, PlaceholderBlock::Short2592BinnedBank1),
    Row(127, 0), Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 26, kShortControl),
    PlaceholderRow(33, kShortControl), Row(34, 0x9570),
    Row(kShortSpeedKey, 0),
    PlaceholderRow(49, kShortControl), PlaceholderRun(51, 55, kShortControl), PlaceholderRun(64, 66, kShortControl),
    PlaceholderRun(80, 84, kShortControl), Row(100, 1), PlaceholderRun(101, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

// The second board: registers 64 to 104 and 49 to 56 and 234 as its tables give them.
constexpr TimingRow kFullFpgaRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 6), Row(145, 6),
    PlaceholderRun(0x400, 0x58B, PlaceholderBlock::Fpga2592FullPattern),
    Row(64, 0x1FFEFFF), Row(65, 0x1FFEFFF), Row(66, 0x1FFEFFF), Row(67, 0x1FFEFFF), Row(68, 0x1FFEFFF),
    Row(69, 0x1FFEFFF), Row(80, 255), Row(81, 0xB96578), Row(82, 0x3FFFFFF), Row(83, 0x3FFFFFF), Row(84, 0x3FFFFFF),
    Row(85, 0x3FFFFFF), Row(86, 0x3FFFFFF), Row(87, 0x3FFFFFF), Row(88, 0x3FFFFFF), Row(89, 0), Row(96, 1672),
    Row(97, 255), Row(98, 0), Row(99, 0), Row(100, 0x1F4000), Row(101, 0), Row(102, 1), Row(103, 0x2A80FC),
    Row(104, 0x3FFFFFF),
    Row(0x980, 0x820), Row(0, 0xF004), Row(1, 8), Row(4, 0), Row(5, 15), Row(6, 0x1EC), Row(33, 0), Row(34, 0xA21E0),
    Row(kLongSpeedKey, 0),
    Row(49, 0x12000), Row(50, 0x12000), Row(51, 0x12000), Row(52, 0x11000), Row(53, 0), Row(54, 0x700077),
    Row(55, 40), Row(56, 0x41E), Row(234, 0x60),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 0), Row(17, 1),
};

// This matches kBinnedLongRows except for the pattern block, 34 := 0x12438, 56 := 0x41E, and the
// shortened end of the second board's full table: 32 := 0, then 17 := 1 with no rows after.
constexpr TimingRow kBinnedFpgaRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 2), Row(145, 2),
    PlaceholderRun(0x400, 0x483, PlaceholderBlock::Fpga2592BinnedPattern),
    Row(64, 0x1FFEFFF), Row(65, 0x1FFEFFF), Row(66, 0x1FFEFFF), Row(67, 0x1FFEFFF), Row(68, 0x1FFEFFF),
    Row(69, 0x1FFEFFF), Row(80, 255), Row(81, 0x11D6898), Row(82, 0x13B6988), Row(83, 0x3FFFFFF), Row(84, 0x3FFFFFF),
    Row(85, 0x3FFFFFF), Row(86, 0x3FFFFFF), Row(87, 0x3FFFFFF), Row(88, 0x3FFFFFF), Row(89, 0), Row(96, 1672),
    Row(97, 255), Row(98, 0), Row(99, 0), Row(100, 0x64000), Row(101, 0), Row(102, 1), Row(103, 0x3F01A0),
    Row(104, 0x3FFFFFF),
    Row(0x880, 0), Row(0, 0xF004), Row(1, 8), Row(4, 0), Row(5, 15), Row(6, 0x1EC), Row(33, 0), Row(34, 0x12438),
    Row(kLongSpeedKey, 0),
    Row(49, 0x12000), Row(50, 0x12000), Row(51, 0x12000), Row(52, 0x11000), Row(53, 0), Row(54, 0x777777),
    Row(55, 36), Row(56, 0x41E), Row(234, 0x60),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 0), Row(17, 1),
};

// These are counted like the main tables: 4 opening rows + 396 pattern entries + 43 control rows +
// 6 end rows = 449 for the full table, and 136 + 43 + 6 = 185 for the binned one.
constexpr size_t kFullFpgaCount = TimingEntryCount(kFullFpgaRows);
constexpr size_t kBinnedFpgaCount = TimingEntryCount(kBinnedFpgaRows);
// Each of these is 4 entries shorter than its main-table counterpart (449 against 453, 185 against
// 189). The four missing entries are the end rows 19 := 0, the 48 pause, 19 := 1 and 21 := 1.
static_assert(kFullFpgaCount == 449 && kBinnedFpgaCount == 185, "a run of the second board's tables is off");
constexpr auto kFullFpga = ExpandTimingRows<kFullFpgaCount>(kFullFpgaRows);
constexpr auto kBinnedFpga = ExpandTimingRows<kBinnedFpgaCount>(kBinnedFpgaRows);
// Register 55 follows the speed in the second board's full table only; its binned table gets no
// speed entry.
constexpr CcdSpeedEntry kFullFpgaSpeedEntries[] = {{55, 36, 32}};

constexpr size_t kFullLongCount = TimingEntryCount(kFullLongRows);
constexpr size_t kBinnedLongCount = TimingEntryCount(kBinnedLongRows);
constexpr size_t kFullShortCount = TimingEntryCount(kFullShortRows);
constexpr size_t kBinnedShortCount = TimingEntryCount(kBinnedShortRows);
// Full long is 4 + 396 pattern entries (0x400 to 0x58B) + 25 rows for 64 to 104 + 28 later rows =
// 453. Full short is 4 + 147 bank-1 entries + 56 later rows = 207. A wrong run bound fails the
// build here, before ExpandTimingRows sizes the arrays.
static_assert(kFullLongCount == 453 && kBinnedLongCount == 189 && kFullShortCount == 207 && kBinnedShortCount == 119,
              "a run of the tables is off");

// Each expanded array holds exactly the checked number of key/value entries, and MakeInitTable
// wraps each one below.
constexpr auto kFullLong = ExpandTimingRows<kFullLongCount>(kFullLongRows);
constexpr auto kBinnedLong = ExpandTimingRows<kBinnedLongCount>(kBinnedLongRows);
constexpr auto kFullShort = ExpandTimingRows<kFullShortCount>(kFullShortRows);
constexpr auto kBinnedShort = ExpandTimingRows<kBinnedShortCount>(kBinnedShortRows);

// Register 55 of the long full table follows the speed: 40 at speed 1, 32 otherwise.
constexpr CcdSpeedEntry kFullLongSpeedEntries[] = {{55, 40, 32}};

}  // namespace tables_2592_local

// The long form passes false as the form flag, and WithSpeedEntries adds {55, 40, 32}, so in this
// table both 48 and 55 depend on the speed.
constexpr CcdInitTable Ccd2592FullLong =
    WithSpeedEntries(MakeInitTable(tables_2592_local::kFullLong, tables_2592_local::kLongSpeedKey, false),
                     tables_2592_local::kFullLongSpeedEntries);
// No speed entries are added, so 48 is this table's only speed entry and 55 is passed as its
// stored 36.
constexpr CcdInitTable Ccd2592BinnedLong =
    MakeInitTable(tables_2592_local::kBinnedLong, tables_2592_local::kLongSpeedKey, false);
// The short tables pass key 0xFF30 and true as the form flag; neither gets a second speed entry.
constexpr CcdInitTable Ccd2592FullShort =
    MakeInitTable(tables_2592_local::kFullShort, tables_2592_local::kShortSpeedKey, true);
constexpr CcdInitTable Ccd2592BinnedShort =
    MakeInitTable(tables_2592_local::kBinnedShort, tables_2592_local::kShortSpeedKey, true);

// The slots are in the order full long, full short, binned long, binned short.
const CcdReadoutTables kZorvell09Tables{&Ccd2592FullLong, &Ccd2592FullShort, &Ccd2592BinnedLong, &Ccd2592BinnedShort};

// This is built like Ccd2592FullLong from the second board's rows, but with {55, 36, 32} as its
// register-55 speed entry.
constexpr CcdInitTable Ccd2592FullFpga =
    WithSpeedEntries(MakeInitTable(tables_2592_local::kFullFpga, tables_2592_local::kLongSpeedKey, false),
                     tables_2592_local::kFullFpgaSpeedEntries);
// Like Ccd2592BinnedLong, the second board's binned table has 48 as its only speed entry.
constexpr CcdInitTable Ccd2592BinnedFpga =
    MakeInitTable(tables_2592_local::kBinnedFpga, tables_2592_local::kLongSpeedKey, false);

// One form: the short slots are never taken.
const CcdReadoutTables kZorvell10Tables{&Ccd2592FullFpga, &Ccd2592FullFpga, &Ccd2592BinnedFpga, &Ccd2592BinnedFpga};

}  // namespace kestrio::ccd
