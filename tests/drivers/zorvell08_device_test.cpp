// Zorvell08's device object against its simulated boards, in either write form: frames whose
// lines carry their row come out woven, every row once and in order, at each readout (the
// binned readout's last transfer the extra byte alone), in GRBG order binned and GBRG in full.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell08.h"

namespace kestrio::test {
namespace zorvell08_device_test {

using drivers::CommUsbZorvell08;
using drivers::FamilyDriver;

ModelRecord Zorvell08Record()
{
    ModelRecord record{};
    record.name = "Zorvell08";
    record.flags = ModelFlagCcdInterlaced;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 1;
    record.resolution[0] = {2560, 1920};
    record.resolution[1] = {1280, 960};
    return record;
}

class Zorvell08Device : public DeviceTest {
protected:
    sim::CcdCamera board_;
};

TEST_F(Zorvell08Device, FramesOfEachReadoutComeOutWovenOnEitherBoard)
{
    const struct {
        unsigned index, width, rows;
        int fields, bayerOrder;
    } kReadouts[] = {{0, 2560, 1920, 2, 0}, {1, 2560, 960, 1, 3}};
    for (const uint8_t revision : {1, 0}) {
        SCOPED_TRACE(int{revision});
        board_ = sim::MakeZorvell08Camera(revision);
        FamilyDriver &device = MakeDevice<CommUsbZorvell08>(Zorvell08Record(), board_.controller, 1, 0);
        ClockSpeedScope realTime(1);
        for (const auto &r : kReadouts) {
            SCOPED_TRACE(r.index);
            ASSERT_TRUE(device.OpenCamera(r.index));
            EXPECT_EQ(device.GetField(), r.fields);
            EXPECT_EQ(device.BayerOrder(), r.bayerOrder);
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
            device.StopCamera();
        }
        EXPECT_EQ(camera_->largestBulkRequest(), 81920);
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        EXPECT_TRUE(camera_->violations().empty());
    }
}

}  // namespace zorvell08_device_test
}  // namespace kestrio::test
