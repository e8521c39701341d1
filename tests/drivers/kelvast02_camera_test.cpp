// A simulated Kelvast02 through the exported functions: streamed at each resolution with a
// still at the other, on a USB2 port, and the constants the model answers with; Nolvarn01, the
// same camera under its own IDs; and Nolvarn02, the sensor at 1080p and 720p.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace kelvast02_camera_test {

class Kelvast02Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, const std::string &name = "Kelvast02")
    {
        auto camera = name == "Nolvarn01"   ? sim::MakeNolvarn01(usb2Port)
                      : name == "Nolvarn02" ? sim::MakeNolvarn02(usb2Port)
                                            : sim::MakeKelvast02(usb2Port);
        // CMOS sensor and the port; no bin/skip modes.
        return OpenPresented(std::move(camera), usb2Port ? name + "(USB2.0)" : name, usb2Port ? 0x101u : 0x41u);
    }
};

TEST_F(Kelvast02Camera, StreamsEachResolutionWithAStillAtTheOther)
{
    CameraHandle camera = Open(false);
    ASSERT_NE(camera, nullptr);
    StreamWithStill(camera.get(), 0, 1);
    StreamWithStill(camera.get(), 1, 0);
}

TEST_F(Kelvast02Camera, Nolvarn01StreamsOnAUsb2PortWithLongerLines)
{
    CameraHandle camera = Open(true, "Nolvarn01");
    ASSERT_NE(camera, nullptr);
    StreamWithStill(camera.get(), 1, 0);
    EXPECT_EQ(camera_->sensorRegisters().at(0x300C), 1500);
}

TEST_F(Kelvast02Camera, BothModelsReportTheSensorsConstants)
{
    for (const char *name : {"Kelvast02", "Nolvarn01"}) {
        SCOPED_TRACE(name);
        CameraHandle camera = Open(false, name);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{100, 2000000, 94000}, {100, 300, 100}, {2.2f, 4.4f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 2);
        EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);

        // The pre-gains are the colour offset the host reads, whether in force or not.
        KestrioImplBase *object = CameraFromHandle(h);
        for (unsigned preGains : {1u, 0u}) {
            ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, preGains), S_OK);
            int offset[3] = {};
            object->get_ColorOffset(offset);
            EXPECT_EQ(offset[0], 372);
            EXPECT_EQ(offset[1], 256);
            EXPECT_EQ(offset[2], 379);
        }
        void *internal = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
        auto *frameRates = static_cast<IKestrioInternal *>(internal);
        EXPECT_EQ(frameRates->get_MaxFrameRate(), 28);
        EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(1), 60);
        EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(9), 60);
        frameRates->Release();
    }
}

TEST_F(Kelvast02Camera, Nolvarn02StreamsBothWindowsWithoutTheirExtraRows)
{
    // The 720p window, and the 1080p one on a USB2 port, read four rows more than they show.
    for (bool usb2Port : {false, true}) {
        CameraHandle camera = Open(usb2Port, "Nolvarn02");
        ASSERT_NE(camera, nullptr) << usb2Port;
        StreamWithStill(camera.get(), usb2Port ? 0 : 1, usb2Port ? 1 : 0);
    }
}

TEST_F(Kelvast02Camera, Nolvarn02ReportsItsConstants)
{
    CameraHandle camera = Open(false, "Nolvarn02");
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // 720p is a window at full pixel pitch: the same pixel size.
    ExpectModelConstants(h, {{100, 2000000, 94000}, {100, 300, 100}, {2.2f, 2.2f}, 6000});
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 115);
    EXPECT_EQ(offset[1], 100);
    EXPECT_EQ(offset[2], 122);
}

}  // namespace kelvast02_camera_test
}  // namespace kestrio::test
