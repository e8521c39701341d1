// The table of model rows: every camera model the library knows, registered at load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrio.h"

namespace kestrio {

// Writes the row's product IDs and fills the first free record of the array with the model's
// description (Usb2Twin rows included); does no I/O and allocates nothing.
using RegisterCallback = void (*)(uint16_t productIds[3], ModelRecord **model, ModelRecord *records,
                                  unsigned capacity);
// Builds the model's camera object without USB traffic; null when it could not be built.
// whiteBalanceMode: 1 = temperature/tint, 0 = RGB gains.
using OpenCallback = HKestrio (*)(const char *id, const char *storeRoot, int whiteBalanceMode,
                                  const ModelRecord *model);

struct ModelTableRow {
    uint16_t productId[3];  // 0 = empty entry; written at registration
    OpenCallback open;
    RegisterCallback registerModel;
    ModelRecord *model;  // set at registration
};

// A table of rows and the records their registration callbacks fill. The library has one;
// tests build their own.
struct ModelTable {
    ModelTableRow *rows;
    ModelRecord *records;
    size_t count;

    // First row naming productId among its IDs; never matches 0.
    const ModelTableRow *FindByProductId(uint16_t productId) const;
};

ModelTable &LibraryModelTable();

// Calls every row's registration callback in table order, each with the whole record array.
void RegisterModels(const ModelTable &table);

// What a driver states about one model row.
struct ModelRowSpec {
    const char *name;
    uint32_t flags;
    uint32_t maxSpeed;
    uint32_t previewCount;
    uint32_t stillCount;
    const KestrioResolution *resolutions;  // previewCount entries, in index order
    uint16_t productIds[3];
};

// The registration every driver performs for one of its rows.
void RegisterModelRow(const ModelRowSpec &spec, uint16_t productIds[3], ModelRecord **model,
                      ModelRecord *records, unsigned capacity);

// The row of a USB3 model for operation on a USB2 port: the same camera under its own name
// and product IDs, flagged as the USB2-port row.
constexpr ModelRowSpec Usb2Twin(const ModelRowSpec &usb3, const char *name, uint16_t id0, uint16_t id1 = 0)
{
    return ModelRowSpec{name,
                        (usb3.flags & ~ModelFlagUsb3) | ModelFlagUsb2Port,
                        usb3.maxSpeed,
                        usb3.previewCount,
                        usb3.stillCount,
                        usb3.resolutions,
                        {id0, id1, 0}};
}

}  // namespace kestrio
