// Shared by the tests of the Sony-sensor models: their commands as the simulated board records
// them, (selector | register, value).
#pragma once

#include <cstdint>
#include <utility>

#include "driver_fixture.h"
#include "usb/device_ids.h"

namespace kestrio::test::sony {

// A sensor register write and the readout-mode command.
inline std::pair<uint16_t, uint16_t> R(uint16_t reg, uint16_t value)
{
    return {static_cast<uint16_t>(wire::kSonyRegisterSelector | reg), value};
}
inline std::pair<uint16_t, uint16_t> Mode(uint16_t mode)
{
    return {wire::kSonyModeSelector, mode};
}

// Frame length and shutter offset, in the order the driver writes them.
inline SensorWrites ExposureWrites(uint32_t frameLength, uint32_t offset)
{
    return {R(0x09, frameLength & 0xFF), R(0x0A, frameLength >> 8 & 0xFF), R(0x0B, frameLength >> 16),
            R(0x0C, offset & 0xFF), R(0x0D, offset >> 8)};
}
inline SensorWrites LineLengthWrites(uint16_t length)
{
    return {R(0x07, length & 0xFF), R(0x08, length >> 8)};
}

}  // namespace kestrio::test::sony
