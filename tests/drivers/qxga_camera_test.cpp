// Simulated 3.1 MP FX2 cameras through the exported functions: every row enumerated and opened
// with its constants and streaming, pull mode with a still at another resolution, Brannoc06's
// crop mode, Brannoc07's hardware region set and moved while streaming (to the right and bottom
// edges) with a speed change and a still, the software frame budget of trigger mode, and an unplug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fixture.h"

namespace kestrio::test {
namespace qxga_camera_test {

// One simulated model per row. The product id picks the simulated board, flags go to
// OpenPresented, and the remaining fields are what the opened camera must report. The size of
// pixelSizes is taken as the resolution count, and frameRates holds one rate per resolution.
struct Row {
    const char *name;
    uint16_t productId;
    uint32_t flags;
    std::vector<float> pixelSizes;
    std::vector<int> frameRates;
    unsigned expoRange[3];
    unsigned short gainRange[3];
    double colorMatrix0;  // the matrix's first value: A or B
};

// Tests pick rows by position: [0] Brannoc06 for the crop mode, [1] Brannoc07 for regions, [2]
// Brannoc17 for the unplug, [3] Brannoc18 for trigger mode and [4] Brannoc19 for pull mode.
// Reordering the table moves those tests to other models.
const Row kRows[] = {
    {"Brannoc06", ids::kBrannoc06, 0x1, {3.2f, 6.4f}, {12, 30}, {128, 2000000, 1280}, {100, 300, 100}, 1.80786},
    {"Brannoc07", ids::kBrannoc07, 0x9, {3.2f, 6.4f, 9.6f}, {11, 30, 43}, {244, 2000000, 94000}, {100, 500, 100},
     1.464067},
    {"Brannoc17", ids::kBrannoc17, 0x1, {3.2f, 6.4f, 12.8f}, {11, 30, 43}, {244, 2000000, 94000}, {100, 500, 100},
     1.80786},
    {"Brannoc18", ids::kBrannoc18, 0x1, {3.2f, 6.4f, 12.8f}, {15, 50, 80}, {244, 2000000, 94000}, {100, 500, 100},
     1.80786},
    {"Brannoc19", ids::kBrannoc19, 0x1, {5.2f, 10.4f, 20.8f}, {20, 40, 60}, {244, 2000000, 94000}, {100, 500, 100},
     1.80786},
};

class QxgaCamera : public SimCameraTest {
protected:
    // Presents the row's simulated board and opens it under the row's name and flags. Callers
    // assert the handle is non-null before use.
    CameraHandle Open(const Row &row) { return OpenPresented(sim::MakeQxgaCamera(row.productId), row.name, row.flags); }
    // Waits for `count` more images of width x height in push mode.
    void ExpectImagesOf(Recorder &host, int width, int height, size_t count = 2)
    {
        // Counts only non-null, non-still deliveries of exactly this size. A still at full
        // resolution, or frames from the previous region, never satisfy the wait.
        const auto matching = [&] {
            size_t n = 0;
            for (const Delivery &d : host.images)
                n += !d.null && d.isSnap == 0 && d.header.biWidth == width && d.header.biHeight == height ? 1 : 0;
            return n;
        };
        // The baseline is read under host.lock because the callback thread appends to host.images.
        // Waiting for before + count means frames of this size that arrived earlier (for example
        // from an earlier region of the same size) do not count.
        size_t before = 0;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            before = matching();
        }
        EXPECT_TRUE(host.WaitUntil([&] { return matching() >= before + count; })) << width << " x " << height;
    }
};

TEST_F(QxgaCamera, EveryRowOpensWithItsConstantsAndStreams)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        CameraHandle camera = Open(row);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{row.expoRange[0], row.expoRange[1], row.expoRange[2]},
                                 {row.gainRange[0], row.gainRange[1], row.gainRange[2]},
                                 row.pixelSizes,
                                 6000});
        const int count = static_cast<int>(row.pixelSizes.size());
        // Every row has six speed levels, 0 to 5, and opens at the fastest.
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 5);
        EXPECT_EQ(Kestrio_get_ResolutionNumber(h), count);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), count);
        int width = 0, height = 0;
        // An index equal to the count is one past the last resolution.
        EXPECT_EQ(Kestrio_get_Resolution(h, static_cast<unsigned>(count), &width, &height), E_INVALIDARG);
        // Preset to 9 so a call that wrote nothing would fail the check against 1.
        unsigned index = 9;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 1u);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 5);
        // S_OK but the speed stays 5: a level past the maximum is held at the maximum.
        EXPECT_EQ(Kestrio_put_Speed(h, 9), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 5);
        int option = 0;
        ASSERT_EQ(Kestrio_get_Option(h, OptionWhiteBalancePreGain, &option), S_OK);
        EXPECT_EQ(option, 1);
        int mode = 0;
        EXPECT_EQ(Kestrio_get_Mode(h, &mode), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 8);
        // Only Brannoc06 accepts a crop mode. On Brannoc06 the call also stores mode 1 on this
        // handle.
        EXPECT_EQ(Kestrio_put_RoiMode(h, 1, 0, 0), row.productId == ids::kBrannoc06 ? S_OK : E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_HZ(h, 3), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_HZ(h, 1), S_OK);
        EXPECT_EQ(Kestrio_Snap(h, 0), E_UNEXPECTED);
        // The object behind the handle is reached for members that have no exported function.
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        for (int i = 0; i < count; i++)
            EXPECT_EQ(object->get_ResolutionMaxFrameRate(static_cast<unsigned>(i)), row.frameRates[i]) << i;
        // Index 7 is past every row's last resolution and reports the last resolution's rate.
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(7), row.frameRates.back());
        int offset[3] = {};
        object->get_ColorOffset(offset);
        // These offsets are the same values the device test checks as qxga::kPreGains.
        EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{115, 100, 122}));
        double matrix[9] = {};
        ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
        EXPECT_DOUBLE_EQ(matrix[0], row.colorMatrix0);
        // The smallest resolution streams; the device tests read every resolution's frames.
        ASSERT_EQ(Kestrio_put_eSize(h, static_cast<unsigned>(count - 1)), S_OK);
        // count - 1 is the last and smallest resolution. Its size is read back so the streamed
        // frames are checked against it.
        ASSERT_EQ(Kestrio_get_Resolution(h, static_cast<unsigned>(count - 1), &width, &height), S_OK);
        ExpectPushModeImages(h, width, height);
        // Once push-mode streaming ends, the board's last recorded state is stopped.
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    }
}

TEST_F(QxgaCamera, PullModeWithAStillAtAnotherResolution)
{
    CameraHandle camera = Open(kRows[4]);
    ASSERT_NE(camera, nullptr);
    // Brannoc19, streamed in pull mode with a still taken at another resolution.
    StreamWithStill(camera.get(), 2, 0);
}

TEST_F(QxgaCamera, Brannoc06CropModeReadsAnUnscaledWindowFromTheNextStart)
{
    CameraHandle camera = Open(kRows[0]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    int mode = -1, x = -1, y = -1;
    // Mode 5 is stored as 1. x = -10 is clamped to 0, and y = 1000 is clamped to 600, the last
    // start of an 800 x 600 window inside the 1200 rows of the area.
    ASSERT_EQ(Kestrio_put_RoiMode(h, 5, -10, 1000), S_OK);
    ASSERT_EQ(Kestrio_get_RoiMode(h, &mode, &x, &y), S_OK);
    EXPECT_EQ((std::vector<int>{mode, x, y}), (std::vector<int>{1, 0, 600}));
    // One non-null output is enough; only all three null is refused.
    EXPECT_EQ(Kestrio_get_RoiMode(h, nullptr, nullptr, &y), S_OK);
    EXPECT_EQ(Kestrio_get_RoiMode(h, nullptr, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(Kestrio_put_RoiMode(h, 1, 400, 300), S_OK);
    ExpectPushModeImages(h, 800, 600);
    // The sensor read 800 x 600 unscaled at (400, 300) inside the area.
    const SensorWrites writes = camera_->sensorWrites();
    // The offsets are added to the area's origin (188, 256): first row 188 + 300 = 488, first
    // column 256 + 400 = 656. 599 and 799 are the height and width less one, and address modes 0
    // read unscaled.
    const SensorWrites crop{{0x22, 0}, {0x23, 0}, {0x01, 488}, {0x02, 656}, {0x03, 599}, {0x04, 799}};
    EXPECT_NE(std::search(writes.begin(), writes.end(), crop.begin(), crop.end()), writes.end());
    // Brannoc06 has two resolutions, so index 2 is out of range.
    EXPECT_EQ(Kestrio_put_eSize(h, 2), E_INVALIDARG);
}

TEST_F(QxgaCamera, Brannoc07RegionSetAndMovedWhileStreaming)
{
    CameraHandle camera = Open(kRows[1]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // Index 2 is Brannoc07's 680 x 510 reduced resolution.
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    Recorder host;
    // Stops the stream when the test leaves scope, including after a failed ASSERT.
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ExpectImagesOf(host, 680, 510);
    // The window is wider than the region at 3:1: the region is cut out of it.
    ASSERT_EQ(Kestrio_put_Roi(h, 100, 50, 300, 200), S_OK);
    ExpectImagesOf(host, 300, 200);
    unsigned x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(Kestrio_get_Roi(h, &x, &y, &width, &height), S_OK);
    EXPECT_EQ((std::vector<unsigned>{x, y, width, height}), (std::vector<unsigned>{100, 50, 300, 200}));
    // At the right and bottom edges: the window ends with the frame.
    ASSERT_EQ(Kestrio_put_Roi(h, 380, 310, 300, 200), S_OK);
    // 380 + 300 = 680 and 310 + 200 = 510, so the region touches the right and bottom edges of the
    // frame.
    ExpectImagesOf(host, 300, 200);
    ASSERT_EQ(Kestrio_put_Roi(h, 2, 0, 678, 510), S_OK);
    // 2 + 678 = 680: a region that starts two columns in and still ends at the frame's edge is
    // delivered 678 wide.
    ExpectImagesOf(host, 678, 510);
    // A speed goes to the sensor with the window; the frames keep the region.
    ASSERT_EQ(Kestrio_put_Speed(h, 3), S_OK);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 3);
    // After the speed change, frames keep the 678 x 510 region.
    ExpectImagesOf(host, 678, 510);
    // A still at another resolution is whole; the preview comes back with its region.
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    // The first still found decides the wait: it must be 2048 x 1536, the whole first resolution,
    // not the region.
    ASSERT_TRUE(host.WaitUntil([&] {
        for (const Delivery &d : host.images)
            if (!d.null && d.isSnap != 0)
                return d.header.biWidth == 2048 && d.header.biHeight == 1536;
        return false;
    }));
    ExpectImagesOf(host, 678, 510);
    // An all-zero region clears it, and frames return to the full 680 x 510.
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    ExpectImagesOf(host, 680, 510);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventError), 0u);
    // No delivery, still or preview, is wider than the full resolution.
    for (const Delivery &d : host.Images())
        EXPECT_LE(d.header.biWidth, 2048);
}

TEST_F(QxgaCamera, Brannoc07RegionAtFullResolutionSurvivesStopAndStart)
{
    CameraHandle camera = Open(kRows[1]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    // 1448 + 600 = 2048 and 1136 + 400 = 1536: the region sits in the bottom-right corner of the
    // full frame.
    ASSERT_EQ(Kestrio_put_Roi(h, 1448, 1136, 600, 400), S_OK);
    ExpectPushModeImages(h, 600, 400);
    // A second start after a stop must still deliver the region's size.
    ExpectPushModeImages(h, 600, 400);
    // Both requests are rejected with E_INVALIDARG.
    EXPECT_EQ(Kestrio_put_Roi(h, 1, 0, 100, 100), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_Roi(h, 0, 0, 14, 100), E_INVALIDARG);
}

TEST_F(QxgaCamera, TriggerModeDeliversTheFramesOfEachTrigger)
{
    CameraHandle camera = Open(kRows[3]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    // Trigger is refused until trigger mode is on.
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    // Setting the mode it already has returns S_FALSE.
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_FALSE);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    // One call asks for two frames, and both must arrive.
    ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
    // The read thread waits for the next trigger: a region set now does not wait for it.
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 200, 100), S_OK);
    // Setting the region produced no frame; the count is still the two triggered ones.
    EXPECT_EQ(host.ImageCount(), 2u);
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 3; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const std::vector<Delivery> images = host.Images();
    ASSERT_EQ(images.size(), 3u);
    // The first frame is Brannoc18's 400 x 300 third resolution. The third frame comes after the
    // region is set and has the region's 200 x 100.
    EXPECT_EQ(images[0].header.biWidth, 400);
    EXPECT_EQ(images[2].header.biWidth, 200);
    EXPECT_EQ(images[2].header.biHeight, 100);
}

TEST_F(QxgaCamera, UnplugEndsTheStream)
{
    CameraHandle camera = Open(kRows[2]);
    ASSERT_NE(camera, nullptr);
    // Brannoc17 in pull mode, ended by an unplug.
    ExpectUnplugEndsThePullStream(camera.get(), 2);
}

}  // namespace qxga_camera_test
}  // namespace kestrio::test
