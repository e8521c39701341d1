// The camera object built on the template with the fake device: construction, the model's
// tables, interfaces and the life cycle through the exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/tone.h"
#include "test_camera.h"
#include "test_host.h"

namespace kestrio {
namespace camera_object_test {

using test::OpenTestCamera;
using test::TestCameraPtr;
using test::TestModel;

TEST(CameraObject, OpenBuildsTheDeviceAndTheEngineWithoutTouchingTheDevice)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->settings().Engine());
    EXPECT_EQ(camera->fake().opens.load(), 0);
    EXPECT_EQ(camera->fake().ensureOpens.load(), 0);
    EXPECT_EQ(camera->fake().Speed(), 3);  // the model's maximum
    EXPECT_EQ(camera->fake().Mode(), 1);
    EXPECT_EQ(camera->tables().previewCount, 2u);
    EXPECT_EQ(camera->tables().frameBytes, 16u * 8u);
}

TEST(CameraObject, RangesAreTheModelsConstantsIntoTheOutputsGiven)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    unsigned minUs = 1, maxUs = 1, defUs = 1;
    ASSERT_EQ(camera->get_ExpTimeRange(&minUs, &maxUs, &defUs), S_OK);
    EXPECT_EQ(minUs, 100u);
    EXPECT_EQ(maxUs, 2000000u);
    EXPECT_EQ(defUs, 150000u);
    unsigned short minPercent = 1, maxPercent = 1, defPercent = 1;
    ASSERT_EQ(camera->get_ExpoAGainRange(&minPercent, &maxPercent, &defPercent), S_OK);
    EXPECT_EQ(minPercent, 100);
    EXPECT_EQ(maxPercent, 300);
    EXPECT_EQ(defPercent, 100);
    // Null outputs are skipped, each on its own.
    maxUs = 1;
    EXPECT_EQ(camera->get_ExpTimeRange(nullptr, &maxUs, nullptr), S_OK);
    EXPECT_EQ(maxUs, 2000000u);
    defPercent = 1;
    EXPECT_EQ(camera->get_ExpoAGainRange(nullptr, nullptr, &defPercent), S_OK);
    EXPECT_EQ(defPercent, 100);
}

TEST(CameraObject, StorePathIsTheRootAndTheClassName)
{
    const ModelRecord model = TestModel();
    struct Case {
        const char *root;
        int whiteBalanceMode;
        const char *key;
    } cases[] = {
        {nullptr, 1, ""},
        {"", 1, ""},
        {"C:\\store", 1, "TestCamera"},
        {"C:\\store", 0, "TestCamera@WBRGB"},
    };
    for (const Case &c : cases) {
        TestCameraPtr camera(OpenTestCamera(model, c.whiteBalanceMode, c.root));
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->settings().key(), c.key) << (c.root ? c.root : "null");
        if (c.key[0] != '\0')
            EXPECT_STREQ(camera->settings().storePath(), "C:\\store\\TestCamera");
        else
            EXPECT_EQ(camera->settings().storePath(), nullptr);
    }
}

// A new engine context gets the library's standard output tone curve, so a flat frame through
// only the demosaic and the output table comes out on that curve.
TEST(CameraObject, EngineContextsGetTheStandardOutputCurve)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    PLHlper::EngineRef engine = camera->settings().Engine();
    ASSERT_TRUE(engine);
    ImgEngine_put_ProcessFlag(engine.get(), 0x01 | 0x02);  // demosaic and output table only
    std::vector<uint8_t> raw(size_t{test::kTestWidth} * test::kTestHeight, 100);
    std::vector<uint8_t> image(size_t{BitmapRowBytes(test::kTestWidth, 24)} * test::kTestHeight);
    ImgEngine_ProcessRaw(engine.get(), raw.data(), image.data(), nullptr);
    ASSERT_NE(engine::kOutputCurve8[100], 100);
    EXPECT_EQ(image[0], engine::kOutputCurve8[100]);
    EXPECT_EQ(image[image.size() - 1], engine::kOutputCurve8[100]);
}

// A mono sensor has no Bayer order: raw frames say "YYYY" and images come out grey, where a
// colour sensor's demosaic gives pixels of unequal channels from the same frame.
TEST(CameraObject, MonoModelsDeliverGreyImagesAndTheMonoFourCC)
{
    struct Case {
        uint32_t flags;
        unsigned fourcc;
        bool grey;
    } cases[] = {
        {ModelFlagSensorCmos | ModelFlagMono, KESTRIO_FOURCC('Y', 'Y', 'Y', 'Y'), true},
        {ModelFlagSensorCmos, KESTRIO_FOURCC('G', 'B', 'R', 'G'), false},
    };
    for (const Case &c : cases) {
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, c.fourcc);
        EXPECT_EQ(bits, 8u);

        test::Recorder host;
        // The extended push callback carries the FourCC; no export starts it, the interface does.
        ASSERT_EQ(camera->Start(nullptr, test::Recorder::OnDataEx, nullptr, &host, nullptr, nullptr, 0), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.FramesLocked() >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const test::Delivery image = host.Images().front();
        EXPECT_EQ(image.fourcc, c.fourcc);
        EXPECT_EQ(image.header.biBitCount, 24);
        bool allGrey = true;
        const uint32_t row = BitmapRowBytes(test::kTestWidth, 24);
        for (unsigned y = 0; y < test::kTestHeight; y++) {
            for (unsigned x = 0; x < test::kTestWidth; x++) {
                const uint8_t *pixel = image.bytes.data() + y * row + 3 * x;
                allGrey = allGrey && pixel[0] == pixel[1] && pixel[1] == pixel[2];
            }
        }
        EXPECT_EQ(allGrey, c.grey) << std::hex << c.flags;
    }
}

// The engine context writes an image of the size it was made for. A device that opened another
// resolution without rebuilding it must not make the stream overrun its buffers.
TEST(CameraObject, AnEngineOfAnotherSizeEndsTheStreamWithAReport)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    camera->fake().rebuildEngineOnOpen = false;  // the engine stays at 16 x 8
    HKestrio h = HandleFromCamera(camera.get());
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);   // 8 x 4
    test::Recorder host;
    ASSERT_EQ(test::StartPull(*camera, host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) == 1; }));
    EXPECT_EQ(host.Count(EventImage), 0u);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

// A thousand cycles in both modes, the engine rebuilt for every start as a real sensor open
// does. Leaks show under the address sanitizer; every Stop must come back promptly.
TEST(CameraObject, AThousandStartStopCyclesStopPromptly)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    camera->fake().rebuildEngineOnOpen = true;
    HKestrio h = HandleFromCamera(camera.get());
    test::Recorder host;
    test::ClockSpeedScope slower(test::kStopTimingClock);
    std::vector<int64_t> stopMs;
    // Now and then frames are seen through before stopping, in each mode.
    ASSERT_NO_FATAL_FAILURE(test::StartStopCycles(
        host, 1000, [&](bool pull) { return test::StartThroughExports(h, host, pull); },
        [&] { return Kestrio_Stop(h); }, [](int i) { return i % 100 < 2; }, stopMs));
    EXPECT_EQ(camera->fake().opens.load(), 1000);
    EXPECT_EQ(camera->fake().stops.load(), 1000);
    // A Stop that waited on a nap (100 ms) or a read would be slow in most cycles: the median
    // shows it. In library time the machine's own delays count a tenth (a median of 50 ms is
    // half a second of real time), and the tail is only bounded.
    std::sort(stopMs.begin(), stopMs.end());
    EXPECT_LT(stopMs[500], 50) << "median";
    EXPECT_LT(stopMs[989], 500) << "99th percentile";
    EXPECT_LT(stopMs.back(), 1000) << "slowest";
}

}  // namespace camera_object_test
}  // namespace kestrio
