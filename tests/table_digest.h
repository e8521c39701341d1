// Order-sensitive digests of transcribed tables, to compare a table with the count and digest
// computed once from its published text and written into the test as literals: FNV-1a over each
// entry's index and then its fields (for a register table: index, register, value), four
// little-endian bytes each, so a changed, missing or swapped entry changes the digest, which a
// sum would not notice.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kestrio::test {

constexpr uint32_t kFnvBasis = 0x811C9DC5u;

// Mixes the low `bytes` bytes of a word, least significant first.
inline uint32_t FnvMix(uint32_t h, uint32_t word, int bytes)
{
    for (int b = 0; b < bytes; b++)
        h = (h ^ (word >> (8 * b) & 0xFFu)) * 0x01000193u;
    return h;
}

inline uint32_t FnvAdd(uint32_t h, std::initializer_list<uint32_t> words)
{
    for (uint32_t x : words)
        h = FnvMix(h, x, 4);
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

// A table's published entry count and digest, beside the rows the code holds.
struct PublishedTable {
    const char *table;
    TableRows rows;
    size_t count;
    uint32_t digest;
};

inline void ExpectPublished(std::initializer_list<PublishedTable> tables)
{
    for (const PublishedTable &t : tables) {
        EXPECT_EQ(t.rows.size(), t.count) << t.table;
        EXPECT_EQ(TableDigest(t.rows), t.digest) << t.table;
    }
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

// The CCD timing generators' writes as they come, a table's or a board's: each entry's index
// (4 bytes), 16-bit register (2 bytes) and value (4 bytes).
class WriteDigest {
public:
    void Add(uint32_t reg, uint32_t value)
    {
        hash_ = FnvMix(FnvMix(FnvMix(hash_, count_++, 4), reg, 2), value, 4);
    }
    uint32_t Value() const { return hash_; }
    uint32_t Count() const { return count_; }

private:
    uint32_t hash_ = kFnvBasis;
    uint32_t count_ = 0;
};

}  // namespace kestrio::test
