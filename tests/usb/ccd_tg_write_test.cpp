// The CCD boards' timing-generator writes: both wire forms under the mask, the rules that pick
// the form, and what a failure leaves in the log.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "drivers/ccd/tg_write.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_tg_write_test {

using ccd::TgFormRule;
using ccd::TgWriter;

// One short-form case: the register and value handed to the writer, the two setup fields expected
// before masking, and what the simulated timing generator should decode from them.
struct ShortCase {
    const char *name;
    unsigned reg, value;
    // Worked example, register 0x151 and value 0x123456: wValue takes value bits 8..23, giving
    // 0x1234; wIndex is the register's low byte 0x51 over value bit 0..7 byte 0x56, giving 0x5156.
    uint16_t wValue, wIndex;  // before the mask
    // Only the register's low byte survives the short form, so 0x151 decodes as 0x51; a value
    // above 24 bits loses its top, so 0x1ABCDEF decodes as 0xABCDEF.
    uint16_t decodedReg;
    uint32_t decodedValue;
};

// Worked by hand: wValue is value bits 8..23, wIndex the register's low byte over value bits 0..7.
const ShortCase kShortCases[] = {
    {"exposure lines", 0x63, 0x1F4000, 0x1F40, 0x6300, 0x63, 0x1F4000},
    {"register above a byte", 0x151, 0x123456, 0x1234, 0x5156, 0x51, 0x123456},
    {"value above 24 bits", 0x05, 0x1ABCDEF, 0xABCD, 0x05EF, 0x05, 0xABCDEF},
    {"zero", 0x00, 0, 0x0000, 0x0000, 0x00, 0},
    {"all ones", 0xFF, 0xFFFFFF, 0xFFFF, 0xFFFF, 0xFF, 0xFFFFFF},
    {"gain register", 0x01, 0x1140A2, 0x1140, 0x01A2, 0x01, 0x1140A2},
    // The boards' own worked layouts: the standby write and 2059 lines in register 100.
    {"standby", 0x00, 3, 0x0000, 0x0003, 0x00, 3},
    {"lines in register 100", 100, 0x80B000, 0x80B0, 0x6400, 100, 0x80B000},
};

// One long-form case: the register and value, the five data-stage bytes expected before masking,
// and what the board decodes from them.
struct LongCase {
    const char *name;
    unsigned reg, value;
    // Worked example, register 0x51 and value 0x23A208: 0x23A208 << 12 is 0x23A208000, plus 0x51
    // is 0x23A208051, sent low byte first as 51 80 20 3A 02.
    uint8_t bytes[5];  // before the mask
    // The register field is 12 bits wide, so 0xFFFF decodes as 0xFFF; value bits shifted past bit
    // 39 are lost, so 0xF0000001 decodes as 1.
    uint16_t decodedReg;
    uint32_t decodedValue;
};

// The 40-bit word register + (value << 12), least significant byte first.
const LongCase kLongCases[] = {
    {"gain", 0x51, 0x23A208, {0x51, 0x80, 0x20, 0x3A, 0x02}, 0x51, 0x23A208},
    {"twelve-bit register, value above 28 bits", 0x483, 0xF0000001, {0x83, 0x14, 0x00, 0x00, 0x00}, 0x483, 1},
    {"register above 12 bits", 0xFFFF, 0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFF, 0x0FFFFFFF},
    {"nibbles across bytes", 0x012, 0x0ABCDEF, {0x12, 0xF0, 0xDE, 0xBC, 0x0A}, 0x012, 0x0ABCDEF},
    {"last pattern register", 0x57F, 0x1F4000, {0x7F, 0x05, 0x00, 0xF4, 0x01}, 0x57F, 0x1F4000},
    {"standby", 0x00, 3, {0x00, 0x30, 0x00, 0x00, 0x00}, 0x00, 3},
    {"lines in register 100", 100, 0x80B000, {0x64, 0x00, 0x00, 0x0B, 0x08}, 100, 0x80B000},
};

// The short form masks both 16-bit setup fields with the whole mask.
TEST(CcdTgFormTest, ShortFormFieldsUnderTheMask)
{
    // A zero mask checks the bare layout. The two nonzero masks have high and low bytes that
    // differ, so a slip between mask bytes shows up.
    for (const uint16_t mask : {uint16_t{0}, uint16_t{0xA55A}, uint16_t{0x0F31}}) {
        for (const auto &c : kShortCases) {
            SCOPED_TRACE(c.name);
            const auto fields = ccd::TgShortForm(c.reg, c.value, mask);
            EXPECT_EQ(fields.value, c.wValue ^ mask);
            EXPECT_EQ(fields.index, c.wIndex ^ mask);
        }
    }
}

// The long form masks each of its five data bytes with the mask's low byte only.
TEST(CcdTgFormTest, LongFormBytesUnderTheMasksLowByte)
{
    for (const uint16_t mask : {uint16_t{0}, uint16_t{0xA55A}, uint16_t{0x0F31}}) {
        for (const auto &c : kLongCases) {
            SCOPED_TRACE(c.name);
            const auto bytes = ccd::TgLongForm(c.reg, c.value, mask);
            for (int k = 0; k < 5; k++)
                EXPECT_EQ(bytes[k], static_cast<uint8_t>(c.bytes[k] ^ (mask & 0xFF))) << k;
        }
    }
}

// Each board is presented with the shared generator_, so the test can read back what the board
// decoded from each write.
class CcdTgWriteTest : public UsbTest {
protected:
    SimController &PresentBoard()
    {
        SimController &sim = Present(BoardKind::Ccd, 0x82);
        sim.setTimingGenerator(generator_);
        return sim;
    }
    // A test that needs a board that accepts only one form replaces this before calling
    // PresentBoard.
    std::shared_ptr<sim::CcdTimingGenerator> generator_ = std::make_shared<sim::CcdTimingGenerator>();
};

// Every write must produce exactly one outgoing control request, and the generator must record
// exactly one decoded write with the expected form.
TEST_F(CcdTgWriteTest, BothFormsOnTheWireAndDecodedByTheBoard)
{
    SimController &sim = PresentBoard();
    auto device = Open<SmallCcd>();
    // The expected wire fields are recomputed from the same random value the opened device holds,
    // so the mask the writer applied can be undone in the checks.
    const uint16_t mask = wire::WireMask(device->RandomValue());
    TgWriter shortWriter(*device, TgFormRule::AlwaysShort);
    TgWriter longWriter(*device, TgFormRule::AlwaysLong);

    for (const auto &c : kShortCases) {
        SCOPED_TRACE(c.name);
        sim.clearRequests();
        generator_->clearWrites();
        EXPECT_TRUE(shortWriter.CcdTgWriteShort(c.reg, c.value));
        const auto requests = sim.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests[0].in);
        // Both forms use the same request number; only the data stage tells them apart.
        EXPECT_EQ(requests[0].request, 0x08);
        EXPECT_EQ(requests[0].value, c.wValue ^ mask);
        EXPECT_EQ(requests[0].index, c.wIndex ^ mask);
        // A short-form write has no data stage: the whole write travels in the masked value and
        // index.
        EXPECT_EQ(requests[0].length, 0);
        const auto writes = generator_->writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_FALSE(writes[0].longForm);
        EXPECT_EQ(writes[0].reg, c.decodedReg);
        EXPECT_EQ(writes[0].value, c.decodedValue);
    }
    // Both entry points of a long-form board send the same request.
    for (const bool viaShortEntry : {false, true}) {
        for (const auto &c : kLongCases) {
            SCOPED_TRACE(c.name);
            sim.clearRequests();
            generator_->clearWrites();
            // On a long-form writer, CcdTgWriteShort sends the five-byte long form, just as
            // CcdTgWrite does.
            EXPECT_TRUE(viaShortEntry ? longWriter.CcdTgWriteShort(c.reg, c.value) : longWriter.CcdTgWrite(c.reg, c.value));
            const auto requests = sim.requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_FALSE(requests[0].in);
            EXPECT_EQ(requests[0].request, 0x08);
            // The long form leaves value and index at zero and puts the whole write in the masked
            // data stage.
            EXPECT_EQ(requests[0].value, 0);
            EXPECT_EQ(requests[0].index, 0);
            ASSERT_EQ(requests[0].data.size(), 5u);
            for (int k = 0; k < 5; k++)
                EXPECT_EQ(requests[0].data[k], static_cast<uint8_t>(c.bytes[k] ^ (mask & 0xFF))) << k;
            const auto writes = generator_->writes();
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_TRUE(writes[0].longForm);
            EXPECT_EQ(writes[0].reg, c.decodedReg);
            EXPECT_EQ(writes[0].value, c.decodedValue);
        }
    }
    // The register map keeps the decoded value of the last write to each register. The case that
    // wrote 0xF0000001 to 0x483 left 1 there, because the value's high bits fell outside the
    // 40-bit word.
    EXPECT_EQ(generator_->registers().at(0x483), 1u);
}

// Each rule gives the writer's form before and after OnDeviceOpened, and the form in use after the
// open decides whether a short-entry write sends 5 data bytes or none.
TEST_F(CcdTgWriteTest, TheRuleChoosesTheForm)
{
    struct Case {
        const char *name;
        TgFormRule rule;
        // The status byte is the board revision that LongOnRevisionOne reads. Only revision 1
        // selects the long form; revision 2 and a failed status read both keep the short form.
        int statusByte;  // -1: the status request fails
        bool longBeforeOpen, longAfterOpen;
    };
    const Case kCases[] = {
        {"always short", TgFormRule::AlwaysShort, 1, false, false},
        {"always long", TgFormRule::AlwaysLong, 0, true, true},
        {"long after open", TgFormRule::LongAfterOpen, 0, false, true},
        {"revision 1", TgFormRule::LongOnRevisionOne, 1, false, true},
        {"revision 2", TgFormRule::LongOnRevisionOne, 2, false, false},
        {"revision unreadable", TgFormRule::LongOnRevisionOne, -1, false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case presents and opens a fresh board, so no rule sees the status setup of an
        // earlier case.
        SimController &sim = PresentBoard();
        auto device = Open<SmallCcd>();
        TgWriter writer(*device, c.rule);
        // Before the open, the form follows the rule alone. LongAfterOpen and LongOnRevisionOne
        // both start short.
        EXPECT_EQ(writer.LongFormWrites(), c.longBeforeOpen);
        // The status is staged before OnDeviceOpened, because that call is where a rule's choice
        // can change.
        if (c.statusByte < 0)
            sim.failRequest(wire::kReadStatusByte, -EPIPE);
        else
            sim.setStatusByte(static_cast<uint8_t>(c.statusByte));
        writer.OnDeviceOpened();
        EXPECT_EQ(writer.LongFormWrites(), c.longAfterOpen);
        sim.clearRequests();
        EXPECT_TRUE(writer.CcdTgWriteShort(0x20, 0x1234));
        const auto requests = sim.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].length, c.longAfterOpen ? 5 : 0);
        // Whichever form is chosen, the board decodes the same register value.
        EXPECT_EQ(generator_->registers().at(0x20), 0x1234u);
    }
}

// A write on a device that is not open fails with no request and no log text. A transfer failure
// logs one line tagged by the form actually sent and is not retried.
TEST_F(CcdTgWriteTest, FailuresAreLoggedByForm)
{
    SimController &sim = PresentBoard();
    {
        // Make gives a device that was never opened, so neither entry may reach the wire.
        auto closed = Make<SmallCcd>();
        TgWriter writer(*closed, TgFormRule::AlwaysShort);
        LogTail log;
        EXPECT_FALSE(writer.CcdTgWriteShort(0x10, 1));
        EXPECT_FALSE(writer.CcdTgWrite(0x10, 1));
        EXPECT_TRUE(sim.requests().empty());
        // Failing on a device that is not open is silent.
        EXPECT_EQ(log.Text(), "");
    }
    auto device = Open<SmallCcd>();
    TgWriter shortWriter(*device, TgFormRule::AlwaysShort);
    TgWriter longWriter(*device, TgFormRule::AlwaysLong);
    struct Case {
        const char *name;
        TgWriter &writer;
        bool longEntry;
        const char *log;
    };
    const Case kCases[] = {
        {"short", shortWriter, false, "kestrio: control error, ret = -9, line = 874\n"},
        {"long", shortWriter, true, "kestrio: control error, ret = -9, line = 910\n"},
        {"long board, short entry", longWriter, false, "kestrio: control error, ret = -9, line = 910\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        sim.clearRequests();
        // The fault is armed again in each case, and requests are cleared so the count below
        // covers only this case's attempt.
        sim.failRequest(wire::kCcdTgWrite, -EPIPE);
        LogTail log;
        EXPECT_FALSE(c.longEntry ? c.writer.CcdTgWrite(0x10, 1) : c.writer.CcdTgWriteShort(0x10, 1));
        EXPECT_EQ(log.Text(), c.log);
        EXPECT_EQ(sim.requests().size(), 1u);  // not retried
    }
    // Once the device is closed, both writers fail without a request and without log text, as they
    // did before the open.
    device->CloseDevice();
    LogTail log;
    EXPECT_FALSE(shortWriter.CcdTgWriteShort(0x10, 1));
    EXPECT_FALSE(longWriter.CcdTgWriteShort(0x10, 1));
    EXPECT_EQ(log.Text(), "");
}

// A long-form transfer that completes with part of its data stage wrote no register: a failure,
// logged with the bytes it took, through either entry of a long-form board.
TEST_F(CcdTgWriteTest, ALongFormTheBoardTookInPartFails)
{
    // A long-form write counts as done only when the board takes all 5 data bytes. A short take of
    // 0, 3 or 4 bytes makes each entry fail and log the byte count as its ret.
    PresentBoard();
    auto device = Open<SmallCcd>();
    TgWriter longWriter(*device, TgFormRule::AlwaysLong);
    for (const uint16_t taken : {uint16_t{0}, uint16_t{3}, uint16_t{4}}) {
        SCOPED_TRACE(taken);
        generator_->takeLongFormBytes(taken);
        LogTail log;
        EXPECT_FALSE(longWriter.CcdTgWrite(0x10, 1));
        EXPECT_FALSE(longWriter.CcdTgWriteShort(0x10, 1));
        const std::string line = "kestrio: control error, ret = " + std::to_string(taken) + ", line = 910\n";
        // Each failed call logs one line, and both calls fail, so the same line appears twice.
        EXPECT_EQ(log.Text(), line + line);
    }
    // A full take of 5 bytes makes the same write succeed again.
    generator_->takeLongFormBytes(5);
    EXPECT_TRUE(longWriter.CcdTgWrite(0x10, 1));
}

// A board built for one form refuses a write in the other, and the simulated board records the
// host's fault; a failure the writer reports.
TEST_F(CcdTgWriteTest, ABoardRefusesTheOtherForm)
{
    // Each case pairs a board that accepts one form with a host rule that always sends the other
    // form.
    const struct {
        const char *name;
        sim::TgForms board;
        TgFormRule host;
    } kCases[] = {
        {"long write to a short-form board", sim::TgForms::ShortOnly, TgFormRule::AlwaysLong},
        {"short write to a long-form board", sim::TgForms::LongOnly, TgFormRule::AlwaysShort},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The board is rebuilt with the form it accepts before PresentBoard attaches it, so it
        // must be replaced first.
        generator_ = std::make_shared<sim::CcdTimingGenerator>(c.board);
        SimController &sim = PresentBoard();
        auto device = Open<SmallCcd>();
        TgWriter writer(*device, c.host);
        EXPECT_FALSE(writer.CcdTgWriteShort(0x20, 0x1234));
        EXPECT_TRUE(generator_->writes().empty());
        EXPECT_EQ(generator_->refusedForms(), 1u);
        // The refused write is recorded once as a refused form on the generator and once as a host
        // violation on the controller, and nothing is written.
        EXPECT_EQ(sim.takeViolations().size(), 1u);
    }
}

}  // namespace ccd_tg_write_test
}  // namespace kestrio::test
