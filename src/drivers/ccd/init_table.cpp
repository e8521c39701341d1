#include "drivers/ccd/init_table.h"

#include "api/clock.h"

namespace kestrio::ccd {

bool RunCcdInitTable(TgWriter &writer, const CcdInitTable &table, uint16_t speed)
{
    for (size_t i = 0; i < table.count; i++) {
        const CcdInitEntry &entry = table.Entry(i);
        if (entry.key == kInitPauseKey) {
            SleepMs(entry.value);
            continue;
        }
        bool written;
        if (entry.key == table.speedKey)
            written = writer.CcdTgWriteShort(kSpeedRegister, speed != 1 ? 1 : 0);
        else
            written = writer.CcdTgWriteShort(table.registerIsLowByte ? entry.key & 0xFFu : entry.key, entry.value);
        if (!written)
            return false;
    }
    return true;
}

uint32_t InitTableChecksum(const CcdInitTable &table)
{
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint32_t word, int bytes) {
        for (int k = 0; k < bytes; k++) {
            hash ^= (word >> (8 * k)) & 0xFFu;
            hash *= 16777619u;
        }
    };
    for (size_t i = 0; i < table.count; i++) {
        mix(table.Entry(i).key, 2);
        mix(table.Entry(i).value, 4);
    }
    return hash;
}

}  // namespace kestrio::ccd
