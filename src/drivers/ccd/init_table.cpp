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

}  // namespace kestrio::ccd
