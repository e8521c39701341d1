// The CCD boards' register-table runner: the entries on the wire in table order, pauses through
// the library clock, the speed entry, the first failure ending the walk; and the transcribed
// tables, each by entry count, order-sensitive digest and the entries the boards' documentation
// quotes.
#include <cerrno>
#include <memory>
#include <vector>

#include "../table_digest.h"
#include "base/clock.h"
#include "drivers/ccd/init_table.h"
#include "drivers/ccd/ambrel01.h"
#include "drivers/ccd/pal.h"
#include "drivers/ccd/tables_1360.h"
#include "drivers/ccd/tables_1600.h"
#include "drivers/ccd/tables_1360_second.h"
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
#include "drivers/ccd/zorvell12.h"
#include "drivers/ccd/zorvell13.h"
#include "drivers/ccd/zorvell14.h"
#include "drivers/ccd/yvarin03.h"
#include "drivers/ccd/yvarin05.h"
#include "drivers/ccd/zorvell02.h"
#include "drivers/ccd/zorvell03.h"
#include "drivers/ccd/zorvell04.h"
#include "drivers/ccd/zorvell05.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_init_table_test {

using ccd::CcdInitEntry;
using ccd::CcdInitTable;
using ccd::kInitPauseKey;
using ccd::TgFormRule;
using ccd::TgWriter;

// A timing-generator write reduced to register and value, with the form flag dropped, so whole
// walks compare as vectors.
struct Written {
    uint16_t reg;
    uint32_t value;
    bool operator==(const Written &o) const { return reg == o.reg && value == o.value; }
};

class CcdInitTableTest : public UsbTest {
protected:
    std::unique_ptr<SmallCcd> OpenBoard()
    {
        // generator_ outlives each board, so tests that walk several tables on one board clear its
        // record between walks.
        Present(BoardKind::Ccd, 0x82).setTimingGenerator(generator_);
        return Open<SmallCcd>();
    }
    std::vector<Written> Writes() const
    {
        std::vector<Written> out;
        for (const auto &w : generator_->writes())
            out.push_back({w.reg, w.value});
        return out;
    }
    std::shared_ptr<sim::CcdTimingGenerator> generator_ = std::make_shared<sim::CcdTimingGenerator>();
};

// Whatever value is stored with this key, the walk writes register 0x30 with 0 at speed 1 and 1 at
// any other speed, in both forms; the stored 7 never reaches the wire.
constexpr uint16_t kSpeedKey = 0x3030;
// Seven entries: five writes and pauses of 500 and 300 ms. Key 0x151 does not fit a byte, so with
// low-byte keys the short form writes it as 0x51.
constexpr CcdInitEntry kSmallTable[] = {
    {0x10, 0x1}, {kInitPauseKey, 500}, {0x151, 0x23A208}, {kSpeedKey, 0x7}, {0x63, 0x1F4000}, {kInitPauseKey, 300},
    {0x11, 0x1},
};

TEST_F(CcdInitTableTest, EntriesInOrderWithTheSpeedEntryAndPauses)
{
    struct Case {
        const char *name;
        TgFormRule rule;
        bool lowByte;
        uint16_t speed;
        std::vector<Written> expected;
    };
    // Speed 2 writes 1, as speed 0 does, and with whole keys the long form keeps 0x151 unchanged.
    const Case kCases[] = {
        {"short form, speed 1", TgFormRule::AlwaysShort, true, 1,
         {{0x10, 1}, {0x51, 0x23A208}, {0x30, 0}, {0x63, 0x1F4000}, {0x11, 1}}},
        {"short form, speed 0", TgFormRule::AlwaysShort, true, 0,
         {{0x10, 1}, {0x51, 0x23A208}, {0x30, 1}, {0x63, 0x1F4000}, {0x11, 1}}},
        {"long form, whole keys, speed 2", TgFormRule::AlwaysLong, false, 2,
         {{0x10, 1}, {0x151, 0x23A208}, {0x30, 1}, {0x63, 0x1F4000}, {0x11, 1}}},
    };
    // One board serves all cases, and clearWrites below keeps each case's record to its own walk.
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, c.rule);
        const uint32_t start = MonotonicMs();
        // MakeInitTable takes the entries, the key marking the speed entry and whether keys go out
        // as their low byte; only the speed argument decides the 0x30 value.
        EXPECT_TRUE(ccd::RunCcdInitTable(writer, ccd::MakeInitTable(kSmallTable, kSpeedKey, c.lowByte), c.speed));
        EXPECT_GE(MonotonicMs() - start, 800u);  // both pauses, on the library clock
        EXPECT_EQ(Writes(), c.expected);
    }
}

TEST_F(CcdInitTableTest, TheFirstFailedWriteEndsTheWalk)
{
    auto device = OpenBoard();
    TgWriter writer(*device, TgFormRule::AlwaysShort);
    generator_->stallRegister(0x30);
    LogTail log;
    EXPECT_FALSE(ccd::RunCcdInitTable(writer, ccd::MakeInitTable(kSmallTable, kSpeedKey, true), 1));
    // The stalled write itself is not recorded. The walk stops at the speed entry, its third
    // write, leaving the first two, and logs one control-error line that is matched exactly.
    EXPECT_EQ(Writes(), (std::vector<Written>{{0x10, 1}, {0x51, 0x23A208}}));
    EXPECT_EQ(log.Text(), "kestrio: control error, ret = -9, line = 874\n");

    device->CloseDevice();
    generator_->clearWrites();
    // The writer built on the open device now meets a closed one. The walk fails before its first
    // entry reaches the generator, though 0x10 is not the stalled register.
    EXPECT_FALSE(ccd::RunCcdInitTable(writer, ccd::MakeInitTable(kSmallTable, kSpeedKey, true), 1));
    EXPECT_TRUE(Writes().empty());
}

// A table variant's walk: its base with the edits applied, in the base's order.
TEST(CcdInitTableVariants, EditsApplyInBaseOrder)
{
    using Kind = ccd::CcdInitEdit::Kind;
    static constexpr CcdInitEntry kBase[] = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    // Edit indexes count base entries. An insert goes before base entry i, and i = count appends;
    // replace and remove act on entry i itself. So kMixed walks as 9 before 1, then 2 replaced by
    // 21, 3 dropped, 4, and finally 5 appended.
    static constexpr ccd::CcdInitEdit kMixed[] = {
        {Kind::Insert, 0, {9, 90}}, {Kind::Replace, 1, {2, 21}}, {Kind::Remove, 2, {}}, {Kind::Insert, 4, {5, 50}}};
    // Two inserts at one index keep their listed order and land before the entry that the removal
    // at that same index drops.
    static constexpr ccd::CcdInitEdit kInsertsThenRemoval[] = {
        {Kind::Insert, 1, {7, 70}}, {Kind::Insert, 1, {8, 80}}, {Kind::Remove, 1, {}}};
    // Removing the entries at indexes 2 and 3 shortens the walk to count 2.
    static constexpr ccd::CcdInitEdit kTrailingRemovals[] = {{Kind::Remove, 2, {}}, {Kind::Remove, 3, {}}};
    struct Case {
        const char *name;
        CcdInitTable table;
        std::vector<Written> expected;
    };
    // The speed key plays no part here: nothing is sent, and the walk only reads entries through
    // Entry(i) up to count.
    const CcdInitTable base = ccd::MakeInitTable(kBase, kSpeedKey, false);
    const Case kCases[] = {
        {"insert first and last, replace, remove", ccd::WithEdits(base, kMixed),
         {{9, 90}, {1, 10}, {2, 21}, {4, 40}, {5, 50}}},
        {"two insertions before a removed entry", ccd::WithEdits(base, kInsertsThenRemoval),
         {{1, 10}, {7, 70}, {8, 80}, {3, 30}, {4, 40}}},
        {"the ending removed", ccd::WithEdits(base, kTrailingRemovals), {{1, 10}, {2, 20}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Written> walked;
        for (size_t i = 0; i < c.table.count; i++)
            walked.push_back({c.table.Entry(i).key, c.table.Entry(i).value});
        EXPECT_EQ(walked, c.expected);
    }
}

// Edits that do not fit their base would walk past it: such a table sends nothing and fails.
TEST_F(CcdInitTableTest, AMalformedVariantSendsNothing)
{
    using Kind = ccd::CcdInitEdit::Kind;
    // Each list breaks a rule that well-formed edits keep. The indexes are not ascending, an index
    // is past the base's seven entries (0 to 6), one entry gets two edits, or an insert is listed
    // after a replace of the same entry, where inserts must come first.
    static constexpr ccd::CcdInitEdit kUnordered[] = {{Kind::Replace, 3, {0x11, 2}}, {Kind::Replace, 1, {0x11, 2}}};
    static constexpr ccd::CcdInitEdit kPastTheEnd[] = {{Kind::Remove, 7, {}}};
    static constexpr ccd::CcdInitEdit kTwiceOneEntry[] = {{Kind::Remove, 2, {}}, {Kind::Replace, 2, {0x11, 2}}};
    static constexpr ccd::CcdInitEdit kInsertAfterReplace[] = {{Kind::Replace, 2, {0x11, 2}},
                                                               {Kind::Insert, 2, {0x11, 3}}};
    static constexpr ccd::CcdInitEdit kOne[] = {{Kind::Remove, 0, {}}};
    const CcdInitTable base = ccd::MakeInitTable(kSmallTable, kSpeedKey, true);
    // The last case stacks a second edit list on a table that already carries edits, and the walk
    // rejects that as well.
    const CcdInitTable kCases[] = {
        ccd::WithEdits(base, kUnordered),           ccd::WithEdits(base, kPastTheEnd),
        ccd::WithEdits(base, kTwiceOneEntry),       ccd::WithEdits(base, kInsertAfterReplace),
        ccd::WithEdits(ccd::WithEdits(base, kOne), kOne),
    };
    auto device = OpenBoard();
    TgWriter writer(*device, TgFormRule::AlwaysShort);
    // Writes() is never cleared here, so its staying empty after every case shows that no
    // malformed table sent even its first entry. The check precedes the first write.
    for (size_t i = 0; i < std::size(kCases); i++) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(ccd::RunCcdInitTable(writer, kCases[i], 1));
        EXPECT_TRUE(Writes().empty());
    }
}

// The 1360 x 1024 boards' tables on the wire: the writes a board sees (no pauses; register 48
// by the speed, register 54 by the board's rule, every other entry as stored), by count and
// digest computed from the published tables, and the pauses on the library clock.
TEST_F(CcdInitTableTest, The1360TablesOnTheWireAtBothSpeeds)
{
    // writes counts wire writes only, which is the entry count minus the pauses. The 1360 short
    // table holds 112 entries with pauses at entries 3, 5 and 110, hence 109 writes and at least
    // 48 + 1 + 48 = 97 ms.
    struct Case {
        const char *name;
        CcdInitTable table;
        TgFormRule rule;
        uint16_t speed;
        uint32_t writes, digest;
        uint32_t register48, register54;
        uint32_t pausesMs;
    };
    // Yvarin01's speed entries make register 54 follow the speed, 35 at speed 1 and 32 at speed 0.
    // At speed 0 that equals the stored 0x20, which is why both speed-0 rows of the short table
    // share one digest.
    const CcdInitTable yvarin01 = ccd::WithSpeedEntries(ccd::CcdInitTableShort, ccd::kYvarin01SpeedEntries);
    const CcdInitTable yvarin02 = ccd::WithSpeedEntries(ccd::CcdInitTableShortB, ccd::kYvarin02SpeedEntries);
    const Case kCases[] = {
        {"short, as stored, speed 1", ccd::CcdInitTableShort, TgFormRule::AlwaysShort, 1, 109, 0x26529FFC, 0, 0x20, 97},
        {"short, as stored, speed 0", ccd::CcdInitTableShort, TgFormRule::AlwaysShort, 0, 109, 0x60B35609, 1, 0x20, 97},
        {"short, Yvarin01, speed 1", yvarin01, TgFormRule::AlwaysShort, 1, 109, 0xAEDC94BB, 0, 35, 97},
        {"short, Yvarin01, speed 0", yvarin01, TgFormRule::AlwaysShort, 0, 109, 0x60B35609, 1, 32, 97},
        {"short B, Yvarin02, speed 1", yvarin02, TgFormRule::AlwaysShort, 1, 105, 0xABBDB1D5, 0, 40, 97},
        {"short B, Yvarin02, speed 0", yvarin02, TgFormRule::AlwaysShort, 0, 105, 0x6F324234, 1, 32, 97},
        {"long, speed 1", ccd::CcdInitTableLong, TgFormRule::AlwaysLong, 1, 185, 0xDD731B7B, 0, 0x711177, 142},
        {"long, speed 0", ccd::CcdInitTableLong, TgFormRule::AlwaysLong, 0, 185, 0xB6D3BA5E, 1, 0x711177, 142},
        {"long, FPGA boards, speed 1", ccd::CcdInitTableLongFpga, TgFormRule::AlwaysLong, 1, 181, 0x7286F546, 0,
         0x711177, 94},
        {"long, FPGA boards, speed 0", ccd::CcdInitTableLongFpga, TgFormRule::AlwaysLong, 0, 181, 0x7614DA4B, 1,
         0x711177, 94},
        // The 0.8 to 2 MP boards and the PAL boards of 576 lines (register 55 follows the speed on
        // the 1360 x 1024 FPGA board only: 42 or 34).
        {"Zorvell01, speed 1", ccd::kZorvell01InitTable, TgFormRule::AlwaysShort, 1, 109, 0x9CEDA9AF, 0, 0x24, 50},
        {"Zorvell01, speed 0", ccd::kZorvell01InitTable, TgFormRule::AlwaysShort, 0, 109, 0x4D0CE436, 1, 0x24, 50},
        {"1600 short, speed 1", ccd::CcdInitTable1600Short, TgFormRule::AlwaysShort, 1, 127, 0x7BAAC77D, 0, 0x24, 49},
        {"1600 short, speed 0", ccd::CcdInitTable1600Short, TgFormRule::AlwaysShort, 0, 127, 0xDBAA5A94, 1, 0x24, 49},
        {"1600 long, speed 1", ccd::CcdInitTable1600Long, TgFormRule::AlwaysLong, 1, 245, 0x8C57BBFF, 0, 0x711177,
         142},
        {"1600 long, speed 0", ccd::CcdInitTable1600Long, TgFormRule::AlwaysLong, 0, 245, 0x191827FA, 1, 0x711177,
         142},
        {"1600 long, FPGA board, speed 1", ccd::CcdInitTable1600LongFpga, TgFormRule::AlwaysLong, 1, 241, 0xB1B2D417,
         0, 0x711177, 94},
        {"1600 long, FPGA board, speed 0", ccd::CcdInitTable1600LongFpga, TgFormRule::AlwaysLong, 0, 241, 0x601DC5B2,
         1, 0x711177, 94},
        {"1360 FPGA board, speed 1", ccd::kZorvell12InitTable, TgFormRule::AlwaysLong, 1, 181, 0x906CDA27, 0,
         0x111111, 94},
        {"1360 FPGA board, speed 0", ccd::kZorvell12InitTable, TgFormRule::AlwaysLong, 0, 181, 0x3C5F1B4E, 1,
         0x111111, 94},
        {"PAL 576, speed 1", ccd::kPal576InitTable, TgFormRule::AlwaysLong, 1, 397, 0xE444A0C9, 0, 0x770077, 126},
        {"PAL 576, speed 0", ccd::kPal576InitTable, TgFormRule::AlwaysLong, 0, 397, 0x76791CB0, 1, 0x770077, 126},
        {"PAL 578 mono, speed 1", ccd::kPal578InitTable, TgFormRule::AlwaysLong, 1, 397, 0x7AA418F0, 0, 0x770077, 126},
        {"PAL 578 mono, speed 0", ccd::kPal578InitTable, TgFormRule::AlwaysLong, 0, 397, 0xAC784509, 1, 0x770077, 126},
        {"PAL 576 triggered, speed 1", ccd::kPal576TriggerInitTable, TgFormRule::AlwaysLong, 1, 397, 0xC914DD49, 0,
         0x770077, 126},
        {"PAL 576 triggered, speed 0", ccd::kPal576TriggerInitTable, TgFormRule::AlwaysLong, 0, 397, 0x92F2D730, 1,
         0x770077, 126},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, c.rule);
        const uint32_t start = MonotonicMs();
        EXPECT_TRUE(ccd::RunCcdInitTable(writer, c.table, c.speed));
        // pausesMs is a lower bound: the elapsed library-clock time must reach at least the sum of
        // the table's pauses.
        EXPECT_GE(MonotonicMs() - start, c.pausesMs);
        WriteDigest digest;
        std::vector<uint32_t> register48, register54;
        for (const auto &w : generator_->writes()) {
            // Each write must use the form that the writer's rule forces, whatever its key.
            EXPECT_EQ(w.longForm, c.rule == TgFormRule::AlwaysLong);
            digest.Add(w.reg, w.value);
            // On these tables register 48 is where the speed entry lands: 0 at speed 1 and 1 at
            // speed 0 in every row.
            if (w.reg == 48)
                register48.push_back(w.value);
            if (w.reg == 54)
                register54.push_back(w.value);
        }
        // The count covers only writes added, not pauses. The 1360 long table holds 189 entries
        // against 185 writes, so four of its entries are pauses.
        EXPECT_EQ(digest.Count(), c.writes);
        EXPECT_EQ(digest.Value(), c.digest);
        // Comparing with a one-element vector requires exactly one write to register 48, and one
        // to 54, in the whole walk, not merely the right last value.
        EXPECT_EQ(register48, std::vector<uint32_t>{c.register48});
        EXPECT_EQ(register54, std::vector<uint32_t>{c.register54});
    }
}

// A failed write ends the walk there also on a speed entry and on a variant's changed entry.
TEST_F(CcdInitTableTest, The1360TablesStopAtTheFirstFailedWrite)
{
    struct Case {
        const char *name;
        CcdInitTable table;
        TgFormRule rule;
        uint16_t stalled;
        size_t writesBefore;
        Written lastWritten;
    };
    // Register 54 is entry 77 of the 1360 short table. The 76 entries before it include two
    // pauses, entries 3 and 5, hence 74 writes ending with register 53.
    const Case kCases[] = {
        {"Yvarin01's register 54", ccd::WithSpeedEntries(ccd::CcdInitTableShort, ccd::kYvarin01SpeedEntries),
         TgFormRule::AlwaysShort, 54, 74, {53, 0x1249}},
        {"the FPGA boards' register 1152", ccd::CcdInitTableLongFpga, TgFormRule::AlwaysLong, 1152, 131,
         {1151, 0x83C000}},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        generator_->stallRegister(c.stalled);
        TgWriter writer(*device, c.rule);
        LogTail log;
        EXPECT_FALSE(ccd::RunCcdInitTable(writer, c.table, 1));
        const std::vector<Written> writes = Writes();
        // ASSERT ends the case before writes.back() could read an empty vector.
        ASSERT_EQ(writes.size(), c.writesBefore);
        EXPECT_EQ(writes.back(), c.lastWritten);
        // Only the line part of the control-error text is matched, since the line reported differs
        // from the one checked exactly earlier.
        EXPECT_NE(log.Text().find("line = "), std::string::npos);
    }
}

// The second group's tables on the wire the same way; the boards that choose their form at open
// carry the speed in register 54 (short) or 55 (long) as well, the others write 54 as stored.
TEST_F(CcdInitTableTest, The1360SecondGroupTablesOnTheWireAtBothSpeeds)
{
    struct Case {
        const char *name;
        const CcdInitTable &table;
        TgFormRule rule;
        uint16_t speed;
        uint32_t writes, digest;
        uint32_t register48;
        uint16_t speedRegister;
        uint32_t speedValue;
        uint32_t pausesMs;
    };
    // Short A and its speed-entry form are stored alike, with the same checksum in
    // CountChecksumAndQuotedEntries. On the wire they differ at speed 1, where register 54 takes
    // 40 instead of 0x20. At speed 0 the speed value 32 equals 0x20, so both give one digest.
    const Case kCases[] = {
        {"short A, register 54 as stored, speed 1", ccd::CcdInitShortA, TgFormRule::AlwaysShort, 1, 105, 0xC3A80AF7,
         0, 54, 0x20, 97},
        {"short A, register 54 as stored, speed 0", ccd::CcdInitShortA, TgFormRule::AlwaysShort, 0, 105, 0x765D226E,
         1, 54, 0x20, 97},
        {"short A, register 54 by speed, speed 1", ccd::CcdInitShortASpeed, TgFormRule::AlwaysShort, 1, 105,
         0x374D6BFF, 0, 54, 40, 97},
        {"short A, register 54 by speed, speed 0", ccd::CcdInitShortASpeed, TgFormRule::AlwaysShort, 0, 105,
         0x765D226E, 1, 54, 32, 97},
        {"short Zorvell05, speed 1", ccd::CcdInitShortZorvell05, TgFormRule::AlwaysShort, 1, 105, 0x880904C6, 0, 54,
         40, 97},
        {"short Zorvell05, speed 0", ccd::CcdInitShortZorvell05, TgFormRule::AlwaysShort, 0, 105, 0x4F4F1C23, 1, 54,
         32, 97},
        {"long, speed 1", ccd::CcdInitLong, TgFormRule::AlwaysLong, 1, 185, 0x236D68E7, 0, 55, 42, 142},
        {"long, speed 0", ccd::CcdInitLong, TgFormRule::AlwaysLong, 0, 185, 0x0E15AF4E, 1, 55, 34, 142},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, c.rule);
        const uint32_t start = MonotonicMs();
        EXPECT_TRUE(ccd::RunCcdInitTable(writer, c.table, c.speed));
        EXPECT_GE(MonotonicMs() - start, c.pausesMs);
        WriteDigest digest;
        std::vector<uint32_t> register48, speedRegister;
        for (const auto &w : generator_->writes()) {
            EXPECT_EQ(w.longForm, c.rule == TgFormRule::AlwaysLong);
            digest.Add(w.reg, w.value);
            if (w.reg == 48)
                register48.push_back(w.value);
            // speedRegister is 54 for the short tables and 55 for the long one; each walk is
            // expected to write it exactly once.
            if (w.reg == c.speedRegister)
                speedRegister.push_back(w.value);
        }
        EXPECT_EQ(digest.Count(), c.writes);
        EXPECT_EQ(digest.Value(), c.digest);
        EXPECT_EQ(register48, std::vector<uint32_t>{c.register48});
        EXPECT_EQ(speedRegister, std::vector<uint32_t>{c.speedValue});
    }
}

// A write that fails at the tenth entry leaves the other 98 unsent.
TEST_F(CcdInitTableTest, TheSecondGroupsShortTableStopsAtItsTenthEntry)
{
    auto device = OpenBoard();
    // Entry 10 (counted from 1) writes register 4; register 4 is not written earlier.
    generator_->stallRegister(4);
    TgWriter writer(*device, TgFormRule::AlwaysShort);
    // Short A's entry 3 is a 48 ms pause, so the walk sleeps before it fails at entry 10.
    EXPECT_FALSE(ccd::RunCcdInitTable(writer, ccd::CcdInitShortA, 1));
    // Nine entries before it: eight writes and a pause.
    const std::vector<Written> writes = Writes();
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(writes.back(), (Written{3, 0xB8}));
}

struct QuotedEntry {
    size_t number;  // counted from 1
    CcdInitEntry entry;
};

// Count and digest (see table_digest.h) of each table as the boards' documentation lists it,
// keys as stored: 0xFFFF for a pause, the speed entry's key with its stored value.
struct TableCase {
    const char *name;
    const CcdInitTable &table;
    size_t count;
    // The checksum covers every entry as stored, pauses and speed entry included, unlike the wire
    // digests. That is why count exceeds the wire writes, for example 112 against 109 for 1360
    // short.
    uint32_t checksum;
    // Quoted entries need not be in order, since each one is looked up by its number.
    std::vector<QuotedEntry> quoted;
};

TEST(CcdInitTables, CountChecksumAndQuotedEntries)
{
    // Numbers such as 6 + 0x537 - 0x401 assume one register per entry from register 0x400 at entry
    // 5. So 0x537 lands at entry 5 + 0x137 = 316, and on the PAL table 0x543 is entry 328, with
    // register 0x900 right after it at 329.
    const TableCase kCases[] = {
        {"Wyrdane01", ccd::kWyrdane01InitTable, 169, 0x715E8FB4,
         {{1, {0x7F, 0}}, {6, {kInitPauseKey, 1}}, {7, {0x7F, 1}}, {8, {0x00, 0x30C00C}}, {115, {0xD7, 5}},
          {116, {0x7F, 0}}, {118, {kInitPauseKey, 1}}, {119, {0x01, 0x9F}}, {133, {0x3030, 0}},
          {148, {0x62, 0x14}}, {149, {0x63, 0x1F4000}}, {167, {kInitPauseKey, 48}}, {169, {0x15, 1}}}},
        {"Wyrdane10", ccd::kWyrdane10InitTable, 368, 0x0E2FDEF3,
         {{1, {0x10, 1}}, {2, {kInitPauseKey, 48}}, {3, {0x90, 5}}, {4, {0x91, 5}}, {5, {0x400, 0xD603E}},
          {6 + 0x537 - 0x401, {0x537, 0x8004}}, {361, {0x37, 0x2A}}, {368, {0x11, 1}}}},
        {"Ambrel01", ccd::kAmbrel01InitTable, 211, 0x1C536B8E,
         {{1, {0x10, 1}}, {2, {kInitPauseKey, 16}}, {3, {0x90, 2}}, {4, {0x91, 2}}, {5, {0x400, 0x1BC084}}}},
        {"Wyrdane15", ccd::kWyrdane15InitTable, 368, 0x06FFC83D,
         {{360, {0x36, 0x700077}}, {361, {0x37, 0x20}}, {362, {0x38, 0x420}}, {5, {0x400, 0xD603E}}}},
        {"PAL boards", ccd::kPalInitTable, 400, 0x14A814B0,
         {{1, {0x10, 1}}, {2, {kInitPauseKey, 48}}, {3, {0x90, 5}}, {4, {0x91, 5}}, {5, {0x400, 0xAC035}},
          {6 + 0x543 - 0x401, {0x543, 0x1FFE010}}, {7 + 0x543 - 0x401, {0x900, 0x20}},
          {395, {0xEA, 0x60}}, {396, {0x16, 1}}, {397, {kInitPauseKey, 30}}, {398, {0x15, 1}},
          {399, {kInitPauseKey, 48}}, {400, {0x11, 1}}}},
        {"1360 short", ccd::CcdInitTableShort, 112, 0x545F867B,
         {{1, {127, 0}}, {3, {kInitPauseKey, 48}}, {5, {kInitPauseKey, 1}}, {7, {0, 0x6FE009}}, {34, {128, 0xC}},
          {49, {143, 0x2801E}}, {72, {48, 0}}, {77, {54, 0x20}}, {106, {34, 0x2C1AE}}, {110, {kInitPauseKey, 48}},
          {112, {21, 1}}}},
        {"1360 short B", ccd::CcdInitTableShortB, 108, 0x4C305A62,
         {{1, {127, 0}}, {3, {kInitPauseKey, 48}}, {18, {112, 0x712005}}, {48, {143, 0x38011}},
          {59, {kInitPauseKey, 1}}, {73, {34, 0x1C1C2}}, {79, {54, 0x20}}, {106, {kInitPauseKey, 48}},
          {108, {21, 1}}}},
        {"1360 long", ccd::CcdInitTableLong, 189, 0x980B70F9,
         {{1, {16, 1}}, {2, {kInitPauseKey, 16}}, {85, {1104, 0xE08003}}, {133, {1152, 0x3FFE704}},
          {162, {2176, 0}}, {169, {34, 0x3C1B4}}, {176, {54, 0x711177}}, {178, {56, 0x400}},
          {181, {kInitPauseKey, 30}}, {187, {kInitPauseKey, 48}}, {189, {21, 1}}}},
        {"1360 long, FPGA boards", ccd::CcdInitTableLongFpga, 184, 0xF945362E,
         {{1, {16, 1}}, {85, {1104, 0xE54003}}, {133, {1152, 0x3FFE72A}}, {169, {34, 0x3C1DA}},
          {178, {56, 0x41E}}, {182, {21, 1}}, {183, {kInitPauseKey, 48}}, {184, {17, 1}}}},
        {"Zorvell01", ccd::kZorvell01InitTable, 112, 0xF0185B69,
         {{1, {0x7F, 0}}, {6, {kInitPauseKey, 1}}, {8, {0x00, 0x4FA009}}, {61, {kInitPauseKey, 1}},
          {76, {0x30, 0}}, {91, {0x62, 0x14}}, {92, {0x63, 0x1F4000}}, {110, {kInitPauseKey, 48}},
          {112, {0x15, 1}}}},
        {"1600 short", ccd::CcdInitTable1600Short, 129, 0x5F372CF3,
         {{1, {0x7F, 0}}, {5, {0x00, 0x78000C}}, {75, {kInitPauseKey, 1}}, {90, {0x30, 0}}, {108, {0x62, 0x1002}},
          {109, {0x63, 0x14000}}, {127, {kInitPauseKey, 48}}, {129, {0x15, 1}}}},
        {"1600 long", ccd::CcdInitTable1600Long, 249, 0x199AEFA9,
         {{1, {0x10, 1}}, {2, {kInitPauseKey, 16}}, {5, {0x400, 0}}, {13, {0x408, 0x11C034}},
          {196, {0x4BF, 0}}, {229, {0x22, 0x38140}}, {230, {0x30, 0}}, {238, {0x38, 0x426}},
          {244, {0x20, 1}}, {247, {kInitPauseKey, 48}}, {249, {0x15, 1}}}},
        // Register 0x38 keeps 0x41E, the 1360 x 1024 board's frame length, as the board's table has it.
        {"1600 long, FPGA board", ccd::CcdInitTable1600LongFpga, 244, 0x8441018F,
         {{125, {0x478, 0xF4C003}}, {193, {0x4BC, 0x3FFE7A6}}, {229, {0x22, 0x38166}}, {238, {0x38, 0x41E}},
          {241, {kInitPauseKey, 30}}, {243, {kInitPauseKey, 48}}, {244, {0x11, 1}}}},
        // The speed entries as stored: register 48 with 0, register 55 with its speed-1 value 42.
        {"1360 FPGA board", ccd::kZorvell12InitTable, 184, 0x21D05A83,
         {{1, {0x10, 1}}, {2, {kInitPauseKey, 16}}, {5, {0x400, 0x130038}}, {136, {0x483, 0xC006}},
          {137, {0x40, 0x1FFEFFF}}, {170, {0x30, 0}}, {177, {0x37, 42}}, {178, {0x38, 0x41E}}, {184, {0x11, 1}}}},
        {"PAL 576", ccd::kPal576InitTable, 400, 0xC3192C0A,
         {{215, {0x4D2, 0x10C02B}}, {235, {0x4E6, 0x10C02B}}, {255, {0x4FA, 0x10C02B}}, {265, {0x54, 0x780003}},
          {275, {0x50E, 0x10C02B}}, {295, {0x522, 0x10C02B}}, {305, {0x52C, 0x1060}}, {317, {0x538, 0x820}},
          {385, {0x22, 0x340D4}}, {386, {0x30, 0}}, {397, {kInitPauseKey, 30}}, {400, {0x11, 1}}}},
        {"PAL 578 mono", ccd::kPal578InitTable, 400, 0xBFDA36B7,
         {{215, {0x4D2, 0x10A02A}}, {265, {0x54, 0x780003}}, {295, {0x522, 0x10A02A}}, {385, {0x22, 0x320D4}},
          {386, {0x30, 0}}}},
        {"PAL 576 triggered", ccd::kPal576TriggerInitTable, 400, 0xF9976ECA,
         {{215, {0x4D2, 0x10C02B}}, {265, {0x54, 0x780003}}, {305, {0x52C, 0x820}}, {317, {0x538, 0x1060}},
          {385, {0x22, 0x340D4}}}},
        // The second group's: Zorvell05's is short A with entries 75, 85, 86 and 91 changed.
        {"1360 short A", ccd::CcdInitShortA, 108, 0x3A4601DC,
         {{3, {kInitPauseKey, 48}}, {59, {kInitPauseKey, 1}}, {75, {49, 0x1001}}, {79, {54, 0x20}},
          {85, {81, 0x352320}}, {86, {82, 0x352320}}, {91, {101, 0xD8098}}, {106, {kInitPauseKey, 48}},
          {108, {21, 1}}}},
        {"1360 short A, speed entries", ccd::CcdInitShortASpeed, 108, 0x3A4601DC, {{91, {101, 0xD8098}}}},
        {"1360 short Zorvell05", ccd::CcdInitShortZorvell05, 108, 0xCE2C0CA1,
         {{74, {48, 0}}, {75, {49, 0xD01}}, {76, {51, 0x801}}, {85, {81, 0x370320}}, {86, {82, 0x370320}},
          {87, {83, 0xFFFFFF}}, {90, {100, 1}}, {91, {101, 0x13C0FC}}, {92, {103, 0}}}},
        {"1360 long, second group", ccd::CcdInitLong, 189, 0x104DE9F9,
         {{1, {16, 1}}, {2, {kInitPauseKey, 16}}, {5, {1024, 0x130038}}, {46, {1065, 0x6440F8}},
          {134, {1153, 0x1E1FE0}}, {144, {81, 0x6E0320}}, {160, {103, 0x2780FC}}, {176, {54, 0x111111}},
          {177, {55, 0x2A}}, {178, {56, 0x426}}, {189, {21, 1}}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.count, c.count);
        WriteDigest digest;
        // Entries go into the digest in stored order, pauses included.
        for (size_t i = 0; i < c.table.count; i++)
            digest.Add(c.table.Entry(i).key, c.table.Entry(i).value);
        EXPECT_EQ(digest.Value(), c.checksum);
        for (const auto &q : c.quoted) {
            SCOPED_TRACE(q.number);
            // ASSERT_LE ends the whole test on a number beyond the table, so that Entry(number -
            // 1) is never read past the end.
            ASSERT_LE(q.number, c.table.count);
            EXPECT_EQ(c.table.Entry(q.number - 1).key, q.entry.key);
            EXPECT_EQ(c.table.Entry(q.number - 1).value, q.entry.value);
        }
    }
}

// The triggered PAL board's second series: its published text gives every entry's register but
// only some values (the first four entries, the shutter register, the closing sequence), and the
// colour table as the mono one with eight values changed. The digests are of those, worked out
// from the text: registers in order; (index, register, value) of the entries whose value is
// given (not the speed entry); (index, register, colour value, mono value) of the differences.
TEST(CcdInitTables, TheTriggeredPalSecondSeriesAsPublished)
{
    // These indexes count from 0, unlike QuotedEntry's: the first four entries, index 349, and 378
    // to 399 without 385, the speed entry, 26 in all.
    std::vector<size_t> given = {0, 1, 2, 3, 349};
    for (size_t i = 378; i < 400; i++)
        if (i != 385)
            given.push_back(i);
    const struct {
        const char *name;
        const CcdInitTable &table;
        uint32_t givenDigest;
    } kCases[] = {{"mono", ccd::kPalTriggerMonoInitTable, 0x5FCC5F56}, {"colour", ccd::kPalTriggerColourInitTable, 0x69F26CF6}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.table.count, 400u);
        // Register rows hold the key alone and value rows hold (index, key, value). Mono and
        // colour must give the same register digest, since the loop below checks that every key
        // matches.
        TableRows registers, values;
        for (size_t i = 0; i < c.table.count; i++)
            registers.push_back({c.table.Entry(i).key});
        for (size_t i : given)
            values.push_back({static_cast<uint32_t>(i), c.table.Entry(i).key, c.table.Entry(i).value});
        EXPECT_EQ(TableDigest(registers), 0x25741D38u);
        EXPECT_EQ(TableDigest(values), c.givenDigest);
        EXPECT_EQ(c.table.Entry(385).key, 0x30u);  // the speed entry
    }
    TableRows differences;
    for (size_t i = 0; i < 400; i++) {
        const auto colour = ccd::kPalTriggerColourInitTable.Entry(i), mono = ccd::kPalTriggerMonoInitTable.Entry(i);
        EXPECT_EQ(colour.key, mono.key) << i;
        // One row is added per entry whose value differs, with the colour value before the mono
        // one; exactly eight are expected.
        if (colour.value != mono.value)
            differences.push_back({static_cast<uint32_t>(i), colour.key, colour.value, mono.value});
    }
    EXPECT_EQ(differences.size(), 8u);
    EXPECT_EQ(TableDigest(differences), 0xAD00AF55u);
}

// Each model's constants as its documentation quotes them: exposure and gain ranges, transfer
// length, frame deadline, Bayer order, white-balance pre-gains, colour matrix (the identity on a
// mono model), and the digest of its raw lookup table over (input, input, output) (0: none).
struct ModelQuote {
    const char *model;
    // Each row names its model class's static Traits function, which is called once per row.
    const drivers::ModelTraits &(*traits)();
    // Minimum, maximum and default exposure in microseconds. Wyrdane01's 56, 60,000,000 and 13,000
    // are the minimum, maximum and default of its exposure cases.
    uint32_t expoRange[3];
    // Minimum, maximum and default gain percent, which are 100, 500 and 100 in every row.
    uint16_t gainRange[3];
    uint32_t transferBytes, deadlineMs;
    int bayerOrder;
    int preGains[3];
    double matrix[9];
    // 0 means the model has no raw lookup table; any other value is the digest of its 256 entries.
    uint32_t rawLutDigest;
};

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(CcdModelQuotes, ConstantsAsPublished)
{
    // Ambrel01, Zorvell04 and Zorvell05 expect the same matrix and the same raw-table digest.
    const ModelQuote kQuotes[] = {
        {"Wyrdane01", drivers::CommUsbWyrdane01::Traits, {56, 60000000, 13000}, {100, 500, 100}, 20480, 64000, 0,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Wyrdane10", drivers::CommUsbWyrdane10::Traits, {126, 240000000, 12000}, {100, 500, 100}, 40960, 244000, 1,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Wyrdane15", drivers::CommUsbWyrdane15::Traits, {126, 240000000, 12000}, {100, 500, 100}, 40960, 244000, 1,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Wyrdane06", drivers::CommUsbWyrdane06::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 0,
         {310, 256, 454}, {1.568119, -0.439574, -0.128545, -0.016967, 1.17203, -0.155063, 0.051713, -0.836313, 1.7846},
         0},
        {"Wyrdane07", drivers::CommUsbWyrdane07::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 0,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Ambrel01", drivers::CommUsbAmbrel01::Traits, {94, 60000000, 110000}, {100, 500, 100}, 327680, 64000, 1,
         {337, 221, 311},
         {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151, 0.0333748, -0.752198, 1.71882}, 0x56E955F5},
        // The raw tables' digests: the published entries, straight lines between them rounded
        // half up (entries 0 to 9, 16, 32, 64, 128, 192, 224; 0 to 16 and on; 0 to 17 and on).
        {"Zorvell01", drivers::CommUsbZorvell01::Traits, {160, 60000000, 62000}, {100, 500, 100}, 65536, 64000, 2,
         {352, 218, 305},
         {1.54096, -0.529985, -0.0109804, -0.224953, 1.48832, -0.263372, 0.0341369, -0.733514, 1.69938}, 0x97D11030},
        {"Zorvell12", drivers::CommUsbZorvell12::Traits, {127, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Zorvell13", drivers::CommUsbZorvell13::Traits, {127, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {337, 221, 311},
         {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151, 0.0333748, -0.752198, 1.71882}, 0xB3DC247B},
        {"Zorvell14", drivers::CommUsbZorvell14::Traits, {135, 60000000, 100000}, {100, 500, 100}, 102400, 64000, 0,
         {360, 220, 278},
         {1.52735, -0.588822, 0.0614695, -0.255836, 1.67844, -0.422601, 0.031961, -0.795947, 1.76398}, 0x344CCE3F},
        {"Wyrdane08", drivers::CommUsbWyrdane08::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 1,
         {298, 256, 480},
         {1.003128, -0.281329, 0.278201, -0.165548, 1.248416, -0.082868, -0.074785, -0.279399, 1.354184}, 0},
        {"Wyrdane09", drivers::CommUsbWyrdane09::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 0,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Wyrdane11", drivers::CommUsbWyrdane11::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 1,
         {298, 256, 480},
         {1.003128, -0.281329, 0.278201, -0.165548, 1.248416, -0.082868, -0.074785, -0.279399, 1.354184}, 0},
        {"Wyrdane12", drivers::CommUsbWyrdane12::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 0,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Wyrdane13", drivers::CommUsbWyrdane13::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 0,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Wyrdane14", drivers::CommUsbWyrdane14::Traits, {203, 3600000000u, 50000}, {100, 500, 100}, 95744, 7208000, 1,
         {298, 256, 480},
         {1.003128, -0.281329, 0.278201, -0.165548, 1.248416, -0.082868, -0.074785, -0.279399, 1.354184}, 0},
        // The second 1360 x 1024 group: Yvarin03 keeps a matrix and pre-gains though mono.
        {"Yvarin03", drivers::CommUsbYvarin03::Traits, {126, 240000000, 12000}, {100, 500, 100}, 87040, 244000, 0,
         {317, 256, 384}, {1.267239, -0.312888, -0.028034, -0.093572, 1.189703, -0.1849, 0.078343, -0.444512, 1.24067},
         0},
        {"Zorvell02", drivers::CommUsbZorvell02::Traits, {227, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Zorvell03", drivers::CommUsbZorvell03::Traits, {127, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"Zorvell04", drivers::CommUsbZorvell04::Traits, {227, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {337, 221, 311},
         {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151, 0.0333748, -0.752198, 1.71882}, 0x56E955F5},
        {"Zorvell05", drivers::CommUsbZorvell05::Traits, {127, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {337, 221, 311},
         {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151, 0.0333748, -0.752198, 1.71882}, 0x56E955F5},
        {"Yvarin05", drivers::CommUsbYvarin05::Traits, {127, 60000000, 110000}, {100, 500, 100}, 87040, 64000, 1,
         {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
    };
    for (const ModelQuote &q : kQuotes) {
        SCOPED_TRACE(q.model);
        const drivers::ModelTraits &traits = q.traits();
        const HolderDefaults &holder = traits.holder;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(holder.expoRange[i], q.expoRange[i]) << i;
            EXPECT_EQ(holder.gainRange[i], q.gainRange[i]) << i;
            EXPECT_EQ(holder.wbPreGain[i], q.preGains[i]) << i;
        }
        // Both auto-exposure limits are the same for every model, so they are checked outside the
        // rows.
        EXPECT_EQ(holder.aeTimeLimit, 350000u);
        EXPECT_EQ(holder.aeGainLimit, 500u);
        EXPECT_EQ(traits.transferBytes, q.transferBytes);
        EXPECT_EQ(traits.videoDeadlineMs, q.deadlineMs);
        EXPECT_EQ(traits.bayerOrder, q.bayerOrder);
        // Matrix entries are compared as doubles for exact equality, so each stored constant must
        // be the same double as its quoted literal.
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(holder.colorMatrix[i], q.matrix[i]) << i;
        // A zero digest requires a null table and skips the digest, so a model that gains a table
        // must also get a digest in its row.
        if (q.rawLutDigest == 0) {
            EXPECT_EQ(holder.rawLut, nullptr);
            continue;
        }
        // ASSERT_NE ends the test before the loop could read through a null table.
        ASSERT_NE(holder.rawLut, nullptr);
        WriteDigest digest;
        // All 256 entries are read in order, each added as its index and its output.
        for (uint32_t i = 0; i < 256; i++)
            digest.Add(i, holder.rawLut[i]);
        EXPECT_EQ(digest.Value(), q.rawLutDigest);
    }
}

// The raw tables given only in shape: the entries their documentation quotes, the darkest
// entries it gives one by one, and the shape (never decreasing, from 0 to 255, the identity from
// entry 240 on).
TEST(CcdRawLuts, QuotedEntriesAndShape)
{
    struct Case {
        const char *name;
        const uint8_t *table;
        std::vector<std::pair<int, int>> quoted;  // input, output
        std::vector<int> darkest;                 // entries 0, 1, ...
    };
    // The quotes and the darkest runs agree where they overlap. For example, Zorvell01's entries 0
    // to 9 read 0, 0, 1, 1, 1, 1, 2, 2, 2, 4, matching its quotes (2, 1), (6, 2) and (9, 4).
    const Case kCases[] = {
        {"Zorvell01", ccd::kZorvell01RawLut,
         {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {6, 2}, {8, 2}, {9, 4}, {16, 11}, {32, 27}, {64, 60}, {128, 121},
          {192, 186}, {224, 223}, {240, 240}, {248, 248}, {255, 255}},
         {0, 0, 1, 1, 1, 1, 2, 2, 2, 4}},
        {"1600 x 1200 boards", ccd::kRawLut1600,
         {{0, 0}, {7, 0}, {8, 1}, {10, 1}, {11, 2}, {12, 2}, {13, 4}, {14, 5}, {15, 6}, {16, 7}, {32, 24},
          {64, 58}, {128, 120}, {192, 185}, {224, 223}, {240, 240}, {255, 255}},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 4, 5, 6, 7}},
        {"Zorvell13", ccd::kZorvell13RawLut,
         {{0, 0}, {11, 0}, {12, 1}, {14, 1}, {15, 2}, {16, 2}, {17, 4}, {32, 20}, {64, 55}, {128, 117},
          {192, 181}, {224, 223}, {240, 240}, {255, 255}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 4}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        for (const auto &q : c.quoted)
            EXPECT_EQ(c.table[q.first], q.second) << q.first;
        for (size_t i = 0; i < c.darkest.size(); i++)
            EXPECT_EQ(c.table[i], c.darkest[i]) << i;
        // Each adjacent pair up to 254 and 255 is checked, so the output may hold or rise but
        // never fall.
        for (int i = 0; i < 255; i++)
            EXPECT_LE(c.table[i], c.table[i + 1]) << i;
        // From entry 240 the output equals the input, which fixes entry 255 at 255.
        for (int i = 240; i < 256; i++)
            EXPECT_EQ(c.table[i], i) << i;
    }
    // The frames woven from interline fields are converted before processing; the mono PAL
    // camera's are not.
    EXPECT_EQ(drivers::CommUsbWyrdane08::Traits().holder.rawKind, kRawKindInterline);
    EXPECT_EQ(drivers::CommUsbWyrdane11::Traits().holder.rawKind, kRawKindInterline);
    // Wyrdane09, 12 and 13 expect raw kind 0, while Wyrdane08, 11 and 14 expect the interline
    // kind.
    EXPECT_EQ(drivers::CommUsbWyrdane09::Traits().holder.rawKind, 0);
    EXPECT_EQ(drivers::CommUsbWyrdane14::Traits().holder.rawKind, kRawKindInterline);
    EXPECT_EQ(drivers::CommUsbWyrdane12::Traits().holder.rawKind, 0);
    EXPECT_EQ(drivers::CommUsbWyrdane13::Traits().holder.rawKind, 0);
}

}  // namespace ccd_init_table_test
}  // namespace kestrio::test
