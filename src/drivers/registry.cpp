/*
 * Looks up a table's rows by product ID and registers every row by running its callback. For
 * driver rows, registration copies the spec's IDs and fills the first record whose name is null.
 */
#include "drivers/registry.h"

#include <cstring>
#include <iterator>

namespace kestrio {

const ModelTableRow *ModelTable::FindByProductId(uint16_t productId) const
{
    // 0 marks an empty ID slot, so it returns null before scanning.
    if (productId == 0)
        return nullptr;
    for (size_t r = 0; r < count; ++r)
        for (uint16_t id : rows[r].productId)
            if (id == productId)
                return &rows[r];
    return nullptr;
}

void RegisterModels(const ModelTable &table)
{
    for (size_t r = 0; r < table.count; ++r) {
        ModelTableRow &row = table.rows[r];
        // Capacity is the row count, so the record array must hold at least that many records.
        row.registerModel(row.productId, &row.model, table.records, static_cast<unsigned>(table.count));
    }
}

void RegisterModelRow(const ModelRowSpec &spec, uint16_t productIds[3], ModelRecord **model,
                      ModelRecord *records, unsigned capacity)
{
    // The IDs are written even when no free record is found.
    for (int i = 0; i < 3; ++i)
        productIds[i] = spec.productIds[i];
    if (capacity == 0)
        return;
    ModelRecord *record = nullptr;
    for (unsigned i = 0; i < capacity && !record; ++i)
        if (!records[i].name)
            record = &records[i];
    if (!record)
        return;

    // Unused resolution slots stay zero. The copy stops at the spec's previewCount or the array's
    // size, whichever is smaller.
    std::memset(record->resolution, 0, sizeof record->resolution);
    record->name = spec.name;
    record->flags = spec.flags;
    record->maxSpeed = spec.maxSpeed;
    record->previewCount = spec.previewCount;
    record->stillCount = spec.stillCount;
    for (uint32_t i = 0; i < spec.previewCount && i < std::size(record->resolution); ++i)
        record->resolution[i] = spec.resolutions[i];
    *model = record;
}

}  // namespace kestrio
