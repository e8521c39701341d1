// The identifier text by which a host names one attached camera.
#pragma once

#include <cstdint>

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

}  // namespace kestrio
