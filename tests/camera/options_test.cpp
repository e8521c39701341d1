// The numbered options through Kestrio_put_Option and Kestrio_get_Option, and the trigger
// exposure times beside the trigger option.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "test_camera.h"
#include "test_host.h"

namespace kestrio {
namespace options_test {

using test::OpenTestCamera;
using test::TestCamera;
using test::TestCameraPtr;
using test::TestModel;
using test::WaitFor;

// Flag sets for the cases: a CMOS sensor alone, with a software trigger flag, or with an external
// trigger flag. kSoftware and kExternal each add exactly one trigger flag to kCmos.
constexpr uint32_t kCmos = ModelFlagSensorCmos;
constexpr uint32_t kSoftware = kCmos | ModelFlagTriggerSoftware;
constexpr uint32_t kExternal = kCmos | ModelFlagTriggerExternal;

// Picks the test model with or without an image engine, so a case can show which answers depend on
// the engine, such as minimal processing answering E_UNEXPECTED without one.
ModelRecord ModelOf(uint32_t flags, bool engine)
{
    return engine ? TestModel(flags) : test::TestModelWithoutEngine(flags);
}

// Each case opens a fresh camera, so an option put by one case cannot change the answer of the
// next. In the trigger cases, value 1 is refused with E_NOTIMPL only on the model that names an
// external trigger and no software one; a model with no trigger flags still takes software mode.
// Value 0 on a camera already in video mode answers S_FALSE, not S_OK.
TEST(Options, PutChecksEachCodeInItsOrder)
{
    struct Case {
        const char *what;
        uint32_t flags;
        bool engine;
        // Whether the push stream runs when the option is put. Only the raw output case uses it:
        // code 4 answers S_OK while stopped and E_UNEXPECTED while streaming.
        bool started;
        unsigned option, value;
        HRESULT expected;
    } cases[] = {
        {"code 0", kCmos, true, false, 0, 1, E_INVALIDARG},
        {"code 2", kCmos, true, false, 2, 1, E_INVALIDARG},
        {"code 17", kCmos, true, false, 17, 1, E_INVALIDARG},
        {"frame timeout", kCmos, true, false, 1, 5, S_OK},
        {"minimal processing 2", kCmos, true, false, 3, 2, E_INVALIDARG},
        {"minimal processing without engine", kCmos, false, false, 3, 1, E_UNEXPECTED},
        {"raw output stopped", kCmos, true, false, 4, 1, S_OK},
        {"raw output started", kCmos, true, true, 4, 1, E_UNEXPECTED},
        {"histogram every frame", kCmos, true, false, 5, 1, S_OK},
        {"high bit depth", kCmos, true, false, 6, 1, E_NOTIMPL},
        {"fan in the template", kCmos | ModelFlagFan, true, false, 7, 1, E_NOTIMPL},
        {"cooler in the template", kCmos | ModelFlagCooler, true, false, 8, 1, E_NOTIMPL},
        {"raw lut without engine", kCmos, false, false, 9, 1, E_UNEXPECTED},
        {"raw lut", kCmos, true, false, 9, 1, S_OK},
        {"output lut without engine", kCmos, false, false, 10, 0, E_UNEXPECTED},
        {"output lut", kCmos, true, false, 10, 0, S_OK},
        {"trigger 3", kCmos, true, false, 11, 3, E_INVALIDARG},
        {"trigger 3 on a model without triggers", kExternal, true, false, 11, 3, E_INVALIDARG},
        {"external without the flag", kSoftware, true, false, 11, 2, E_NOTIMPL},
        {"external without trigger flags", kCmos, true, false, 11, 2, E_NOTIMPL},
        {"software without the flag", kExternal, true, false, 11, 1, E_NOTIMPL},
        {"software without trigger flags", kCmos, true, false, 11, 1, S_OK},
        {"software", kSoftware, true, false, 11, 1, S_OK},
        {"external", kExternal, true, false, 11, 2, S_OK},
        {"video again", kCmos, true, false, 11, 0, S_FALSE},
        {"rgb48", kCmos, true, false, 12, 1, E_NOTIMPL},
        {"colour matrix", kCmos, true, false, 13, 0, S_OK},
        {"colour matrix without engine", kCmos, false, false, 13, 0, S_OK},
        {"pre-gain", kCmos, true, false, 14, 0, S_OK},
        {"cooler target in the template", kCmos | ModelFlagCooler, true, false, 15, 10, E_NOTIMPL},
        {"gain in auto exposure without engine", kCmos, false, false, 16, 0, E_UNEXPECTED},
        {"gain in auto exposure", kCmos, true, false, 16, 0, S_OK},
    };
    for (const Case &c : cases) {
        const ModelRecord model = ModelOf(c.flags, c.engine);
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        test::FrameCounter frames;
        // The stream is started only for the cases that test an answer while streaming. It is
        // stopped again after the put, so the next case starts from a stopped camera.
        if (c.started) {
            ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &frames), S_OK) << c.what;
        }
        EXPECT_EQ(Kestrio_put_Option(h, c.option, c.value), c.expected) << c.what;
        if (c.started) {
            EXPECT_EQ(Kestrio_Stop(h), S_OK);
        }
    }
}

// A null value pointer is refused with E_POINTER ahead of the model gate (code 7 without a fan)
// and the engine gate (code 16 without an engine). It is not checked ahead of the code range:
// codes 2 and 17 still answer E_INVALIDARG with no pointer.
TEST(Options, GetChecksEachCodeInItsOrder)
{
    struct Case {
        const char *what;
        uint32_t flags;
        bool engine;
        unsigned option;
        bool withValue;
        HRESULT expected;
        // The reading on a fresh camera. For example, 1 for the raw LUT, output LUT, matrix,
        // pre-gain and auto-exposure gain switches, and -100 for the cooler target on a model with
        // a cooler.
        int value;  // written on success
    } cases[] = {
        {"code 2 before the pointer", kCmos, true, 2, false, E_INVALIDARG, 0},
        {"code 17 before the pointer", kCmos, true, 17, false, E_INVALIDARG, 0},
        {"null", kCmos, true, 1, false, E_POINTER, 0},
        {"null before the model gate", kCmos, true, 7, false, E_POINTER, 0},
        {"null before the engine", kCmos, false, 16, false, E_POINTER, 0},
        {"frame timeout", kCmos, true, 1, true, S_OK, 1},
        {"raw output", kCmos, true, 4, true, S_OK, 0},
        {"histogram every frame", kCmos, true, 5, true, S_OK, 0},
        {"high bit depth", kCmos, true, 6, true, S_OK, 0},
        {"high bit depth without engine", kCmos, false, 6, true, S_OK, 0},
        {"fan gate", kCmos, true, 7, true, E_NOTIMPL, 0},
        {"fan", kCmos | ModelFlagFan, true, 7, true, S_OK, 0},
        {"cooler gate", kCmos, true, 8, true, E_NOTIMPL, 0},
        {"cooler", kCmos | ModelFlagCooler, true, 8, true, S_OK, 0},
        {"raw lut", kCmos, true, 9, true, S_OK, 1},
        {"raw lut without engine", kCmos, false, 9, true, S_OK, 0},
        {"output lut", kCmos, true, 10, true, S_OK, 1},
        {"output lut without engine", kCmos, false, 10, true, S_OK, 0},
        {"trigger", kCmos, true, 11, true, S_OK, 0},
        {"rgb48", kCmos, true, 12, true, S_OK, 0},
        {"colour matrix", kCmos, true, 13, true, S_OK, 1},
        {"pre-gain", kCmos, true, 14, true, S_OK, 1},
        {"cooler target gate", kCmos, true, 15, true, E_NOTIMPL, 0},
        {"cooler target", kCmos | ModelFlagCooler, true, 15, true, S_OK, -100},
        {"gain in auto exposure", kCmos, true, 16, true, S_OK, 1},
        {"gain in auto exposure without engine", kCmos, false, 16, true, E_UNEXPECTED, 0},
    };
    for (const Case &c : cases) {
        const ModelRecord model = ModelOf(c.flags, c.engine);
        TestCameraPtr camera(OpenTestCamera(model));
        // 12345 is a sentinel. The check below requires a failing call to leave it untouched and a
        // successful one to replace it.
        int value = 12345;
        EXPECT_EQ(Kestrio_get_Option(HandleFromCamera(camera.get()), c.option, c.withValue ? &value : nullptr),
                  c.expected)
            << c.what;
        EXPECT_EQ(value, c.expected == S_OK ? c.value : 12345) << c.what;
    }
}

TEST(Options, StoredSwitchesTakeAnyNonZeroValueAsOne)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    const unsigned codes[] = {OptionFrameTimeout, OptionRawOutput, OptionHistogramEveryFrame, OptionRawLut,
                              OptionOutputLut, OptionColorMatrixEnable, OptionWhiteBalancePreGain,
                              OptionAutoExpoAGain};
    for (unsigned code : codes) {
        // Each code is written with 5, 0 and the top bit alone. Reading back gives 1 for any
        // non-zero value, so 0x80000000, whose low bits are all zero, still counts as on.
        for (unsigned value : {5u, 0u, 0x80000000u}) {
            ASSERT_EQ(Kestrio_put_Option(h, code, value), S_OK) << code;
            int read = -1;
            ASSERT_EQ(Kestrio_get_Option(h, code, &read), S_OK) << code;
            EXPECT_EQ(read, value != 0 ? 1 : 0) << code << " " << value;
        }
    }
    // The stream reads them where it keeps them.
    ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 0), S_OK);
    // With frame timeout off and raw output on, the stream's own getters must show both values.
    // This proves the put reaches the switches the stream reads.
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    EXPECT_FALSE(camera->stream().frameTimeout());
    EXPECT_TRUE(camera->stream().rawOutput());
}

TEST(Options, EngineBitsReachTheEngine)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    auto processFlags = [&] { return ImgEngine_get_ProcessFlag(camera->settings().Engine().get()); };
    // The process flags before any step. Each step's expected value is built from them, so bits
    // the LUT options do not own must stay as they were.
    const uint8_t before = processFlags();

    struct Step {
        unsigned option, value;
        uint8_t flags;
    } steps[] = {
        {OptionRawLut, 0, static_cast<uint8_t>(before & ~ProcessFlagRawLut)},
        {OptionOutputLut, 0, static_cast<uint8_t>(before & ~(ProcessFlagRawLut | ProcessFlagOutputLut))},
        {OptionRawLut, 1, static_cast<uint8_t>((before | ProcessFlagRawLut) & ~ProcessFlagOutputLut)},
        {OptionOutputLut, 7, static_cast<uint8_t>(before | ProcessFlagRawLut | ProcessFlagOutputLut)},
    };
    // Each step runs on the same engine, so each step's result builds on the last. Step 3 sets the
    // raw LUT bit again while the output LUT bit, cleared in step 2, stays clear. Value 7 in step
    // 4 turns the output LUT on just as 1 would.
    for (const Step &s : steps) {
        ASSERT_EQ(Kestrio_put_Option(h, s.option, s.value), S_OK);
        EXPECT_EQ(processFlags(), s.flags) << s.option << " " << s.value;
    }

    // Option 16 is the inverse of the engine's time-only flag.
    for (unsigned value : {0u, 1u}) {
        ASSERT_EQ(Kestrio_put_Option(h, OptionAutoExpoAGain, value), S_OK);
        int timeOnly = -1;
        ASSERT_NE(ImgEngine_get_AutoExpoTimeOnly(camera->settings().Engine().get(), &timeOnly), 0);
        EXPECT_EQ(timeOnly, value == 0 ? 1 : 0);
    }
}

// One frame through the engine's RGB path, which ends in the colour matrix.
std::vector<uint8_t> ProcessedPixel(TestCamera &camera)
{
    // Fills the whole 24-bit buffer with 60, 160, 90 per three-byte group. The bounds checks stop
    // the last group from writing past the end when the padded size is not a multiple of three.
    std::vector<uint8_t> rgb(BitmapRowBytes(test::kTestWidth, 24) * test::kTestHeight);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 60;
        if (i + 1 < rgb.size())
            rgb[i + 1] = 160;
        if (i + 2 < rgb.size())
            rgb[i + 2] = 90;
    }
    // The engine processes the buffer in place. Only the first pixel's three bytes are returned,
    // which is enough to tell whether the matrix was applied.
    ImgEngine_ProcessRgb(camera.settings().Engine().get(), rgb.data(), nullptr);
    return {rgb.begin(), rgb.begin() + 3};
}

TEST(Options, ColourMatrixSwitchReappliesTheMatrixAtOnce)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    // The first pixel is taken three times: matrix on, off, and on again with value 3. The off
    // result must differ from the first and the re-enabled result must equal it, with no frame
    // streamed in between.
    const std::vector<uint8_t> withMatrix = ProcessedPixel(*camera);
    ASSERT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 0), S_OK);
    const std::vector<uint8_t> identity = ProcessedPixel(*camera);
    EXPECT_NE(identity, withMatrix);
    ASSERT_EQ(Kestrio_put_Option(h, OptionColorMatrixEnable, 3), S_OK);
    EXPECT_EQ(ProcessedPixel(*camera), withMatrix);
}

TEST(Options, TriggerModeChangeRestartsARunningStream)
{
    // Without trigger hardware, software triggers are served by the camera's own read thread.
    const ModelRecord model = TestModel(kCmos);
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    test::FrameCounter host;
    ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &host), S_OK);
    ASSERT_TRUE(WaitFor([&] { return host.frames.load() > 0; }));
    // The call log is cleared after the first frame, so the count below sees only the mode writes
    // that the option change makes.
    camera->fake().ClearCalls();

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    int mode = -1;
    ASSERT_EQ(Kestrio_get_Option(h, OptionTriggerMode, &mode), S_OK);
    EXPECT_EQ(mode, 1);
    // At least one mode write is required, not exactly one.
    EXPECT_GE(test::CountOf(camera->fake().Calls(), "ApplyTriggerMode 1"), 1u);
    // Same mode again: nothing to do.
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_FALSE);

    // The restarted threads serve a software trigger.
    const int before = host.frames.load();
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    EXPECT_TRUE(WaitFor([&] { return host.frames.load() > before; }));

    // Back in video mode, frames arrive with no trigger. More than two new frames shows the stream
    // runs freely again.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    const int video = host.frames.load();
    EXPECT_TRUE(WaitFor([&] { return host.frames.load() > video + 2; }));

    // A write the device refused is reported and ends the stream (the board may stream in
    // either mode); Start works again.
    camera->fake().triggerModeResult = E_FAIL;
    EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), E_FAIL);
    EXPECT_FALSE(camera->stream().started());
    // Stop still answers S_OK on a stream that the refused write has already ended.
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    camera->fake().triggerModeResult = S_OK;
    ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &host), S_OK);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST(Options, TriggerModeChangeInsideAStreamCallbackIsRefused)
{
    // The model has a software trigger, so the refusal checked here comes from calling inside the
    // stream callback, not from the model gate.
    const ModelRecord model = TestModel(kSoftware);
    TestCameraPtr camera(OpenTestCamera(model));
    HKestrio h = HandleFromCamera(camera.get());
    struct Inside {
        HKestrio h;
        // 1 marks that no call has been made yet. Only the first image makes the put, and the wait
        // below ends once that put has answered.
        std::atomic<int> result{1};
        static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
        {
            auto *self = static_cast<Inside *>(ctx);
            if (image != nullptr && self->result.load() == 1)
                self->result = Kestrio_put_Option(self->h, OptionTriggerMode, 1);
        }
    } inside{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Inside::OnData, &inside), S_OK);
    ASSERT_TRUE(WaitFor([&] { return inside.result.load() != 1; }));
    EXPECT_EQ(inside.result.load(), E_UNEXPECTED);
    // The refused change never reaches the device, which still reports video mode.
    EXPECT_EQ(camera->fake().TriggerMode(), 0);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST(Options, TriggerModeWhileStoppedOnlyStoresIt)
{
    // While stopped, the mode is only stored on the device. No call is logged and the device is
    // never opened.
    const ModelRecord model = TestModel(kExternal);
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_EQ(Kestrio_put_Option(HandleFromCamera(camera.get()), OptionTriggerMode, 2), S_OK);
    EXPECT_EQ(camera->fake().TriggerMode(), 2);
    EXPECT_TRUE(camera->fake().Calls().empty());  // no exposure write without a store path
    EXPECT_EQ(camera->fake().opens.load(), 0);
}

TEST(Options, ModeExposureTimesNeedATriggerModel)
{
    // On every model, a null pointer answers E_POINTER before the trigger gate. Without a trigger
    // flag, the setter and the getter with a pointer both answer E_NOTIMPL.
    struct Case {
        uint32_t flags;
        HRESULT expected;
    } cases[] = {{kCmos, E_NOTIMPL}, {kSoftware, S_OK}, {kExternal, S_OK}};
    for (const Case &c : cases) {
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera(OpenTestCamera(model));
        unsigned us = 0;
        EXPECT_EQ(camera->get_ModeExpoTime(0, nullptr), E_POINTER) << c.flags;
        EXPECT_EQ(camera->put_ModeExpoTime(0, 1000), c.expected) << c.flags;
        EXPECT_EQ(camera->get_ModeExpoTime(0, &us), c.expected) << c.flags;
    }
}

TEST(Options, ModeExposureTimesApplyOnlyToTheModeInUse)
{
    const ModelRecord model = TestModel(kSoftware);
    TestCameraPtr camera(OpenTestCamera(model));
    // The device is opened before the steps. The final check requires an ApplyExposure call among
    // its calls.
    camera->fake().EnsureOpen();
    auto engineTime = [&] {
        uint32_t us = 0;
        ImgEngine_get_ExpoTime(camera->settings().Engine().get(), &us);
        return us;
    };
    const uint32_t initial = engineTime();

    struct Step {
        // deviceMode is the trigger mode the fake device reports during the put, and triggerMode
        // selects which stored time is written. The engine's exposure changes only when the two
        // agree and the time is within range.
        uint8_t deviceMode;
        int triggerMode;
        unsigned us;
        uint32_t engineAfter;
        unsigned trigger, video;  // the stored times afterwards
    } steps[] = {
        // Outside the exposure range: stored, the engine untouched.
        {0, 0, 50, initial, 2000000, 50},
        {0, 0, 300000, 300000, 2000000, 300000},
        // The trigger time waits for trigger mode.
        {0, 1, 400000, 300000, 400000, 300000},
        {1, 1, 500000, 500000, 500000, 300000},
        // And the video time for video mode.
        {1, 0, 600000, 500000, 500000, 600000},
    };
    for (const Step &s : steps) {
        camera->fake().triggerMode = s.deviceMode;
        ASSERT_EQ(camera->put_ModeExpoTime(s.triggerMode, s.us), S_OK) << s.us;
        EXPECT_EQ(engineTime(), s.engineAfter) << s.us;
        unsigned trigger = 0, video = 0;
        ASSERT_EQ(camera->get_ModeExpoTime(1, &trigger), S_OK);
        ASSERT_EQ(camera->get_ModeExpoTime(0, &video), S_OK);
        EXPECT_EQ(trigger, s.trigger) << s.us;
        EXPECT_EQ(video, s.video) << s.us;
    }
    EXPECT_TRUE(test::AnyStartsWith(camera->fake().Calls(), "ApplyExposure "));
}

}  // namespace options_test
}  // namespace kestrio
