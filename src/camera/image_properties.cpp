// The image-property slots: exposure and gain, automatic exposure, white balance, colour and
// tone, flips, vignetting, the auxiliary rectangles, histograms, process flags, dark-field
// correction and the host's property callbacks. Almost every slot validates and forwards to the
// engine context the settings holder owns; the engine clamps, the slots reject.
#include "camera/streaming_camera.h"

#include <cmath>

namespace kestrio {

namespace {

// Exposes the camera's image-processing settings as host-facing slots that check their arguments
// and hand them to an image engine, each call naming both an ImgEngine and an ImgEngine16
// function. Each slot takes the engine reference from the settings holder, or goes through helpers
// that try both variants. Setters refuse out-of-range values before any engine call. Getters often
// report a stored or default value alongside an error code when the engine cannot answer. Several
// setters read the engine's combined state, change one field and write all of it back, and
// white-balance and histogram requests register host callbacks that the holder later reaches
// through static trampolines casting the context back to the camera.
constexpr int kHueMin = -180, kHueMax = 180;
constexpr int kSaturationMin = 0, kSaturationMax = 255;
constexpr int kBrightnessMin = -64, kBrightnessMax = 64;
constexpr int kContrastMin = -100, kContrastMax = 100;
constexpr int kGammaMin = 20, kGammaMax = 180;
constexpr int kTempMin = 2000, kTempMax = 15000;
constexpr int kTintMin = 200, kTintMax = 2500;
constexpr unsigned kAutoExpoTargetMin = 16, kAutoExpoTargetMax = 235;
// Light-frequency modes: 0 60 Hz, 1 50 Hz, 2 no flicker rounding.
constexpr int kHzNone = 2;

// What a colour getter reports when the engine cannot answer.
constexpr int kHueDefault = 0, kSaturationDefault = 128, kBrightnessDefault = 0;
constexpr int kContrastDefault = 0, kGammaDefault = 100;
// The mid-point default of 0.125 reads back through get_VignetMidPointInt as 50, since 0.125 * 400
// = 50.
constexpr double kVignetAmountDefault = 0.0, kVignetMidPointDefault = 0.125;

// The integer vignetting scales: amount in degrees of 0.6 rad, mid point in 1/400.
constexpr double kPi = 3.141592653589793;
// get_VignetAmountInt multiplies by 180 and divides by this to undo put_VignetAmountInt, which
// multiplies by pi / 180 * 0.6; the two agree only up to floating rounding, and the cast back to
// int truncates.
constexpr double kVignetAmountScale = 1.8849555921538759;  // 0.6 * pi

// Bit masks in the engine's flip word; PutFlip and GetFlip touch only the named bit, so the other
// flip survives.
constexpr int kFlipHorizontal = 0x1, kFlipVertical = 0x2;

// Histogram modes of the engine: one histogram, or one every frame.
constexpr int kHistogramOnce = 1;
// GetHistogram picks this when histogramEveryFrame_ is set, and kHistogramOnce otherwise.
constexpr int kHistogramEveryFrame = 3;

// Process flags of minimal processing (stage 0 only) and of full processing (all stage bits).
constexpr uint8_t kMinimalProcessFlags = 0x01;
constexpr uint8_t kFullProcessFlags = 0xFF;
// get_MinimalProcessing masks with this before comparing, so bits above it do not change the
// answer: 0x41 & 0x3F is 0x01 and counts as minimal, while 0xFF gives 0x3F and does not.
constexpr uint8_t kStageBits = 0x3F;

// Indices into the three-int array that the engine's hue/saturation/brightness calls exchange;
// only these values are passed as a slot.
enum HsbSlot { kHue = 0, kSaturation = 1, kBrightness = 2 };

}  // namespace

// --- Notifier trampolines (the holder calls them with the camera as context) ----------------

void StreamingCamera::ExposureNotifier(void *camera)
{
    // The cast is unchecked, so the context must be the StreamingCamera that registered this
    // notifier with the holder.
    static_cast<StreamingCamera *>(camera)->NotifyExpoChanged();
}

void StreamingCamera::ChromeNotifier(void *camera)
{
    static_cast<StreamingCamera *>(camera)->NotifyChromeChanged();
}

void StreamingCamera::TempTintNotifierFn(int temp, int tint, void *camera)
{
    // Reached from the holder after AwbOnePush arms it with this camera as context; it forwards
    // the new temperature and tint to the host's temp/tint callback.
    static_cast<StreamingCamera *>(camera)->NotifyTempTintChanged(temp, tint);
}

// --- Exposure and gain ------------------------------------------------------------------------

HRESULT StreamingCamera::get_ExpoTime(unsigned *us)
{
    if (us == nullptr)
        return E_POINTER;
    uint32_t value = 0;
    // When the engine cannot answer, the host still gets the holder's stored exposure time, but
    // with E_UNEXPECTED so it can tell the value may not be live.
    if (EnginesAnswer(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &value)) {
        *us = value;
        return S_OK;
    }
    *us = settings().storedExpoTime();
    return E_UNEXPECTED;
}

HRESULT StreamingCamera::put_ExpoTime(unsigned us)
{
    // The holder does its own validation and engine update; its result is passed through
    // unchanged.
    return settings().SetExpoTime(us);
}

HRESULT StreamingCamera::get_ExpoAGain(unsigned short *percent)
{
    if (percent == nullptr)
        return E_POINTER;
    uint16_t value = 0;
    if (EnginesAnswer(ImgEngine_get_ExpoAGain, ImgEngine16_get_ExpoAGain, &value)) {
        *percent = value;
        return S_OK;
    }
    *percent = settings().storedGain();
    return E_UNEXPECTED;
}

HRESULT StreamingCamera::put_ExpoAGain(unsigned short percent)
{
    // gainRange points at two values, the minimum then the maximum, and both are accepted: with a
    // range of 100..300, 100 and 300 pass and 301 is refused.
    const uint16_t *range = settings().gainRange();
    if (percent < range[0] || percent > range[1])
        return E_INVALIDARG;
    // The holder's copy of the gain is updated whenever the device is open, whatever the engine
    // answered, while the engine's answer alone picks S_OK or E_FAIL.
    const bool accepted = EnginesAnswer(ImgEngine_put_ExpoAGain, ImgEngine16_put_ExpoAGain, percent);
    if (device().IsOpen())
        settings().UpdateGain(percent, false);
    return accepted ? S_OK : E_FAIL;
}

HRESULT StreamingCamera::get_EffectiveExpoTime(unsigned *us)
{
    if (us == nullptr)
        return E_POINTER;
    // Uses the ImgEngine context when the reference converts to true and falls back to
    // ImgEngine16; only with neither does it return E_UNEXPECTED.
    PLHlper::EngineRef engine = settings().Engine();
    if (engine)
        *us = ImgEngine_get_EffectiveExpoTime(engine.get());
    else if (engine.get16() != nullptr)
        *us = ImgEngine16_get_EffectiveExpoTime(engine.get16());
    else
        return E_UNEXPECTED;
    return S_OK;
}

// --- Automatic exposure -----------------------------------------------------------------------

HRESULT StreamingCamera::get_AutoExpoEnable(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_AutoExpoEnable, ImgEngine16_get_AutoExpoEnable, on);
}

HRESULT StreamingCamera::put_AutoExpoEnable(int on)
{
    // The holder applies the flag to the engine itself and its result is returned.
    return settings().ApplyAutoExpoEnable(on);
}

HRESULT StreamingCamera::get_AutoExpoTarget(unsigned short *target)
{
    if (target == nullptr)
        return E_POINTER;
    uint8_t value = 0;
    // The engine keeps the target as a byte; it is widened on the way out, and nothing is written
    // to target when the engine fails.
    if (!EnginesAnswer(ImgEngine_get_AutoExpoTarget, ImgEngine16_get_AutoExpoTarget, &value))
        return E_FAIL;
    *target = value;
    return S_OK;
}

HRESULT StreamingCamera::put_AutoExpoTarget(unsigned short target)
{
    // The whole value is checked: 0x110 must not wrap onto the valid target 16.
    if (target < kAutoExpoTargetMin || target > kAutoExpoTargetMax)
        return E_INVALIDARG;
    return CallEngines(E_FAIL, E_FAIL, ImgEngine_put_AutoExpoTarget, ImgEngine16_put_AutoExpoTarget,
                       static_cast<uint8_t>(target));
}

HRESULT StreamingCamera::put_MaxAutoExpoTimeAGain(unsigned maxTimeUs, unsigned short maxAGain)
{
    // Always S_OK: whatever the holder does with the pair, no failure reaches the host.
    settings().put_MaxAutoExpoTimeAGain(maxTimeUs, maxAGain);
    return S_OK;
}

HRESULT StreamingCamera::put_HZ(int hz)
{
    // Cameras whose tables lack hasHz report E_NOTIMPL before any argument check.
    if (!tables().hasHz)
        return E_NOTIMPL;
    // A mode that does not exist is refused, not answered S_OK with nothing changed.
    if (hz < 0 || hz > kHzNone)
        return E_INVALIDARG;
    // A sensor that keeps its own light frequency takes the whole setting.
    const HRESULT own = device().SetHZ(hz);
    // Any result other than E_NOTIMPL, success or failure, ends the call here and the engine is
    // not touched.
    if (own != E_NOTIMPL)
        return own;
    const bool accepted = EnginesAnswer(ImgEngine_put_HZ, ImgEngine16_put_HZ, static_cast<uint32_t>(hz));
    // Without an engine there is nothing to change; a new mode moves the exposure onto the
    // light period.
    if (accepted)
        settings().UpdateExposure(false);
    // S_OK even when no engine took the mode; the exposure is only realigned when one did.
    return S_OK;
}

HRESULT StreamingCamera::get_HZ(int *hz)
{
    if (!tables().hasHz)
        return E_NOTIMPL;
    if (hz == nullptr)
        return E_POINTER;
    // Without an engine this is 2, no flicker rounding, as the engine reports for no context.
    PLHlper::EngineRef engine = settings().Engine();
    *hz = static_cast<int>(engine.get16() != nullptr ? ImgEngine16_get_HZ(engine.get16())
                                                      : ImgEngine_get_HZ(engine.get()));
    return S_OK;
}

// --- White balance ----------------------------------------------------------------------------

HRESULT StreamingCamera::put_TempTint(int temp, int tint)
{
    // Temperature/tint applies only in that white-balance mode; bounds are inclusive, so
    // 2000..15000 and 200..2500 pass and a tint of 2501 is refused.
    if (mono() || !settings().tempTintMode())
        return E_NOTIMPL;
    if (temp < kTempMin || temp > kTempMax || tint < kTintMin || tint > kTintMax)
        return E_INVALIDARG;
    return CallEngines(E_FAIL, E_FAIL, ImgEngine_put_TempTint, ImgEngine16_put_TempTint, temp, tint);
}

HRESULT StreamingCamera::get_TempTint(int *temp, int *tint)
{
    if (mono())
        return E_NOTIMPL;
    // Either output may be null so a host can ask for one value, but not both; mono is checked
    // first, so a mono camera returns E_NOTIMPL even with two null pointers.
    if (temp == nullptr && tint == nullptr)
        return E_POINTER;
    if (!settings().tempTintMode())
        return E_NOTIMPL;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_TempTint, ImgEngine16_get_TempTint, temp, tint);
}

HRESULT StreamingCamera::put_WhiteBalanceGain(const int gain[3])
{
    if (mono())
        return E_NOTIMPL;
    if (gain == nullptr)
        return E_POINTER;
    // The gain triple and the temperature/tint pair are exclusive: each slot refuses to act in the
    // other's mode.
    if (settings().tempTintMode())
        return E_NOTIMPL;
    return CallEngines(E_FAIL, E_INVALIDARG, ImgEngine_put_WhiteBalanceGain, ImgEngine16_put_WhiteBalanceGain, gain);
}

HRESULT StreamingCamera::get_WhiteBalanceGain(int gain[3])
{
    if (mono())
        return E_NOTIMPL;
    if (gain == nullptr)
        return E_POINTER;
    if (settings().tempTintMode())
        return E_NOTIMPL;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_WhiteBalanceGain, ImgEngine16_get_WhiteBalanceGain, gain);
}

HRESULT StreamingCamera::AwbOnePush(TempTintCallback fn, void *ctx)
{
    if (mono())
        return E_NOTIMPL;
    if (!started())
        return E_UNEXPECTED;
    // The host callback is stored before the mode and engine checks, so it stays registered even
    // when this call returns E_NOTIMPL or E_UNEXPECTED.
    StoreCallback(tempTintCallback_, fn, ctx);
    if (!settings().tempTintMode())
        return E_NOTIMPL;
    PLHlper::EngineRef engine = settings().Engine();
    if (!engine.any())
        return E_UNEXPECTED;
    // Armed before the engine starts, so a result reported during the call finds the notifier; the
    // holder is the trampoline's context and forwards to TempTintNotifierFn with this camera.
    settings().ArmTempTint({&StreamingCamera::TempTintNotifierFn, this});
    if (engine.Call(ImgEngine_AwbOnePush, ImgEngine16_AwbOnePush, &PLHlper::TempTintTrampoline, &settings()) == 0)
        return E_FAIL;
    return S_OK;
}

HRESULT StreamingCamera::AwbInit(WbGainCallback fn, void *ctx)
{
    // A mono engine takes the arming and never finishes it: the host would wait for nothing.
    if (mono())
        return E_NOTIMPL;
    if (!started())
        return E_UNEXPECTED;
    // As in AwbOnePush, the callback is stored before the mode check and stays stored when the
    // mode refuses.
    StoreCallback(wbGainCallback_, fn, ctx);
    if (settings().tempTintMode())
        return E_NOTIMPL;
    PLHlper::EngineRef engine = settings().Engine();
    if (!engine.any())
        return E_UNEXPECTED;
    // Unlike AwbOnePush, the host's own function and context are armed in the holder, so the gain
    // result goes to the host without passing through a camera notifier.
    settings().ArmWbGain(fn, ctx);
    if (engine.Call(ImgEngine_AwbInit, ImgEngine16_AwbInit, &PLHlper::WbGainTrampoline, &settings()) == 0)
        return E_FAIL;
    return S_OK;
}

// --- Colour and tone --------------------------------------------------------------------------

HRESULT StreamingCamera::PutHueSaturationBrightness(int slot, int value)
{
    PLHlper::EngineRef engine = settings().Engine();
    int hsb[3];
    // The engine's hue/saturation/brightness calls take all three values together, so the current
    // triple is read, one slot is replaced and the whole triple is written back; a failed read
    // stops before any write. Setting saturation to 200 over a stored 10, 128, 0 writes 10, 200,
    // 0.
    if (engine.Call(ImgEngine_get_HueSaturationBrightness, ImgEngine16_get_HueSaturationBrightness, hsb) == 0)
        return E_FAIL;
    hsb[slot] = value;
    return engine.Call(ImgEngine_put_HueSaturationBrightness, ImgEngine16_put_HueSaturationBrightness,
                       static_cast<const int *>(hsb)) != 0
               ? S_OK
               : E_FAIL;
}

HRESULT StreamingCamera::GetHueSaturationBrightness(int slot, int fallback, int *value)
{
    int hsb[3];
    // On failure the slot's default is written and E_FAIL returned, so the host still has a usable
    // value.
    if (EnginesAnswer(ImgEngine_get_HueSaturationBrightness, ImgEngine16_get_HueSaturationBrightness, hsb)) {
        *value = hsb[slot];
        return S_OK;
    }
    *value = fallback;
    return E_FAIL;
}

HRESULT StreamingCamera::put_Hue(int hue)
{
    if (mono())
        return E_NOTIMPL;
    // Range checks run after the mono check and before any engine call; bounds are inclusive, so
    // both -180 and 180 are accepted.
    if (hue < kHueMin || hue > kHueMax)
        return E_INVALIDARG;
    return PutHueSaturationBrightness(kHue, hue);
}

HRESULT StreamingCamera::put_Saturation(int saturation)
{
    if (mono())
        return E_NOTIMPL;
    if (saturation < kSaturationMin || saturation > kSaturationMax)
        return E_INVALIDARG;
    return PutHueSaturationBrightness(kSaturation, saturation);
}

HRESULT StreamingCamera::put_Brightness(int brightness)
{
    if (mono())
        return E_NOTIMPL;
    if (brightness < kBrightnessMin || brightness > kBrightnessMax)
        return E_INVALIDARG;
    return PutHueSaturationBrightness(kBrightness, brightness);
}

HRESULT StreamingCamera::get_Hue(int *hue)
{
    if (mono())
        return E_NOTIMPL;
    if (hue == nullptr)
        return E_POINTER;
    return GetHueSaturationBrightness(kHue, kHueDefault, hue);
}

HRESULT StreamingCamera::get_Saturation(int *saturation)
{
    if (mono())
        return E_NOTIMPL;
    if (saturation == nullptr)
        return E_POINTER;
    return GetHueSaturationBrightness(kSaturation, kSaturationDefault, saturation);
}

HRESULT StreamingCamera::get_Brightness(int *brightness)
{
    if (mono())
        return E_NOTIMPL;
    if (brightness == nullptr)
        return E_POINTER;
    return GetHueSaturationBrightness(kBrightness, kBrightnessDefault, brightness);
}

HRESULT StreamingCamera::PutContrastGamma(const int *contrast, const int *gamma)
{
    PLHlper::EngineRef engine = settings().Engine();
    int oldContrast = 0, oldGamma = 0;
    if (engine.Call(ImgEngine_get_ContrastGamma, ImgEngine16_get_ContrastGamma, &oldContrast, &oldGamma) == 0)
        return E_FAIL;
    // A null pointer keeps the engine's current value, so put_Contrast leaves gamma untouched and
    // put_Gamma leaves contrast.
    const int newContrast = contrast != nullptr ? *contrast : oldContrast;
    const int newGamma = gamma != nullptr ? *gamma : oldGamma;
    return engine.Call(ImgEngine_put_ContrastGamma, ImgEngine16_put_ContrastGamma, newContrast, newGamma) != 0 ? S_OK
                                                                                                              : E_FAIL;
}

HRESULT StreamingCamera::put_Contrast(int contrast)
{
    if (contrast < kContrastMin || contrast > kContrastMax)
        return E_INVALIDARG;
    return PutContrastGamma(&contrast, nullptr);
}

HRESULT StreamingCamera::put_Gamma(int gamma)
{
    if (gamma < kGammaMin || gamma > kGammaMax)
        return E_INVALIDARG;
    return PutContrastGamma(nullptr, &gamma);
}

HRESULT StreamingCamera::get_Contrast(int *contrast)
{
    if (contrast == nullptr)
        return E_POINTER;
    int gamma = 0;
    // The gamma output only receives the engine's second value; on failure contrast reads as 0
    // with E_FAIL.
    if (EnginesAnswer(ImgEngine_get_ContrastGamma, ImgEngine16_get_ContrastGamma, contrast, &gamma))
        return S_OK;
    *contrast = kContrastDefault;
    return E_FAIL;
}

HRESULT StreamingCamera::get_Gamma(int *gamma)
{
    if (gamma == nullptr)
        return E_POINTER;
    int contrast = 0;
    if (EnginesAnswer(ImgEngine_get_ContrastGamma, ImgEngine16_get_ContrastGamma, &contrast, gamma))
        return S_OK;
    *gamma = kGammaDefault;
    return E_FAIL;
}

HRESULT StreamingCamera::put_Chrome(int grey)
{
    if (mono())
        return E_NOTIMPL;
    // No range check here; the engine decides what a chrome value means, and a failed engine call
    // returns before the host is notified.
    if (!EnginesAnswer(ImgEngine_put_Chrome, ImgEngine16_put_Chrome, grey))
        return E_UNEXPECTED;
    // The host hears of the change only once the engine reference is released.
    settings().NotifyChrome();
    return S_OK;
}

HRESULT StreamingCamera::get_Chrome(int *grey)
{
    if (grey == nullptr)
        return E_POINTER;
    // A mono camera always reports grey as 1 with S_FALSE, without asking the engine.
    if (mono()) {
        *grey = 1;
        return S_FALSE;
    }
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_Chrome, ImgEngine16_get_Chrome, grey);
}

HRESULT StreamingCamera::put_Negative(int on)
{
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_put_Negative, ImgEngine16_put_Negative, on);
}

HRESULT StreamingCamera::get_Negative(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_Negative, ImgEngine16_get_Negative, on);
}

HRESULT StreamingCamera::put_LevelRange(const unsigned short low[4], const unsigned short high[4])
{
    if (low == nullptr || high == nullptr)
        return E_POINTER;
    // Levels are bytes: a larger value is refused, not wrapped onto another level.
    uint8_t lowBytes[4], highBytes[4];
    // All four pairs are checked before anything reaches the engine, so one bad entry leaves the
    // engine's levels unchanged.
    for (int i = 0; i < 4; i++) {
        if (low[i] > UINT8_MAX || high[i] > UINT8_MAX)
            return E_INVALIDARG;
        lowBytes[i] = static_cast<uint8_t>(low[i]);
        highBytes[i] = static_cast<uint8_t>(high[i]);
    }
    PLHlper::EngineRef engine = settings().Engine();
    if (!engine.any())
        return E_UNEXPECTED;
    // The engine's result is not examined: once an engine exists the slot reports S_OK.
    engine.Call(ImgEngine_put_LevelRange, ImgEngine16_put_LevelRange, static_cast<const uint8_t *>(lowBytes),
                static_cast<const uint8_t *>(highBytes));
    return S_OK;
}

HRESULT StreamingCamera::get_LevelRange(unsigned short low[4], unsigned short high[4])
{
    if (low == nullptr || high == nullptr)
        return E_POINTER;
    uint8_t lowBytes[4], highBytes[4];
    const HRESULT hr = CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_LevelRange, ImgEngine16_get_LevelRange, lowBytes, highBytes);
    // On any failure the host arrays are left as they were; on success each byte is widened to
    // unsigned short.
    if (hr != S_OK)
        return hr;
    for (int i = 0; i < 4; i++) {
        low[i] = lowBytes[i];
        high[i] = highBytes[i];
    }
    return S_OK;
}

HRESULT StreamingCamera::LevelRangeAuto()
{
    // Automatic levels run only once the camera has started; before that the slot returns
    // E_UNEXPECTED.
    if (!started())
        return E_UNEXPECTED;
    settings().LevelRangeAuto();
    return S_OK;
}

HRESULT StreamingCamera::get_MonoMode()
{
    // The HRESULT itself is the answer: S_OK for mono, S_FALSE for colour.
    return mono() ? S_OK : S_FALSE;
}

HRESULT StreamingCamera::get_ColorMatrix(double matrix[9])
{
    if (matrix == nullptr)
        return E_POINTER;
    // Copied from the camera's fixed tables rather than from the engine, so no engine is needed.
    for (int i = 0; i < 9; i++)
        matrix[i] = tables().colorMatrix[i];
    return S_OK;
}

void StreamingCamera::get_ColorOffset(int offset[3])
{
    // No result to report a null pointer with; writing nothing is all that is safe.
    if (offset == nullptr)
        return;
    for (int i = 0; i < 3; i++)
        offset[i] = tables().colorOffset[i];
}

// --- Flips, vignetting, rectangles ------------------------------------------------------------

HRESULT StreamingCamera::PutFlip(int bit, int on)
{
    PLHlper::EngineRef engine = settings().Engine();
    int bits = 0;
    // Read-modify-write of the flip word: with 0x2 set, put_HFlip(1) writes 0x3 and a later
    // put_HFlip(0) writes 0x2 again. A failed read gives E_UNEXPECTED and a refused write gives
    // E_INVALIDARG.
    if (engine.Call(ImgEngine_get_Flip, ImgEngine16_get_Flip, &bits) == 0)
        return E_UNEXPECTED;
    bits = on != 0 ? (bits | bit) : (bits & ~bit);
    return engine.Call(ImgEngine_put_Flip, ImgEngine16_put_Flip, bits) != 0 ? S_OK : E_INVALIDARG;
}

HRESULT StreamingCamera::put_HFlip(int on)
{
    return PutFlip(kFlipHorizontal, on);
}

HRESULT StreamingCamera::put_VFlip(int on)
{
    return PutFlip(kFlipVertical, on);
}

HRESULT StreamingCamera::GetFlip(int bit, int *on)
{
    int bits = 0;
    // Any non-zero masked value is reported as 1; a failed read leaves on untouched.
    if (!EnginesAnswer(ImgEngine_get_Flip, ImgEngine16_get_Flip, &bits))
        return E_UNEXPECTED;
    *on = (bits & bit) != 0 ? 1 : 0;
    return S_OK;
}

HRESULT StreamingCamera::get_HFlip(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    return GetFlip(kFlipHorizontal, on);
}

HRESULT StreamingCamera::get_VFlip(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    return GetFlip(kFlipVertical, on);
}

HRESULT StreamingCamera::put_VignetEnable(int on)
{
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_put_VignetEnable, ImgEngine16_put_VignetEnable, on);
}

HRESULT StreamingCamera::get_VignetEnable(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_VignetEnable, ImgEngine16_get_VignetEnable, on);
}

HRESULT StreamingCamera::PutVignet(const double *amount, const double *midPoint)
{
    PLHlper::EngineRef engine = settings().Engine();
    // This helper checks for an engine before reading, so a missing engine is E_UNEXPECTED while a
    // failed read is E_FAIL.
    if (!engine.any())
        return E_UNEXPECTED;
    double oldAmount = 0, oldMidPoint = 0;
    if (engine.Call(ImgEngine_get_VignetAmountMidPoint, ImgEngine16_get_VignetAmountMidPoint, &oldAmount,
                    &oldMidPoint) == 0)
        return E_FAIL;
    const double newAmount = amount != nullptr ? *amount : oldAmount;
    const double newMidPoint = midPoint != nullptr ? *midPoint : oldMidPoint;
    return engine.Call(ImgEngine_put_VignetAmountMidPoint, ImgEngine16_put_VignetAmountMidPoint, newAmount,
                       newMidPoint) != 0
               ? S_OK
               : E_FAIL;
}

HRESULT StreamingCamera::put_VignetAmount(double amount)
{
    return PutVignet(&amount, nullptr);
}

HRESULT StreamingCamera::put_VignetMidPoint(double midPoint)
{
    return PutVignet(nullptr, &midPoint);
}

HRESULT StreamingCamera::get_VignetAmount(double *amount)
{
    if (amount == nullptr)
        return E_POINTER;
    double midPoint = 0;
    // On failure the default amount of 0.0 is reported with E_UNEXPECTED.
    if (EnginesAnswer(ImgEngine_get_VignetAmountMidPoint, ImgEngine16_get_VignetAmountMidPoint, amount, &midPoint))
        return S_OK;
    *amount = kVignetAmountDefault;
    return E_UNEXPECTED;
}

HRESULT StreamingCamera::get_VignetMidPoint(double *midPoint)
{
    if (midPoint == nullptr)
        return E_POINTER;
    double amount = 0;
    if (EnginesAnswer(ImgEngine_get_VignetAmountMidPoint, ImgEngine16_get_VignetAmountMidPoint, &amount, midPoint))
        return S_OK;
    *midPoint = kVignetMidPointDefault;
    return E_UNEXPECTED;
}

HRESULT StreamingCamera::put_VignetAmountInt(int amount)
{
    // Example: 100 becomes 100 * pi / 180 * 0.6, about 1.047, which get_VignetAmountInt maps back
    // to about 100.
    return put_VignetAmount(amount * kPi / 180 * 0.6);
}

HRESULT StreamingCamera::get_VignetAmountInt(int *amount)
{
    if (amount == nullptr)
        return E_POINTER;
    double value = 0;
    const HRESULT result = get_VignetAmount(&value);
    // The integer is written for any non-negative HRESULT; on failure the default that
    // get_VignetAmount wrote is not converted and amount stays untouched.
    if (result >= 0)
        *amount = static_cast<int>(value * 180 / kVignetAmountScale);
    return result;
}

// Example: 50 becomes 50 / 100.0 * 0.25 = 0.125, the engine default, and get_VignetMidPointInt
// maps 0.125 back to 50 by multiplying by 400.
HRESULT StreamingCamera::put_VignetMidPointInt(int midPoint)
{
    // In floating point: an integer division would turn every mid point below 100 into 0.
    return put_VignetMidPoint(midPoint / 100.0 * 0.25);
}

HRESULT StreamingCamera::get_VignetMidPointInt(int *midPoint)
{
    if (midPoint == nullptr)
        return E_POINTER;
    double value = 0;
    const HRESULT result = get_VignetMidPoint(&value);
    // As with the amount, the integer is written only for a non-negative result.
    if (result >= 0)
        *midPoint = static_cast<int>(value * 100 * 4);
    return result;
}

HRESULT StreamingCamera::put_ShowAERect(int on)
{
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_put_ShowAERect, ImgEngine16_put_ShowAERect, on);
}

HRESULT StreamingCamera::get_ShowAERect(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_ShowAERect, ImgEngine16_get_ShowAERect, on);
}

HRESULT StreamingCamera::put_AuxRect(const RECT *rect)
{
    return CallEngines(E_UNEXPECTED, E_INVALIDARG, ImgEngine_put_AuxRect, ImgEngine16_put_AuxRect, rect);
}

HRESULT StreamingCamera::put_AEAuxRect(const RECT *rect)
{
    return CallEngines(E_UNEXPECTED, E_INVALIDARG, ImgEngine_put_AEAuxRect, ImgEngine16_put_AEAuxRect, rect);
}

HRESULT StreamingCamera::put_AWBAuxRect(const RECT *rect)
{
    return CallEngines(E_UNEXPECTED, E_INVALIDARG, ImgEngine_put_AWBAuxRect, ImgEngine16_put_AWBAuxRect, rect);
}

HRESULT StreamingCamera::get_AEAuxRect(RECT *rect)
{
    if (rect == nullptr)
        return E_POINTER;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_AEAuxRect, ImgEngine16_get_AEAuxRect, rect);
}

HRESULT StreamingCamera::get_AWBAuxRect(RECT *rect)
{
    if (rect == nullptr)
        return E_POINTER;
    return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_AWBAuxRect, ImgEngine16_get_AWBAuxRect, rect);
}

// The common rectangle reads back as the white-balance one.
HRESULT StreamingCamera::get_AuxRect(RECT *rect)
{
    return get_AWBAuxRect(rect);
}

// --- Histograms, processing flags, bit depth --------------------------------------------------

HRESULT StreamingCamera::GetHistogram(HistogramCallback fn, void *ctx)
{
    // The stored flag decides the mode; GetHistogramWithMode lets a caller pick the mode directly.
    return GetHistogramWithMode(fn, ctx, histogramEveryFrame_ ? kHistogramEveryFrame : kHistogramOnce);
}

HRESULT StreamingCamera::GetHistogramWithMode(HistogramCallback fn, void *ctx, int mode)
{
    if (!started())
        return E_UNEXPECTED;
    // Only registers the callback and mode with the holder, and only after started(); the
    // histogram arrives later through fn.
    settings().SetHistogramCallback(fn, ctx, mode);
    return S_OK;
}

void StreamingCamera::put_FullHistogramCallback(FullHistogramCallback fn, void *ctx)
{
    // No started() check, unlike GetHistogramWithMode, and no result to report.
    settings().SetFullHistogramCallback(fn, ctx);
}

HRESULT StreamingCamera::put_ProcessFlag(int flags)
{
    // The flags are one byte; bits beyond it would be lost, not taken.
    if (flags < 0 || flags > UINT8_MAX)
        return E_INVALIDARG;
    // Example: 0x1FF is refused rather than stored as 0xFF; when the holder refuses the flags the
    // slot returns E_UNEXPECTED.
    return settings().PutProcessFlags(static_cast<uint8_t>(flags)) ? S_OK : E_UNEXPECTED;
}

HRESULT StreamingCamera::get_ProcessFlag(int *flags)
{
    if (flags == nullptr)
        return E_POINTER;
    *flags = settings().ProcessFlags();
    return S_OK;
}

HRESULT StreamingCamera::put_MinimalProcessing(int on)
{
    // Only 0 and 1 are accepted: 1 writes kMinimalProcessFlags and 0 writes kFullProcessFlags,
    // which replaces any custom flags set through put_ProcessFlag.
    if (on != 0 && on != 1)
        return E_INVALIDARG;
    return settings().PutProcessFlags(on != 0 ? kMinimalProcessFlags : kFullProcessFlags) ? S_OK : E_UNEXPECTED;
}

HRESULT StreamingCamera::get_MinimalProcessing(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    *on = (settings().ProcessFlags() & kStageBits) == kMinimalProcessFlags ? 1 : 0;
    return S_OK;
}

HRESULT StreamingCamera::get_HighBitDepth(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    *on = settings().HighBitDepthRequested() ? 1 : 0;
    return S_OK;
}

// Any non-zero value is sent to put_Option as 1.
HRESULT StreamingCamera::put_HighBitDepth(int on)
{
    // The option code of the public header; the engine's option bit has the same name here.
    return put_Option(::OptionHighBitDepth, on != 0 ? 1 : 0);
}

// --- Dark-field correction --------------------------------------------------------------------

HRESULT StreamingCamera::get_DfcEnable()
{
    // The dark-field slots return the helper's result as the HRESULT and check no arguments here;
    // pointers, sizes and frame counts go to the engine as given.
    return EngineResults(ImgEngine_get_DfcEnable, ImgEngine16_get_DfcEnable);
}

HRESULT StreamingCamera::get_DfcDarkFrameReady()
{
    return EngineResults(ImgEngine_get_DfcDarkFrameReady, ImgEngine16_get_DfcDarkFrameReady);
}

HRESULT StreamingCamera::CaptureDfcDarkFrame(unsigned frames, DfcCallback fn, void *ctx)
{
    return EngineResults(ImgEngine_CaptureDfcDarkFrame, ImgEngine16_CaptureDfcDarkFrame, frames, fn, ctx);
}

HRESULT StreamingCamera::put_DfcEnable(int on)
{
    return EngineResults(ImgEngine_put_DfcEnable, ImgEngine16_put_DfcEnable, on);
}

HRESULT StreamingCamera::ImportDfcDarkFrame(unsigned char *rgb, int width, int height)
{
    return EngineResults(ImgEngine_ImportDfcDarkFrame, ImgEngine16_ImportDfcDarkFrame, rgb, width, height);
}

HRESULT StreamingCamera::ExportDfcDarkFrame(unsigned char **rgb, int *width, int *height)
{
    return EngineResults(ImgEngine_ExportDfcDarkFrame, ImgEngine16_ExportDfcDarkFrame, rgb, width, height);
}

HRESULT StreamingCamera::DfcSetSize(int width, int height)
{
    return EngineResults(ImgEngine_DfcSetSize, ImgEngine16_DfcSetSize, width, height);
}

HRESULT StreamingCamera::DfcReserved1()
{
    return EngineResults(ImgEngine_DfcReserved1, ImgEngine16_DfcReserved1);
}

HRESULT StreamingCamera::DfcReserved2()
{
    return EngineResults(ImgEngine_DfcReserved2, ImgEngine16_DfcReserved2);
}

// --- Callback setters and notifications -------------------------------------------------------

HRESULT StreamingCamera::put_ExpoCallback(ExpoCallback fn, void *ctx)
{
    // Stores the pair only; NotifyExpoChanged later hands it to NotifyHost with EventExpoChanged,
    // and nothing here rejects a null function.
    StoreCallback(expoCallback_, fn, ctx);
    return S_OK;
}

HRESULT StreamingCamera::put_ChromeCallback(ChromeCallback fn, void *ctx)
{
    StoreCallback(chromeCallback_, fn, ctx);
    return S_OK;
}

HRESULT StreamingCamera::put_RawCallback(RawCallback fn, void *ctx)
{
    // The slot has no result of its own; the stream core stores the pair.
    stream().put_RawCallback(fn, ctx);
    // Always S_OK.
    return S_OK;
}

HRESULT StreamingCamera::NotifyExpoChanged()
{
    // Reached through ExposureNotifier; NotifyHost pairs the event code with the stored exposure
    // callback.
    return NotifyHost(EventExpoChanged, expoCallback_);
}

HRESULT StreamingCamera::NotifyTempTintChanged(int temp, int tint)
{
    return NotifyHost(EventTempTintChanged, tempTintCallback_, temp, tint);
}

HRESULT StreamingCamera::NotifyWhiteBalanceGainChanged(const int gain[3])
{
    // Carries the three gains to the stored white-balance gain callback under
    // EventWhiteBalanceGainChanged.
    return NotifyHost(EventWhiteBalanceGainChanged, wbGainCallback_, gain);
}

HRESULT StreamingCamera::NotifyChromeChanged()
{
    // Reached through ChromeNotifier; NotifyHost pairs EventChromeChanged with the stored chrome
    // callback.
    return NotifyHost(EventChromeChanged, chromeCallback_);
}

}  // namespace kestrio
