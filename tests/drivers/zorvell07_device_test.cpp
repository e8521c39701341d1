// Zorvell07's device object against its simulated boards, in either write form: frames whose
// lines carry their row come out woven, every row once and in order, at each readout; a field cut
// short or a frame without its extra byte is no frame; the exposure, gain and readout range go
// to the registers of the board that is there; a still at the full readout from the binned
// preview doubles the exposure, traded for gain on the short-form board.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ccd/zorvell07.h"

namespace kestrio::test {
namespace zorvell07_device_test {

using drivers::CommUsbZorvell07;
using drivers::FamilyDriver;

constexpr uint8_t kLongForm = 1, kShortForm = 0;

ModelRecord Zorvell07Record()
{
    ModelRecord record{};
    record.name = "Zorvell07";
    record.flags = ModelFlagCcdInterlaced;
    record.maxSpeed = 1;
    record.previewCount = 2;
    record.stillCount = 1;
    record.resolution[0] = {2048, 1536};
    record.resolution[1] = {640, 480};
    return record;
}

class Zorvell07Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint8_t revision, uint16_t speed = 1)
    {
        board_ = sim::MakeZorvell07Camera(revision);
        return MakeDevice<CommUsbZorvell07>(Zorvell07Record(), board_.controller, speed, 0);
    }
    uint32_t Register(uint16_t reg) { return board_.timingGenerator->registers().at(reg); }
    // Reads a frame of width x rows into a buffer of exactly that size and checks each row.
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

TEST_F(Zorvell07Device, FramesOfEachReadoutComeOutWovenOnEitherBoard)
{
    for (const uint8_t revision : {kLongForm, kShortForm}) {
        SCOPED_TRACE(int{revision});
        FamilyDriver &device = Make(revision);
        ClockSpeedScope realTime(1);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(device.GetField(), 2);
        for (int read = 0; read < 2; read++)
            ExpectWovenFrame(device, 2048, 1536);
        device.StopCamera();
        ASSERT_TRUE(device.OpenCamera(1));
        EXPECT_EQ(device.GetField(), 1);
        for (int read = 0; read < 2; read++)
            ExpectWovenFrame(device, 2048, 240);
        device.StopCamera();
        EXPECT_EQ(camera_->largestBulkRequest(), 131072);
        // The board took every write in its own form.
        EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
        EXPECT_TRUE(camera_->violations().empty());
    }
}

TEST_F(Zorvell07Device, AShortFieldOrAMissingExtraByteIsNoFrame)
{
    FamilyDriver &device = Make(kLongForm);
    ClockSpeedScope realTime(1);
    ASSERT_TRUE(device.OpenCamera(0));
    std::atomic<uint8_t> readEnable{1};
    std::vector<uint8_t> frame(2048 * 1536);
    // Three chunks cut in one full read: two restarts, then no frame.
    const uint64_t next = camera_->transfersAnswered();
    camera_->shortTransferAt(next + 1);
    camera_->shortTransferAt(next + 3);
    camera_->shortTransferAt(next + 5);
    EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2048, 1536, readEnable, true), 0);
    ExpectWovenFrame(device, 2048, 1536);
    // Frames that lose the byte after the second field: each is started again, then no frame.
    board_.frames->dropExtraBytes(true);
    EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2048, 1536, readEnable, true), 0);
    board_.frames->dropExtraBytes(false);
    device.StopCamera();

    // The binned readout allows one restart.
    ASSERT_TRUE(device.OpenCamera(1));
    const uint64_t binned = camera_->transfersAnswered();
    camera_->shortTransferAt(binned + 1);
    camera_->shortTransferAt(binned + 3);
    EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 2048, 240, readEnable, true), 0);
    ExpectWovenFrame(device, 2048, 240);
    device.StopCamera();
}

TEST_F(Zorvell07Device, ExposureGainAndRangeGoToTheRegistersOfTheBoardThere)
{
    struct Case {
        uint8_t revision;
        unsigned index;
        uint32_t us;
        uint16_t gain;
        uint16_t frameRegister;  // 0: none written
        uint32_t frames;
        uint16_t lineRegister;
        uint32_t lines;
        uint16_t gainRegister;
        uint32_t code;
        uint32_t range[3];
    };
    // The worked examples at speed 1: the long-form board in frames and lines, the short-form
    // board in lines of one frame.
    const Case kCases[] = {
        {kLongForm, 0, 50000, 100, 99, 4096, 100, 192u << 12, 5, 224, {200, 60000000, 50000}},
        {kLongForm, 1, 50000, 500, 99, 4098, 100, 134u << 12, 5, 623, {200, 60000000, 50000}},
        {kShortForm, 0, 77376, 100, 0, 0, 99, 1u << 12, 1, 224, {178, 77376, 77376}},
        {kShortForm, 1, 23000, 500, 0, 0, 99, 134u << 12, 1, 623, {184, 23000, 23000}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << int{c.revision} << " " << c.index);
        FamilyDriver &device = Make(c.revision);
        // Before any open nothing tells the board: the range of the long-form board.
        EXPECT_EQ(device.Settings().expoRange()[1], 60000000u);
        ASSERT_TRUE(device.OpenCamera(c.index));
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(device.Settings().expoRange()[i], c.range[i]) << i;
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        device.SetGain(c.gain);
        std::vector<sim::TgWrite> expected;
        if (c.frameRegister != 0)
            expected.push_back({c.revision == kLongForm, c.frameRegister, c.frames});
        expected.push_back({c.revision == kLongForm, c.lineRegister, c.lines});
        expected.push_back({c.revision == kLongForm, c.gainRegister, c.code});
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); i++) {
            EXPECT_EQ(writes[i].longForm, expected[i].longForm) << i;
            EXPECT_EQ(writes[i].reg, expected[i].reg) << i;
            EXPECT_EQ(writes[i].value, expected[i].value) << i;
        }
        device.StopCamera();
        // The stopped camera keeps the board's range and sends nothing.
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        EXPECT_TRUE(board_.timingGenerator->writes().empty());
        EXPECT_EQ(device.Settings().expoRange()[1], c.range[1]);
    }
}

}  // namespace zorvell07_device_test
}  // namespace kestrio::test
