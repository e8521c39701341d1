// A simulated Kelvast01 through the exported functions, as a host drives it: found by
// enumeration, opened by its identifier, streamed in push and pull mode at both resolutions,
// a still at the other resolution, pulled out mid-stream, and its model constants.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/sync_event.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace kelvast01_camera_test {

// A 24-bit bottom-up image's header for width x height.
void ExpectHeader(const BITMAPINFOHEADER &header, int width, int height)
{
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, width);
    EXPECT_EQ(header.biHeight, height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biSizeImage, static_cast<uint32_t>(width * 3 * height));  // rows are whole words
}

class Kelvast01Camera : public SimCameraTest {
protected:
    // Presents the camera and opens it by the identifier enumeration reports.
    CameraHandle Open(bool usb2Port, const std::string &name = "Kelvast01")
    {
        return OpenRow(name == "Nolvarn04" ? sim::MakeNolvarn04(usb2Port) : sim::MakeKelvast01(usb2Port), name,
                       usb2Port);
    }
};

TEST_F(Kelvast01Camera, StreamsBothResolutionsInPushAndPullModeAndTakesAStillAtTheOther)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);

    // Push mode at the full resolution.
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    for (const Delivery &d : host.Images()) {
        ASSERT_FALSE(d.null);
        EXPECT_EQ(d.isSnap, 0);
        ExpectHeader(d.header, 3328, 2548);
    }
    const auto pixelSum = [](const std::vector<uint8_t> &bytes) {
        uint64_t sum = 0;
        for (size_t i = 0; i < bytes.size(); i += 4099)
            sum += bytes[i];
        return sum;
    };
    EXPECT_GT(pixelSum(host.Images().front().bytes), 0u);  // the sensor's samples, not an empty buffer

    // Pull mode at the half resolution, then a still at the full one.
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stopPull{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    unsigned width = 0, height = 0;
    std::vector<uint8_t> image(size_t{1664} * 3 * 1272);
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 1664u);
    EXPECT_EQ(height, 1272u);

    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    std::vector<uint8_t> still(size_t{3328} * 3 * 2548);
    ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 3328u);
    EXPECT_EQ(height, 2548u);
    EXPECT_GT(pixelSum(still), 0u);

    // The preview goes on at its own size after the still: the queued images are taken, then
    // a new one must come.
    ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
    EXPECT_EQ(width, 1664u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Kelvast01Camera, UsbTwoRowDeliversTheImageWithoutTheExtraLines)
{
    CameraHandle camera = Open(true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    for (const Delivery &d : host.Images())
        ExpectHeader(d.header, 1664, 1272);
    // The sensor put out 1276 lines: the window the driver programmed for a USB2 port.
    EXPECT_EQ(camera_->sensorRegisters().at(0x034E), 1276);
}

TEST_F(Kelvast01Camera, Nolvarn04StreamsTheSameFramesInShorterTransfers)
{
    CameraHandle camera = Open(false, "Nolvarn04");
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    ExpectHeader(host.Images().front().header, 3328, 2548);
    EXPECT_EQ(camera_->largestBulkRequest(), 106496);
}

TEST_F(Kelvast01Camera, BothModelsReportTheSensorsRangesAndPixelSizes)
{
    for (const char *name : {"Kelvast01", "Nolvarn04"}) {
        CameraHandle camera = Open(false, name);
        ASSERT_NE(camera, nullptr) << name;
        ExpectModelConstants(camera.get(), {{100, 2000000, 150000}, {100, 300, 100}, {1.67f, 3.34f}, 6000});
    }
}

TEST_F(Kelvast01Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 1);
}

}  // namespace kelvast01_camera_test
}  // namespace kestrio::test
