// A simulated Kelvast06 through the exported functions: enumerated and opened on either port,
// streamed in push and pull mode at both readouts with a still at the other, pulled out
// mid-stream, and the constants and ranges the model answers with.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace kelvast06_camera_test {

class Kelvast06Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, const std::string &name = "Kelvast06")
    {
        return OpenPresented(name == "Nolvarn08" ? sim::MakeNolvarn08(usb2Port) : sim::MakeKelvast06(usb2Port),
                             usb2Port ? name + "(USB2.0)" : name, usb2Port ? 0x101u : 0x41u);
    }
};

TEST_F(Kelvast06Camera, StreamsEachReadoutWithAStillAtTheOtherOnEitherPort)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = Open(usb2Port);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 0, 1);
        StreamWithStill(camera.get(), 1, 0);
        // The last readout mode the board got is the second preview's.
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyModeSelector), 1);
    }
}

TEST_F(Kelvast06Camera, Nolvarn08StreamsOnEitherPortWithKelvast06sConstants)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = Open(usb2Port, "Nolvarn08");
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 1, 0);
        ExpectModelConstants(camera.get(), {{244, 2700000, 94000}, {100, 409, 100}, {2.5f, 5.0f}, 12000});
        // The still's full readout on a USB2 port drives register 0x04 with 0x12, the preview 0x09.
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyRegisterSelector | 0x04), 0x09);
    }
}

TEST_F(Kelvast06Camera, StreamsInPushModeAtFullResolution)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectPushModeImages(h, 2048, 1536);
    // The stop wrote the shutter's high byte to 1, then the board stopped.
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyRegisterSelector | 0x0D), 1);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
}

TEST_F(Kelvast06Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 1);
}

TEST_F(Kelvast06Camera, ReportsItsConstants)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{244, 4974406, 94000}, {100, 409, 100}, {2.5f, 5.0f}, 12000});
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 8);
    // The public option (the engine's option bit of the same name is another number): refused
    // either way on a camera of 8-bit samples only, and read back as off.
    EXPECT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), E_NOTIMPL);
    EXPECT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), E_NOTIMPL);
    int highBitDepth = -1;
    ASSERT_EQ(Kestrio_get_Option(h, ::OptionHighBitDepth, &highBitDepth), S_OK);
    EXPECT_EQ(highBitDepth, 0);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(fourcc, static_cast<unsigned>('R' | 'G' << 8 | 'G' << 16 | 'B' << 24));

    KestrioImplBase *object = CameraFromHandle(h);
    for (unsigned preGains : {0u, 5u, 1u}) {
        ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, preGains), S_OK);
        int offset[3] = {};
        object->get_ColorOffset(offset);
        EXPECT_EQ(offset[0], 230);
        EXPECT_EQ(offset[1], 252);
        EXPECT_EQ(offset[2], 255);
    }
    void *internal = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
    auto *frameRates = static_cast<IKestrioInternal *>(internal);
    EXPECT_EQ(frameRates->get_MaxFrameRate(), 13);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(1), 33);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(2), 45);
    EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(9), 45);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(frameRates->get_MaxFrameRate(), 33);
    frameRates->Release();
}

TEST_F(Kelvast06Camera, RangesFollowThePreviewReadoutAndThePort)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        unsigned maxUs;
    } const cases[] = {{false, 0, 4974406}, {false, 1, 2700000}, {true, 0, 8000000}, {true, 1, 2700000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.usb2Port) + " " + std::to_string(c.index));
        CameraHandle camera = Open(c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        unsigned minUs = 0, maxUs = 0, defUs = 0;
        ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &minUs, &maxUs, &defUs), S_OK);
        EXPECT_EQ(maxUs, c.maxUs);

        // Once streaming, the opened readout's range is the one exposures are held to.
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 243), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, c.maxUs + 1), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, c.maxUs), S_OK);
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, 99), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, 409), S_OK);
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, 410), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, 500), E_INVALIDARG);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
}

}  // namespace kelvast06_camera_test
}  // namespace kestrio::test
