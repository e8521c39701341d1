// The simulated Sony-sensor models behind a board FPGA through the exported functions: Pavrel04
// on both rows under their display names with its constants, a pulled preview with a still from
// it, raw frames switching from 8 to 12 bits while streaming, 12-bit push frames on the USB2
// port, a board that never identifies, and an unplug mid-stream; Qestra01 on both rows with its
// constants and exposures to 1000 s, both resolutions at both depths, and n frames for each
// Trigger(n) in its software-trigger mode; the Rovask cameras on both rows with their constants,
// their fan through the option and through a parameter group while streaming, both depths, and
// n frames for each Trigger(n) as Qestra01's rows; Rovask04 on both rows with its constants and
// 14-bit frames, and its hardware region while streaming (frames of exactly the region, at
// least 376 x 320 read).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "camera/interfaces.h"
#include "camera/streaming_camera.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace sony_fpga_camera_test {

constexpr unsigned kBggr = 'B' | 'G' << 8 | 'G' << 16 | 'R' << 24;
constexpr unsigned kGrbg = 'G' | 'R' << 8 | 'B' << 16 | 'G' << 24;
constexpr unsigned kGrey = 0x59595959;
constexpr unsigned kRggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;

class SonyFpgaCamera : public SimCameraTest {
protected:
    CameraHandle OpenQ(bool usb2Port)
    {
        return OpenPresented(sim::MakeQestra01(usb2Port), usb2Port ? "Qestra01(USB2.0)" : "Qestra01",
                             usb2Port ? 0x82101 : 0x82041);
    }
    // Rovask01 (one) or Rovask02.
    CameraHandle OpenR(bool one, bool usb2Port)
    {
        return OpenPresented(one ? sim::MakeRovask01(usb2Port) : sim::MakeRovask02(usb2Port),
                             usb2Port ? "Istrel01   (USB2.0)" : one ? "Rovask01" : "Rovask02",
                             usb2Port ? 0x92301 : 0x92241);
    }
    CameraHandle Open03(bool usb2Port)
    {
        return OpenPresented(sim::MakeRovask03(usb2Port), usb2Port ? "Rovask03(USB2.0)" : "Rovask03",
                             usb2Port ? 0x92311 : 0x92251);
    }
    CameraHandle OpenRovask04(bool usb2Port)
    {
        return OpenPresented(sim::MakeRovask04(usb2Port), usb2Port ? "Rovask04(USB2.0)" : "Rovask04",
                             usb2Port ? 0x94309 : 0x94249);
    }
    // Rovask01 to 04 on the USB3 row.
    CameraHandle OpenRovask(int model)
    {
        return model == 4 ? OpenRovask04(false) : model == 3 ? Open03(false) : OpenR(model == 1, false);
    }
    CameraHandle Open04(bool usb2Port, bool identifies = true)
    {
        return OpenPresented(sim::MakePavrel04(usb2Port, identifies),
                             usb2Port ? "Holvane01     (USB2.0)" : "Pavrel04", usb2Port ? 0x2101 : 0x2041);
    }
};

TEST_F(SonyFpgaCamera, Pavrel04ReportsItsConstantsAndStreamsWithAStillFromThePreview)
{
    CameraHandle camera = Open04(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{244, 2000000, 94000}, {100, 5000, 100}, {5.86f}, 6000});
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
    EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 1);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
    EXPECT_EQ(Kestrio_put_eSize(h, 1), E_INVALIDARG);
    KestrioImplBase *object = CameraFromHandle(h);
    int offset[3] = {};
    object->get_ColorOffset(offset);
    EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{523, 256, 415}));
    double matrix[9] = {};
    object->get_ColorMatrix(matrix);
    // Every cell as quoted: the rows sum to 1, so they come back unchanged.
    EXPECT_EQ(std::vector<double>(matrix, matrix + 9),
              (std::vector<double>{1.38093, -0.290931, -0.089999, -0.123706, 1.111394, 0.012312, 0.103921, -0.55941,
                                   1.455489}));
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kBggr);
    EXPECT_EQ(bits, 8u);
    StreamWithPreviewStill(h, 0);
    // Stopped: the FPGA holds its frames, the sensor is in standby.
    EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
    EXPECT_EQ(camera_->sensorRegisters().at(0x1002), 0x0001);
}

// Raw frames at 8 bits, then at 12 after a switch while streaming: whole frames of the size,
// two bytes a sample with the header saying so, samples of 12 bits.
TEST_F(SonyFpgaCamera, Pavrel04RawFramesSwitchToTwelveBitsWhole)
{
    CameraHandle camera = Open04(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    const auto framesOf = [&](int bitCount) {
        return std::count_if(host.images.begin(), host.images.end(),
                             [&](const Delivery &d) { return d.header.biBitCount == bitCount; });
    };
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(8) >= 1; }));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(16) >= 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
    std::vector<int> widths;
    for (const Delivery &d : host.Images()) {
        const bool twoBytes = d.header.biBitCount == 16;
        EXPECT_EQ(d.header.biSizeImage, 1920u * 1200u * (twoBytes ? 2 : 1));
        EXPECT_EQ(d.header.biCompression, kBggr);
        if (twoBytes) {
            uint16_t top = 0;
            for (size_t i = 0; i + 1 < d.bytes.size(); i += 2)
                top = std::max<uint16_t>(top, static_cast<uint16_t>(d.bytes[i] | d.bytes[i + 1] << 8));
            EXPECT_LT(top, 1 << 12);
            EXPECT_GE(top, 1 << 11);
        }
        if (widths.empty() || widths.back() != d.header.biBitCount)
            widths.push_back(d.header.biBitCount);
    }
    EXPECT_EQ(widths, (std::vector<int>{8, 16}));
}

TEST_F(SonyFpgaCamera, Pavrel04StreamsTwelveBitsOnItsUsb2Row)
{
    CameraHandle camera = Open04(true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    ExpectPushModeImages(h, 1920, 1200);
    // Four times the USB3 row's line at speed 2.
    EXPECT_EQ(camera_->sensorRegisters().at(0x8000), 2480);
    EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
}

TEST_F(SonyFpgaCamera, ABoardThatNeverIdentifiesFailsTheStart)
{
    CameraHandle camera = Open04(true, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ClockSpeedScope fast(100);
    Recorder host;
    EXPECT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), E_FAIL);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(SonyFpgaCamera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open04(false);
    ASSERT_NE(camera, nullptr);
    ExpectUnplugEndsThePullStream(camera.get(), 0);
}

TEST_F(SonyFpgaCamera, Qestra01ReportsItsConstantsAndStreamsBothResolutionsAtBothDepths)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int width, height;
    } const cases[] = {{false, 1, 960, 600}, {true, 0, 1920, 1200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb2Port);
        CameraHandle camera = OpenQ(c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{25, 1000000000, 94000}, {100, 5000, 100}, {3.75f, 7.5f}, 1004000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 1000000000), S_OK);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 1000000001), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_ExpoTime(h, 94000), S_OK);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        StreamWithPreviewStill(h, c.index);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ExpectPushModeImages(h, c.width, c.height);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
        // Stopped: no frames let out, the sensor reset.
        EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
        EXPECT_EQ(camera_->sensorRegisters().at(0x3003), 1);
    }
}

// In software-trigger mode the board lets out n frames for Trigger(n), and none before.
TEST_F(SonyFpgaCamera, SoftwareTriggersDeliverNFramesForTriggerN)
{
    struct Case {
        const char *model;
        unsigned index, width, height;
    } const cases[] = {{"Qestra01", 1, 960, 600},
                       {"Rovask01", 1, 960, 600},
                       {"Rovask02", 0, 1920, 1200},
                       {"Rovask04", 1, 1536, 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        const std::string model = c.model;
        CameraHandle camera = model == "Qestra01"   ? OpenQ(false)
                              : model == "Rovask04" ? OpenRovask04(false)
                                                    : OpenR(model == "Rovask01", false);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 1), S_OK);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 2), E_NOTIMPL);
        EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        EXPECT_EQ(camera_->framesAllowed(), 0);
        EXPECT_EQ(events.Count(EventImage), 0u);
        ASSERT_EQ(Kestrio_Trigger(h, 3), S_OK);
        // The host takes each image: the camera holds only three for it.
        std::vector<uint8_t> image(size_t{c.width} * c.height * 3);
        unsigned width = 0, height = 0, pulled = 0;
        const auto pullUntil = [&](unsigned count) {
            return events.WaitUntil([&] {
                while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK)
                    pulled++;
                return pulled >= count;
            });
        };
        ASSERT_TRUE(pullUntil(3));
        EXPECT_EQ(camera_->framesAllowed(), 0);
        ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
        ASSERT_TRUE(pullUntil(5));
        EXPECT_EQ(camera_->framesAllowed(), 0);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        // The board let out no frame past the counts.
        EXPECT_EQ(camera_->frameNumber(), 5u);
        EXPECT_EQ(pulled, 5u);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(SonyFpgaCamera, RovaskReportTheirConstantsAndStreamTwelveBits)
{
    struct Case {
        int model;
        bool usb2Port;
        unsigned index, fourcc;
        std::vector<float> pixelSizes;
        int width, height;
    } const cases[] = {
        {1, false, 1, kGrbg, {3.75f, 7.5f}, 960, 600},
        {1, true, 0, kGrbg, {3.75f, 7.5f}, 1920, 1200},
        {2, true, 0, kBggr, {5.86f}, 1920, 1200},
        {3, false, 0, kGrey, {5.86f}, 1920, 1200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << c.usb2Port);
        CameraHandle camera = c.model == 3 ? Open03(c.usb2Port) : OpenR(c.model == 1, c.usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{25, 1000000000, 94000}, {100, 5000, 100}, c.pixelSizes, 1004000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
        int hz = -1;
        EXPECT_EQ(Kestrio_put_HZ(h, 0), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_HZ(h, &hz), E_NOTIMPL);
        KestrioImplBase *object = CameraFromHandle(h);
        int offset[3] = {1, 1, 1};
        object->get_ColorOffset(offset);
        EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{0, 0, 0}));
        double matrix[9] = {1};
        object->get_ColorMatrix(matrix);
        EXPECT_EQ(std::count(matrix, matrix + 9, 0.0), 9);
        EXPECT_EQ(Kestrio_get_MonoMode(h), c.model == 3 ? S_OK : S_FALSE);
        // Every row streams each resolution at 8 bits with the other rows; here at 12.
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ExpectPushModeImages(h, c.width, c.height);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, c.fourcc);
        EXPECT_EQ(bits, 12u);
        // Stopped: no frames let out, the fan off.
        EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 0);
    }
}

// A trigger and a fan setting made while another thread starts and stops the camera answer as
// on a started or a stopped camera, whichever the call found: a fan switched as the device
// closes was still stored, and reaches the fan at the next start.
TEST_F(SonyFpgaCamera, RovaskTriggerAndFanRacingStopAnswerAsOnAStoppedCamera)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = OpenR(true, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 1), S_OK);
    unsigned on = 0;
    const size_t rounds = RaceAgainstStartAndStop(
        h,
        {
            {"Trigger", [](HKestrio c) { return Kestrio_Trigger(c, 1); }, {S_OK, E_UNEXPECTED}},
            {"put_Option fan", [&](HKestrio c) { return Kestrio_put_Option(c, ::OptionFan, ++on % 2); }, {S_OK}},
        },
        20);
    EXPECT_GT(rounds, 0u);
}

// The fan is on or off: stored while the camera is closed and switched at the start, switched
// at once while streaming, off at the stop with the setting kept, and carried by a parameter
// group that switches it when applied.
TEST_F(SonyFpgaCamera, RovaskFanFollowsTheOptionAndAParameterGroup)
{
    for (int model : {1, 2, 4}) {
        SCOPED_TRACE(model);
        CameraHandle camera = OpenRovask(model);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        if (model == 4) {
            ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        }
        auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(slots, nullptr);
        const auto fanSetting = [&] {
            int value = -1;
            EXPECT_EQ(Kestrio_get_Option(h, ::OptionFan, &value), S_OK);
            return value;
        };
        EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), 1);
        EXPECT_EQ(fanSetting(), 1);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionFan, 2), E_INVALIDARG);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionFan, 0x10000), E_INVALIDARG);  // not level 0
        EXPECT_EQ(fanSetting(), 1);
        // Closed: stored for the start, nothing sent.
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionFan, 0), S_OK);
        EXPECT_EQ(camera_->sensorRegisters().count(0x0C00), 0u);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.FramesLocked() >= 1; }));
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 0);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionFan, 1), S_OK);
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 1);
        ParameterGroupV4T group{};
        ASSERT_EQ(slots->SaveParameterGroup("fan"), ParameterGroup::kChanged);
        ASSERT_EQ(slots->get_ParameterGroup(0, &group), S_OK);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(&group)[247], 1);
        EXPECT_EQ(Kestrio_put_Option(h, ::OptionFan, 0), S_OK);
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 0);
        EXPECT_EQ(slots->ApplyParameterGroup(0), S_OK);
        EXPECT_EQ(fanSetting(), 1);
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 1);
        EXPECT_EQ(slots->ApplyParameterGroup(1), E_INVALIDARG);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 0);
        EXPECT_EQ(fanSetting(), 1);
    }
}

// A host thread's triggers and fan writes against another thread starting and stopping the
// stream: each of their requests finds the device open or closed, never its handle in the middle
// of being closed (a request reading the handle outside the device's ordering shows under the
// thread sanitizer). The answers are the camera object's; here only that both sides finish.
TEST_F(SonyFpgaCamera, TriggerAndFanFromOneThreadWhileAnotherStartsAndStops)
{
    CameraHandle camera = OpenR(true, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionTriggerMode, 1), S_OK);
    std::atomic<bool> cycling{true};
    std::atomic<unsigned> calls{0};
    std::thread host([&] {
        for (int i = 0; cycling.load(); i++) {
            Kestrio_Trigger(h, 1);
            Kestrio_put_Option(h, ::OptionFan, i & 1);
            calls++;
        }
    });
    constexpr int kCycles = 6;
    int started = 0;
    for (int cycle = 0; cycle < kCycles; cycle++) {
        Recorder events;
        if (Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events) != S_OK)
            break;
        started++;
        // Give the other thread a few requests against the open device.
        const unsigned before = calls.load();
        events.WaitUntil([&] { return calls.load() >= before + 3; });
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
    }
    cycling = false;
    host.join();
    EXPECT_EQ(started, kCycles);
    EXPECT_GT(calls.load(), 0u);
}

TEST_F(SonyFpgaCamera, RovaskUnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    for (int model : {1, 2, 4}) {
        SCOPED_TRACE(model);
        CameraHandle camera = model == 4 ? OpenRovask04(true) : OpenR(model == 1, model != 1);
        ASSERT_NE(camera, nullptr);
        ExpectUnplugEndsThePullStream(camera.get(), model == 4 ? 1 : 0);
    }
}

TEST_F(SonyFpgaCamera, Rovask04ReportsItsConstantsAndStreamsFourteenBits)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = OpenRovask04(usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{244, 1000000000, 10000}, {100, 5000, 100}, {2.4f, 4.8f}, 1004000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 14);
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        unsigned short speed = 0;
        EXPECT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 2);
        EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), 1);
        EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 2);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
        int hz = -1;
        EXPECT_EQ(Kestrio_put_HZ(h, 0), E_NOTIMPL);
        EXPECT_EQ(Kestrio_get_HZ(h, &hz), E_NOTIMPL);
        KestrioImplBase *object = CameraFromHandle(h);
        int offset[3] = {1, 1, 1};
        object->get_ColorOffset(offset);
        EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{0, 0, 0}));
        double matrix[9] = {1};
        object->get_ColorMatrix(matrix);
        EXPECT_EQ(std::count(matrix, matrix + 9, 0.0), 9);
        int width = 0, height = 0;
        EXPECT_EQ(Kestrio_get_Resolution(h, 2, &width, &height), E_INVALIDARG);
        void *internal = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
        auto *frameRates = static_cast<IKestrioInternal *>(internal);
        EXPECT_EQ(frameRates->get_MaxFrameRate(), 15);
        EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(1), 25);
        EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(5), 15);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        EXPECT_EQ(frameRates->get_MaxFrameRate(), 25);
        frameRates->Release();
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ExpectPushModeImages(h, 1536, 1024);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);
        EXPECT_EQ(camera_->sensorRegisters().at(0x8000), usb2Port ? 1392 : 540);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, kRggb);
        EXPECT_EQ(bits, 14u);
        // Stopped: no frames let out, the fan off.
        EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
        EXPECT_EQ(camera_->sensorRegisters().at(0x0C00), 0);
    }
}

// While streaming at full resolution: a region of the minimum size gives frames of exactly it;
// a smaller one is read as the 376 x 320 window and delivered at its own size; none gives the
// whole field again.
TEST_F(SonyFpgaCamera, Rovask04HardwareRegionWhileStreaming)
{
    CameraHandle camera = OpenRovask04(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder host;
    const auto imagesOf = [&](int width, int height) {
        const auto matching = [&] {
            size_t n = 0;
            for (const Delivery &d : host.images)
                n += !d.null && d.header.biWidth == width && d.header.biHeight == height ? 1 : 0;
            return n;
        };
        size_t before = 0;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            before = matching();
        }
        return host.WaitUntil([&] { return matching() >= before + 2; });
    };
    const auto fpgaWindow = [&] {
        const auto registers = camera_->sensorRegisters();
        return std::pair<int, int>{registers.at(0xA200), registers.at(0xA400)};
    };
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    EXPECT_TRUE(imagesOf(3072, 2048));
    ASSERT_EQ(Kestrio_put_Roi(h, 96, 100, 376, 320), S_OK);
    EXPECT_TRUE(imagesOf(376, 320));
    EXPECT_EQ(fpgaWindow(), (std::pair<int, int>{376, 320}));
    ASSERT_EQ(Kestrio_put_Roi(h, 1000, 800, 104, 50), S_OK);
    EXPECT_TRUE(imagesOf(104, 50));
    EXPECT_EQ(fpgaWindow(), (std::pair<int, int>{376, 320}));
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
    EXPECT_TRUE(imagesOf(3072, 2048));
    EXPECT_EQ(fpgaWindow(), (std::pair<int, int>{3072, 2048}));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventError), 0u);
}

}  // namespace sony_fpga_camera_test
}  // namespace kestrio::test
