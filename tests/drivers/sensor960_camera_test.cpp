// The 1.2 MP cameras on the 81,920-byte FX2 board through the exported functions: Hestrim01's
// row and constants, both resolutions streamed in pull and push mode with stills from the
// preview, its hardware region set and moved while a speed change lands between frames, a
// sensor that never answers, an unplug; Dervale09 streamed at each resolution with a still at the
// other.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "camera_fixture.h"
#include "drivers/registry.h"
#include "trigger_host.h"

namespace kestrio::test {
namespace sensor960_camera_test {

class Sensor960Camera : public SimCameraTest {
protected:
    CameraHandle OpenHestrim() { return OpenPresented(sim::MakeHestrim01(), "Fostrel01 ", 0x209); }
    CameraHandle OpenDervale() { return OpenPresented(sim::MakeDervale09(), "Dervale09", 0x01); }
};

TEST_F(Sensor960Camera, HestrimAnswersWithItsRowConstantsAndWithoutWhatItLacks)
{
    CameraHandle camera = OpenHestrim();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{180, 800000000, 85000}, {100, 600, 100}, {3.75f, 7.5f}, 830000});
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 800000001), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 800000000), S_OK);
    EXPECT_EQ(Kestrio_put_ExpoAGain(h, 601), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_HZ(h, 0), E_NOTIMPL);
    int hz = 0;
    EXPECT_EQ(Kestrio_get_HZ(h, &hz), E_NOTIMPL);
    EXPECT_EQ(Kestrio_put_Mode(h, 0), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 4);
    ASSERT_EQ(Kestrio_put_Speed(h, 9), S_OK);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 4);
    const int rates[][2] = {{0, 19}, {1, 38}, {5, 19}};
    for (const auto &r : rates)
        EXPECT_EQ(FrameRate(h, static_cast<unsigned>(r[0])), r[1]) << r[0];
    double matrix[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(CameraFromHandle(h)->get_ColorMatrix(matrix), S_OK);
    for (double value : matrix)
        EXPECT_EQ(value, 0.0);
}

TEST_F(Sensor960Camera, HestrimStreamsEachResolutionInPullAndPushModeAndEndsOnUnplug)
{
    CameraHandle camera = OpenHestrim();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithPreviewStill(h, 1);
    StreamWithPreviewStill(h, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 640, 480);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Sensor960Camera, HestrimRegionIsSetMovedAndClearedWhileStreamingWithASpeedChange)
{
    CameraHandle camera = OpenHestrim();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ASSERT_TRUE(WaitForFrames(host, 1, 640, 480));

    const struct {
        unsigned x, y, width, height;
        int speed;  // -1: unchanged
    } regions[] = {{100, 100, 64, 32, -1}, {200, 150, 96, 48, 0}, {0, 0, 0, 0, 3}};
    for (const auto &r : regions) {
        if (r.speed >= 0) {
            ASSERT_EQ(Kestrio_put_Speed(h, static_cast<unsigned short>(r.speed)), S_OK);
        }
        ASSERT_EQ(Kestrio_put_Roi(h, r.x, r.y, r.width, r.height), S_OK);
        const int width = r.width != 0 ? static_cast<int>(r.width) : 640;
        const int height = r.height != 0 ? static_cast<int>(r.height) : 480;
        EXPECT_TRUE(WaitForFrames(host, 2, width, height)) << width << " x " << height;
    }
    // The sensor was told the last window and speed 3's clock.
    const auto registers = camera_->sensorRegisters();
    EXPECT_EQ(registers.at(0x3008), 1281);
    EXPECT_EQ(registers.at(0x302A), 5);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // Every frame pushed had the size of a region or the whole resolution: none was cut short.
    for (const Delivery &d : host.Images()) {
        ASSERT_FALSE(d.null);
        EXPECT_GE(d.bytes.size(), size_t(d.header.biWidth) * size_t(d.header.biHeight));
    }
}

TEST_F(Sensor960Camera, ASensorThatNeverAnswersFailsTheStartWithTheDeviceReleased)
{
    for (bool hestrim : {true, false}) {
        CameraHandle camera = hestrim ? OpenHestrim() : OpenDervale();
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        camera_->failRequest(wire::kSensorRead, -EPIPE, 5);
        Recorder events;
        {
            ClockSpeedScope fast(100);
            EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_FAIL) << hestrim;
        }
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped) << hestrim;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK) << hestrim;
        EXPECT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; })) << hestrim;
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
}

TEST_F(Sensor960Camera, DervaleStreamsEachResolutionWithAStillAtTheOtherAndEndsOnUnplug)
{
    CameraHandle camera = OpenDervale();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{400, 2000000, 85000}, {100, 300, 100}, {3.75f, 7.5f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 5);
    ASSERT_EQ(Kestrio_put_Speed(h, 9), S_OK);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 5);
    EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
    const int rates[][2] = {{0, 30}, {1, 60}, {2, 30}};
    for (const auto &r : rates)
        EXPECT_EQ(FrameRate(h, static_cast<unsigned>(r[0])), r[1]) << r[0];

    StreamWithStill(h, 0, 1);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 640, 480);
    ExpectUnplugEndsThePullStream(h, 0);
}

// --- The 12-bit models ----------------------------------------------------------------------------

struct TwelveRow {
    const char *name;
    uint32_t flags;
    uint16_t productId;
    bool mono;
};
constexpr TwelveRow kTwelveRows[] = {
    {"Fostrel01 ", 0x2209, ids::kHestrim02, false},
    {"Hestrim03", 0x2219, ids::kHestrim03, true},
    {"Fostrel02", 0x2219, ids::kHestrim05, true},
    {"Vastri01", 0x2209, ids::kVastri01, false},
};

// Frames of the simulated board the repaired dead pixels aside: the frame whose samples a raw
// 16-bit image holds, or -1. Every sample must lie within 12 bits.
int64_t TwelveBitFrameOf(const Delivery &d, uint32_t lastFrame)
{
    constexpr uint32_t kRepaired = 8;
    const uint32_t samples = static_cast<uint32_t>(d.header.biWidth) * static_cast<uint32_t>(d.header.biHeight);
    if (d.header.biBitCount != 16 || samples < 64 || d.bytes.size() != size_t{samples} * 2)
        return -1;
    const auto sampleAt = [&](uint32_t p) { return static_cast<uint16_t>(d.bytes[2 * p] | d.bytes[2 * p + 1] << 8); };
    for (uint32_t p = 0; p < samples; p++)
        if (sampleAt(p) > 0x0FFF)
            return -1;
    for (uint32_t frame = 0; frame <= lastFrame; frame++) {
        uint32_t differ = 0;
        for (uint32_t p = 0; p < samples && differ <= kRepaired; p++)
            differ += sampleAt(p) != sim::SimController::FrameSample(frame, p, 12) ? 1 : 0;
        if (differ <= kRepaired)
            return frame;
    }
    return -1;
}

// The wIndex of the last sample-width request the board took (1: two-byte samples), or -1.
int LastSampleWidth(const sim::SimController &camera)
{
    int width = -1;
    for (const sim::RequestRecord &r : camera.requests())
        if (!r.in && r.request == sim::SimController::kSampleWidthRequest && r.result >= 0)
            width = r.index;
    return width;
}

TEST_F(Sensor960Camera, TwelveBitRowsAnswerWithTheirConstants)
{
    for (const TwelveRow &row : kTwelveRows) {
        SCOPED_TRACE(row.name);
        CameraHandle camera = OpenPresented(sim::MakeHestrim12Bit(row.productId), row.name, row.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{180, 800000000, 85000}, {100, 1000, 100}, {3.75f, 7.5f}, 830000});
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, 1001), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoAGain(h, 1000), S_OK);
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_put_HZ(h, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
        EXPECT_EQ(Kestrio_get_MonoMode(h), row.mono ? S_OK : S_FALSE);
        // A mono camera has no white balance to arm; a colour one only while streaming.
        EXPECT_EQ(Kestrio_AwbInit(h, nullptr, nullptr), row.mono ? E_NOTIMPL : E_UNEXPECTED);
        for (int depth : {0, 1}) {
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, depth), S_OK);
            unsigned fourcc = 0, bits = 0;
            ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
            EXPECT_EQ(bits, depth != 0 ? 12u : 8u);
            if (row.mono)
                EXPECT_EQ(fourcc, 0x59595959u);
            else
                EXPECT_NE(fourcc, 0x59595959u);
        }
        const int rates[][2] = {{0, 19}, {1, 38}, {2, 19}};
        for (const auto &r : rates)
            EXPECT_EQ(FrameRate(h, static_cast<unsigned>(r[0])), r[1]) << r[0];
    }
}

TEST_F(Sensor960Camera, TwelveBitRawFramesAreTheBoardsSamplesAtEachResolution)
{
    // The colour and a mono row, one resolution each (Hestrim05 streams 12-bit windows below).
    const struct {
        const TwelveRow &row;
        unsigned index;
    } cases[] = {{kTwelveRows[0], 0}, {kTwelveRows[1], 1}};
    for (const auto &c : cases) {
        const TwelveRow &row = c.row;
        SCOPED_TRACE(row.name);
        CameraHandle camera = OpenPresented(sim::MakeHestrim12Bit(row.productId), row.name, row.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        for (unsigned index : {c.index}) {
            SCOPED_TRACE(index);
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            Recorder host;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
            ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            const int width = index == 0 ? 1280 : 640, height = index == 0 ? 960 : 480;
            for (const Delivery &d : host.Images()) {
                ASSERT_FALSE(d.null);
                EXPECT_EQ(d.header.biWidth, width);
                EXPECT_EQ(d.header.biHeight, height);
                EXPECT_GE(TwelveBitFrameOf(d, camera_->frameNumber()), 0);
            }
        }
        // The board was told 12-bit samples at each stream start.
        bool twelve = false;
        for (const sim::RequestRecord &r : camera_->requests())
            if (!r.in && r.request == sim::SimController::kSampleWidthRequest)
                twelve = r.index == 1;
        EXPECT_TRUE(twelve);
    }
}

TEST_F(Sensor960Camera, TwelveBitRegionWhileStreamingThenEightBitsAgainInPullModeAndUnplug)
{
    const TwelveRow &row = kTwelveRows[2];
    CameraHandle camera = OpenPresented(sim::MakeHestrim12Bit(row.productId), row.name, row.flags);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    {
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(WaitForFrames(host, 1, 1280, 960));
        ASSERT_EQ(Kestrio_put_Roi(h, 100, 100, 128, 64), S_OK);
        EXPECT_TRUE(WaitForFrames(host, 2, 128, 64));
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
        EXPECT_TRUE(WaitForFrames(host, 1, 1280, 960));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        for (const Delivery &d : host.Images()) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biBitCount, 16);
            EXPECT_EQ(d.bytes.size(), size_t(d.header.biWidth) * size_t(d.header.biHeight) * 2);
        }
    }
    EXPECT_EQ(camera_->sensorRegisters().at(0x302A), 16);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
    StreamWithPreviewStill(h, 1);
    EXPECT_NE(camera_->sensorRegisters().at(0x302A), 16);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Sensor960Camera, EveryTwelveBitRowPushesTwelveBitAndPullsEightBitImagesAtEachResolution)
{
    // The every-row test pushes at 8 bits and pulls at 12; here the other two, on every row.
    const TwelveRow rows[] = {
        kTwelveRows[0],
        kTwelveRows[1],
        kTwelveRows[2],
        {"Fostrel01 ", 0x282209, ids::kHestrim06, false},
        {"Hestrim03", 0x282219, ids::kHestrim07, true},
        {"Fostrel02", 0x282219, ids::kHestrim08, true},
    };
    // The sensors' bring-up and stream-start pauses run faster; the frames' deadline is minutes.
    ClockSpeedScope fast(20);
    for (const TwelveRow &row : rows) {
        SCOPED_TRACE(row.productId);
        CameraHandle camera = OpenPresented(sim::MakeHestrim12Bit(row.productId), row.name, row.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        for (unsigned index : {0u, 1u}) {
            SCOPED_TRACE(index);
            const unsigned width = index == 0 ? 1280 : 640, height = index == 0 ? 960 : 480;
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
            ExpectPushModeImages(h, static_cast<int>(width), static_cast<int>(height));
            EXPECT_EQ(LastSampleWidth(*camera_), 1);
            ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 0), S_OK);
            ExpectPullModeImage(h, width, height);
            EXPECT_EQ(LastSampleWidth(*camera_), 0);
        }
    }
}

// The exposure callback that the later board's trigger gives on the triggering thread (the board
// restarts the sensor for each trigger) stops the camera, the trigger made as soon as the stream
// has started, while the read thread's first step may still wait to talk to the board: the Stop
// and the trigger both return S_OK and the camera is stopped. Before, the notice came while the
// trigger held the device's requests, which the read thread waited for, and the Stop waited for
// the read thread: both hung.
TEST_F(Sensor960Camera, AnExposureCallbackInsideATriggerMayStopTheCamera)
{
    CameraHandle camera = OpenPresented(sim::MakeHestrim12Bit(ids::kHestrim07), "Hestrim03", 0x282219);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    struct Inside {
        HKestrio h;
        std::thread::id triggering = std::this_thread::get_id();
        std::atomic<bool> armed{false};
        std::atomic<HRESULT> stopped{S_FALSE};
    } inside{h};
    // Armed after the start, whose own notices come on this thread too.
    ASSERT_EQ(Kestrio_put_ExpoCallback(
                  h,
                  [](void *ctx) {
                      auto *in = static_cast<Inside *>(ctx);
                      if (std::this_thread::get_id() == in->triggering && in->armed.exchange(false))
                          in->stopped = Kestrio_Stop(in->h);
                  },
                  &inside),
              S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    inside.armed = true;
    {
        const Watchdog watchdog("a trigger whose exposure callback stops the camera");
        EXPECT_EQ(Kestrio_Trigger(h, 1), S_OK);
    }
    EXPECT_FALSE(inside.armed.load());
    EXPECT_EQ(inside.stopped.load(), S_OK);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // stopped
}

TEST_F(Sensor960Camera, LaterBoardDeliversOneFramePerTriggerAndRunsFreeAgainAfterTriggerMode)
{
    // The later board shows its twin's name with the trigger flags.
    CameraHandle camera = OpenPresented(sim::MakeHestrim12Bit(ids::kHestrim07), "Hestrim03", 0x282219);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kestrio_Trigger(h, 2), E_INVALIDARG);
    EXPECT_EQ(Kestrio_Trigger(h, 0xFFFF), E_INVALIDARG);
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), E_NOTIMPL);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    const auto images = [&] { return host.Images().size(); };
    // No trigger, no frame.
    SleepMs(600);
    EXPECT_EQ(images(), 0u);
    EXPECT_TRUE(camera_->framesThroughGate().empty());
    for (size_t n = 1; n <= 2; n++) {
        ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= n; })) << n;
        // One frame each: the gate is held behind it, so the board sent no second one.
        SleepMs(300);
        EXPECT_EQ(images(), n);
        EXPECT_FALSE(camera_->frameGateOpen());
        EXPECT_EQ(camera_->framesThroughGate(), std::vector<uint32_t>(n, 1));
    }
    // Count 0 only holds the gate.
    EXPECT_EQ(Kestrio_Trigger(h, 0), S_OK);
    SleepMs(300);
    EXPECT_EQ(images(), 2u);
    EXPECT_EQ(camera_->framesThroughGate(), (std::vector<uint32_t>{1, 1}));
    // Video mode: frames run freely again, through one opening of the gate.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.images.size() >= 5; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const std::vector<uint32_t> gate = camera_->framesThroughGate();
    ASSERT_EQ(gate.size(), 3u);
    EXPECT_GE(gate[2], 3u);
    for (const Delivery &d : host.Images()) {
        ASSERT_FALSE(d.null);
        EXPECT_EQ(d.header.biWidth, 640);
        EXPECT_EQ(d.header.biHeight, 480);
    }
}

// --- The later board's trigger ---------------------------------------------------------------

// What a host does with a frame-gate camera in trigger mode, started with its host; each trigger
// it makes goes through the host, which keeps the answer.
struct GateCase {
    const char *name;
    uint16_t productId;
    void (*run)(HKestrio h, TriggeringHost &host, sim::SimController &camera);
};

// A trigger's answer while the one before may still await its frame: refused then, else taken.
bool TakenOrArmed(HRESULT hr)
{
    return hr == S_OK || hr == E_UNEXPECTED;
}

// The stream started in trigger mode.
void StartTriggered(HKestrio h, TriggeringHost &host)
{
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    ASSERT_EQ(host.Start(), S_OK);
}

// A trigger at once: the read thread's first step, which waits and then sets the gate for the
// mode, comes after it.
void TriggerAtOnceAfterTheStart(HKestrio h, TriggeringHost &host, sim::SimController &)
{
    ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
    host.Trigger();
}

const GateCase kGateCases[] = {
    {"AtOnceAfterTheStart_Hestrim06", ids::kHestrim06, TriggerAtOnceAfterTheStart},
    {"AtOnceAfterTheStart_Hestrim07", ids::kHestrim07, TriggerAtOnceAfterTheStart},
    {"AtOnceAfterTheStart_Hestrim08", ids::kHestrim08, TriggerAtOnceAfterTheStart},
    // The first is made while the first step still waits; the second before its image, or just
    // after it.
    {"TwoAtOnce200msAfterTheStart", ids::kHestrim07,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         SleepMs(200);
         EXPECT_EQ(host.Trigger(), S_OK);
         EXPECT_TRUE(TakenOrArmed(host.Trigger()));
     }},
    // The switch restarts the stream threads, whose first step comes after the trigger.
    {"AtOnceAfterTheSwitchIntoTriggerModeWhileStreaming", ids::kHestrim06,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_EQ(host.Start(), S_OK);
         ASSERT_TRUE(host.WaitForImages(1));
         ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
         host.ForgetImages();
         host.Trigger();
     }},
    // The depth changes while the first trigger's frame is awaited: the read thread's step for it
    // comes after the frame, beside the second trigger.
    {"ADepthChangeBetweenTwoTriggers", ids::kHestrim07,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         EXPECT_EQ(host.Trigger(), S_OK);
         ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
         ASSERT_TRUE(host.WaitForImages(1));
         EXPECT_EQ(host.Trigger(), S_OK);
     }},
    // The notice of the first trigger's own reprogramming, on the triggering thread.
    {"FromTheFirstTriggersExposureNotice", ids::kHestrim06,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         host.TriggerFromNextNoticeHere();
         EXPECT_EQ(host.Trigger(), S_OK);
         EXPECT_TRUE(host.NoticeTriggered());
         // Refused while the first is armed, taken once its frame has come.
         const std::vector<HRESULT> answers = host.Answers();
         ASSERT_EQ(answers.size(), 2u);
         EXPECT_TRUE(TakenOrArmed(answers[0]));
     }},
    // The image's callback triggers, and that trigger's notice, on the stream's thread, again.
    {"FromTheDataCallbackWhoseNoticeTriggersAgain", ids::kHestrim08,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         host.TriggerFromNextImage();
         EXPECT_EQ(host.Trigger(), S_OK);
         ASSERT_TRUE(host.WaitForImages(2));
         EXPECT_TRUE(host.ImageTriggered());
         EXPECT_TRUE(host.NoticeTriggered());
         const std::vector<HRESULT> answers = host.Answers();
         ASSERT_EQ(answers.size(), 3u);
         EXPECT_EQ(answers[0], S_OK);
         EXPECT_TRUE(TakenOrArmed(answers[1]));
         EXPECT_EQ(answers[2], S_OK);
     }},
    // The start's first exposure notice, on the starting thread: before the sensor has opened.
    {"FromTheStartsExposureNotice", ids::kHestrim07,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
         host.TriggerFromNextNoticeHere();
         ASSERT_EQ(host.Start(), S_OK);
         EXPECT_TRUE(host.NoticeTriggered());
         EXPECT_EQ(host.Answers(), std::vector<HRESULT>{S_OK});
     }},
    // The trigger's own notice throws: the trigger answers for itself, and its frame comes.
    {"ANoticeThatThrowsInsideTheTrigger", ids::kHestrim06,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         host.ThrowFromNextNoticeHere();
         EXPECT_EQ(host.Trigger(), S_OK);
     }},
    // Trigger(0) cancels a trigger whose frame is being read; that frame ends after the next
    // trigger was taken, whose own frame still comes.
    {"CancelledWhileItsFrameIsReadThenAnotherAtOnce", ids::kHestrim07,
     [](HKestrio h, TriggeringHost &host, sim::SimController &camera) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         camera.holdAfter(1);
         EXPECT_EQ(host.Trigger(), S_OK);
         ASSERT_TRUE(camera.waitUntilHeld(60000));
         EXPECT_EQ(Kestrio_Trigger(h, 0), S_OK);
         camera.resume();
         EXPECT_EQ(host.Trigger(), S_OK);
     }},
    // Past 89 s the sensor's clock switches, which stops it; the armed trigger's frame still comes.
    {"AnExposureAcrossTheLongExposureThresholdWhileArmed", ids::kHestrim08,
     [](HKestrio h, TriggeringHost &host, sim::SimController &) {
         ASSERT_NO_FATAL_FAILURE(StartTriggered(h, host));
         EXPECT_EQ(host.Trigger(), S_OK);
         ASSERT_EQ(Kestrio_put_ExpoTime(h, 100000000), S_OK);
     }},
};

struct GateRow {
    const GateCase *gateCase;
    bool pull;
};

std::vector<GateRow> GateRows()
{
    std::vector<GateRow> rows;
    for (const GateCase &c : kGateCases)
        for (bool pull : {false, true})
            rows.push_back({&c, pull});
    return rows;
}

class FrameGateTrigger : public SimCameraTest, public ::testing::WithParamInterface<GateRow> {};

// Each trigger answered S_OK gives one image, whatever the host does around it, and the board is
// never left armed: a trigger a second later is taken and gives its image. Nothing hangs.
TEST_P(FrameGateTrigger, EachAcceptedTriggerGivesOneImageAndTheNextIsTaken)
{
    const GateCase &c = *GetParam().gateCase;
    // The board's pauses (300 ms a trigger) and the case's own run five times faster; a triggered
    // frame has no deadline.
    ClockSpeedScope fast(5);
    const ModelTableRow *row = LibraryModelTable().FindByProductId(c.productId);
    ASSERT_NE(row, nullptr);
    const auto board = sim::MakeHestrim12Bit(c.productId);
    CameraHandle camera = OpenPresented(board, row->model->name, row->model->flags);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    TriggeringHost host(h, GetParam().pull);
    StopStreamOnExit stop{h};
    {
        const Watchdog watchdog(c.name);
        ASSERT_NO_FATAL_FAILURE(c.run(h, host, *board));
    }
    EXPECT_GE(host.Accepted(), 1);
    // The gate is held behind each frame: no image comes that no trigger let through.
    host.ExpectAnImageForEachAcceptedTrigger(400);
    SleepMs(1000);
    {
        const Watchdog watchdog("the trigger a second later");
        EXPECT_EQ(host.Trigger(), S_OK);
    }
    host.ExpectAnImageForEachAcceptedTrigger(0);
    const Watchdog watchdog("the stop");
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameGateTrigger, ::testing::ValuesIn(GateRows()),
                         [](const ::testing::TestParamInfo<GateRow> &info) {
                             return std::string(info.param.gateCase->name) + (info.param.pull ? "_Pull" : "_Push");
                         });

}  // namespace sensor960_camera_test
}  // namespace kestrio::test
