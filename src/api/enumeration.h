// Enumeration of attached cameras and opening one by identifier or index.
#pragma once

#include <cstdint>

#include "api/registry.h"

namespace kestrio {

// The identifier text of a device: bus number, device address, vendor ID, product ID in decimal.
constexpr const char *kIdentifierFormat = "kx-%hu-%hu-%hu-%hu";
// Longest identifier the library keeps; longer ones are cut there.
constexpr unsigned kIdentifierCapacity = 4096;

struct DeviceIdentifier {
    uint16_t bus;
    uint16_t address;
    uint16_t vendorId;
    uint16_t productId;
};

// Reads "kx-B-A-V-P" strictly: four decimal numbers of at most 65535, text after the fourth
// ignored. False for anything else.
bool ParseIdentifier(const char *text, DeviceIdentifier *out);

// Lists attached devices of registered rows into at most KESTRIO_MAX records.
unsigned EnumerateCameras(const ModelTable &table, KestrioEnumRecord *records);
// Open by identifier; a leading '!', '$' or '@' selects the white-balance mode. Null, or a lone
// prefix character, opens the first camera of a fresh enumeration.
HKestrio OpenCamera(const ModelTable &table, const char *id);
HKestrio OpenByIndex(const ModelTable &table, unsigned index);

}  // namespace kestrio
