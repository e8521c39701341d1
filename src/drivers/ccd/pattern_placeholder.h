// Pattern-memory blocks of CCD timing generators whose values we do not have: generated, not the
// cameras' timing data. A block is named, and its values follow from the name alone, so the
// library's tables and the simulated boards load and expect the same block. Each register gets
// a 24-bit value, the width the boards' register writes carry.
#pragma once

#include <cstdint>

namespace kestrio::ccd {

struct PatternPlaceholder {
    const char *name;
    uint16_t firstRegister;
    uint16_t count;  // one register each, rising by one
    // A readout whose block begins as another readout's: registers below `sharedBelow` take
    // the values of the block named `sharedWith` (none when null).
    const char *sharedWith = nullptr;
    uint16_t sharedBelow = 0;

    constexpr uint32_t Value(uint16_t reg) const
    {
        return Generate(sharedWith != nullptr && reg < sharedBelow ? sharedWith : name, reg);
    }

    // The value a block of that name holds at `reg`: FNV-1a of the name, then a 32-bit mix
    // with the register.
    static constexpr uint32_t Generate(const char *blockName, uint16_t reg)
    {
        uint32_t h = 0x811C9DC5u;
        for (const char *c = blockName; *c != '\0'; c++)
            h = (h ^ static_cast<uint8_t>(*c)) * 0x01000193u;
        uint32_t x = h ^ (uint32_t{reg} * 0x9E3779B9u);
        x = (x ^ (x >> 16)) * 0x7FEB352Du;
        x = (x ^ (x >> 15)) * 0x846CA68Bu;
        x ^= x >> 16;
        return x & 0xFFFFFFu;
    }
};

}  // namespace kestrio::ccd
