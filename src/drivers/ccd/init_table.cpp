/*
 * Walks a CCD bring-up table through the board's TgWriter. Each step takes the walk's entry from
 * Entry, which overlays a single replacement or a variant's edits on the base entries. Pause
 * entries sleep, and slot entries take their value from the fill or from the table. The speed
 * entry writes the speed register, and every other entry writes its register with a value that can
 * depend on the speed. The walk ends false at the first failed write or once abandon is set.
 */
#include "drivers/ccd/init_table.h"

#include "base/clock.h"

namespace kestrio::ccd {

namespace {

// The first speed entry with this key wins: fast at speed 1, slow otherwise; with no match the
// table's own value stands.
uint32_t SpeedValue(const CcdInitTable &table, const CcdInitEntry &entry, uint16_t speed)
{
    for (size_t i = 0; i < table.speedEntryCount; i++) {
        const CcdSpeedEntry &rule = table.speedEntries[i];
        if (rule.key == entry.key)
            return speed == 1 ? rule.fast : rule.slow;
    }
    return entry.value;
}

// An exposure slot writes two registers, `reg` and the next; a gain slot one.
struct SlotRule {
    uint16_t key;
    bool exposure;
    unsigned reg;
    uint32_t frameOffset;
};
constexpr SlotRule kSlotRules[] = {
    {kLongGainSlotKey, false, 5, 0},
    {kLongExposureSlotKey, true, 99, 4096},
    {kShortGainSlotKey, false, 1, 0},
    {kShortExposureSlotKey, true, 98, 0},
};

const SlotRule *FindSlot(uint16_t key)
{
    for (const SlotRule &rule : kSlotRules)
        if (rule.key == key)
            return &rule;
    return nullptr;
}

bool WriteSlot(TgWriter &writer, const SlotRule &rule, uint32_t tableValue, const CcdExposureFill *fill)
{
    // Without a fill, only rule.reg receives the table value, exposure slots included.
    if (fill == nullptr)
        return writer.CcdTgWriteShort(rule.reg, tableValue);
    if (!rule.exposure)
        return writer.CcdTgWriteShort(rule.reg, fill->gainCode);
    // The && skips the second register when the first write fails. For a long slot with frames 3
    // and lineTerm 5: register 99 := 4099, then 100 := 20480.
    return writer.CcdTgWriteShort(rule.reg, fill->frames + rule.frameOffset) &&
           writer.CcdTgWriteShort(rule.reg + 1, fill->lineTerm << 12);
}

}  // namespace

const CcdInitEntry &CcdInitTable::Entry(size_t i) const
{
    if (i == replacedIndex)
        return replacement;
    // The edits before base entry i + removed - inserted.
    size_t inserted = 0, removed = 0;
    // Example: base A B C with Insert X at 1 and Remove at 2 walks A, X, B (count 3). For i 2 the
    // insertion raises inserted to 1, base position 1 falls before the removal, and entries[1] is
    // B.
    for (size_t e = 0; e < editCount; e++) {
        const CcdInitEdit &edit = edits[e];
        const size_t basePosition = i + removed - inserted;
        if (basePosition < edit.position)
            break;
        switch (edit.kind) {
        case CcdInitEdit::Kind::Insert:
            if (basePosition == edit.position)
                return edit.entry;
            inserted++;
            break;
        case CcdInitEdit::Kind::Remove:
            removed++;
            break;
        case CcdInitEdit::Kind::Replace:
            if (basePosition == edit.position)
                return edit.entry;
            break;
        }
    }
    return entries[i + removed - inserted];
}

bool RunCcdInitTable(TgWriter &writer, const CcdInitTable &table, uint16_t speed, const CcdExposureFill *fill,
                     const std::atomic<bool> *abandon)
{
    if (table.entries == nullptr)
        return false;
    for (size_t i = 0; i < table.count; i++) {
        // Checked before each entry, so an abandoned walk finishes only the write in flight.
        if (abandon != nullptr && abandon->load())
            return false;
        const CcdInitEntry &entry = table.Entry(i);
        if (entry.key == kInitPauseKey) {
            SleepMs(entry.value);
            continue;
        }
        if (const SlotRule *rule = FindSlot(entry.key)) {
            if (!WriteSlot(writer, *rule, entry.value, fill))
                return false;
            continue;
        }
        bool written;
        if (entry.key == table.speedKey)
            written = writer.CcdTgWriteShort(kSpeedRegister, speed != 1 ? 1 : 0);
        else
            written = writer.CcdTgWriteShort(table.registerIsLowByte ? entry.key & 0xFFu : entry.key,
                                             SpeedValue(table, entry, speed));
        if (!written)
            return false;
    }
    return true;
}

bool RunCcdInitTable(TgWriter &writer, const CcdInitTable &table, uint16_t speed)
{
    return RunCcdInitTable(writer, table, speed, nullptr);
}

}  // namespace kestrio::ccd
