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

}  // namespace ccd_interlaced_test
}  // namespace kestrio::test
