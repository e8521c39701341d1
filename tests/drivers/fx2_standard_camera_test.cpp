// The 8 MP and 9 MP cameras on FX2 boards through the exported functions: what each model
// reports, a stream of each design with a still at another resolution and an unplug, and the
// hardware region of interest of design B: frames of exactly the region, cut from the
// simulated scene where the region lies, set, moved and cleared while streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camera_fixture.h"
#include "window_sensor.h"

namespace kestrio::test {
namespace fx2_standard_camera_test {

using sim::WindowSensor;

struct ModelCase {
    const char *name;
    std::shared_ptr<sim::SimController> (*make)(std::shared_ptr<WindowSensor> *);
    uint32_t flags;
    int maxSpeed;
    int sizes[3][2];
    unsigned expo[3];
    float pixel;
    int frameRates[3];
};

const ModelCase kModels[] = {
    {"Brannoc09", sim::MakeBrannoc09, 0x21, 6, {{3264, 2448}, {1600, 1200}, {800, 600}}, {427, 2000000, 150000},
     1.75f, {2, 8, 27}},
    {"Brannoc10", sim::MakeBrannoc10, 0x29, 5, {{3264, 2448}, {1600, 1200}, {800, 600}}, {400, 2000000, 6400},
     1.67f, {2, 8, 27}},
    {"Brannoc11", sim::MakeBrannoc11, 0x21, 6, {{3488, 2616}, {1744, 1308}, {872, 654}}, {375, 2000000, 150000},
     1.75f, {2, 8, 27}},
    {"Brannoc12", sim::MakeBrannoc12, 0x29, 5, {{3488, 2616}, {1744, 1308}, {872, 654}}, {400, 2000000, 6400},
     1.67f, {2, 8, 27}},
    {"Dervale05", sim::MakeDervale05, 0x29, 5, {{3264, 2448}, {1600, 1200}, {800, 600}}, {400, 2000000, 6400},
     1.67f, {5, 10, 52}},
    {"Dervale06", sim::MakeDervale06, 0x29, 5, {{3488, 2616}, {1744, 1308}, {872, 654}}, {400, 2000000, 6400},
     1.67f, {5, 10, 52}},
    {"Brannoc13", sim::MakeBrannoc13, 0x29, 5, {{3584, 2748}, {1792, 1374}, {896, 684}}, {400, 2000000, 300000},
     1.67f, {2, 8, 27}},
    {"Dervale07", sim::MakeDervale07, 0x29, 5, {{3584, 2748}, {1792, 1374}, {896, 684}}, {400, 2000000, 300000},
     1.67f, {5, 15, 48}},
    {"Fyllane04", sim::MakeFyllane04, 0x29, 5, {{3584, 2748}, {1792, 1374}, {896, 684}}, {400, 2000000, 300000},
     1.67f, {5, 15, 48}},
    {"Jorvane01", sim::MakeJorvane01, 0x21, 5, {{3584, 2748}, {1792, 1374}, {896, 684}}, {400, 2000000, 300000},
     1.67f, {2, 8, 27}},
};

// Where output pixel (0, 0) of the whole field lies on the sensor array, per resolution, and
// the array pixels per output pixel: Brannoc10's 8 MP windows.
constexpr int kBrannoc10Origin[3][2] = {{232, 158}, {156, 104}, {96, 54}};
// The same for the 10 MP models.
constexpr int kTenMpOrigin[3][2] = {{72, 8}, {80, 16}, {80, 12}};
constexpr int kStep[3] = {1, 2, 4};

class Fx2StandardCamera : public SimCameraTest {
protected:
    CameraHandle Open(const ModelCase &m, std::shared_ptr<WindowSensor> *sensor = nullptr)
    {
        return OpenPresented(m.make(sensor), m.name, m.flags);
    }

    // The raw frames of width x height pushed so far, once `count` more than before have come.
    static std::vector<Delivery> RawFrames(Recorder &host, size_t count, int width, int height)
    {
        const auto sized = [&](const std::vector<Delivery> &images) {
            std::vector<Delivery> frames;
            for (const Delivery &d : images)
                if (d.header.biWidth == width && d.header.biHeight == height)
                    frames.push_back(d);
            return frames;
        };
        const size_t before = sized(host.Images()).size();
        EXPECT_TRUE(host.WaitUntil([&] {
            size_t n = 0;
            for (const Delivery &d : host.images)
                n += d.header.biWidth == width && d.header.biHeight == height ? 1 : 0;
            return n >= before + count;
        })) << width << " x " << height;
        return sized(host.Images());
    }

    // Every byte of a raw frame of the region {x, y, width, height} of Brannoc10's resolution
    // `index` is the scene at the array position the region's pixel lies on.
    static ::testing::AssertionResult IsSceneRegion(const Delivery &d, unsigned index, int x, int y, int width,
                                                    int height, const int (*origin)[2] = kBrannoc10Origin)
    {
        if (d.header.biWidth != width || d.header.biHeight != height ||
            d.bytes.size() < size_t(width) * size_t(height))
            return ::testing::AssertionFailure() << "a frame of " << d.header.biWidth << " x " << d.header.biHeight;
        const int s = kStep[index];
        for (int r = 0; r < height; r++) {
            for (int c = 0; c < width; c++) {
                const uint8_t expected =
                    WindowSensor::SceneAt(origin[index][0] + (x + c) * s, origin[index][1] + (y + r) * s);
                const uint8_t got = d.bytes[size_t(r) * size_t(width) + size_t(c)];
                if (got != expected)
                    return ::testing::AssertionFailure() << "pixel " << c << ", " << r << " is " << int(got)
                                                         << ", the scene there " << int(expected);
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Fx2StandardCamera, EachModelReportsItsRowRangesAndStartingState)
{
    for (const ModelCase &m : kModels) {
        SCOPED_TRACE(m.name);
        CameraHandle camera = Open(m);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{m.expo[0], m.expo[1], m.expo[2]},
                                 {100, 300, 100},
                                 {m.pixel, m.pixel * 2, m.pixel * 4},
                                 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), m.maxSpeed);
        EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 3);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 3);
        for (unsigned i = 0; i < 3; i++) {
            int w = 0, hh = 0;
            ASSERT_EQ(Kestrio_get_Resolution(h, i, &w, &hh), S_OK);
            EXPECT_EQ(w, m.sizes[i][0]);
            EXPECT_EQ(hh, m.sizes[i][1]);
        }
        unsigned index = 9;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 2u);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 5);
        int mode = 0;
        ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, 1);
        unsigned expo = 0;
        ASSERT_EQ(Kestrio_get_ExpoTime(h, &expo), S_OK);
        EXPECT_EQ(expo, m.expo[2]);
        // A speed above the top is the top.
        ASSERT_EQ(Kestrio_put_Speed(h, 9), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, m.maxSpeed);
        EXPECT_EQ(Kestrio_get_MonoMode(h), S_FALSE);
        void *internal = nullptr;
        ASSERT_EQ(CameraFromHandle(h)->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
        auto *frameRates = static_cast<IKestrioInternal *>(internal);
        for (unsigned i : {0u, 1u, 2u, 7u})
            EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(i), m.frameRates[std::min(i, 2u)]) << i;
        frameRates->Release();
        // 400 us is below Brannoc09's shortest exposure only.
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 400), m.expo[0] > 400 ? E_INVALIDARG : S_OK);
        // Every model streams its starting resolution (raw: the engine is not under test here).
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        ExpectPushModeImages(h, m.sizes[2][0], m.sizes[2][1]);
    }
}

TEST_F(Fx2StandardCamera, RegionsAndSizesAreCheckedAgainstThePreviewResolution)
{
    CameraHandle camera = Open(kModels[1]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    struct Case {
        unsigned x, y, width, height;
        HRESULT result;
        unsigned reported[4];  // get_Roi afterwards
    } const cases[] = {
        {784, 584, 16, 16, S_OK, {784, 584, 16, 16}},
        {786, 584, 16, 16, E_INVALIDARG, {784, 584, 16, 16}},  // past the right edge
        {0, 0, 14, 16, E_INVALIDARG, {784, 584, 16, 16}},      // narrower than 16
        {1, 0, 16, 16, E_INVALIDARG, {784, 584, 16, 16}},      // odd
        {0, 0, 800, 600, S_OK, {0, 0, 800, 600}},              // the whole field: no region
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Kestrio_put_Roi(h, c.x, c.y, c.width, c.height), c.result) << c.x << " " << c.width;
        unsigned r[4] = {};
        ASSERT_EQ(Kestrio_get_Roi(h, &r[0], &r[1], &r[2], &r[3]), S_OK);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(r[i], c.reported[i]) << c.x << " " << c.width << " " << i;
    }
    EXPECT_EQ(Kestrio_put_Size(h, 1600, 0), S_OK);
    unsigned index = 0;
    ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(Kestrio_put_Size(h, 1632, 1224), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_Size(h, 0, 0), E_INVALIDARG);
}

TEST_F(Fx2StandardCamera, TheLargerResolutionsStreamInEachModelsTransfers)
{
    // Raw push streams: the transfers are under test, not the engine. Brannoc10's full frame is
    // 153 whole transfers and a zero-length one; Brannoc11's transfers keep one length at every
    // width; Brannoc12's full frame ends in a short transfer of 55,808-byte ones.
    struct Case {
        const ModelCase *model;
        unsigned index;
    } const cases[] = {{&kModels[1], 0}, {&kModels[2], 1}, {&kModels[3], 0}, {&kModels[7], 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model->name);
        CameraHandle camera = Open(*c.model);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        ExpectPushModeImages(h, c.model->sizes[c.index][0], c.model->sizes[c.index][1]);
    }
}

TEST_F(Fx2StandardCamera, DesignAStreamsWithStillsPushModeAndEndsOnUnplug)
{
    CameraHandle camera = Open(kModels[0]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 2, 1);
    // Bin mode and the fastest speed while streaming, in push mode.
    ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Speed(h, 6), S_OK);
    ExpectPushModeImages(h, 800, 600);
    ExpectUnplugEndsThePullStream(h, 2);
}

TEST_F(Fx2StandardCamera, DesignBStreamsWithAStillThatRestoresTheRegionAndEndsOnUnplug)
{
    CameraHandle camera = Open(kModels[1]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 2, 1);
    ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
    ExpectPushModeImages(h, 800, 600);

    // A still at another resolution with a region set: the preview goes on with the region.
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Roi(h, 100, 100, 64, 32), S_OK);
    Recorder host;
    {
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_FALSE(RawFrames(host, 1, 64, 32).empty());
        ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] {
            for (const Delivery &d : host.images)
                if (d.isSnap != 0)
                    return true;
            return false;
        }));
        const std::vector<Delivery> after = RawFrames(host, 2, 64, 32);
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(IsSceneRegion(after.back(), 2, 100, 100, 64, 32));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    ExpectUnplugEndsThePullStream(h, 2);
}

TEST_F(Fx2StandardCamera, TheRegionIsSetMovedAndClearedWhileStreaming)
{
    CameraHandle camera = Open(kModels[1]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ASSERT_FALSE(RawFrames(host, 1, 800, 600).empty());

    ASSERT_EQ(Kestrio_put_Roi(h, 100, 100, 64, 32), S_OK);
    std::vector<Delivery> frames = RawFrames(host, 2, 64, 32);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(IsSceneRegion(frames.back(), 2, 100, 100, 64, 32));

    ASSERT_EQ(Kestrio_put_Roi(h, 200, 150, 96, 48), S_OK);
    frames = RawFrames(host, 2, 96, 48);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(IsSceneRegion(frames.back(), 2, 200, 150, 96, 48));

    // A speed change and a region change together: both reach the sensor by the next frame.
    ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Roi(h, 300, 200, 128, 64), S_OK);
    frames = RawFrames(host, 2, 128, 64);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(IsSceneRegion(frames.back(), 2, 300, 200, 128, 64));

    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    ASSERT_FALSE(RawFrames(host, 2, 800, 600).empty());
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Fx2StandardCamera, TenMpStreamsWithAStillARegionMovedWhileStreamingAndEndsOnUnplug)
{
    CameraHandle camera = Open(kModels[6]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 2, 1);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    {
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_FALSE(RawFrames(host, 1, 896, 684).empty());
        const struct {
            unsigned x, y, width, height;
            int speed;  // -1: unchanged
        } regions[] = {{100, 100, 64, 32, -1}, {300, 200, 128, 64, 0}};
        for (const auto &r : regions) {
            if (r.speed >= 0) {
                ASSERT_EQ(Kestrio_put_Speed(h, static_cast<unsigned short>(r.speed)), S_OK);
            }
            ASSERT_EQ(Kestrio_put_Roi(h, r.x, r.y, r.width, r.height), S_OK);
            const int w = static_cast<int>(r.width), ht = static_cast<int>(r.height);
            const std::vector<Delivery> frames = RawFrames(host, 2, w, ht);
            ASSERT_FALSE(frames.empty());
            EXPECT_TRUE(IsSceneRegion(frames.back(), 2, static_cast<int>(r.x), static_cast<int>(r.y), w, ht,
                                      kTenMpOrigin));
        }
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    ExpectUnplugEndsThePullStream(h, 2);
}

TEST_F(Fx2StandardCamera, Jorvane01StreamsWithAStillAtFullResolutionAndEndsOnUnplug)
{
    CameraHandle camera = Open(kModels[9]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 2, 0);
    ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
    ExpectPushModeImages(h, 896, 684);
    ExpectUnplugEndsThePullStream(h, 1);
}

TEST_F(Fx2StandardCamera, ASixteenRowRegionStreamsFrameAfterFrame)
{
    std::shared_ptr<WindowSensor> sensor;
    CameraHandle camera = Open(kModels[1], &sensor);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    // 128 x 16 at the full resolution: 2048 bytes, one short transfer per frame.
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Roi(h, 1000, 800, 128, 16), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    const std::vector<Delivery> frames = RawFrames(host, 200, 128, 16);
    ASSERT_GE(frames.size(), 200u);
    for (size_t i = 0; i < frames.size(); i += 50)
        EXPECT_TRUE(IsSceneRegion(frames[i], 0, 1000, 800, 128, 16)) << i;
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(sensor->writesOutsideHold(), 0u);
}

TEST_F(Fx2StandardCamera, AMissingSensorFailsTheStartWithTheDeviceReleased)
{
    std::shared_ptr<WindowSensor> sensor;
    CameraHandle camera = Open(kModels[1], &sensor);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    sensor->setMissing(true);
    ClockSpeedScope fast(100);
    Recorder events;
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_FAIL);
    // Nothing is left open: the board was told to stop.
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    sensor->setMissing(false);
    ClockSpeedScope realTime(1);
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    EXPECT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
}

}  // namespace fx2_standard_camera_test
}  // namespace kestrio::test
