// The board FPGA of the CCD boards: frame length and shutter of an exposure in lines, the
// register table framed by run, window and latch writes, and the trigger-count writes and
// their failures.
#include <cerrno>
#include <memory>
#include <vector>

#include "drivers/ccd/fpga_frame.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_fpga_frame_test {

using ccd::FpgaBoard;
using ccd::TgFormRule;
using ccd::TgWriter;

// The eight braced values reach FPGA registers 0 to 7 in this order when a table is framed, as the
// expected sequence below shows, and 505 is the shortest frame in lines that the cases expect from
// FpgaFrameFor.
constexpr FpgaBoard kVgaBoard{505, {505, 0, 205, 845, 25, 505, 205, 845}, 1};
// On this board the shortest frame is 314 lines: 313 lines of exposure give 314 and 314 give 315.
constexpr FpgaBoard kPalBoard{314, {314, 0, 212, 960, 25, 314, 212, 960}, 2};

// The cases trace frame = the larger of the shortest frame and lines + 1, and shutter = (frame -
// lines) << 12. So 4 lines on the VGA board give 505 and (505 - 4) << 12 = 0x1F5000, and 505 lines
// give 506 and 1 << 12. At 0xFFFFFFFF lines the frame is expected to stay at 0xFFFFFFFF rather
// than wrap to 0, with the shutter still 4096.
TEST(CcdFpgaFrame, FrameLengthAndShutterOfAnExposure)
{
    const struct {
        const char *name;
        const FpgaBoard &board;
        uint32_t lines, frame, shutter;
    } kCases[] = {
        {"VGA, short", kVgaBoard, 4, 505, 0x1F5000},
        {"VGA, one line under the shortest frame", kVgaBoard, 504, 505, 4096},
        {"VGA, the shortest frame", kVgaBoard, 505, 506, 4096},
        {"VGA, past 16 bits", kVgaBoard, 8133415, 8133416, 4096},
        {"VGA, no lines", kVgaBoard, 0, 505, 505u << 12},
        {"PAL, one line under", kPalBoard, 313, 314, 4096},
        {"PAL, the shortest frame", kPalBoard, 314, 315, 4096},
        {"PAL, short", kPalBoard, 5, 314, 309u << 12},
        {"a line count at the 32-bit top", kVgaBoard, 0xFFFFFFFF, 0xFFFFFFFF, 4096},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto frame = ccd::FpgaFrameFor(c.board, c.lines);
        EXPECT_EQ(frame.frameLines, c.frame);
        EXPECT_EQ(frame.shutterValue, c.shutter);
    }
}

struct Sent {
    uint8_t request;
    uint16_t reg;    // FPGA register, or 0x08's decoded register
    uint32_t value;
    bool operator==(const Sent &o) const { return request == o.request && reg == o.reg && value == o.value; }
};

class CcdFpgaFrameTest : public UsbTest {
protected:
    std::unique_ptr<SmallCcd> OpenBoard()
    {
        sim_ = &Present(BoardKind::Ccd, 0x82);
        sim_->setTimingGenerator(generator_);
        auto device = Open<SmallCcd>();
        // Dropping the requests the open itself made lets Sequence start with what the test sends.
        sim_->clearRequests();
        return device;
    }
    // The FPGA writes and timing-generator writes in the order they arrived.
    std::vector<Sent> Sequence()
    {
        std::vector<Sent> out;
        const auto tg = generator_->writes();
        size_t next = 0;
        for (const auto &r : sim_->requests()) {
            // An FPGA write's register and value come straight from the request. A
            // timing-generator request carries no decoded register, so each one that succeeded is
            // paired with the generator's next recorded write, in arrival order. Failed ones are
            // skipped because the generator records nothing for a refused write, and next <
            // tg.size() stops the pairing once the records run out.
            if (r.request == wire::kFpgaWrite)
                out.push_back({r.request, r.index, r.value});
            else if (r.request == wire::kCcdTgWrite && r.result >= 0 && next < tg.size())
                out.push_back({r.request, tg[next].reg, tg[next++].value});
        }
        return out;
    }
    SimController *sim_ = nullptr;
    std::shared_ptr<sim::CcdTimingGenerator> generator_ = std::make_shared<sim::CcdTimingGenerator>();
};

constexpr ccd::CcdInitEntry kTable[] = {{0x10, 1}, {0x30, 0}, {0x11, 1}};

TEST_F(CcdFpgaFrameTest, TheTableFramedByRunWindowAndLatch)
{
    auto device = OpenBoard();
    TgWriter writer(*device, TgFormRule::AlwaysLong);
    // Speed 0 here turns the 0x30 entry's stored 0 into 1 on the wire. Around the table, register
    // 8 goes to 0 first and back to 1 last, the board's eight values follow the table, and
    // register 9 is pulsed 1 then 0 between them.
    EXPECT_TRUE(ccd::RunFpgaFramedTable(*device, writer, ccd::MakeInitTable(kTable, 0x30, false), 0, kVgaBoard));
    const std::vector<Sent> expected = {
        {0x0D, 8, 0},   {0x08, 0x10, 1}, {0x08, 0x30, 1}, {0x08, 0x11, 1}, {0x0D, 0, 505}, {0x0D, 1, 0},
        {0x0D, 2, 205}, {0x0D, 3, 845},  {0x0D, 4, 25},   {0x0D, 5, 505},  {0x0D, 6, 205}, {0x0D, 7, 845},
        {0x0D, 9, 1},   {0x0D, 9, 0},    {0x0D, 8, 1},
    };
    EXPECT_EQ(Sequence(), expected);
    for (const auto &r : sim_->requests())
        if (r.request == wire::kFpgaWrite) {
            // Every FPGA write is expected as a request with the in flag set.
            EXPECT_TRUE(r.in);
        }
}

TEST_F(CcdFpgaFrameTest, AFailedTableWriteLeavesTheBoardHeld)
{
    auto device = OpenBoard();
    TgWriter writer(*device, TgFormRule::AlwaysLong);
    generator_->stallRegister(0x30);
    EXPECT_FALSE(ccd::RunFpgaFramedTable(*device, writer, ccd::MakeInitTable(kTable, 0x30, false), 1, kPalBoard));
    // With register 0x30 stalled, the walk ends after the first table entry. No board values and
    // no latch pulse follow, and register 8 keeps the 0 written first.
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{0x0D, 8, 0}, {0x08, 0x10, 1}}));
    EXPECT_EQ(sim_->fpgaRegisters().at(8), 0);
}

TEST_F(CcdFpgaFrameTest, ExposureWritesShutterFrameLengthAndLatch)
{
    auto device = OpenBoard();
    TgWriter writer(*device, TgFormRule::AlwaysShort);
    // 8133415 lines give a frame of 8133416 = 124 x 65536 + 6952. Register 0 takes the low 16 bits
    // and register 1 the rest; they come after the shutter value 1 << 12 goes to timing-generator
    // register 0x64 and before the pulse on register 9.
    ccd::WriteFpgaExposure(*device, writer, kVgaBoard, 8133415);
    EXPECT_EQ(Sequence(),
              (std::vector<Sent>{{0x08, 0x64, 4096}, {0x0D, 0, 6952}, {0x0D, 1, 124}, {0x0D, 9, 1}, {0x0D, 9, 0}}));
    // The shutter goes in the long form whatever the board's form.
    EXPECT_EQ(sim_->requests().front().length, 5);
}

TEST_F(CcdFpgaFrameTest, TriggerCountWritesAndTheirFailures)
{
    auto device = OpenBoard();
    // A count is sent as register 10 set to 0, then set to the count.
    EXPECT_TRUE(ccd::WriteTriggerCount(*device, 3));
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{0x0D, 10, 0}, {0x0D, 10, 3}}));

    struct Case {
        const char *name;
        std::function<void()> fault;
    };
    const Case kCases[] = {
        {"the count refused", [&] { sim_->replyByte(wire::kFpgaWrite, 0, 2); }},
        {"the hold stalled", [&] { sim_->failRequest(wire::kFpgaWrite, -EPIPE, 1); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each fault is armed just before its call. Either one makes the call fail and leaves the
        // FPGA write error in the log, read through a LogTail created for that case.
        c.fault();
        LogTail log;
        EXPECT_FALSE(ccd::WriteTriggerCount(*device, 0xFFFF));
        EXPECT_NE(log.Text().find("kestrio: bFX2WriteFPGA error\n"), std::string::npos);
    }
    // Once the device is closed, the call fails as well.
    device->CloseDevice();
    EXPECT_FALSE(ccd::WriteTriggerCount(*device, 1));
}

}  // namespace ccd_fpga_frame_test
}  // namespace kestrio::test
