// The register tables that bring a CCD board's timing generator up: entries written in order
// through the board's TgWriter, with pause entries and entries that carry the readout speed.
#pragma once

#include <atomic>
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

// An entry whose stored value gives way to one of two by the readout speed: `fast` at speed 1,
// `slow` at every other speed. Several boards share a table and differ only in these.
struct CcdSpeedEntry {
    uint16_t key;
    uint32_t fast, slow;
};

// One change a table variant makes to its base table, at base entry `position` (counted from
// 0): that entry replaced or removed, or `entry` inserted before it (at the base's count: after
// the last). Edits come in ascending position; at one position the insertions first, then at
// most one replacement or removal.
struct CcdInitEdit {
    enum class Kind : uint8_t { Replace, Remove, Insert };
    Kind kind;
    size_t position;
    CcdInitEntry entry;
};

struct CcdInitTable {
    const CcdInitEntry *entries;  // the base entries
    size_t count;                 // the entries walked, edits applied
    uint16_t speedKey;
    // Whether an ordinary entry's register is its key's low byte (the short-form boards) or the
    // whole key.
    bool registerIsLowByte;
    // A board whose table is another's but for one entry: that entry's index and its own value.
    size_t replacedIndex = std::numeric_limits<size_t>::max();
    CcdInitEntry replacement{};
    const CcdInitEdit *edits = nullptr;
    size_t editCount = 0;
    const CcdSpeedEntry *speedEntries = nullptr;
    size_t speedEntryCount = 0;

    // Entry `i` of the walk (i < count).
    const CcdInitEntry &Entry(size_t i) const;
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

// Reached only when a variant's edits are out of order or outside its base: a constant table
// then fails to compile, and one built at run time has no entries, which the walk refuses.
inline void MalformedInitEdits() {}

// A plain table (no edits of its own) changed by `edits`.
template <size_t N>
constexpr CcdInitTable WithEdits(CcdInitTable base, const CcdInitEdit (&edits)[N])
{
    const CcdInitTable malformed{nullptr, 0, base.speedKey, base.registerIsLowByte};
    if (base.edits != nullptr || base.replacedIndex != std::numeric_limits<size_t>::max()) {
        MalformedInitEdits();
        return malformed;
    }
    size_t count = base.count;
    for (size_t i = 0; i < N; i++) {
        const CcdInitEdit &edit = edits[i];
        const bool changesBase = edit.kind != CcdInitEdit::Kind::Insert;
        bool ordered = edit.position < base.count || (!changesBase && edit.position == base.count);
        if (ordered && i > 0) {
            const CcdInitEdit &last = edits[i - 1];
            ordered = last.position < edit.position ||
                      (last.position == edit.position && last.kind == CcdInitEdit::Kind::Insert);
        }
        if (!ordered) {
            MalformedInitEdits();
            return malformed;
        }
        if (edit.kind == CcdInitEdit::Kind::Insert)
            count++;
        else if (edit.kind == CcdInitEdit::Kind::Remove)
            count--;
    }
    base.count = count;
    base.edits = edits;
    base.editCount = N;
    return base;
}

// A table whose entries with these keys follow the readout speed.
template <size_t N>
constexpr CcdInitTable WithSpeedEntries(CcdInitTable table, const CcdSpeedEntry (&entries)[N])
{
    table.speedEntries = entries;
    table.speedEntryCount = N;
    return table;
}

// Writes the table at a readout speed; false at the first write that fails (the entries after
// it are not sent), and for a malformed variant (nothing sent).
bool RunCcdInitTable(TgWriter &writer, const CcdInitTable &table, uint16_t speed);

// Entries a readout's table leaves to the exposure and gain being opened with. Each stores the
// value written when the caller gives none (the board's defaults).
constexpr uint16_t kLongGainSlotKey = 0xFF05;       // register 5 := gain code
constexpr uint16_t kLongExposureSlotKey = 0xFF63;   // 99 := frames + 4096, then 100 := line term << 12
constexpr uint16_t kShortGainSlotKey = 0xFF01;      // register 1 := gain code
constexpr uint16_t kShortExposureSlotKey = 0xFF62;  // 98 := frames, then 99 := line term << 12

// What the slots take. The sums and the shift wrap at 32 bits: the caller keeps the
// values within the registers.
struct CcdExposureFill {
    uint32_t frames;
    uint32_t lineTerm;
    uint16_t gainCode;
};

// The walk above with the slots filled from `fill`, or with the table's own values when
// `fill` is null (which the three-argument walk does too). With `abandon` given, the walk stops
// between two entries once it is set (false: the table is not all written): a stream that is
// ending waits for no more of it than the entry in flight.
bool RunCcdInitTable(TgWriter &writer, const CcdInitTable &table, uint16_t speed, const CcdExposureFill *fill,
                     const std::atomic<bool> *abandon = nullptr);

}  // namespace kestrio::ccd
