// Zorvell09's device object against its simulated boards, in either write form: three-field
// frames whose lines carry their row come out every row once and in order (rows 1, 4, ... from
// the first field), binned frames of 2240 x 210 in transfers of 71,680 bytes; BGGR throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell09.h"

namespace kestrio::test {
namespace zorvell09_device_test {

using drivers::CommUsbZorvell09;
using drivers::FamilyDriver;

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

class Zorvell09Device : public DeviceTest {
protected:
    sim::CcdCamera board_;
};

TEST_F(Zorvell09Device, FramesOfEachReadoutComeOutWovenOnEitherBoard)
{
    const struct {
        unsigned index, width, rows;
        int fields;
        int largestTransfer;
    } kReadouts[] = {{1, 2240, 210, 1, 71680}, {0, 2592, 1944, 3, 82944}};
    for (const uint8_t revision : {1, 0}) {
        SCOPED_TRACE(int{revision});
        board_ = sim::MakeZorvell09Camera(revision);
        FamilyDriver &device = MakeDevice<CommUsbZorvell09>(Zorvell09Record(), board_.controller, 1, 0);
        ClockSpeedScope realTime(1);
        for (const auto &r : kReadouts) {
            SCOPED_TRACE(r.index);
            ASSERT_TRUE(device.OpenCamera(r.index));
            EXPECT_EQ(device.GetField(), r.fields);
            EXPECT_EQ(device.BayerOrder(), 2);
            std::atomic<uint8_t> readEnable{1};
            std::vector<uint8_t> frame(size_t{r.width} * r.rows, 0x11);
            for (int read = 0; read < 2; read++) {
                ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), r.width, r.rows, readEnable, true), 1);
                for (uint32_t row = 0; row < r.rows; row++) {
                    const uint8_t *line = &frame[size_t{row} * r.width];
                    ASSERT_EQ(uint32_t{line[0]} << 8 | line[1], row) << row;
                    ASSERT_EQ(line[r.width - 1], sim::WovenFrames::RowByte(row, r.width - 1)) << row;
                }
            }
            EXPECT_EQ(camera_->largestBulkRequest(), r.largestTransfer);
            device.StopCamera();
        }
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        EXPECT_TRUE(camera_->violations().empty());
    }
}

TEST_F(Zorvell09Device, FramesWithoutTheirFieldsExtraBytesAreNoFrames)
{
    board_ = sim::MakeZorvell09Camera(1);
    FamilyDriver &device = MakeDevice<CommUsbZorvell09>(Zorvell09Record(), board_.controller, 1, 0);
    ClockSpeedScope realTime(1);
    ASSERT_TRUE(device.OpenCamera(0));
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(2592 * 1944);
    // The fields' extra bytes lost: every frame fails at its second field's end; the full readout
    // starts a frame again three times, then gives none.
    board_.frames->dropExtraBytes(true);
    EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2592, 1944, readEnable, true), 0);
    // Whole frames again: the next read finds its way back to a frame's start within its restarts.
    board_.frames->dropExtraBytes(false);
    ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 2592, 1944, readEnable, true), 1);
    for (uint32_t row = 0; row < 1944; row += 7)
        ASSERT_EQ(uint32_t{frame[size_t{row} * 2592]} << 8 | frame[size_t{row} * 2592 + 1], row) << row;
    device.StopCamera();
}

}  // namespace zorvell09_device_test
}  // namespace kestrio::test
