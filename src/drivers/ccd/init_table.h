// The register tables that bring a CCD board's timing generator up: entries written in order
// through the board's TgWriter, with pause entries and one entry that carries the readout speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "drivers/ccd/tg_write.h"

namespace kestrio::ccd {

struct CcdInitEntry {
    uint16_t key;
    uint32_t value;
};

// A pause entry: sleep `value` milliseconds.
constexpr uint16_t kInitPauseKey = 0xFFFF;
// The register the speed entry writes: 1 at every speed but 1, 0 at speed 1.
constexpr unsigned kSpeedRegister = 0x30;

struct CcdInitTable {
    const CcdInitEntry *entries;
    size_t count;
    uint16_t speedKey;
    // Whether an ordinary entry's register is its key's low byte (the short-form boards) or the
    // whole key.
    bool registerIsLowByte;
    // A board whose table is another's but for one entry: that entry's index and its own value.
    size_t replacedIndex = std::numeric_limits<size_t>::max();
    CcdInitEntry replacement{};

    const CcdInitEntry &Entry(size_t i) const { return i == replacedIndex ? replacement : entries[i]; }
};

// Another board's table with entry `index` (counted from 0) replaced.
constexpr CcdInitTable WithEntry(CcdInitTable table, size_t index, CcdInitEntry entry)
{
    table.replacedIndex = index;
    table.replacement = entry;
    return table;
}

template <size_t N>
constexpr CcdInitTable MakeInitTable(const CcdInitEntry (&entries)[N], uint16_t speedKey, bool registerIsLowByte)
{
    return {entries, N, speedKey, registerIsLowByte};
}

// Writes the table at a readout speed; false at the first write that fails (the entries after
// it are not sent).
bool RunCcdInitTable(TgWriter &writer, const CcdInitTable &table, uint16_t speed);

}  // namespace kestrio::ccd
