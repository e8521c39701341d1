#include "drivers/ccd/tables_2592.h"

namespace kestrio::ccd {

namespace tables_2592_local {

constexpr uint16_t kLongSpeedKey = 48;
constexpr uint16_t kShortSpeedKey = 0xFF30;

constexpr PlaceholderBlock kLongControl = PlaceholderBlock::Long2592Control;
constexpr PlaceholderBlock kShortControl = PlaceholderBlock::Short2592Control;

// Register, value in walk order; the speed entries' stored 0 is not written. The exposure (long
// 100, short 99) and gain (long 5, short 1) entries hold the defaults, which the driver rewrites
// after the walk.
constexpr TimingRow kFullLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 6), Row(145, 6),
    PlaceholderRun(0x400, 0x58B, PlaceholderBlock::Long2592FullPattern),
    PlaceholderRun(64, 69, kLongControl), PlaceholderRun(80, 89, kLongControl), PlaceholderRun(96, 98, kLongControl),
    Row(99, 0), Row(100, 0x1F4000), PlaceholderRun(101, 104, kLongControl),
    Row(0x980, 0x820), Row(0, 0xF004), Row(1, 8), Row(4, 0), Row(5, 15), Row(6, 0x1EC), Row(33, 0), Row(34, 0x7E1B8),
    Row(kLongSpeedKey, 0),
    PlaceholderRun(49, 53, kLongControl), Row(54, 0x700077), Row(55, 0), Row(56, 0x426), Row(234, 0x60),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

constexpr TimingRow kBinnedLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 2), Row(145, 2),
    PlaceholderRun(0x400, 0x483, PlaceholderBlock::Long2592BinnedPattern),
    PlaceholderRun(64, 69, kLongControl), PlaceholderRow(80, kLongControl), Row(81, 0x11D6898), Row(82, 0x13B6988),
    PlaceholderRun(83, 89, kLongControl), PlaceholderRun(96, 98, kLongControl), Row(99, 0), Row(100, 0x64000),
    PlaceholderRun(101, 102, kLongControl), Row(103, 0x3F01A0), PlaceholderRow(104, kLongControl),
    Row(0x880, 0), Row(0, 0xF004), Row(1, 8), Row(4, 0), Row(5, 15), Row(6, 0x1EC), Row(33, 0), Row(34, 0x12570),
    Row(kLongSpeedKey, 0),
    PlaceholderRun(49, 53, kLongControl), Row(54, 0x777777), Row(55, 36), PlaceholderRow(56, kLongControl),
    PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 0), PauseRow(48), Row(19, 1),
    Row(21, 1),
};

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

constexpr size_t kFullLongCount = TimingEntryCount(kFullLongRows);
constexpr size_t kBinnedLongCount = TimingEntryCount(kBinnedLongRows);
constexpr size_t kFullShortCount = TimingEntryCount(kFullShortRows);
constexpr size_t kBinnedShortCount = TimingEntryCount(kBinnedShortRows);
static_assert(kFullLongCount == 453 && kBinnedLongCount == 189 && kFullShortCount == 207 && kBinnedShortCount == 119,
              "a run of the tables is off");

constexpr auto kFullLong = ExpandTimingRows<kFullLongCount>(kFullLongRows);
constexpr auto kBinnedLong = ExpandTimingRows<kBinnedLongCount>(kBinnedLongRows);
constexpr auto kFullShort = ExpandTimingRows<kFullShortCount>(kFullShortRows);
constexpr auto kBinnedShort = ExpandTimingRows<kBinnedShortCount>(kBinnedShortRows);

// Register 55 of the long full table follows the speed: 40 at speed 1, 32 otherwise.
constexpr CcdSpeedEntry kFullLongSpeedEntries[] = {{55, 40, 32}};

}  // namespace tables_2592_local

constexpr CcdInitTable Ccd2592FullLong =
    WithSpeedEntries(MakeInitTable(tables_2592_local::kFullLong, tables_2592_local::kLongSpeedKey, false),
                     tables_2592_local::kFullLongSpeedEntries);
constexpr CcdInitTable Ccd2592BinnedLong =
    MakeInitTable(tables_2592_local::kBinnedLong, tables_2592_local::kLongSpeedKey, false);
constexpr CcdInitTable Ccd2592FullShort =
    MakeInitTable(tables_2592_local::kFullShort, tables_2592_local::kShortSpeedKey, true);
constexpr CcdInitTable Ccd2592BinnedShort =
    MakeInitTable(tables_2592_local::kBinnedShort, tables_2592_local::kShortSpeedKey, true);

const CcdReadoutTables kZorvell09Tables{&Ccd2592FullLong, &Ccd2592FullShort, &Ccd2592BinnedLong, &Ccd2592BinnedShort};

}  // namespace kestrio::ccd
