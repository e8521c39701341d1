// Zorvell11's device object against its simulated boards, in either write form: full frames whose
// lines carry their row come out every row once and in order, binned frames as the 816 x 680
// window at column 816, row 90 of the 2448 x 875 readout.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell11.h"

namespace kestrio::test {
namespace zorvell11_device_test {

using drivers::CommUsbZorvell11;
using drivers::FamilyDriver;

// Full readout 2448 x 2040, binned 816 x 680; the test grabs the binned frame at exactly this
// size.
ModelRecord Zorvell11Record()
{
    ModelRecord record{};
    record.name = "Zorvell11";
    record.flags = ModelFlagCcdProgressive;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 1;
    record.resolution[0] = {2448, 2040};
    record.resolution[1] = {816, 680};
    return record;
}

class Zorvell11Device : public DeviceTest {
protected:
    sim::CcdCamera board_;
};

TEST_F(Zorvell11Device, FullFramesWholeAndBinnedFramesCutToTheirWindowOnEitherBoard)
{
    // Revision 1, then 0, each with a new board and a new device built from it.
    for (const uint8_t revision : {1, 0}) {
        SCOPED_TRACE(int{revision});
        board_ = sim::MakeZorvell11Camera(revision);
        FamilyDriver &device = MakeDevice<CommUsbZorvell11>(Zorvell11Record(), board_.controller, 1, 0);
        ClockSpeedScope realTime(1);
        std::atomic<uint8_t> readEnable{1};
        // Holds at least the full frame (2448 × 2040 = 4,993,920 bytes) and is reused for the
        // smaller binned grab.
        std::vector<uint8_t> frame(4996880, 0x11);

        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(device.GetField(), 1);
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 2448, 2040, readEnable, true), 1);
        for (uint32_t row = 0; row < 2040; row++) {
            const uint8_t *line = &frame[size_t{row} * 2448];
            ASSERT_EQ(uint32_t{line[0]} << 8 | line[1], row) << row;
            ASSERT_EQ(line[2447], sim::WovenFrames::RowByte(row, 2447)) << row;
        }
        device.StopCamera();

        ASSERT_TRUE(device.OpenCamera(1));
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 816, 680, readEnable, true), 1);
        for (uint32_t row = 0; row < 680; row++) {
            const uint8_t *line = &frame[size_t{row} * 816];
            // Binned image row y must be pattern row 90 + y, from column 816 through 816 + 815 =
            // 1631. RowByte is checked here, not the row tag, because columns 0 and 1 of the
            // readout are cut away.
            ASSERT_EQ(line[0], sim::WovenFrames::RowByte(90 + row, 816)) << row;
            ASSERT_EQ(line[815], sim::WovenFrames::RowByte(90 + row, 1631)) << row;
        }
        device.StopCamera();
        // The largest transfer requested on this board, across both readouts.
        EXPECT_EQ(camera_->largestBulkRequest(), 78336);
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        EXPECT_TRUE(camera_->violations().empty());
    }
}

}  // namespace zorvell11_device_test
}  // namespace kestrio::test
