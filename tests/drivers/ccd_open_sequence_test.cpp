// What each CCD model's board sees of a whole open and the stop after it, in order, as data: the
// open's self-check and idle cycle, the register table framed by the FPGA writes on the boards
// that have one, the trigger count of the triggered board, the default exposure and gain, and
// streaming last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "../table_digest.h"
#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/ambrel01.h"
#include "drivers/ccd/wyrdane01.h"
#include "drivers/ccd/wyrdane06.h"
#include "drivers/ccd/wyrdane07.h"
#include "drivers/ccd/wyrdane10.h"
#include "drivers/ccd/wyrdane08.h"
#include "drivers/ccd/wyrdane09.h"
#include "drivers/ccd/wyrdane11.h"
#include "drivers/ccd/wyrdane12.h"
#include "drivers/ccd/wyrdane13.h"
#include "drivers/ccd/wyrdane14.h"
#include "drivers/ccd/wyrdane15.h"
#include "drivers/ccd/zorvell01.h"
#include "drivers/ccd/zorvell06.h"
#include "drivers/ccd/zorvell12.h"
#include "drivers/ccd/zorvell13.h"
#include "drivers/ccd/zorvell14.h"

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
    Revision = 'R',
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
constexpr Seen R{Kind::Revision};
constexpr Seen S(uint32_t state) { return {Kind::State, state, 0}; }
constexpr Seen T(uint32_t reg, uint32_t value) { return {Kind::LongTg, reg, value}; }
constexpr Seen t(uint32_t reg, uint32_t value) { return {Kind::ShortTg, reg, value}; }
constexpr Seen F(uint32_t reg, uint32_t value) { return {Kind::Fpga, reg, value}; }

class CcdOpenSequence;

// The table's writes as the board must get them at speed 1 (pauses left out, the speed entry
// as register 0x30 := 0, Wyrdane01's registers as their key's low byte): how many, and their
// digest, worked out from the models' published tables. Where a table's text leaves values
// open, the digest takes those writes' values as 0: only the writes listed are whole.
struct TableOnTheWire {
    uint32_t writes;
    uint32_t digest;
    std::vector<uint32_t> published = {};  // empty: every write
    bool Published(uint32_t write) const
    {
        return published.empty() || std::find(published.begin(), published.end(), write) != published.end();
    }
};

std::vector<uint32_t> WritesFrom(std::initializer_list<uint32_t> singles, uint32_t first, uint32_t last)
{
    std::vector<uint32_t> writes(singles);
    for (uint32_t i = first; i <= last; i++)
        writes.push_back(i);
    return writes;
}

struct OpenCase {
    const char *model;
    FamilyDriver &(CcdOpenSequence::*make)(sim::CcdCamera &board, const ModelRecord &record);
    ModelRecord record;
    TableOnTheWire table;
    bool longForm;
    std::vector<Seen> golden;  // the table's writes in place of M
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
    // A board that answers its revision byte.
    template <class CommUsbMODEL, sim::CcdCamera (*Board)(uint8_t), uint8_t Revision>
    FamilyDriver &MakeRevision(sim::CcdCamera &board, const ModelRecord &record)
    {
        board = Board(Revision);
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
            else if (r.in && r.request == wire::kReadStatusByte)
                seen.push_back(R);
            else
                seen.push_back({Kind::Other, r.request, 0});
        }
        return seen;
    }
};

// The open: self-check, idle cycle, the factory block (its length, then the block). Then the
// table, framed on the FPGA boards by run 0 before it and the window (FPGA registers 0..7), the
// latch pulse (9) and the run value (8) after it; the triggered board's free run (10, after a 0).
// The default exposure is written once (on the FPGA boards with the frame-length registers 0
// and 1 and their latch), then the gain of 100 %, and streaming last. The stop: the triggered
// board's count of 0, the generator's stop value, the stopped state and a ping.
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
    // The 1360 x 1024 and 1600 x 1200 FPGA boards' windows; the 576-line PAL board's, from line 26.
    const std::vector<Seen> k1360Window = {F(0, 1054), F(1, 0),   F(2, 474), F(3, 1834), F(4, 30),
                                           F(5, 1054), F(6, 474), F(7, 1834), F(9, 1),   F(9, 0)};
    const std::vector<Seen> k1600Window = {F(0, 1228), F(1, 0),   F(2, 358), F(3, 1958), F(4, 28),
                                           F(5, 1228), F(6, 358), F(7, 1958), F(9, 1),   F(9, 0)};
    const std::vector<Seen> kPal576Window = {F(0, 314), F(1, 0),   F(2, 212), F(3, 960), F(4, 26),
                                             F(5, 314), F(6, 212), F(7, 960), F(9, 1),   F(9, 0)};
    // 62 ms: no whole period, 777 lines (register 0x63 from 791).
    const std::vector<Seen> kZorvell01Exposure = {t(0x62, 0), t(0x63, 0xE000)};
    // 110 ms: 1717 lines in a frame of 1718; 100 ms: 1462 lines in a frame of 1463.
    const std::vector<Seen> k1360Exposure = {T(0x64, 0x1000), F(0, 1718), F(1, 0), F(9, 1), F(9, 0)};
    const std::vector<Seen> k1600Exposure = {T(0x64, 0x1000), F(0, 1463), F(1, 0), F(9, 1), F(9, 0)};
    // The first board's 1600 x 1200 camera asks its revision as the device opens (before the
    // factory block); 100 ms is one period and 262 lines, in the registers of the board's form.
    const std::vector<Seen> kRevisionOpen = {C, S(1), S(0), S(1), R, B, B};
    const auto join = [](std::initializer_list<std::vector<Seen>> parts) {
        std::vector<Seen> all;
        for (const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const uint32_t mono = ModelFlagMono, progressive = ModelFlagCcdProgressive, interlaced = ModelFlagCcdInterlaced;
    const OpenCase kCases[] = {
        {"Wyrdane01", &CcdOpenSequence::Make<drivers::CommUsbWyrdane01, sim::MakeWyrdane01Camera>,
         Record("Holvane07    ", progressive | mono, 640, 480), {166, 0x990BB007}, false,
         join({kOpen, {M}, kWyrdane01Exposure, {t(0x01, 300), S(3)}}), kStopShort},
        {"Wyrdane10", &CcdOpenSequence::Make<drivers::CommUsbWyrdane10, sim::MakeWyrdane10Camera>,
         Record("Holvane07    ", progressive | mono, 640, 480), {365, 0xFEAA9DCC}, true,
         join({kOpen, {F(8, 0), M}, kVgaWindow, {F(8, 1)}, kVgaExposure, {T(0x05, 224), S(3)}}),
         kStopLong},
        {"Wyrdane15", &CcdOpenSequence::Make<drivers::CommUsbWyrdane15, sim::MakeWyrdane15Camera>,
         Record("Holvane07    ", progressive | mono | ModelFlagTriggerSoftware, 640, 480), {365, 0x1032A292}, true,
         join({kOpen, {F(8, 0), M}, kVgaWindow, {F(8, 1), F(10, 0), F(10, 0xFFFF)}, kVgaExposure,
               {T(0x05, 224), S(3)}}),
         join({{F(10, 0), F(10, 0)}, kStopLong})},
        {"Wyrdane06", &CcdOpenSequence::Make<drivers::CommUsbWyrdane06, sim::MakeWyrdane06Camera>,
         Record("Holvane05    ", interlaced, 748, 578), {397, 0x5E83BBE3}, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2)}, kPalExposure, {T(0x05, 224), S(3)}}),
         kStopLong},
        {"Wyrdane07", &CcdOpenSequence::Make<drivers::CommUsbWyrdane07, sim::MakeWyrdane07Camera>,
         Record("Holvane03    ", interlaced | mono, 748, 578), {397, 0x5E83BBE3}, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2)}, kPalExposure, {T(0x05, 224), S(3)}}),
         kStopLong},
        {"Ambrel01", &CcdOpenSequence::Make<drivers::CommUsbAmbrel01, sim::MakeAmbrel01Camera>,
         Record("Ambrel01", progressive, 1280, 960), {208, 0x61808245}, true,
         join({kOpen, {M}, kAmbrel01Exposure, {T(0x05, 335), S(3)}}), kStopLong},
        {"Zorvell01", &CcdOpenSequence::Make<drivers::CommUsbZorvell01, sim::MakeZorvell01Camera>,
         Record("Zorvell01", progressive, 1024, 768), {109, 0x9CEDA9AF}, false,
         join({kOpen, {M}, kZorvell01Exposure, {t(0x01, 255), S(3)}}), kStopShort},
        {"Zorvell06, short form", &CcdOpenSequence::MakeRevision<drivers::CommUsbZorvell06, sim::MakeZorvell06Camera, 0>,
         Record("Zorvell06", progressive, 1600, 1200), {127, 0x7BAAC77D}, false,
         join({kRevisionOpen, {M}, {t(0x62, 1), t(0x63, 0x3C5000), t(0x01, 255), S(3)}}), kStopShort},
        {"Zorvell06, long form", &CcdOpenSequence::MakeRevision<drivers::CommUsbZorvell06, sim::MakeZorvell06Camera, 1>,
         Record("Zorvell06", progressive, 1600, 1200), {245, 0x8C57BBFF}, true,
         join({kRevisionOpen, {M}, {T(0x63, 0x1001), T(0x64, 0x3C5000), T(0x05, 255), S(3)}}), kStopLong},
        {"Zorvell12", &CcdOpenSequence::Make<drivers::CommUsbZorvell12, sim::MakeZorvell12Camera>,
         Record("Zorvell03", progressive | mono, 1360, 1024), {181, 0x906CDA27}, true,
         join({kOpen, {F(8, 0), M}, k1360Window, {F(8, 1)}, k1360Exposure, {T(0x05, 506), S(3)}}), kStopLong},
        {"Zorvell13", &CcdOpenSequence::Make<drivers::CommUsbZorvell13, sim::MakeZorvell13Camera>,
         Record("Zorvell05", progressive, 1360, 1024), {181, 0x906CDA27}, true,
         join({kOpen, {F(8, 0), M}, k1360Window, {F(8, 1)}, k1360Exposure, {T(0x05, 335), S(3)}}), kStopLong},
        {"Zorvell14", &CcdOpenSequence::Make<drivers::CommUsbZorvell14, sim::MakeZorvell14Camera>,
         Record("Zorvell06", progressive, 1600, 1200), {241, 0xB1B2D417}, true,
         join({kOpen, {F(8, 0), M}, k1600Window, {F(8, 1)}, k1600Exposure, {T(0x05, 255), S(3)}}), kStopLong},
        {"Wyrdane08", &CcdOpenSequence::Make<drivers::CommUsbWyrdane08, sim::MakeWyrdane08Camera>,
         Record("Holvane02    ", interlaced, 748, 576), {397, 0xE444A0C9}, true,
         join({kOpen, {F(8, 0), M}, kPal576Window, {F(8, 2)}, kPalExposure, {T(0x05, 224), S(3)}}), kStopLong},
        {"Wyrdane09", &CcdOpenSequence::Make<drivers::CommUsbWyrdane09, sim::MakeWyrdane09Camera>,
         Record("Holvane04    ", interlaced | mono, 748, 578), {397, 0x7AA418F0}, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2)}, kPalExposure, {T(0x05, 224), S(3)}}), kStopLong},
        {"Wyrdane11", &CcdOpenSequence::Make<drivers::CommUsbWyrdane11, sim::MakeWyrdane11Camera>,
         Record("Holvane02    ", interlaced | ModelFlagTriggerSoftware, 748, 576), {397, 0xC914DD49}, true,
         join({kOpen, {F(8, 0), M}, kPal576Window, {F(8, 2), F(10, 0), F(10, 0xFFFF)}, kPalExposure,
               {T(0x05, 224), S(3)}}),
         join({{F(10, 0), F(10, 0)}, kStopLong})},
        // The triggered board's second series; the mono cameras' table holds the first board's
        // values where its own are not published, so it goes on the wire as Wyrdane07's. The
        // colour camera's is checked where its text gives the values.
        {"Wyrdane12", &CcdOpenSequence::Make<drivers::CommUsbWyrdane12, sim::MakeWyrdane12Camera>,
         Record("Holvane03    ", interlaced | mono | ModelFlagTriggerSoftware, 748, 578), {397, 0x5E83BBE3}, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2), F(10, 0), F(10, 0xFFFF)}, kPalExposure,
               {T(0x05, 224), S(3)}}),
         join({{F(10, 0), F(10, 0)}, kStopLong})},
        {"Wyrdane13", &CcdOpenSequence::Make<drivers::CommUsbWyrdane13, sim::MakeWyrdane13Camera>,
         Record("Holvane04    ", interlaced | mono | ModelFlagTriggerSoftware, 748, 578), {397, 0x5E83BBE3}, true,
         join({kOpen, {F(8, 0), M}, kPalWindow, {F(8, 2), F(10, 0), F(10, 0xFFFF)}, kPalExposure,
               {T(0x05, 224), S(3)}}),
         join({{F(10, 0), F(10, 0)}, kStopLong})},
        {"Wyrdane14", &CcdOpenSequence::Make<drivers::CommUsbWyrdane14, sim::MakeWyrdane14Camera>,
         Record("Holvane05    ", interlaced | ModelFlagTriggerSoftware, 748, 576),
         {397, 0x99DBB6B1, WritesFrom({0, 1, 2, 213, 233, 253, 273, 293, 303, 315, 348}, 377, 396)}, true,
         join({kOpen, {F(8, 0), M}, kPal576Window, {F(8, 2), F(10, 0), F(10, 0xFFFF)}, kPalExposure,
               {T(0x05, 224), S(3)}}),
         join({{F(10, 0), F(10, 0)}, kStopLong})},
    };
    for (const OpenCase &c : kCases) {
        SCOPED_TRACE(c.model);
        sim::CcdCamera board;
        FamilyDriver &device = (this->*c.make)(board, c.record);
        ASSERT_TRUE(device.OpenCamera(0));
        const auto table = std::find(c.golden.begin(), c.golden.end(), M);
        ASSERT_NE(table, c.golden.end());
        const std::vector<Seen> before(c.golden.begin(), table), after(table + 1, c.golden.end());
        const std::vector<Seen> seen = SeenByTheBoard(board);
        ASSERT_EQ(seen.size(), before.size() + c.table.writes + after.size());
        EXPECT_EQ(std::vector<Seen>(seen.begin(), seen.begin() + before.size()), before);
        WriteDigest digest;
        for (size_t i = before.size(); i < before.size() + c.table.writes; i++) {
            EXPECT_EQ(seen[i].kind, c.longForm ? Kind::LongTg : Kind::ShortTg) << i;
            digest.Add(seen[i].a, c.table.Published(static_cast<uint32_t>(i - before.size())) ? seen[i].b : 0);
        }
        EXPECT_EQ(digest.Value(), c.table.digest);
        EXPECT_EQ(std::vector<Seen>(seen.end() - after.size(), seen.end()), after);
        device.StopCamera();
        std::vector<Seen> stop = SeenByTheBoard(board);
        stop.erase(stop.begin(), stop.begin() + static_cast<std::ptrdiff_t>(std::min(seen.size(), stop.size())));
        EXPECT_EQ(stop, c.stop);
    }
}

// A board whose generator takes the long form when its revision byte is 1: Wyrdane01's model on
// it, the generator decoding both forms.
class CdtusbRevisionBoard : public drivers::ccd::CcdBoard<CEzusbCcd<4, 20480, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbRevisionBoard : public drivers::ccd::CcdCommUsb<CommUsbRevisionBoard, CdtusbRevisionBoard, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const drivers::ModelTraits &Traits() { return drivers::CommUsbWyrdane01::Traits(); }
};

class CcdWriteForm : public CcdOpenSequence {
protected:
    size_t RevisionReads() const { return CountRequests(true, wire::kReadStatusByte); }
    // The form of every timing-generator write since the requests were last cleared: 'T' long,
    // 't' short.
    std::string Forms() const
    {
        std::string forms;
        for (const sim::RequestRecord &r : camera_->requests())
            if (!r.in && r.request == wire::kCcdTgWrite)
                forms += r.length == 5 ? 'T' : 't';
        return forms;
    }
};

// The form comes from the revision byte once per open, whichever call opens the device (a
// version query here), an unreadable revision giving the short form; the LED, ST4 and version
// calls that find the device open neither read the revision again nor change the form, even
// when the board would now answer otherwise; each reopen reads it again.
TEST_F(CcdWriteForm, DecidedOncePerOpenFromTheRevisionByte)
{
    sim::CcdCamera board = sim::MakeWyrdane01Camera();
    board.timingGenerator = std::make_shared<sim::CcdTimingGenerator>();
    board.controller->setTimingGenerator(board.timingGenerator);
    FamilyDriver &device =
        MakeDevice<CommUsbRevisionBoard>(Record("Holvane07    ", ModelFlagCcdProgressive | ModelFlagMono, 640, 480),
                                         board.controller, 1, 0);
    const struct {
        const char *name;
        int revision;  // -1: the read fails
        bool longForm;
    } kOpens[] = {
        {"revision 1", 1, true},
        {"revision 2", 2, false},
        {"unreadable revision", -1, false},
        {"revision 1 again", 1, true},
        {"revision 0", 0, false},
    };
    for (const auto &open : kOpens) {
        SCOPED_TRACE(open.name);
        camera_->clearRequests();
        if (open.revision < 0)
            camera_->failRequest(wire::kReadStatusByte, -EPIPE);
        else
            camera_->setStatusByte(static_cast<uint8_t>(open.revision));
        char version[16] = {};
        device.EnsureOpen();
        EXPECT_EQ(device.ReadFwVersion(version), S_OK);
        ASSERT_TRUE(device.IsOpen());
        EXPECT_EQ(RevisionReads(), 1u);
        // The board would now answer the other form.
        camera_->setStatusByte(open.longForm ? 2 : 1);
        device.EnsureOpen();
        device.SetLedState(0, 1, 0);
        device.EnsureOpen();
        device.GetSt4State();
        device.EnsureOpen();
        device.ReadHwVersion(version);
        EXPECT_EQ(RevisionReads(), 1u);
        device.ApplyExposure(100000);
        device.SetGain(200);
        EXPECT_EQ(Forms(), open.longForm ? "TTT" : "ttt");
        EXPECT_EQ(board.timingGenerator->registers().at(0x01), 471u);
        // A Start on the open device keeps the form too.
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(RevisionReads(), 1u);
        const std::string forms = Forms();
        EXPECT_EQ(forms, std::string(forms.size(), open.longForm ? 'T' : 't'));
        device.StopCamera();
        EXPECT_FALSE(device.IsOpen());
    }
}

}  // namespace ccd_open_sequence_test
}  // namespace kestrio::test
