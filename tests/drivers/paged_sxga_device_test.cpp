// The device objects of Brannoc04 and Dervale01, the two boards of the paged 1.3 MP colour
// sensor, against simulated boards: the paged bring-up, the window per resolution, exposure rows
// per board and speed, gain codes, the boards' speed codes, the stop into reset and the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_fixture.h"
#include "registered_row.h"
#include "../table_digest.h"
#include "drivers/cmos8/brannoc04.h"
#include "drivers/cmos8/dervale01.h"

namespace kestrio::test {
namespace paged_sxga_device_test {

using drivers::CommUsbBrannoc04;
using drivers::CommUsbDervale01;
using drivers::FamilyDriver;

enum class Model { Brannoc04, Dervale01 };

// Three resolutions, each half the last; no separate still resolutions; Brannoc04 has speeds up to
// 1, Dervale01 up to 2.
ModelRecord PagedRecord(Model model)
{
    ModelRecord record =
        FamilyRecord(model == Model::Brannoc04 ? "Brannoc04" : "Dervale01", false, {{1280, 1024}, {640, 512}, {320, 256}});
    record.flags = 0x01;
    record.maxSpeed = model == Model::Brannoc04 ? 1 : 2;
    record.stillCount = 0;
    return record;
}

// The window of a resolution on page 0: first row, height, width, read mode, blanking.
SensorWrites WindowWrites(unsigned index)
{
    // Indexed by resolution, so the index must be 0 to 2; the first row, height and width are the
    // same for all three, and only the read mode and blanking change.
    const uint16_t readModes[] = {0x0000, 0x000C, 0x0030}, blanking[] = {388, 1028, 1348};
    return {{0xF0, 0}, {0x01, 8}, {0x03, 1024}, {0x04, 1280}, {0x20, readModes[index]}, {0x05, blanking[index]}};
}

SensorWrites GainWrites(uint16_t green, uint16_t blue, uint16_t red)
{
    // The green value is written to two registers, 0x2B and 0x2E.
    return {{0xF0, 0}, {0x2B, green}, {0x2C, blue}, {0x2D, red}, {0x2E, green}};
}

class PagedSxgaDevice : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, uint16_t speed)
    {
        if (model == Model::Brannoc04)
            return MakeDevice<CommUsbBrannoc04>(PagedRecord(model), sim::MakeBrannoc04(), speed, 1);
        return MakeDevice<CommUsbDervale01>(PagedRecord(model), sim::MakeDervale01(), speed, 1);
    }
    FamilyDriver &Open(Model model, uint16_t speed, unsigned index = 0) { return OpenAt(Make(model, speed), index); }
};

TEST_F(PagedSxgaDevice, OpenProgramsBothPagesTheWindowSpeedExposureAndGain)
{
    for (Model model : {Model::Brannoc04, Model::Dervale01}) {
        SCOPED_TRACE(static_cast<int>(model));
        // Each board starts at its fastest speed: 44 ms is 630 rows of 1676 ticks.
        FamilyDriver &device = Make(model, model == Model::Brannoc04 ? 1 : 2);
        // Opens at index 1, so the window written is the 640 x 512 one.
        ASSERT_TRUE(device.OpenCamera(1));
        const SensorWrites expected = Concat({
            {{0xF0, 0}, {0x0D, 0x0009}, {0x0D, 0x0029}, {0x0D, 0x0008}, {0x30, 0x0400}, {0x5F, 0}},
            {{0xF0, 1}, {0x06, 0x0010}, {0x3A, 0x0600}, {0x9B, 0x1602}, {0x4C, 1}, {0x4D, 1}},
            {{0xF0, 0}, {0xC8, 0x9F0B}},
            WindowWrites(1),
            {{0xF0, 0}, {0x09, 630}, {0xF0, 0}, {0x09, 630}},
            GainWrites(0x2C, 0x3D, 0x3C),
        });
        EXPECT_EQ(Writes(), expected);
        // Both boards send speed code 3 at their top speed (Brannoc04 speed 1, Dervale01 speed 2).
        EXPECT_EQ(BoardSpeeds(), (std::vector<uint16_t>{3}));
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3}));
    }
}

TEST_F(PagedSxgaDevice, ExposureRowsFollowTheBoardsRowTimes)
{
    struct Case {
        Model model;
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        // Grouped by board and speed: one device each.
        {Model::Brannoc04, 1, 0, 2},          {Model::Brannoc04, 1, 44000, 630},
        {Model::Brannoc04, 1, 3000000, 28640}, {Model::Brannoc04, 0, 140, 1},
        {Model::Brannoc04, 0, 44000, 315},    {Model::Brannoc04, 0, 2000000, 14320},
        {Model::Dervale01, 0, 140, 1},        {Model::Dervale01, 0, 1000, 4},
        {Model::Dervale01, 0, 44000, 158},    {Model::Dervale01, 0, 2000000, 7160},
        {Model::Dervale01, 1, 139, 1},        {Model::Dervale01, 1, 1000, 7},
        {Model::Dervale01, 2, 100, 2},        {Model::Dervale01, 2, 1000, 14},
        {Model::Dervale01, 2, 2000001, 28640},
    };
    for (const Case &c : cases) {
        // Keyed by board and speed, so cases sharing a key must stay adjacent to reuse one device.
        FamilyDriver &device = OpenedFor({static_cast<int>(c.model), c.speed},
                                         [&]() -> FamilyDriver & { return Open(c.model, c.speed); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0xF0, 0}, {0x09, c.rows}}))
            << static_cast<int>(c.model) << " " << c.speed << " " << c.us;
    }
}

TEST_F(PagedSxgaDevice, GainCodes)
{
    FamilyDriver &device = Open(Model::Brannoc04, 1);
    struct Case {
        uint16_t gain, green, blue, red;
    } const cases[] = {
        {100, 0x2C, 0x3D, 0x3C}, {150, 0x42, 0x5C, 0x5A}, {290, 0x7F, 0xD9, 0xD8},
        {291, 0xC0, 0xDA, 0xD8}, {300, 0xC2, 0xDC, 0xDA},
    };
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), GainWrites(c.green, c.blue, c.red)) << c.gain;
    }
}

TEST_F(PagedSxgaDevice, EachBoardSendsItsSpeedCodes)
{
    struct Case {
        Model model;
        std::vector<uint16_t> speeds, codes;
    } const cases[] = {
        {Model::Brannoc04, {0, 1, 1}, {2, 3}},
        {Model::Dervale01, {0, 1, 2, 2}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.model, c.model == Model::Brannoc04 ? 1 : 2);
        // Codes already sent by the open are skipped, so only those of the calls below are
        // compared.
        const size_t before = BoardSpeeds().size();
        for (uint16_t speed : c.speeds)
            device.SetSpeed(speed, false);
        const std::vector<uint16_t> sent = BoardSpeeds();
        EXPECT_EQ(std::vector<uint16_t>(sent.begin() + static_cast<long>(before), sent.end()), c.codes)
            << static_cast<int>(c.model);
    }
}

TEST_F(PagedSxgaDevice, StopHoldsTheSensorInReset)
{
    FamilyDriver &device = Open(Model::Dervale01, 2);
    device.StopCamera();
    // The stop writes only page 0's register 0x0D, then leaves the board stopped and the device
    // closed.
    EXPECT_EQ(Writes(), (SensorWrites{{0xF0, 0}, {0x0D, 0x0001}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(PagedSxgaDevice, FramesAndDeadPixelTablesOfEachResolution)
{
    struct Case {
        unsigned index, width, height;
        int defects;
    } const cases[] = {{0, 1280, 1024, 2}, {1, 640, 512, 1}, {2, 320, 256, 3}};
    for (const Case &c : cases) {
        FamilyDriver &device = Open(Model::Brannoc04, 1, c.index);
        int count = 0;
        device.Settings().ActiveDefectTable(&count);
        EXPECT_EQ(count, c.defects) << c.index;
        ExpectFrame(device, c.width, c.height, c.width * c.height, static_cast<int>(64 * c.width), 1312512);
        // Stopped so the next case opens a new device at its own index.
        device.StopCamera();
    }
}

// Both boards' raw lookup table by its count and the digest computed once from the published
// table, and their colour matrix as published.
TEST_F(PagedSxgaDevice, TablesAreTranscribedOnce)
{
    // Compared by exact equality, so each board's stored matrix must hold these values as written.
    const double matrix[9] = {1.97787,    -0.895394, -0.0824724, -0.411348, 1.77948,
                              -0.368129, -0.0926084, -1.29428,   2.38689};
    for (const drivers::ModelTraits *traits : {&CommUsbBrannoc04::Traits(), &CommUsbDervale01::Traits()}) {
        const HolderDefaults &defaults = traits->holder;
        ASSERT_NE(defaults.rawLut, nullptr);
        TableRows lut;
        // One entry per 8-bit input value, 256 in all, digested as single-value rows.
        for (unsigned i = 0; i < 256; i++)
            lut.push_back({defaults.rawLut[i]});
        EXPECT_EQ(TableDigest(lut), 0x9255C23Du);
        EXPECT_EQ(std::vector<double>(defaults.colorMatrix, defaults.colorMatrix + 9),
                  std::vector<double>(matrix, matrix + 9));
    }
}

// The library registers each board's row as published.
TEST_F(PagedSxgaDevice, RegisteredRowsAsPublished)
{
    ExpectRegisteredRow(ids::kBrannoc04, PagedRecord(Model::Brannoc04));
    ExpectRegisteredRow(ids::kDervale01, PagedRecord(Model::Dervale01));
}

}  // namespace paged_sxga_device_test
}  // namespace kestrio::test
