// The timing-generator tables of the two-resolution CCD boards (2048 x 1536, 2448 x 2040,
// 2560 x 1920 and 2592 x 1944 with its second board):
// each table by entry count, order-sensitive digest and the entries their documentation quotes;
// their walks on the wire at both speeds, with the exposure and gain slots filled or not; the
// slots themselves; and the table picked by the board's write form.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "../table_digest.h"
#include "base/clock.h"
#include "drivers/ccd/tables_2048.h"
#include "drivers/ccd/tables_2448.h"
#include "drivers/ccd/tables_2560.h"
#include "drivers/ccd/tables_2592.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_readout_tables_test {

using ccd::CcdExposureFill;
using ccd::CcdInitEntry;
using ccd::CcdInitTable;
using ccd::CcdReadout;
using ccd::kInitPauseKey;
using ccd::TgFormRule;
using ccd::TgWriter;

// One register write from the simulated timing generator, reduced to register and value. Equality
// compares both fields, so whole write logs can be checked with EXPECT_EQ. The generator's
// long-form flag is not kept here, which is why the form checks read generator_->writes()
// directly.
struct Written {
    uint16_t reg;
    uint32_t value;
    bool operator==(const Written &o) const { return reg == o.reg && value == o.value; }
};

// Lets gtest print a Written in failure messages. The value is shown in hex, and std::dec is
// restored afterwards so later output on the same stream is not left in hex.
std::ostream &operator<<(std::ostream &out, const Written &w)
{
    return out << "{" << w.reg << ", 0x" << std::hex << w.value << std::dec << "}";
}

// Each test opens a simulated CCD board wired to generator_. The generator is shared between the
// simulation and the test, so the test can read back every register write the driver sent.
class CcdReadoutTablesTest : public UsbTest {
protected:
    // The revision goes into the simulated board's status byte before the device is opened.
    // TheBoardsFormPicksTheTable shows its effect under TgFormRule::LongOnRevisionOne: revision 1
    // gives long-form writes and 0 gives short-form. The 0x82 passed to Present is used as it
    // stands.
    std::unique_ptr<SmallCcd> OpenBoard(int revision = 0)
    {
        // Generator and status byte are attached to the simulated controller before Open, so the
        // board already carries them when the driver opens it.
        SimController &sim = Present(BoardKind::Ccd, 0x82);
        sim.setTimingGenerator(generator_);
        sim.setStatusByte(static_cast<uint8_t>(revision));
        return Open<SmallCcd>();
    }
    // Copies the generator's log as register and value pairs. Callers clear the log before each
    // walk, so the result holds only the writes of that walk.
    std::vector<Written> Writes() const
    {
        std::vector<Written> out;
        for (const auto &w : generator_->writes())
            out.push_back({w.reg, w.value});
        return out;
    }
    // A shared pointer, because both the simulated controller and the fixture hold the same
    // generator.
    std::shared_ptr<sim::CcdTimingGenerator> generator_ = std::make_shared<sim::CcdTimingGenerator>();
};

// Whether `part` appears in `all` in this order (other writes may come between).
bool InOrder(const std::vector<Written> &all, const std::vector<Written> &part)
{
    // k counts how many entries of part have been matched so far. Matching is greedy, so this is
    // an ordered-subsequence test. Example: with all = {A, B, A, C}, part {A, C} reaches k = 2 and
    // passes, while part {C, A} matches C last and fails. An empty part always passes, so a case
    // quoting {} checks only count and digest.
    size_t k = 0;
    for (const Written &w : all)
        if (k < part.size() && w == part[k])
            k++;
    return k == part.size();
}

// The exposure and gain slots: the table's own value without a fill; with one, the long form's
// frames + 4096 into 99 and line term << 12 into 100, the short form's frames into 98 and line
// term << 12 into 99, and the gain code into 5 or 1.
TEST_F(CcdReadoutTablesTest, SlotsTakeTheTablesValuesOrTheFill)
{
    // A minimal long-form table: a plain write, the exposure slot with table value 7, the gain
    // slot with 15, then a plain write. The cases show where each lands: the exposure slot goes to
    // register 99 and the gain slot to register 5.
    static constexpr CcdInitEntry kLongSlots[] = {
        {16, 1}, {ccd::kLongExposureSlotKey, 7}, {ccd::kLongGainSlotKey, 15}, {17, 1}};
    // The short-form counterpart. Without a fill, its exposure slot writes 98 := 2 and its gain
    // slot writes 1 := 159.
    static constexpr CcdInitEntry kShortSlots[] = {
        {16, 1}, {ccd::kShortExposureSlotKey, 2}, {ccd::kShortGainSlotKey, 159}, {17, 1}};
    // Traced fill for the long form: 3 frames become 3 + 4096 = 4099 in register 99, line term 100
    // becomes 100 << 12 = 409600 in register 100, and gain 582 goes to register 5. The short form
    // writes 3 to 98, 409600 to 99, and 582 to 1.
    const CcdExposureFill fill{3, 100, 582};
    // An all-zero fill still writes both exposure registers (99 := 4096, 100 := 0). So a filled
    // exposure slot is always two writes, while the unfilled slot is a single write of the table's
    // value.
    const CcdExposureFill zero{0, 0, 0};
    struct Case {
        const char *name;
        CcdInitTable table;
        TgFormRule rule;
        const CcdExposureFill *fill;
        std::vector<Written> expected;
    };
    const Case kCases[] = {
        {"long, table values", ccd::MakeInitTable(kLongSlots, 48, false), TgFormRule::AlwaysLong, nullptr,
         {{16, 1}, {99, 7}, {5, 15}, {17, 1}}},
        {"long, filled", ccd::MakeInitTable(kLongSlots, 48, false), TgFormRule::AlwaysLong, &fill,
         {{16, 1}, {99, 4099}, {100, 409600}, {5, 582}, {17, 1}}},
        {"long, filled with zeros", ccd::MakeInitTable(kLongSlots, 48, false), TgFormRule::AlwaysLong, &zero,
         {{16, 1}, {99, 4096}, {100, 0}, {5, 0}, {17, 1}}},
        {"short, table values", ccd::MakeInitTable(kShortSlots, 48, true), TgFormRule::AlwaysShort, nullptr,
         {{16, 1}, {98, 2}, {1, 159}, {17, 1}}},
        {"short, filled", ccd::MakeInitTable(kShortSlots, 48, true), TgFormRule::AlwaysShort, &fill,
         {{16, 1}, {98, 3}, {99, 409600}, {1, 582}, {17, 1}}},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, c.rule);
        // Speed 1 is passed here, but none of these minimal tables holds a speed-dependent entry,
        // so the expected writes do not depend on it.
        EXPECT_TRUE(ccd::RunCcdInitTable(writer, c.table, 1, c.fill));
        EXPECT_EQ(Writes(), c.expected);
        // Leaving out the fill argument must give exactly the same walk as passing nullptr.
        if (c.fill == nullptr) {  // the walk without a fill argument is the same walk
            generator_->clearWrites();
            EXPECT_TRUE(ccd::RunCcdInitTable(writer, c.table, 1));
            EXPECT_EQ(Writes(), c.expected);
        }
    }
}

// A slot's failed write ends the walk: the exposure's second register is not written after a
// failed first, and nothing after the slot is.
TEST_F(CcdReadoutTablesTest, AFailedSlotWriteEndsTheWalk)
{
    // The same long-form slot table as above, walked with the fill so that each slot writes its
    // filled values.
    static constexpr CcdInitEntry kLongSlots[] = {
        {16, 1}, {ccd::kLongExposureSlotKey, 7}, {ccd::kLongGainSlotKey, 15}, {17, 1}};
    const CcdExposureFill fill{3, 100, 582};
    struct Case {
        uint16_t stalled;
        std::vector<Written> sent;
    };
    // Each case stalls one register and lists what reached the board. The stalled write itself
    // never appears in the log. Stalling 99 leaves only 16 := 1. Stalling 100 leaves 99 := 4099
    // sent, but 100 and the gain write are missing. Stalling 5 sends both exposure registers and
    // stops there, so 17 := 1 never goes out.
    const Case kCases[] = {
        {99, {{16, 1}}},
        {100, {{16, 1}, {99, 4099}}},
        {5, {{16, 1}, {99, 4099}, {100, 409600}}},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.stalled);
        generator_->clearWrites();
        // Set per case, after clearing the log, before a fresh writer walks the table.
        generator_->stallRegister(c.stalled);
        TgWriter writer(*device, TgFormRule::AlwaysLong);
        // The walk reports the failure as false and does not skip past the failed write.
        EXPECT_FALSE(ccd::RunCcdInitTable(writer, ccd::MakeInitTable(kLongSlots, 48, false), 1, &fill));
        EXPECT_EQ(Writes(), c.sent);
    }
}

// A failed write of a real table ends its walk there: the writes before it went out, nothing
// after it does, and the walk answers the failure.
TEST_F(CcdReadoutTablesTest, ATablesWalkStopsAtItsFailedWrite)
{
    const CcdExposureFill fill{3, 100, 582};
    struct Case {
        const char *name;
        const ccd::CcdReadoutTables &tables;
        CcdReadout readout;
        TgFormRule rule;
        const CcdExposureFill *fill;
        uint16_t stalled;
        // Only the tail of the log is compared, through reverse iterators at the end of the loop.
        // Example: stalling register 0 in the 2048 full short table, whose entries start 127 := 0,
        // 16 := 1, 0 := 4, leaves exactly two writes, the last being 16 := 1.
        std::vector<Written> sent;  // or its last write, after `writesBefore - 1` others
        // Exact number of writes that reached the board before the stalled one. A value of 0 means
        // the very first write was refused.
        size_t writesBefore;
    };
    const Case kCases[] = {
        {"the third write", ccd::kZorvell07Tables, CcdReadout::Full, TgFormRule::AlwaysShort, nullptr, 0,
         {{127, 0}, {16, 1}}, 2},
        {"the bank switch", ccd::kZorvell11Tables, CcdReadout::Binned, TgFormRule::AlwaysShort, nullptr, 127, {}, 0},
        {"the speed entry", ccd::kZorvell07Tables, CcdReadout::Binned, TgFormRule::AlwaysLong, nullptr, 48,
         {{34, 0x180FC}}, 148},
        {"the gain slot", ccd::kZorvell11Tables, CcdReadout::Full, TgFormRule::AlwaysLong, &fill, 5,
         {{4, 1}}, 225},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        generator_->stallRegister(c.stalled);
        TgWriter writer(*device, c.rule);
        EXPECT_FALSE(ccd::RunReadoutTable(writer, c.tables, c.readout, 1, c.fill));
        const std::vector<Written> writes = Writes();
        // Checked with ASSERT, so the tail comparison below never walks off the front of the log.
        ASSERT_EQ(writes.size(), c.writesBefore);
        ASSERT_LE(c.sent.size(), writes.size());
        // Compares c.sent against the last entries of the log. An empty sent compares nothing and
        // always passes.
        EXPECT_TRUE(std::equal(c.sent.rbegin(), c.sent.rend(), writes.rbegin()));
    }
}

// One entry as a table's documentation quotes it, by position in the table.
struct Quote {
    size_t index;     // counted from 0
    uint16_t key;     // as stored: 0xFFFF a pause, the speed key, a slot key
    // Any negative value skips the value check and tests only the key.
    int64_t value;    // -1: the documentation gives the register but not its value
};

// Count and digest (see table_digest.h) of each table as its documentation lists it, keys as
// stored, the values it leaves open as the generated placeholders; and the entries it quotes.
TEST(CcdReadoutTables, CountDigestAndQuotedEntries)
{
    struct Case {
        const char *name;
        const CcdInitTable &table;
        size_t count;
        uint32_t digest;
        std::vector<Quote> quoted;
    };
    const Case kCases[] = {
        {"2048 full long", ccd::Ccd2048FullLong, 440, 0xA87F86E4,
         {{0, 16, 1}, {1, kInitPauseKey, 16}, {2, 144, 6}, {3, 145, 6}, {4, 0x400, -1}, {387, 0x57F, -1},
          {388, 64, -1}, {406, 98, 0}, {407, 99, 0}, {408, 100, 0x1F4000}, {412, 104, -1}, {413, 0x900, 32},
          {414, 0, 0xF004}, {416, 5, 15}, {419, 34, 0x120F0}, {420, 48, -1}, {421, 49, 0x12000}, {427, 55, 40},
          {428, 56, 1024}, {429, 234, -1}, {430, 22, 1}, {431, kInitPauseKey, 30}, {436, 19, 0},
          {437, kInitPauseKey, 48}, {439, 21, 1}}},
        {"2048 binned long", ccd::Ccd2048BinnedLong, 169, 0x1407941E,
         {{2, 144, 2}, {3, 145, 1}, {4, 0x400, -1}, {115, 0x46F, -1}, {116, 64, -1}, {136, 100, 0x64000},
          {141, 0x880, 0}, {144, 4, 1}, {148, 34, 0x180FC}, {149, 48, -1}, {155, 54, 0x771177}, {157, 56, 1062},
          {166, kInitPauseKey, 16}, {168, 20, 1}}},
        {"2048 full short", ccd::Ccd2048FullShort, 196, 0x074DD528,
         {{0, 127, 0}, {1, 16, 1}, {2, 0, 4}, {3, 127, 1}, {4, 0, -1}, {139, 223, -1}, {140, 127, 0},
          {142, kInitPauseKey, 1}, {143, 1, 159}, {144, 2, -1}, {154, 28, 0}, {156, 34, 0x3F1F0},
          {157, 0xFF30, -1}, {158, 49, -1}, {174, 98, 4116}, {175, 99, 0x1F4000}, {176, 100, 1}, {189, 113, -1},
          {193, kInitPauseKey, 48}, {195, 21, 1}}},
        {"2048 binned short", ccd::Ccd2048BinnedShort, 134, 0x773E2E9F,
         {{2, kInitPauseKey, 48}, {4, kInitPauseKey, 1}, {5, 127, 1}, {6, 0, -1}, {83, 215, -1}, {84, 127, 0},
          {87, 1, 159}, {98, 34, 0x14240}, {99, 0xFF30, -1}, {110, 81, 0x6025B6}, {111, 82, 0}, {113, 84, -1},
          {114, 100, 1}, {127, 113, -1}, {133, 21, 1}}},
        {"2448 full long", ccd::Ccd2448FullLong, 247, 0x1FBB8464,
         {{0, 16, 1}, {1, kInitPauseKey, 16}, {2, 144, 3}, {3, 145, 3}, {4, 0x400, -1}, {195, 0x4BF, -1},
          {214, 98, 0}, {215, 100, 409600}, {216, ccd::kLongExposureSlotKey, 0}, {224, 4, 1},
          {225, ccd::kLongGainSlotKey, 15}, {228, 34, 164618}, {229, 48, -1}, {236, 55, 36},
          {240, kInitPauseKey, 30}, {242, kInitPauseKey, 48}, {246, 20, 1}}},
        {"2448 full long, Yvarin04", ccd::Ccd2448FullLongYvarin04, 247, 0x86164CC5, {{224, 4, 0}}},
        {"2448 binned long", ccd::Ccd2448BinnedLong, 367, 0x430E8E2B,
         {{2, 144, 5}, {3, 145, 5}, {315, 0x537, -1}, {334, 98, 0}, {335, 99, 0}, {336, 100, 409600},
          {344, 4, 1}, {345, 5, 15}, {348, 34, 1565450}, {356, 55, 36}, {366, 20, 1}}},
        {"2448 full short", ccd::Ccd2448FullShort, 108, 0xE35980E4,
         {{0, 127, 0}, {2, kInitPauseKey, 48}, {4, 127, 1}, {56, 127, 0}, {57, 21, 1}, {58, kInitPauseKey, 1},
          {59, ccd::kShortGainSlotKey, 159}, {72, 34, 82668}, {73, 48, -1}, {79, 55, 256},
          {88, ccd::kShortExposureSlotKey, 2}, {89, 100, 1}, {105, kInitPauseKey, 48}, {107, 21, 1}}},
        {"2448 binned short", ccd::Ccd2448BinnedShort, 171, 0x39C8281A,
         {{4, 127, 1}, {119, 127, 0}, {122, 1, 159}, {135, 34, 258796}, {136, 48, -1}, {142, 55, 256},
          {151, 98, 2}, {152, 100, 1}, {170, 21, 1}}},
        {"2560 full long", ccd::Ccd2560FullLong, 441, 0x1D4F8D16,
         {{0, 16, 1}, {1, kInitPauseKey, 48}, {2, 144, 6}, {3, 145, 6}, {4, 0x400, -1}, {387, 0x57F, -1}, {388, 64, -1}, {406, 98, 0}, {407, 99, 0}, {408, 100, 0x1F4000}, {412, 104, -1}, {413, 0x900, 32}, {416, 4, 2}, {417, 5, 15}, {420, 34, 0x8C14E}, {421, 48, -1}, {426, 53, 3}, {427, 54, 0x700077}, {430, 234, -1}, {431, 22, 1}, {440, 21, 1}}},
        {"2560 binned long", ccd::Ccd2560BinnedLong, 309, 0x2C8F6A49,
         {{1, kInitPauseKey, 16}, {2, 144, 4}, {3, 145, 4}, {255, 0x4FB, -1}, {256, 64, -1}, {281, 0x880, 0}, {288, 34, 0x7E14E}, {289, 48, -1}, {294, 53, 0}, {295, 54, 0x711177}, {308, 21, 1}}},
        {"2560 full short", ccd::Ccd2560FullShort, 223, 0xE99D416F,
         {{3, 127, 1}, {4, 0, -1}, {155, 212, 0xB4E419}, {163, 220, 0xB4F419}, {166, 223, -1}, {167, 127, 0}, {169, kInitPauseKey, 1}, {170, 1, 159}, {183, 34, 0x3F14E}, {184, 0xFF30, -1}, {201, 98, 0x1000}, {202, 99, 0x1F4000}, {203, 100, 1}, {216, 113, -1}, {222, 21, 1}}},
        {"2560 binned short", ccd::Ccd2560BinnedShort, 148, 0x9D515E8A,
         {{2, kInitPauseKey, 48}, {4, kInitPauseKey, 1}, {5, 127, 1}, {6, 0, -1}, {93, 212, 0xB4F3FF}, {96, 215, -1}, {97, 127, 0}, {100, 1, 159}, {111, 34, 0x3F14E}, {112, 0xFF30, -1}, {128, 100, 1}, {141, 113, -1}, {147, 21, 1}}},
        // The first board's long tables hold the second board's control values (below): the two
        // differ only in the pattern values, registers 34, 56 and 32 and their end. Register 55 of
        // the full table is its second speed entry, stored as 40.
        {"2592 full long", ccd::Ccd2592FullLong, 453, 0xD4C9DC73,
         {{1, kInitPauseKey, 16}, {2, 144, 6}, {4, 0x400, -1}, {399, 0x58B, -1}, {400, 64, 0x1FFEFFF},
          {405, 69, 0x1FFEFFF}, {406, 80, 255}, {407, 81, 0xB96578}, {408, 82, 0x3FFFFFF}, {414, 88, 0x3FFFFFF},
          {415, 89, 0}, {416, 96, 1672}, {417, 97, 255}, {418, 98, 0}, {419, 99, 0}, {420, 100, 0x1F4000},
          {421, 101, 0}, {422, 102, 1}, {423, 103, 0x2A80FC}, {424, 104, 0x3FFFFFF}, {425, 0x980, 2080},
          {429, 5, 15}, {432, 34, 0x7E1B8}, {433, 48, -1}, {434, 49, 0x12000}, {436, 51, 0x12000},
          {437, 52, 0x11000}, {438, 53, 0}, {439, 54, 0x700077}, {440, 55, 40}, {441, 56, 1062}, {442, 234, 96},
          {452, 21, 1}}},
        {"2592 binned long", ccd::Ccd2592BinnedLong, 189, 0xBD7625F8,
         {{2, 144, 2}, {3, 145, 2}, {135, 0x483, -1}, {136, 64, 0x1FFEFFF}, {141, 69, 0x1FFEFFF}, {142, 80, 255},
          {143, 81, 0x11D6898}, {144, 82, 0x13B6988}, {145, 83, 0x3FFFFFF}, {150, 88, 0x3FFFFFF}, {151, 89, 0},
          {152, 96, 1672}, {153, 97, 255}, {154, 98, 0}, {155, 99, 0}, {156, 100, 0x64000}, {157, 101, 0},
          {158, 102, 1}, {159, 103, 0x3F01A0}, {160, 104, 0x3FFFFFF}, {161, 0x880, 0}, {168, 34, 0x12570},
          {169, 48, -1}, {170, 49, 0x12000}, {172, 51, 0x12000}, {173, 52, 0x11000}, {174, 53, 0},
          {175, 54, 0x777777}, {176, 55, 36}, {177, 56, 0x426}, {178, 234, 0x60}, {188, 21, 1}}},
        {"2592 full short", ccd::Ccd2592FullShort, 207, 0xCC4249D1,
         {{3, 127, 1}, {150, 231, -1}, {151, 127, 0}, {153, kInitPauseKey, 1}, {154, 1, 159}, {167, 34, 0x3F1B8}, {168, 0xFF30, -1}, {186, 99, 0x1F4000}, {187, 100, 1}, {200, 113, -1}, {206, 21, 1}}},
        {"2592 binned short", ccd::Ccd2592BinnedShort, 119, 0xD507E3AE,
         {{2, kInitPauseKey, 48}, {5, 127, 1}, {68, 215, -1}, {69, 127, 0}, {72, 1, 159}, {83, 34, 0x9570}, {84, 0xFF30, -1}, {99, 100, 1}, {112, 113, -1}, {118, 21, 1}}},
        {"2592 full fpga", ccd::Ccd2592FullFpga, 449, 0x04E070D4,
         {{2, 144, 6}, {399, 0x58B, -1}, {400, 64, 0x1FFEFFF}, {406, 80, 255}, {407, 81, 0xB96578}, {415, 89, 0}, {416, 96, 1672}, {420, 100, 0x1F4000}, {423, 103, 0x2A80FC}, {424, 104, 0x3FFFFFF}, {432, 34, 0xA21E0}, {433, 48, -1}, {437, 52, 0x11000}, {440, 55, -1}, {441, 56, 1054}, {442, 234, 96}, {447, 32, 0}, {448, 17, 1}}},
        {"2592 binned fpga", ccd::Ccd2592BinnedFpga, 185, 0x9531F620,
         {{2, 144, 2}, {135, 0x483, -1}, {143, 81, 0x11D6898}, {156, 100, 0x64000}, {168, 34, 0x12438}, {175, 54, 0x777777}, {176, 55, 36}, {184, 17, 1}}},
    };
    // The digest takes each key and value in table order, so a reordered, missing or changed entry
    // changes it even when the count still matches.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.count, c.count);
        WriteDigest digest;
        for (size_t i = 0; i < c.table.count; i++)
            digest.Add(c.table.Entry(i).key, c.table.Entry(i).value);
        EXPECT_EQ(digest.Value(), c.digest);
        for (const Quote &q : c.quoted) {
            SCOPED_TRACE(q.index);
            // Asserting the index is within count first keeps Entry from being read past the
            // table's end.
            ASSERT_LT(q.index, c.table.count);
            EXPECT_EQ(c.table.Entry(q.index).key, q.key);
            if (q.value >= 0) {
                EXPECT_EQ(c.table.Entry(q.index).value, static_cast<uint32_t>(q.value));
            }
        }
    }
}

// The placeholder values are one generated set for the driver and the simulated boards: 24 bits
// (both write forms carry them whole), and each board's control registers the same in its two
// readouts' tables.
TEST(CcdReadoutTables, PlaceholdersFitAndAgreeAcrossReadouts)
{
    using ccd::PlaceholderBlock;
    // Checks every placeholder block from 1 to 26 against every register below 0x600, so no
    // generated value exceeds 24 bits.
    for (uint32_t block = 1; block <= 26; block++)
        for (uint32_t reg = 0; reg < 0x600; reg++)
            ASSERT_LE(ccd::PlaceholderTimingValue(static_cast<PlaceholderBlock>(block), reg), 0xFFFFFFu);
    struct Pair {
        const char *name;
        const CcdInitTable &full, &binned;
        uint16_t reg;
    };
    // For each board and form, the control register whose value must match between the full and
    // binned tables.
    const Pair kPairs[] = {
        {"2048 long", ccd::Ccd2048FullLong, ccd::Ccd2048BinnedLong, 234},
        {"2048 short", ccd::Ccd2048FullShort, ccd::Ccd2048BinnedShort, 113},
        {"2448 long", ccd::Ccd2448FullLong, ccd::Ccd2448BinnedLong, 2176},
        {"2448 short", ccd::Ccd2448FullShort, ccd::Ccd2448BinnedShort, 113},
        {"2560 long", ccd::Ccd2560FullLong, ccd::Ccd2560BinnedLong, 234},
        {"2560 short", ccd::Ccd2560FullShort, ccd::Ccd2560BinnedShort, 113},
        {"2592 long", ccd::Ccd2592FullLong, ccd::Ccd2592BinnedLong, 104},
        {"2592 short", ccd::Ccd2592FullShort, ccd::Ccd2592BinnedShort, 113},
    };
    // Returns the value of the last entry keyed reg, or nullopt if the table has none. The last
    // entry matters because a table may write the same register more than once.
    auto lastValue = [](const CcdInitTable &table, uint16_t reg) {
        std::optional<uint32_t> value;
        for (size_t i = 0; i < table.count; i++)
            if (table.Entry(i).key == reg)
                value = table.Entry(i).value;
        return value;
    };
    for (const Pair &p : kPairs) {
        SCOPED_TRACE(p.name);
        // Requiring the value in the full table stops two nullopts from passing the comparison
        // below as equal.
        ASSERT_TRUE(lastValue(p.full, p.reg).has_value());
        EXPECT_EQ(lastValue(p.full, p.reg), lastValue(p.binned, p.reg));
    }
}

// The tables on the wire: every write a board sees (no pauses; register 48 by the speed, in the
// 2448 long tables also register 55, the slots by the fill, only the low byte of a short-form
// register), by count and digest computed from the documentation, the pauses on the library
// clock, the writes of the second bank (between 127 := 1 and 127 := 0) and the quoted writes.
TEST_F(CcdReadoutTablesTest, TablesOnTheWireAtBothSpeeds)
{
    const CcdExposureFill fill{3, 100, 582};
    struct Case {
        const char *name;
        const ccd::CcdReadoutTables &tables;
        CcdReadout readout;
        TgFormRule rule;
        uint16_t speed;
        const CcdExposureFill *fill;
        uint32_t writes, digest, pausesMs;
        // Counts writes made while register 127 last held 1. Long-form cases give -1, and their
        // walks must then show none.
        int bank1Writes;  // -1: a long-form table
        std::vector<Written> quoted;  // in this order
    };
    constexpr auto kFull = CcdReadout::Full;
    constexpr auto kBinned = CcdReadout::Binned;
    constexpr auto kLong = TgFormRule::AlwaysLong;
    constexpr auto kShort = TgFormRule::AlwaysShort;
    const auto &z07 = ccd::kZorvell07Tables;
    const auto &z11 = ccd::kZorvell11Tables;
    const auto &y04 = ccd::kYvarin04Tables;
    // Count arithmetic from the 2448 cases: the same table gives 244 writes with defaults and 245
    // when filled, one more, because a filled long exposure slot writes 99 and 100. The Yvarin04
    // binned short walk gives the same 168 writes and digest as the Zorvell11 one.
    const Case kCases[] = {
        {"2048 full long, speed 0", z07, kFull, kLong, 0, nullptr, 436, 0xEBA97E47, 142, -1,
         {{16, 1}, {144, 6}, {100, 0x1F4000}, {5, 15}, {48, 1}, {55, 40}, {21, 1}}},
        {"2048 full long, speed 1", z07, kFull, kLong, 1, nullptr, 436, 0xFB60DEB6, 142, -1, {{48, 0}}},
        {"2048 binned long, speed 0", z07, kBinned, kLong, 0, nullptr, 165, 0x7623CCB5, 110, -1,
         {{144, 2}, {145, 1}, {0x880, 0}, {48, 1}, {55, 36}, {20, 1}}},
        {"2048 binned long, speed 1", z07, kBinned, kLong, 1, nullptr, 165, 0xEDEC9B04, 110, -1, {{48, 0}}},
        {"2048 full short, speed 0", z07, kFull, kShort, 0, nullptr, 194, 0x50A4F164, 49, 136,
         {{127, 0}, {127, 1}, {127, 0}, {1, 159}, {48, 1}, {98, 4116}, {99, 0x1F4000}, {21, 1}}},
        {"2048 full short, speed 1", z07, kFull, kShort, 1, nullptr, 194, 0xB396D151, 49, 136,
         {{127, 0}, {34, 0x3F1F0}, {48, 0}}},
        {"2048 binned short, speed 0", z07, kBinned, kShort, 0, nullptr, 130, 0xC9DA39D7, 98, 78,
         {{34, 0x14240}, {48, 1}, {81, 0x6025B6}, {83, 0x5444F8}}},
        {"2048 binned short, speed 1", z07, kBinned, kShort, 1, nullptr, 130, 0xE6B880CE, 98, 78, {{48, 0}}},
        {"2448 full long, defaults, speed 0", z11, kFull, kLong, 0, nullptr, 244, 0x8E79C90E, 94, -1,
         {{99, 0}, {4, 1}, {5, 15}, {48, 1}, {55, 32}}},
        {"2448 full long, defaults, speed 1", z11, kFull, kLong, 1, nullptr, 244, 0x40B7479B, 94, -1,
         {{48, 0}, {55, 36}}},
        {"2448 full long, filled, speed 0", z11, kFull, kLong, 0, &fill, 245, 0xD6537E48, 94, -1,
         {{98, 0}, {100, 409600}, {99, 4099}, {100, 409600}, {5, 582}, {55, 32}}},
        {"2448 full long, filled, speed 1", z11, kFull, kLong, 1, &fill, 245, 0xBC113855, 94, -1,
         {{99, 4099}, {5, 582}, {55, 36}}},
        {"2448 binned long, speed 0", z11, kBinned, kLong, 0, nullptr, 364, 0xF0BFA76A, 94, -1,
         {{144, 5}, {99, 0}, {5, 15}, {48, 1}, {55, 32}}},
        {"2448 binned long, speed 1", z11, kBinned, kLong, 1, nullptr, 364, 0x1BB5E883, 94, -1,
         {{48, 0}, {55, 36}}},
        {"2448 full short, defaults, speed 0", z11, kFull, kShort, 0, nullptr, 105, 0x26C8ECE2, 97, 51,
         {{1, 159}, {48, 1}, {55, 256}, {98, 2}}},
        {"2448 full short, defaults, speed 1", z11, kFull, kShort, 1, nullptr, 105, 0xACF59A0B, 97, 51,
         {{48, 0}, {55, 256}}},
        {"2448 full short, filled, speed 0", z11, kFull, kShort, 0, &fill, 106, 0x188F8508, 97, 51,
         {{1, 582}, {48, 1}, {98, 3}, {99, 409600}, {100, 1}}},
        {"2448 full short, filled, speed 1", z11, kFull, kShort, 1, &fill, 106, 0xDDB896D1, 97, 51, {{48, 0}}},
        {"2448 binned short, speed 0", z11, kBinned, kShort, 0, nullptr, 168, 0x3ABC637F, 97, 114,
         {{48, 1}, {55, 256}, {98, 2}}},
        {"2448 binned short, speed 1", z11, kBinned, kShort, 1, nullptr, 168, 0x43CBC5CE, 97, 114,
         {{48, 0}, {55, 256}}},
        {"Yvarin04 full long, defaults, speed 0", y04, kFull, kLong, 0, nullptr, 244, 0x53278E8F, 94, -1,
         {{4, 0}, {5, 15}}},
        {"Yvarin04 full long, defaults, speed 1", y04, kFull, kLong, 1, nullptr, 244, 0x568B6232, 94, -1, {{4, 0}}},
        {"Yvarin04 full long, filled, speed 0", y04, kFull, kLong, 0, &fill, 245, 0x7E994DA5, 94, -1,
         {{99, 4099}, {4, 0}, {5, 582}}},
        {"Yvarin04 full long, filled, speed 1", y04, kFull, kLong, 1, &fill, 245, 0x18A68470, 94, -1, {{4, 0}}},
        {"Yvarin04 binned short, speed 1", y04, kBinned, kShort, 1, nullptr, 168, 0x43CBC5CE, 97, 114, {}},
    };
    auto device = OpenBoard();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, c.rule);
        // The pauses are checked only as a lower bound on elapsed time. The unsigned subtraction
        // stays correct even if the millisecond counter wraps.
        const uint32_t start = MonotonicMs();
        EXPECT_TRUE(ccd::RunReadoutTable(writer, c.tables, c.readout, c.speed, c.fill));
        EXPECT_GE(MonotonicMs() - start, c.pausesMs);
        WriteDigest digest;
        // A write to 127 switches the bank and is not itself counted. Other writes count only
        // while the bank is 1.
        int bank = 0, bank1Writes = 0;
        for (const auto &w : generator_->writes()) {
            // Every write must use the form the writer's rule chose; no short write may appear in
            // a long walk, or the reverse.
            EXPECT_EQ(w.longForm, c.rule == kLong);
            digest.Add(w.reg, w.value);
            if (w.reg == 127)
                bank = static_cast<int>(w.value);
            else if (bank == 1)
                bank1Writes++;
        }
        // The count includes only writes the board saw, so it can be lower than the table's entry
        // count: the 2048 full long table has 440 entries but gives 436 writes.
        EXPECT_EQ(digest.Count(), c.writes);
        EXPECT_EQ(digest.Value(), c.digest);
        EXPECT_EQ(bank1Writes, c.bank1Writes < 0 ? 0 : c.bank1Writes);
        EXPECT_TRUE(InOrder(Writes(), c.quoted));
    }
}

// The full and binned walks of the 2448 boards take the table of the form this open decided:
// the long one on a board whose revision byte reads 1, the short one otherwise.
// The second speed entry of the 2592 x 1944 boards' long full tables: register 55 by the speed
// (40 or 32 on the first board, 36 or 32 on the second), an ordinary 36 in the binned tables;
// register 48 by the speed in all.
TEST_F(CcdReadoutTablesTest, Register55FollowsTheSpeedInTheLongFullTablesOnly)
{
    // Only the final values written to 48 and 55 are checked here. Write counts and pause times
    // are not.
    struct Case {
        const char *name;
        const CcdInitTable &table;
        uint16_t speed;
        uint32_t reg48, reg55;
    };
    const Case kCases[] = {
        {"first board full, speed 1", ccd::Ccd2592FullLong, 1, 0, 40},
        {"first board full, speed 0", ccd::Ccd2592FullLong, 0, 1, 32},
        {"first board binned, speed 0", ccd::Ccd2592BinnedLong, 0, 1, 36},
        {"second board full, speed 1", ccd::Ccd2592FullFpga, 1, 0, 36},
        {"second board full, speed 0", ccd::Ccd2592FullFpga, 0, 1, 32},
        {"second board binned, speed 1", ccd::Ccd2592BinnedFpga, 1, 0, 36},
    };
    // Revision 1, although each case's form is fixed by the writer built with AlwaysLong below.
    auto device = OpenBoard(1);
    ClockSpeedScope fast(1000);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        generator_->clearWrites();
        TgWriter writer(*device, TgFormRule::AlwaysLong);
        ASSERT_TRUE(ccd::RunCcdInitTable(writer, c.table, c.speed));
        // Keeps the last value written to each register. If one was never written, it stays
        // nullopt, which fails against the expected value.
        std::optional<uint32_t> reg48, reg55;
        for (const Written &w : Writes()) {
            if (w.reg == 48)
                reg48 = w.value;
            if (w.reg == 55)
                reg55 = w.value;
        }
        EXPECT_EQ(reg48, c.reg48);
        EXPECT_EQ(reg55, c.reg55);
    }
}

// Under LongOnRevisionOne, revision 1 walks long-form Zorvell11 tables starting with 16 := 1: 244
// writes for full and 364 for binned, the same counts as the 2448 long default walks. Revision 0
// walks short-form tables starting with 127 := 0: 105 and 168 writes.
TEST_F(CcdReadoutTablesTest, TheBoardsFormPicksTheTable)
{
    struct Case {
        int revision;
        bool full;
        bool longForm;
        Written first;
        size_t writes;
    };
    const Case kCases[] = {
        {1, true, true, {16, 1}, 244},
        {1, false, true, {16, 1}, 364},
        {0, true, false, {127, 0}, 105},
        {0, false, false, {127, 0}, 168},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.revision);
        SCOPED_TRACE(c.full);
        // A new board is opened for each case, because the revision is handed over only when the
        // board opens.
        auto device = OpenBoard(c.revision);
        generator_->clearWrites();
        TgWriter writer(*device, TgFormRule::LongOnRevisionOne);
        // The full walk takes a fill argument, here nullptr, and the binned walk takes none. Both
        // run at speed 1.
        EXPECT_TRUE(c.full ? ccd::RunFullReadoutTable(writer, ccd::kZorvell11Tables, 1, nullptr)
                           : ccd::RunBinnedReadoutTable(writer, ccd::kZorvell11Tables, 1));
        const std::vector<Written> writes = Writes();
        ASSERT_EQ(writes.size(), c.writes);
        EXPECT_EQ(writes.front(), c.first);
        // Reads the raw log, because Writes() drops the form flag that is checked here.
        for (const auto &w : generator_->writes())
            EXPECT_EQ(w.longForm, c.longForm);
        // Closed before the next case opens another board on the same fixture.
        device->CloseDevice();
    }
}

}  // namespace ccd_readout_tables_test
}  // namespace kestrio::test
