// The second group of 1360 x 1024 CCD cameras, each device object against its simulated board:
// the table each model walks in each write form at each speed (count and digest of the writes
// the board decoded, worked out from the published tables), the exposure and gain registers of
// each form, and the revision byte asked only by the boards that choose their form. A board
// refuses a write in the form it does not take, which fails the test as a violation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../table_digest.h"
#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/yvarin03.h"
#include "drivers/ccd/yvarin05.h"
#include "drivers/ccd/zorvell02.h"
#include "drivers/ccd/zorvell03.h"
#include "drivers/ccd/zorvell04.h"
#include "drivers/ccd/zorvell05.h"

namespace kestrio::test {
namespace ccd_1360_second_device_test {

using drivers::FamilyDriver;

ModelRecord Record(const char *name, uint32_t flags)
{
    ModelRecord record{};
    record.name = name;
    record.flags = flags;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {1360, 1024};
    return record;
}

constexpr uint32_t kMono = ModelFlagCcdProgressive | ModelFlagMono;

// What an open sends: the table's writes, then the exposure's two registers and the gain.
struct OpenWrites {
    uint32_t tableWrites, tableDigest;
    uint16_t speedRegister;  // 54 or 55: the table's speed entry besides register 48
    uint32_t speedValue;
    uint16_t frameRegister;
    uint32_t frameValue;
    uint16_t lineRegister;
    uint32_t lineValue;
    uint16_t gainRegister;
    uint32_t gainCode;
};

class Ccd1360SecondDevice : public DeviceTest {
protected:
    enum class Model { Yvarin03, Zorvell02, Zorvell03, Zorvell04, Zorvell05, Yvarin05 };

    // The model's device on its board; `revision` is the board's status byte (the form it takes
    // on the boards that choose, ignored by the others, whose board takes the short form).
    FamilyDriver &Make(Model model, uint8_t revision, uint16_t speed)
    {
        switch (model) {
        case Model::Yvarin03:
            board_ = sim::MakeYvarin03Camera();
            break;
        case Model::Zorvell02:
            board_ = sim::MakeZorvell02Camera();
            break;
        case Model::Zorvell03:
            board_ = sim::MakeZorvell03Camera(revision);
            break;
        case Model::Zorvell04:
            board_ = sim::MakeZorvell04Camera();
            break;
        case Model::Zorvell05:
            board_ = sim::MakeZorvell05Camera(revision);
            break;
        case Model::Yvarin05:
            board_ = sim::MakeYvarin05Camera(revision);
            break;
        }
        board_.controller->setStatusByte(revision);
        switch (model) {
        case Model::Yvarin03:
            return MakeDevice<drivers::CommUsbYvarin03>(Record("Yvarin03", kMono | ModelFlagCooledSensor),
                                                        board_.controller, speed, 0);
        case Model::Zorvell02:
            return MakeDevice<drivers::CommUsbZorvell02>(Record("Zorvell02", kMono), board_.controller, speed, 0);
        case Model::Zorvell03:
            return MakeDevice<drivers::CommUsbZorvell03>(Record("Zorvell03", kMono), board_.controller, speed, 0);
        case Model::Zorvell04:
            return MakeDevice<drivers::CommUsbZorvell04>(Record("Zorvell04", ModelFlagCcdProgressive),
                                                         board_.controller, speed, 0);
        case Model::Zorvell05:
            return MakeDevice<drivers::CommUsbZorvell05>(Record("Zorvell05", ModelFlagCcdProgressive),
                                                         board_.controller, speed, 0);
        case Model::Yvarin05:
            break;
        }
        return MakeDevice<drivers::CommUsbYvarin05>(Record("Yvarin05", kMono | ModelFlagCooledSensor),
                                                    board_.controller, speed, 0);
    }

    void ExpectOpenWrites(const OpenWrites &expected, bool longForm)
    {
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), expected.tableWrites + 3);
        WriteDigest digest;
        std::vector<uint32_t> register48, speedRegister;
        for (uint32_t i = 0; i < expected.tableWrites; i++) {
            digest.Add(writes[i].reg, writes[i].value);
            if (writes[i].reg == 48)
                register48.push_back(writes[i].value);
            if (writes[i].reg == expected.speedRegister)
                speedRegister.push_back(writes[i].value);
        }
        for (const sim::TgWrite &w : writes)
            EXPECT_EQ(w.longForm, longForm);
        EXPECT_EQ(digest.Value(), expected.tableDigest);
        EXPECT_EQ(speedRegister, std::vector<uint32_t>{expected.speedValue});
        const size_t n = expected.tableWrites;
        EXPECT_EQ(writes[n].reg, expected.frameRegister);
        EXPECT_EQ(writes[n].value, expected.frameValue);
        EXPECT_EQ(writes[n + 1].reg, expected.lineRegister);
        EXPECT_EQ(writes[n + 1].value, expected.lineValue);
        EXPECT_EQ(writes[n + 2].reg, expected.gainRegister);
        EXPECT_EQ(writes[n + 2].value, expected.gainCode);
    }

    sim::CcdCamera board_;
};

// The boards that choose: revision 1 is the long form (CcdInitLong, 55 by the speed, frames
// from 4096 in 99, lines in 100, gain in 5), anything else the short form (Zorvell05's own short
// table, else short A, 54 by the speed, registers 98, 99 and 1). The default 110,000 us is one
// period and 687 lines short (364 left), 699 long (354 left); at 14.3 MHz no whole period, 869
// lines short (182), 876 long (177). Gain 100 %: code 335, 506 on Zorvell03.
TEST_F(Ccd1360SecondDevice, BoardsThatChooseWriteInTheFormTheirRevisionSays)
{
    const struct {
        const char *name;
        Model model;
        uint8_t revision;
        uint16_t speed;
        OpenWrites open;
    } kCases[] = {
        {"Zorvell03, short, speed 1", Model::Zorvell03, 0, 1,
         {105, 0x374D6BFF, 54, 40, 98, 1, 99, 364u << 12, 1, 506}},
        {"Zorvell03, long, speed 1", Model::Zorvell03, 1, 1,
         {185, 0x236D68E7, 55, 42, 99, 4097, 100, 354u << 12, 5, 506}},
        {"Zorvell03, long, speed 0", Model::Zorvell03, 1, 0,
         {185, 0x0E15AF4E, 55, 34, 99, 4096, 100, 177u << 12, 5, 506}},
        {"Zorvell05, short, speed 1", Model::Zorvell05, 0, 1,
         {105, 0x880904C6, 54, 40, 98, 1, 99, 364u << 12, 1, 335}},
        {"Zorvell05, short, speed 0", Model::Zorvell05, 0, 0,
         {105, 0x4F4F1C23, 54, 32, 98, 0, 99, 182u << 12, 1, 335}},
        {"Zorvell05, long, speed 1", Model::Zorvell05, 1, 1,
         {185, 0x236D68E7, 55, 42, 99, 4097, 100, 354u << 12, 5, 335}},
        {"Yvarin05, short (revision 2), speed 0", Model::Yvarin05, 2, 0,
         {105, 0x765D226E, 54, 32, 98, 0, 99, 182u << 12, 1, 335}},
        {"Yvarin05, long, speed 1", Model::Yvarin05, 1, 1,
         {185, 0x236D68E7, 55, 42, 99, 4097, 100, 354u << 12, 5, 335}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        FamilyDriver &device = Make(c.model, c.revision, c.speed);
        ASSERT_TRUE(device.OpenCamera(0));
        ExpectOpenWrites(c.open, c.revision == 1);
        EXPECT_EQ(CountRequests(true, wire::kReadStatusByte), 1u);
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        device.StopCamera();
        EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0u);
        EXPECT_EQ(board_.timingGenerator->writes().back().value, 3u);
    }
}

// The board takes only its own form: a board built for the long form whose revision byte
// reads 0 refuses the short-form writes the driver then sends, the first of them fails the open
// and nothing after it is sent.
TEST_F(Ccd1360SecondDevice, ABoardRefusesTheOtherForm)
{
    board_ = sim::MakeZorvell05Camera(1);
    board_.controller->setStatusByte(0);
    FamilyDriver &device =
        MakeDevice<drivers::CommUsbZorvell05>(Record("Zorvell05", ModelFlagCcdProgressive), board_.controller, 1, 0);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 1u);
    EXPECT_TRUE(board_.timingGenerator->writes().empty());
    const std::vector<std::string> violations = board_.controller->takeViolations();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("short form"), std::string::npos);
    device.StopCamera();
    board_.controller->takeViolations();
}

// The boards that always take the short form never ask the revision, whatever it would say:
// short A with 54 as stored (Zorvell02, Zorvell04) or the Yvarin01 board's table with 54 by the
// speed (Yvarin03). 110 ms at 16 MHz is 971 lines (80 left), at 8 MHz 485 (566 left); Yvarin03's
// 12 ms is 191 lines (876 left), 95 at 14.3 MHz (972 left); gain 100 % is 335, 224 on Yvarin03.
TEST_F(Ccd1360SecondDevice, ShortFormBoardsNeverAskTheirRevision)
{
    const struct {
        const char *name;
        Model model;
        uint16_t speed;
        OpenWrites open;
    } kCases[] = {
        {"Zorvell04, speed 1", Model::Zorvell04, 1, {105, 0xC3A80AF7, 54, 0x20, 98, 0, 99, 80u << 12, 1, 335}},
        {"Zorvell04, speed 0", Model::Zorvell04, 0, {105, 0x765D226E, 54, 0x20, 98, 0, 99, 566u << 12, 1, 335}},
        {"Zorvell02, speed 1", Model::Zorvell02, 1, {105, 0xC3A80AF7, 54, 0x20, 98, 0, 99, 80u << 12, 1, 335}},
        {"Yvarin03, speed 1", Model::Yvarin03, 1, {109, 0xAEDC94BB, 54, 35, 98, 0, 99, 876u << 12, 1, 224}},
        {"Yvarin03, speed 0", Model::Yvarin03, 0, {109, 0x60B35609, 54, 32, 98, 0, 99, 972u << 12, 1, 224}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A revision byte of 1 would mean the long form to a board that chooses.
        FamilyDriver &device = Make(c.model, 1, c.speed);
        ASSERT_TRUE(device.OpenCamera(0));
        ExpectOpenWrites(c.open, false);
        EXPECT_EQ(CountRequests(true, wire::kReadStatusByte), 0u);
        device.StopCamera();
    }
}

// Exposure and gain of an open device at the ends of their ranges, in each form: frames and
// lines as worked out from the published periods, the gain code or the default.
TEST_F(Ccd1360SecondDevice, ExposureAndGainEndsInEachForm)
{
    const struct {
        const char *name;
        Model model;
        uint8_t revision;
        uint32_t us;
        uint16_t frameRegister;
        uint32_t frameValue;
        uint16_t lineRegister;
        uint32_t lineValue;
        uint16_t gain;
        uint16_t gainRegister, gainCode;
    } kCases[] = {
        {"Zorvell03 long: maximum, 500 %", Model::Zorvell03, 1, 60000000, 99, 5003, 100, 359u << 12, 500, 5, 904},
        {"Zorvell03 long: minimum, 99 % falls back", Model::Zorvell03, 1, 127, 99, 4096, 100, 1052u << 12, 99, 5,
         507},
        {"Zorvell03 short: maximum, 501 % falls back", Model::Zorvell03, 0, 60000000, 98, 902, 99, 683u << 12, 501,
         1, 507},
        // Past the ends the clamp holds in either form: 127 us and 60 s.
        {"Zorvell03 long: 1 us as 127 us, 100 %", Model::Zorvell03, 1, 1, 99, 4096, 100, 1052u << 12, 100, 5, 506},
        {"Zorvell03 long: 61 s as 60 s", Model::Zorvell03, 1, 61000000, 99, 5003, 100, 359u << 12, 99, 5, 507},
        {"Zorvell03 short: 1 us as 127 us", Model::Zorvell03, 0, 1, 98, 0, 99, 1050u << 12, 100, 1, 506},
        {"Zorvell03 short: 61 s as 60 s", Model::Zorvell03, 0, 61000000, 98, 902, 99, 683u << 12, 100, 1, 506},
        {"Yvarin05 long: the longest time asked as 60 s, 500 %", Model::Yvarin05, 1, 0xFFFFFFFF, 99, 5003, 100,
         359u << 12, 500, 5, 733},
        {"Zorvell05 long: 126 us as 127 us", Model::Zorvell05, 1, 126, 99, 4096, 100, 1052u << 12, 100, 5, 335},
        {"Zorvell04: maximum, 500 %", Model::Zorvell04, 0, 60000000, 98, 504, 99, 873u << 12, 500, 1, 733},
        {"Zorvell04: two whole periods, the rest as 227 us", Model::Zorvell04, 0, 238015, 98, 2, 99, 1050u << 12, 99,
         1, 335},
        {"Yvarin03: maximum, 500 %", Model::Yvarin03, 0, 240000000, 98, 3595, 99, 1011u << 12, 500, 1, 623},
        {"Yvarin03: a rest of 27 us is no line", Model::Yvarin03, 0, 66785, 98, 1, 99, 1067u << 12, 100, 1, 224},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        FamilyDriver &device = Make(c.model, c.revision, 1);
        ASSERT_TRUE(device.OpenCamera(0));
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        device.SetGain(c.gain);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes[0].reg, c.frameRegister);
        EXPECT_EQ(writes[0].value, c.frameValue);
        EXPECT_EQ(writes[1].reg, c.lineRegister);
        EXPECT_EQ(writes[1].value, c.lineValue);
        EXPECT_EQ(writes[2].reg, c.gainRegister);
        EXPECT_EQ(writes[2].value, c.gainCode);
        device.StopCamera();
    }
}

}  // namespace ccd_1360_second_device_test
}  // namespace kestrio::test
