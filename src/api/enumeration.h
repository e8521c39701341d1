// Enumeration of attached cameras and opening one by identifier or index.
#pragma once

#include <cstdint>

#include "drivers/registry.h"
#include "usb/identifier.h"

namespace kestrio {

// Lists attached devices of registered rows into at most KESTRIO_MAX records.
unsigned EnumerateCameras(const ModelTable &table, KestrioEnumRecord *records);
// Open by identifier; a leading '!', '$' or '@' selects the white-balance mode. Null, or a lone
// prefix character, opens the first camera of a fresh enumeration.
HKestrio OpenCamera(const ModelTable &table, const char *id);
HKestrio OpenByIndex(const ModelTable &table, unsigned index);

}  // namespace kestrio
