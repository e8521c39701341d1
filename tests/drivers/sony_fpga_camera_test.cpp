// The simulated Sony-sensor models behind a board FPGA through the exported functions: Pavrel04
// on both rows under their display names with its constants, a pulled preview with a still from
// it, raw frames switching from 8 to 12 bits while streaming, 12-bit push frames on the USB2
// port, a board that never identifies, and an unplug mid-stream; Qestra01 on both rows with its
// constants and exposures to 1000 s, both resolutions at both depths, and n frames for each
// Trigger(n) in its software-trigger mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace sony_fpga_camera_test {

constexpr unsigned kBggr = 'B' | 'G' << 8 | 'G' << 16 | 'R' << 24;

class SonyFpgaCamera : public SimCameraTest {
protected:
    CameraHandle OpenQ(bool usb2Port)
    {
        return OpenPresented(sim::MakeQestra01(usb2Port), usb2Port ? "Qestra01(USB2.0)" : "Qestra01",
                             usb2Port ? 0x82101 : 0x82041);
    }
    CameraHandle Open04(bool usb2Port, bool identifies = true)
    {
        return OpenPresented(sim::MakePavrel04(usb2Port, identifies),
                             usb2Port ? "Holvane01     (USB2.0)" : "Pavrel04", usb2Port ? 0x2101 : 0x2041);
    }
};

TEST_F(SonyFpgaCamera, Pavrel04ReportsItsConstantsAndStreamsWithAStillFromThePreview)
{
    CameraHandle camera = Open04(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{244, 2000000, 94000}, {100, 5000, 100}, {5.86f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
    EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 1);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
    EXPECT_EQ(Kestrio_put_eSize(h, 1), E_INVALIDARG);
    KestrioImplBase *object = CameraFromHandle(h);
    int offset[3] = {};
    object->get_ColorOffset(offset);
    EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{523, 256, 415}));
    double matrix[9] = {};
    object->get_ColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.38093);
    EXPECT_DOUBLE_EQ(matrix[7], -0.55941);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kBggr);
    EXPECT_EQ(bits, 8u);
    StreamWithPreviewStill(h, 0);
    // Stopped: the FPGA holds its frames, the sensor is in standby.
    EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
    EXPECT_EQ(camera_->sensorRegisters().at(0x1002), 0x0001);
}

// Raw frames at 8 bits, then at 12 after a switch while streaming: whole frames of the size,
// two bytes a sample with the header saying so, samples of 12 bits.
TEST_F(SonyFpgaCamera, Pavrel04RawFramesSwitchToTwelveBitsWhole)
{
    CameraHandle camera = Open04(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    const auto framesOf = [&](int bitCount) {
        return std::count_if(host.images.begin(), host.images.end(),
                             [&](const Delivery &d) { return d.header.biBitCount == bitCount; });
    };
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(8) >= 1; }));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(16) >= 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
    std::vector<int> widths;
    for (const Delivery &d : host.Images()) {
        const bool twoBytes = d.header.biBitCount == 16;
        EXPECT_EQ(d.header.biSizeImage, 1920u * 1200u * (twoBytes ? 2 : 1));
        EXPECT_EQ(d.header.biCompression, kBggr);
        if (twoBytes) {
            uint16_t top = 0;
            for (size_t i = 0; i + 1 < d.bytes.size(); i += 2)
                top = std::max<uint16_t>(top, static_cast<uint16_t>(d.bytes[i] | d.bytes[i + 1] << 8));
            EXPECT_LT(top, 1 << 12);
            EXPECT_GE(top, 1 << 11);
        }
        if (widths.empty() || widths.back() != d.header.biBitCount)
            widths.push_back(d.header.biBitCount);
    }
    EXPECT_EQ(widths, (std::vector<int>{8, 16}));
}

TEST_F(SonyFpgaCamera, Pavrel04StreamsTwelveBitsOnItsUsb2Row)
{
    CameraHandle camera = Open04(true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ExpectPushModeImages(h, 1920, 1200);
    // Four times the USB3 row's line at speed 2.
    EXPECT_EQ(camera_->sensorRegisters().at(0x8000), 2480);
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
}

TEST_F(SonyFpgaCamera, ABoardThatNeverIdentifiesFailsTheStart)
{
    CameraHandle camera = Open04(true, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ClockSpeedScope fast(100);
    Recorder host;
    EXPECT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), E_FAIL);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(SonyFpgaCamera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open04(false);
    ASSERT_NE(camera, nullptr);
    ExpectUnplugEndsThePullStream(camera.get(), 0);
}

TEST_F(SonyFpgaCamera, Qestra01ReportsItsConstantsAndStreamsBothResolutionsAtBothDepths)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int width, height;
    } const cases[] = {{false, 1, 960, 600}, {true, 0, 1920, 1200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port);
        CameraHandle camera = OpenQ(c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{25, 1000000000, 94000}, {100, 5000, 100}, {3.75f, 7.5f}, 1004000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 1000000000), S_OK);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 1000000001), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 94000), S_OK);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        StreamWithPreviewStill(h, c.index);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ExpectPushModeImages(h, c.width, c.height);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
        // Stopped: no frames let out, the sensor reset.
        EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
        EXPECT_EQ(camera_->sensorRegisters().at(0x3003), 1);
    }
}

// In software-trigger mode the board lets out n frames for Trigger(n), and none before.
TEST_F(SonyFpgaCamera, Qestra01DeliversNFramesForTriggerN)
{
    CameraHandle camera = OpenQ(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 1), S_OK);
    EXPECT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 2), E_NOTIMPL);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    EXPECT_EQ(camera_->framesAllowed(), 0);
    EXPECT_EQ(events.Count(EventImage), 0u);
    ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
    // The host takes each image: the camera holds only three for it.
    std::vector<uint8_t> image(960 * 600 * 3);
    unsigned width = 0, height = 0, pulled = 0;
    const auto pullUntil = [&](unsigned count) {
        return events.WaitUntil([&] {
            while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK)
                pulled++;
            return pulled >= count;
        });
    };
    ASSERT_TRUE(pullUntil(3));
    EXPECT_EQ(camera_->framesAllowed(), 0);
    ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
    ASSERT_TRUE(pullUntil(5));
    EXPECT_EQ(camera_->framesAllowed(), 0);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // The board let out no frame past the counts.
    EXPECT_EQ(camera_->frameNumber(), 5u);
    EXPECT_EQ(pulled, 5u);
    EXPECT_EQ(events.Count(EventError), 0u);
}

}  // namespace sony_fpga_camera_test
}  // namespace kestrio::test
