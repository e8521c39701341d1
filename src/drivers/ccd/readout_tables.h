// The timing-generator tables of the CCD boards that read their sensor in full or binned and
// come in two write forms: a table per readout and form, and the placeholder data some of them
// carry.
//
// Of some of these tables we have the layout (which registers, in which order, the pauses, the
// speed and exposure entries, the telling values) but not every value: the pattern memory, the
// second register bank and some control registers. Until those are known their entries carry
// placeholder values generated here from (block, register), so the driver and the simulated
// boards agree on them. They are not the boards' values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drivers/ccd/init_table.h"

namespace kestrio::ccd {

// One set of placeholder values: a table's pattern memory or second bank, or a board's control
// registers (the same in every readout's table of that board).
enum class PlaceholderBlock : uint32_t {
    None = 0,
    Long2048FullPattern = 1,
    Long2048BinnedPattern = 2,
    Long2048Control = 3,
    Short2048FullBank1 = 4,
    Short2048BinnedBank1 = 5,
    Short2048Control = 6,
    Long2448FullPattern = 7,
    Long2448BinnedPattern = 8,
    Long2448Control = 9,
    Short2448FullBank1 = 10,
    Short2448BinnedBank1 = 11,
    Short2448Control = 12,
    Long2560FullPattern = 13,
    Long2560BinnedPattern = 14,
    Long2560Control = 15,
    Short2560FullBank1 = 16,
    Short2560BinnedBank1 = 17,
    Short2560Control = 18,
    Long2592FullPattern = 19,
    Long2592BinnedPattern = 20,
    // 21 was the long 2592 tables' control registers, which are known.
    Short2592FullBank1 = 22,
    Short2592BinnedBank1 = 23,
    Short2592Control = 24,
    Fpga2592FullPattern = 25,
    Fpga2592BinnedPattern = 26,
    // The pattern memory of the second-board two-resolution tables, one block per readout
    // (Zorvell17's are Zorvell18's too).
    Zorvell15FullPattern = 27,
    Zorvell15BinnedPattern = 28,
    Zorvell16FullPattern = 29,
    Zorvell16BinnedPattern = 30,
    Zorvell17FullPattern = 31,
    Zorvell17OneThirdPattern = 32,
};

// A placeholder value: 24 bits, which both write forms carry whole.
constexpr uint32_t PlaceholderTimingValue(PlaceholderBlock block, uint32_t reg)
{
    uint32_t h = 0x811C9DC5u ^ static_cast<uint32_t>(block);
    h = (h ^ reg) * 0x01000193u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h & 0xFFFFFFu;
}

// A row of a table as written in its source: one entry with its value, one entry with a
// placeholder value, or a run of consecutive registers with placeholder values.
struct TimingRow {
    uint16_t first;
    uint16_t last;
    uint32_t value;
    PlaceholderBlock block;
};

constexpr TimingRow Row(uint16_t reg, uint32_t value)
{
    return {reg, reg, value, PlaceholderBlock::None};
}
constexpr TimingRow PauseRow(uint32_t ms)
{
    return Row(kInitPauseKey, ms);
}
constexpr TimingRow PlaceholderRun(uint16_t first, uint16_t last, PlaceholderBlock block)
{
    return {first, last, 0, block};
}
constexpr TimingRow PlaceholderRow(uint16_t reg, PlaceholderBlock block)
{
    return PlaceholderRun(reg, reg, block);
}

template <size_t N>
constexpr size_t TimingEntryCount(const TimingRow (&rows)[N])
{
    size_t count = 0;
    for (const TimingRow &row : rows)
        count += row.last - row.first + 1u;
    return count;
}

// The table the rows describe, placeholders filled in.
template <size_t Count, size_t N>
constexpr std::array<CcdInitEntry, Count> ExpandTimingRows(const TimingRow (&rows)[N])
{
    std::array<CcdInitEntry, Count> entries{};
    size_t i = 0;
    for (const TimingRow &row : rows) {
        for (uint32_t reg = row.first; reg <= row.last; reg++) {
            const uint32_t value =
                row.block == PlaceholderBlock::None ? row.value : PlaceholderTimingValue(row.block, reg);
            entries[i++] = {static_cast<uint16_t>(reg), value};
        }
    }
    return entries;
}

template <size_t N>
constexpr CcdInitTable MakeInitTable(const std::array<CcdInitEntry, N> &entries, uint16_t speedKey,
                                     bool registerIsLowByte)
{
    return {entries.data(), N, speedKey, registerIsLowByte};
}

// The table of `Rows`, which must make `Count` entries.
template <const auto &Rows, size_t Count>
struct ExpandedTimingTable {
    static_assert(TimingEntryCount(Rows) == Count, "a run of the table is off");
    static constexpr std::array<CcdInitEntry, Count> entries = ExpandTimingRows<Count>(Rows);
};

// A table of a board that takes both write forms: the long form's speed entry is register 48 and
// its registers go out whole; the short form's speed entry is 0xFF30 and only a register's low
// byte goes out.
constexpr uint16_t kLongFormSpeedKey = 48;
constexpr uint16_t kShortFormSpeedKey = 0xFF30;
template <const auto &Rows, size_t Count>
constexpr CcdInitTable LongFormTable()
{
    return MakeInitTable(ExpandedTimingTable<Rows, Count>::entries, kLongFormSpeedKey, false);
}
template <const auto &Rows, size_t Count>
constexpr CcdInitTable ShortFormTable()
{
    return MakeInitTable(ExpandedTimingTable<Rows, Count>::entries, kShortFormSpeedKey, true);
}

enum class CcdReadout { Full, Binned };

// A board's four tables; the board's write form picks between long and short.
struct CcdReadoutTables {
    const CcdInitTable *fullLong, *fullShort, *binnedLong, *binnedShort;

    const CcdInitTable &For(CcdReadout readout, bool longForm) const
    {
        if (readout == CcdReadout::Full)
            return longForm ? *fullLong : *fullShort;
        return longForm ? *binnedLong : *binnedShort;
    }
};

// Walks the readout's table in the form the writer takes for this open; `fill` and `abandon`
// as RunCcdInitTable takes them.
inline bool RunReadoutTable(TgWriter &writer, const CcdReadoutTables &tables, CcdReadout readout, uint16_t speed,
                            const CcdExposureFill *fill = nullptr, const std::atomic<bool> *abandon = nullptr)
{
    // The form is this open's: decided before the table is picked, not by its first write.
    writer.OnDeviceOpened();
    return RunCcdInitTable(writer, tables.For(readout, writer.LongFormWrites()), speed, fill, abandon);
}

}  // namespace kestrio::ccd
