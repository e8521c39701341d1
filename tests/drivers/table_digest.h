// Order-sensitive digests of transcribed tables, to compare a table with the count and digest
// computed once from its published text and written into the test as literals: FNV-1a over each
// entry's index and then its fields (for a register table: index, register, value), four
// little-endian bytes each, so a changed, missing or swapped entry changes the digest, which a
// sum would not notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kestrio::test {

constexpr uint32_t kFnvBasis = 0x811C9DC5u;

inline uint32_t FnvAdd(uint32_t h, std::initializer_list<uint32_t> words)
{
    for (uint32_t x : words)
        for (int b = 0; b < 4; b++)
            h = (h ^ (x >> (8 * b) & 0xFFu)) * 0x01000193u;
    return h;
}

using TableRows = std::vector<std::vector<uint32_t>>;

inline uint32_t TableDigest(const TableRows &rows)
{
    uint32_t h = kFnvBasis;
    for (uint32_t i = 0; i < rows.size(); i++) {
        h = FnvAdd(h, {i});
        for (uint32_t x : rows[i])
            h = FnvAdd(h, {x});
    }
    return h;
}

// The rows of a one-column table.
template <class T, size_t N>
TableRows OneColumn(const T (&values)[N])
{
    TableRows rows;
    for (const T &v : values)
        rows.push_back({static_cast<uint32_t>(v)});
    return rows;
}

// A byte table: each entry as (index, value).
inline uint32_t LutDigest(const uint8_t *table, size_t count = 256)
{
    uint32_t h = kFnvBasis;
    for (size_t i = 0; i < count; i++)
        h = FnvAdd(h, {static_cast<uint32_t>(i), table[i]});
    return h;
}

// A register table: each entry as (index, register, value).
template <class Write>
uint32_t RegisterTableDigest(const Write *table, size_t count)
{
    uint32_t h = kFnvBasis;
    for (size_t i = 0; i < count; i++)
        h = FnvAdd(h, {static_cast<uint32_t>(i), uint32_t{table[i].reg}, uint32_t{table[i].value}});
    return h;
}

}  // namespace kestrio::test
