// Wyrdane07's device object against a simulated PAL board: frames whose lines carry their row
// come out woven, every row once and in order; a field cut short is no frame; the bring-up
// framed by the FPGA with the PAL window; exposures as lines of 960 clocks up to an hour.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/wyrdane07.h"

namespace kestrio::test {
namespace wyrdane07_device_test {

using drivers::CommUsbWyrdane07;
using drivers::FamilyDriver;
using FpgaSequence = std::vector<std::pair<uint16_t, uint16_t>>;

ModelRecord Wyrdane07Record()
{
    ModelRecord record{};
    record.name = "Holvane03    ";
    record.flags = ModelFlagCcdInterlaced | ModelFlagMono;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {748, 578};
    return record;
}

class Wyrdane07Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed)
    {
        board_ = sim::MakeWyrdane07Camera();
        return MakeDevice<CommUsbWyrdane07>(Wyrdane07Record(), board_.controller, speed, 0);
    }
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

TEST_F(Wyrdane07Device, FramesComeOutWovenEveryRowOnceInOrder)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    EXPECT_EQ(device.GetField(), 2);
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        for (int read = 0; read < 2; read++) {
            SCOPED_TRACE(read);
            std::vector<uint8_t> frame(748 * 578, 0xEE);
            ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 748, 578, readEnable, true), 1);
            for (uint32_t row = 0; row < 578; row++) {
                ASSERT_EQ(uint32_t{frame[row * 748]} << 8 | frame[row * 748 + 1], row) << row;
                ASSERT_EQ(frame[row * 748 + 747], sim::PalFields::RowByte(row, 747)) << row;
            }
        }
        EXPECT_EQ(camera_->largestBulkRequest(), 95744);
    }
    device.StopCamera();
}

TEST_F(Wyrdane07Device, AFieldCutShortIsNoFrame)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        std::vector<uint8_t> frame(748 * 578);
        // Two chunks cut in one read: the first restarts the frame, the second ends the read.
        const uint64_t next = camera_->transfersAnswered();
        camera_->shortTransferAt(next + 1);
        camera_->shortTransferAt(next + 3);
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 748, 578, readEnable, true), 0);
        // The stream goes on whole afterwards.
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 748, 578, readEnable, true), 1);
        for (uint32_t row = 0; row < 578; row += 17)
            ASSERT_EQ(frame[row * 748 + 1], static_cast<uint8_t>(row)) << row;
    }
    device.StopCamera();
}

TEST_F(Wyrdane07Device, BringUpWithThePalWindowAndExposuresUpToAnHour)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    const FpgaSequence bringUp = {{8, 0}, {0, 314}, {1, 0}, {2, 212}, {3, 960}, {4, 25},
                                  {5, 314}, {6, 212}, {7, 960}, {9, 1}, {9, 0}, {8, 2}};
    const FpgaSequence fpga = FpgaWrites();
    ASSERT_GE(fpga.size(), bringUp.size());
    EXPECT_EQ(FpgaSequence(fpga.begin(), fpga.begin() + 12), bringUp);
    // The default 50 ms: 1458 lines in a frame of 1459.
    EXPECT_EQ(board_.timingGenerator->registers().at(0x64), 4096u);
    EXPECT_EQ(camera_->fpgaRegisters().at(0), 1459);
    EXPECT_EQ(board_.timingGenerator->registers().at(0x05), 224u);

    const struct {
        uint32_t us;
        uint32_t shutter;
        uint16_t low, high;
    } kCases[] = {
        {0, 309u << 12, 314, 0},           {10000, 23u << 12, 314, 0},   {10732, 4096, 314, 0},
        {10766, 4096, 315, 0},             {3600000000u, 4096, 11329, 1602}, {0xFFFFFFFF, 4096, 11329, 1602},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.us);
        camera_->clearRequests();
        device.ApplyExposure(c.us);
        EXPECT_EQ(board_.timingGenerator->registers().at(0x64), c.shutter);
        EXPECT_EQ(FpgaWrites(), (FpgaSequence{{0, c.low}, {1, c.high}, {9, 1}, {9, 0}}));
    }
    device.StopCamera();
}

}  // namespace wyrdane07_device_test
}  // namespace kestrio::test
