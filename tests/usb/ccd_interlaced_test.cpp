// The interlaced boards' chunk copy: a frame whose every received line carries its arrival index
// comes out with each row once, field 1 on the odd rows; chunks of the wrong length are refused
// and restart the weave at row 1.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/ccd/interlaced.h"

namespace kestrio::test {
namespace ccd_interlaced_test {

using ccd::FieldCursor;
using ccd::InterlacedLayout;

// The PAL boards: 748-byte lines, 289 lines a field, chunks of 128 lines and a last of 66.
constexpr InterlacedLayout kPal{748, 289};
constexpr uint32_t kChunk = 95744, kLastChunk = 49368, kChunks = 5;
constexpr size_t kFrameBytes = 748 * 578;

// Line n received: its two first bytes hold n, the rest n's low byte.
std::vector<uint8_t> Chunk(uint32_t firstLine, uint32_t bytes)
{
    std::vector<uint8_t> chunk(bytes);
    for (uint32_t at = 0; at < bytes; at++) {
        const uint32_t line = firstLine + at / 748;
        const uint32_t column = at % 748;
        chunk[at] = static_cast<uint8_t>(column == 0 ? line >> 8 : line);
    }
    return chunk;
}

uint32_t LineAt(const std::vector<uint8_t> &frame, uint32_t row)
{
    return uint32_t{frame[size_t{row} * 748]} << 8 | frame[size_t{row} * 748 + 1];
}

struct Weave {
    std::vector<uint8_t> frame = std::vector<uint8_t>(kFrameBytes, 0xEE);
    FrameReadState state{};
    FieldCursor cursor;

    Weave()
    {
        state.destination = frame.data();
        state.destinationBytes = frame.size();
        state.chunkCount = kChunks;
        state.transferLength = kChunk;
        state.lastChunkLength = kLastChunk;
    }
    bool Take(const std::vector<uint8_t> &chunk, unsigned transfer = 0)
    {
        state.actualLengths[transfer] = static_cast<int>(chunk.size());
        return ccd::CopyInterlacedChunk(state, transfer, chunk.data(), cursor, kPal);
    }
};

TEST(CcdInterlaced, FiveChunksFillEveryRowOnceFieldOneOnTheOddRows)
{
    Weave w;
    uint32_t line = 0;
    for (uint32_t c = 0; c < kChunks; c++) {
        const uint32_t bytes = c + 1 == kChunks ? kLastChunk : kChunk;
        ASSERT_TRUE(w.Take(Chunk(line, bytes), c % 4)) << c;
        line += bytes / 748;
    }
    ASSERT_EQ(line, 578u);
    EXPECT_EQ(w.state.chunksCopied, kChunks);
    for (uint32_t row = 0; row < 578; row++) {
        // Rows 1, 3, ... 577 from the first 289 lines; rows 0, 2, ... 576 from the next.
        const uint32_t expected = row % 2 == 1 ? row / 2 : 289 + row / 2;
        ASSERT_EQ(LineAt(w.frame, row), expected) << row;
        ASSERT_EQ(w.frame[size_t{row} * 748 + 747], static_cast<uint8_t>(expected)) << row;
    }
    // The quoted placements: the first chunk's last line in row 255, line 289 (the 290th) in row 0.
    EXPECT_EQ(LineAt(w.frame, 255), 127u);
    EXPECT_EQ(LineAt(w.frame, 577), 288u);
    EXPECT_EQ(LineAt(w.frame, 0), 289u);
    EXPECT_EQ(LineAt(w.frame, 576), 577u);
    EXPECT_EQ(w.cursor.field, 1u);
    EXPECT_EQ(w.cursor.line, 0u);
}

TEST(CcdInterlaced, AChunkOfTheWrongLengthIsRefusedAndRestartsAtRowOne)
{
    const struct {
        const char *name;
        uint32_t acceptedBefore;
        uint32_t badBytes;
    } kCases[] = {
        {"a short chunk first", 0, kLastChunk},
        {"a zero-length chunk mid-frame", 2, 0},
        {"a cut chunk mid-frame", 1, kChunk / 2},
        {"a full chunk where the last belongs", 4, kChunk},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Weave w;
        for (uint32_t i = 0; i < c.acceptedBefore; i++)
            ASSERT_TRUE(w.Take(Chunk(1000 + i * 128, kChunk)));
        const std::vector<uint8_t> before = w.frame;
        EXPECT_FALSE(w.Take(Chunk(0, c.badBytes)));
        EXPECT_EQ(w.frame, before);  // nothing copied
        EXPECT_EQ(w.state.chunksCopied, c.acceptedBefore);
        EXPECT_EQ(w.cursor.field, 1u);
        EXPECT_EQ(w.cursor.line, 0u);
        // The frame read restarts its count; the next chunk starts again in row 1.
        w.state.chunksCopied = 0;
        ASSERT_TRUE(w.Take(Chunk(7, kChunk)));
        EXPECT_EQ(LineAt(w.frame, 1), 7u);
        EXPECT_EQ(LineAt(w.frame, 3), 8u);
    }
}


// --- The two-resolution boards' readouts ---

using ccd::FieldWeaveCursor;
using ccd::FieldWeaveLayout;

// A readout as its board sends it: each field its skipped lines, its rows (row r of field f
// when r mod fields is (firstRow + f) mod fields), its extra bytes; the rows' first two bytes
// hold the row, the rest follows it.
std::vector<uint8_t> Wire(const FieldWeaveLayout &l)
{
    std::vector<uint8_t> wire;
    for (uint32_t f = 0; f < l.fields; f++) {
        wire.insert(wire.end(), size_t{l.skipLines} * l.lineBytes, 0xEE);
        for (uint32_t row = (l.firstRow + f) % l.fields; row < l.rows; row += l.fields) {
            for (uint32_t column = 0; column < l.lineBytes; column++)
                wire.push_back(static_cast<uint8_t>(column == 0 ? row >> 8 : column == 1 ? row : row * 7 + column));
        }
        wire.insert(wire.end(), l.extraBytes[f], 0xEE);
    }
    return wire;
}

// n chunks of `bytes`.
std::vector<uint32_t> Repeat(uint32_t n, uint32_t bytes)
{
    return std::vector<uint32_t>(n, bytes);
}
std::vector<uint32_t> Then(std::vector<uint32_t> a, const std::vector<uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ReadoutCase {
    const char *what;
    FieldWeaveLayout layout;
    std::vector<uint32_t> chunks;  // the transfers of one frame, as the boards send them
};

const ReadoutCase kReadouts[] = {
    {"2048 x 1536 in two fields of 809 lines, 41 skipped",
     {2048, 1536, 2, 0, 41, {0, 1, 0}, 131072, true},
     Then(Then(Repeat(12, 131072), {83968}), Then(Repeat(12, 131072), {83969}))},
    {"2048 x 240 progressive and one byte", {2048, 240, 1, 0, 0, {1, 0, 0}, 131072, true},
     Then(Repeat(3, 131072), {98305})},
    {"2560 x 1920 in two fields of 986 lines, 26 skipped",
     {2560, 1920, 2, 0, 26, {0, 1, 0}, 81920, true},
     Then(Then(Repeat(30, 81920), {66560}), Then(Repeat(30, 81920), {66561}))},
    {"2560 x 960 progressive and one byte", {2560, 960, 1, 0, 0, {1, 0, 0}, 81920, true},
     Then(Repeat(30, 81920), {1})},
    {"2592 x 1944 in three fields of 670 lines, 22 skipped, rows 1, 2, 0 first",
     {2592, 1944, 3, 1, 22, {0, 1, 2}, 82944, true},
     Then(Then(Then(Repeat(20, 82944), {77760}), Then(Repeat(20, 82944), {77761})),
          Then(Repeat(20, 82944), {77762}))},
    {"2240 x 210 progressive and one byte", {2240, 210, 1, 0, 0, {1, 0, 0}, 71680, true},
     Then(Repeat(6, 71680), {40321})},
    {"2592 x 1944 in three fields running through the transfers, rows 2, 0, 1 first",
     {2592, 1944, 3, 2, 0, {0, 0, 0}, 82944, false}, Then(Repeat(60, 82944), {62208})},
    {"2240 x 210 progressive", {2240, 210, 1, 0, 0, {0, 0, 0}, 71680, false}, Then(Repeat(6, 71680), {40320})},
    {"2448 x 2040 progressive", {2448, 2040, 1, 0, 0, {0, 0, 0}, 78336, false}, Then(Repeat(63, 78336), {58752})},
    // Lines split between transfers, fields too.
    {"10-byte lines in 16-byte transfers", {10, 7, 2, 1, 1, {0, 3, 0}, 16, false}, Then(Repeat(5, 16), {13})},
};

TEST(CcdFieldWeave, EachReadoutsFrameComesOutEveryRowOnceInOrder)
{
    for (const ReadoutCase &c : kReadouts) {
        SCOPED_TRACE(c.what);
        const FieldWeaveLayout &l = c.layout;
        EXPECT_EQ(l.ChunkCount(), c.chunks.size());
        EXPECT_EQ(l.LastChunkLength(), c.chunks.back());
        const std::vector<uint8_t> wire = Wire(l);
        std::vector<uint8_t> frame(size_t{l.rows} * l.lineBytes, 0x55);
        FrameReadState state{};
        state.destination = frame.data();
        state.destinationBytes = frame.size();
        FieldWeaveCursor cursor;
        cursor.layout = &l;
        for (int read = 0; read < 2; read++) {
            size_t at = 0;
            state.chunksCopied = 0;
            for (size_t k = 0; k < c.chunks.size(); k++) {
                ASSERT_LE(at + c.chunks[k], wire.size()) << k;
                EXPECT_EQ(ccd::ExpectedChunkLength(cursor), c.chunks[k]) << k;
                state.actualLengths[k % 4] = static_cast<int>(c.chunks[k]);
                ASSERT_TRUE(ccd::CopyFieldWeaveChunk(state, k % 4, wire.data() + at, cursor)) << k;
                at += c.chunks[k];
            }
            EXPECT_EQ(at, wire.size());
            EXPECT_EQ(state.chunksCopied, c.chunks.size());
            for (uint32_t row = 0; row < l.rows; row++) {
                const uint8_t *line = &frame[size_t{row} * l.lineBytes];
                ASSERT_EQ(line[0], static_cast<uint8_t>(row >> 8)) << row;
                ASSERT_EQ(line[1], static_cast<uint8_t>(row)) << row;
                ASSERT_EQ(line[l.lineBytes - 1], static_cast<uint8_t>(row * 7 + l.lineBytes - 1)) << row;
            }
            // The cursor is back at a frame's start for the next read.
            EXPECT_EQ(cursor.field, 0u);
            EXPECT_EQ(cursor.offset, 0u);
        }
    }
}

TEST(CcdFieldWeave, AFieldsLastTransferOfAnotherLengthStartsTheFrameAgain)
{
    const ReadoutCase &c = kReadouts[4];  // three fields, extra bytes 0, 1, 2
    const FieldWeaveLayout &l = c.layout;
    const std::vector<uint8_t> wire = Wire(l);
    std::vector<uint8_t> frame(size_t{l.rows} * l.lineBytes);
    FrameReadState state{};
    state.destination = frame.data();
    state.destinationBytes = frame.size();
    FieldWeaveCursor cursor;
    cursor.layout = &l;
    // Through the first field and into the second, whose end comes one byte short (its extra
    // byte lost): refused, and the cursor is at the frame's start.
    size_t at = 0;
    for (size_t k = 0; k < 41; k++) {
        state.actualLengths[0] = static_cast<int>(c.chunks[k]);
        ASSERT_TRUE(ccd::CopyFieldWeaveChunk(state, 0, wire.data() + at, cursor)) << k;
        at += c.chunks[k];
    }
    state.actualLengths[0] = 77760;
    EXPECT_FALSE(ccd::CopyFieldWeaveChunk(state, 0, wire.data() + at, cursor));
    EXPECT_EQ(cursor.field, 0u);
    EXPECT_EQ(cursor.offset, 0u);
    EXPECT_EQ(ccd::ExpectedChunkLength(cursor), 82944u);
    // A frame's worth of chunks in a destination one row short is refused, never overrun.
    std::vector<uint8_t> small(size_t{l.rows - 1} * l.lineBytes);
    state.destination = small.data();
    state.destinationBytes = small.size();
    bool refused = false;
    at = 0;
    for (size_t k = 0; k < c.chunks.size() && !refused; k++) {
        state.actualLengths[0] = static_cast<int>(c.chunks[k]);
        refused = !ccd::CopyFieldWeaveChunk(state, 0, wire.data() + at, cursor);
        at += c.chunks[k];
    }
    EXPECT_TRUE(refused);
}

}  // namespace ccd_interlaced_test
}  // namespace kestrio::test
