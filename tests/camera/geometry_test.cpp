// Geometry of the camera object through the exports: resolutions, still sizes, the region of
// interest and what the stream delivers with one, speed with and without a stream restart,
// bin/skip mode, and stills at another resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "test_camera.h"
#include "test_host.h"

namespace kestrio {
namespace geometry_test {

using test::CountOf;
using test::Delivery;
using test::FakeStreamDevice;
using test::OpenCameraOf;
using test::OpenTestCamera;
using test::RawSeen;
using test::Recorder;
using test::StartPull;
using test::StartPush;
using test::TestCamera;
using test::TestCameraPtr;
using test::TestModel;

// A model large enough for regions of interest (at least 16 x 16), with a second resolution
// whose sensor reads another size than it delivers when ReadSizes is set.
constexpr int kRoiWidth = 64;
constexpr int kRoiHeight = 48;

// Both rows give the model's two resolutions, the full 64 x 48 and a 32 x 24 one; the remaining
// fields of each row are passed to ResolutionRow as they stand.
struct RoiRows {
    static constexpr ResolutionRow kRows[2] = {{kRoiWidth, kRoiHeight, 1, 1}, {32, 24, 2, 1}};
};
// Differs from RoiRows only by kReadSizes: index 0 reads its own 64 x 48, while index 1 reads 34 x
// 24 yet delivers 32 x 24, and that mismatch is what makes the camera refuse regions and raw
// output at index 1.
struct RoiRowsWithReadSizes {
    static constexpr ResolutionRow kRows[2] = {{kRoiWidth, kRoiHeight, 1, 1}, {32, 24, 2, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{kRoiWidth, kRoiHeight}, {34, 24}};
};

// The shared test device, set up so that its sizes agree with RoiModel and the engine is rebuilt
// on each open.
class RoiDevice : public test::TestDevice {
public:
    RoiDevice(const ModelRecord *model, const char *identifier, const char *storePath, uint8_t wbMode,
              uint16_t speed, int mode)
        : TestDevice(model, identifier, storePath, wbMode, speed, mode)
    {
        // Kept equal to the resolutions RoiModel writes, so the device and the model describe each
        // index with the same size.
        sizes = {{kRoiWidth, kRoiHeight}, {32, 24}};
        rebuildEngineOnOpen = true;
    }
};

// Templated on the rows so one camera class serves both the plain model and the one with read
// sizes; the buffer is sized for the largest frame, 64 * 48 = 3072 elements.
template <class Rows>
class RoiCameraT : public KestrioImpl<RoiCameraT<Rows>, RoiDevice, CameraBufferT<kRoiWidth * kRoiHeight>, Rows, 2, 2,
                                      3, true> {
public:
    static constexpr char kClassName[] = "RoiCamera";
    static constexpr float kPixelSize = 2.5f;
    static constexpr int kMaxFrameRates[2] = {5, 10};
    static constexpr double kColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static constexpr uint32_t kExpoRange[3] = {100, 2000000, 150000};
    static constexpr uint16_t kGainRange[3] = {100, 300, 100};
    using RoiCameraT::KestrioImpl::KestrioImpl;
    // The cast holds because the implementation is instantiated with RoiDevice as its device type.
    RoiDevice &fake() { return static_cast<RoiDevice &>(this->device()); }
};
using RoiCamera = RoiCameraT<RoiRows>;
using ReadSizeCamera = RoiCameraT<RoiRowsWithReadSizes>;

// Starts from TestModel and overwrites its two resolutions, so the sizes the exports report match
// RoiRows and RoiDevice; the flags default to a CMOS sensor.
ModelRecord RoiModel(uint32_t flags = ModelFlagSensorCmos)
{
    ModelRecord model = TestModel(flags);
    model.resolution[0] = {kRoiWidth, kRoiHeight};
    model.resolution[1] = {32, 24};
    return model;
}

// Bytes of frame n of the fake at (x, y) of a frame w pixels wide.
std::vector<uint8_t> FrameArea(uint32_t frame, int frameWidth, int x, int y, int width, int height)
{
    // Builds the expected bytes row by row from FakeStreamDevice::PixelOf at linear index (y + r)
    // * frameWidth + x + c; for frame 1, width 64 and origin (8, 4), the first byte is pixel 4 *
    // 64 + 8 = 264. The size_t cast keeps the index product from being computed in int.
    std::vector<uint8_t> bytes;
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            bytes.push_back(FakeStreamDevice::PixelOf(frame, size_t(y + r) * frameWidth + x + c));
    return bytes;
}

// --- Resolution tables --------------------------------------------------------------------------

TEST(Geometry, ResolutionRowsRatiosAndPixelSizes)
{
    // TestModel has two rows, 16 x 8 and 8 x 4, and the same two serve as still sizes.
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 2);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 2);
    // Each case runs four exports on one index; index 2 is past the table, so every call fails
    // with E_INVALIDARG.
    struct Case {
        unsigned index;
        HRESULT hr;
        int width, height, num, den;
        float pixel;
    } const kCases[] = {
        {0, S_OK, 16, 8, 1, 1, 1.67f},
        {1, S_OK, 8, 4, 2, 1, 3.34f},  // half the size: twice the pixel
        {2, E_INVALIDARG, -1, -1, -1, -1, -1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.index);
        // The outputs start at -1 so that a failing call which writes nothing keeps them at the
        // case's -1 values.
        int w = -1, ht = -1, num = -1, den = -1;
        float x = -1, y = -1;
        EXPECT_EQ(Kestrio_get_Resolution(h, c.index, &w, &ht), c.hr);
        EXPECT_EQ(Kestrio_get_ResolutionRatio(h, c.index, &num, &den), c.hr);
        EXPECT_EQ(Kestrio_get_PixelSize(h, c.index, &x, &y), c.hr);
        EXPECT_EQ(Kestrio_get_StillResolution(h, c.index, &w, &ht), c.hr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(ht, c.height);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        // Pixel size grows as the resolution shrinks: the 8 x 4 row reports twice the 16 x 8 row's
        // 1.67.
        EXPECT_FLOAT_EQ(x, c.pixel);
        EXPECT_FLOAT_EQ(y, c.pixel);
        // Either output may be missing, not both.
        EXPECT_EQ(Kestrio_get_Resolution(h, c.index, nullptr, &ht), c.hr);
        EXPECT_EQ(Kestrio_get_PixelSize(h, c.index, nullptr, &y), c.hr);
        // get_Resolution checks its pointers before the index: even index 2 gives E_POINTER when
        // both outputs are null.
        EXPECT_EQ(Kestrio_get_Resolution(h, c.index, nullptr, nullptr), E_POINTER);
    }
    // get_PixelSize checks the index first: both outputs null give E_POINTER at index 0 but
    // E_INVALIDARG at index 2.
    EXPECT_EQ(Kestrio_get_PixelSize(h, 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Kestrio_get_PixelSize(h, 2, nullptr, nullptr), E_INVALIDARG);
}

TEST(Geometry, FixedDescriptions)
{
    // With no depth flag the maximum is 8; with two depth flags the lower one is reported, so 10 |
    // 12 gives 10 and 12 | 14 gives 12.
    struct Case {
        uint32_t flags;
        int maxBitDepth;
    } const kCases[] = {
        {ModelFlagSensorCmos, 8},
        {ModelFlagBitDepth10 | ModelFlagBitDepth12, 10},
        {ModelFlagBitDepth12 | ModelFlagBitDepth14, 12},
        {ModelFlagBitDepth14, 14},
        {ModelFlagBitDepth16, 16},
    };
    for (const Case &c : kCases) {
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera(OpenTestCamera(model));
        EXPECT_EQ(Kestrio_get_MaxBitDepth(HandleFromCamera(camera.get())), c.maxBitDepth) << c.flags;
    }
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    // get_Field reports the device's field value as it stands.
    camera->fake().field = 2;
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    unsigned fourcc = 0, depth = 0;
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &depth), S_OK);
    EXPECT_EQ(depth, 8u);
    // The fourcc output may be null on its own; only both null is refused.
    EXPECT_EQ(Kestrio_get_RawFormat(h, nullptr, &depth), S_OK);
    EXPECT_EQ(Kestrio_get_RawFormat(h, nullptr, nullptr), E_POINTER);
    int mode = 0, dx = 0, dy = 0;
    // The test model has no ROI mode, so both directions report E_NOTIMPL before any argument is
    // looked at.
    EXPECT_EQ(Kestrio_put_RoiMode(h, 1, 0, 0), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_RoiMode(h, &mode, &dx, &dy), E_NOTIMPL);
}

TEST(Geometry, SizeByIndexAndBySize)
{
    // put_Size finds a row by its size; a zero in one dimension matches on the other alone, so 16
    // x 0 picks index 0 and 0 x 4 picks index 1. Both zero, a size no row has (8 x 8), or an
    // unmatched width (9 x 0) fail and leave the index at 0.
    struct Case {
        int width, height;
        HRESULT hr;
        unsigned index;  // the preview index afterwards
    } const kCases[] = {
        {16, 0, S_OK, 0},
        {0, 4, S_OK, 1},
        {8, 4, S_OK, 1},
        {16, 8, S_OK, 0},
        {0, 0, E_INVALIDARG, 0},
        {8, 8, E_INVALIDARG, 0},
        {9, 0, E_INVALIDARG, 0},
    };
    const ModelRecord model = TestModel();
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A fresh camera for each case, so a failed call shows the default index 0 rather than one
        // left over from the case before.
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        EXPECT_EQ(Kestrio_put_Size(h, c.width, c.height), c.hr);
        unsigned index = 99;
        EXPECT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, c.index);
        int w = 0, ht = 0;
        EXPECT_EQ(Kestrio_get_Size(h, &w, &ht), S_OK);
        EXPECT_EQ(w, model.resolution[c.index].width);
        EXPECT_EQ(ht, model.resolution[c.index].height);
        // The still size is chosen the same way over the still rows.
        EXPECT_EQ(camera->put_StillSize(c.width, c.height), c.hr);
        EXPECT_EQ(camera->get_eStillSize(&index), S_OK);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(camera->get_StillSize(&w, &ht), S_OK);
        EXPECT_EQ(w, model.resolution[c.index].width);
    }
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    // Both index getters refuse a null output.
    EXPECT_EQ(Kestrio_get_eSize(h, nullptr), E_POINTER);
    EXPECT_EQ(camera->get_eStillSize(nullptr), E_POINTER);
    // Index 2 is one past the two rows, for preview and still alike.
    EXPECT_EQ(Kestrio_put_eSize(h, 2), E_INVALIDARG);
    EXPECT_EQ(camera->put_eStillSize(2), E_INVALIDARG);
}

TEST(Geometry, PreviewIndexChangesOnlyWhileStoppedAndDropsTheRegion)
{
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    HKestrio h = HandleFromCamera(camera.get());
    // The region is set before streaming starts, so the test can see whether a later index change
    // keeps it.
    ASSERT_EQ(Kestrio_put_Roi(h, 16, 8, 32, 16), S_OK);
    Recorder host;
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    // While streaming, a valid index is refused with E_UNEXPECTED.
    EXPECT_EQ(Kestrio_put_eSize(h, 1), E_UNEXPECTED);
    EXPECT_EQ(Kestrio_put_eSize(h, 2), E_INVALIDARG);  // range before state
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    // The same index keeps the region; another drops it.
    EXPECT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    unsigned x = 0, y = 0, w = 0, ht = 0;
    EXPECT_EQ(Kestrio_get_Roi(h, &x, &y, &w, &ht), S_OK);
    EXPECT_EQ(std::vector<unsigned>({x, y, w, ht}), std::vector<unsigned>({16, 8, 32, 16}));
    EXPECT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(Kestrio_get_Roi(h, &x, &y, &w, &ht), S_OK);
    // Index 1 is 32 x 24, so the region falls back to that whole frame.
    EXPECT_EQ(std::vector<unsigned>({x, y, w, ht}), std::vector<unsigned>({0, 0, 32, 24}));
}

// --- Region of interest -------------------------------------------------------------------------

TEST(Geometry, RoiChecks)
{
    // The cases pin down the rules: x and y must be even, a width of 14 shows a minimum of 16, the
    // region must lie inside the 64 x 48 frame without wrapping, and all four zero means no
    // region, which get_Roi reports as the whole frame. A refused call leaves the earlier region
    // (2, 2, 16, 16) in place.
    constexpr unsigned W = kRoiWidth, H = kRoiHeight;
    struct Case {
        unsigned x, y, width, height;
        HRESULT hr;
        unsigned rx, ry, rw, rh;  // what get_Roi reports afterwards (after a region at 2, 2)
    } const kCases[] = {
        {0, 0, 0, 0, S_OK, 0, 0, W, H},
        {0, 0, W, H, S_OK, 0, 0, W, H},
        {W - 16, H - 16, 16, 16, S_OK, W - 16, H - 16, 16, 16},
        {4, 6, 20, 30, S_OK, 4, 6, 20, 30},
        {1, 0, 16, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0, 3, 16, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0, 0, 14, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0, 0, 15, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0, 0, 0, 16, E_INVALIDARG, 2, 2, 16, 16},
        {W - 16, 0, 18, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0, H - 14, 16, 16, E_INVALIDARG, 2, 2, 16, 16},
        {W, 0, 16, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0, 0, W + 2, 16, E_INVALIDARG, 2, 2, 16, 16},
        {0xFFFFFFFE, 0, 16, 16, E_INVALIDARG, 2, 2, 16, 16},  // x + width would wrap
        {2, 0, 0xFFFFFFFE, 16, E_INVALIDARG, 2, 2, 16, 16},
    };
    const ModelRecord model = RoiModel();
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.width << ", " << c.height);
        auto camera = OpenCameraOf<RoiCamera>(model);
        HKestrio h = HandleFromCamera(camera.get());
        // Every case starts from the same region, so a failure can be told apart from the
        // whole-frame default.
        ASSERT_EQ(Kestrio_put_Roi(h, 2, 2, 16, 16), S_OK);
        EXPECT_EQ(Kestrio_put_Roi(h, c.x, c.y, c.width, c.height), c.hr);
        // The outputs start at 1 so that an output left unwritten shows up against the expected
        // values.
        unsigned x = 1, y = 1, w = 1, ht = 1;
        EXPECT_EQ(Kestrio_get_Roi(h, &x, &y, &w, &ht), S_OK);
        EXPECT_EQ(std::vector<unsigned>({x, y, w, ht}), std::vector<unsigned>({c.rx, c.ry, c.rw, c.rh}));
        // Any single output may be requested alone; only all four null is refused.
        EXPECT_EQ(Kestrio_get_Roi(h, nullptr, nullptr, nullptr, &ht), S_OK);
        EXPECT_EQ(Kestrio_get_Roi(h, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    }
}

TEST(Geometry, TheSameRegionTwiceReachesTheDeviceOnce)
{
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    HKestrio h = HandleFromCamera(camera.get());
    // Counts how often the fake device was told of a region change, read from its log of calls.
    auto changes = [&] {
        const std::vector<std::string> calls = camera->fake().Calls();
        return std::count(calls.begin(), calls.end(), "OnRoiChanged");
    };
    EXPECT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);  // no region, as before
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(Kestrio_put_Roi(h, 8, 8, 16, 16), S_OK);
    EXPECT_EQ(Kestrio_put_Roi(h, 8, 8, 16, 16), S_OK);
    // Setting an identical region again does not reach the device: one change, not two.
    EXPECT_EQ(changes(), 1);
    // The whole frame counts as a change from (8, 8, 16, 16), giving the second change; the
    // all-zero region that follows is the same whole frame, so the count stays at 2.
    EXPECT_EQ(Kestrio_put_Roi(h, 0, 0, kRoiWidth, kRoiHeight), S_OK);
    EXPECT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);  // the same: no region
    EXPECT_EQ(changes(), 2);
}

TEST(Geometry, SensorsThatReadAnotherSizeRefuseRegionsAndRawOutput)
{
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<ReadSizeCamera>(model);
    HKestrio h = HandleFromCamera(camera.get());
    unsigned fourcc = 0;
    // Resolution 0 reads its own size.
    EXPECT_EQ(Kestrio_put_Roi(h, 0, 0, 16, 16), S_OK);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    // At index 1 the sensor reads 34 x 24 but delivers 32 x 24, so regions are refused. Even
    // get_Roi with all four outputs null says E_NOTIMPL, so this gate comes before the pointer
    // check.
    EXPECT_EQ(Kestrio_put_Roi(h, 0, 0, 16, 16), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_Roi(h, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    // Raw format is refused at this index as well.
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, nullptr), E_NOTIMPL);
    Recorder host;
    // With raw output on, starting at this resolution fails with E_INVALIDARG and the stream is
    // left unstarted; with raw output off, the same start succeeds.
    camera->stream().put_RawOutput(true);
    EXPECT_EQ(StartPush(*camera, host), E_INVALIDARG);
    EXPECT_FALSE(camera->stream().started());
    camera->stream().put_RawOutput(false);
    EXPECT_EQ(StartPush(*camera, host), S_OK);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

// An empty rectangle from the driver means no window: the whole frame is read and the region is
// cut from it.
RECT NoWindow(const RECT &)
{
    return RECT{};
}
// A sensor that reads whole rows: the window spans the width.
RECT RowWindow(const RECT &region)
{
    return RECT{0, region.top, kRoiWidth, region.bottom};
}

TEST(Geometry, RawOutputDeliversTheRegion)
{
    // The region (8, 4, 24 x 20), read through three kinds of sensor window.
    constexpr int x = 8, y = 4, w = 24, ht = 20;
    // frameWidth, frameX and frameY locate the region inside the frame the driver delivers. When
    // the window is the region, that frame is 24 wide and the region sits at (0, 0). With no
    // window, the frame is 64 wide and the region sits at (8, 4). With a row window, the frame
    // holds rows 4 to 23 at full width, so the region sits at (8, 0).
    struct Case {
        const char *name;
        RECT (*align)(const RECT &);
        int frameWidth, frameX, frameY;  // the frame the driver delivers, and the area in it
        bool windowed;
    } const kCases[] = {
        {"window is the region", nullptr, w, 0, 0, true},
        {"no window: the whole frame is read", NoWindow, kRoiWidth, x, y, false},
        {"window of whole rows", RowWindow, kRoiWidth, x, 0, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const ModelRecord model = RoiModel();
        auto camera = OpenCameraOf<RoiCamera>(model);
        // A null alignRoi gives the first case, where the window is the region itself.
        camera->fake().alignRoi = c.align;
        camera->stream().put_RawOutput(true);
        ASSERT_EQ(Kestrio_put_Roi(HandleFromCamera(camera.get()), x, y, w, ht), S_OK);
        Recorder host;
        ASSERT_EQ(camera->Start(nullptr, Recorder::OnDataEx, nullptr, &host, nullptr, nullptr, 0), S_OK);
        // Two frames, so the check covers more than the first frame of the stream.
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(camera->Stop(), S_OK);
        // windowed says whether the fake read through a window at all; the no-window case must
        // never do so.
        EXPECT_EQ(camera->fake().windowGrabs.load() > 0, c.windowed);
        const std::vector<Delivery> images = host.Images();
        for (size_t i = 0; i < 2; i++) {
            const Delivery &image = images[i];
            EXPECT_EQ(image.header.biWidth, w);
            EXPECT_EQ(image.header.biHeight, ht);
            EXPECT_EQ(image.header.biBitCount, 8);
            // Raw output is 8-bit with no row padding, so the size is 24 * 20 = 480 bytes.
            EXPECT_EQ(image.header.biSizeImage, uint32_t(w * ht));
            EXPECT_EQ(image.header.biCompression, image.fourcc);
            // Delivery i carries frame i + 1 of the fake, so frames are numbered from 1.
            EXPECT_EQ(image.bytes, FrameArea(uint32_t(i + 1), c.frameWidth, c.frameX, c.frameY, w, ht)) << i;
        }
    }
}

// A driver window that never holds the region: every frame would be dropped.
RECT WindowBesideTheRegion(const RECT &region)
{
    // A window of the region's size, moved right by its own width; for region columns 8 to 24 it
    // spans 24 to 40, so it never holds the region.
    const int32_t width = region.right - region.left;
    return RECT{region.right, region.top, region.right + width, region.bottom};
}

TEST(Geometry, ARegionNoFrameCanHoldEndsTheStreamWithAnError)
{
    // The same failure is checked in both delivery modes.
    for (bool pull : {true, false}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        const ModelRecord model = RoiModel();
        auto camera = OpenCameraOf<RoiCamera>(model);
        camera->fake().alignRoi = WindowBesideTheRegion;
        ASSERT_EQ(Kestrio_put_Roi(HandleFromCamera(camera.get()), 8, 4, 16, 16), S_OK);
        Recorder host;
        ASSERT_EQ(pull ? StartPull(*camera, host) : StartPush(*camera, host), S_OK);
        // Pull mode hears EventError, push mode the null frame that ends a stream.
        EXPECT_TRUE(host.WaitUntil([&] {
            // Waits for either form of the report, since each mode reports the end in its own way.
            return host.CountLocked(EventError) == 1 ||
                   std::any_of(host.images.begin(), host.images.end(), [](const Delivery &d) { return d.null; });
        }));
        // A region that no frame can hold ends the stream as a read error.
        EXPECT_EQ(camera->stream().get_StreamError(), StreamErrorRead);
        {
            std::lock_guard<std::mutex> guard(host.lock);
            // Read under the host's lock, because the delivery thread writes these counts; no
            // frame at all was delivered.
            EXPECT_EQ(host.FramesLocked(), 0u);
        }
        ASSERT_EQ(camera->Stop(), S_OK);
    }
}

// The driver's window misses regions 16 pixels wide and is the region for any other.
RECT WindowBesideNarrowRegions(const RECT &region)
{
    // Only regions exactly 16 pixels wide are missed, so widening the region lets frames through
    // again.
    return region.right - region.left == 16 ? WindowBesideTheRegion(region) : region;
}

// A snapshot taken by a frame that cannot be cut to its region is not lost: the frame is
// dropped and the snapshot comes, once, with the first frame of a region that fits.
void SnapshotWhoseFrameIsDropped(bool pull)
{
    constexpr int x = 8, y = 4, w = 24, ht = 20;
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    RoiDevice &fake = camera->fake();
    const HKestrio h = HandleFromCamera(camera.get());
    fake.alignRoi = WindowBesideNarrowRegions;
    // No frames are allowed yet, so the snapshot is requested before any frame arrives.
    fake.framesAllowed = 0;
    // A 16-wide region, which the driver's window will miss.
    ASSERT_EQ(Kestrio_put_Roi(h, x, y, 16, 16), S_OK);
    Recorder host;
    ASSERT_EQ(pull ? StartPull(*camera, host) : StartPush(*camera, host), S_OK);
    // Stops the stream if a failed ASSERT returns early from this function.
    test::StopStreamOnExit stopOnExit{h};
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    // One frame, taken with the snapshot while the narrow region is in force, and looked
    // at before the region changes.
    const uint32_t looked = fake.roiQueries.load();
    fake.framesAllowed = 1;
    // Changing the region before this point would let the released frame fit, and the
    // dropped-snapshot path would go untested.
    ASSERT_TRUE(test::WaitFor([&] { return fake.roiQueries.load() > looked; }));
    // A region that fits, before a third frame misses: the stream goes on.
    ASSERT_EQ(Kestrio_put_Roi(h, x, y, w, ht), S_OK);
    // Frames flow freely again now that the region fits.
    fake.framesAllowed = -1;
    if (pull) {
        ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventStillImage) >= 1; }));
        // A few frames more: no second still.
        const uint32_t after = fake.roiQueries.load();
        // Three more frames pass after the still, and the still count must stay at one.
        ASSERT_TRUE(test::WaitFor([&] { return fake.roiQueries.load() >= after + 3; }));
        EXPECT_EQ(host.Count(EventStillImage), 1u);
        // A 24-bit buffer for the 24 x 20 region, with each row padded as BitmapRowBytes gives.
        std::vector<uint8_t> still(size_t{BitmapRowBytes(w, 24)} * ht);
        unsigned stillWidth = 0, stillHeight = 0;
        EXPECT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &stillWidth, &stillHeight), S_OK);
        EXPECT_EQ(stillWidth, unsigned(w));
        EXPECT_EQ(stillHeight, unsigned(ht));
    } else {
        const auto isSnap = [](const Delivery &d) { return d.isSnap != 0; };
        ASSERT_TRUE(host.WaitUntil([&] { return std::any_of(host.images.begin(), host.images.end(), isSnap); }));
        const size_t seen = host.ImageCount();
        // Three more images after the snapshot, so a duplicate snapshot would have had room to
        // appear.
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= seen + 3; }));
        const std::vector<Delivery> images = host.Images();
        EXPECT_EQ(std::count_if(images.begin(), images.end(), isSnap), 1);
        const auto snap = std::find_if(images.begin(), images.end(), isSnap);
        // The snapshot is cut to the region that fits, 24 x 20.
        EXPECT_EQ(snap->header.biWidth, w);
        EXPECT_EQ(snap->header.biHeight, ht);
    }
    // Unlike a region that no frame can ever hold, one dropped frame does not set a stream error.
    EXPECT_EQ(camera->stream().get_StreamError(), StreamErrorNone);
    ASSERT_EQ(camera->Stop(), S_OK);
}

TEST(Geometry, ASnapshotWhoseFrameIsDroppedComesWithALaterFrame)
{
    for (bool pull : {true, false}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        SnapshotWhoseFrameIsDropped(pull);
    }
}

TEST(Geometry, ImageOutputWithARegionHandsTheRawCallbackTheRegion)
{
    constexpr int x = 8, y = 4, w = 24, ht = 20;
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    // No window, so the whole frame is read and the region is cut out in software.
    camera->fake().alignRoi = NoWindow;
    Recorder host;
    // Tells the recorder to keep 24 * 20 = 480 bytes of each raw frame.
    host.rawBytes = size_t{w} * ht;
    // The raw callback is installed before streaming, alongside normal 24-bit image output.
    ASSERT_EQ(camera->stream().put_RawCallback(Recorder::OnRaw, &host), S_OK);
    ASSERT_EQ(Kestrio_put_Roi(HandleFromCamera(camera.get()), x, y, w, ht), S_OK);
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1 && host.raws.size() >= 1; }));
    ASSERT_EQ(camera->Stop(), S_OK);
    const Delivery &image = host.images[0];
    EXPECT_EQ(image.header.biWidth, w);
    EXPECT_EQ(image.header.biHeight, ht);
    EXPECT_EQ(image.header.biBitCount, 24);
    // Image output is 24-bit, with padded rows, at the size of the region.
    EXPECT_EQ(image.header.biSizeImage, BitmapRowBytes(w, 24) * ht);
    // The raw frame is cut to the region before it is handed on; its rectangle is bottom-up.
    const RawSeen &raw = host.raws[0];
    EXPECT_TRUE(raw.hasRect);
    // Bottom-up in the 48-row frame: top = 48 - (4 + 20) = 24 and bottom = 48 - 4 = 44, so the
    // rectangle is (8, 24, 32, 44).
    EXPECT_EQ(std::vector<int>({raw.rect.left, raw.rect.top, raw.rect.right, raw.rect.bottom}),
              std::vector<int>({x, kRoiHeight - (y + ht), x + w, kRoiHeight - y}));
    // The bytes are those of the region inside the full 64-wide frame 1.
    EXPECT_EQ(raw.bytes, FrameArea(1, kRoiWidth, x, y, w, ht));
}

TEST(Geometry, RegionSetWhileStreamingIsTakenByTheNextFrame)
{
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    camera->stream().put_RawOutput(true);
    Recorder host;
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
    // Set while frames flow; the stream is not restarted.
    ASSERT_EQ(Kestrio_put_Roi(HandleFromCamera(camera.get()), 0, 0, 16, 32), S_OK);
    // Waits until a delivered image has the new 16-pixel width.
    ASSERT_TRUE(host.WaitUntil([&] { return !host.images.empty() && host.images.back().header.biWidth == 16; }));
    ASSERT_EQ(camera->Stop(), S_OK);
    // Images delivered before the region came at the full 64-pixel width.
    EXPECT_EQ(host.images.front().header.biWidth, kRoiWidth);
    EXPECT_EQ(host.images.back().header.biHeight, 32);
}

TEST(Geometry, RegionInTriggerModeDoesNotWaitForATriggerThatNeverComes)
{
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    camera->stream().put_RawOutput(true);
    camera->fake().triggerMode = 1;
    Recorder host;
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    // The read thread has started and is waiting for a trigger.
    ASSERT_TRUE(host.WaitUntil([&] { return camera->fake().streamStarts.load() == 1; }));
    // No trigger yet: the read thread waits for one and takes the region with its frame.
    ASSERT_EQ(Kestrio_put_Roi(HandleFromCamera(camera.get()), 16, 16, 16, 16), S_OK);
    ASSERT_EQ(Kestrio_Trigger(HandleFromCamera(camera.get()), 1), S_OK);
    // Exactly one image, the triggered one, already at the region's size.
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() == 1; }));
    ASSERT_EQ(camera->Stop(), S_OK);
    EXPECT_EQ(host.images[0].header.biWidth, 16);
    EXPECT_EQ(host.images[0].header.biHeight, 16);
}

TEST(Geometry, ARegionSetBeforeStartIsProgrammedWithTheFirstFrame)
{
    const ModelRecord model = RoiModel();
    auto camera = OpenCameraOf<RoiCamera>(model);
    camera->stream().put_RawOutput(true);
    ASSERT_EQ(Kestrio_put_Roi(HandleFromCamera(camera.get()), 0, 0, 32, 16), S_OK);
    // Two runs check that the region is programmed again on each start, not only on the first.
    for (int run = 0; run < 2; run++) {
        Recorder host;
        ASSERT_EQ(StartPush(*camera, host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
        ASSERT_EQ(camera->Stop(), S_OK);
        EXPECT_EQ(host.images[0].header.biWidth, 32) << run;
        EXPECT_EQ(host.images[0].header.biHeight, 16) << run;
    }
}

// --- Output bit count ---------------------------------------------------------------------------

TEST(Geometry, FortyEightBitOutputSizesHeadersAndPulls)
{
    // A 12-bit model, so 48-bit RGB output can be turned on.
    const ModelRecord model = TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12);
    {
        TestCameraPtr camera(OpenTestCamera(model));
        camera->settings().setRgb48(true);
        Recorder host;
        ASSERT_EQ(StartPush(*camera, host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 1; }));
        ASSERT_EQ(camera->Stop(), S_OK);
        EXPECT_EQ(host.images[0].header.biBitCount, 48);
        // A 16 x 8 frame at 48 bits, with row padding given by BitmapRowBytes.
        EXPECT_EQ(host.images[0].header.biSizeImage, BitmapRowBytes(16, 48) * 8);
    }
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    camera->settings().setRgb48(true);
    Recorder host;
    ASSERT_EQ(StartPull(*camera, host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventStillImage) >= 1; }));
    // Sixteen guard bytes of 0xEE past the image show whether a pull writes beyond it.
    std::vector<uint8_t> buffer(BitmapRowBytes(16, 48) * 8 + 16, 0xEE);
    unsigned w = 0, ht = 0;
    // Pulling at 24 bits while the output is 48-bit is refused.
    EXPECT_EQ(Kestrio_PullImage(h, buffer.data(), 24, &w, &ht), E_INVALIDARG);
    EXPECT_EQ(Kestrio_PullImage(h, buffer.data(), 48, &w, &ht), S_OK);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(ht, 8u);
    EXPECT_EQ(Kestrio_PullStillImage(h, buffer.data(), 48, &w, &ht), S_OK);
    // The whole 48-bit image and nothing past it.
    EXPECT_EQ(buffer[BitmapRowBytes(16, 48) * 8], 0xEE);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

// --- Speed and mode -----------------------------------------------------------------------------

TEST(Geometry, SpeedWhileStoppedIsClampedAndStored)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    // The test model's top speed is 3.
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 3);
    struct Case {
        unsigned short put;
        unsigned short stored;
    } const kCases[] = {{0, 0}, {2, 2}, {3, 3}, {10, 3}, {0xFFFF, 3}};
    for (const Case &c : kCases) {
        EXPECT_EQ(Kestrio_put_Speed(h, c.put), S_OK) << c.put;
        unsigned short speed = 99;
        EXPECT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, c.stored);
        EXPECT_EQ(camera->fake().Speed(), c.stored);
    }
    EXPECT_EQ(Kestrio_get_Speed(h, nullptr), E_POINTER);
    // A speed the device could not set is no success.
    camera->fake().setSpeedSucceeds = false;
    EXPECT_EQ(Kestrio_put_Speed(h, 1), E_FAIL);
}

TEST(Geometry, SpeedWhileStreaming)
{
    // needsRestart tells the CMOS case, which is set live, from the CCD case, which reopens the
    // sensor and restarts the read thread. opens and streamStarts count each over the whole case,
    // and streaming says whether frames flow afterwards.
    struct Case {
        const char *name;
        bool needsRestart;
        unsigned short speed;
        bool setSucceeds;
        HRESULT hr;
        int opens;         // sensor openings in all
        int streamStarts;  // read threads started in all
        bool streaming;    // frames come afterwards
    } const kCases[] = {
        {"CMOS: set while the stream runs", false, 1, true, S_OK, 1, 1, true},
        {"CCD: the stream restarts", true, 1, true, S_OK, 2, 2, true},
        {"CCD: the same speed changes nothing", true, 3, true, S_OK, 1, 1, true},
        {"CCD: a failed speed ends the stream; Start works again", true, 1, false, E_FAIL, 1, 1, false},
        {"CMOS: a failed speed is reported", false, 1, false, E_FAIL, 1, 1, true},
    };
    const ModelRecord model = TestModel();
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        camera->stream().put_RawOutput(true);
        // The fake decides whether a speed change needs a restart.
        camera->fake().speedNeedsRestart = c.needsRestart;
        Recorder host;
        // Paused, with a snapshot waiting: a restart must keep it.
        ASSERT_EQ(StartPush(*camera, host, 1), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return camera->fake().streamStarts.load() == 1; }));
        // A snapshot requested while paused must survive any restart the speed change causes.
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        camera->fake().setSpeedSucceeds = c.setSucceeds;
        EXPECT_EQ(Kestrio_put_Speed(h, c.speed), c.hr);
        EXPECT_EQ(camera->fake().opens.load(), c.opens);
        // A restart shows as a second read-thread start; every other case stays at one.
        ASSERT_TRUE(host.WaitUntil([&] { return camera->fake().streamStarts.load() == c.streamStarts; }));
        EXPECT_EQ(camera->fake().Speed(), c.speed);
        // Resumes, so the waiting snapshot and later frames can come.
        EXPECT_EQ(Kestrio_Pause(h, 0), S_OK);
        if (c.streaming) {
            ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
            // The first image after resuming is the snapshot, even across a restart.
            EXPECT_EQ(host.Images()[0].isSnap, 1);
        } else {
            // The host hears of the end as of a lost stream: one null image, nothing after it.
            SleepMs(200);
            const std::vector<Delivery> images = host.Images();
            ASSERT_EQ(images.size(), 1u);
            EXPECT_TRUE(images[0].null);
            EXPECT_FALSE(camera->stream().started());
            EXPECT_EQ(Kestrio_Stop(h), S_OK);
            camera->fake().setSpeedSucceeds = true;
            // Once the speed can be set, the camera starts again after the failed restart.
            ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
            EXPECT_TRUE(host.WaitUntil([&] { return host.FramesLocked() >= 1; }));
        }
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_FALSE(camera->stream().started());
    }
}

TEST(Geometry, RestartFromInsideACallbackIsRefused)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    camera->fake().speedNeedsRestart = true;
    Recorder host;
    // Atomics because the callback runs on the delivery thread while the test thread reads them.
    std::atomic<HRESULT> result{S_OK};
    std::atomic<bool> ran{false};
    host.inCallback = [&] {
        // Needs a restart, which is refused from inside a callback.
        result = Kestrio_put_Speed(h, 1);
        ran = true;
    };
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return ran.load(); }));
    EXPECT_EQ(result.load(), E_UNEXPECTED);
    // The refusal leaves the sensor opened only once.
    EXPECT_EQ(camera->fake().opens.load(), 1);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST(Geometry, BinSkipMode)
{
    {
        const ModelRecord model = TestModel();
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        int mode = 0;
        // Without ModelFlagBinSkip, bin/skip mode is not implemented.
        EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_Mode(h, &mode), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_Mode(h, nullptr), E_NOTIMPL);  // the gate comes first
    }
    const ModelRecord model = TestModel(ModelFlagSensorCmos | ModelFlagBinSkip);
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    struct Case {
        int put;
        int stored;
    } const kCases[] = {{2, 1}, {0, 0}, {0, 0}, {5, 5}, {1, 5}};  // starts at 1
    for (const Case &c : kCases) {
        EXPECT_EQ(Kestrio_put_Mode(h, c.put), S_OK);
        int mode = -1;
        EXPECT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, c.stored) << c.put;
    }
    EXPECT_EQ(Kestrio_get_Mode(h, nullptr), E_POINTER);
}

// --- Stills at another resolution ---------------------------------------------------------------

TEST(Geometry, StillAtAnotherResolution)
{
    for (bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        const ModelRecord model = TestModel();
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        camera->stream().put_RawOutput(true);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);  // preview 8 x 4
        // Still index 0 is 16 x 8, larger than the 8 x 4 preview.
        ASSERT_EQ(camera->put_eStillSize(0), S_OK);
        Recorder host;
        ASSERT_EQ(pull ? StartPull(*camera, host) : StartPush(*camera, host), S_OK);
        // Waits for the first image in push mode or the first event in pull mode, so the stream is
        // running before the snapshot.
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() + host.events.size() >= 1; }));
        ASSERT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), S_OK);  // the still index: 16 x 8
        if (pull) {
            ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventStillImage) == 1; }));
            // The preview resumes: with the pool free again, more images come. (An event may
            // still announce an image the flush took, so the test pulls rather than counts.)
            ASSERT_EQ(Kestrio_Flush(h), S_OK);
            unsigned w = 0, ht = 0;
            // Polls until a preview image can be pulled again after the flush.
            ASSERT_TRUE(test::WaitFor([&] { return Kestrio_PullImage(h, nullptr, 24, &w, &ht) == S_OK; }));
            EXPECT_EQ(w, 8u);
            // The fake's grabs return to the 8-pixel preview width after the still.
            EXPECT_TRUE(test::WaitFor([&] { return camera->fake().lastGrabWidth.load() == 8u; }));  // preview again
            std::vector<uint8_t> still(16 * 8);
            ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &w, &ht), S_OK);
            EXPECT_EQ(w, 16u);
            EXPECT_EQ(ht, 8u);
        } else {
            ASSERT_TRUE(host.WaitUntil([&] {
                return !host.images.empty() && host.images.back().isSnap == 0 &&
                       std::any_of(host.images.begin(), host.images.end(), [](const Delivery &i) { return i.isSnap; });
            }));
        }
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const std::vector<std::string> calls = camera->fake().Calls();
        // The log must show the switch to still index 0 directly followed by the switch back to
        // preview index 1.
        const auto still = std::find(calls.begin(), calls.end(), "SwitchResolution still 0");
        ASSERT_NE(still, calls.end());
        ASSERT_NE(still + 1, calls.end());
        EXPECT_EQ(*(still + 1), "SwitchResolution 1");
        // Exactly one still grab for one snapshot.
        EXPECT_EQ(camera->fake().stillGrabs.load(), 1u);
        if (!pull) {
            for (const Delivery &image : host.images) {
                // In push mode every image has the size of its kind: 16 x 8 for the still, 8 x 4
                // for the preview.
                EXPECT_EQ(image.header.biWidth, image.isSnap ? 16 : 8);
                EXPECT_EQ(image.header.biHeight, image.isSnap ? 8 : 4);
            }
        }
    }
}

TEST(Geometry, StillsProcessedByTheEngineAndBackToBack)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    // The engine is rebuilt on each open, so preview and still are each processed at their own
    // size.
    camera->fake().rebuildEngineOnOpen = true;
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder host;
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    // Two snapshots back to back; each gets its own switch and its own return.
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] {
        return std::count_if(host.images.begin(), host.images.end(), [](const Delivery &i) { return i.isSnap; }) == 2;
    }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    for (const Delivery &image : host.images) {
        EXPECT_EQ(image.header.biBitCount, 24);
        // Each image, still or preview, is sized from its own width and height.
        EXPECT_EQ(image.header.biSizeImage, BitmapRowBytes(image.header.biWidth, 24) * image.header.biHeight);
        EXPECT_EQ(image.header.biWidth, image.isSnap ? 16 : 8);
    }
    // Two stills, two switches out to index 0 and two back to index 1.
    EXPECT_EQ(CountOf(camera->fake().Calls(), "SwitchResolution still 0"), 2u);
    EXPECT_EQ(CountOf(camera->fake().Calls(), "SwitchResolution 1"), 2u);
}

TEST(Geometry, AStillTheDeviceRendersIsDeliveredAsIs)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    // The device renders stills itself, so the camera should pass them on unchanged.
    camera->fake().rendersStills = true;
    camera->fake().rebuildEngineOnOpen = true;  // the preview is processed at its own size
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder host;
    ASSERT_EQ(StartPush(*camera, host), S_OK);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] {
        return std::any_of(host.images.begin(), host.images.end(), [](const Delivery &i) { return i.isSnap; });
    }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const auto still = std::find_if(host.images.begin(), host.images.end(), [](const Delivery &i) { return i.isSnap; });
    EXPECT_EQ(still->header.biWidth, 16);
    // The bytes are the device's rendered fill, not a processed grab.
    EXPECT_EQ(still->bytes, std::vector<uint8_t>(BitmapRowBytes(16, 24) * 8, 0x5A));
    // No resolution switch and no still grab take place.
    EXPECT_EQ(CountOf(camera->fake().Calls(), "SwitchResolution still 0"), 0u);
    EXPECT_EQ(camera->fake().stillGrabs.load(), 0u);
}

TEST(Geometry, AStillThatCannotBeReadEndsTheStreamWithAReport)
{
    // Each read failure maps to its own pull event and its own stream error: a read error gives
    // EventError and StreamErrorRead, a lost device gives EventDisconnected and
    // StreamErrorDeviceGone.
    struct Case {
        const char *name;
        int result;
        unsigned event;
        int streamError;
    } const kCases[] = {
        {"read error", FrameReadError, EventError, StreamErrorRead},
        {"device gone", FrameReadDeviceGone, EventDisconnected, StreamErrorDeviceGone},
    };
    for (const Case &c : kCases) {
        for (bool pull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pull ? " pull" : " push"));
            const ModelRecord model = TestModel();
            TestCameraPtr camera(OpenTestCamera(model));
            HKestrio h = HandleFromCamera(camera.get());
            camera->stream().put_RawOutput(true);
            camera->fake().stillGrabResult = c.result;
            // The preview at index 1 makes the still a separate grab at index 0.
            ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
            Recorder host;
            ASSERT_EQ(pull ? StartPull(*camera, host) : StartPush(*camera, host), S_OK);
            ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
            if (pull) {
                ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(c.event) == 1; }));
            } else {
                ASSERT_TRUE(host.WaitUntil([&] {
                    return std::any_of(host.images.begin(), host.images.end(), [](const Delivery &i) { return i.null; });
                }));
            }
            // The grab count is sampled and checked again 150 ms later; an unchanged count shows
            // the stream made no more reads.
            const uint32_t grabs = camera->fake().grabs;
            SleepMs(150);
            EXPECT_EQ(camera->fake().grabs.load(), grabs);  // the stream has ended
            EXPECT_EQ(camera->stream().get_StreamError(), c.streamError);
            EXPECT_EQ(Kestrio_Stop(h), S_OK);
            // One report, and no still.
            if (pull) {
                // Exactly one report across both event kinds.
                EXPECT_EQ(host.CountLocked(EventError) + host.CountLocked(EventDisconnected), 1u);
                EXPECT_EQ(host.CountLocked(EventStillImage), 0u);
            } else {
                EXPECT_EQ(std::count_if(host.images.begin(), host.images.end(), [](const Delivery &i) { return i.null; }),
                          1);
                EXPECT_TRUE(std::none_of(host.images.begin(), host.images.end(),
                                         [](const Delivery &i) { return i.isSnap != 0; }));
            }
        }
    }
}

TEST(Geometry, StopDuringAStillEndsItWithoutAReport)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    camera->fake().stillGrabResult = FrameReadTimeout;  // the still read never completes
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder host;
    ASSERT_EQ(StartPull(*camera, host), S_OK);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    // At least three still grab attempts show the read keeps retrying on timeout.
    ASSERT_TRUE(host.WaitUntil([&] { return camera->fake().stillGrabs.load() >= 3; }));
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    // Stopping ends the pending still without raising an error.
    EXPECT_EQ(host.CountLocked(EventError), 0u);
    // Reusable afterwards.
    camera->fake().stillGrabResult = 1;
    camera->stream().put_RawOutput(true);
    // The same host and camera are reused after the stop.
    ASSERT_EQ(StartPull(*camera, host), S_OK);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventStillImage) == 1; }));
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

}  // namespace geometry_test
}  // namespace kestrio
