/*
 * Builds the 2448-wide boards' four timing tables and two readout sets, which differ only in
 * register 4 of the full long table. The rows are counted by TimingEntryCount, pinned to fixed
 * lengths by a static_assert, and expanded by ExpandTimingRows into arrays of key/value entries.
 * MakeInitTable then wraps each array with the speed key and a form flag that is true only for the
 * two short tables. The long tables gain register 55 as a second speed entry, and Yvarin04's full
 * long table replaces one entry, at an index checked at compile time.
 */
#include "drivers/ccd/tables_2448.h"

namespace kestrio::ccd {

namespace tables_2448_local {

// Both forms use this one key. The bank-1 runs of the short tables therefore stop below 48 (full:
// 0 to 23; binned: 0 to 47), so the speed key never lands inside a run.
constexpr uint16_t kSpeedKey = 48;
// The long tables' second speed entry.
constexpr CcdSpeedEntry kLongSpeedEntries[] = {{55, 36, 32}};

// Both long tables take 64 to 69, 80 to 89, 96, 97, 101 to 104, 2176, 0, 1, 6, 33, 49 to 54, 56
// and 234 from this block.
constexpr PlaceholderBlock kLongControl = PlaceholderBlock::Long2448Control;
// Both short tables take 2, 3, 17, 18, 20, 22, 24 to 28, 33, 49, 51 to 54, 64 to 66, 80 to 84, 101
// and 103 to 113 from this block; neither table has a row for 102.
constexpr PlaceholderBlock kShortControl = PlaceholderBlock::Short2448Control;

// Register, value in walk order; the speed entries' stored values are not written. The
// second bank's registers of the short tables leave out 48 (a speed entry wherever it stands)
// and 127 (the bank switch).
constexpr TimingRow kFullLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 3), Row(145, 3),
    PlaceholderRun(0x400, 0x4BF, PlaceholderBlock::Long2448FullPattern),
    PlaceholderRun(64, 69, kLongControl), PlaceholderRun(80, 89, kLongControl), PlaceholderRun(96, 97, kLongControl),
    Row(98, 0), Row(100, 409600), Row(kLongExposureSlotKey, 0),
    PlaceholderRun(101, 104, kLongControl), PlaceholderRow(2176, kLongControl), PlaceholderRun(0, 1, kLongControl),
    Row(4, 1), Row(kLongGainSlotKey, 15), PlaceholderRow(6, kLongControl), PlaceholderRow(33, kLongControl),
    Row(34, 164618),
    Row(kSpeedKey, 0), PlaceholderRun(49, 54, kLongControl), Row(55, 36), PlaceholderRow(56, kLongControl),
    PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 1), Row(20, 1),
};

// The binned long table writes 99 and 5 as plain registers where the full table has
// kLongExposureSlotKey and kLongGainSlotKey. It sets 144 and 145 to 5 rather than 3, loads 312
// pattern entries (0x400 to 0x537) against 192, and has its own value for 34.
constexpr TimingRow kBinnedLongRows[] = {
    Row(16, 1), PauseRow(16), Row(144, 5), Row(145, 5),
    PlaceholderRun(0x400, 0x537, PlaceholderBlock::Long2448BinnedPattern),
    PlaceholderRun(64, 69, kLongControl), PlaceholderRun(80, 89, kLongControl), PlaceholderRun(96, 97, kLongControl),
    Row(98, 0), Row(99, 0), Row(100, 409600),
    PlaceholderRun(101, 104, kLongControl), PlaceholderRow(2176, kLongControl), PlaceholderRun(0, 1, kLongControl),
    Row(4, 1), Row(5, 15), PlaceholderRow(6, kLongControl), PlaceholderRow(33, kLongControl),
    Row(34, 1565450),
    Row(kSpeedKey, 0), PlaceholderRun(49, 54, kLongControl), Row(55, 36), PlaceholderRow(56, kLongControl),
    PlaceholderRow(234, kLongControl),
    Row(22, 1), PauseRow(30), Row(21, 1), PauseRow(48), Row(32, 1), Row(17, 1), Row(19, 1), Row(20, 1),
};

// The full short table writes the gain through kShortGainSlotKey where the binned one writes 1 :=
// 159, and the exposure through kShortExposureSlotKey where the binned one writes 98 := 2. Its
// bank-1 runs (0 to 23, 96 to 110, 128 to 139) lie between 127 := 1 and 127 := 0.
constexpr TimingRow kFullShortRows[] = {
    Row(127, 0), Row(16, 1), PauseRow(48), Row(0, 4), Row(127, 1),
    PlaceholderRun(0, 23, PlaceholderBlock::Short2448FullBank1),
    PlaceholderRun(96, 110, PlaceholderBlock::Short2448FullBank1),
    PlaceholderRun(128, 139, PlaceholderBlock::Short2448FullBank1),
    Row(127, 0),
    Row(21, 1), PauseRow(1), Row(kShortGainSlotKey, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 28, kShortControl), PlaceholderRow(33, kShortControl),
    Row(34, 82668),
    Row(kSpeedKey, 0), PlaceholderRow(49, kShortControl), PlaceholderRun(51, 54, kShortControl), Row(55, 256),
    PlaceholderRun(64, 66, kShortControl), PlaceholderRun(80, 84, kShortControl),
    Row(kShortExposureSlotKey, 2), Row(100, 1), PlaceholderRow(101, kShortControl),
    PlaceholderRun(103, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

// The bank-1 runs here cover 0 to 47, 96 to 126 and 128 to 162, which is 114 entries against the
// full table's 51.
constexpr TimingRow kBinnedShortRows[] = {
    Row(127, 0), Row(16, 1), PauseRow(48), Row(0, 4), Row(127, 1),
    PlaceholderRun(0, 47, PlaceholderBlock::Short2448BinnedBank1),
    PlaceholderRun(96, 126, PlaceholderBlock::Short2448BinnedBank1),
    PlaceholderRun(128, 162, PlaceholderBlock::Short2448BinnedBank1),
    Row(127, 0),
    Row(21, 1), PauseRow(1), Row(1, 159),
    PlaceholderRun(2, 3, kShortControl), PlaceholderRun(17, 18, kShortControl), PlaceholderRow(20, kShortControl),
    PlaceholderRow(22, kShortControl), PlaceholderRun(24, 28, kShortControl), PlaceholderRow(33, kShortControl),
    Row(34, 258796),
    Row(kSpeedKey, 0), PlaceholderRow(49, kShortControl), PlaceholderRun(51, 54, kShortControl), Row(55, 256),
    PlaceholderRun(64, 66, kShortControl), PlaceholderRun(80, 84, kShortControl),
    Row(98, 2), Row(100, 1), PlaceholderRow(101, kShortControl),
    PlaceholderRun(103, 113, kShortControl),
    Row(32, 1), Row(17, 1), Row(19, 1), PauseRow(48), Row(19, 0), Row(21, 1),
};

// Each count takes a plain or pause row as one entry and a run as last - first + 1. The count is
// the template length of the array that ExpandTimingRows fills below.
constexpr size_t kFullLongCount = TimingEntryCount(kFullLongRows);
constexpr size_t kBinnedLongCount = TimingEntryCount(kBinnedLongRows);
constexpr size_t kFullShortCount = TimingEntryCount(kFullShortRows);
constexpr size_t kBinnedShortCount = TimingEntryCount(kBinnedShortRows);
// For example, full long is 4 opening rows + 192 pattern entries (0x400 to 0x4BF) + 51 later rows
// = 247. A miscounted or edited run stops the build here, before any array is sized or the
// Yvarin04 index is used.
static_assert(kFullLongCount == 247 && kBinnedLongCount == 367 && kFullShortCount == 108 &&
                  kBinnedShortCount == 171,
              "a run of the tables is off");

// The expanded arrays hold one key/value entry per walked entry. The assert below indexes
// kFullLong directly, and MakeInitTable wraps each array.
constexpr auto kFullLong = ExpandTimingRows<kFullLongCount>(kFullLongRows);
constexpr auto kBinnedLong = ExpandTimingRows<kBinnedLongCount>(kBinnedLongRows);
constexpr auto kFullShort = ExpandTimingRows<kFullShortCount>(kFullShortRows);
constexpr auto kBinnedShort = ExpandTimingRows<kBinnedShortCount>(kBinnedShortRows);

// Register 4 of the full long table: the one entry in which Yvarin04's tables differ.
constexpr size_t kYvarin04Register4 = 4 + 192 + 28;
// The index counts 4 opening rows, 192 pattern entries and 28 later rows: 64 to 69, 80 to 89, 96,
// 97, 98, 100, the exposure slot, 101 to 104, 2176, 0 and 1. That lands on Row(4, 1). Adding or
// removing any row before it fails the build here instead of letting WithEntry change another
// register.
static_assert(kFullLong[kYvarin04Register4].key == 4 && kFullLong[kYvarin04Register4].value == 1,
              "Yvarin04's entry moved");

}  // namespace tables_2448_local

// The long tables pass false as the form flag. WithSpeedEntries then adds {55, 36, 32}, so
// register 55 depends on the speed as well as 48; the rows store 36 there.
constexpr CcdInitTable Ccd2448FullLong =
    WithSpeedEntries(MakeInitTable(tables_2448_local::kFullLong, tables_2448_local::kSpeedKey, false),
                     tables_2448_local::kLongSpeedEntries);
// The binned long table gets the same speed entry as the full one, so both long readouts set 55
// alike.
constexpr CcdInitTable Ccd2448BinnedLong =
    WithSpeedEntries(MakeInitTable(tables_2448_local::kBinnedLong, tables_2448_local::kSpeedKey, false),
                     tables_2448_local::kLongSpeedEntries);
// The short tables pass true and get no extra speed entry; their stored 55 := 256 is a plain row.
constexpr CcdInitTable Ccd2448FullShort =
    MakeInitTable(tables_2448_local::kFullShort, tables_2448_local::kSpeedKey, true);
constexpr CcdInitTable Ccd2448BinnedShort =
    MakeInitTable(tables_2448_local::kBinnedShort, tables_2448_local::kSpeedKey, true);
// Starts from Zorvell11's full long table and puts {4, 0} at kYvarin04Register4, where the assert
// above found 4 := 1. Every other entry comes from Ccd2448FullLong.
constexpr CcdInitTable Ccd2448FullLongYvarin04 =
    WithEntry(Ccd2448FullLong, tables_2448_local::kYvarin04Register4, {4, 0});

// The slots are in the order full long, full short, binned long, binned short. Zorvell11 and
// Yvarin04 differ only in the first slot.
const CcdReadoutTables kZorvell11Tables{&Ccd2448FullLong, &Ccd2448FullShort, &Ccd2448BinnedLong, &Ccd2448BinnedShort};
const CcdReadoutTables kYvarin04Tables{&Ccd2448FullLongYvarin04, &Ccd2448FullShort, &Ccd2448BinnedLong,
                                       &Ccd2448BinnedShort};

}  // namespace kestrio::ccd
