// The camera object over the streaming core, driven through the exported C functions with a
// handle made from the object, as a host drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/streaming_camera.h"
#include "fake_stream_device.h"
#include "test_host.h"

namespace kestrio {
namespace streaming_camera_test {

using test::FakeStreamDevice;
using test::WaitFor;

// A 32-bit row is 11 * 4 = 44 bytes, already a multiple of 4.
constexpr unsigned kWidth = 11;  // odd: 24-bit rows are padded, 32-bit rows are not
constexpr unsigned kHeight = 5;

// One preview resolution of kWidth x kHeight with the CMOS flag; every other field stays zero.
ModelRecord MakeModel()
{
    ModelRecord model{};
    model.name = "Test camera";
    model.flags = ModelFlagSensorCmos;
    model.previewCount = 1;
    model.resolution[0] = {kWidth, kHeight};
    return model;
}
// Static storage keeps the address handed to every camera valid for the whole run.
const ModelRecord kModel = MakeModel();

// The device's counters outlive it: Close destroys the device with the camera.
struct DeviceLog {
    // Atomic because destruction can happen on a library thread while the test thread polls
    // destroyed.
    std::atomic<int> opens{0}, stops{0}, destroyed{0};
};

// Counts into a log owned by the test. OpenCamera still goes to the fake so frames flow, while
// StopCamera only counts.
class LoggedDevice : public FakeStreamDevice {
public:
    explicit LoggedDevice(DeviceLog &log) : FakeStreamDevice(kWidth, kHeight), log_(log) {}
    ~LoggedDevice() override { log_.destroyed++; }
    bool OpenCamera(unsigned index) override
    {
        log_.opens++;
        return FakeStreamDevice::OpenCamera(index);
    }
    void StopCamera() override { log_.stops++; }

private:
    // A reference, so the log must outlive the device; each test declares it before making the
    // camera.
    DeviceLog &log_;
};

// State shared between the test thread and the camera's callback thread, for both push and pull
// callbacks.
struct Host {
    std::mutex lock;
    // Appended on the callback thread under lock; the tests read it only after Stop has returned.
    std::vector<BITMAPINFOHEADER> headers;
    std::atomic<int> images{0};
    std::atomic<int> callbacks{0};
    // Starts at S_OK, so a refusal from Stop inside the callback shows as a change.
    std::atomic<HRESULT> stopInCallback{S_OK};
    std::atomic<bool> closeInCallback{false};
    // Armed by the test; exchange(false) makes only one callback run Stop and Close, however many
    // follow.
    std::atomic<bool> stopInside{false};
    // What the callback saw right after its Close returned.
    std::atomic<int> destroyedAtClose{-1};
    std::atomic<int> callbacksAtClose{-1};
    // Dereferenced only once stopInside is armed, so only that test sets them.
    StreamingCamera *camera = nullptr;
    const DeviceLog *log = nullptr;

    // Push callback: a header is kept only when both image and header are given, but every call
    // counts through Inside.
    static void OnData(const void *image, const BITMAPINFOHEADER *header, int, void *ctx)
    {
        auto *host = static_cast<Host *>(ctx);
        if (image != nullptr && header != nullptr) {
            std::lock_guard<std::mutex> guard(host->lock);
            host->headers.push_back(*header);
        }
        host->Inside();
    }
    // Pull callback: only EventImage raises images, while every event counts as a callback.
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<Host *>(ctx);
        if (event == EventImage)
            host->images++;
        host->Inside();
    }
    void Inside()
    {
        callbacks++;
        if (stopInside.exchange(false)) {
            // Called on the camera's own thread, so E_UNEXPECTED is expected here.
            stopInCallback = camera->Stop();
            // Close goes through, but the camera is freed only once this callback has returned.
            Kestrio_Close(HandleFromCamera(camera));
            // Expected 0: the device must still exist right after Close returns inside the
            // callback.
            destroyedAtClose = log->destroyed.load();
            callbacksAtClose = callbacks.load();
            closeInCallback = true;
        }
    }
};

// The model's final class adds only the two ranges.
class PlainCamera : public StreamingCamera {
public:
    using StreamingCamera::StreamingCamera;
    // Returns S_OK without writing any of the outputs.
    HRESULT get_ExpTimeRange(unsigned *, unsigned *, unsigned *) override { return S_OK; }
    HRESULT get_ExpoAGainRange(unsigned short *, unsigned short *, unsigned short *) override { return S_OK; }
};

// The arrays are static because the tables point into them after this returns. frameBytes is 11 *
// 5 = 55, one byte per pixel.
CameraTables PlainTables()
{
    static const ResolutionRow rows[1] = {{kWidth, kHeight, 1, 1}};
    static const int rates[1] = {30};
    CameraTables tables;
    tables.resolutions = rows;
    tables.previewCount = 1;
    tables.maxFrameRates = rates;
    tables.frameBytes = kWidth * kHeight;
    return tables;
}

// The camera is freed only by Close, which also destroys the device, counted in log.destroyed.
StreamingCamera *MakeCamera(DeviceLog &log)
{
    return new PlainCamera(&kModel, PlainTables(), std::make_unique<LoggedDevice>(log));
}

TEST(StreamingCamera, PushModeThroughTheExports)
{
    DeviceLog log;
    Host host;
    StreamingCamera *camera = MakeCamera(log);
    HKestrio h = HandleFromCamera(camera);
    ASSERT_EQ(Kestrio_StartPushMode(h, Host::OnData, &host), S_OK);
    // Three callbacks at least, so several headers are checked.
    ASSERT_TRUE(WaitFor([&] { return host.callbacks.load() >= 3; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // No lock needed: Stop has returned, so no callback is still appending.
    for (const BITMAPINFOHEADER &header : host.headers) {
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, int32_t(kWidth));
        EXPECT_EQ(header.biHeight, int32_t(kHeight));
        EXPECT_EQ(header.biBitCount, 24);
        // 36 * 5 = 180 bytes for the whole image.
        EXPECT_EQ(header.biSizeImage, 36u * kHeight);  // 11 * 3 = 33, padded to 36
    }
    EXPECT_EQ(log.opens.load(), 1);
    EXPECT_EQ(log.stops.load(), 1);
    Kestrio_Close(h);
    EXPECT_EQ(log.destroyed.load(), 1);
}

TEST(StreamingCamera, PullAt32BitsWritesUnpaddedRows)
{
    DeviceLog log;
    Host host;
    StreamingCamera *camera = MakeCamera(log);
    HKestrio h = HandleFromCamera(camera);
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Host::OnEvent, &host), S_OK);
    ASSERT_TRUE(WaitFor([&] { return host.images.load() >= 1; }));
    // Exactly the size a 32-bit image needs: a padded row would overrun it (AddressSanitizer).
    auto buffer = std::make_unique<uint8_t[]>(4 * kWidth * kHeight);
    unsigned width = 0, height = 0;
    EXPECT_EQ(Kestrio_PullImage(h, buffer.get(), 32, &width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    for (unsigned i = 0; i < kWidth * kHeight; i++)
        EXPECT_EQ(buffer[4 * i + 3], 0) << i;
    EXPECT_EQ(Kestrio_Flush(h), S_OK);
    Kestrio_Close(h);  // streaming: Close stops first
    EXPECT_EQ(log.stops.load(), 1);
    EXPECT_EQ(log.destroyed.load(), 1);
}

// Stop would join the thread it runs on: refused. Close goes through all the same, finished by
// the library once the callback has returned, with no callback after it.
TEST(StreamingCamera, StopInsideACallbackIsRefusedAndCloseFinishesAfterIt)
{
    // Both modes run the same checks; StartThroughExports picks the export for the mode.
    for (bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull" : "push");
        DeviceLog log;
        Host host;
        host.camera = MakeCamera(log);
        host.log = &log;
        HKestrio h = HandleFromCamera(host.camera);
        host.stopInside = true;
        ASSERT_EQ(test::StartThroughExports(h, host, pull), S_OK);
        // Polls for destruction because it happens after the callback returns, off the test
        // thread.
        ASSERT_TRUE(WaitFor([&] { return log.destroyed.load() == 1; }));
        EXPECT_TRUE(host.closeInCallback.load());
        EXPECT_EQ(host.stopInCallback.load(), E_UNEXPECTED);
        EXPECT_EQ(host.destroyedAtClose.load(), 0);
        // One stop still reaches the device: Close's own, since the Stop inside the callback was
        // refused.
        EXPECT_EQ(log.stops.load(), 1);
        // No callback ran after Close returned.
        EXPECT_EQ(host.callbacks.load(), host.callbacksAtClose.load());
    }
}

TEST(StreamingCamera, RepeatedStartStopThroughTheExports)
{
    DeviceLog log;
    test::Recorder host;
    StreamingCamera *camera = MakeCamera(log);
    HKestrio h = HandleFromCamera(camera);
    std::vector<int64_t> stopMs;  // the camera object's test bounds them
    ASSERT_NO_FATAL_FAILURE(test::StartStopCycles(
        host, 200, [&](bool pull) { return test::StartThroughExports(h, host, pull); },
        [&] { return Kestrio_Stop(h); }, [](int) { return false; }, stopMs));
    // Each of the 200 cycles opens the device once and stops it once.
    EXPECT_EQ(log.opens.load(), 200);
    EXPECT_EQ(log.stops.load(), 200);
    Kestrio_Close(h);
}

TEST(StreamingCamera, QueryInterfaceAndFixedReferenceCount)
{
    DeviceLog log;
    StreamingCamera *camera = MakeCamera(log);
    void *part = nullptr;
    // IKestrio and IUnknown both give the handle pointer itself.
    EXPECT_EQ(camera->QueryInterface(IID_IKestrio, &part), S_OK);
    EXPECT_EQ(part, static_cast<void *>(HandleFromCamera(camera)));
    EXPECT_EQ(camera->QueryInterface(IID_IUnknown, &part), S_OK);
    EXPECT_EQ(part, static_cast<void *>(HandleFromCamera(camera)));
    EXPECT_EQ(camera->QueryInterface(IID_IDfc, &part), S_OK);
    EXPECT_EQ(part, static_cast<void *>(static_cast<IDfc *>(camera)));
    // IDfc gives a different subobject than the handle.
    EXPECT_NE(part, static_cast<void *>(HandleFromCamera(camera)));
    const IID unknown{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // Non-null first, so the check below shows a failed query clears the output.
    part = camera;
    EXPECT_EQ(camera->QueryInterface(unknown, &part), E_NOINTERFACE);
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(camera->QueryInterface(IID_IKestrio, nullptr), E_POINTER);
    // AddRef and Release both return 2: the count stays fixed and Release frees nothing, so only
    // Close destroys the camera.
    EXPECT_EQ(camera->AddRef(), 2u);
    EXPECT_EQ(camera->Release(), 2u);
    camera->Close();
    EXPECT_EQ(log.destroyed.load(), 1);
}

}  // namespace streaming_camera_test
}  // namespace kestrio
