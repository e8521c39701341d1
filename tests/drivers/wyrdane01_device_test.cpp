// Wyrdane01's device object against a simulated CCD board: the bring-up from its register table
// at both speeds with the exposure and gain after it and streaming last, frames of fifteen
// chunks and a zero-length transfer, exposure and gain writes, and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "../table_digest.h"
#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/wyrdane01.h"

namespace kestrio::test {
namespace wyrdane01_device_test {

using drivers::CommUsbWyrdane01;
using drivers::FamilyDriver;

struct Write {
    uint16_t reg;
    uint32_t value;
    bool operator==(const Write &o) const { return reg == o.reg && value == o.value; }
};

// The table's writes as the board must get them at a speed (pauses left out, the speed entry as
// register 0x30 := 1 at speed 0 and 0 at speed 1, every other register as its key's low byte):
// their count and digest (see table_digest.h), worked out from the published table.
struct TableOnTheWire {
    uint16_t speed;
    uint32_t writes, digest;
};
constexpr TableOnTheWire kTableAtSpeed[] = {{1, 166, 0x990BB007}, {0, 166, 0xFB158A1E}};

ModelRecord Wyrdane01Record()
{
    ModelRecord record{};
    record.name = "Holvane07    ";
    record.flags = ModelFlagCcdProgressive | ModelFlagMono;
    record.maxSpeed = 1;
    record.previewCount = 1;
    record.resolution[0] = {640, 480};
    return record;
}

class Wyrdane01Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed)
    {
        board_ = sim::MakeWyrdane01Camera();
        return MakeDevice<CommUsbWyrdane01>(Wyrdane01Record(), board_.controller, speed, 0);
    }
    std::vector<Write> TgWrites()
    {
        std::vector<Write> out;
        for (const auto &w : board_.timingGenerator->writes())
            out.push_back({w.reg, w.value});
        return out;
    }
    sim::CcdCamera board_;
};

TEST_F(Wyrdane01Device, BringsTheGeneratorUpFromItsTableAtEachSpeed)
{
    for (const TableOnTheWire &table : kTableAtSpeed) {
        const uint16_t speed = table.speed;
        SCOPED_TRACE(speed);
        FamilyDriver &device = Make(speed);
        ASSERT_TRUE(device.OpenCamera(0));
        const std::vector<Write> writes = TgWrites();
        ASSERT_GT(writes.size(), table.writes);
        WriteDigest digest;
        for (size_t i = 0; i < table.writes; i++)
            digest.Add(writes[i].reg, writes[i].value);
        EXPECT_EQ(digest.Value(), table.digest);
        // After the table: the default exposure (13 ms) and gain (100 %), nothing else.
        for (size_t i = table.writes; i < writes.size(); i++)
            EXPECT_TRUE(writes[i].reg == 0x62 || writes[i].reg == 0x63 || writes[i].reg == 0x01) << i;
        const auto registers = board_.timingGenerator->registers();
        EXPECT_EQ(registers.at(0x62), 0u);
        EXPECT_EQ(registers.at(0x63), speed == 1 ? 0x17000u : (499u - 237u) << 12);
        EXPECT_EQ(registers.at(0x01), 300u);
        EXPECT_EQ(registers.at(0x30), speed == 1 ? 0u : 1u);
        // Only the short form: no data stage on request 0x08.
        for (const auto &r : camera_->requests())
            if (r.request == 0x08) {
                EXPECT_EQ(r.length, 0);
            }
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1, 3}));
        device.StopCamera();
    }
}

TEST_F(Wyrdane01Device, ReadsFramesOfFifteenChunksAndAZeroLengthTransfer)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        std::vector<uint8_t> frame(640 * 480);
        const uint32_t first = camera_->frameNumber();
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 640, 480, readEnable, true), 1);
        for (uint32_t offset = 0; offset < frame.size(); offset += 4099)
            ASSERT_EQ(frame[offset], sim::SimController::FrameByte(first, offset)) << offset;
        ASSERT_EQ(device.GrabFrame(frame.data(), frame.size(), 640, 480, readEnable, true), 1);
        EXPECT_EQ(frame[7], sim::SimController::FrameByte(first + 1, 7));
        EXPECT_EQ(camera_->largestBulkRequest(), 20480);
    }
    device.StopCamera();
}

TEST_F(Wyrdane01Device, ExposureAndGainWritesAndTheStop)
{
    FamilyDriver &device = Make(1);
    ASSERT_TRUE(device.OpenCamera(0));
    board_.timingGenerator->clearWrites();
    device.ApplyExposure(100000);
    device.SetGain(200);
    EXPECT_EQ(TgWrites(), (std::vector<Write>{{0x62, 7}, {0x63, 329u << 12}, {0x01, 471}}));

    board_.timingGenerator->clearWrites();
    device.StopCamera();
    EXPECT_EQ(TgWrites(), (std::vector<Write>{{0x00, 3}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());

    // A stop without a start sends nothing; writes on the closed device neither.
    camera_->clearRequests();
    device.StopCamera();
    device.ApplyExposure(13000);
    EXPECT_TRUE(camera_->requests().empty());
}

TEST_F(Wyrdane01Device, AFailedTableWriteFailsTheOpen)
{
    FamilyDriver &device = Make(1);
    board_.timingGenerator->stallRegister(0x33);
    EXPECT_FALSE(device.OpenCamera(0));
    // The walk stopped at the first 0x33 entry: nothing after it, no streaming.
    const std::vector<Write> writes = TgWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (Write{0x32, 0x47000}));
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    device.StopCamera();
}

}  // namespace wyrdane01_device_test
}  // namespace kestrio::test
