// The digest the CCD tests compare a register table, or the writes a board received, with:
// FNV-1a over each entry's index (4 bytes), register (2 bytes) and value (4 bytes), least
// significant byte first. It is order-sensitive: a changed, missing, added or swapped entry
// changes it. The expected digests are worked out from the models' published tables, outside
// this code, and written into the tests as literals.
#pragma once

#include <cstdint>

namespace kestrio::test {

class TableDigest {
public:
    void Add(uint32_t reg, uint32_t value)
    {
        Mix(count_++, 4);
        Mix(reg, 2);
        Mix(value, 4);
    }
    uint32_t Value() const { return hash_; }
    uint32_t Count() const { return count_; }

private:
    void Mix(uint32_t word, int bytes)
    {
        for (int k = 0; k < bytes; k++) {
            hash_ ^= (word >> (8 * k)) & 0xFFu;
            hash_ *= 16777619u;
        }
    }
    uint32_t hash_ = 2166136261u;
    uint32_t count_ = 0;
};

}  // namespace kestrio::test
