// The simulated 5.1 MP USB3 cameras through the exported functions: each row enumerated and
// streamed with a still at another resolution, push mode, bin and skip changed while streaming,
// the recovery after a hardware event while streaming, an unplug, and the constants each model
// answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "camera_fixture.h"

namespace kestrio::test {
namespace five_mp_usb3_camera_test {

class FiveMpUsb3Camera : public SimCameraTest {
protected:
    CameraHandle Open(const std::string &name, bool usb2Port, bool third = false)
    {
        auto camera = name == "Kelvast03" ? sim::MakeKelvast03(usb2Port) : sim::MakeNolvarn03(usb2Port, third);
        return OpenRow(std::move(camera), name, usb2Port);
    }
    // Bring-ups the sensor has had: each ends its fixed settings with 0x20 := 0x4040.
    size_t BringUps()
    {
        const SensorWrites writes = camera_->sensorWrites();
        return static_cast<size_t>(std::count(writes.begin(), writes.end(), std::pair<uint16_t, uint16_t>{0x20, 0x4040}));
    }
};

TEST_F(FiveMpUsb3Camera, EachRowStreamsWithAStillAtAnotherResolution)
{
    struct Case {
        const char *name;
        bool usb2Port, third;
        unsigned preview, still;
    } const cases[] = {
        {"Kelvast03", false, false, 1, 0},
        {"Kelvast03", true, false, 2, 1},
        {"Nolvarn03", false, false, 2, 1},  // its full frames come in push mode below
        {"Nolvarn03", true, true, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " usb2 " << c.usb2Port << " third " << c.third);
        CameraHandle camera = Open(c.name, c.usb2Port, c.third);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), c.preview, c.still);
        // The third ID's board never got the readout mode.
        EXPECT_EQ(camera_->sensorRegisters().count(0x0A), c.third ? 0u : 1u);
    }
}

TEST_F(FiveMpUsb3Camera, PushModeAndUnplug)
{
    CameraHandle camera = Open("Nolvarn03", false);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(camera.get(), 0), S_OK);
    ExpectPushModeImages(camera.get(), 2560, 1922);
    ExpectUnplugEndsThePullStream(camera.get(), 2);
}

TEST_F(FiveMpUsb3Camera, BinAndSkipChangeWhileStreamingAtTheSameSize)
{
    CameraHandle camera = Open("Kelvast03", false);
    ASSERT_NE(camera, nullptr);
    HKestrio h = camera.get();
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    ASSERT_EQ(Kestrio_put_Mode(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    const uint16_t skipped = camera_->sensorRegisters().at(0x22);
    // Binned from the next frame: the sensor's address mode changes, the images keep their size.
    ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
    // Images pulled as they come (images left waiting would hold the pull buffers, and with
    // none free the frames after them are dropped), all of the same size, until the change has
    // reached the sensor: the frame being read and the one being processed when it was made
    // still come in the old mode.
    std::vector<uint8_t> image(Rgb24ImageBytes(640, 480));
    for (int i = 0; i < 6 && camera_->sensorRegisters().at(0x22) != 0x33; i++) {
        unsigned width = 0, height = 0;
        ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
    }
    EXPECT_EQ(camera_->sensorRegisters().at(0x22), 0x33);
    // And the images after it keep the size.
    unsigned width = 0, height = 0;
    ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_NE(skipped, 0x33);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(FiveMpUsb3Camera, RecoversFromAHardwareEventWhileStreaming)
{
    for (const char *name : {"Kelvast03", "Nolvarn03"}) {
        SCOPED_TRACE(name);
        CameraHandle camera = Open(name, false);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        EXPECT_EQ(BringUps(), 1u);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->RecoverDevice(-3), S_OK);
        EXPECT_EQ(BringUps(), 1u);
        EXPECT_EQ(object->RecoverDevice(-4), S_OK);
        EXPECT_EQ(BringUps(), 2u);
        // The stream goes on at its size after the sensor came up again.
        unsigned width = 0, height = 0;
        std::vector<uint8_t> image(640 * 480 * 3);
        ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(FiveMpUsb3Camera, EachModelReportsItsConstants)
{
    struct Case {
        const char *name;
        bool usb2Port;
        int colorOffset[3];
    } const cases[] = {
        {"Kelvast03", false, {0, 0, 0}},
        {"Kelvast03", true, {0, 0, 0}},
        {"Nolvarn03", false, {331, 256, 378}},
        {"Nolvarn03", true, {331, 256, 378}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " usb2 " << c.usb2Port);
        CameraHandle camera = Open(c.name, c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{50, 2000000, 70000}, {100, 300, 100}, {2.2f, 4.4f, 8.8f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 6);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 6);
        unsigned index = 9;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 1u);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->get_eStillSize(&index), S_OK);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(object->get_MaxFrameRate(), 30);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(0), 15);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(2), 102);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(7), 102);
        int offset[3] = {-1, -1, -1};
        object->get_ColorOffset(offset);
        EXPECT_EQ(std::vector<int>(offset, offset + 3), std::vector<int>(c.colorOffset, c.colorOffset + 3));
        int option = 0;
        ASSERT_EQ(Kestrio_get_Option(h, OptionWhiteBalancePreGain, &option), S_OK);
        EXPECT_EQ(option, 1);
        EXPECT_EQ(Kestrio_put_Size(h, 1280, 0), S_OK);
        EXPECT_EQ(Kestrio_put_Size(h, 1280, 961), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_Size(h, 0, 480), S_OK);
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 2u);
        ASSERT_EQ(Kestrio_put_Speed(h, 9), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 6);
    }
}

}  // namespace five_mp_usb3_camera_test
}  // namespace kestrio::test
