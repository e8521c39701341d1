// Wyrdane10's device object against a simulated CCD board with an FPGA: the bring-up framed by
// the FPGA, every generator write in the long form, exposures as frame length and shutter,
// frames of seven 40,960-byte chunks and a 20,480-byte one, and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/wyrdane10.h"

namespace kestrio::test {
namespace wyrdane10_device_test {

using drivers::CommUsbWyrdane10;
using drivers::FamilyDriver;
using FpgaSequence = std::vector<std::pair<uint16_t, uint16_t>>;

// Builds the model record the device is made with: one 640 x 480 preview, maximum speed 1, and the
// mono progressive CCD flags under the same name the camera tests present.
ModelRecord Wyrdane10Record()
{
    ModelRecord record{};
    record.name = "Holvane07    ";
    record.flags = ModelFlagCcdProgressive | ModelFlagMono;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {640, 480};
    return record;
}

class Wyrdane10Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed)
    {
        board_ = sim::MakeWyrdane10Camera();
        return MakeDevice<CommUsbWyrdane10>(Wyrdane10Record(), board_.controller, speed, 0);
    }
    // FPGA writes as (register, value), in order.
    std::vector<std::pair<uint16_t, uint16_t>> FpgaWrites()
    {
        // Keeps only the FPGA register writes from the recorded requests, dropping generator
        // writes and other traffic, so sequences compare by register and value alone.
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kFpgaWrite)
                out.emplace_back(r.index, r.value);
        return out;
    }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane10Device, BringUpFramedByTheFpgaInTheLongForm)
{
    // Both speeds run the same bring-up on a fresh board; only the shutter register and register
    // 0x30 differ between them.
    for (const uint16_t speed : {uint16_t{1}, uint16_t{0}}) {
        SCOPED_TRACE(speed);
        FamilyDriver &device = Make(speed);
        ASSERT_TRUE(device.OpenCamera(0));
        // Every generator write carries five data bytes.
        size_t tgWrites = 0;
        for (const auto &r : camera_->requests())
            if (r.request == wire::kCcdTgWrite) {
                EXPECT_EQ(r.length, 5);
                tgWrites++;
            }
        EXPECT_GE(tgWrites, 365u);  // the table's writes (368 entries, three pauses), then exposure and gain
        const auto fpga = FpgaWrites();
        ASSERT_GE(fpga.size(), 12u);
        // Register 8 goes to 0 first and back to 1 last, framing the table; register 9 is set and
        // cleared as a pulse after the frame length is written.
        const FpgaSequence bringUp = {
            {8, 0}, {0, 505}, {1, 0}, {2, 205}, {3, 845}, {4, 25}, {5, 505}, {6, 205}, {7, 845}, {9, 1}, {9, 0}, {8, 1}};
        EXPECT_EQ(FpgaSequence(fpga.begin(), fpga.begin() + 12), bringUp);
        // The default 12 ms: 406 lines (203 at speed 0) in the shortest frame of 505.
        const auto registers = board_.timingGenerator->registers();
        // The shutter register holds the frame's lines minus the exposure's lines, shifted left by
        // 12: 505 - 406 = 99 = 0x63 at speed 1, and 505 - 203 = 302 = 0x12E at speed 0.
        EXPECT_EQ(registers.at(0x64), speed == 1 ? 0x63000u : 0x12E000u);
        EXPECT_EQ(registers.at(0x30), speed == 1 ? 0u : 1u);
        EXPECT_EQ(registers.at(0x05), 224u);
        EXPECT_EQ(camera_->fpgaRegisters().at(0), 505);
        EXPECT_EQ(camera_->fpgaRegisters().at(8), 1);
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3}));
        device.StopCamera();
        EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0x00);
        EXPECT_EQ(board_.timingGenerator->writes().back().value, 3u);
    }
}

TEST_F(Wyrdane10Device, ExposuresStretchTheFrame)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    // Each case gives the exposure, the expected shutter and the frame length split into low and
    // high 16-bit words in FPGA registers 0 and 1. For 240 s that is 124 * 65536 + 6952 =
    // 8,133,416 lines; from 14880 us on, the frame grows instead and the shutter stays at 1 << 12.
    const struct {
        uint32_t us;
        uint32_t shutter;
        uint16_t low, high;
    } kCases[] = {
        {0, 0x1F5000, 505, 0}, {14880, 0x1000, 505, 0}, {14910, 0x1000, 506, 0},
        {1000000, 0x1000, 33890, 0}, {240000000, 0x1000, 6952, 124},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.us);
        // Clearing first leaves only this exposure's FPGA writes to compare against the case.
        camera_->clearRequests();
        device.ApplyExposure(c.us);
        EXPECT_EQ(board_.timingGenerator->registers().at(0x64), c.shutter);
        EXPECT_EQ(FpgaWrites(), (FpgaSequence{{0, c.low}, {1, c.high}, {9, 1}, {9, 0}}));
    }
    device.StopCamera();
}

TEST_F(Wyrdane10Device, ReadsFramesOfSevenFullChunksAndAHalfOne)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        // 640 x 480 = 307,200 bytes, which is seven 40,960-byte chunks (286,720) plus one of
        // 20,480, so the largest bulk request is one full chunk.
        std::vector<uint8_t> frame(640 * 480);
        const uint32_t first = camera_->frameNumber();
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 640, 480, readEnable, true), 1);
        // Samples every 4099th byte against the simulator's pattern for the frame number taken
        // just before the read began.
        for (uint32_t offset = 0; offset < frame.size(); offset += 4099)
            ASSERT_EQ(frame[offset], sim::SimController::FrameByte(first, offset)) << offset;
        EXPECT_EQ(camera_->largestBulkRequest(), 40960);
    }
    device.StopCamera();
}

TEST_F(Wyrdane10Device, AFailedTableWriteLeavesTheBoardHeld)
{
    FamilyDriver &device = Make(1);
    // The stall on 0x450 stops the table right after 0x44F, so register 8 is never set back to 1
    // and the board stays held.
    board_.timingGenerator->stallRegister(0x450);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_EQ(FpgaWrites(), (FpgaSequence{{8, 0}}));
    EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0x44F);
    device.StopCamera();
}

}  // namespace wyrdane10_device_test
}  // namespace kestrio::test
