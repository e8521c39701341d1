// The 8 MP and 9 MP cameras on FX2 boards through the exported functions: what each model
// reports, the options and features its flags grant or refuse, a stream of each design with a
// still at another resolution (corrected with its own defect table) and an unplug, and the
// hardware region of interest of design B: frames of exactly the region, cut from the
// simulated scene where the region lies, set, moved and cleared while streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/clock.h"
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
    auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(object, nullptr);
    const DeviceData &tables = object->settings().deviceData();
    const auto activeFirstX = [object] {
        int count = 0;
        const TDeadpos *table = object->settings().ActiveDefectTable(&count);
        return count > 0 ? table[0].x : -1;
    };
    StreamWithStill(h, 2, 1);
    // The still at half size was fitted to and corrected with its own table (skipped); the
    // preview's (quarter size skipped) stays in force.
    EXPECT_TRUE(tables.clamped(2));
    EXPECT_FALSE(tables.clamped(1));
    EXPECT_EQ(activeFirstX(), 21);
    ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
    ExpectPushModeImages(h, 800, 600);
    EXPECT_EQ(activeFirstX(), 799);  // quarter size binned

    // A still at another resolution with a region set: the preview goes on with the region.
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Roi(h, 100, 100, 64, 32), S_OK);
    Recorder host;
    {
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_FALSE(RawFrames(host, 1, 64, 32).empty());
        // While streaming the preview size is fixed, also to itself; the still size is not,
        // and a snap of the stored still size takes it.
        EXPECT_EQ(Kestrio_put_eSize(h, 2), E_UNEXPECTED);
        EXPECT_EQ(object->put_eStillSize(1), S_OK);
        EXPECT_EQ(Kestrio_Snap(h, 3), E_INVALIDARG);
        ASSERT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] {
            for (const Delivery &d : host.images)
                if (d.isSnap != 0)
                    return true;
            return false;
        }));
        for (const Delivery &d : host.Images()) {
            if (d.isSnap != 0) {
                EXPECT_EQ(d.header.biWidth, 1600);
                EXPECT_EQ(d.header.biHeight, 1200);
            }
        }
        const std::vector<Delivery> after = RawFrames(host, 2, 64, 32);
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(IsSceneRegion(after.back(), 2, 100, 100, 64, 32));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    EXPECT_TRUE(tables.clamped(1));  // the binned half size's, for this still
    EXPECT_EQ(activeFirstX(), 799);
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

// The longest exposure is 2 s on every model, so a camera that sends nothing is reported after
// 10 s of library time, whatever the exposure.
TEST_F(Fx2StandardCamera, SilenceIsReportedByTheNoFrameLimitOfTenSeconds)
{
    ClockSpeedScope fast(100);
    CameraHandle camera = Open(kModels[4]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    camera_->holdAfter(0);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 1000), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    const uint64_t startedAt = ClockNowMs();
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
    EXPECT_GE(ClockNowMs() - startedAt, 10000u);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventImage), 0u);
}

// What put_Option and then get_Option answer on the 8 and 9 MP cameras, in this order on one
// camera: colour sensors of 8 bits with a bin/skip mode and nothing else.
struct OptionCase {
    unsigned option, value;
    HRESULT put, get;
    int reported;  // get_Option's value when it succeeds
};
const OptionCase kOptionCases[] = {
    {OptionFrameTimeout, 1, S_OK, S_OK, 1},
    {OptionFrameTimeout, 0, S_OK, S_OK, 0},
    {OptionReserved2, 1, E_INVALIDARG, E_INVALIDARG, 0},
    {OptionRawOutput, 1, S_OK, S_OK, 1},
    {OptionRawOutput, 0, S_OK, S_OK, 0},
    {OptionHistogramEveryFrame, 1, S_OK, S_OK, 1},
    {::OptionHighBitDepth, 1, E_NOTIMPL, S_OK, 0},
    {OptionFan, 1, E_NOTIMPL, E_NOTIMPL, 0},
    {OptionCooler, 1, E_NOTIMPL, E_NOTIMPL, 0},
    // The engine's lookup stages: nothing goes to the board.
    {::OptionRawLut, 1, S_OK, S_OK, 1},
    {::OptionRawLut, 0, S_OK, S_OK, 0},
    {::OptionOutputLut, 1, S_OK, S_OK, 1},
    {::OptionOutputLut, 0, S_OK, S_OK, 0},
    {OptionTriggerMode, 2, E_NOTIMPL, S_OK, 0},
    {OptionTriggerMode, 3, E_INVALIDARG, S_OK, 0},
    {OptionTriggerMode, 0, S_FALSE, S_OK, 0},
    {OptionTriggerMode, 1, S_OK, S_OK, 1},
    {OptionTriggerMode, 0, S_OK, S_OK, 0},
    {OptionRgb48Output, 1, E_NOTIMPL, S_OK, 0},
    {OptionColorMatrixEnable, 0, S_OK, S_OK, 0},
    {OptionColorMatrixEnable, 1, S_OK, S_OK, 1},
    {OptionWhiteBalancePreGain, 0, S_OK, S_OK, 0},
    {OptionWhiteBalancePreGain, 1, S_OK, S_OK, 1},
    {OptionCoolerTarget, 100, E_NOTIMPL, E_NOTIMPL, 0},
    {OptionAutoExpoAGain, 0, S_OK, S_OK, 0},
    {OptionAutoExpoAGain, 1, S_OK, S_OK, 1},
    {0, 1, E_INVALIDARG, E_INVALIDARG, 0},
    {OptionAutoExpoAGain + 1, 1, E_INVALIDARG, E_INVALIDARG, 0},
};

// The colour matrices the six models report, row by row.
constexpr double kMatrix1[9] = {2.73213, -2.18082, 0.448695, -0.708726, 2.55703, -0.848302,
                                -0.321091, -1.84789, 3.16898};
constexpr double kMatrix2[9] = {2.22622, -1.36197, 0.13575, -0.441998, 2.0993, -0.657303,
                                -0.0654526, -1.28076, 2.34622};
constexpr double kMatrix3[9] = {2.08355, -1.15422, 0.0706676, -0.373879, 1.91444, -0.540561,
                                -0.0656124, -0.981795, 2.04741};

TEST_F(Fx2StandardCamera, EachModelAnswersTheOptionsFeaturesAndQueriesOfItsFlags)
{
    const double *const matrices[6] = {kMatrix1, kMatrix3, kMatrix2, kMatrix3, kMatrix3, kMatrix3};
    for (size_t m = 0; m < 6; m++) {
        SCOPED_TRACE(kModels[m].name);
        CameraHandle camera = Open(kModels[m]);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        for (const OptionCase &c : kOptionCases) {
            SCOPED_TRACE(testing::Message() << "option " << c.option << " := " << c.value);
            EXPECT_EQ(Kestrio_put_Option(h, c.option, c.value), c.put);
            int value = -1;
            EXPECT_EQ(Kestrio_get_Option(h, c.option, &value), c.get);
            if (c.get == S_OK) {
                EXPECT_EQ(value, c.reported);
            }
        }

        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 8);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(bits, 8u);
        short temperature = 0;
        EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Temperature(h, 100), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_Field(h), 1);
        int roiMode = 0, xOffset = 0, yOffset = 0;
        EXPECT_EQ(Kestrio_put_RoiMode(h, 1, 0, 0), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_RoiMode(h, &roiMode, &xOffset, &yOffset), E_NOTIMPL);
        EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // not started

        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->put_HighBitDepth(1), E_NOTIMPL);
        unsigned short fan = 0;
        EXPECT_EQ(object->get_FanSpeed(&fan), E_NOTIMPL);
        EXPECT_EQ(object->put_FanSpeed(1), E_NOTIMPL);
        int on = 0;
        EXPECT_EQ(object->get_CoolerEnable(&on), E_NOTIMPL);
        EXPECT_EQ(object->put_CoolerEnable(1), E_NOTIMPL);
        EXPECT_EQ(object->get_CoolerTarget(&on), E_NOTIMPL);
        EXPECT_EQ(object->put_CoolerTarget(-100), E_NOTIMPL);
        unsigned us = 0;
        EXPECT_EQ(object->put_ModeExpoTime(1, 1000), E_NOTIMPL);
        EXPECT_EQ(object->get_ModeExpoTime(1, nullptr), E_POINTER);
        EXPECT_EQ(object->get_ModeExpoTime(1, &us), E_NOTIMPL);
        double matrix[9] = {};
        ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(matrix[i], matrices[m][i]) << i;
        int offset[3] = {1, 1, 1};
        object->get_ColorOffset(offset);
        EXPECT_EQ(offset[0] | offset[1] | offset[2], 0);
        // Resolution queries skip a null output, not both; an index past the table is refused.
        float y = 0;
        int height = 0;
        EXPECT_EQ(Kestrio_get_PixelSize(h, 2, nullptr, &y), S_OK);
        EXPECT_FLOAT_EQ(y, kModels[m].pixel * 4);
        EXPECT_EQ(Kestrio_get_PixelSize(h, 0, nullptr, nullptr), E_POINTER);
        EXPECT_EQ(Kestrio_get_PixelSize(h, 3, nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(Kestrio_get_Resolution(h, 0, nullptr, &height), S_OK);
        EXPECT_EQ(Kestrio_get_Resolution(h, 0, nullptr, nullptr), E_POINTER);
        int numerator = 0, denominator = 0;
        ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 2, &numerator, &denominator), S_OK);
        EXPECT_EQ(numerator, 4);
        EXPECT_EQ(denominator, 1);
        EXPECT_EQ(Kestrio_get_ResolutionRatio(h, 3, &numerator, &denominator), E_INVALIDARG);
        EXPECT_EQ(Kestrio_get_StillResolution(h, 3, &numerator, &denominator), E_INVALIDARG);
        unsigned index = 9;
        ASSERT_EQ(Kestrio_put_Size(h, 0, kModels[m].sizes[1][1]), S_OK);  // by height alone
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 1u);
        ASSERT_EQ(Kestrio_put_Size(h, kModels[m].sizes[2][0], 0), S_OK);  // by width alone
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 2u);
        EXPECT_EQ(Kestrio_put_Size(h, kModels[m].sizes[1][0], kModels[m].sizes[2][1]), E_INVALIDARG);
        unsigned stillIndex = 9;
        EXPECT_EQ(object->put_eStillSize(3), E_INVALIDARG);
        ASSERT_EQ(object->put_eStillSize(1), S_OK);
        ASSERT_EQ(object->get_eStillSize(&stillIndex), S_OK);
        EXPECT_EQ(stillIndex, 1u);
        EXPECT_EQ(object->get_eStillSize(nullptr), E_POINTER);
        // The bin/skip mode changes only between bin and skip.
        int mode = 0;
        ASSERT_EQ(Kestrio_put_Mode(h, 2), S_OK);
        ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, 1);
        ASSERT_EQ(Kestrio_put_Mode(h, 0), S_OK);
        ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(Kestrio_get_Mode(h, nullptr), E_POINTER);

        char key[32] = "x";
        EXPECT_EQ(object->get_ParameterGroupKey(key), S_OK);
        EXPECT_STREQ(key, "");  // opened without a settings root
        EXPECT_EQ(object->RecoverDevice(-4), S_OK);
    }
}

}  // namespace fx2_standard_camera_test
}  // namespace kestrio::test
