// Reading the camera's data block in pieces of at most 4096 bytes.
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "usb_fixture.h"

namespace kestrio::test {
namespace data_block_test {

// A block announcing length L, with L + 32 bytes behind its start (made up here, not by the
// library): the length field, then a counting pattern.
std::vector<uint8_t> RawBlock(uint32_t length, size_t stored)
{
    // Every byte gets (i * 13 + 5) mod 256, and then the first four are overwritten with the
    // length, low byte first. For example, 5000 (0x1388) gives 0x88, 0x13, 0, 0.
    std::vector<uint8_t> block(stored);
    for (size_t i = 0; i < stored; i++)
        block[i] = static_cast<uint8_t>(i * 13 + 5);
    // The i < stored guard keeps a block shorter than four bytes from being written past its end.
    for (int i = 0; i < 4 && static_cast<size_t>(i) < stored; i++)
        block[i] = static_cast<uint8_t>(length >> (8 * i));
    return block;
}

class DataBlockTest : public UsbTest {};

TEST_F(DataBlockTest, ReadsInPieces)
{
    using Piece = std::pair<uint16_t, uint16_t>;  // offset, length
    struct Case {
        uint32_t length;
        std::function<void(SimController &)> fault;
        int expected;
        std::vector<Piece> pieces;
    };
    // The expected size is the announced length plus 32, capped at 8192. For example, 8170 + 32 =
    // 8202 becomes 8192, fetched as two 4096-byte pieces. A length of 0 or above 8192 stops after
    // the 4-byte length read. Each piece is the request's value (an offset) and its length. With a
    // fault, the listed pieces end at the short one, so nothing after it is requested.
    const Case kCases[] = {
        {100, nullptr, 132, {{0, 4}, {0, 132}}},
        {4064, nullptr, 4096, {{0, 4}, {0, 4096}}},
        {5000, nullptr, 5032, {{0, 4}, {0, 4096}, {4096, 936}}},
        {8170, nullptr, 8192, {{0, 4}, {0, 4096}, {4096, 4096}}},
        {8192, nullptr, 8192, {{0, 4}, {0, 4096}, {4096, 4096}}},
        {8193, nullptr, 0, {{0, 4}}},
        {0, nullptr, 0, {{0, 4}}},
        // A piece that comes back one byte short: no block.
        {5000, [](SimController &s) { s.shortBlockPiece(2, 1); }, 0, {{0, 4}, {0, 4096}, {4096, 936}}},
        {5000, [](SimController &s) { s.shortBlockPiece(1, 100); }, 0, {{0, 4}, {0, 4096}}},
        // The length itself must come whole.
        {100, [](SimController &s) { s.shortBlockPiece(0, 1); }, 0, {{0, 4}}},
        {100, [](SimController &s) { s.failRequest(0x20, -5); }, 0, {{0, 4}}},
    };
    SimController &sim = Present();
    auto device = Open();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.length);
        // Storing length + 32 bytes, capped at 9000, keeps the block at least as long as anything
        // the reader may fetch, even for lengths above 8192.
        const std::vector<uint8_t> block = RawBlock(c.length, std::min<size_t>(c.length + 32, 9000));
        sim.setDataBlock(block);
        // This runs before each case's own fault, so every case starts from the same short-piece
        // setting.
        sim.shortBlockPiece(-1, 0);
        if (c.fault)
            c.fault(sim);
        // The log is cleared after setup, so only ReadDeviceBlock's requests are compared.
        sim.clearRequests();
        // The 0xEE fill lets the check below prove that bytes past the block were zeroed, not
        // merely left alone.
        std::vector<uint8_t> buffer(wire::kDataBlockCapacity, 0xEE);
        EXPECT_EQ(device->ReadDeviceBlock(buffer.data()), c.expected);

        std::vector<Piece> pieces;
        for (const auto &r : sim.requests()) {
            EXPECT_EQ(r.request, 0x20);
            EXPECT_TRUE(r.in);
            EXPECT_EQ(r.index, 0);
            pieces.emplace_back(r.value, r.length);
        }
        EXPECT_EQ(pieces, c.pieces);
        if (c.expected > 0) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.expected, block.begin()));
            EXPECT_TRUE(std::all_of(buffer.begin() + c.expected, buffer.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST_F(DataBlockTest, ClosedDeviceGivesNoBlock)
{
    Present();
    auto device = Make();
    std::vector<uint8_t> buffer(wire::kDataBlockCapacity, 0xEE);
    // A device that was made but never opened returns 0 and still zeroes the whole buffer.
    EXPECT_EQ(device->ReadDeviceBlock(buffer.data()), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(DataBlockTest, ReadsTheBlockTheControllerBuilt)
{
    SimController &sim = Present();
    sim::DataBlockContents contents;
    contents.tables = {{{5, 3}, {300, 3}}, {}, {{520, 700}}};
    const std::vector<uint8_t> block = sim::BuildDataBlock(contents);
    sim.setDataBlock(block);
    auto device = Open();
    std::vector<uint8_t> buffer(wire::kDataBlockCapacity);
    // The block built from the tables is read back whole, so the returned size must equal the
    // built block's size.
    ASSERT_EQ(device->ReadDeviceBlock(buffer.data()), static_cast<int>(block.size()));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
}

}  // namespace data_block_test
}  // namespace kestrio::test
