/*
 * Tests how a camera's stored data block is decoded. The block holds a header with stream end L,
 * tag '2' and payload size P, then a bzip2-compressed payload of dead-pixel tables, then a 32-byte
 * serial trailer at offset L. Payloads are written byte by byte with Bytes, framed by
 * AssembleDeviceDataBlock (sometimes with altered parts) and loaded into a DeviceData through
 * Decoded. Later tests cover the state a loaded DeviceData keeps: clamping each table to a frame,
 * choosing the active table from resolution and mode, and clearing. The last tests check the
 * builder's own encoding and a random round trip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "camera/device_data.h"
#include "camera/device_data_builder.h"

namespace kestrio {
namespace device_data_test {

// Number of tables the reference model expects. A payload must announce exactly this many, or
// every table is dropped (see TableCountIsTheModels).
constexpr unsigned kReferenceTables = 3;

// Payload bytes written out by hand, independent of the encoder.
class Bytes {
public:
    // Only the low 8 bits of v survive the cast, so callers pass values below 256.
    Bytes &u8(unsigned v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Little-endian, low byte first: 0x0102 becomes the bytes 02 01.
    Bytes &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    // Also little-endian, low half first, so u32(3) gives 03 00 00 00.
    Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // One run: the y bytes come first, then the x bytes.
    Bytes &run(unsigned xHigh, unsigned yHigh, const std::vector<uint8_t> &yLow, const std::vector<uint8_t> &xLow)
    {
        // The run's entry count n is taken from yLow alone, and then n y bytes and the xLow bytes
        // follow. Each decoded coordinate is its high byte times 255 plus its low byte.
        u8(xHigh).u8(yHigh).u16(static_cast<unsigned>(yLow.size()));
        bytes_.insert(bytes_.end(), yLow.begin(), yLow.end());
        bytes_.insert(bytes_.end(), xLow.begin(), xLow.end());
        return *this;
    }
    const std::vector<uint8_t> &get() const { return bytes_; }

private:
    // Bytes in write order, uncompressed.
    std::vector<uint8_t> bytes_;
};

// The payload's tag and table count.
Bytes PayloadHeader(unsigned tables = kReferenceTables)
{
    Bytes b;
    // The tag byte '2' and a u16 table count make a 3-byte header; each table then follows as a
    // u32 count and its runs.
    b.u8('2').u16(tables);
    return b;
}

DeviceDataBlockParts PartsFor(const std::vector<uint8_t> &payload)
{
    DeviceDataBlockParts parts;
    // P is taken from the uncompressed bytes, so a test that later alters the stream or P builds
    // an inconsistent block.
    parts.stream = CompressBzip2(payload);
    parts.payloadSize = static_cast<uint32_t>(payload.size());
    return parts;
}

std::vector<uint8_t> BlockFor(const std::vector<uint8_t> &payload)
{
    // Default parts, which DecodesSerialAndAllTablesSorted shows carry kSampleSerialTrailer as the
    // trailer.
    return AssembleDeviceDataBlock(PartsFor(payload));
}

// Three tables of one, zero and two entries, with the serial.
std::vector<uint8_t> GoodPayload()
{
    // Table 0 decodes to (9,7). Table 2's run has both high parts 1, so it decodes to (255+3,
    // 255+1) = (258,256) and (259,257).
    return PayloadHeader()
        .u32(1).run(0, 0, {7}, {9})
        .u32(0)
        .u32(2).run(1, 1, {1, 2}, {3, 4})
        .get();
}

// Wraps a DeviceData that loads at construction; since a DeviceData takes only its first Load,
// each Decoded reflects exactly one block.
struct Decoded {
    // Hands only the first length bytes to Load, so a test can shorten the read without resizing
    // the block; tables sets the model's table count.
    explicit Decoded(const std::vector<uint8_t> &block, size_t length, unsigned tables = kReferenceTables)
        : data(tables)
    {
        data.Load(block.data(), length);
    }
    explicit Decoded(const std::vector<uint8_t> &block) : Decoded(block, block.size()) {}
    std::vector<TDeadpos> table(unsigned t) const
    {
        // A count of -1 marks a table that is absent or dropped, and 0 marks an empty one; both
        // give an empty vector here.
        const int count = data.deadposCount(t);
        if (count <= 0)
            return {};
        // Copies the entries, so a test keeps a snapshot that later clamps or clears cannot
        // change.
        return std::vector<TDeadpos>(data.deadpos(t), data.deadpos(t) + count);
    }
    bool noTables() const
    {
        // True only when every one of the model's tables reports -1, the state after a rejected
        // payload or a clear; a single empty table (count 0) makes it false.
        for (unsigned t = 0; t < data.tableCount(); t++)
            if (data.deadposCount(t) != -1)
                return false;
        return true;
    }
    DeviceData data;
};

std::string Points(const std::vector<TDeadpos> &entries)
{
    std::string text;
    for (const TDeadpos &p : entries)
        text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return text;
}

TEST(DeviceData, RunCoordinatesUse255AsTheHighMultiplier)
{
    struct Case {
        unsigned xHigh, xLow, yHigh, yLow;
        int32_t x, y;
    };
    // The expected value is x = xHigh * 255 + xLow: e.g. 3 * 255 + 254 = 1019 and 2 * 255 + 200 =
    // 710, and the top case 255 * 255 + 255 gives 65280.
    const Case kCases[] = {
        {0, 0, 0, 0, 0, 0},       {1, 0, 0, 3, 255, 3},       {2, 10, 0, 0, 520, 0},
        {0, 5, 1, 0, 5, 255},     {3, 254, 2, 200, 1019, 710}, {255, 255, 255, 255, 65280, 65280},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "x " << c.xHigh << "/" << c.xLow << " y " << c.yHigh << "/" << c.yLow);
        // Tables 1 and 2 are empty, so only the run under test shapes the result.
        const auto payload = PayloadHeader()
                                 .u32(1).run(c.xHigh, c.yHigh, {static_cast<uint8_t>(c.yLow)},
                                             {static_cast<uint8_t>(c.xLow)})
                                 .u32(0).u32(0).get();
        Decoded d(BlockFor(payload));
        ASSERT_EQ(d.data.deadposCount(0), 1);
        EXPECT_EQ(d.table(0)[0].x, c.x);
        EXPECT_EQ(d.table(0)[0].y, c.y);
        EXPECT_EQ(d.table(0)[0].enabled, 0);  // nothing is enabled before clamping
        EXPECT_EQ(d.data.deadposCount(1), 0);
        EXPECT_EQ(d.data.deadposCount(2), 0);
    }
}

TEST(DeviceData, DecodesSerialAndAllTablesSorted)
{
    Decoded d(BlockFor(GoodPayload()));
    EXPECT_TRUE(d.data.loaded());
    ASSERT_TRUE(d.data.serialValid());
    EXPECT_EQ(std::string(d.data.serialTrailer()), kSampleSerialTrailer);
    // The trailer buffer holds 32 bytes: 31 characters and a terminating NUL.
    EXPECT_EQ(d.data.serialTrailer()[31], '\0');
    EXPECT_EQ(Points(d.table(0)), "(9,7)");
    EXPECT_EQ(d.data.deadposCount(1), 0);
    // An empty table reports count 0 and a null pointer, unlike a dropped table's -1.
    EXPECT_EQ(d.data.deadpos(1), nullptr);
    EXPECT_EQ(Points(d.table(2)), "(258,256)(259,257)");
    EXPECT_EQ(d.data.deadposCount(3), -1);  // past the model's tables
}

TEST(DeviceData, EntriesSortByRowThenColumn)
{
    // (5,3), (1,7), (4,3) in one run each.
    const auto payload = PayloadHeader()
                             .u32(3).run(0, 0, {3, 7, 3}, {5, 1, 4})
                             .u32(0).u32(0).get();
    Decoded d(BlockFor(payload));
    // Ordered by y, then by x within a row: both row-3 entries come before row 7.
    EXPECT_EQ(Points(d.table(0)), "(4,3)(5,3)(1,7)");
    EXPECT_TRUE(lessPOINT({4, 3, 0}, {5, 3, 0}));
    EXPECT_TRUE(lessPOINT({5, 3, 0}, {1, 7, 0}));
    EXPECT_FALSE(lessPOINT({1, 7, 0}, {5, 3, 0}));
    // The ordering is strict: a point is not less than itself.
    EXPECT_FALSE(lessPOINT({4, 3, 0}, {4, 3, 0}));
}

// A block whose compressed part is inconsistent drops every table, also those decoded before
// the fault; the serial trailer stands on its own.
TEST(DeviceData, MalformedCompressedPartDropsAllTables)
{
    // Two well-formed tables. Each case appends a faulty third table or damages the block around
    // them, which shows that tables decoded before the fault are discarded too.
    const auto validTables = PayloadHeader().u32(1).run(0, 0, {7}, {9}).u32(1).run(0, 0, {1}, {2});
    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>()> block;
        bool serial;
    };
    // The serial column separates payload faults, where header and trailer stay readable and the
    // serial is kept, from faults in the block's tag, L or length, which lose the serial as well.
    const Case kCases[] = {
        {"runs 2 + 2 for a count of 3",
         [&] {
             // Counts must match exactly: two runs of two give 4 entries against a count of 3.
             return BlockFor(Bytes(validTables).u32(3).run(0, 0, {1, 2}, {3, 4}).run(0, 0, {5, 6}, {7, 8}).get());
         },
         true},
        {"payload ends inside the last table",
         [&] { return BlockFor(Bytes(validTables).u32(3).run(0, 0, {1, 2}, {3, 4}).get()); }, true},
        {"payload ends inside a run",
         [&] { return BlockFor(Bytes(validTables).u32(3).u8(0).u8(0).u16(3).u8(1).u8(2).get()); }, true},
        {"payload ends before a table's count", [&] { return BlockFor(Bytes(validTables).u16(0).get()); }, true},
        {"table of 2048 entries",
         [&] {
             Bytes b(validTables);
             // 2048 is one more than the largest count that decodes (2047, see
             // RunsExactlyFillingTheCountDecode).
             b.u32(2048).u8(0).u8(0).u16(2048);
             for (int i = 0; i < 2 * 2048; i++)
                 b.u8(i & 0xFF);
             return BlockFor(b.get());
         },
         true},
        {"payload announces 2 tables",
         [&] { return BlockFor(PayloadHeader(2).u32(1).run(0, 0, {7}, {9}).u32(0).get()); }, true},
        {"payload announces 4 tables",
         [&] { return BlockFor(PayloadHeader(4).u32(0).u32(0).u32(0).u32(0).get()); }, true},
        {"payload tag is not '2'",
         [&] {
             auto payload = Bytes(validTables).u32(0).get();
             // Changes the payload tag before compression; the block-level tag in byte 4 stays
             // '2'.
             payload[0] = '1';
             return BlockFor(payload);
         },
         true},
        {"payload of 2 bytes", [&] { return BlockFor({'2', 3}); }, true},
        {"P announces more than the stream holds",
         [&] {
             const auto payload = Bytes(validTables).u32(0).get();
             auto parts = PartsFor(payload);
             // P must equal the decompressed size exactly; one byte too many fails, and so does
             // one too few in the next case.
             parts.payloadSize += 1;
             return AssembleDeviceDataBlock(parts);
         },
         true},
        {"P announces less than the stream holds",
         [&] {
             const auto payload = Bytes(validTables).u32(0).get();
             auto parts = PartsFor(payload);
             parts.payloadSize -= 1;
             return AssembleDeviceDataBlock(parts);
         },
         true},
        {"P above 131072",
         [&] {
             std::vector<uint8_t> payload = Bytes(validTables).u32(0).get();
             // Zero padding leaves the tables themselves intact, so only the size of 131073
             // triggers the failure.
             payload.resize(131073, 0);
             return BlockFor(payload);
         },
         true},
        {"corrupted bzip2 stream",
         [&] {
             auto parts = PartsFor(Bytes(validTables).u32(0).get());
             // Flips bits in a byte in the middle of the compressed data.
             parts.stream[parts.stream.size() / 2] ^= 0x55;
             return AssembleDeviceDataBlock(parts);
         },
         true},
        {"no bzip2 stream at all",
         [&] {
             auto parts = PartsFor(Bytes(validTables).u32(0).get());
             std::fill(parts.stream.begin(), parts.stream.end(), 0x42);
             return AssembleDeviceDataBlock(parts);
         },
         true},
        {"empty bzip2 stream",
         [&] {
             auto parts = PartsFor(Bytes(validTables).u32(0).get());
             parts.stream.clear();
             return AssembleDeviceDataBlock(parts);
         },
         true},
        {"block tag is not '2'",
         [&] {
             auto block = BlockFor(Bytes(validTables).u32(0).get());
             // Byte 4 is the block's own tag, right after L in bytes 0 to 3.
             block[4] = '3';
             return block;
         },
         false},
        {"L of 8",
         [&] {
             auto block = BlockFor(Bytes(validTables).u32(0).get());
             // An L of 8 points inside the 9-byte header, before any stream.
             block[0] = 8, block[1] = block[2] = block[3] = 0;
             return block;
         },
         false},
        {"L past the bytes read",
         [&] {
             auto block = BlockFor(Bytes(validTables).u32(0).get());
             // Dropping the 32-byte trailer leaves exactly L bytes; adding one to L's low byte
             // then points one past them.
             block.resize(block.size() - 32);  // no trailer, and L one byte too far
             block[0] = static_cast<uint8_t>(block[0] + 1);
             return block;
         },
         false},
        {"cut inside the stream",
         [&] {
             auto block = BlockFor(Bytes(validTables).u32(0).get());
             // 20 bytes keep the 9-byte header and the first 11 bytes of the stream.
             block.resize(20);
             return block;
         },
         false},
        {"cut inside the header", [&] { return std::vector<uint8_t>{0x40, 0, 0, 0, '2', 1, 0}; }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto block = c.block();
        Decoded d(block);
        // Besides the tables, the active selection is empty after a failed load.
        EXPECT_TRUE(d.noTables());
        EXPECT_EQ(d.data.serialValid(), c.serial);
        EXPECT_EQ(d.data.activeCount(), 0);
    }
}

TEST(DeviceData, RunsExactlyFillingTheCountDecode)
{
    const auto payload = PayloadHeader()
                             .u32(3).run(0, 0, {1, 2}, {3, 4}).run(0, 0, {}, {}).run(1, 0, {5}, {6})
                             .u32(0).u32(2047).u8(0).u8(0).u16(2047);
    Bytes full = payload;
    // Writes 2047 y bytes, then 2047 x bytes, filling the declared run exactly; the byte values
    // themselves do not matter.
    for (int i = 0; i < 2 * 2047; i++)
        full.u8(i % 251);
    Decoded d(BlockFor(full.get()));
    // Sorted by y: rows 1, 2 and 5.
    EXPECT_EQ(Points(d.table(0)), "(3,1)(4,2)(261,5)");
    EXPECT_EQ(d.data.deadposCount(1), 0);
    // 2047 entries are accepted in one table.
    EXPECT_EQ(d.data.deadposCount(2), 2047);
}

TEST(DeviceData, TableCountIsTheModels)
{
    auto fiveTables = PayloadHeader(5);
    for (int t = 0; t < 5; t++)
        fiveTables.u32(1).run(0, 0, {static_cast<uint8_t>(t)}, {static_cast<uint8_t>(10 + t)});
    const auto block = BlockFor(fiveTables.get());
    // The same block is read by models of five and three tables; only the model whose count
    // matches the payload's decodes it.
    Decoded five(block, block.size(), 5);
    ASSERT_EQ(five.data.tableCount(), 5u);
    for (unsigned t = 0; t < 5; t++)
        EXPECT_EQ(Points(five.table(t)), "(" + std::to_string(10 + t) + "," + std::to_string(t) + ")");
    Decoded three(block, block.size(), 3);
    // A mismatched table count drops every table, but the trailer is still checked and kept.
    EXPECT_TRUE(three.noTables());
    EXPECT_TRUE(three.data.serialValid());
}

TEST(DeviceData, SerialTrailerValidation)
{
    struct Case {
        std::string trailer;  // 31 characters; the NUL follows
        bool valid;
    };
    // The layout is "KX", twelve digits read as YYMMDDhhmmss, then 17 upper-case hexadecimal
    // digits, 31 characters in all. Years 11 and 38 pass here while 10 and 39 fail; month 0 or 13,
    // day 0 or 32, hour 24, minute 60 and second 60 all fail.
    const Case kCases[] = {
        {"KX250314093015" "0123456789ABCDEF0", true},
        {"KX110101000000" "00000000000000000", true},
        {"KX381231235959" "FFFFFFFFFFFFFFFFF", true},
        {"KX100314093015" "0123456789ABCDEF0", false},  // year 10
        {"KX390314093015" "0123456789ABCDEF0", false},
        {"KX250014093015" "0123456789ABCDEF0", false},  // month 0
        {"KX251314093015" "0123456789ABCDEF0", false},
        {"KX250300093015" "0123456789ABCDEF0", false},  // day 0
        {"KX250332093015" "0123456789ABCDEF0", false},
        {"KX250314243015" "0123456789ABCDEF0", false},  // hour 24
        {"KX250314096015" "0123456789ABCDEF0", false},
        {"KX250314093060" "0123456789ABCDEF0", false},
        {"KX25031409301A" "0123456789ABCDEF0", false},  // a date character that is no digit
        {"KX2503 4093015" "0123456789ABCDEF0", false},
        {"KX250314093015" "0123456789abcdef0", false},  // lower-case hexadecimal
        {"KX250314093015" "0123456789ABCDEFG", false},
        {"KY250314093015" "0123456789ABCDEF0", false},
        {"kX250314093015" "0123456789ABCDEF0", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.trailer);
        auto parts = PartsFor(GoodPayload());
        // Only the trailer changes; the payload stays GoodPayload.
        parts.trailer = c.trailer;
        Decoded d(AssembleDeviceDataBlock(parts));
        EXPECT_EQ(d.data.serialValid(), c.valid);
        if (c.valid)
            EXPECT_EQ(std::memcmp(d.data.serialTrailer(), (c.trailer + '\0').c_str(), 32), 0);
        else
            EXPECT_EQ(d.data.serialTrailer()[0], '\0');
        // A bad trailer never costs the tables.
        EXPECT_EQ(d.data.deadposCount(2), 2);
    }
}

TEST(DeviceData, TrailerMustBeWholeAndTerminated)
{
    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>(DeviceDataBlockParts)> block;
        std::function<size_t(size_t)> length;  // bytes handed over, from the block's size
    };
    const Case kCases[] = {
        {"no trailer", [](DeviceDataBlockParts p) { p.withTrailer = false; return AssembleDeviceDataBlock(p); },
         [](size_t size) { return size; }},
        {"trailer cut by one byte", [](DeviceDataBlockParts p) { return AssembleDeviceDataBlock(p); },
         [](size_t size) { return size - 1; }},
        {"byte 31 not NUL",
         [](DeviceDataBlockParts p) {
             auto block = AssembleDeviceDataBlock(p);
             block.back() = 'A';
             return block;
         },
         [](size_t size) { return size; }},
        // L = 8170: the read stops at 8192, ten bytes into the trailer.
        {"L + 32 beyond the capacity",
         [](DeviceDataBlockParts p) {
             // L = 9 + padding + stream size, so this padding sets L to 8170.
             p.padding = static_cast<uint32_t>(8170 - 9 - p.stream.size());
             auto block = AssembleDeviceDataBlock(p);
             block.resize(8192);
             return block;
         },
         [](size_t size) { return size; }},
        // The trailer is whole in the bytes handed over, but lies past what the camera holds.
        {"L + 32 = 8193",
         [](DeviceDataBlockParts p) {
             // Here L = 8161, so the trailer's last byte would sit at offset 8192, one past the
             // 8192 bytes the camera holds.
             p.padding = static_cast<uint32_t>(8161 - 9 - p.stream.size());
             return AssembleDeviceDataBlock(p);
         },
         [](size_t size) { return size; }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto block = c.block(PartsFor(GoodPayload()));
        Decoded d(block, c.length(block.size()));
        EXPECT_FALSE(d.data.serialValid());
        // The sentinel content shows that ProductionDate writes nothing when the serial is
        // invalid.
        char date[10] = "xxxxxxxxx";
        EXPECT_FALSE(d.data.ProductionDate(date));
        EXPECT_STREQ(date, "xxxxxxxxx");
        // Trailer faults never cost the tables.
        EXPECT_EQ(Points(d.table(2)), "(258,256)(259,257)");
    }

    // The largest block whose trailer fits: L = 8160.
    auto parts = PartsFor(GoodPayload());
    // L = 8160 gives L + 32 = 8192, exactly the capacity.
    parts.padding = static_cast<uint32_t>(8160 - 9 - parts.stream.size());
    const auto block = AssembleDeviceDataBlock(parts);
    ASSERT_EQ(block.size(), 8192u);
    EXPECT_TRUE(Decoded(block).data.serialValid());
}

TEST(DeviceData, ProductionDateIsTerminatedAfterSixDigits)
{
    Decoded d(BlockFor(GoodPayload()));
    char date[10];
    std::memset(date, 'x', sizeof date);
    ASSERT_TRUE(d.data.ProductionDate(date));
    // The six date digits follow "KX" in the sample trailer, and a NUL is written at index 6.
    EXPECT_STREQ(date, "250314");
    // Bytes 7 to 9 are untouched, so exactly seven bytes are written.
    EXPECT_EQ(std::string(date + 7, 3), "xxx");
}

TEST(DeviceData, LoadsOnlyOnce)
{
    const auto good = BlockFor(GoodPayload());
    // A failed read (nothing returned) is not retried.
    DeviceData failed(kReferenceTables);
    EXPECT_FALSE(failed.loaded());
    // Even an empty read counts as the load, so loaded() turns true.
    failed.Load(nullptr, 0);
    EXPECT_TRUE(failed.loaded());
    // Ignored, because the earlier empty Load already counted as the load.
    failed.Load(good.data(), good.size());
    EXPECT_FALSE(failed.serialValid());
    EXPECT_EQ(failed.deadposCount(0), -1);

    // A loaded block is not replaced.
    DeviceData loaded(kReferenceTables);
    loaded.Load(good.data(), good.size());
    const auto other = BlockFor(PayloadHeader().u32(0).u32(0).u32(0).get());
    loaded.Load(other.data(), other.size());
    // The first block's one-entry table 0 remains; the second block's table 0 was empty.
    EXPECT_EQ(loaded.deadposCount(0), 1);
}

TEST(DeviceData, ClearingDropsTablesButKeepsTheSerial)
{
    Decoded d(BlockFor(GoodPayload()));
    // Resolution 1 with mode 1 maps to table 2, which holds two entries in GoodPayload.
    d.data.SelectActiveTable(1, 1, 1000, 1000);
    ASSERT_EQ(d.data.activeCount(), 2);
    d.data.ClearDeadposTables();
    EXPECT_TRUE(d.noTables());
    // The per-table clamp flags are reset as well.
    EXPECT_FALSE(d.data.clamped(2));
    EXPECT_EQ(d.data.activeCount(), 0);
    EXPECT_EQ(d.data.activeTable(), nullptr);
    EXPECT_TRUE(d.data.serialValid());
}

// Frame 100 x 80: an entry is corrected only with 2 <= x <= 97 and 2 <= y <= 77; one on the
// border stays where it is, disabled; one outside the frame is gone.
TEST(DeviceData, ClampKeepsBorderEntriesDisabledAndDropsOutsideOnes)
{
    constexpr uint32_t kWidth = 100, kHeight = 80;
    struct Case {
        int32_t x, y;
        int enabled;  // -1: dropped
    };
    const Case kCases[] = {
        {2, 2, 1},   {97, 77, 1}, {50, 40, 1},  {1, 40, 0},   {0, 40, 0},  {98, 40, 0}, {99, 40, 0},
        {50, 1, 0},  {50, 78, 0}, {50, 79, 0},  {100, 40, -1}, {50, 80, -1}, {300, 2, -1}, {99, 79, 0},
    };
    Bytes payload = PayloadHeader();
    payload.u32(static_cast<uint32_t>(std::size(kCases)));
    // Each coordinate is split as value / 255 and value % 255, the inverse of high * 255 + low;
    // e.g. 300 gives high 1 and low 45.
    for (const auto &c : kCases)
        payload.run(static_cast<unsigned>(c.x) / 255, static_cast<unsigned>(c.y) / 255,
                    {static_cast<uint8_t>(c.y % 255)}, {static_cast<uint8_t>(c.x % 255)});
    // Tables 1 and 2 stay empty, so only table 0 is clamped.
    payload.u32(0).u32(0);
    Decoded d(BlockFor(payload.get()));
    ASSERT_EQ(d.data.deadposCount(0), static_cast<int>(std::size(kCases)));

    d.data.ClampDeadposTable(0, kWidth, kHeight);
    EXPECT_TRUE(d.data.clamped(0));
    const auto clamped = d.table(0);
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << "," << c.y << ")");
        const auto found = std::find_if(clamped.begin(), clamped.end(),
                                         [&](const TDeadpos &p) { return p.x == c.x && p.y == c.y; });
        if (c.enabled < 0) {
            EXPECT_EQ(found, clamped.end());
        } else {
            ASSERT_NE(found, clamped.end());
            EXPECT_EQ(found->enabled, c.enabled);
        }
    }
    // That is 14 cases minus the 3 outside the frame.
    EXPECT_EQ(clamped.size(), 11u);
    // Clamping keeps the y-then-x order.
    EXPECT_TRUE(std::is_sorted(clamped.begin(), clamped.end(), lessPOINT));

    // Once per load: a second clamp to a smaller frame changes nothing.
    d.data.ClampDeadposTable(0, 10, 10);
    EXPECT_EQ(Points(d.table(0)), Points(clamped));
}

TEST(DeviceData, TableIndexPerResolutionAndMode)
{
    struct Case {
        int resolution, mode, table;
    };
    const Case kCases[] = {
        {0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 2}, {1, 7, 2}, {2, 0, 3}, {2, -1, 4}, {-1, 0, -1},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(DeadposTableIndex(c.resolution, c.mode), c.table) << c.resolution << "/" << c.mode;
}

TEST(DeviceData, TableIndexOfEachRule)
{
    // A model without bin/skip modes keeps one table per resolution, whatever mode it is given.
    const DeviceData byMode(5), byResolution(3, false);
    struct Case {
        int resolution, mode, byMode, byResolution;
    };
    // byResolution maps resolution r to table r whatever the mode, while byMode agrees with
    // DeadposTableIndex.
    const Case kCases[] = {{0, 1, 0, 0}, {1, 0, 1, 1}, {1, 1, 2, 1}, {2, 0, 3, 2}, {2, 1, 4, 2}, {-1, 0, -1, -1}};
    for (const auto &c : kCases) {
        EXPECT_EQ(byMode.TableIndex(c.resolution, c.mode), c.byMode) << c.resolution << "/" << c.mode;
        EXPECT_EQ(byResolution.TableIndex(c.resolution, c.mode), c.byResolution) << c.resolution << "/" << c.mode;
    }
}

TEST(DeviceData, ActiveTableFollowsResolutionAndMode)
{
    // Table t holds t + 1 entries at (10 + i, 10).
    Bytes payload = PayloadHeader();
    for (unsigned t = 0; t < kReferenceTables; t++) {
        payload.u32(t + 1);
        for (unsigned i = 0; i <= t; i++)
            payload.run(0, 0, {10}, {static_cast<uint8_t>(10 + i)});
    }
    Decoded d(BlockFor(payload.get()));
    struct Case {
        int resolution, mode, count;
    };
    // The reference model has three tables: a second reduced resolution has none.
    const Case kCases[] = {{0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {2, 0, 0}, {2, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.resolution << "/" << c.mode);
        // Each call replaces the previous selection; an index past the model's three tables leaves
        // nothing active.
        d.data.SelectActiveTable(c.resolution, c.mode, 640, 480);
        EXPECT_EQ(d.data.activeCount(), c.count);
        if (c.count == 0) {
            EXPECT_EQ(d.data.activeTable(), nullptr);
        } else {
            ASSERT_NE(d.data.activeTable(), nullptr);
            // The entries sit at x = 10 + i, so the last one is at 10 + count - 1.
            EXPECT_EQ(d.data.activeTable()[c.count - 1].x, 10 + c.count - 1);
            EXPECT_EQ(d.data.activeTable()[0].enabled, 1);  // clamped on selection
        }
    }

    // Without a block there is nothing to correct with.
    DeviceData none(kReferenceTables);
    none.Load(nullptr, 0);
    // With no block loaded, the selection finds no table.
    none.SelectActiveTable(0, 0, 640, 480);
    EXPECT_EQ(none.activeCount(), 0);
    EXPECT_EQ(none.activeTable(), nullptr);
}

TEST(DeviceDataBuilder, PayloadBytes)
{
    // (520, 3) and (521, 4) share their high parts; (255, 0) starts a run; then an empty table.
    const auto payload = EncodeDeadposPayload({{{520, 3}, {521, 4}, {255, 0}}, {}});
    const std::vector<uint8_t> expected = {
        '2', 2, 0,                     // tag, two tables
        3, 0, 0, 0,                    // three entries
        2, 0, 2, 0, 3, 4, 10, 11,      // xHigh 2, yHigh 0, n 2, y 3 4, x 10 11
        1, 0, 1, 0, 0, 0,              // xHigh 1, yHigh 0, n 1, y 0, x 0
        0, 0, 0, 0,                    // an empty table
    };
    // Points are encoded in the order given, not sorted: (255,0) is written last although its row
    // is lower.
    EXPECT_EQ(payload, expected);
}

TEST(DeviceDataBuilder, BlockLayout)
{
    const auto block = BuildDeviceDataBlock({{{9, 7}}, {}, {}});
    ASSERT_GT(block.size(), 9u + 32u);
    // L, little-endian in bytes 0 to 3, marks where the stream ends and the trailer begins.
    const uint32_t streamEnd = block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24;
    EXPECT_EQ(streamEnd + 32, block.size());
    EXPECT_EQ(block[4], '2');
    const uint32_t payloadSize = block[5] | block[6] << 8 | block[7] << 16 | block[8] << 24;
    // P = 3 header bytes + 3 table counts of 4 bytes + one run of a 4-byte head and 2 coordinate
    // bytes = 21.
    EXPECT_EQ(payloadSize, 3u + 3 * 4 + 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(block.data() + streamEnd)), kSampleSerialTrailer);
    EXPECT_EQ(block[9], 'B');  // bzip2 streams start with "BZh"
    EXPECT_EQ(block[10], 'Z');
}

// Full tables of random pixels come back as the same sets, sorted.
TEST(DeviceDataBuilder, RandomTablesRoundTrip)
{
    // A fixed seed gives the same tables on every run.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<uint32_t> coordinate(0, 4000);
    std::vector<std::vector<DeadPixel>> tables(kReferenceTables);
    // As many as fit a block of 8192 bytes.
    for (auto &table : tables)
        for (int i = 0; i < 600; i++)
            table.push_back({coordinate(random), coordinate(random)});
    const auto block = BuildDeviceDataBlock(tables);
    // The block must fit the 8192 bytes the camera holds.
    ASSERT_LE(block.size(), 8192u);
    Decoded d(block);
    for (unsigned t = 0; t < kReferenceTables; t++) {
        std::vector<std::pair<int32_t, int32_t>> expected, decoded;
        for (const auto &p : tables[t])
            expected.emplace_back(p.y, p.x);  // row-major: y first
        std::sort(expected.begin(), expected.end());
        for (const auto &p : d.table(t))
            decoded.emplace_back(p.y, p.x);
        // Compared as sorted lists, so every point, repeats included, must come back exactly.
        EXPECT_EQ(decoded, expected) << "table " << t;
    }
}

}  // namespace device_data_test
}  // namespace kestrio
