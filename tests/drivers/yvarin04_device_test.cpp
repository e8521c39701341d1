// Yvarin04's device object against its simulated boards, in either write form: full frames
// whole, the one-third readout cut to its window; the exposure as whole frames and the lines of
// the rest in the registers of the board there (the worked examples, 240 s, a remainder that
// reaches a whole frame); the gain codes in its register.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/yvarin04.h"

namespace kestrio::test {
namespace yvarin04_device_test {

using drivers::CommUsbYvarin04;
using drivers::FamilyDriver;

constexpr uint8_t kLongForm = 1, kShortForm = 0;

ModelRecord Yvarin04Record()
{
    ModelRecord record{};
    record.name = "Yvarin04";
    record.flags = ModelFlagCcdProgressive | ModelFlagCooledSensor;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 1;
    record.resolution[0] = {2448, 2040};
    record.resolution[1] = {816, 680};
    return record;
}

class Yvarin04Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint8_t revision, uint16_t speed = 1)
    {
        board_ = sim::MakeYvarin04Camera(revision);
        return MakeDevice<CommUsbYvarin04>(Yvarin04Record(), board_.controller, speed, 0);
    }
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

TEST_F(Yvarin04Device, FullFramesWholeAndTheOneThirdReadoutCutOnEitherBoard)
{
    for (const uint8_t revision : {kLongForm, kShortForm}) {
        SCOPED_TRACE(int{revision});
        FamilyDriver &device = Make(revision);
        ClockSpeedScope realTime(1);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(device.GetField(), 1);
        uint64_t before = camera_->transfersAnswered();
        ExpectFrame(device, 2448, 2040, 0, 0);
        EXPECT_EQ(camera_->transfersAnswered() - before, 64u);
        device.StopCamera();
        ASSERT_TRUE(device.OpenCamera(1));
        before = camera_->transfersAnswered();
        ExpectFrame(device, 816, 680, 816, 90);
        EXPECT_EQ(camera_->transfersAnswered() - before, 28u);
        device.StopCamera();
        EXPECT_EQ(camera_->largestBulkRequest(), 78336);
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    }
}

TEST_F(Yvarin04Device, ExposureInFramesAndLinesOfTheBoardThere)
{
    struct Case {
        uint8_t revision;
        uint16_t speed;
        unsigned index;
        uint32_t us;
        uint16_t frameRegister;
        uint32_t frames;
        uint16_t lineRegister;
        uint32_t lines;  // the line register holds lines << 12
    };
    const Case kCases[] = {
        {kShortForm, 1, 0, 12000, 98, 0, 99, 1952},
        {kShortForm, 1, 0, 224, 98, 0, 99, 2057},
        // 1043 whole frames of 229,908.787 us, the rest 1838 lines.
        {kShortForm, 1, 0, 240000000, 98, 1043, 99, 221},
        // A remainder of a whole frame: its lines reach the frame's end, written as 0, not -1.
        {kShortForm, 1, 0, 459817, 98, 1, 99, 0},
        {kShortForm, 1, 1, 350000, 98, 3, 99, 615},
        {kLongForm, 1, 0, 240000000, 99, 5130, 100, 1679},
        {kLongForm, 0, 1, 12000, 99, 4096, 100, 1012},
        {kLongForm, 0, 0, 1000000, 99, 4098, 100, 1741},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << int{c.revision} << " " << c.speed << " " << c.index << " " << c.us);
        FamilyDriver &device =
            OpenedFor({c.revision, c.speed, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
                FamilyDriver &d = Make(c.revision, c.speed);
                EXPECT_TRUE(d.OpenCamera(c.index));
                return d;
            });
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].longForm, c.revision == kLongForm);
        EXPECT_EQ(writes[0].reg, c.frameRegister);
        EXPECT_EQ(writes[0].value, c.frames);
        EXPECT_EQ(writes[1].reg, c.lineRegister);
        EXPECT_EQ(writes[1].value, c.lines << 12);
    }
}

TEST_F(Yvarin04Device, GainCodesInTheRegisterOfTheBoardThere)
{
    const std::pair<uint16_t, uint32_t> kCodes[] = {{100, 410}, {150, 511}, {200, 582}, {500, 809}, {600, 308}};
    for (const uint8_t revision : {kLongForm, kShortForm}) {
        FamilyDriver &device = Make(revision);
        ASSERT_TRUE(device.OpenCamera(0));
        for (const auto &c : kCodes) {
            board_.timingGenerator->clearWrites();
            device.SetGain(c.first);
            const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
            ASSERT_EQ(writes.size(), 1u) << c.first;
            EXPECT_EQ(writes[0].reg, revision == kLongForm ? 5 : 1) << c.first;
            EXPECT_EQ(writes[0].value, c.second) << c.first;
        }
        device.StopCamera();
    }
}

}  // namespace yvarin04_device_test
}  // namespace kestrio::test
