// A simulated Sarvex01 through the exported functions: streamed at 12 bits on the USB3 row with
// a still at another resolution and the engine's colour matrix in the board, switched to 8 bits
// while streaming, the board's lookup switches of options 9 and 10 as set and reported, the
// USB2 row at 8 bits in push mode and unplugged, and its constants.
#include <gtest/gtest.h>

#include <cerrno>

#include "camera_fixture.h"

namespace kestrio::test {
namespace sarvex01_camera_test {

constexpr uint32_t kFlags = ModelFlagBitDepth12 | ModelFlagIsp;

class Sarvex01Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port)
    {
        return OpenPresented(sim::MakeSarvex01(usb2Port), usb2Port ? "Sarvex01(USB2.0)" : "Sarvex01",
                             RowFlags(usb2Port) | kFlags);
    }
    // Streams until an image has come, with FPGA register 0x200 at the depth expected.
    void ExpectStreamAtDepth(HKestrio h, uint16_t depth)
    {
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        EXPECT_EQ(camera_->fpgaRegisters().at(0x200), depth);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
};

TEST_F(Sarvex01Camera, StreamsAtTwelveBitsWithTheBoardsColourMatrixAndSwitchesToEight)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(bits, 12u);  // the USB3 row starts at 12 bits
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
    StreamWithStill(h, 2, 1);
    const auto fpga = camera_->fpgaRegisters();
    EXPECT_EQ(fpga.at(0x200), 1);
    for (uint16_t reg = 7; reg <= 15; reg++)
        EXPECT_EQ(fpga.count(reg), 1u) << reg;

    // Options 9 and 10 switch the board's tables while streaming; not without a stream. They
    // report the board's switches, which every start turns on.
    const auto expectSwitches = [h](int raw, int output) {
        int value = -1;
        ASSERT_EQ(Kestrio_get_Option(h, ::OptionRawLut, &value), S_OK);
        EXPECT_EQ(value, raw);
        ASSERT_EQ(Kestrio_get_Option(h, ::OptionOutputLut, &value), S_OK);
        EXPECT_EQ(value, output);
    };
    EXPECT_EQ(Kestrio_put_Option(h, ::OptionRawLut, 0), E_UNEXPECTED);
    expectSwitches(1, 1);
    {
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
        EXPECT_EQ(camera_->fpgaRegisters().at(2), 1);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionRawLut, 0), S_OK);
        expectSwitches(0, 1);
        // A switch the board did not take is reported and keeps its value.
        camera_->failRequest(wire::kFpgaWrite, -EPIPE);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionOutputLut, 0), E_FAIL);
        expectSwitches(0, 1);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionOutputLut, 0), S_OK);
        expectSwitches(0, 0);
        EXPECT_EQ(camera_->fpgaRegisters().at(2), 0);
        EXPECT_EQ(camera_->fpgaRegisters().at(3), 0);
        // 8 bits while streaming: the board's depth follows at a frame boundary, and frames go on.
        // The images that come first may all be of frames read before it (the process thread
        // may lag the reads by every frame node): the board is waited for, not counted frames.
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
        const size_t before = host.Images().size();
        ASSERT_TRUE(host.WaitUntil(
            [&] { return host.images.size() >= before + 3 && camera_->fpgaRegisters().at(0x200) == 0; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(bits, 8u);
    ExpectStreamAtDepth(h, 0);
    EXPECT_EQ(camera_->fpgaRegisters().at(2), 1);
    expectSwitches(1, 1);
}

TEST_F(Sarvex01Camera, Usb2RowStreamsAtEightBits)
{
    CameraHandle camera = Open(true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    ExpectStreamAtDepth(h, 0);
    ExpectUnplugEndsThePullStream(h, 2);
}

TEST_F(Sarvex01Camera, ReportsItsConstants)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{100, 2000000, 85000}, {100, 300, 100}, {1.4f, 2.8f, 5.6f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 3);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 3);
    auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(object, nullptr);
    int offset[3] = {1, 1, 1};
    object->get_ColorOffset(offset);
    EXPECT_EQ(offset[0] | offset[1] | offset[2], 0);
    EXPECT_EQ(object->get_MaxFrameRate(), 7);
}

}  // namespace sarvex01_camera_test
}  // namespace kestrio::test
