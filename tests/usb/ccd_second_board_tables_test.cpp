// The second-board two-resolution CCD cameras' bring-up tables: each table by entry count and
// order-sensitive digest computed from the boards' published tables, their FPGA windows as
// published, the generated pattern blocks the simulated boards share, and the tables on the
// wire through the FPGA-framed runner at both speeds.
#include <memory>
#include <vector>

#include "../table_digest.h"
#include "base/clock.h"
#include "drivers/ccd/tables_2448.h"
#include "drivers/ccd/tables_second_board.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_second_board_tables_test {

using ccd::CcdInitEntry;
using ccd::kInitPauseKey;
using ccd::SecondBoardReadout;

// The pattern block's values are generated, not published: the digests count them as 0.
constexpr uint16_t kPatternFirstRegister = 1024;
constexpr size_t kPatternFirstEntry = 4;

struct QuotedEntry {
    size_t number;  // counted from 1
    CcdInitEntry entry;
};

struct TableCase {
    const char *name;
    const SecondBoardReadout &readout;
    size_t count;
    uint32_t digest;  // WriteDigest over (index, key, value), keys as stored
    uint16_t lastPatternRegister;
    uint16_t fpgaWindow[8];
    uint16_t fields;
    std::vector<QuotedEntry> quoted;
};

TEST(SecondBoardTables, CountDigestWindowAndQuotedEntries)
{
    const TableCase kCases[] = {
        {"Zorvell15 full", ccd::kZorvell15Readouts[0], 435, 0x093C9000, 1407,
         {818, 0, 260, 2308, 50, 818, 260, 2308}, 2,
         {{1, {16, 1}}, {2, {kInitPauseKey, 16}}, {3, {144, 6}}, {4, {145, 6}}, {409, {100, 2048000}},
          {414, {2304, 32}}, {417, {5, 15}}, {431, {22, 1}}, {435, {17, 1}}}},
        {"Zorvell15 binned", ccd::kZorvell15Readouts[1], 164, 0x83B7EB93, 1135,
         {252, 0, 252, 2300, 12, 252, 252, 2300}, 1, {{3, {144, 2}}, {4, {145, 1}}, {125, {82, 9503820}}}},
        {"Zorvell16 full", ccd::kZorvell16Readouts[0], 436, 0x28EFBF0F, 1407,
         {1040, 0, 366, 2926, 80, 1040, 366, 2926}, 2, {{2, {kInitPauseKey, 48}}, {417, {4, 2}}}},
        {"Zorvell16 binned", ccd::kZorvell16Readouts[1], 304, 0xA2B72414, 1275,
         {1023, 0, 366, 2926, 63, 1023, 366, 2926}, 1, {{2, {kInitPauseKey, 16}}, {3, {144, 4}}}},
        // Register 99 := 0 is missing before register 100; the exposure entry follows it.
        {"Zorvell17 full", ccd::kZorvell17Readouts[0], 244, 0xCB0FEF01, 1215,
         {2060, 0, 812, 3260, 20, 2060, 812, 3260}, 1,
         {{215, {98, 0}}, {216, {100, 409600}}, {217, {ccd::kLongExposureSlotKey, 0}}, {218, {101, 0}}}},
        {"Zorvell17 one-third", ccd::kZorvell17Readouts[1], 364, 0x6010F9D1, 1335,
         {1066, 0, 812, 3260, 191, 1066, 812, 3260}, 1, {{3, {144, 5}}, {336, {99, 0}}, {337, {100, 409600}}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const ccd::CcdInitTable &table = c.readout.table;
        ASSERT_EQ(table.count, c.count);
        const size_t patternEnd = kPatternFirstEntry + (c.lastPatternRegister - kPatternFirstRegister + 1);
        WriteDigest digest;
        uint32_t register34 = 0;
        for (size_t i = 0; i < table.count; i++) {
            const CcdInitEntry &e = table.Entry(i);
            const bool pattern = i >= kPatternFirstEntry && i < patternEnd;
            digest.Add(e.key, pattern ? 0 : e.value);
            // The simulated boards expect the same generated block.
            if (pattern) {
                EXPECT_EQ(e.value, c.readout.pattern.Value(e.key)) << i;
            }
            if (e.key == 34)
                register34 = e.value;
        }
        EXPECT_EQ(digest.Value(), c.digest);
        for (const auto &q : c.quoted) {
            SCOPED_TRACE(q.number);
            EXPECT_EQ(table.Entry(q.number - 1).key, q.entry.key);
            EXPECT_EQ(table.Entry(q.number - 1).value, q.entry.value);
        }
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(c.readout.fpga.window[r], c.fpgaWindow[r]) << r;
        EXPECT_EQ(c.readout.fpga.minFrameLines, c.fpgaWindow[0]);
        EXPECT_EQ(c.readout.fpga.runValue, c.fields);
        // Register 34 carries the horizontal blanking in its low 12 bits.
        EXPECT_EQ(register34 & 0xFFF, c.fpgaWindow[2]);
    }
    // The monochrome twin loads the colour model's tables.
    EXPECT_EQ(&ccd::kZorvell18Readouts[0], &ccd::kZorvell17Readouts[0]);
}

// The one-third readout's pattern block is the full readout's up to register 1143 and its own
// from 1144 on.
TEST(SecondBoardTables, OneThirdPatternBeginsAsTheFullOne)
{
    const auto &full = ccd::kZorvell17Readouts[0].table;
    const auto &third = ccd::kZorvell17Readouts[1].table;
    for (size_t i = kPatternFirstEntry; i < kPatternFirstEntry + 192; i++) {
        ASSERT_EQ(full.Entry(i).key, third.Entry(i).key);
        if (full.Entry(i).key < 1144) {
            EXPECT_EQ(full.Entry(i).value, third.Entry(i).value) << full.Entry(i).key;
        }
    }
    EXPECT_EQ(full.Entry(kPatternFirstEntry + 1144 - kPatternFirstRegister).key, 1144);
    EXPECT_NE(full.Entry(kPatternFirstEntry + 1144 - kPatternFirstRegister).value,
              third.Entry(kPatternFirstEntry + 1144 - kPatternFirstRegister).value);
}

// Yvarin04's four tables as the shared 2448 x 2040 runner's text gives them: sizes, the
// opening and closing entries, the full tables' exposure and gain slots, the one-third tables'
// fixed exposure and gain, register 4 and registers 0x90/0x91 of the long tables.
TEST(SecondBoardTables, Yvarin04TablesAsPublished)
{
    using ccd::CcdReadout;
    constexpr uint16_t P = kInitPauseKey;
    const std::vector<CcdInitEntry> kLongOpening = {{0x10, 1}, {P, 16}, {0x90, 3}, {0x91, 3}};
    const std::vector<CcdInitEntry> kLongOpeningOneThird = {{0x10, 1}, {P, 16}, {0x90, 5}, {0x91, 5}};
    const std::vector<CcdInitEntry> kLongClosing = {{0x16, 1}, {P, 30}, {0x15, 1}, {P, 48},
                                                    {0x20, 1}, {0x11, 1}, {0x13, 1}, {0x14, 1}};
    const std::vector<CcdInitEntry> kShortOpening = {{0x7F, 0}, {0x10, 1}, {P, 48}, {0x00, 4}, {0x7F, 1}};
    const std::vector<CcdInitEntry> kShortClosing = {{0x20, 1}, {0x11, 1}, {0x13, 1}, {P, 48}, {0x13, 0}, {0x15, 1}};
    struct Case {
        const char *name;
        CcdReadout readout;
        bool longForm;
        size_t count;
        std::vector<CcdInitEntry> opening, closing;
        std::vector<CcdInitEntry> present;  // entries the table holds somewhere
        int register4;                      // -1: not checked
        bool slots;                         // the exposure and gain slots
    };
    const Case kCases[] = {
        {"full long", CcdReadout::Full, true, 247, kLongOpening, kLongClosing,
         {{ccd::kLongExposureSlotKey, 0}, {ccd::kLongGainSlotKey, 15}}, 0, true},
        {"full short", CcdReadout::Full, false, 108, kShortOpening, kShortClosing, {}, -1, true},
        {"one-third long", CcdReadout::Binned, true, 367, kLongOpeningOneThird, kLongClosing,
         {{0x62, 0}, {0x63, 0}, {0x64, 0x64000}, {0x05, 0xF}}, 1, false},
        {"one-third short", CcdReadout::Binned, false, 171, kShortOpening, kShortClosing,
         {{0x01, 0x9F}, {0x62, 2}, {0x64, 1}}, -1, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const ccd::CcdInitTable &table = ccd::kYvarin04Tables.For(c.readout, c.longForm);
        ASSERT_EQ(table.count, c.count);
        for (size_t i = 0; i < c.opening.size(); i++) {
            EXPECT_EQ(table.Entry(i).key, c.opening[i].key) << i;
            EXPECT_EQ(table.Entry(i).value, c.opening[i].value) << i;
        }
        const size_t tail = table.count - c.closing.size();
        for (size_t i = 0; i < c.closing.size(); i++) {
            EXPECT_EQ(table.Entry(tail + i).key, c.closing[i].key) << i;
            EXPECT_EQ(table.Entry(tail + i).value, c.closing[i].value) << i;
        }
        size_t slots = 0, register4s = 0;
        for (size_t i = 0; i < table.count; i++) {
            const CcdInitEntry &e = table.Entry(i);
            const uint16_t exposureSlot = c.longForm ? ccd::kLongExposureSlotKey : ccd::kShortExposureSlotKey;
            const uint16_t gainSlot = c.longForm ? ccd::kLongGainSlotKey : ccd::kShortGainSlotKey;
            if (e.key == exposureSlot || e.key == gainSlot)
                slots++;
            if (c.register4 >= 0 && e.key == 4) {
                register4s++;
                EXPECT_EQ(e.value, static_cast<uint32_t>(c.register4));
            }
        }
        EXPECT_EQ(slots, c.slots ? 2u : 0u);
        if (c.register4 >= 0) {
            EXPECT_EQ(register4s, 1u);
        }
        for (const auto &want : c.present) {
            bool found = false;
            for (size_t i = 0; i < table.count && !found; i++)
                found = table.Entry(i).key == want.key && table.Entry(i).value == want.value;
            EXPECT_TRUE(found) << want.key << " := " << want.value;
        }
    }
}

struct Sent {
    uint8_t request;
    uint16_t reg;
    uint32_t value;
    bool operator==(const Sent &o) const { return request == o.request && reg == o.reg && value == o.value; }
};

class SecondBoardLoaderTest : public UsbTest {
protected:
    std::unique_ptr<SmallCcd> OpenBoard()
    {
        sim_ = &Present(BoardKind::Ccd, 0x82);
        sim_->setTimingGenerator(generator_);
        return Open<SmallCcd>();
    }
    std::vector<Sent> FpgaWrites() const
    {
        std::vector<Sent> out;
        for (const auto &r : sim_->requests())
            if (r.request == wire::kFpgaWrite)
                out.push_back({r.request, r.index, r.value});
        return out;
    }
    SimController *sim_ = nullptr;
    std::shared_ptr<sim::CcdTimingGenerator> generator_ = std::make_shared<sim::CcdTimingGenerator>();
};

// A readout's loader on the wire: FPGA held, the table's writes in the long form (no pauses;
// register 48 by the speed, Zorvell17's register 55 by the speed, Zorvell17's full table's
// exposure slot as register 99 := 0 after register 100, every other entry as stored), then the
// window, the latch pulse and the field count.
TEST_F(SecondBoardLoaderTest, TablesOnTheWireAtBothSpeeds)
{
    struct Case {
        const char *name;
        const SecondBoardReadout &readout;
        uint16_t speed;
        uint32_t writes, digest;  // pattern values counted as 0
        uint16_t lastPatternRegister;
        uint32_t register48, register55;
        uint16_t window[8];
        uint16_t fields;
        uint32_t pausesMs;
    };
    const Case kCases[] = {
        {"Zorvell15 full, speed 1", ccd::kZorvell15Readouts[0], 1, 432, 0xEDC511D4, 1407, 0, 40,
         {818, 0, 260, 2308, 50, 818, 260, 2308}, 2, 104},
        {"Zorvell15 full, speed 0", ccd::kZorvell15Readouts[0], 0, 432, 0x3754F7F9, 1407, 1, 40,
         {818, 0, 260, 2308, 50, 818, 260, 2308}, 2, 104},
        {"Zorvell15 binned, speed 1", ccd::kZorvell15Readouts[1], 1, 161, 0xC4957C0B, 1135, 0, 36,
         {252, 0, 252, 2300, 12, 252, 252, 2300}, 1, 104},
        {"Zorvell15 binned, speed 0", ccd::kZorvell15Readouts[1], 0, 161, 0x5C2F50CE, 1135, 1, 36,
         {252, 0, 252, 2300, 12, 252, 252, 2300}, 1, 104},
        {"Zorvell16 full, speed 1", ccd::kZorvell16Readouts[0], 1, 433, 0x442849B8, 1407, 0, 32,
         {1040, 0, 366, 2926, 80, 1040, 366, 2926}, 2, 136},
        {"Zorvell16 full, speed 0", ccd::kZorvell16Readouts[0], 0, 433, 0x3FE89311, 1407, 1, 32,
         {1040, 0, 366, 2926, 80, 1040, 366, 2926}, 2, 136},
        {"Zorvell16 binned, speed 1", ccd::kZorvell16Readouts[1], 1, 301, 0x500795F3, 1275, 0, 32,
         {1023, 0, 366, 2926, 63, 1023, 366, 2926}, 1, 104},
        {"Zorvell16 binned, speed 0", ccd::kZorvell16Readouts[1], 0, 301, 0x5023D0AE, 1275, 1, 32,
         {1023, 0, 366, 2926, 63, 1023, 366, 2926}, 1, 104},
        {"Zorvell17 full, speed 1", ccd::kZorvell17Readouts[0], 1, 241, 0xAF8BECD4, 1215, 0, 36,
         {2060, 0, 812, 3260, 20, 2060, 812, 3260}, 1, 104},
        {"Zorvell17 full, speed 0", ccd::kZorvell17Readouts[0], 0, 241, 0x6EE5657D, 1215, 1, 32,
         {2060, 0, 812, 3260, 20, 2060, 812, 3260}, 1, 104},
        {"Zorvell17 one-third, speed 1", ccd::kZorvell17Readouts[1], 1, 361, 0x16499476, 1335, 0, 36,
         {1066, 0, 812, 3260, 191, 1066, 812, 3260}, 1, 104},
        {"Zorvell17 one-third, speed 0", ccd::kZorvell17Readouts[1], 0, 361, 0x7E8BC6DF, 1335, 1, 32,
         {1066, 0, 812, 3260, 191, 1066, 812, 3260}, 1, 104},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        sim_->clearRequests();
        ccd::TgWriter writer(*device, ccd::TgFormRule::AlwaysLong);
        const uint32_t start = MonotonicMs();
        EXPECT_TRUE(ccd::RunFpgaFramedTable(*device, writer, c.readout.table, c.speed, c.readout.fpga));
        EXPECT_GE(MonotonicMs() - start, c.pausesMs);

        WriteDigest digest;
        std::vector<uint32_t> register48, register55;
        for (const auto &w : generator_->writes()) {
            EXPECT_TRUE(w.longForm);
            // The exposure slot is never sent as a register of its own.
            EXPECT_NE(w.reg, ccd::kLongExposureSlotKey & 0xFFFu);
            const bool pattern = w.reg >= kPatternFirstRegister && w.reg <= c.lastPatternRegister;
            digest.Add(w.reg, pattern ? 0 : w.value);
            if (w.reg == 48)
                register48.push_back(w.value);
            if (w.reg == 55)
                register55.push_back(w.value);
        }
        EXPECT_EQ(digest.Count(), c.writes);
        EXPECT_EQ(digest.Value(), c.digest);
        EXPECT_EQ(register48, std::vector<uint32_t>{c.register48});
        EXPECT_EQ(register55, std::vector<uint32_t>{c.register55});

        std::vector<Sent> fpga = {{wire::kFpgaWrite, 8, 0}};
        for (uint16_t r = 0; r < 8; r++)
            fpga.push_back({wire::kFpgaWrite, r, c.window[r]});
        fpga.insert(fpga.end(), {{wire::kFpgaWrite, 9, 1}, {wire::kFpgaWrite, 9, 0}, {wire::kFpgaWrite, 8, c.fields}});
        EXPECT_EQ(FpgaWrites(), fpga);
        // The board is held until the whole table is written.
        EXPECT_EQ(sim_->requests().front().request, wire::kFpgaWrite);
    }
}

}  // namespace ccd_second_board_tables_test
}  // namespace kestrio::test
