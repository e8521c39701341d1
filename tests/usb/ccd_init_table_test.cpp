// The CCD boards' register-table runner: the entries on the wire in table order, pauses through
// the library clock, the speed entry, the first failure ending the walk; and the transcribed
// tables, each by entry count, order-sensitive digest and the entries the boards' documentation
// quotes.
#include <cerrno>
#include <memory>
#include <vector>

#include "../table_digest.h"
#include "api/clock.h"
#include "drivers/ccd/init_table.h"
#include "drivers/ccd/ambrel01.h"
#include "drivers/ccd/pal.h"
#include "drivers/ccd/wyrdane01.h"
#include "drivers/ccd/wyrdane06.h"
#include "drivers/ccd/wyrdane07.h"
#include "drivers/ccd/wyrdane10.h"
#include "drivers/ccd/wyrdane15.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_init_table_test {

using ccd::CcdInitEntry;
using ccd::CcdInitTable;
using ccd::kInitPauseKey;
using ccd::TgFormRule;
using ccd::TgWriter;

struct Written {
    uint16_t reg;
    uint32_t value;
    bool operator==(const Written &o) const { return reg == o.reg && value == o.value; }
};

class CcdInitTableTest : public UsbTest {
protected:
    std::unique_ptr<SmallCcd> OpenBoard()
    {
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

constexpr uint16_t kSpeedKey = 0x3030;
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
    const Case kCases[] = {
        {"short form, speed 1", TgFormRule::AlwaysShort, true, 1,
         {{0x10, 1}, {0x51, 0x23A208}, {0x30, 0}, {0x63, 0x1F4000}, {0x11, 1}}},
        {"short form, speed 0", TgFormRule::AlwaysShort, true, 0,
         {{0x10, 1}, {0x51, 0x23A208}, {0x30, 1}, {0x63, 0x1F4000}, {0x11, 1}}},
        {"long form, whole keys, speed 2", TgFormRule::AlwaysLong, false, 2,
         {{0x10, 1}, {0x151, 0x23A208}, {0x30, 1}, {0x63, 0x1F4000}, {0x11, 1}}},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, c.rule);
        const uint32_t start = MonotonicMs();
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
    EXPECT_EQ(Writes(), (std::vector<Written>{{0x10, 1}, {0x51, 0x23A208}}));
    EXPECT_EQ(log.Text(), "kestrio: control error, ret = -9, line = 874\n");

    device->CloseDevice();
    generator_->clearWrites();
    EXPECT_FALSE(ccd::RunCcdInitTable(writer, ccd::MakeInitTable(kSmallTable, kSpeedKey, true), 1));
    EXPECT_TRUE(Writes().empty());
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
    uint32_t checksum;
    std::vector<QuotedEntry> quoted;
};

TEST(CcdInitTables, CountChecksumAndQuotedEntries)
{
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
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.count, c.count);
        WriteDigest digest;
        for (size_t i = 0; i < c.table.count; i++)
            digest.Add(c.table.Entry(i).key, c.table.Entry(i).value);
        EXPECT_EQ(digest.Value(), c.checksum);
        for (const auto &q : c.quoted) {
            SCOPED_TRACE(q.number);
            ASSERT_LE(q.number, c.table.count);
            EXPECT_EQ(c.table.Entry(q.number - 1).key, q.entry.key);
            EXPECT_EQ(c.table.Entry(q.number - 1).value, q.entry.value);
        }
    }
}

// Each model's constants as its documentation quotes them: exposure and gain ranges, transfer
// length, frame deadline, Bayer order, white-balance pre-gains, colour matrix (the identity on a
// mono model), and the digest of its raw lookup table over (input, input, output) (0: none).
struct ModelQuote {
    const char *model;
    const drivers::ModelTraits &(*traits)();
    uint32_t expoRange[3];
    uint16_t gainRange[3];
    uint32_t transferBytes, deadlineMs;
    int bayerOrder;
    int preGains[3];
    double matrix[9];
    uint32_t rawLutDigest;
};

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(CcdModelQuotes, ConstantsAsPublished)
{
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
        EXPECT_EQ(holder.aeTimeLimit, 350000u);
        EXPECT_EQ(holder.aeGainLimit, 500u);
        EXPECT_EQ(traits.transferBytes, q.transferBytes);
        EXPECT_EQ(traits.videoDeadlineMs, q.deadlineMs);
        EXPECT_EQ(traits.bayerOrder, q.bayerOrder);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(holder.colorMatrix[i], q.matrix[i]) << i;
        if (q.rawLutDigest == 0) {
            EXPECT_EQ(holder.rawLut, nullptr);
            continue;
        }
        ASSERT_NE(holder.rawLut, nullptr);
        WriteDigest digest;
        for (uint32_t i = 0; i < 256; i++)
            digest.Add(i, holder.rawLut[i]);
        EXPECT_EQ(digest.Value(), q.rawLutDigest);
    }
}

}  // namespace ccd_init_table_test
}  // namespace kestrio::test
