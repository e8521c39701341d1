// An order-sensitive digest of a table, to compare a transcribed table with the count and digest
// computed once from its published text and written into the test as literals: a changed,
// missing or swapped entry changes the digest, which a sum would not notice.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kestrio::test {

using TableRows = std::vector<std::vector<uint32_t>>;

// FNV-1a over each row's index and then its fields (for a register table: index, register,
// value), each as four little-endian bytes.
inline uint32_t TableDigest(const TableRows &rows)
{
    uint32_t h = 0x811C9DC5u;
    const auto mix = [&h](uint32_t x) {
        for (int b = 0; b < 4; b++)
            h = (h ^ (x >> (8 * b) & 0xFFu)) * 0x01000193u;
    };
    for (uint32_t i = 0; i < rows.size(); i++) {
        mix(i);
        for (uint32_t x : rows[i])
            mix(x);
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

}  // namespace kestrio::test
