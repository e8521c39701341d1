// Zorvell16's device object against its simulated board: frames whose lines carry their row come
// out whole and in order at each readout (both ended by a zero-length transfer), sized by what
// the loaders leave in the FPGA; an exposure stretches the FPGA frame and places the shutter
// before its end (the worked examples at the clamp, across the shortest frame and at 60 s at
// both speeds); the gain codes and their fallback.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell16.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace zorvell16_device_test {

using drivers::CommUsbZorvell16;
using drivers::FamilyDriver;

ModelRecord Zorvell16Record()
{
    ModelRecord record{};
    record.name = "Zorvell08";
    record.flags = ModelFlagCcdInterlaced;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 2;
    record.resolution[0] = {2560, 1920};
    record.resolution[1] = {1280, 960};
    return record;
}

struct FpgaWrite {
    uint16_t reg, value;
    bool operator==(const FpgaWrite &o) const { return reg == o.reg && value == o.value; }
};

class Zorvell16Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed = 1)
    {
        board_ = sim::MakeZorvell16Camera();
        return MakeDevice<CommUsbZorvell16>(Zorvell16Record(), board_.controller, speed, 0);
    }
    std::vector<FpgaWrite> FpgaWrites() const
    {
        std::vector<FpgaWrite> out;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite)
                out.push_back({r.plainIndex, r.plainValue});
        return out;
    }
    void ExpectWovenFrame(FamilyDriver &device, unsigned width, unsigned rows)
    {
        std::atomic<uint8_t> readEnable{1};
        std::vector<uint8_t> frame(size_t{width} * rows, 0x11);
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), width, rows, readEnable, true), 1);
        for (uint32_t row = 0; row < rows; row++) {
            const uint8_t *line = &frame[size_t{row} * width];
            ASSERT_EQ(uint32_t{line[0]} << 8 | line[1], row) << row;
            ASSERT_EQ(line[width - 1], sim::WovenFrames::RowByte(row, width - 1)) << row;
        }
    }
    sim::CcdCamera board_;
};

// Full: two fields of 960 lines, the first to the odd rows, 60 transfers of 81,920 bytes and a
// zero-length one; the second readout: 960 lines in 30 and a zero-length one.
TEST_F(Zorvell16Device, FramesOfEachReadoutComeOutWholeAndInOrder)
{
    FamilyDriver &device = Make();
    ClockSpeedScope realTime(1);
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(device.GetField(), 2);
    const uint64_t before = camera_->transfersAnswered();
    for (int read = 0; read < 2; read++)
        ExpectWovenFrame(device, 2560, 1920);
    EXPECT_EQ(camera_->transfersAnswered() - before, 2u * 61u);
    EXPECT_EQ(camera_->largestBulkRequest(), 81920);
    device.StopCamera();

    ASSERT_TRUE(device.OpenCamera(1));
    EXPECT_EQ(device.GetField(), 1);
    const uint64_t binned = camera_->transfersAnswered();
    for (int read = 0; read < 2; read++)
        ExpectWovenFrame(device, 2560, 960);
    EXPECT_EQ(camera_->transfersAnswered() - binned, 2u * 31u);
    device.StopCamera();
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    EXPECT_TRUE(camera_->violations().empty());
}

// A cut chunk starts the frame again once, a second one ends the read without a frame.
TEST_F(Zorvell16Device, ACutChunkRestartsTheFrameOnceThenNoFrame)
{
    FamilyDriver &device = Make();
    ClockSpeedScope realTime(1);
    ASSERT_TRUE(device.OpenCamera(0));
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(2560 * 1920);
    const uint64_t next = camera_->transfersAnswered();
    camera_->shortTransferAt(next + 1);
    camera_->shortTransferAt(next + 3);
    EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2560, 1920, readEnable, true), 0);
    ExpectWovenFrame(device, 2560, 1920);
    const uint64_t once = camera_->transfersAnswered();
    camera_->shortTransferAt(once + 2);
    ExpectWovenFrame(device, 2560, 1920);
    device.StopCamera();
}

TEST_F(Zorvell16Device, AnExposureStretchesTheFpgaFrameAndPlacesTheShutter)
{
    struct Case {
        uint16_t speed;
        unsigned index;
        uint32_t us;
        uint32_t shutter;          // register 100
        uint16_t frameLow, frameHigh;  // FPGA registers 0 and 1
    };
    const Case kCases[] = {
        // Held at 203 us: 1 line in the shortest frame of either readout.
        {1, 0, 100, 1039u << 12, 1040, 0},
        {1, 0, 203, 1039u << 12, 1040, 0},
        {1, 1, 203, 1022u << 12, 1023, 0},
        {1, 0, 50000, (1040u - 489u) << 12, 1040, 0},
        {0, 1, 50000, (1023u - 244u) << 12, 1023, 0},
        {1, 0, 106300, 4096, 1041, 0},
        {1, 1, 106300, 4096, 1041, 0},
        // 60 s: 587,212 lines at speed 1, 293,606 at speed 0.
        {1, 0, 60000000, 4096, 62925, 8},
        {0, 0, 60000000, 4096, 31463, 4},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.index << " " << c.us);
        FamilyDriver &device = OpenedFor({c.speed, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
            FamilyDriver &d = Make(c.speed);
            EXPECT_TRUE(d.OpenCamera(c.index));
            return d;
        });
        board_.timingGenerator->clearWrites();
        camera_->clearRequests();
        device.ApplyExposure(c.us);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(writes[0].longForm);
        EXPECT_EQ(writes[0].reg, 100);
        EXPECT_EQ(writes[0].value, c.shutter);
        const std::vector<FpgaWrite> expected = {{0, c.frameLow}, {1, c.frameHigh}, {9, 1}, {9, 0}};
        EXPECT_EQ(FpgaWrites(), expected);
    }
}

TEST_F(Zorvell16Device, GainCodesAndTheirFallback)
{
    FamilyDriver &device = Make();
    ASSERT_TRUE(device.OpenCamera(1));
    const std::pair<uint16_t, uint32_t> kCodes[] = {{100, 224}, {150, 325}, {200, 396}, {500, 623},
                                                    {99, 273},  {501, 273}};
    for (const auto &c : kCodes) {
        board_.timingGenerator->clearWrites();
        device.SetGain(c.first);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 1u) << c.first;
        EXPECT_EQ(writes[0].reg, 5) << c.first;
        EXPECT_EQ(writes[0].value, c.second) << c.first;
    }
    device.StopCamera();
}

}  // namespace zorvell16_device_test
}  // namespace kestrio::test
