// The 2592 x 1944 first board in its long form: the control rows its tables share with the
// second board's (registers 64 to 104, 49 to 56 and 234) reach the timing generator with the
// published values at a binned open, at the switch to the full readout for a still and at the
// switch back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell09.h"

namespace kestrio::test {
namespace ccd_2592_long_rows_test {

using drivers::CommUsbZorvell09;
using drivers::FamilyDriver;

struct Written {
    uint16_t reg;
    uint32_t value;
    bool operator==(const Written &o) const { return reg == o.reg && value == o.value; }
};

std::ostream &operator<<(std::ostream &out, const Written &w)
{
    return out << "{" << w.reg << ", 0x" << std::hex << w.value << std::dec << "}";
}

ModelRecord Zorvell09Record()
{
    ModelRecord record{};
    record.name = "Zorvell09";
    record.flags = ModelFlagCcdInterlaced;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 1;
    record.resolution[0] = {2592, 1944};
    record.resolution[1] = {560, 420};
    return record;
}

// Registers 64 to 69, 80 to 89 and 96 to 104 as published, with the readout's 81, 82, 100 and 103.
std::vector<Written> ControlBlock(uint32_t r81, uint32_t r82, uint32_t r100, uint32_t r103)
{
    std::vector<Written> rows;
    for (uint16_t reg = 64; reg <= 69; reg++)
        rows.push_back({reg, 0x1FFEFFF});
    rows.push_back({80, 255});
    rows.push_back({81, r81});
    rows.push_back({82, r82});
    for (uint16_t reg = 83; reg <= 88; reg++)
        rows.push_back({reg, 0x3FFFFFF});
    rows.insert(rows.end(), {{89, 0}, {96, 1672}, {97, 255}, {98, 0}, {99, 0}, {100, r100}, {101, 0}, {102, 1},
                             {103, r103}, {104, 0x3FFFFFF}});
    return rows;
}

// The walks among `writes`, each from its 16 := 1: per walk the 25 writes after the last pattern
// register and the 9 after the speed entry.
struct Walk {
    std::vector<Written> control, afterSpeed;
    uint32_t register144;
};

std::vector<Walk> Walks(const std::vector<Written> &writes)
{
    std::vector<Walk> walks;
    for (size_t i = 0; i < writes.size(); i++) {
        if (writes[i] == Written{16, 1} && i + 1 < writes.size() && writes[i + 1].reg == 144)
            walks.push_back({{}, {}, writes[i + 1].value});
        if (walks.empty())
            continue;
        Walk &walk = walks.back();
        const bool afterPattern = i > 0 && writes[i - 1].reg >= 0x400 && writes[i].reg < 0x400;
        if (afterPattern && walk.control.empty())
            walk.control.assign(writes.begin() + i, writes.begin() + std::min(writes.size(), i + 25));
        if (i > 0 && writes[i - 1].reg == 48 && walk.afterSpeed.empty())
            walk.afterSpeed.assign(writes.begin() + i, writes.begin() + std::min(writes.size(), i + 9));
    }
    return walks;
}

class Ccd2592LongRows : public DeviceTest {
protected:
    std::vector<Written> Writes() const
    {
        std::vector<Written> out;
        for (const auto &w : board_.timingGenerator->writes()) {
            EXPECT_TRUE(w.longForm);
            out.push_back({w.reg, w.value});
        }
        return out;
    }
    sim::CcdCamera board_;
};

TEST_F(Ccd2592LongRows, ControlRowsOnTheWireAtOpenAndAtTheStillSwitch)
{
    const std::vector<Written> fullControl = ControlBlock(0xB96578, 0x3FFFFFF, 0x1F4000, 0x2A80FC);
    const std::vector<Written> binnedControl = ControlBlock(0x11D6898, 0x13B6988, 0x64000, 0x3F01A0);
    // Register 55 at speed 1: 40 in the full table, 36 in the binned one; 56 is this board's 0x426.
    const std::vector<Written> fullAfterSpeed = {{49, 0x12000}, {50, 0x12000}, {51, 0x12000},
                                                 {52, 0x11000}, {53, 0},       {54, 0x700077},
                                                 {55, 40},      {56, 0x426},   {234, 0x60}};
    const std::vector<Written> binnedAfterSpeed = {{49, 0x12000}, {50, 0x12000}, {51, 0x12000},
                                                   {52, 0x11000}, {53, 0},       {54, 0x777777},
                                                   {55, 36},      {56, 0x426},   {234, 0x60}};
    board_ = sim::MakeZorvell09Camera(1);
    FamilyDriver &device = MakeDevice<CommUsbZorvell09>(Zorvell09Record(), board_.controller, 1, 0);
    ClockSpeedScope fast(100);

    ASSERT_TRUE(device.OpenCamera(1));
    std::vector<Walk> walks = Walks(Writes());
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].register144, 2u);
    EXPECT_EQ(walks[0].control, binnedControl);
    EXPECT_EQ(walks[0].afterSpeed, binnedAfterSpeed);

    board_.timingGenerator->clearWrites();
    device.SwitchResolution(0, true);
    device.SwitchResolution(1, false);
    walks = Walks(Writes());
    ASSERT_EQ(walks.size(), 2u);
    EXPECT_EQ(walks[0].register144, 6u);
    EXPECT_EQ(walks[0].control, fullControl);
    EXPECT_EQ(walks[0].afterSpeed, fullAfterSpeed);
    EXPECT_EQ(walks[1].register144, 2u);
    EXPECT_EQ(walks[1].control, binnedControl);
    EXPECT_EQ(walks[1].afterSpeed, binnedAfterSpeed);
    device.StopCamera();
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
}

}  // namespace ccd_2592_long_rows_test
}  // namespace kestrio::test
