// Order-sensitive digests of transcribed tables: FNV-1a over each entry's index and fields, four
// little-endian bytes each, so a changed, missing or swapped entry changes the digest. The
// expected digests are computed from the published tables, not from the code's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kestrio::test {

constexpr uint32_t kFnvBasis = 0x811C9DC5u;

inline uint32_t FnvAdd(uint32_t h, std::initializer_list<uint32_t> words)
{
    for (uint32_t x : words)
        for (int b = 0; b < 4; b++)
            h = (h ^ (x >> (8 * b) & 0xFF)) * 0x01000193u;
    return h;
}

// A byte table: each entry as (index, value).
inline uint32_t LutDigest(const uint8_t *table, size_t count = 256)
{
    uint32_t h = kFnvBasis;
    for (size_t i = 0; i < count; i++)
        h = FnvAdd(h, {static_cast<uint32_t>(i), table[i]});
    return h;
}

}  // namespace kestrio::test
