// Feeds the data-block decoder. The first byte chooses the model's table count and whether
// the rest is a whole block as the camera would send it, or a payload that is compressed and
// wrapped first (random bytes are rarely a bzip2 stream, so this reaches the table parser).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/device_data.h"
#include "camera/device_data_builder.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckTables(kestrio::DeviceData &data, uint32_t width, uint32_t height)
{
    for (unsigned t = 0; t < data.tableCount(); t++) {
        const int count = data.deadposCount(t);
        Check(count >= -1 && count <= static_cast<int>(kestrio::DeviceData::kMaxTableEntries));
        const kestrio::TDeadpos *entries = data.deadpos(t);
        for (int i = 1; i < count; i++)
            Check(!kestrio::lessPOINT(entries[i], entries[i - 1]));
    }
    for (int resolution = -1; resolution < 4; resolution++) {
        data.SelectActiveTable(resolution, resolution & 1, width, height);
        const kestrio::TDeadpos *active = data.activeTable();
        for (int i = 0; i < data.activeCount(); i++) {
            const kestrio::TDeadpos &p = active[i];
            Check(p.x >= 0 && static_cast<uint32_t>(p.x) < width && p.y >= 0 && static_cast<uint32_t>(p.y) < height);
            if (p.enabled)
                Check(p.x >= 2 && p.x + 2 < static_cast<int64_t>(width) && p.y >= 2 &&
                      p.y + 2 < static_cast<int64_t>(height));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned tableCount = 1 + (data[0] & 0x07);
    const bool wrapPayload = (data[0] & 0x80) != 0;
    std::vector<uint8_t> block;
    if (wrapPayload) {
        const std::vector<uint8_t> payload(data + 1, data + size);
        kestrio::DeviceDataBlockParts parts;
        parts.stream = kestrio::CompressBzip2(payload, 1);  // keeps each run cheap
        parts.payloadSize = static_cast<uint32_t>(payload.size());
        block = kestrio::AssembleDeviceDataBlock(parts);
    } else {
        block.assign(data + 1, data + size);
    }

    kestrio::DeviceData decoded(tableCount);
    decoded.Load(block.data(), block.size());
    Check(decoded.loaded());
    if (decoded.serialValid()) {
        Check(decoded.serialTrailer()[31] == '\0');
        char date[10] = {};
        Check(decoded.ProductionDate(date) && date[6] == '\0');
    }
    // One frame size from the input, one the size of a real sensor.
    const uint32_t width = size > 2 ? data[1] + 1u : 5, height = size > 3 ? data[2] + 1u : 5;
    CheckTables(decoded, width, height);
    kestrio::DeviceData again(tableCount);
    again.Load(block.data(), block.size());
    CheckTables(again, 3328, 2548);
    return 0;
}
