// Zorvell17's and Zorvell18's device objects against their simulated boards: full frames whole
// and in order, the one-third readout cut to its 816 x 680 window in place; an exposure
// stretches the FPGA frame of either readout (the worked examples at the clamp, at 60 s and
// across the shortest frame at both speeds); the gain codes and their fallback.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell17.h"
#include "usb/device_ids.h"

namespace kestrio::test {
namespace zorvell17_device_test {

using drivers::FamilyDriver;

ModelRecord Record(bool mono)
{
    ModelRecord record{};
    record.name = mono ? "Zorvell19" : "Zorvell11";
    record.flags = ModelFlagCcdProgressive | (mono ? ModelFlagMono : 0u);
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 2;
    record.resolution[0] = {2448, 2040};
    record.resolution[1] = {816, 680};
    return record;
}

struct FpgaWrite {
    uint16_t reg, value;
    bool operator==(const FpgaWrite &o) const { return reg == o.reg && value == o.value; }
};

class Zorvell17Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool mono, uint16_t speed = 1)
    {
        board_ = mono ? sim::MakeZorvell18Camera() : sim::MakeZorvell17Camera();
        if (mono)
            return MakeDevice<drivers::CommUsbZorvell18>(Record(true), board_.controller, speed, 0);
        return MakeDevice<drivers::CommUsbZorvell17>(Record(false), board_.controller, speed, 0);
    }
    std::vector<FpgaWrite> FpgaWrites() const
    {
        std::vector<FpgaWrite> out;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite)
                out.push_back({r.plainIndex, r.plainValue});
        return out;
    }
    // Reads a frame of width x rows into a buffer of the readout's size; row r of the image must
    // be row r + top of the readout from column left on.
    void ExpectFrame(FamilyDriver &device, unsigned width, unsigned rows, uint32_t left, uint32_t top)
    {
        std::atomic<uint8_t> readEnable{1};
        std::vector<uint8_t> frame(2448 * 2040, 0x11);
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), width, rows, readEnable, true), 1);
        for (uint32_t row = 0; row < rows; row++) {
            const uint8_t *line = &frame[size_t{row} * width];
            for (const uint32_t column : {0u, 1u, 2u, width - 1})
                ASSERT_EQ(line[column], sim::WovenFrames::RowByte(row + top, column + left)) << row << " " << column;
        }
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell17Device, FullFramesWholeAndTheOneThirdReadoutCutToItsWindow)
{
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "Zorvell18" : "Zorvell17");
        FamilyDriver &device = Make(mono);
        ClockSpeedScope realTime(1);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(device.GetField(), 1);
        uint64_t before = camera_->transfersAnswered();
        ExpectFrame(device, 2448, 2040, 0, 0);
        EXPECT_EQ(camera_->transfersAnswered() - before, 64u);
        device.StopCamera();
        ASSERT_TRUE(device.OpenCamera(1));
        EXPECT_EQ(device.GetField(), 1);
        before = camera_->transfersAnswered();
        ExpectFrame(device, 816, 680, 816, 90);
        EXPECT_EQ(camera_->transfersAnswered() - before, 28u);
        device.StopCamera();
        EXPECT_EQ(camera_->largestBulkRequest(), 78336);
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        EXPECT_TRUE(camera_->violations().empty());
    }
}

TEST_F(Zorvell17Device, AnExposureStretchesTheFpgaFrameOfEitherReadout)
{
    struct Case {
        uint16_t speed;
        unsigned index;
        uint32_t us;
        uint32_t lines;                // the shutter holds (frame - lines) << 12
        uint16_t frameLow, frameHigh;  // FPGA registers 0 and 1
    };
    const Case kCases[] = {
        // Held at 230 us: 2 lines at speed 1, 1 at speed 0.
        {1, 0, 0, 2, 2060, 0},
        {1, 0, 229, 2, 2060, 0},
        {0, 1, 229, 1, 1066, 0},
        {1, 0, 12000, 105, 2060, 0},
        {0, 0, 12000, 52, 2060, 0},
        {1, 0, 60000000, 527050, 2763, 8},
        {1, 1, 70000000, 527050, 2763, 8},
        {1, 0, 350000, 3074, 3075, 0},
        {1, 1, 350000, 3074, 3075, 0},
        {0, 0, 350000, 1537, 2060, 0},
        {0, 1, 350000, 1537, 1538, 0},
    };
    for (const bool mono : {false, true}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(testing::Message() << mono << " " << c.speed << " " << c.index << " " << c.us);
            FamilyDriver &device =
                OpenedFor({mono, c.speed, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
                    FamilyDriver &d = Make(mono, c.speed);
                    EXPECT_TRUE(d.OpenCamera(c.index));
                    return d;
                });
            const uint32_t kRange[3] = {230, 60000000, 12000};
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(device.Settings().expoRange()[i], kRange[i]) << i;
            board_.timingGenerator->clearWrites();
            camera_->clearRequests();
            device.ApplyExposure(c.us);
            const uint32_t frame = uint32_t{c.frameHigh} << 16 | c.frameLow;
            const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].reg, 100);
            EXPECT_EQ(writes[0].value, (frame - c.lines) << 12);
            const std::vector<FpgaWrite> expected = {{0, c.frameLow}, {1, c.frameHigh}, {9, 1}, {9, 0}};
            EXPECT_EQ(FpgaWrites(), expected);
        }
    }
}

// A still's switch leaves the board streaming and waits 250 ms (450 ms at the slow speed)
// before the still's frame is read: the next request comes no sooner.
TEST_F(Zorvell17Device, AStillsSwitchWaitsForTheBoardAfterItStreams)
{
    for (const uint16_t speed : {uint16_t{1}, uint16_t{0}}) {
        SCOPED_TRACE(speed);
        FamilyDriver &device = Make(false, speed);
        ClockSpeedScope realTime(1);
        ASSERT_TRUE(device.OpenCamera(1));
        camera_->clearRequests();
        device.SwitchResolution(0, true);
        device.SetGain(100);
        const auto requests = camera_->requests();
        uint32_t streamingAt = 0;
        bool streaming = false;
        for (const auto &r : requests) {
            if (r.request == wire::kSetDeviceState && r.plainValue == wire::kStateStreaming) {
                streamingAt = r.timeMs;
                streaming = true;
            }
        }
        ASSERT_TRUE(streaming);
        ASSERT_FALSE(requests.empty());
        EXPECT_GE(requests.back().timeMs - streamingAt, speed == 1 ? 250u : 450u);
        device.StopCamera();
    }
}

TEST_F(Zorvell17Device, GainCodesAndTheirFallback)
{
    FamilyDriver &device = Make(false);
    ASSERT_TRUE(device.OpenCamera(0));
    const std::pair<uint16_t, uint32_t> kCodes[] = {{100, 410}, {250, 637}, {500, 809}, {501, 308}, {99, 308}};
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

}  // namespace zorvell17_device_test
}  // namespace kestrio::test
