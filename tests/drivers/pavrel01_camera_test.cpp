// A simulated Pavrel01 through the exported functions at 8 bits: enumerated and opened on either
// port, streamed in push and pull mode at both readouts with a still at the other, pulled out
// mid-stream, and the constants and ranges the model answers with.
#include <gtest/gtest.h>

#include <string>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace pavrel01_camera_test {

class Pavrel01Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port)
    {
        return OpenPresented(sim::MakePavrel01(usb2Port), usb2Port ? "Pavrel01(USB2.0)" : "Pavrel01",
                             usb2Port ? 0x2101u : 0x2041u);
    }
};

TEST_F(Pavrel01Camera, StreamsEachReadoutWithAStillAtTheOtherOnEitherPort)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = Open(usb2Port);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 0, 1);
        StreamWithStill(camera.get(), 1, 0);
        // The stop left the readout, at 8 bits.
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyRegisterSelector | 0x00), 0x45);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 0);
    }
}

TEST_F(Pavrel01Camera, StreamsInPushModeAtEachReadout)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    for (unsigned index : {0u, 1u}) {
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biWidth, index == 0 ? 2048 : 1024);
            EXPECT_EQ(d.header.biHeight, index == 0 ? 1536 : 768);
        }
    }
}

TEST_F(Pavrel01Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    bus_.unplug(path_);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventDisconnected) >= 1; }));
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Pavrel01Camera, ReportsItsConstantsAndRanges)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        unsigned maxUs;
    } const cases[] = {{false, 0, 4752252}, {false, 1, 2700000}, {true, 0, 8000000}, {true, 1, 2700000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.usb2Port) + " " + std::to_string(c.index));
        CameraHandle camera = Open(c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ExpectModelConstants(h, {{244, c.maxUs, 94000}, {100, 400, 100}, {2.5f, 5.0f}});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        int offset[3] = {};
        CameraFromHandle(h)->get_ColorOffset(offset);
        EXPECT_EQ(offset[0], 421);
        EXPECT_EQ(offset[1], 256);
        EXPECT_EQ(offset[2], 379);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, static_cast<unsigned>('R' | 'G' << 8 | 'G' << 16 | 'B' << 24));
    }
}

}  // namespace pavrel01_camera_test
}  // namespace kestrio::test
