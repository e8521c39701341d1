// What each CCD model's board sees of a whole open and the stop after it, in order, as data: the
// open's self-check and idle cycle, the register table framed by the FPGA writes on the boards
// that have one, the trigger count of the triggered board, the default exposure and gain, and
// streaming last.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/ambrel01.h"
#include "drivers/ccd/pal.h"
#include "drivers/ccd/wyrdane01.h"
#include "drivers/ccd/wyrdane06.h"
#include "drivers/ccd/wyrdane07.h"
#include "drivers/ccd/wyrdane10.h"
#include "drivers/ccd/wyrdane15.h"

namespace kestrio::test {
namespace ccd_open_sequence_test {

using drivers::FamilyDriver;

// One thing the board saw.
enum class Kind : char {
    SelfCheck = 'C',
    State = 'S',
    ShortTg = 't',
    LongTg = 'T',
    Fpga = 'F',
    DmaClear = 'D',
    BlockRead = 'B',
    Ping = 'P',
    Table = 'M',  // in a golden sequence: the model's register table as the runner must send it
    Other = '?',
};

struct Seen {
    Kind kind;
    uint32_t a = 0, b = 0;  // register and value; the state; the request code of another one
    bool operator==(const Seen &o) const { return kind == o.kind && a == o.a && b == o.b; }
};

void PrintTo(const Seen &s, std::ostream *out)
{
    *out << static_cast<char>(s.kind) << "(0x" << std::hex << s.a << ", 0x" << s.b << std::dec << ")";
}

constexpr Seen C{Kind::SelfCheck};
constexpr Seen M{Kind::Table};
constexpr Seen B{Kind::BlockRead};
constexpr Seen P{Kind::Ping};
constexpr Seen S(uint32_t state) { return {Kind::State, state, 0}; }
constexpr Seen T(uint32_t reg, uint32_t value) { return {Kind::LongTg, reg, value}; }
constexpr Seen t(uint32_t reg, uint32_t value) { return {Kind::ShortTg, reg, value}; }
constexpr Seen F(uint32_t reg, uint32_t value) { return {Kind::Fpga, reg, value}; }

// The table's writes as the board must get them at a speed: pauses left out, the speed entry as
// register 0x30 (1 at speed 0, 0 at speed 1), every other entry's register and value, in the
// model's one form.
std::vector<Seen> TableWrites(const ccd::CcdInitTable &table, bool longForm, uint16_t speed)
{
    std::vector<Seen> writes;
    for (size_t i = 0; i < table.count; i++) {
        const ccd::CcdInitEntry &e = table.Entry(i);
        if (e.key == ccd::kInitPauseKey)
            continue;
        const uint32_t reg = e.key == table.speedKey ? 0x30u : (table.registerIsLowByte ? e.key & 0xFFu : e.key);
        const uint32_t value = e.key == table.speedKey ? (speed == 1 ? 0u : 1u) : e.value;
        writes.push_back(longForm ? T(reg, value) : t(reg, value));
    }
    return writes;
}

class CcdOpenSequence;

struct OpenCase {
    const char *model;
    FamilyDriver &(CcdOpenSequence::*make)(sim::CcdCamera &board, const ModelRecord &record);
    ModelRecord record;
    const ccd::CcdInitTable &table;
    bool longForm;
    std::vector<Seen> golden;
    std::vector<Seen> stop;
};

ModelRecord Record(const char *name, uint32_t flags, uint32_t width, uint32_t height)
{
    ModelRecord record{};
    record.name = name;
    record.flags = flags;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {width, height};
    return record;
}

class CcdOpenSequence : public DeviceTest {
public:
    // The model's device object on a fresh board, at speed 1 in video mode.
    template <class CommUsbMODEL, sim::CcdCamera (*Board)()>
    FamilyDriver &Make(sim::CcdCamera &board, const ModelRecord &record)
    {
        board = Board();
        return MakeDevice<CommUsbMODEL>(record, board.controller, 1, 0);
    }

protected:
    // The board's requests since it was presented, the generator's writes decoded.
    std::vector<Seen> SeenByTheBoard(const sim::CcdCamera &board)
    {
        const std::vector<sim::TgWrite> decoded = board.timingGenerator->writes();
        size_t next = 0;
        std::vector<Seen> seen;
        for (const sim::RequestRecord &r : camera_->requests()) {
            if (r.result < 0)
                seen.push_back({Kind::Other, r.request, static_cast<uint32_t>(r.result)});
            else if (r.request == wire::kSelfCheck)
                seen.push_back(C);
            else if (!r.in && r.request == wire::kSetDeviceState)
                seen.push_back(S(r.value));
            else if (!r.in && r.request == wire::kCcdTgWrite && next < decoded.size()) {
                const sim::TgWrite &w = decoded[next++];
                seen.push_back(w.longForm ? T(w.reg, w.value) : t(w.reg, w.value));
            } else if (r.in && r.request == wire::kFpgaWrite)
                seen.push_back(F(r.plainIndex, r.plainValue));
            else if (r.request == wire::kDmaClear)
                seen.push_back({Kind::DmaClear});
            else if (r.in && r.request == wire::kPing)
                seen.push_back({Kind::Ping});
            else if (r.in && r.request == wire::kBlockRead)
                seen.push_back({Kind::BlockRead});
            else
                seen.push_back({Kind::Other, r.request, 0});
        }
        return seen;
    }
};

// The open: self-check, idle cycle, the factory block (its length, then the block). Then the
// table, framed on the FPGA boards by run 0 before it and the window (FPGA registers 0..7), the
// latch pulse (9) and the run value (8) after it; the triggered board's free run (10, after a 0).
// The default exposure is written twice, as the automatic exposure is on: once when it is
// armed, once after (the frame-length registers 0 and 1 latched each time on the FPGA boards);
// then the gain of 100 %, and streaming last. The stop: the triggered board's count of 0, the
// generator's stop value, the stopped state and a ping.
TEST_F(CcdOpenSequence, EachModelsWholeOpenAsTheBoardSeesIt)
{
    const std::vector<Seen> kOpen = {C, S(1), S(0), S(1), B, B};
    const std::vector<Seen> kVgaWindow = {F(0, 505), F(1, 0),   F(2, 205), F(3, 845), F(4, 25),
                                          F(5, 505), F(6, 205), F(7, 845), F(9, 1),   F(9, 0)};
    const std::vector<Seen> kPalWindow = {F(0, 314), F(1, 0),   F(2, 212), F(3, 960), F(4, 25),
                                          F(5, 314), F(6, 212), F(7, 960), F(9, 1),   F(9, 0)};
    // 13 ms: no whole frame, 476 lines (register 0x63 from 499).
    const std::vector<Seen> kWyrdane01Exposure = {t(0x62, 0), t(0x63, 0x17000)};
    // 12 ms: 406 lines in the shortest frame of 505.
    const std::vector<Seen> kVgaExposure = {T(0x64, 0x63000), F(0, 505), F(1, 0), F(9, 1), F(9, 0)};
    // 50 ms: 1458 lines in a frame stretched to 1459.
    const std::vector<Seen> kPalExposure = {T(0x64, 0x1000), F(0, 1459), F(1, 0), F(9, 1), F(9, 0)};
    // 110 ms: 2 frames from 4096, 340 lines.
    const std::vector<Seen> kAmbrel01Exposure = {T(0x63, 4098), T(0x64, 0x2A0000)};
    const std::vector<Seen> kStopShort = {t(0x00, 3), S(0), P}, kStopLong = {T(0x00, 3), S(0), P};
    const auto join = [](std::initializer_list<std::vector<Seen>> parts) {
        std::vector<Seen> all;
        for (const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const uint32_t mono = ModelFlagMono, progressive = ModelFlagCcdProgressive, interlaced = ModelFlagCcdInterlaced;
    const OpenCase kCases[] = {
        {"Wyrdane01", &CcdOpenSequence::Make<drivers::CommUsbWyrdane01, sim::MakeWyrdane01Camera>,
         Record("Holvane07    ", progressive | mono, 640, 480), ccd::kWyrdane01InitTable, false,
         join({kOpen, {M}, kWyrdane01Exposure, kWyrdane01Exposure, {t(0x01, 300), S(3)}}), kStopShort},
        {"Wyrdane10", &CcdOpenSequence::Make<drivers::CommUsbWyrdane10, sim::MakeWyrdane10Camera>,
         Record("Holvane07    ", progressive | mono, 640, 480), ccd::kWyrdane10InitTable, true,
         join({kOpen, {F(8, 0), M}, kVgaWindow, {F(8, 1)}, kVgaExposure, kVgaExposure, {T(0x05, 224), S(3)}}),
         kStopLong},
        {"Wyrdane15", &CcdOpenSequence::Make<drivers::CommUsbWyrdane15, sim::MakeWyrdane15Camera>,
         Record("Holvane07    ", progressive | mono | ModelFlagTriggerSoftware, 640, 480), ccd::kWyrdane15InitTable,
         true,
         join({kOpen, {F(8, 0), M}, kVgaWindow, {F(8, 1), F(10, 0), F(10, 0xFFFF)}, kVgaExposure, kVgaExposure,
               {T(0x05, 224), S(3)}}),
         join({{F(10, 0), F(10, 0)}, kStopLong})},
        {"Wyrdane06", &CcdOpenSequence::Make<drivers::CommUsbWyrdane06, sim::MakeWyrdane06Camera>,
         Record("Holvane05    ", interlaced, 748, 578), ccd::kPalInitTable, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2)}, kPalExposure, kPalExposure, {T(0x05, 224), S(3)}}),
         kStopLong},
        {"Wyrdane07", &CcdOpenSequence::Make<drivers::CommUsbWyrdane07, sim::MakeWyrdane07Camera>,
         Record("Holvane03    ", interlaced | mono, 748, 578), ccd::kPalInitTable, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2)}, kPalExposure, kPalExposure, {T(0x05, 224), S(3)}}),
         kStopLong},
        {"Ambrel01", &CcdOpenSequence::Make<drivers::CommUsbAmbrel01, sim::MakeAmbrel01Camera>,
         Record("Ambrel01", progressive, 1280, 960), ccd::kAmbrel01InitTable, true,
         join({kOpen, {M}, kAmbrel01Exposure, kAmbrel01Exposure, {T(0x05, 335), S(3)}}), kStopLong},
    };
    for (const OpenCase &c : kCases) {
        SCOPED_TRACE(c.model);
        sim::CcdCamera board;
        FamilyDriver &device = (this->*c.make)(board, c.record);
        ASSERT_TRUE(device.OpenCamera(0));
        std::vector<Seen> expected;
        for (const Seen &s : c.golden) {
            if (s.kind != Kind::Table) {
                expected.push_back(s);
                continue;
            }
            const std::vector<Seen> table = TableWrites(c.table, c.longForm, 1);
            expected.insert(expected.end(), table.begin(), table.end());
        }
        const std::vector<Seen> seen = SeenByTheBoard(board);
        EXPECT_EQ(seen, expected);
        device.StopCamera();
        std::vector<Seen> stop = SeenByTheBoard(board);
        stop.erase(stop.begin(), stop.begin() + static_cast<std::ptrdiff_t>(std::min(seen.size(), stop.size())));
        EXPECT_EQ(stop, c.stop);
    }
}

}  // namespace ccd_open_sequence_test
}  // namespace kestrio::test
