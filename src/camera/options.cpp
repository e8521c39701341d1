// The sixteen numbered options of put_Option and get_Option, and the trigger exposure times
// that belong to the trigger option.
#include "camera/streaming_camera.h"

namespace kestrio {

namespace {

constexpr unsigned kTriggerVideo = 0;
constexpr unsigned kTriggerSoftware = 1;
constexpr unsigned kTriggerExternal = 2;
constexpr uint32_t kTriggerFlags = ModelFlagTriggerSoftware | ModelFlagTriggerExternal;

bool TriggerModeAllowed(uint32_t flags, unsigned mode)
{
    // Models without trigger hardware run software triggers on the camera's own frame budget.
    if ((flags & kTriggerFlags) == 0)
        return mode != kTriggerExternal;
    switch (mode) {
    case kTriggerVideo:
        return true;
    case kTriggerSoftware:
        return (flags & ModelFlagTriggerSoftware) != 0;
    default:
        return (flags & ModelFlagTriggerExternal) != 0;
    }
}

}  // namespace

namespace {
constexpr uint32_t kBitDepthFlags = 0xF000;
}  // namespace

HRESULT StreamingCamera::put_Option(unsigned option, unsigned value)
{
    const bool on = value != 0;
    switch (option) {
    case OptionFrameTimeout:
        stream().put_FrameTimeout(on);
        return S_OK;
    case OptionMinimalProcessing:
        return put_MinimalProcessing(static_cast<int>(value));
    case OptionRawOutput:
        return stream().SetWhileStopped([&] { stream().put_RawOutput(on); });
    case OptionHistogramEveryFrame:
        histogramEveryFrame_ = on;
        return S_OK;
    case ::OptionHighBitDepth: {  // the engine has an option bit of the same name
        // Only models with a high-bit-depth output (an 8-bit one has no such option, as for
        // 48-bit output); the read thread swaps the context at the next frame boundary.
        if (settings().highBitDepth() == 0)
            return E_NOTIMPL;
        // Once set, every push image handed over carries the new depth.
        HRESULT result = E_UNEXPECTED;
        stream().SetShownDepth([&] {
            PLHlper::EngineRef engine = settings().Engine();
            if (!engine && engine.get16() == nullptr)
                return;
            ImgEngine_put_HighBitDepth(engine.get(), on ? 1 : 0);
            ImgEngine16_put_HighBitDepth(engine.get16(), on ? 1 : 0);
            result = S_OK;
        });
        return result;
    }
    case OptionFan:
        // A speed past 16 bits must not wrap onto a fan level.
        if (value > UINT16_MAX)
            return (model()->flags & ModelFlagFan) == 0 ? E_NOTIMPL : E_INVALIDARG;
        return put_FanSpeed(static_cast<unsigned short>(value));
    case OptionCooler:
        return put_CoolerEnable(on ? 1 : 0);
    case OptionRawLut:
    case OptionOutputLut:
        // A board that processes the image keeps the switches itself; it takes them only while
        // streaming (each start switches both on), and a write it did not take is reported.
        if ((model()->flags & ModelFlagIsp) != 0) {
            if (!started() || !device().IsOpen())
                return E_UNEXPECTED;
            return device().WriteBoardLutSwitch(option == OptionOutputLut, on) ? S_OK : E_FAIL;
        }
        return PutProcessBit(option == OptionRawLut ? ProcessFlagRawLut : ProcessFlagOutputLut, value);
    case OptionTriggerMode:
        return PutTriggerMode(value);
    case OptionRgb48Output:
        // Models with a high-bit-depth output; buffers and contexts are made for it at Start.
        if ((model()->flags & kBitDepthFlags) == 0)
            return E_NOTIMPL;
        return stream().SetWhileStopped([&] { settings().setRgb48(on); });
    case OptionColorMatrixEnable:
        if (on != settings().colorMatrixFlag()) {
            settings().setColorMatrixFlag(on);
            settings().ApplyColorMatrix();
        }
        return S_OK;
    case OptionWhiteBalancePreGain:
        settings().PutWbPreGainFlag(on);
        return S_OK;
    case OptionCoolerTarget:
        return put_CoolerTarget(static_cast<int>(value));
    case OptionAutoExpoAGain:
        // The engine keeps the inverse: automatic exposure changes the time only.
        return CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_put_AutoExpoTimeOnly, ImgEngine16_put_AutoExpoTimeOnly, on ? 0 : 1);
    default:
        return E_INVALIDARG;
    }
}

HRESULT StreamingCamera::get_Option(unsigned option, int *value)
{
    if (option < OptionFrameTimeout || option > OptionAutoExpoAGain || option == OptionReserved2)
        return E_INVALIDARG;
    if (value == nullptr)
        return E_POINTER;
    switch (option) {
    case OptionFrameTimeout:
        *value = stream().frameTimeout() ? 1 : 0;
        return S_OK;
    case OptionMinimalProcessing:
        return get_MinimalProcessing(value);
    case OptionRawOutput:
        *value = stream().rawOutput() ? 1 : 0;
        return S_OK;
    case OptionHistogramEveryFrame:
        *value = histogramEveryFrame_ ? 1 : 0;
        return S_OK;
    case ::OptionHighBitDepth:
        return get_HighBitDepth(value);
    case OptionFan: {
        unsigned short speed = 0;
        const HRESULT hr = get_FanSpeed(&speed);
        if (hr >= 0)
            *value = speed;
        return hr;
    }
    case OptionCooler: {
        int cooler = 0;
        const HRESULT hr = get_CoolerEnable(&cooler);
        if (hr >= 0)
            *value = cooler != 0 ? 1 : 0;
        return hr;
    }
    case OptionRawLut:
    case OptionOutputLut: {
        // The board's switch where the board carries it out: the engine's bit does nothing there.
        if ((model()->flags & ModelFlagIsp) != 0) {
            *value = device().BoardLutSwitch(option == OptionOutputLut) ? 1 : 0;
            return S_OK;
        }
        const uint8_t bit = option == OptionRawLut ? ProcessFlagRawLut : ProcessFlagOutputLut;
        *value = (settings().ProcessFlags() & bit) != 0 ? 1 : 0;
        return S_OK;
    }
    case OptionTriggerMode:
        *value = device().TriggerMode();
        return S_OK;
    case OptionRgb48Output:
        *value = settings().rgb48() ? 1 : 0;
        return S_OK;
    case OptionColorMatrixEnable:
        *value = settings().colorMatrixFlag() ? 1 : 0;
        return S_OK;
    case OptionWhiteBalancePreGain:
        *value = settings().wbPreGainFlag() ? 1 : 0;
        return S_OK;
    case OptionCoolerTarget: {
        int target = 0;
        const HRESULT hr = get_CoolerTarget(&target);
        if (hr >= 0)
            *value = target;
        return hr;
    }
    default: {  // OptionAutoExpoAGain, kept inverted as put_Option stores it
        int timeOnly = 0;
        const HRESULT hr = CallEngines(E_UNEXPECTED, E_FAIL, ImgEngine_get_AutoExpoTimeOnly, ImgEngine16_get_AutoExpoTimeOnly, &timeOnly);
        if (hr == S_OK)
            *value = timeOnly != 0 ? 0 : 1;
        return hr;
    }
    }
}

HRESULT StreamingCamera::PutProcessBit(uint8_t bit, unsigned value)
{
    return settings().PutProcessBit(bit, value != 0) ? S_OK : E_UNEXPECTED;
}

HRESULT StreamingCamera::PutTriggerMode(unsigned mode)
{
    if (mode > kTriggerExternal)
        return E_INVALIDARG;
    if (!TriggerModeAllowed(model_->flags, mode))
        return E_NOTIMPL;
    if (mode == device().TriggerMode())
        return S_FALSE;

    // The frame read's deadline and the sensor's readout depend on the mode: a running stream
    // is stopped around the change. Refused inside a stream callback (it would join its own
    // thread), before anything has changed.
    const auto hold = stream().HoldForRestart();
    if (hold.refused())
        return E_UNEXPECTED;
    const bool wasStarted = started();
    if (wasStarted) {
        const HRESULT stopped = stream().StopStream();
        if (stopped < 0)
            return stopped;
    }
    device().SetTriggerMode(static_cast<uint8_t>(mode));
    if (settings().storePath() != nullptr)
        (void)settings().SetExpoTime(mode != kTriggerVideo ? settings().triggerExpoTime()
                                                           : settings().videoExpoTime());
    if (wasStarted) {
        // A board that did not take the mode would stream in another mode than the read
        // thread waits for: the stream ends as a failed restart.
        const HRESULT applied = device().ApplyTriggerMode();
        if (applied < 0) {
            stream().FailRestart();
            return applied;
        }
        const HRESULT restarted = stream().RestartStream(false);
        if (restarted < 0)
            return restarted;
    }
    return S_OK;
}

HRESULT StreamingCamera::put_ModeExpoTime(int triggerMode, unsigned us)
{
    if ((model_->flags & kTriggerFlags) == 0)
        return E_NOTIMPL;
    if (triggerMode != 0) {
        settings().setTriggerExpoTime(us);
        if (device().TriggerMode() != kTriggerVideo)
            (void)settings().SetExpoTime(us);
        return S_OK;
    }
    settings().setVideoExpoTime(us);
    const std::array<uint32_t, 3> range = settings().expoRange();
    if (device().TriggerMode() == kTriggerVideo && us >= range[0] && us <= range[1]) {
        settings().Engine().Call(ImgEngine_put_ExpoTime, ImgEngine16_put_ExpoTime, static_cast<uint32_t>(us));
        if (device().IsOpen())
            settings().UpdateExposure(false);
    }
    return S_OK;
}

HRESULT StreamingCamera::get_ModeExpoTime(int triggerMode, unsigned *us)
{
    if (us == nullptr)
        return E_POINTER;
    if ((model_->flags & kTriggerFlags) == 0)
        return E_NOTIMPL;
    *us = triggerMode != 0 ? settings().triggerExpoTime() : settings().videoExpoTime();
    return S_OK;
}

}  // namespace kestrio
