// The simulated controller on its own, without libusb: the stream's boundary rule, the faults
// and the data blocks it builds.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "sim_controller.h"
#include "usb/device_ids.h"

namespace kestrio::sim {
namespace sim_controller_test {

class SimControllerTest : public ::testing::Test {
protected:
    SimControllerTest() : sim_(0x16D0, 0x1101) {}

    int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> &data)
    {
        return sim_.control({type, request, value, index, static_cast<uint16_t>(data.size())}, data.data());
    }
    void Stream(uint32_t frameBytes)
    {
        sim_.setFrameBytes(frameBytes);
        std::vector<uint8_t> none;
        ASSERT_EQ(Control(0x40, 0x01, 3, 0x0F, none), 0);
    }
    std::vector<int> Transfers(int count, int length)
    {
        std::vector<int> lengths;
        std::vector<uint8_t> buffer(static_cast<size_t>(length));
        for (int i = 0; i < count; i++)
            lengths.push_back(sim_.bulkIn(0x81, buffer.data(), length));
        return lengths;
    }

    SimController sim_;
};

// The image endpoint's packets (the controller's default is a SuperSpeed one): lengths below
// are counted in them, as a request that ends inside a frame must hold whole packets.
constexpr int kPacket = 1024, kHighSpeedPacket = 512;

TEST_F(SimControllerTest, EveryTransferEndsAtTheFrameEndAtTheLatest)
{
    struct Case {
        uint32_t frameBytes;  // in packets here
        int transferLength;
        std::vector<int> lengths;
    };
    const Case kCases[] = {
        {10, 4, {4, 4, 2, 4, 4, 2}},
        {8, 4, {4, 4, 0, 4, 4, 0}},  // a whole number of transfers: then a zero-length one
        {3, 8, {3, 3, 3}},
    };
    for (const auto &packets : kCases) {
        Case c{packets.frameBytes * kPacket, packets.transferLength * kPacket, {}};
        for (int length : packets.lengths)
            c.lengths.push_back(length * kPacket);
        SimController sim(0x16D0, 0x1101);
        sim.setFrameBytes(c.frameBytes);
        uint8_t state = 0;
        ASSERT_EQ(sim.control({0x40, 0x01, 3, 0x0F, 0}, &state), 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(c.transferLength));
        std::vector<int> lengths;
        for (size_t i = 0; i < c.lengths.size(); i++)
            lengths.push_back(sim.bulkIn(0x81, buffer.data(), c.transferLength));
        EXPECT_EQ(lengths, c.lengths) << c.frameBytes;
    }
}

// A request that would end inside a frame's part with part of a packet fails as babble: the
// packet that did not fit is lost (the next request starts after it) and the request's length
// counts as a violation, once. One that reaches the part's end takes its short end. The packet is
// the port's: 1024 bytes at SuperSpeed, 512 at high speed. A board whose buffers are not whole
// packets ends a transfer with each; whole-packet buffers run on.
TEST_F(SimControllerTest, ARequestEndingInsideAPartHoldsWholePackets)
{
    constexpr int kBabble = -EOVERFLOW;
    constexpr uint32_t kNextFrame = UINT32_MAX;  // the second transfer is another frame's
    struct Case {
        const char *name;
        bool usb3;
        uint32_t boardBuffer;
        uint32_t frameBytes;
        int transferLength;
        std::vector<int> lengths;
        uint32_t secondAt;  // the first frame's offset of the second transfer's first byte
        size_t violations;
    };
    const Case kCases[] = {
        {"a byte more", true, 0, 8292, 4097, {kBabble, 3172, kBabble}, 5120, 1},
        {"a byte fewer", true, 0, 8292, 4095, {kBabble, kBabble, 100}, 4096, 1},
        {"high-speed packets at SuperSpeed", true, 0, 4196, 1536, {kBabble, kBabble, 100}, 2048, 1},
        {"high-speed packets at high speed", false, 0, 4196, 1536, {1536, 1536, 1124, 1536}, 1536, 0},
        {"past the frame's end", true, 0, 100, 4097, {100, 100}, kNextFrame, 0},
        {"board buffers", true, 1000, 2500, 1000, {1000, 1000, 500, 1000}, 1000, 0},
        {"a byte more than a board buffer", true, 1000, 2500, 1001, {1000, 1000, 500, 1000}, 1000, 0},
        {"a byte less than a board buffer", true, 1000, 2500, 999, {kBabble, kBabble, 500, kBabble}, 1000, 1},
        {"whole-packet board buffers", true, 2048, 5000, 3072, {3072, 1928, 3072}, 3072, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        SimController sim(0x16D0, 0x1101, BoardKind::Cmos, c.usb3);
        sim.setFrameBytes(c.frameBytes);
        sim.setBoardBuffer(c.boardBuffer);
        uint8_t state = 0;
        ASSERT_EQ(sim.control({0x40, 0x01, 3, 0x0F, 0}, &state), 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(c.transferLength));
        std::vector<int> lengths;
        for (size_t i = 0; i < c.lengths.size(); i++) {
            lengths.push_back(sim.bulkIn(0x81, buffer.data(), c.transferLength));
            if (i == 1 && lengths.back() > 0 && c.secondAt != kNextFrame) {
                EXPECT_EQ(buffer[0], SimController::FrameByte(0, c.secondAt));
            }
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(sim.violations().size(), c.violations);
    }
}

TEST_F(SimControllerTest, NoDataBeforeStreamingNorOnTheOtherEndpoint)
{
    sim_.setFrameBytes(10 * kPacket);
    EXPECT_EQ(Transfers(1, 4 * kPacket), std::vector<int>{SimCamera::kPending});
    Stream(10 * kPacket);
    std::vector<uint8_t> buffer(4 * kPacket);
    EXPECT_EQ(sim_.bulkIn(0x82, buffer.data(), 4 * kPacket), SimCamera::kPending);
    EXPECT_EQ(Transfers(1, 4 * kPacket), std::vector<int>{4 * kPacket});
}

TEST_F(SimControllerTest, FramesCarryTheirNumberAndOffset)
{
    Stream(6);
    std::vector<uint8_t> buffer(6);
    ASSERT_EQ(sim_.bulkIn(0x81, buffer.data(), 6), 6);
    ASSERT_EQ(sim_.bulkIn(0x81, buffer.data(), 6), 0);
    ASSERT_EQ(sim_.bulkIn(0x81, buffer.data(), 6), 6);
    for (uint32_t o = 0; o < 6; o++)
        EXPECT_EQ(buffer[o], SimController::FrameByte(1, o));
    // Neighbouring offsets and frames differ, so a misplaced chunk shows.
    int same = 0;
    for (uint32_t o = 0; o < 4096; o++)
        same += SimController::FrameByte(0, o) == SimController::FrameByte(1, o);
    EXPECT_LT(same, 64);
}

TEST_F(SimControllerTest, TwoByteSamplesFollowTheirRegisterAtTheNextFrame)
{
    const uint16_t depthRegister = 0x0200;
    sim_.setSampleDepthRegister(depthRegister, 12);
    Stream(4 * kPacket);
    std::vector<uint8_t> buffer(8 * kPacket);
    ASSERT_EQ(sim_.bulkIn(0x81, buffer.data(), 2 * kPacket), 2 * kPacket);
    // Switched mid-frame: the frame in progress keeps its one-byte samples.
    sim_.setSensorRegister(depthRegister, 1);
    EXPECT_EQ(Transfers(2, 2 * kPacket), (std::vector<int>{2 * kPacket, 0}));
    ASSERT_EQ(sim_.bulkIn(0x81, buffer.data(), 8 * kPacket), 8 * kPacket);
    ASSERT_EQ(sim_.bulkIn(0x81, buffer.data(), 8 * kPacket), 0);
    for (uint32_t p = 0; p < 4; p++) {
        const uint16_t sample = static_cast<uint16_t>(buffer[2 * p] | buffer[2 * p + 1] << 8);
        EXPECT_EQ(sample, SimController::FrameSample(1, p, 12)) << p;
        EXPECT_LT(sample, 4096) << p;
        EXPECT_EQ(sample >> 4, SimController::FrameByte(1, p)) << p;
    }
    sim_.setSensorRegister(depthRegister, 0);
    EXPECT_EQ(Transfers(2, 8 * kPacket), (std::vector<int>{4 * kPacket, 4 * kPacket}));
    EXPECT_EQ(SimController::FrameSample(3, 0x1234, 14), (SimController::FrameByte(3, 0x1234) << 6 | 0x34));
}

TEST_F(SimControllerTest, FaultsOfTheStream)
{
    constexpr int k = kPacket;
    Stream(12 * k);
    sim_.shortTransferAt(1);
    // The short transfer ends its frame: the next one starts a new frame.
    EXPECT_EQ(Transfers(4, 4 * k), (std::vector<int>{4 * k, 2 * k, 4 * k, 4 * k}));
    EXPECT_EQ(sim_.frameNumber(), 1u);
    sim_.stall();
    EXPECT_EQ(Transfers(2, 4 * k), (std::vector<int>{-EPIPE, -EPIPE}));
    EXPECT_EQ(sim_.clearHalt(0x01), 0);  // the bare endpoint number clears nothing
    EXPECT_EQ(Transfers(1, 4 * k), std::vector<int>{-EPIPE});
    EXPECT_EQ(sim_.clearHalt(0x81), 0);
    EXPECT_EQ(Transfers(2, 4 * k), (std::vector<int>{4 * k, 0}));
    EXPECT_EQ(sim_.clearedHalts(), (std::vector<uint8_t>{0x01, 0x81}));
    sim_.holdAfter(1);
    EXPECT_EQ(Transfers(2, 4 * k), (std::vector<int>{4 * k, SimCamera::kPending}));
}

TEST_F(SimControllerTest, SelfCheckUnlocksScrambledRequests)
{
    std::vector<uint8_t> reply(1);
    const uint16_t random = 0x4321, mask = wire::WireMask(random);
    EXPECT_EQ(Control(0xC0, 0x0B, 0x0010 ^ mask, 0x301A ^ mask, reply), 1);
    EXPECT_EQ(reply[0], 0);  // refused: the controller has no value to unmask with
    sim_.setSelfCheckPassesOnAttempt(2);
    std::vector<uint8_t> check(2);
    EXPECT_EQ(Control(0xC0, 0x16, random, 0, check), 2);
    EXPECT_EQ(check[0], 0);
    EXPECT_EQ(Control(0xC0, 0x16, random, 0, check), 2);
    EXPECT_EQ(check[0], 8);
    EXPECT_EQ(Control(0xC0, 0x0B, 0x0010 ^ mask, 0x301A ^ mask, reply), 1);
    EXPECT_EQ(reply[0], 8);
    EXPECT_EQ(sim_.sensorRegisters().at(0x301A), 0x0010);
    const auto requests = sim_.requests();
    EXPECT_EQ(requests.back().plainValue, 0x0010);
    EXPECT_EQ(requests.back().plainIndex, 0x301A);
    EXPECT_EQ(requests.back().value, 0x0010 ^ mask);
    sim_.failRequest(0x0B, -EPROTO);
    EXPECT_EQ(Control(0xC0, 0x0B, 0, 0, reply), -EPROTO);
}

// The 16 MP Sony board's request 0x0B: FPGA writes and SPI writes (low page then high page)
// interleaved, a trailing FPGA write included, all under the sensor-write mask of a spread of
// random values: the board takes each write for what it is by its unmasked wIndex.
TEST(SimSpiFpgaBoard, TellsSpiWritesFromFpgaWritesUnderASpreadOfMasks)
{
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x64, 0x0B80}, {0x4000, 1}, {0x5000, 0x0E24}, {0x61, 0x610C}, {0x0A00, 1}, {0x5000, 0x1234}};
    for (uint32_t r = 0; r < 0x10000; r += 163) {
        const uint16_t random = static_cast<uint16_t>(r);
        SimController sim(0x16D0, 0x130A, BoardKind::SonyFx2);
        sim.setSpiFpgaBoard(0x4E0A);
        const auto control = [&](uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
            std::vector<uint8_t> reply(length);
            const int result = sim.control({0xC0, request, value, index, length}, reply.data());
            return std::make_pair(result, reply);
        };
        ASSERT_EQ(control(0x16, random, 0, 2).second[0], 8);
        const uint16_t mask = wire::WireMask(random);
        const auto ack = [&](uint16_t value, uint16_t index) { return control(0x0B, value, index, 1).second[0]; };
        for (const auto &[reg, value] : expected) {
            if (reg < 0x100) {
                ASSERT_EQ(ack(value ^ mask, (0x1000 | (reg & 0xFF)) ^ mask), 8) << random;
                ASSERT_EQ(ack(value ^ mask, (0x1100 | reg >> 8) ^ mask), 8) << random;
            } else {
                ASSERT_EQ(ack(value ^ mask, reg ^ mask), 8) << random;
            }
        }
        ASSERT_EQ(sim.sensorWrites(), expected) << random;
        EXPECT_TRUE(sim.violations().empty()) << random;
        // A low page whose high page never comes is no write of the sensor's.
        ASSERT_EQ(ack(0x0001 ^ mask, 0x1064 ^ mask), 8) << random;
        ASSERT_EQ(ack(0x0001 ^ mask, 0x0A00 ^ mask), 8) << random;
        EXPECT_EQ(sim.takeViolations().size(), 1u) << random;
        // The identification read answers only with the mask and its complement.
        EXPECT_EQ(control(0x0A, mask, static_cast<uint16_t>(~mask), 2),
                  std::make_pair(2, std::vector<uint8_t>{0x4E, 0x0A}));
        EXPECT_LT(control(0x0A, mask, mask, 2).first, 0);
    }
}

// The 12 MP Sony board's request 0x0B: the sensor's SPI writes in the Sony form (one request,
// wIndex the low page with the register's page) among the FPGA's writes to 0x4000 and 0x5000,
// all under the sensor-write mask of a spread of random values, each taken for what it is by
// its unmasked wIndex. A request that is neither (an FPGA register the board lacks, the SPI high
// page) is a violation, not acked.
TEST(SimSpiFpgaBoard, SonyFormTellsSensorWritesFromFpgaWritesByTheirAddress)
{
    struct Write {
        bool spi;
        uint16_t reg, value;
    } const writes[] = {{true, 0x00B, 0x52}, {false, 0x4000, 1}, {true, 0x210, 0x0A}, {false, 0x5000, 0xFFFF},
                        {true, 0x600, 0x07}, {false, 0x2000, 1}, {false, 0x8000, 1080}, {true, 0x001, 0x11}};
    std::vector<std::pair<uint16_t, uint16_t>> expected;
    for (const Write &w : writes)
        expected.emplace_back(w.reg, w.value);
    for (uint32_t r = 0; r < 0x10000; r += 163) {
        const uint16_t random = static_cast<uint16_t>(r);
        SimController sim(0x16D0, 0x133E, BoardKind::SonyFx2);
        sim.setSpiFpgaBoard(0x4C06);
        sim.setSonySpiForm();
        const auto ack = [&](uint16_t value, uint16_t index) {
            uint8_t reply = 0xEE;
            EXPECT_EQ(sim.control({0xC0, 0x0B, value, index, 1}, &reply), 1);
            return reply;
        };
        uint8_t check[2] = {};
        ASSERT_EQ(sim.control({0xC0, 0x16, random, 0, 2}, check), 2);
        const uint16_t fpga = wire::WireMask(random), spi = fpga;
        for (const Write &w : writes) {
            if (w.spi)
                ASSERT_EQ(ack(((w.reg & 0xFF) << 8 | w.value) ^ spi, (0x1000 | w.reg >> 8) ^ spi), 8) << random;
            else
                ASSERT_EQ(ack(w.value ^ fpga, w.reg ^ fpga), 8) << random;
        }
        ASSERT_EQ(sim.sensorWrites(), expected) << random;
        ASSERT_TRUE(sim.violations().empty()) << random;
        EXPECT_EQ(ack(1 ^ fpga, 0x1200 ^ fpga), 0) << random;
        EXPECT_EQ(ack(0x0052 ^ spi, 0x1100 ^ spi), 0) << random;
        EXPECT_EQ(sim.violations().size(), 2u) << random;
        EXPECT_EQ(sim.sensorWrites().size(), expected.size()) << random;
    }
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t> &block, unsigned capacity, int *status)
{
    const uint32_t length = block[0] | block[1] << 8 | block[2] << 16 | uint32_t{block[3]} << 24;
    std::vector<uint8_t> payload(capacity);
    unsigned size = capacity;
    *status = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(payload.data()), &size,
                                         const_cast<char *>(reinterpret_cast<const char *>(block.data() + 9)),
                                         length - 9, 0, 0);
    payload.resize(size);
    return payload;
}

TEST_F(SimControllerTest, DataBlockIsWellFormed)
{
    DataBlockContents contents;
    contents.tables = {{{5, 3}, {300, 3}}, {}, {{520, 700}, {521, 700}}};
    const std::vector<uint8_t> block = BuildDataBlock(contents);
    const uint32_t length = block[0] | block[1] << 8 | block[2] << 16 | uint32_t{block[3]} << 24;
    ASSERT_EQ(block.size(), length + 32);
    EXPECT_EQ(block[4], '2');
    // Payload, worked out by hand: x = xLow + 255 xHigh, y bytes before x bytes.
    const std::vector<uint8_t> kPayload = {
        '2', 3, 0,
        2, 0, 0, 0, /* run */ 0, 0, 1, 0, 3, 5, /* run */ 1, 0, 1, 0, 3, 45,
        0, 0, 0, 0,
        2, 0, 0, 0, /* run */ 2, 2, 2, 0, 190, 190, 10, 11,
    };
    EXPECT_EQ(block[5] | block[6] << 8, static_cast<int>(kPayload.size()));
    int status = 0;
    EXPECT_EQ(Decompress(block, 4096, &status), kPayload);
    EXPECT_EQ(status, BZ_OK);
    const std::string trailer(block.end() - 32, block.end() - 1);
    EXPECT_EQ(trailer, "KX2503140930150123456789ABCDEF0");
    EXPECT_EQ(block.back(), 0);
}

TEST_F(SimControllerTest, DataBlockKnobsMakeTheirFaults)
{
    DataBlockContents contents;
    contents.tables = {{{5, 3}}, {}, {}};

    DataBlockContents corrupt = contents;
    corrupt.corruptStream = true;
    int status = 0;
    Decompress(BuildDataBlock(corrupt), 4096, &status);
    EXPECT_NE(status, BZ_OK);

    DataBlockContents count = contents;
    count.announcedTables = 2;
    EXPECT_EQ(Decompress(BuildDataBlock(count), 4096, &status)[1], 2);

    DataBlockContents overshoot = contents;
    overshoot.extraEntriesInLastRun = 1;
    const auto payload = Decompress(BuildDataBlock(overshoot), 4096, &status);
    EXPECT_EQ(payload[3], 1);  // the table holds one entry ...
    EXPECT_EQ(payload[9], 2);  // ... and its run describes two

    DataBlockContents tags = contents;
    tags.blockTag = '3';
    tags.announcedPayloadBytes = 131073;
    tags.withTrailer = false;
    const auto block = BuildDataBlock(tags);
    EXPECT_EQ(block[4], '3');
    EXPECT_EQ(block[5] | block[6] << 8 | block[7] << 16, 131073);
    EXPECT_EQ(block.size(), (block[0] | block[1] << 8) + 0u);
}

// A CCD board whose FPGA frames the read-out and counts triggered frames: what each step of
// FPGA writes lets through, as the transfers that follow it (frames of whole transfers; pending
// when no frame may start).
TEST_F(SimControllerTest, TheCcdFpgaLatchesItsWindowAndCountsTriggeredFrames)
{
    SimController sim(0x16D0, 0x1403, BoardKind::Ccd, false, SimCamera::kEndpointIn2);
    sim.setFrameBytes(1000);
    sim.setFpgaFramed({2, 3, 4, 5, 1});
    sim.setTriggerCounting();
    uint8_t byte = 0;
    ASSERT_EQ(sim.control({0x40, wire::kSetDeviceState, 3, 0x0F, 0}, &byte), 0);
    const auto fpga = [&](uint16_t reg, uint16_t value) {
        uint8_t ack = 0;
        ASSERT_EQ(sim.control({0xC0, wire::kFpgaWrite, value, reg, 1}, &ack), 1);
        ASSERT_EQ(ack, 8);
    };
    const auto window = [&](uint16_t width, uint16_t lines) {
        fpga(2, 10);
        fpga(3, static_cast<uint16_t>(10 + width));
        fpga(4, 5);
        fpga(5, static_cast<uint16_t>(5 + lines));
        for (uint16_t reg : {0, 1, 6, 7})
            fpga(reg, 0);
    };
    const auto latch = [&] {
        fpga(9, 1);
        fpga(9, 0);
    };
    constexpr int P = SimCamera::kPending;
    struct Step {
        const char *name;
        std::function<void()> writes;
        std::vector<int> transfers;  // of 64 bytes each
    };
    const Step kSteps[] = {
        {"running, no window latched", [&] { window(4, 2); fpga(8, 1); }, {P}},
        {"a latch without the pulse's end", [&] { fpga(9, 1); }, {P}},
        {"latched, but the count holds from power-up", [&] { fpga(9, 0); }, {P}},
        {"a count of 2", [&] { fpga(10, 0); fpga(10, 2); }, {8, 8, P, P}},
        {"a count of 0", [&] { fpga(10, 0); }, {P}},
        {"a count of 1 written twice counts once", [&] { fpga(10, 1); fpga(10, 1); }, {8, P}},
        {"the same count again without a 0 first", [&] { fpga(10, 1); }, {P}},
        {"the same count after a 0", [&] { fpga(10, 0); fpga(10, 1); }, {8, P}},
        {"free run", [&] { fpga(10, 0xFFFF); }, {8, 8, 8, 8, 8}},
        {"a new window waits for its latch", [&] { window(6, 3); }, {8}},
        {"latched", [&] { latch(); }, {18, 18}},
        {"held by the run register", [&] { fpga(8, 0); }, {P}},
    };
    std::vector<uint8_t> buffer(64);
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.name);
        step.writes();
        std::vector<int> lengths;
        for (size_t i = 0; i < step.transfers.size(); i++)
            lengths.push_back(sim.bulkIn(SimCamera::kEndpointIn2, buffer.data(), 64));
        EXPECT_EQ(lengths, step.transfers);
    }
    EXPECT_EQ(sim.fpgaLatched().at(3), 16);
}

// A DMA clear drops what the host has not read of the frame in progress.
TEST_F(SimControllerTest, ACcdDmaClearDropsThePartOfAFrameNotRead)
{
    SimController sim(0x16D0, 0x1401, BoardKind::Ccd, false, SimCamera::kEndpointIn2);
    constexpr int k = kHighSpeedPacket;
    sim.setFrameBytes(12 * k);
    uint8_t byte = 0;
    ASSERT_EQ(sim.control({0x40, wire::kSetDeviceState, 3, 0x0F, 0}, &byte), 0);
    std::vector<uint8_t> buffer(4 * k);
    ASSERT_EQ(sim.bulkIn(SimCamera::kEndpointIn2, buffer.data(), 4 * k), 4 * k);
    const uint32_t first = sim.frameNumber();
    ASSERT_EQ(sim.control({0xC0, wire::kDmaClear, 0, 0, 1}, &byte), 1);
    ASSERT_EQ(sim.bulkIn(SimCamera::kEndpointIn2, buffer.data(), 4 * k), 4 * k);
    EXPECT_EQ(sim.frameNumber(), first + 1);
    EXPECT_EQ(buffer[0], SimController::FrameByte(first + 1, 0));
}

}  // namespace sim_controller_test
}  // namespace kestrio::sim
