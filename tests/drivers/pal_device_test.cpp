// The PAL cameras of the FPGA board against their simulated boards: frames whose every line
// carries its row come out woven, every row once and in order, the first field on the odd rows,
// for fields of 288 and of 289 lines; a field cut short is no frame; the triggered board weaves
// alike in video mode.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/wyrdane08.h"
#include "drivers/ccd/wyrdane09.h"
#include "drivers/ccd/wyrdane11.h"
#include "drivers/ccd/wyrdane12.h"
#include "drivers/ccd/wyrdane13.h"
#include "drivers/ccd/wyrdane14.h"

namespace kestrio::test {
namespace pal_device_test {

using drivers::FamilyDriver;

// One model under test: make installs that model's simulated board in the fixture and builds its
// driver, and height is the frame height of its record, twice a field of 288 or 289 lines.
struct PalCase {
    const char *model;
    // The cases give captureless lambdas, which convert to this plain function pointer, so kCases
    // can be a constant array.
    FamilyDriver &(*make)(DeviceTest &test, sim::CcdCamera &board);
    uint32_t height;
};

// Builds the record the driver is made from: one resolution, 748 wide and the given height, with
// the model's name and flags.
ModelRecord PalRecord(const char *name, uint32_t flags, uint32_t height)
{
    ModelRecord record{};
    record.name = name;
    record.flags = flags;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {748, height};
    return record;
}

class PalDevice : public DeviceTest, public ::testing::WithParamInterface<PalCase> {
public:
    template <class CommUsbMODEL>
    FamilyDriver &MakeModel(sim::CcdCamera &board, const ModelRecord &record)
    {
        return MakeDevice<CommUsbMODEL>(record, board.controller, 1, 0);
    }

protected:
    // Runs the current case's make against this fixture, so the simulated board and the driver
    // both belong to the running test.
    FamilyDriver &Make()
    {
        return GetParam().make(*this, board_);
    }
    // Replaced by the case's simulated board before the driver is built from its controller.
    sim::CcdCamera board_;
};

const PalCase kCases[] = {
    {"Wyrdane08",
     [](DeviceTest &t, sim::CcdCamera &board) -> FamilyDriver & {
         board = sim::MakeWyrdane08Camera();
         // The cast holds because every case is run by PalDevice, whose Make passes *this.
         return static_cast<PalDevice &>(t).MakeModel<drivers::CommUsbWyrdane08>(
             board, PalRecord("Holvane02    ", ModelFlagCcdInterlaced, 576));
     },
     576},
    {"Wyrdane09",
     [](DeviceTest &t, sim::CcdCamera &board) -> FamilyDriver & {
         board = sim::MakeWyrdane09Camera();
         return static_cast<PalDevice &>(t).MakeModel<drivers::CommUsbWyrdane09>(
             board, PalRecord("Holvane04    ", ModelFlagCcdInterlaced | ModelFlagMono, 578));
     },
     578},
    {"Wyrdane11",
     [](DeviceTest &t, sim::CcdCamera &board) -> FamilyDriver & {
         board = sim::MakeWyrdane11Camera();
         return static_cast<PalDevice &>(t).MakeModel<drivers::CommUsbWyrdane11>(
             board, PalRecord("Holvane02    ", ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 576));
     },
     576},
    {"Wyrdane12",
     [](DeviceTest &t, sim::CcdCamera &board) -> FamilyDriver & {
         board = sim::MakeWyrdane12Camera();
         return static_cast<PalDevice &>(t).MakeModel<drivers::CommUsbWyrdane12>(
             board,
             PalRecord("Holvane03    ", ModelFlagCcdInterlaced | ModelFlagMono | ModelFlagTriggerSoftware, 578));
     },
     578},
    {"Wyrdane13",
     [](DeviceTest &t, sim::CcdCamera &board) -> FamilyDriver & {
         board = sim::MakeWyrdane13Camera();
         return static_cast<PalDevice &>(t).MakeModel<drivers::CommUsbWyrdane13>(
             board,
             PalRecord("Holvane04    ", ModelFlagCcdInterlaced | ModelFlagMono | ModelFlagTriggerSoftware, 578));
     },
     578},
    {"Wyrdane14",
     [](DeviceTest &t, sim::CcdCamera &board) -> FamilyDriver & {
         board = sim::MakeWyrdane14Camera();
         return static_cast<PalDevice &>(t).MakeModel<drivers::CommUsbWyrdane14>(
             board, PalRecord("Holvane05    ", ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 576));
     },
     576},
};

TEST_P(PalDevice, FramesComeOutWovenEveryRowOnceInOrder)
{
    const uint32_t height = GetParam().height;
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    // Two fields make up each woven frame.
    EXPECT_EQ(device.GetField(), 2);
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        // A second read checks that weaving starts again on the odd rows after a full frame.
        for (int read = 0; read < 2; read++) {
            SCOPED_TRACE(read);
            // The buffer has room for 578 rows and is filled with 0xEE, so for a 576-row model the
            // two spare rows (1496 bytes) show any write past the frame.
            std::vector<uint8_t> frame(748 * 578, 0xEE);
            ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 748, height, readEnable, true), 1);
            for (uint32_t row = 0; row < height; row++) {
                // The first two bytes of a row carry its number, high byte first. For example, row
                // 300 reads 0x01, 0x2C, which also catches a row that is missing, repeated or out
                // of order.
                ASSERT_EQ(uint32_t{frame[row * 748]} << 8 | frame[row * 748 + 1], row) << row;
                // The last byte must match too, so each line arrives whole.
                ASSERT_EQ(frame[row * 748 + 747], sim::PalFields::RowByte(row, 747)) << row;
            }
            // Nothing beyond the frame is written.
            for (size_t i = size_t{748} * height; i < frame.size(); i++)
                ASSERT_EQ(frame[i], 0xEE) << i;
        }
        // The largest bulk request over both reads is the same for every model.
        EXPECT_EQ(camera_->largestBulkRequest(), 95744);
    }
    device.StopCamera();
}

TEST_P(PalDevice, AFieldCutShortIsNoFrame)
{
    const uint32_t height = GetParam().height;
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(0));
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        std::vector<uint8_t> frame(748 * height);
        // Two chunks cut in one read: the first restarts the frame, the second ends the read.
        const uint64_t next = camera_->transfersAnswered();
        camera_->shortTransferAt(next + 1);
        camera_->shortTransferAt(next + 3);
        // Returns 0 because the read gives no frame.
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 748, height, readEnable, true), 0);
        // The stream goes on whole afterwards, the first field on the odd rows again.
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 748, height, readEnable, true), 1);
        // Every 17th row is enough to show the frame is woven in order again.
        for (uint32_t row = 0; row < height; row += 17)
            ASSERT_EQ(uint32_t{frame[row * 748]} << 8 | frame[row * 748 + 1], row) << row;
    }
    device.StopCamera();
}

// Names each instance after its model, for example
// Models/PalDevice.AFieldCutShortIsNoFrame/Wyrdane08.
std::string CaseName(const ::testing::TestParamInfo<PalCase> &info) { return info.param.model; }

INSTANTIATE_TEST_SUITE_P(Models, PalDevice, ::testing::ValuesIn(kCases), CaseName);

}  // namespace pal_device_test
}  // namespace kestrio::test
