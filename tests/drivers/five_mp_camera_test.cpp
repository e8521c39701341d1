// Simulated 5 MP cameras through the exported functions: every row enumerated and opened with
// its constants, images in push and pull mode, a still at another resolution, a hardware region
// set while streaming, bin/skip changes, the grey camera's raw "YYYY" frames and an unplug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fixture.h"

namespace kestrio::test {
namespace five_mp_camera_test {

// Raw formats a row reports: the grey row gives "YYYY" frames, the colour rows a GBRG Bayer
// pattern.
constexpr unsigned kYyyy = KESTRIO_FOURCC('Y', 'Y', 'Y', 'Y');
constexpr unsigned kGbrg = KESTRIO_FOURCC('G', 'B', 'R', 'G');

// frameRates holds the maximum frame rate at resolution indices 0, 1 and 2, and fourcc is the raw
// format get_RawFormat must report.
struct Row {
    const char *name;
    uint16_t productId;
    uint32_t flags;
    int frameRates[3];
    unsigned fourcc;
};

// Brannoc08 is listed under both of its product IDs, so each ID is enumerated and opened.
// Brannoc15 is the only grey row, with flags 0x39 and "YYYY" frames.
const Row kRows[] = {
    {"Brannoc08", ids::kBrannoc08, 0x29, {5, 18, 60}, kGbrg},
    {"Brannoc08", ids::kBrannoc08Second, 0x29, {5, 18, 60}, kGbrg},
    {"Brannoc15", ids::kBrannoc15, 0x39, {5, 18, 60}, kYyyy},
    {"Dervale04", ids::kDervale04, 0x29, {7, 20, 56}, kGbrg},
    {"Brannoc20", ids::kBrannoc20, 0x29, {5, 18, 60}, kGbrg},
    {"Vastri02", ids::kVastri02, 0x29, {5, 18, 60}, kGbrg},
};

class FiveMpCamera : public SimCameraTest {
protected:
    CameraHandle Open(const Row &row)
    {
        return OpenPresented(sim::MakeFiveMpCamera(row.productId), row.name, row.flags);
    }
    // Waits for `count` more images of width x height in push mode.
    void ExpectImagesOf(Recorder &host, int width, int height, size_t count = 2)
    {
        // Counts only non-null deliveries at exactly width x height, so images of an earlier size
        // still in host.images are ignored.
        const auto matching = [&] {
            size_t n = 0;
            for (const Delivery &d : host.images)
                n += !d.null && d.header.biWidth == width && d.header.biHeight == height ? 1 : 0;
            return n;
        };
        // The count already present is taken under the recorder's lock, so the wait needs count
        // new matching images, not images that arrived before a region or mode change.
        size_t before = 0;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            before = matching();
        }
        EXPECT_TRUE(host.WaitUntil([&] { return matching() >= before + count; })) << width << " x " << height;
    }
};

TEST_F(FiveMpCamera, EveryRowOpensWithItsConstantsAndStreams)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(testing::Message() << row.name << " " << row.productId);
        CameraHandle camera = Open(row);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{294, 2000000, 70000}, {100, 300, 100}, {2.2f, 4.4f, 8.8f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 6);
        EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 3);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 3);
        // The index and mode start at values the getters cannot return, so a getter that writes
        // nothing fails the check; every row opens at resolution 1 in mode 1.
        unsigned index = 9;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 1u);
        int mode = -1;
        ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, 1);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        for (unsigned i = 0; i < 3; i++)
            EXPECT_EQ(object->get_ResolutionMaxFrameRate(i), row.frameRates[i]) << i;
        // Index 7 is past the three resolutions and must answer the last resolution's rate.
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(7), row.frameRates[2]);
        // The raw format is the sensor's before the first Start as after it.
        unsigned fourcc = 0, depth = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &depth), S_OK);
        EXPECT_EQ(fourcc, row.fourcc);
        EXPECT_EQ(depth, 8u);
        ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
        ExpectPushModeImages(h, 640, 480);
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &depth), S_OK);
        EXPECT_EQ(fourcc, row.fourcc);
        // These cameras give 8-bit raw data only, so the high-bit-depth option is refused.
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), E_NOTIMPL);
    }
}

TEST_F(FiveMpCamera, PullModeWithAStillAtAnotherResolution)
{
    CameraHandle camera = Open(kRows[0]);
    ASSERT_NE(camera, nullptr);
    // Streams at resolution 2 and takes the still at resolution 1, so the still needs a resolution
    // switch.
    StreamWithStill(camera.get(), 2, 1);
}

TEST_F(FiveMpCamera, FullResolutionImages)
{
    // Uses the Dervale04 row at index 0, the full 2592 x 1944 readout.
    CameraHandle camera = Open(kRows[3]);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(camera.get(), 0), S_OK);
    ExpectPushModeImages(camera.get(), 2592, 1944);
}

TEST_F(FiveMpCamera, HardwareRegionAndBinSkipWhileStreaming)
{
    // One colour row and the grey row, since the grey camera programs its window in a different
    // order.
    for (const Row *row : {&kRows[0], &kRows[2]}) {
        SCOPED_TRACE(row->name);
        CameraHandle camera = Open(*row);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ExpectImagesOf(host, 640, 480);
        // The region's last two arguments are its width and height, which the next frames must
        // take.
        ASSERT_EQ(Kestrio_put_Roi(h, 64, 32, 256, 128), S_OK);
        ExpectImagesOf(host, 256, 128);
        // A bin/skip change with the region in force: the frames keep the region's size.
        ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
        ExpectImagesOf(host, 256, 128, 3);
        // An all-zero region removes the region, so the frames return to the full 640 x 480.
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
        ExpectImagesOf(host, 640, 480);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(host.Count(EventError), 0u);
    }
}

TEST_F(FiveMpCamera, GreyCameraDeliversRawYyyyFrames)
{
    CameraHandle camera = Open(kRows[2]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    // With raw output on, each frame holds one byte per pixel: 640 x 480 = 307,200 bytes.
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ExpectImagesOf(host, 640, 480);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // Read only after Stop, so no callback is adding deliveries during the loop.
    for (const Delivery &d : host.Images()) {
        ASSERT_FALSE(d.null);
        EXPECT_EQ(d.header.biCompression, kYyyy);
        EXPECT_EQ(d.header.biBitCount, 8);
        EXPECT_EQ(d.header.biSizeImage, 640u * 480u);
    }
}

TEST_F(FiveMpCamera, UnplugEndsTheStream)
{
    // Uses the second Brannoc08 product ID, so the unplug path runs under that ID too.
    CameraHandle camera = Open(kRows[1]);
    ASSERT_NE(camera, nullptr);
    ExpectUnplugEndsThePullStream(camera.get(), 2);
}

}  // namespace five_mp_camera_test
}  // namespace kestrio::test
