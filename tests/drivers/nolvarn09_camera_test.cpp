// A simulated Nolvarn09 through the exported functions on either row: streamed with a still at
// another resolution, in push mode, unplugged, its temperature while streaming only, and the
// constants it answers with.
#include <gtest/gtest.h>

#include "camera_fixture.h"

namespace kestrio::test {
namespace nolvarn09_camera_test {

class Nolvarn09Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, bool variant = true)
    {
        // The temperature flag is added to the row's flags; the variant defaults to true, but the
        // first test opens the USB3 row with false.
        return OpenPresented(sim::MakeNolvarn09(usb2Port, variant, -260), usb2Port ? "Nolvarn09(USB2.0)" : "Nolvarn09",
                             RowFlags(usb2Port) | ModelFlagTemperature);
    }
};

TEST_F(Nolvarn09Camera, StreamsOnEitherRowAndReadsTheTemperatureWhileStreaming)
{
    CameraHandle usb3 = Open(false, false);
    HKestrio h = usb3.get();
    ASSERT_NE(h, nullptr);
    short tenths = 0;
    // Before any stream the read is refused, and setting a temperature is not supported at all.
    EXPECT_EQ(Kestrio_get_Temperature(h, &tenths), E_UNEXPECTED);
    EXPECT_EQ(Kestrio_put_Temperature(h, 100), E_NOTIMPL);
    StreamWithStill(h, 2, 1);

    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    Recorder host;
    {
        // StopStreamOnExit stops the stream if an assertion leaves this block early, so the later
        // reads still see a stopped camera.
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
        ASSERT_EQ(Kestrio_get_Temperature(h, &tenths), S_OK);
        EXPECT_EQ(tenths, -260);  // raw 300
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    // After Kestrio_Stop, the read is refused again, just as it was before streaming.
    EXPECT_EQ(Kestrio_get_Temperature(h, &tenths), E_UNEXPECTED);

    CameraHandle usb2 = Open(true);
    ASSERT_NE(usb2, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(usb2.get(), 2), S_OK);
    ExpectPushModeImages(usb2.get(), 1228, 922);
    ExpectUnplugEndsThePullStream(usb2.get(), 2);
}

TEST_F(Nolvarn09Camera, ReportsItsConstants)
{
    for (bool usb2Port : {false, true}) {
        CameraHandle camera = Open(usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{100, 2000000, 85000}, {100, 500, 100}, {1.25f, 2.5f, 5.0f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 3);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        // This model starts at its maximum speed 3, not at 2 as Nolvarn07 does.
        EXPECT_EQ(speed, 3);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        int offset[3] = {};
        object->get_ColorOffset(offset);
        EXPECT_EQ(offset[0], 153);
        EXPECT_EQ(offset[1], 100);
        EXPECT_EQ(offset[2], 171);
        EXPECT_EQ(object->get_MaxFrameRate(), 7);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(9), 60);
    }
}

}  // namespace nolvarn09_camera_test
}  // namespace kestrio::test
