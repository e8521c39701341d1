// Zorvell10's device object against its simulated FPGA board: each readout set up by the FPGA
// around its table, frames of three fields running through the transfers (rows 2, 5, ... first)
// and binned frames come out every row once; exposures as a shutter line and a frame length the
// FPGA stretches up to 60 s.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell10.h"

namespace kestrio::test {
namespace zorvell10_device_test {

using drivers::CommUsbZorvell10;
using drivers::FamilyDriver;
using FpgaSequence = std::vector<std::pair<uint16_t, uint16_t>>;

// The second readout is recorded as 560 x 420, but the test below grabs its frames as 2240 x 210
// and never compares the two sizes.
ModelRecord Zorvell10Record()
{
    ModelRecord record{};
    record.name = "Zorvell09";
    record.flags = ModelFlagCcdInterlaced;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 2;
    record.resolution[0] = {2592, 1944};
    record.resolution[1] = {560, 420};
    return record;
}

class Zorvell10Device : public DeviceTest {
protected:
    // Each call replaces board_ with a fresh simulated camera, so board_.timingGenerator always
    // refers to the board of the device just made; speed is passed to the device unchanged.
    FamilyDriver &Make(uint16_t speed)
    {
        board_ = sim::MakeZorvell10Camera();
        return MakeDevice<CommUsbZorvell10>(Zorvell10Record(), board_.controller, speed, 0);
    }
    // Keeps only the FPGA writes from the request log, in the order sent, as (register, value)
    // pairs. Other requests are skipped. What it returns depends on when clearRequests was last
    // called.
    FpgaSequence FpgaWrites()
    {
        FpgaSequence out;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite)
                out.emplace_back(r.index, r.value);
        return out;
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell10Device, EachReadoutIsSetUpByTheFpgaAndItsFramesComeOutEveryRowOnce)
{
    FamilyDriver &device = Make(1);
    ClockSpeedScope realTime(1);
    // Each set-up starts with register 8 at 0 and ends by pulsing register 9 (1, then 0) and
    // setting register 8 to the readout's field count (1 or 3). Register 0 gets 219 or 729, the
    // same values the exposure cases below expect for their shortest frame.
    const struct {
        unsigned index, width, rows;
        int fields;
        FpgaSequence setUp;
    } kReadouts[] = {
        {1, 2240, 210, 1, {{8, 0}, {0, 219}, {1, 0}, {2, 1080}, {3, 3672}, {4, 9}, {5, 219}, {6, 1080}, {7, 3320},
                           {9, 1}, {9, 0}, {8, 1}}},
        {0, 2592, 1944, 3, {{8, 0}, {0, 729}, {1, 0}, {2, 480}, {3, 3072}, {4, 81}, {5, 729}, {6, 480}, {7, 3072},
                            {9, 1}, {9, 0}, {8, 3}}},
    };
    for (const auto &r : kReadouts) {
        SCOPED_TRACE(r.index);
        // Clearing the log before each open limits the compared FPGA writes to this readout's
        // set-up.
        camera_->clearRequests();
        ASSERT_TRUE(device.OpenCamera(r.index));
        const FpgaSequence fpga = FpgaWrites();
        // Guards the slice on the next line. Only the leading writes are compared, so any writes
        // the open sends after the set-up are allowed.
        ASSERT_GE(fpga.size(), r.setUp.size());
        EXPECT_EQ(FpgaSequence(fpga.begin(), fpga.begin() + static_cast<long>(r.setUp.size())), r.setUp);
        EXPECT_EQ(device.GetField(), r.fields);
        EXPECT_EQ(device.BayerOrder(), 2);
        std::atomic<uint8_t> readEnable{1};
        std::vector<uint8_t> frame(size_t{r.width} * r.rows, 0x11);
        // Two reads in a row check that the device delivers a second frame. The buffer is not
        // refilled in between, so a read that leaves bytes unwritten passes only if those bytes
        // already match from the first read.
        for (int read = 0; read < 2; read++) {
            ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), r.width, r.rows, readEnable, true), 1);
            for (uint32_t row = 0; row < r.rows; row++) {
                const uint8_t *line = &frame[size_t{row} * r.width];
                // The first two bytes of each line hold its row number, high byte first: row 300
                // reads 0x01, 0x2C. The last byte checks the far end of the line against the
                // simulated pattern, so a shortened or shifted line fails.
                ASSERT_EQ(uint32_t{line[0]} << 8 | line[1], row) << row;
                ASSERT_EQ(line[r.width - 1], sim::WovenFrames::RowByte(row, r.width - 1)) << row;
            }
        }
        device.StopCamera();
    }
    // Every write in the long form: no revision byte read.
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    EXPECT_TRUE(camera_->violations().empty());
}

TEST_F(Zorvell10Device, ExposuresStretchTheFpgasFrame)
{
    // Frame = max(shortest frame, lines + 1), and shutter line = frame − lines. At 50000 us, 466
    // lines give frame 729 and shutter 263. At 60 s and speed 1, 559,304 lines give frame 559,305,
    // split as 8 × 65536 + 35017 into registers 1 and 0.
    const struct {
        uint16_t speed;
        unsigned index;
        uint32_t us;
        uint32_t shutterLines;
        uint16_t low, high;
    } kCases[] = {
        {1, 0, 50000, 263, 729, 0},        // 466 lines in the shortest frame
        {1, 0, 100, 728, 729, 0},          // held at 212 us: 1 line
        {1, 0, 78204, 1, 729, 0},          // 728 lines
        {1, 0, 78205, 1, 730, 0},          // 729 lines: the frame grows
        {1, 0, 60000000, 1, 35017, 8},     // 559,304 lines
        {0, 0, 60000000, 1, 17509, 4},     // 279,652 lines
        {1, 1, 28000, 1, 219, 0},          // 218 lines
        {1, 1, 28100, 1, 220, 0},          // 219 lines
        {1, 1, 50000, 1, 390, 0},          // 389 lines
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.us << " us at speed " << c.speed << ", readout " << c.index);
        // Each case gets a fresh device, so a frame length stretched by the previous case does not
        // carry over.
        FamilyDriver &device = Make(c.speed);
        ASSERT_TRUE(device.OpenCamera(c.index));
        // Both logs are cleared after the open, so only the exposure's own writes are counted.
        camera_->clearRequests();
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(writes[0].longForm);
        EXPECT_EQ(writes[0].reg, 100);
        // The shutter line sits in bit 12 and up of register 100, e.g. 263 << 12.
        EXPECT_EQ(writes[0].value, c.shutterLines << 12);
        EXPECT_EQ(FpgaWrites(), (FpgaSequence{{0, c.low}, {1, c.high}, {9, 1}, {9, 0}}));
        device.StopCamera();
    }
}

}  // namespace zorvell10_device_test
}  // namespace kestrio::test
