// The image-property slots through the exported functions on cameras built on the template with
// the fake device: the order of their checks, what reaches the sensor, the notifications and
// the one-push and histogram paths of a running camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "test_camera.h"
#include "test_host.h"

namespace kestrio {
namespace image_properties_test {

using test::Export;
using test::ExportInto;
using test::ExportWrites;
using test::Method;
using test::MethodWrites;
using test::OpenTestCamera;
using test::TestCamera;
using test::TestCameraPtr;
using test::TestModel;
using test::WaitFor;

// A colour or mono model, with or without an engine context (a first resolution of 0 x 0
// leaves the holder without one).
enum Kind { Colour, Mono, NoEngine, MonoNoEngine };
constexpr int kTempTint = 1;
constexpr int kRgb = 0;

// The record array is built once, on first call, and indexed by the Kind value, so its entries
// must stay in the enum's order Colour, Mono, NoEngine, MonoNoEngine, and a new Kind needs a
// matching record. The returned reference stays valid for the whole run because the array is
// static.
const ModelRecord &ModelOf(Kind kind)
{
    static const ModelRecord models[4] = {
        TestModel(),
        TestModel(ModelFlagSensorCmos | ModelFlagMono),
        test::TestModelWithoutEngine(),
        test::TestModelWithoutEngine(ModelFlagSensorCmos | ModelFlagMono),
    };
    return models[kind];
}

// White-balance mode defaults to temperature/tint (kTempTint, 1); kRgb (0) gives the RGB-gain
// mode, in which the temperature/tint calls below answer E_NOTIMPL and the gain calls work. The
// pointer owns the camera; it is null when OpenTestCamera fails, which callers assert on.
TestCameraPtr Open(Kind kind, int whiteBalanceMode = kTempTint)
{
    return TestCameraPtr(OpenTestCamera(ModelOf(kind), whiteBalanceMode));
}

// Gives the exported-function handle of the same object the member calls use, so one case can mix
// Kestrio_ functions and TestCamera methods on one camera.
HKestrio Handle(TestCamera &camera)
{
    return HandleFromCamera(&camera);
}

// One call on a fresh camera of the given kind; extra expectations live in the call.
struct Case {
    // Label used both for SCOPED_TRACE and on the failure message, so a failing expectation inside
    // the call names its case.
    const char *what;
    Kind kind;
    int whiteBalanceMode;
    // Receives both the handle and the camera, so a case may go through the exported function or
    // the member method, and may add its own EXPECTs before returning the result compared against
    // expected.
    test::SlotCall call;
    HRESULT expected;
};

// Each case gets a fresh camera, so no setting from one case leaks into the next. An ASSERT
// failure returns from RunCases itself, which skips every later case in the list.
void RunCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestCameraPtr camera = Open(c.kind, c.whiteBalanceMode);
        ASSERT_NE(camera, nullptr) << c.what;
        EXPECT_EQ(c.call(Handle(*camera), *camera), c.expected) << c.what;
    }
}

// --- Check order, per family ------------------------------------------------------------------

TEST(ImagePropertyChecks, ExposureAndGain)
{
    // Boundary cases give the ranges: exposure time 100 to 2000000, gain 100 to 300. Check order:
    // the null-pointer check and the range check come before the engine check, so a NoEngine
    // camera given 99 answers E_INVALIDARG, not E_FAIL. ExportWrites pre-fills with its first
    // number and expects its second, so a get without engine still writes the stored value (150000
    // us, gain 100) while answering E_UNEXPECTED.
    RunCases({
        {"get_ExpoTime null before the engine", NoEngine, kTempTint, Export(Kestrio_get_ExpoTime, nullptr), E_POINTER},
        {"get_ExpoTime without engine reports the stored time", NoEngine, kTempTint,
         ExportWrites(Kestrio_get_ExpoTime, 0, 150000u), E_UNEXPECTED},
        {"put_ExpoTime below the range before the engine", NoEngine, kTempTint,
         Export(Kestrio_put_ExpoTime, 99), E_INVALIDARG},
        {"put_ExpoTime above the range", Colour, kTempTint, Export(Kestrio_put_ExpoTime, 2000001), E_INVALIDARG},
        {"put_ExpoTime without engine", NoEngine, kTempTint, Export(Kestrio_put_ExpoTime, 100), E_FAIL},
        {"put_ExpoTime at the maximum", Colour, kTempTint, Export(Kestrio_put_ExpoTime, 2000000), S_OK},
        {"get_ExpoAGain null before the engine", NoEngine, kTempTint,
         Export(Kestrio_get_ExpoAGain, nullptr), E_POINTER},
        {"get_ExpoAGain without engine reports the stored gain", NoEngine, kTempTint,
         ExportWrites(Kestrio_get_ExpoAGain, 0, 100), E_UNEXPECTED},
        {"put_ExpoAGain below the range before the engine", NoEngine, kTempTint,
         Export(Kestrio_put_ExpoAGain, 99), E_INVALIDARG},
        {"put_ExpoAGain above the range", Colour, kTempTint, Export(Kestrio_put_ExpoAGain, 301), E_INVALIDARG},
        {"put_ExpoAGain without engine", NoEngine, kTempTint, Export(Kestrio_put_ExpoAGain, 300), E_FAIL},
        {"put_ExpoAGain at the maximum", Colour, kTempTint, Export(Kestrio_put_ExpoAGain, 300), S_OK},
        {"get_EffectiveExpoTime null before the engine", NoEngine, kTempTint,
         Method(&TestCamera::get_EffectiveExpoTime, nullptr), E_POINTER},
        {"get_EffectiveExpoTime without engine", NoEngine, kTempTint,
         [](HKestrio, TestCamera &c) {
             // A real out-pointer, so the engine check rather than the pointer check decides the
             // result.
             unsigned us = 0;
             return c.get_EffectiveExpoTime(&us);
         },
         E_UNEXPECTED},
    });
}

TEST(ImagePropertyChecks, AutomaticExposure)
{
    // Without an engine the enable calls answer E_UNEXPECTED but the target calls E_FAIL. The
    // target range is 16 to 235, checked before the engine. put_HZ accepts 0 to 2; 3 is refused
    // even without an engine, while a valid value without engine is accepted and ignored. get_HZ
    // without engine writes 2 over the pre-filled -1 and answers S_OK, and
    // put_MaxAutoExpoTimeAGain succeeds without engine because it only stores the limits.
    RunCases({
        {"get_AutoExpoEnable null before the engine", NoEngine, kTempTint,
         Export(Kestrio_get_AutoExpoEnable, nullptr), E_POINTER},
        {"get_AutoExpoEnable without engine", NoEngine, kTempTint,
         ExportInto(Kestrio_get_AutoExpoEnable), E_UNEXPECTED},
        {"put_AutoExpoEnable without engine", NoEngine, kTempTint, Export(Kestrio_put_AutoExpoEnable, 1), E_UNEXPECTED},
        {"get_AutoExpoTarget null before the engine", NoEngine, kTempTint,
         Export(Kestrio_get_AutoExpoTarget, nullptr), E_POINTER},
        {"get_AutoExpoTarget without engine", NoEngine, kTempTint, ExportInto(Kestrio_get_AutoExpoTarget), E_FAIL},
        {"put_AutoExpoTarget 15 before the engine", NoEngine, kTempTint,
         Export(Kestrio_put_AutoExpoTarget, 15), E_INVALIDARG},
        {"put_AutoExpoTarget 236", Colour, kTempTint, Export(Kestrio_put_AutoExpoTarget, 236), E_INVALIDARG},
        {"put_AutoExpoTarget without engine", NoEngine, kTempTint, Export(Kestrio_put_AutoExpoTarget, 16), E_FAIL},
        {"put_AutoExpoTarget 16", Colour, kTempTint, Export(Kestrio_put_AutoExpoTarget, 16), S_OK},
        {"put_HZ 3 before the engine", NoEngine, kTempTint, Export(Kestrio_put_HZ, 3), E_INVALIDARG},
        {"put_HZ without engine is ignored", NoEngine, kTempTint, Export(Kestrio_put_HZ, 1), S_OK},
        {"get_HZ null", Colour, kTempTint, Export(Kestrio_get_HZ, nullptr), E_POINTER},
        {"get_HZ without engine reports no flicker rounding", NoEngine, kTempTint,
         ExportWrites(Kestrio_get_HZ, -1, 2), S_OK},
        {"put_MaxAutoExpoTimeAGain without engine", NoEngine, kTempTint,
         Export(Kestrio_put_MaxAutoExpoTimeAGain, 1000, 200), S_OK},
    });
}

TEST(ImagePropertyChecks, WhiteBalance)
{
    // Static, so the capture-less lambda below can read it; the middle gain is 0 so a read-back
    // checks only the outer two.
    static const int kGains[3] = {10, 0, -10};
    // Order per call: mono first, then the white-balance mode, then the range, then the engine, so
    // mono or RGB-gain mode answers E_NOTIMPL even for out-of-range 0, 0. Temperature runs 2000 to
    // 15000 and tint 200 to 2500. get_TempTint checks pointers only when both are null, and that
    // before the mode. The gain calls check mono, then the pointer, then the mode, then the
    // engine. The one-push calls check mono before the started state, and the started state before
    // the mode, since AwbOnePush in RGB-gain mode still answers E_UNEXPECTED before Start.
    RunCases({
        {"put_TempTint on mono before the mode and the range", Mono, kRgb,
         Export(Kestrio_put_TempTint, 0, 0), E_NOTIMPL},
        {"put_TempTint in RGB-gain mode before the range", Colour, kRgb, Export(Kestrio_put_TempTint, 0, 0), E_NOTIMPL},
        {"put_TempTint temperature 1999", NoEngine, kTempTint, Export(Kestrio_put_TempTint, 1999, 1000), E_INVALIDARG},
        {"put_TempTint tint 2501", Colour, kTempTint, Export(Kestrio_put_TempTint, 6500, 2501), E_INVALIDARG},
        {"put_TempTint without engine", NoEngine, kTempTint, Export(Kestrio_put_TempTint, 15000, 200), E_FAIL},
        {"put_TempTint at the limits", Colour, kTempTint,
         [](HKestrio h, TestCamera &) {
             // Both limits together, then read back, so neither end of either range is clamped or
             // rounded.
             const HRESULT hr = Kestrio_put_TempTint(h, 2000, 2500);
             int temp = 0, tint = 0;
             EXPECT_EQ(Kestrio_get_TempTint(h, &temp, &tint), S_OK);
             EXPECT_EQ(temp, 2000);
             EXPECT_EQ(tint, 2500);
             return hr;
         },
         S_OK},
        {"get_TempTint on mono before the pointers", Mono, kTempTint,
         Export(Kestrio_get_TempTint, nullptr, nullptr), E_NOTIMPL},
        {"get_TempTint both null before the mode", Colour, kRgb,
         Export(Kestrio_get_TempTint, nullptr, nullptr), E_POINTER},
        {"get_TempTint in RGB-gain mode", Colour, kRgb,
         [](HKestrio h, TestCamera &) {
             // One non-null pointer passes the pointer check, so the mode check is what refuses.
             int temp = 0;
             return Kestrio_get_TempTint(h, &temp, nullptr);
         },
         E_NOTIMPL},
        {"get_TempTint without engine", NoEngine, kTempTint,
         [](HKestrio h, TestCamera &) {
             int temp = 0;
             return Kestrio_get_TempTint(h, &temp, nullptr);
         },
         E_UNEXPECTED},
        {"get_TempTint one pointer", Colour, kTempTint,
         [](HKestrio h, TestCamera &) {
             // Only tint is asked for; a fresh colour camera reports the tint 1000 and leaves the
             // null temperature alone.
             int tint = 0;
             const HRESULT hr = Kestrio_get_TempTint(h, nullptr, &tint);
             EXPECT_EQ(tint, 1000);
             return hr;
         },
         S_OK},
        {"put_WhiteBalanceGain on mono before the pointer", Mono, kRgb,
         Export(Kestrio_put_WhiteBalanceGain, nullptr), E_NOTIMPL},
        {"put_WhiteBalanceGain null before the mode", Colour, kTempTint,
         Export(Kestrio_put_WhiteBalanceGain, nullptr), E_POINTER},
        {"put_WhiteBalanceGain in temp/tint mode", Colour, kTempTint,
         Export(Kestrio_put_WhiteBalanceGain, kGains), E_NOTIMPL},
        {"put_WhiteBalanceGain without engine", NoEngine, kRgb, Export(Kestrio_put_WhiteBalanceGain, kGains), E_FAIL},
        {"put_WhiteBalanceGain in RGB-gain mode", Colour, kRgb,
         [](HKestrio h, TestCamera &) {
             // Set in RGB-gain mode and read straight back; gains 10 and -10 show both signs are
             // kept.
             const HRESULT hr = Kestrio_put_WhiteBalanceGain(h, kGains);
             int gains[3] = {};
             EXPECT_EQ(Kestrio_get_WhiteBalanceGain(h, gains), S_OK);
             EXPECT_EQ(gains[0], 10);
             EXPECT_EQ(gains[2], -10);
             return hr;
         },
         S_OK},
        {"get_WhiteBalanceGain on mono", Mono, kRgb, Export(Kestrio_get_WhiteBalanceGain, nullptr), E_NOTIMPL},
        {"get_WhiteBalanceGain null before the mode", Colour, kTempTint,
         Export(Kestrio_get_WhiteBalanceGain, nullptr), E_POINTER},
        {"get_WhiteBalanceGain in temp/tint mode", Colour, kTempTint,
         [](HKestrio h, TestCamera &) {
             // Left uninitialised because the call is expected to fail before writing or reading
             // it.
             int gains[3];
             return Kestrio_get_WhiteBalanceGain(h, gains);
         },
         E_NOTIMPL},
        {"get_WhiteBalanceGain without engine", NoEngine, kRgb,
         [](HKestrio h, TestCamera &) {
             int gains[3];
             return Kestrio_get_WhiteBalanceGain(h, gains);
         },
         E_UNEXPECTED},
        {"AwbOnePush on mono", Mono, kTempTint, Export(Kestrio_AwbOnePush, nullptr, nullptr), E_NOTIMPL},
        {"AwbOnePush before Start, even in RGB-gain mode", Colour, kRgb,
         Export(Kestrio_AwbOnePush, nullptr, nullptr), E_UNEXPECTED},
        {"AwbInit on mono", Mono, kRgb, Export(Kestrio_AwbInit, nullptr, nullptr), E_NOTIMPL},
        {"AwbInit before Start", Colour, kTempTint, Export(Kestrio_AwbInit, nullptr, nullptr), E_UNEXPECTED},
    });
}

TEST(ImagePropertyChecks, ColourAndTone)
{
    // Ranges: hue -180 to 180, saturation 0 to 255, brightness -64 to 64, contrast -100 to 100,
    // gamma 20 to 180; each range check precedes the engine check. Hue, saturation, brightness and
    // chrome are colour-only and refuse mono before range or engine, but contrast works on mono.
    // Failed gets without engine still write defaults: hue 0, saturation 128, brightness 0, gamma
    // 100. get_Chrome checks the pointer before mono, and on mono writes 1 and answers S_FALSE.
    // get_MonoMode answers S_OK for mono and S_FALSE for colour.
    RunCases({
        {"put_Hue on mono before the range", MonoNoEngine, kTempTint, Export(Kestrio_put_Hue, 999), E_NOTIMPL},
        {"put_Hue 181 before the engine", NoEngine, kTempTint, Export(Kestrio_put_Hue, 181), E_INVALIDARG},
        {"put_Hue -181", Colour, kTempTint, Export(Kestrio_put_Hue, -181), E_INVALIDARG},
        {"put_Hue without engine", NoEngine, kTempTint, Export(Kestrio_put_Hue, 180), E_FAIL},
        {"put_Saturation on mono", Mono, kTempTint, Export(Kestrio_put_Saturation, 100), E_NOTIMPL},
        {"put_Saturation 256", NoEngine, kTempTint, Export(Kestrio_put_Saturation, 256), E_INVALIDARG},
        {"put_Saturation -1", Colour, kTempTint, Export(Kestrio_put_Saturation, -1), E_INVALIDARG},
        {"put_Saturation without engine", NoEngine, kTempTint, Export(Kestrio_put_Saturation, 0), E_FAIL},
        {"put_Brightness on mono", Mono, kTempTint, Export(Kestrio_put_Brightness, 0), E_NOTIMPL},
        {"put_Brightness 65", NoEngine, kTempTint, Export(Kestrio_put_Brightness, 65), E_INVALIDARG},
        {"put_Brightness -65", Colour, kTempTint, Export(Kestrio_put_Brightness, -65), E_INVALIDARG},
        {"put_Brightness without engine", NoEngine, kTempTint, Export(Kestrio_put_Brightness, -64), E_FAIL},
        {"get_Hue on mono before the pointer", Mono, kTempTint, Export(Kestrio_get_Hue, nullptr), E_NOTIMPL},
        {"get_Hue null before the engine", NoEngine, kTempTint, Export(Kestrio_get_Hue, nullptr), E_POINTER},
        {"get_Hue without engine writes 0", NoEngine, kTempTint, ExportWrites(Kestrio_get_Hue, 7, 0), E_FAIL},
        {"get_Saturation without engine writes 128", NoEngine, kTempTint,
         ExportWrites(Kestrio_get_Saturation, 7, 128), E_FAIL},
        {"get_Brightness without engine writes 0", NoEngine, kTempTint,
         ExportWrites(Kestrio_get_Brightness, 7, 0), E_FAIL},
        {"put_Contrast works on mono", Mono, kTempTint, Export(Kestrio_put_Contrast, -100), S_OK},
        {"put_Contrast 101 before the engine", NoEngine, kTempTint, Export(Kestrio_put_Contrast, 101), E_INVALIDARG},
        {"put_Contrast without engine", NoEngine, kTempTint, Export(Kestrio_put_Contrast, 100), E_FAIL},
        {"put_Gamma 19", NoEngine, kTempTint, Export(Kestrio_put_Gamma, 19), E_INVALIDARG},
        {"put_Gamma 181", Colour, kTempTint, Export(Kestrio_put_Gamma, 181), E_INVALIDARG},
        {"put_Gamma without engine", NoEngine, kTempTint, Export(Kestrio_put_Gamma, 20), E_FAIL},
        {"get_Contrast works on mono", Mono, kTempTint, ExportWrites(Kestrio_get_Contrast, 7, 0), S_OK},
        {"get_Contrast null", NoEngine, kTempTint, Export(Kestrio_get_Contrast, nullptr), E_POINTER},
        {"get_Gamma without engine writes 100", NoEngine, kTempTint, ExportWrites(Kestrio_get_Gamma, 7, 100), E_FAIL},
        {"put_Chrome on mono before the engine", MonoNoEngine, kTempTint, Export(Kestrio_put_Chrome, 1), E_NOTIMPL},
        {"put_Chrome without engine", NoEngine, kTempTint, Export(Kestrio_put_Chrome, 1), E_UNEXPECTED},
        {"get_Chrome null before mono", Mono, kTempTint, Export(Kestrio_get_Chrome, nullptr), E_POINTER},
        {"get_Chrome on mono writes 1", MonoNoEngine, kTempTint, ExportWrites(Kestrio_get_Chrome, 0, 1), S_FALSE},
        {"get_Chrome without engine", NoEngine, kTempTint, ExportInto(Kestrio_get_Chrome), E_UNEXPECTED},
        {"put_Negative without engine", NoEngine, kTempTint, Export(Kestrio_put_Negative, 1), E_UNEXPECTED},
        {"get_Negative null before the engine", NoEngine, kTempTint, Export(Kestrio_get_Negative, nullptr), E_POINTER},
        {"get_Negative without engine", NoEngine, kTempTint, ExportInto(Kestrio_get_Negative), E_UNEXPECTED},
        {"put_LevelRange null before the engine", NoEngine, kTempTint,
         [](HKestrio h, TestCamera &) {
             // Only the high array is null; the pointer check on it still comes before the engine
             // check.
             const unsigned short low[4] = {};
             return Kestrio_put_LevelRange(h, low, nullptr);
         },
         E_POINTER},
        {"put_LevelRange without engine", NoEngine, kTempTint,
         [](HKestrio h, TestCamera &) {
             // A valid full range, so only the missing engine can make the call fail.
             const unsigned short low[4] = {}, high[4] = {255, 255, 255, 255};
             return Kestrio_put_LevelRange(h, low, high);
         },
         E_UNEXPECTED},
        {"get_LevelRange null before the engine", NoEngine, kTempTint,
         [](HKestrio h, TestCamera &) {
             // Here the low array is null instead, so each of the two pointers is checked on its
             // own.
             unsigned short high[4];
             return Kestrio_get_LevelRange(h, nullptr, high);
         },
         E_POINTER},
        {"get_LevelRange without engine", NoEngine, kTempTint,
         [](HKestrio h, TestCamera &) {
             // Both arrays given, so the engine check alone decides; the arrays are not read after
             // the failure.
             unsigned short low[4], high[4];
             return Kestrio_get_LevelRange(h, low, high);
         },
         E_UNEXPECTED},
        {"LevelRangeAuto before Start", Colour, kTempTint, Export(Kestrio_LevelRangeAuto), E_UNEXPECTED},
        {"get_MonoMode on mono", Mono, kTempTint, Export(Kestrio_get_MonoMode), S_OK},
        {"get_MonoMode on colour", Colour, kTempTint, Export(Kestrio_get_MonoMode), S_FALSE},
        {"get_ColorMatrix null", Colour, kTempTint, Method(&TestCamera::get_ColorMatrix, nullptr), E_POINTER},
        {"get_ColorMatrix is the model's", NoEngine, kTempTint,
         [](HKestrio, TestCamera &c) {
             // Runs on a camera without engine: the matrix comes from the model's constants, not
             // from the engine, and answers S_OK.
             double matrix[9] = {};
             const HRESULT hr = c.get_ColorMatrix(matrix);
             for (int i = 0; i < 9; i++)
                 EXPECT_EQ(matrix[i], TestCamera::kColorMatrix[i]) << i;
             int offset[3] = {7, 7, 7};
             c.get_ColorOffset(offset);
             for (int i = 0; i < 3; i++)
                 EXPECT_EQ(offset[i], TestCamera::kColorOffset[i]) << i;
             // The null offset's result is ignored; the case only requires the call to return
             // without touching memory.
             c.get_ColorOffset(nullptr);
             return hr;
         },
         S_OK},
    });
}

TEST(ImagePropertyChecks, FlipsVignettingAndRectangles)
{
    // A frame of 16 by 8, as get_Size and DfcSetSize below use, so this rectangle lies well inside
    // it.
    static const RECT kInside{2, 2, 10, 6};
    static const RECT kOutside{0, 0, 16, 8};  // right and bottom must lie inside the frame
    // Every flip, vignetting and show-rectangle call needs the engine, and each null-pointer check
    // comes before that. For put_AEAuxRect the engine check precedes the frame check, since an
    // out-of-frame rectangle without engine answers E_UNEXPECTED. A null white-balance rectangle
    // counts as an invalid argument, not E_POINTER. Failed vignetting reads differ: the integer
    // amount writes nothing, while the floating mid point writes 0.125 and the amount 0.
    RunCases({
        {"put_HFlip without engine", NoEngine, kTempTint, Export(Kestrio_put_HFlip, 1), E_UNEXPECTED},
        {"put_VFlip without engine", NoEngine, kTempTint, Export(Kestrio_put_VFlip, 1), E_UNEXPECTED},
        {"get_HFlip null before the engine", NoEngine, kTempTint, Export(Kestrio_get_HFlip, nullptr), E_POINTER},
        {"get_VFlip without engine", NoEngine, kTempTint, ExportInto(Kestrio_get_VFlip), E_UNEXPECTED},
        {"put_VignetEnable without engine", NoEngine, kTempTint, Export(Kestrio_put_VignetEnable, 1), E_UNEXPECTED},
        {"get_VignetEnable null before the engine", NoEngine, kTempTint,
         Export(Kestrio_get_VignetEnable, nullptr), E_POINTER},
        {"put_VignetAmountInt without engine", NoEngine, kTempTint,
         Export(Kestrio_put_VignetAmountInt, 10), E_UNEXPECTED},
        {"put_VignetMidPointInt without engine", NoEngine, kTempTint,
         Export(Kestrio_put_VignetMidPointInt, 10), E_UNEXPECTED},
        {"get_VignetAmountInt null before the engine", NoEngine, kTempTint,
         Export(Kestrio_get_VignetAmountInt, nullptr), E_POINTER},
        {"get_VignetAmountInt without engine", NoEngine, kTempTint,
         ExportWrites(Kestrio_get_VignetAmountInt, 7, 7), E_UNEXPECTED},  // a failed read writes nothing
        {"get_VignetMidPoint without engine writes 0.125", NoEngine, kTempTint,
         MethodWrites(&TestCamera::get_VignetMidPoint, 0, 0.125), E_UNEXPECTED},
        {"get_VignetAmount without engine writes 0", NoEngine, kTempTint,
         MethodWrites(&TestCamera::get_VignetAmount, 5, 0.0), E_UNEXPECTED},
        {"put_ShowAERect without engine", NoEngine, kTempTint, Method(&TestCamera::put_ShowAERect, 1), E_UNEXPECTED},
        {"get_ShowAERect null before the engine", NoEngine, kTempTint,
         Method(&TestCamera::get_ShowAERect, nullptr), E_POINTER},
        {"put_AEAuxRect without engine", NoEngine, kTempTint, Export(Kestrio_put_AEAuxRect, &kOutside), E_UNEXPECTED},
        {"put_AEAuxRect outside the frame", Colour, kTempTint, Export(Kestrio_put_AEAuxRect, &kOutside), E_INVALIDARG},
        {"put_AWBAuxRect null", Colour, kTempTint, Export(Kestrio_put_AWBAuxRect, nullptr), E_INVALIDARG},
        {"put_AuxRect outside the frame", Colour, kTempTint, Method(&TestCamera::put_AuxRect, &kOutside), E_INVALIDARG},
        {"get_AEAuxRect null before the engine", NoEngine, kTempTint,
         Export(Kestrio_get_AEAuxRect, nullptr), E_POINTER},
        {"get_AuxRect without engine", NoEngine, kTempTint,
         [](HKestrio, TestCamera &c) {
             // Left uninitialised because the call is expected to fail before writing it.
             RECT rect;
             return c.get_AuxRect(&rect);
         },
         E_UNEXPECTED},
        {"put_AuxRect sets both rectangles; get_AuxRect reads the white-balance one", Colour, kTempTint,
         [](HKestrio h, TestCamera &c) {
             // The exposure rectangle is overwritten after put_AuxRect, so the two rectangles
             // differ: exposure 4,1 to 12,7 and white balance 2,2 to 10,6. get_AuxRect must match
             // the white-balance one, not the exposure one.
             const HRESULT hr = c.put_AuxRect(&kInside);
             const RECT exposureOnly{4, 1, 12, 7};
             EXPECT_EQ(Kestrio_put_AEAuxRect(h, &exposureOnly), S_OK);
             RECT ae{}, awb{}, aux{};
             EXPECT_EQ(Kestrio_get_AEAuxRect(h, &ae), S_OK);
             EXPECT_EQ(Kestrio_get_AWBAuxRect(h, &awb), S_OK);
             EXPECT_EQ(c.get_AuxRect(&aux), S_OK);
             EXPECT_EQ(ae.left, 4);
             EXPECT_EQ(ae.bottom, 7);
             EXPECT_EQ(awb.left, 2);
             EXPECT_EQ(awb.top, 2);
             EXPECT_EQ(awb.right, 10);
             EXPECT_EQ(awb.bottom, 6);
             EXPECT_EQ(aux.left, awb.left);
             EXPECT_EQ(aux.bottom, awb.bottom);
             return hr;
         },
         S_OK},
    });
}

TEST(ImagePropertyChecks, HistogramsProcessFlagsAndDarkField)
{
    // The histogram calls need a started camera. The process-flag and minimal-processing reads
    // work without engine and report 0 with S_OK, while their writes answer E_UNEXPECTED.
    // put_MinimalProcessing takes only 0 or 1, checked before the engine. Every dark-field call
    // without engine answers E_UNEXPECTED, and with an engine DfcSetSize passes on the engine's
    // own result.
    RunCases({
        {"GetHistogram before Start", Colour, kTempTint, Export(Kestrio_GetHistogram, nullptr, nullptr), E_UNEXPECTED},
        {"GetHistogramWithMode before Start", Colour, kTempTint,
         Method(&TestCamera::GetHistogramWithMode, nullptr, nullptr, 3), E_UNEXPECTED},
        {"put_ProcessFlag without engine", NoEngine, kTempTint,
         Method(&TestCamera::put_ProcessFlag, 0x3F), E_UNEXPECTED},
        {"get_ProcessFlag null", NoEngine, kTempTint, Method(&TestCamera::get_ProcessFlag, nullptr), E_POINTER},
        {"get_ProcessFlag without engine reads 0", NoEngine, kTempTint,
         MethodWrites(&TestCamera::get_ProcessFlag, 7, 0), S_OK},
        {"put_MinimalProcessing 2 before the engine", NoEngine, kTempTint,
         Method(&TestCamera::put_MinimalProcessing, 2), E_INVALIDARG},
        {"put_MinimalProcessing without engine", NoEngine, kTempTint,
         Method(&TestCamera::put_MinimalProcessing, 1), E_UNEXPECTED},
        {"get_MinimalProcessing without engine reads 0", NoEngine, kTempTint,
         MethodWrites(&TestCamera::get_MinimalProcessing, 7, 0), S_OK},
        {"get_HighBitDepth null", Colour, kTempTint, Method(&TestCamera::get_HighBitDepth, nullptr), E_POINTER},
        {"get_HighBitDepth without engine reads 0", NoEngine, kTempTint,
         MethodWrites(&TestCamera::get_HighBitDepth, 7, 0), S_OK},
        {"get_DfcEnable without engine", NoEngine, kTempTint, Method(&TestCamera::get_DfcEnable), E_UNEXPECTED},
        {"get_DfcDarkFrameReady without engine", NoEngine, kTempTint,
         Method(&TestCamera::get_DfcDarkFrameReady), E_UNEXPECTED},
        {"CaptureDfcDarkFrame without engine", NoEngine, kTempTint,
         Method(&TestCamera::CaptureDfcDarkFrame, 5, nullptr, nullptr), E_UNEXPECTED},
        {"put_DfcEnable without engine", NoEngine, kTempTint, Method(&TestCamera::put_DfcEnable, 1), E_UNEXPECTED},
        {"ImportDfcDarkFrame without engine", NoEngine, kTempTint,
         Method(&TestCamera::ImportDfcDarkFrame, nullptr, 16, 8), E_UNEXPECTED},
        {"ExportDfcDarkFrame without engine", NoEngine, kTempTint,
         Method(&TestCamera::ExportDfcDarkFrame, nullptr, nullptr, nullptr), E_UNEXPECTED},
        {"DfcSetSize without engine", NoEngine, kTempTint, Method(&TestCamera::DfcSetSize, 16, 8), E_UNEXPECTED},
        {"DfcReserved1 without engine", NoEngine, kTempTint, Method(&TestCamera::DfcReserved1), E_UNEXPECTED},
        {"DfcReserved2 without engine", NoEngine, kTempTint, Method(&TestCamera::DfcReserved2), E_UNEXPECTED},
        {"DfcSetSize passes the engine's result", Colour, kTempTint, Method(&TestCamera::DfcSetSize, 16, 8), S_OK},
    });
}

// A model without the light-frequency setting.
class NoHzCamera : public KestrioImpl<NoHzCamera, test::TestDevice, CameraBufferT<test::kTestWidth * test::kTestHeight>,
                                      test::TestSize, 2, 2, 3, false> {
public:
    // The template reads these statics from its derived class. The range tables point at
    // TestCamera's own, so exposure and gain limits match the cameras above.
    static constexpr char kClassName[] = "NoHzCamera";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[2] = {9, 26};
    static constexpr double kColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static constexpr const uint32_t *kExpoRange = test::TestCamera::kExpoRange;
    static constexpr const uint16_t *kGainRange = test::TestCamera::kGainRange;
    using KestrioImpl::KestrioImpl;
};

TEST(ImagePropertyChecks, LightFrequencyIsNotImplementedWithoutIt)
{
    const ModelRecord &model = ModelOf(Colour);
    // The colour record has an engine, so the E_NOTIMPL below comes from the missing
    // light-frequency support itself.
    HKestrio h = OpenCameraObject<NoHzCamera>("test", nullptr, kTempTint, &model);
    ASSERT_NE(h, nullptr);
    // 3 is out of range and would answer E_INVALIDARG on TestCamera; E_NOTIMPL here shows the
    // support check runs before the range check, and the next line shows it also runs before the
    // pointer check.
    EXPECT_EQ(Kestrio_put_HZ(h, 3), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_HZ(h, nullptr), E_NOTIMPL);
    // The handle is not held by a TestCameraPtr, so it is closed by hand; the EXPECTs above do not
    // return early, so this always runs once the handle exists.
    Kestrio_Close(h);
}

// --- Values ---------------------------------------------------------------------------------

TEST(ImageProperties, ReadModifyWriteKeepsTheOtherMembers)
{
    // Each put changes one member of the engine's settings. Read-back of all of them afterwards
    // shows no put rewrote another member with a stale or default value. Setting HFlip on, VFlip
    // on, then HFlip off checks the two flips are kept apart.
    TestCameraPtr camera = Open(Colour);
    HKestrio h = Handle(*camera);
    EXPECT_EQ(Kestrio_put_Hue(h, 30), S_OK);
    EXPECT_EQ(Kestrio_put_Saturation(h, 200), S_OK);
    EXPECT_EQ(Kestrio_put_Brightness(h, -10), S_OK);
    EXPECT_EQ(Kestrio_put_Contrast(h, -50), S_OK);
    EXPECT_EQ(Kestrio_put_Gamma(h, 150), S_OK);
    EXPECT_EQ(Kestrio_put_HFlip(h, 1), S_OK);
    EXPECT_EQ(Kestrio_put_VFlip(h, 1), S_OK);
    EXPECT_EQ(Kestrio_put_HFlip(h, 0), S_OK);
    EXPECT_EQ(camera->put_VignetAmount(2.5), S_OK);
    EXPECT_EQ(camera->put_VignetMidPoint(0.2), S_OK);

    // The flips start at -1, so a get that writes nothing cannot pass as 0 or 1.
    int hue = 0, saturation = 0, brightness = 0, contrast = 0, gamma = 0, hflip = -1, vflip = -1;
    double amount = 0, midPoint = 0;
    EXPECT_EQ(Kestrio_get_Hue(h, &hue), S_OK);
    EXPECT_EQ(Kestrio_get_Saturation(h, &saturation), S_OK);
    EXPECT_EQ(Kestrio_get_Brightness(h, &brightness), S_OK);
    EXPECT_EQ(Kestrio_get_Contrast(h, &contrast), S_OK);
    EXPECT_EQ(Kestrio_get_Gamma(h, &gamma), S_OK);
    EXPECT_EQ(Kestrio_get_HFlip(h, &hflip), S_OK);
    EXPECT_EQ(Kestrio_get_VFlip(h, &vflip), S_OK);
    EXPECT_EQ(camera->get_VignetAmount(&amount), S_OK);
    EXPECT_EQ(camera->get_VignetMidPoint(&midPoint), S_OK);
    EXPECT_EQ(hue, 30);
    EXPECT_EQ(saturation, 200);
    EXPECT_EQ(brightness, -10);
    EXPECT_EQ(contrast, -50);
    EXPECT_EQ(gamma, 150);
    EXPECT_EQ(hflip, 0);
    EXPECT_EQ(vflip, 1);
    EXPECT_EQ(amount, 2.5);
    EXPECT_EQ(midPoint, 0.2);
}

TEST(ImageProperties, IntegerVignettingScales)
{
    struct {
        int amountIn;
        // Example: 90 times 0.6 times pi over 180 gives 0.3 pi, about 0.9424777960769379.
        double amount;  // what the engine holds: degrees of 0.6 rad, clamped to 100
        int midPointIn;
        // Example: 50 over 400 gives 0.125; 400 gives 1.0, clamped to 0.25, which reads back as
        // 100.
        double midPoint;  // quarters of a hundredth, clamped to 0.25
        int midPointOut;
    } cases[] = {
        {0, 0.0, 50, 0.125, 50},
        {90, 0.9424777960769379, 20, 0.05, 20},
        {100000, 100.0, 400, 0.25, 100},
        {-100000, -100.0, -5, 0.0, 0},
    };
    for (const auto &c : cases) {
        // A fresh camera per case, so the clamped values of one case cannot show up in the next.
        TestCameraPtr camera = Open(Colour);
        HKestrio h = Handle(*camera);
        EXPECT_EQ(Kestrio_put_VignetAmountInt(h, c.amountIn), S_OK);
        EXPECT_EQ(Kestrio_put_VignetMidPointInt(h, c.midPointIn), S_OK);
        double amount = 0, midPoint = 0;
        EXPECT_EQ(camera->get_VignetAmount(&amount), S_OK);
        EXPECT_EQ(camera->get_VignetMidPoint(&midPoint), S_OK);
        EXPECT_NEAR(amount, c.amount, 1e-12) << c.amountIn;
        EXPECT_NEAR(midPoint, c.midPoint, 1e-15) << c.midPointIn;
        int amountOut = 0, midPointOut = 0;
        EXPECT_EQ(Kestrio_get_VignetAmountInt(h, &amountOut), S_OK);
        EXPECT_EQ(Kestrio_get_VignetMidPointInt(h, &midPointOut), S_OK);
        // The mid point reads back as the stored value times 400, so the clamps show: -5 reads 0
        // and 400 reads 100.
        EXPECT_EQ(midPointOut, c.midPointOut) << c.midPointIn;
        // The amount reads back within one of what was put, or as the clamp 100 / (0.6 pi / 180).
        const int expected = std::abs(c.amountIn) > 9549 ? (c.amountIn > 0 ? 9549 : -9549) : c.amountIn;
        EXPECT_LE(std::abs(amountOut - expected), 1) << c.amountIn;
    }
}

TEST(ImageProperties, LevelRangeTakesByteValues)
{
    TestCameraPtr camera = Open(Colour);
    HKestrio h = Handle(*camera);
    // Distinct values per channel, including a low of 0 and a high of 255, so a swapped channel or
    // an off-by-one at the byte limits would show.
    const unsigned short low[4] = {10, 20, 30, 0};
    const unsigned short high[4] = {200, 255, 220, 250};
    EXPECT_EQ(Kestrio_put_LevelRange(h, low, high), S_OK);
    unsigned short lowOut[4] = {}, highOut[4] = {};
    EXPECT_EQ(Kestrio_get_LevelRange(h, lowOut, highOut), S_OK);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lowOut[i], low[i]) << i;
        EXPECT_EQ(highOut[i], high[i]) << i;
    }
}

// A value past its range is refused and changes nothing: none is wrapped onto another valid
// value (0x110 onto the target 16, 300 onto the level 44, -1 onto a light frequency). A query
// given nowhere to write answers E_POINTER, not S_OK.
TEST(ArgumentRanges, NothingIsWrappedAndNoQueryAnswersIntoNothing)
{
    // Reads a setting before and after the call: a refused call must leave it as it was.
    const auto unchanged = [](std::function<int(HKestrio)> read, test::SlotCall call) -> test::SlotCall {
        // Copies read and call by value, because the returned call runs long after unchanged has
        // returned. The setting is read before and after the call, so a refused call that still
        // changed state fails here.
        return [=](HKestrio h, TestCamera &camera) {
            const int before = read(h);
            const HRESULT hr = call(h, camera);
            EXPECT_EQ(read(h), before);
            return hr;
        };
    };
    const auto target = [](HKestrio h) {
        unsigned short value = 0;
        EXPECT_EQ(Kestrio_get_AutoExpoTarget(h, &value), S_OK);
        // Widened to int so all the readers share the std::function<int(HKestrio)> form unchanged
        // takes.
        return int{value};
    };
    const auto hz = [](HKestrio h) {
        int value = -1;
        EXPECT_EQ(Kestrio_get_HZ(h, &value), S_OK);
        return value;
    };
    const auto levels = [](HKestrio h) {
        unsigned short low[4] = {}, high[4] = {};
        EXPECT_EQ(Kestrio_get_LevelRange(h, low, high), S_OK);
        // Folds all eight levels into one int so unchanged can compare a single value; each
        // channel is weighted by powers of 7 and low by 3.
        int sum = 0;
        for (int i = 0; i < 4; i++)
            sum = sum * 7 + low[i] * 3 + high[i];
        return sum;
    };
    const auto processFlags = [](HKestrio h) {
        int flags = -1;
        // get_ProcessFlag is a TestCamera method here, so the camera is recovered from the handle;
        // a reference dynamic_cast throws if the object behind it is not a TestCamera.
        EXPECT_EQ(dynamic_cast<TestCamera &>(*CameraFromHandle(h)).get_ProcessFlag(&flags), S_OK);
        return flags;
    };
    // Changes only low of channel 1 and high of channel 2, so each bound is refused on its own
    // while the other levels are valid.
    const auto putLevels = [](unsigned short low1, unsigned short high2) -> test::SlotCall {
        return [=](HKestrio h, TestCamera &) {
            const unsigned short low[4] = {0, low1, 0, 0};
            const unsigned short high[4] = {255, 255, high2, 255};
            return Kestrio_put_LevelRange(h, low, high);
        };
    };
    // Each value's low bits alone would be valid: 0xFF78 leaves 0x78, 120, in its low byte, within
    // the 16 to 235 target range, and 0x10001 leaves 1 in its low 16 bits, a valid light
    // frequency. 0x101 likewise leaves 0x01 in its low byte for the process flags. The fan option
    // on a model without a fan answers E_NOTIMPL before its value is judged. Each size and range
    // query with both outputs null answers E_POINTER.
    RunCases({
        {"put_AutoExpoTarget 0x110", Colour, kTempTint, unchanged(target, Export(Kestrio_put_AutoExpoTarget, 0x110)),
         E_INVALIDARG},
        {"put_AutoExpoTarget 0xFF78", Colour, kTempTint,
         unchanged(target, Export(Kestrio_put_AutoExpoTarget, 0xFF78)), E_INVALIDARG},
        {"put_AutoExpoTarget 272 before the engine", NoEngine, kTempTint,
         Export(Kestrio_put_AutoExpoTarget, 272), E_INVALIDARG},
        {"put_LevelRange low 300", Colour, kTempTint, unchanged(levels, putLevels(300, 255)), E_INVALIDARG},
        {"put_LevelRange high 256", Colour, kTempTint, unchanged(levels, putLevels(0, 256)), E_INVALIDARG},
        {"put_LevelRange 256 before the engine", NoEngine, kTempTint, putLevels(256, 255), E_INVALIDARG},
        {"put_HZ -1", Colour, kTempTint, unchanged(hz, Export(Kestrio_put_HZ, -1)), E_INVALIDARG},
        {"put_HZ 7", Colour, kRgb, unchanged(hz, Export(Kestrio_put_HZ, 7)), E_INVALIDARG},
        {"put_HZ 0x10001", Colour, kTempTint, unchanged(hz, Export(Kestrio_put_HZ, 0x10001)), E_INVALIDARG},
        {"put_HZ -1 before the engine", NoEngine, kTempTint, Export(Kestrio_put_HZ, -1), E_INVALIDARG},
        {"put_ProcessFlag 0x101", Colour, kTempTint, unchanged(processFlags, Method(&TestCamera::put_ProcessFlag, 0x101)),
         E_INVALIDARG},
        {"put_ProcessFlag -1", Colour, kTempTint, unchanged(processFlags, Method(&TestCamera::put_ProcessFlag, -1)),
         E_INVALIDARG},
        {"put_Option fan 0x10001 on a model without a fan", Colour, kTempTint,
         Export(Kestrio_put_Option, unsigned{OptionFan}, 0x10001u), E_NOTIMPL},
        {"get_Size into nothing", Colour, kTempTint, Export(Kestrio_get_Size, nullptr, nullptr), E_POINTER},
        {"get_Size width only", Colour, kTempTint,
         [](HKestrio h, TestCamera &) {
             // One output is enough for get_Size; the width of the test frame is 16.
             int width = 0;
             const HRESULT hr = Kestrio_get_Size(h, &width, nullptr);
             EXPECT_EQ(width, 16);
             return hr;
         },
         S_OK},
        {"get_Resolution into nothing", Colour, kTempTint, Export(Kestrio_get_Resolution, 0u, nullptr, nullptr),
         E_POINTER},
        {"get_ResolutionRatio into nothing", Colour, kTempTint,
         Export(Kestrio_get_ResolutionRatio, 1u, nullptr, nullptr), E_POINTER},
        {"get_StillResolution into nothing", Colour, kTempTint,
         Export(Kestrio_get_StillResolution, 0u, nullptr, nullptr), E_POINTER},
        {"get_StillSize into nothing", Colour, kTempTint,
         Method(&TestCamera::get_StillSize, nullptr, nullptr), E_POINTER},
        {"get_Roi into nothing", Colour, kTempTint,
         Export(Kestrio_get_Roi, nullptr, nullptr, nullptr, nullptr), E_POINTER},
        {"get_RawFormat into nothing", Colour, kTempTint, Export(Kestrio_get_RawFormat, nullptr, nullptr), E_POINTER},
        {"get_ExpTimeRange into nothing", Colour, kTempTint,
         Export(Kestrio_get_ExpTimeRange, nullptr, nullptr, nullptr), E_POINTER},
        {"get_ExpoAGainRange into nothing", Colour, kTempTint,
         Export(Kestrio_get_ExpoAGainRange, nullptr, nullptr, nullptr), E_POINTER},
    });
}

// The stage bits are the low six, 0x3F. Minimal processing on leaves only stage 0x01, and off
// restores all six. The last step shows minimal mode is read from the flags, so a set with more
// than stage zero, such as 0x03, reads back as not minimal.
TEST(ImageProperties, MinimalProcessingIsStageZeroOnly)
{
    TestCameraPtr camera = Open(Colour);
    int on = -1, flags = 0;
    EXPECT_EQ(camera->put_MinimalProcessing(1), S_OK);
    EXPECT_EQ(camera->get_MinimalProcessing(&on), S_OK);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(camera->get_ProcessFlag(&flags), S_OK);
    EXPECT_EQ(flags & 0x3F, 0x01);
    EXPECT_EQ(camera->put_MinimalProcessing(0), S_OK);
    EXPECT_EQ(camera->get_MinimalProcessing(&on), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(camera->get_ProcessFlag(&flags), S_OK);
    EXPECT_EQ(flags & 0x3F, 0x3F);
    // Other stage sets are not minimal.
    EXPECT_EQ(camera->put_ProcessFlag(0x03), S_OK);
    EXPECT_EQ(camera->get_MinimalProcessing(&on), S_OK);
    EXPECT_EQ(on, 0);
}

TEST(ImageProperties, AutoExposureLimitsAreCappedAtTheRanges)
{
    // Each limit is stored as the smaller of the value and the range maximum: 3000000 and 500
    // become 2000000 and 300, while 0 is kept as 0.
    struct {
        unsigned time;
        unsigned short gain;
        uint32_t storedTime;
        uint16_t storedGain;
    } cases[] = {
        {0, 0, 0, 0},                  // zero stays zero: the engine keeps its limit
        {3000000, 500, 2000000, 300},  // above the maxima
        {2000000, 300, 2000000, 300},
        {1000, 299, 1000, 299},
    };
    for (const auto &c : cases) {
        // Run with and without an engine: the limits are stored in the settings either way, read
        // back here without any engine call.
        for (Kind kind : {Colour, NoEngine}) {
            TestCameraPtr camera = Open(kind);
            EXPECT_EQ(Kestrio_put_MaxAutoExpoTimeAGain(Handle(*camera), c.time, c.gain), S_OK);
            EXPECT_EQ(camera->settings().aeTimeLimit(), c.storedTime) << c.time;
            EXPECT_EQ(camera->settings().aeGainLimit(), c.storedGain) << c.gain;
        }
    }
}

// --- What reaches the sensor ------------------------------------------------------------------

std::vector<std::string> Since(TestCamera &camera, size_t &seen)
{
    // Returns only the device calls logged since the last read and moves seen to the end. seen
    // must be 0 or a size from an earlier call on the same camera, or the begin iterator would
    // pass the end.
    const std::vector<std::string> calls = camera.fake().Calls();
    std::vector<std::string> fresh(calls.begin() + static_cast<std::ptrdiff_t>(seen), calls.end());
    seen = calls.size();
    return fresh;
}

TEST(ImageProperties, ExposureAndGainReachTheOpenSensorWhenTheyChange)
{
    using Calls = std::vector<std::string>;
    TestCameraPtr camera = Open(Colour, kRgb);  // automatic exposure starts off in RGB-gain mode
    HKestrio h = Handle(*camera);
    size_t seen = 0;

    // The device is not yet open, so these settings are only stored and nothing reaches the
    // sensor.
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 155000), S_OK);
    EXPECT_EQ(Kestrio_put_ExpoAGain(h, 200), S_OK);
    EXPECT_EQ(Since(*camera, seen), Calls{}) << "closed device";

    // Each step's expected calls are exactly those logged after the step before, so a repeated or
    // missing write shows.
    camera->device().EnsureOpen();
    struct {
        const char *what;
        std::function<HRESULT()> call;
        Calls calls;
    } steps[] = {
        {"new time", [&] { return Kestrio_put_ExpoTime(h, 155000); }, {"ApplyExposure 155000"}},
        {"same time", [&] { return Kestrio_put_ExpoTime(h, 155000); }, {}},
        {"50 Hz rounds to 10 ms", [&] { return Kestrio_put_HZ(h, 1); }, {"ApplyExposure 160000"}},
        {"60 Hz rounds to 25/3 ms", [&] { return Kestrio_put_HZ(h, 0); }, {"ApplyExposure 158333"}},
        {"same mode", [&] { return Kestrio_put_HZ(h, 0); }, {}},
        {"automatic exposure applies the unrounded time", [&] { return Kestrio_put_AutoExpoEnable(h, 1); },
         {"ApplyExposure 155000"}},
        {"new gain", [&] { return Kestrio_put_ExpoAGain(h, 250); }, {"SetGain 250"}},
        {"same gain", [&] { return Kestrio_put_ExpoAGain(h, 250); }, {}},
        {"refused time", [&] { return Kestrio_put_ExpoTime(h, 50) == E_INVALIDARG ? S_OK : E_FAIL; }, {}},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(step.call(), S_OK) << step.what;
        EXPECT_EQ(Since(*camera, seen), step.calls) << step.what;
    }
}

// --- Notifications ----------------------------------------------------------------------------

// What the host heard, in order; images are left out.
struct Host : test::LockedLog {
    // Counted apart from the log, since histograms arrive from the engine's thread and only their
    // number is checked.
    std::atomic<int> histograms{0};
    // Set before a pull-mode start: each image is pulled at once, so the stream keeps being
    // processed (a pull stream with every buffer queued stops processing frames).
    std::atomic<HKestrio> camera{nullptr};

    // The log in the order heard; All comes from LockedLog, which guards the entries across
    // threads.
    std::vector<std::string> Heard() { return All(); }

    // Runs on the camera's thread. Images and still images are left out of the log; every other
    // event is logged by number, so the tests can check the event comes before the host callback.
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<Host *>(ctx);
        if (event == EventImage && host->camera != nullptr) {
            // A 24-bit image of the test frame; the pull's result and the image are not used, the
            // pull only frees the buffer.
            std::vector<uint8_t> image(size_t{BitmapRowBytes(test::kTestWidth, 24)} * test::kTestHeight);
            unsigned width = 0, height = 0;
            Kestrio_PullImage(host->camera, image.data(), 24, &width, &height);
        }
        if (event != EventImage && event != EventStillImage)
            host->Add("event " + std::to_string(event));
    }
    static void OnExpo(void *ctx) { static_cast<Host *>(ctx)->Add("expo"); }
    static void OnChrome(void *ctx) { static_cast<Host *>(ctx)->Add("chrome"); }
    static void OnTempTint(int temp, int tint, void *ctx)
    {
        static_cast<Host *>(ctx)->Add("temptint " + std::to_string(temp) + " " + std::to_string(tint));
    }
    static void OnTempTintOther(int, int, void *ctx) { static_cast<Host *>(ctx)->Add("other temptint"); }
    static void OnWbGain(const int *, void *ctx) { static_cast<Host *>(ctx)->Add("wbgain"); }
    static void OnHistogram(const float *, const float *, const float *, const float *, void *ctx)
    {
        static_cast<Host *>(ctx)->histograms++;
    }
};

// A camera started in pull mode with the host's callbacks, automatic exposure off so that only
// the test changes the exposure. A pull-mode start drops the property callbacks stored before
// it, so they are set afterwards.
TestCameraPtr StartWithHost(Host &host, int whiteBalanceMode)
{
    // Turning automatic exposure off first keeps the engine from changing the exposure during the
    // test. host.camera must be set before the start so the first image is already pulled. Each
    // callback keeps &host as its context, so Host must outlive the camera; the tests declare Host
    // first, so it is destroyed last.
    TestCameraPtr camera = Open(Colour, whiteBalanceMode);
    HKestrio h = Handle(*camera);
    EXPECT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    host.camera = h;
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Host::OnEvent, &host), S_OK);
    EXPECT_EQ(Kestrio_put_ExpoCallback(h, Host::OnExpo, &host), S_OK);
    EXPECT_EQ(Kestrio_put_ChromeCallback(h, Host::OnChrome, &host), S_OK);
    return camera;
}

TEST(ImagePropertyNotifications, BeforeTheFirstStartNothingIsRaised)
{
    // Host is declared before the camera, so it outlives the callbacks holding its address.
    Host host;
    TestCameraPtr camera = Open(Colour, kRgb);
    HKestrio h = Handle(*camera);
    EXPECT_EQ(Kestrio_put_ExpoCallback(h, Host::OnExpo, &host), S_OK);
    EXPECT_EQ(Kestrio_put_ChromeCallback(h, Host::OnChrome, &host), S_OK);
    // Callbacks are set and the device is open, yet with no start yet neither change is reported.
    camera->device().EnsureOpen();
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 3000), S_OK);
    EXPECT_EQ(Kestrio_put_Chrome(h, 1), S_OK);
    EXPECT_TRUE(host.Heard().empty());
}

TEST(ImagePropertyNotifications, TheEventCallbackHearsFirstThenTheHostCallback)
{
    // Each action runs on a freshly started camera, after the start's own events are cleared.
    // Exposure time and gain raise event 1 then the exposure callback, chrome raises event 3 then
    // its callback, and a refused value raises nothing. White-balance gains raise event 6 alone,
    // since this host has set no gain callback.
    struct {
        const char *what;
        std::function<void(HKestrio, TestCamera &)> action;
        std::vector<std::string> heard;
    } cases[] = {
        {"exposure time", [](HKestrio h, TestCamera &) { EXPECT_EQ(Kestrio_put_ExpoTime(h, 3000), S_OK); },
         {"event 1", "expo"}},
        {"gain", [](HKestrio h, TestCamera &) { EXPECT_EQ(Kestrio_put_ExpoAGain(h, 150), S_OK); },
         {"event 1", "expo"}},
        {"chrome", [](HKestrio h, TestCamera &) { EXPECT_EQ(Kestrio_put_Chrome(h, 1), S_OK); },
         {"event 3", "chrome"}},
        {"a refused exposure time raises nothing",
         [](HKestrio h, TestCamera &) { EXPECT_EQ(Kestrio_put_ExpoTime(h, 50), E_INVALIDARG); }, {}},
        // The engine's automatic-exposure step writes time and gain, each with its notification.
        {"one automatic-exposure step",
         [](HKestrio, TestCamera &c) {
             // The step is only kept; the write afterwards applies it and raises one notification
             // each for time and gain.
             PLHlper::AutoExpoStep(4000, 180, &c.settings());
             c.settings().WriteAutoExpoStep();
         },
         {"event 1", "expo", "event 1", "expo"}},
        {"white-balance gains", [](HKestrio, TestCamera &c) {
             const int gains[3] = {1, 2, 3};
             c.NotifyWhiteBalanceGainChanged(gains);
         },
         {"event 6"}},
    };
    for (const auto &c : cases) {
        Host host;
        TestCameraPtr camera = StartWithHost(host, kRgb);
        host.Clear();
        c.action(Handle(*camera), *camera);
        EXPECT_EQ(host.Heard(), c.heard) << c.what;
    }
}

TEST(ImagePropertyNotifications, OneAutomaticExposureStepWritesTheGain)
{
    Host host;
    TestCameraPtr camera = StartWithHost(host, kRgb);
    // The device log's size before the step, so only later calls are counted.
    const size_t before = camera->fake().Calls().size();
    // Inside the engine's update the step is only kept: the device is not asked under the engine
    // reference. Its caller writes it once, afterwards.
    PLHlper::AutoExpoStep(4000, 180, &camera->settings());
    // The step alone reached no device call, because it runs inside the engine's update.
    EXPECT_EQ(camera->fake().Calls().size(), before);
    camera->settings().WriteAutoExpoStep();
    // The second write finds no step left, so SetGain 180 is counted once: a write consumes the
    // step it applies.
    camera->settings().WriteAutoExpoStep();
    const std::vector<std::string> calls = camera->fake().Calls();
    EXPECT_EQ(std::count(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), "SetGain 180"), 1);
    // A null holder is ignored.
    PLHlper::AutoExpoStep(4000, 190, nullptr);
    camera->settings().WriteAutoExpoStep();
    // Nothing pending after the ignored null holder, so the device log is exactly as long as after
    // the two writes.
    EXPECT_EQ(camera->fake().Calls().size(), calls.size());
}

// --- One-push white balance -------------------------------------------------------------------

TEST(OnePushWhiteBalance, TemperatureAndTintArriveOnceAfterTheEvent)
{
    Host host;
    TestCameraPtr camera = StartWithHost(host, kTempTint);
    HKestrio h = Handle(*camera);
    host.Clear();
    // The completion arrives later from the running stream, so the test waits for two entries
    // instead of checking at once.
    ASSERT_EQ(Kestrio_AwbOnePush(h, Host::OnTempTint, &host), S_OK);
    ASSERT_TRUE(WaitFor([&] { return host.Heard().size() >= 2; }));
    std::vector<std::string> heard = host.Heard();
    EXPECT_EQ(heard[0], "event 2");
    // rfind at 0 only tests that the entry starts with "temptint "; the computed temperature and
    // tint are not checked.
    EXPECT_EQ(heard[1].rfind("temptint ", 0), 0u) << heard[1];

    // A second completion without a new arming reaches nobody.
    PLHlper::TempTintTrampoline(5000, 900, &camera->settings());
    const uint32_t frames = camera->fake().frames;
    ASSERT_TRUE(WaitFor([&] { return camera->fake().frames >= frames + 5; }));
    EXPECT_EQ(host.Heard(), heard);
    // A null holder must be ignored; the case only needs the call to return.
    PLHlper::TempTintTrampoline(5000, 900, nullptr);
}

TEST(OnePushWhiteBalance, GainsGoStraightToTheHostOnce)
{
    Host host;
    TestCameraPtr camera = StartWithHost(host, kRgb);
    HKestrio h = Handle(*camera);
    host.Clear();
    // In RGB-gain mode the gains go to the host callback once, and unlike
    // NotifyWhiteBalanceGainChanged no event is logged.
    ASSERT_EQ(Kestrio_AwbInit(h, Host::OnWbGain, &host), S_OK);
    ASSERT_TRUE(WaitFor([&] { return host.Count("wbgain") >= 1; }));

    const int gains[3] = {1, 2, 3};
    // A second delivery without a new AwbInit; after five frames the log still holds the single
    // wbgain.
    PLHlper::WbGainTrampoline(gains, &camera->settings());
    const uint32_t frames = camera->fake().frames;
    ASSERT_TRUE(WaitFor([&] { return camera->fake().frames >= frames + 5; }));
    EXPECT_EQ(host.Heard(), std::vector<std::string>{"wbgain"});  // no event either
    // A null holder must be ignored here too; the call must only return.
    PLHlper::WbGainTrampoline(gains, nullptr);
}

TEST(OnePushWhiteBalance, AwbOnePushInRgbGainModeStillReplacesTheCallback)
{
    Host host;
    TestCameraPtr camera = StartWithHost(host, kRgb);
    HKestrio h = Handle(*camera);
    // Refused in RGB-gain mode, yet each call still stores its callback; the second replaces the
    // first.
    EXPECT_EQ(Kestrio_AwbOnePush(h, Host::OnTempTint, &host), E_NOTIMPL);
    EXPECT_EQ(Kestrio_AwbOnePush(h, Host::OnTempTintOther, &host), E_NOTIMPL);
    host.Clear();
    // A change notified directly raises event 2 and then reaches the replacing callback, not the
    // first one.
    camera->NotifyTempTintChanged(4000, 1200);
    EXPECT_EQ(host.Heard(), (std::vector<std::string>{"event 2", "other temptint"}));
    // And AwbInit in temperature/tint mode is refused the same way.
    Host other;
    TestCameraPtr tempTint = StartWithHost(other, kTempTint);
    // A refused AwbInit in temperature/tint mode; this camera uses its own host, declared before
    // it.
    EXPECT_EQ(Kestrio_AwbInit(Handle(*tempTint), Host::OnWbGain, &other), E_NOTIMPL);
}

// --- Histograms and the automatic level range -------------------------------------------------

TEST(Histograms, OneHistogramOrOneEveryFrame)
{
    for (bool everyFrame : {false, true}) {
        // Push mode: every frame is processed. A pull stream that nobody pulls stops processing
        // once its three buffers are queued, possibly before the histogram is asked for.
        Host host;
        TestCameraPtr camera = Open(Colour, kRgb);
        HKestrio h = Handle(*camera);
        test::FrameCounter frames;
        // The frame counter only takes the pushed data; the histograms go to the host.
        ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &frames), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, OptionHistogramEveryFrame, everyFrame ? 1 : 0), S_OK);
        // Asked for after the option is set, so the option decides whether one histogram or one
        // per frame follows.
        ASSERT_EQ(Kestrio_GetHistogram(h, Host::OnHistogram, &host), S_OK);
        if (everyFrame) {
            // Three histograms show repeated delivery; a timeout fails the check without stopping
            // the loop.
            EXPECT_TRUE(WaitFor([&] { return host.histograms >= 3; }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return host.histograms >= 1; }));
            // This frames is the device's frame count and hides the counter above; five more
            // frames after the first histogram must bring no second one.
            const uint32_t frames = camera->fake().frames;
            ASSERT_TRUE(WaitFor([&] { return camera->fake().frames >= frames + 5; }));
            EXPECT_EQ(host.histograms, 1);
        }
    }
}

TEST(Histograms, LevelRangeAutoOnEmptyHistogramsOpensTheFullRange)
{
    Host host;
    TestCameraPtr camera = StartWithHost(host, kRgb);
    HKestrio h = Handle(*camera);
    const unsigned short low[4] = {10, 20, 30, 40}, high[4] = {100, 110, 120, 130};
    // Levels that differ from the full range, so the automatic call's overwrite is visible.
    ASSERT_EQ(Kestrio_put_LevelRange(h, low, high), S_OK);
    // No histogram was asked for, so the engine's are all zero.
    EXPECT_EQ(Kestrio_LevelRangeAuto(h), S_OK);
    unsigned short lowOut[4], highOut[4];
    ASSERT_EQ(Kestrio_get_LevelRange(h, lowOut, highOut), S_OK);
    for (int i = 0; i < 4; i++) {
        // With all-zero histograms every channel opens to 0 to 255, replacing the levels set
        // above.
        EXPECT_EQ(lowOut[i], 0) << i;
        EXPECT_EQ(highOut[i], 255) << i;
    }
}

// --- Settings across the bit-depth swap -------------------------------------------------------

// A setting as an integer: set it, read it back.
struct SwapCase {
    const char *what;
    // Both take the setting as an int, so vignetting and levels are converted to fit one case
    // list.
    std::function<HRESULT(TestCamera &, int)> put;
    std::function<int(TestCamera &)> get;
    // first is set on the 8-bit context and must survive the swap to high bit depth; second is set
    // there and must survive the swap back.
    int first, second;  // set on one context, then on the other
};

// The context kind the read thread swaps to at a frame boundary once the option asks for it.
void SwapTo(TestCamera &camera, bool highBitDepth)
{
    // put_HighBitDepth only asks for the swap; SwitchEngineBitDepth performs it here as the read
    // thread would. A failed ASSERT returns from SwapTo only, so the calling test carries on.
    ASSERT_EQ(camera.put_HighBitDepth(highBitDepth ? 1 : 0), S_OK);
    camera.settings().SwitchEngineBitDepth();
    ASSERT_EQ(camera.settings().HighBitDepthContext(), highBitDepth);
}

template <class Get>
int Read(TestCamera &camera, Get get)
{
    // A sentinel, so a getter that writes nothing does not match any expected value.
    int value = -12345;
    EXPECT_EQ((camera.*get)(&value), S_OK);
    return value;
}

// Every operation that reads the engine, changes and writes back reaches the context in use:
// a value set on the 8-bit one holds on the high-bit-depth one after the swap, one set there
// holds after the swap back.
TEST(BitDepthSwap, SettingsApplyToTheContextInUseAndSurviveTheSwap)
{
    // Only low of channel 0 carries the value; the high levels stay at 250 so the range is valid
    // for both 12 and 34.
    const auto levels = [](TestCamera &c, int v) {
        const unsigned short low[4] = {static_cast<unsigned short>(v), 0, 0, 0};
        const unsigned short high[4] = {250, 250, 250, 250};
        return c.put_LevelRange(low, high);
    };
    const auto levelLow = [](TestCamera &c) {
        unsigned short low[4] = {}, high[4] = {};
        EXPECT_EQ(c.get_LevelRange(low, high), S_OK);
        return static_cast<int>(low[0]);
    };
    // Vignetting in thousandths.
    const auto amount = [](TestCamera &c) {
        double v = -1;
        EXPECT_EQ(c.get_VignetAmount(&v), S_OK);
        // Rounded, not truncated, so 0.5 reads as 500 despite any floating-point error in the
        // conversion.
        return static_cast<int>(std::lround(v * 1000));
    };
    const auto midPoint = [](TestCamera &c) {
        double v = -1;
        EXPECT_EQ(c.get_VignetMidPoint(&v), S_OK);
        return static_cast<int>(std::lround(v * 1000));
    };
    // Builds a getter for one option code, so each lookup-table case reads the option it set.
    const auto option = [](unsigned code) {
        return [code](TestCamera &c) {
            int v = -1;
            EXPECT_EQ(c.get_Option(code, &v), S_OK);
            return v;
        };
    };
    const auto expoTime = [](TestCamera &c) {
        unsigned us = 0;
        // put_ModeExpoTime(0, ...) is read back through get_ExpoTime, so the case expects mode 0's
        // time to be the reported exposure.
        EXPECT_EQ(c.get_ExpoTime(&us), S_OK);
        return static_cast<int>(us);
    };
    const std::vector<SwapCase> cases = {
        {"hue", [](TestCamera &c, int v) { return c.put_Hue(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_Hue); }, 30, -45},
        {"saturation", [](TestCamera &c, int v) { return c.put_Saturation(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_Saturation); }, 0, 200},
        {"brightness", [](TestCamera &c, int v) { return c.put_Brightness(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_Brightness); }, 10, -20},
        {"contrast", [](TestCamera &c, int v) { return c.put_Contrast(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_Contrast); }, 50, -30},
        {"gamma", [](TestCamera &c, int v) { return c.put_Gamma(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_Gamma); }, 150, 60},
        {"horizontal flip", [](TestCamera &c, int v) { return c.put_HFlip(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_HFlip); }, 1, 0},
        {"vertical flip", [](TestCamera &c, int v) { return c.put_VFlip(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_VFlip); }, 1, 0},
        {"vignetting amount", [](TestCamera &c, int v) { return c.put_VignetAmount(v / 1000.0); }, amount, 500, 250},
        {"vignetting mid point", [](TestCamera &c, int v) { return c.put_VignetMidPoint(v / 1000.0); }, midPoint,
         100, 200},
        {"level range", levels, levelLow, 12, 34},
        // The stage bits; the engine keeps its worker bit itself.
        {"process flags", [](TestCamera &c, int v) { return c.put_ProcessFlag(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_ProcessFlag) & 0x3F; }, 0x07, 0x3F},
        {"minimal processing", [](TestCamera &c, int v) { return c.put_MinimalProcessing(v); },
         [](TestCamera &c) { return Read(c, &TestCamera::get_MinimalProcessing); }, 1, 0},
        {"raw lookup table option", [](TestCamera &c, int v) { return c.put_Option(OptionRawLut, v); },
         option(OptionRawLut), 0, 1},
        {"output lookup table option", [](TestCamera &c, int v) { return c.put_Option(OptionOutputLut, v); },
         option(OptionOutputLut), 0, 1},
        {"video exposure of the trigger modes",
         [](TestCamera &c, int v) { return c.put_ModeExpoTime(0, static_cast<unsigned>(v)); }, expoTime, 40000,
         70000},
    };
    // The model's flags must allow the high-bit-depth swap and put_ModeExpoTime, since each case
    // asserts its puts succeed.
    const ModelRecord model = TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12 | ModelFlagTriggerSoftware);
    for (const SwapCase &c : cases) {
        SCOPED_TRACE(c.what);
        TestCameraPtr camera(OpenTestCamera(model));
        ASSERT_NE(camera, nullptr);
        // Starts on the 8-bit context, so the first swap in each case really changes context.
        ASSERT_FALSE(camera->settings().HighBitDepthContext());
        ASSERT_EQ(c.put(*camera, c.first), S_OK);
        SwapTo(*camera, true);
        EXPECT_EQ(c.get(*camera), c.first);
        ASSERT_EQ(c.put(*camera, c.second), S_OK);
        EXPECT_EQ(c.get(*camera), c.second);
        SwapTo(*camera, false);
        EXPECT_EQ(c.get(*camera), c.second);
    }
}

// The sensor's Bayer order goes over with the swap itself: a frame read before it and delivered
// after reports the FourCC of the order, not the new context's default.
TEST(BitDepthSwap, TheBayerOrderMovesWithTheContext)
{
    const ModelRecord model = TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12);
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    // Set directly on the 8-bit engine; after each swap the raw format must still report BGGR for
    // the value 2.
    ImgEngine_put_BayerPattern(camera->settings().Engine().get(), 2);
    // The FourCC packs its characters from the lowest byte up, so 'B' is the low byte and 'R' the
    // high one.
    const unsigned bggr = 'B' | 'G' << 8 | 'G' << 16 | 'R' << 24;
    for (bool highBitDepth : {true, false}) {
        // First to high bit depth, then back, so the order must move over in both directions.
        SwapTo(*camera, highBitDepth);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(camera->get_RawFormat(&fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, bggr) << highBitDepth;
    }
}

}  // namespace image_properties_test
}  // namespace kestrio
