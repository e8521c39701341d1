// The camera object's operations that need no model type: every interface over the streaming
// core, the settings holder and a device seam, compiled once. The per-model template
// (camera/kestrio_impl.h) derives from it and adds the model's device object and tables; the
// model's final class adds its exposure and gain ranges.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/live.h"
#include "camera/closing.h"
#include "camera/interfaces.h"
#include "camera/settings_holder.h"
#include "camera/stream_core.h"
#include "usb/identifier.h"

namespace kestrio {

class StreamingCamera : public KestrioImplBase,
                        public IKestrioStillImage,
                        public IKestrioSerialNumber,
                        public IKestrioInternal,
                        public IKestrioProcessFlag,
                        public IKestrioPgt,
                        public IKestrioInternalInternal,
                        public KestrioImplCallback,
                        public IDfc,
                        public IKestrioVersion,
                        public IKestrioST4 {
public:
    // Takes the device object (which carries the settings holder); it lives as long as the
    // camera. storeRoot: the parameter-store root or null.
    StreamingCamera(const ModelRecord *model, const CameraTables &tables, std::unique_ptr<StreamDevice> device,
                    uint32_t (*clock)() = MonotonicMs);
    ~StreamingCamera() override;

    HRESULT QueryInterface(const IID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT put_Size(int width, int height) override;
    HRESULT get_Size(int *width, int *height) override;
    HRESULT put_eSize(unsigned index) override;
    HRESULT get_eSize(unsigned *index) override;
    HRESULT LevelRangeAuto() override;
    HRESULT GetHistogram(HistogramCallback fn, void *ctx) override;
    HRESULT put_ExpoCallback(ExpoCallback fn, void *ctx) override;
    HRESULT get_AutoExpoEnable(int *on) override;
    HRESULT put_AutoExpoEnable(int on) override;
    HRESULT get_AutoExpoTarget(unsigned short *target) override;
    HRESULT put_AutoExpoTarget(unsigned short target) override;
    HRESULT AwbInit(WbGainCallback fn, void *ctx) override;
    HRESULT put_AuxRect(const RECT *rect) override;
    HRESULT get_AuxRect(RECT *rect) override;
    HRESULT put_ShowAERect(int on) override;
    HRESULT get_ShowAERect(int *on) override;
    HRESULT put_VignetEnable(int on) override;
    HRESULT get_VignetEnable(int *on) override;
    HRESULT put_VignetAmount(double amount) override;
    HRESULT get_VignetAmount(double *amount) override;
    HRESULT put_VignetMidPoint(double midPoint) override;
    HRESULT get_VignetMidPoint(double *midPoint) override;
    HRESULT put_WhiteBalanceGain(const int gain[3]) override;
    HRESULT get_WhiteBalanceGain(int gain[3]) override;
    HRESULT put_Hue(int hue) override;
    HRESULT get_Hue(int *hue) override;
    HRESULT put_Saturation(int saturation) override;
    HRESULT get_Saturation(int *saturation) override;
    HRESULT put_Brightness(int brightness) override;
    HRESULT get_Brightness(int *brightness) override;
    HRESULT get_ExpoTime(unsigned *us) override;
    HRESULT put_ExpoTime(unsigned us) override;
    HRESULT get_ExpoAGain(unsigned short *percent) override;
    HRESULT put_ExpoAGain(unsigned short percent) override;
    HRESULT put_LevelRange(const unsigned short low[4], const unsigned short high[4]) override;
    HRESULT get_LevelRange(unsigned short low[4], unsigned short high[4]) override;
    HRESULT get_Contrast(int *contrast) override;
    HRESULT put_Contrast(int contrast) override;
    HRESULT get_Gamma(int *gamma) override;
    HRESULT put_Gamma(int gamma) override;
    HRESULT get_Chrome(int *grey) override;
    HRESULT put_Chrome(int grey) override;
    HRESULT get_VFlip(int *on) override;
    HRESULT put_VFlip(int on) override;
    HRESULT get_HFlip(int *on) override;
    HRESULT put_HFlip(int on) override;
    HRESULT put_Speed(unsigned short speed) override;
    HRESULT get_Speed(unsigned short *speed) override;
    int get_MaxSpeed() override;
    HRESULT put_HZ(int hz) override;
    HRESULT get_HZ(int *hz) override;
    HRESULT put_Mode(int mode) override;
    HRESULT get_Mode(int *mode) override;
    HRESULT put_ChromeCallback(ChromeCallback fn, void *ctx) override;
    int get_ResolutionNumber() override;
    HRESULT get_Resolution(unsigned index, int *width, int *height) override;
    HRESULT put_TempTint(int temp, int tint) override;
    HRESULT get_TempTint(int *temp, int *tint) override;
    HRESULT put_VignetAmountInt(int amount) override;
    HRESULT get_VignetAmountInt(int *amount) override;
    HRESULT put_VignetMidPointInt(int midPoint) override;
    HRESULT get_VignetMidPointInt(int *midPoint) override;
    HRESULT AwbOnePush(TempTintCallback fn, void *ctx) override;
    HRESULT put_AWBAuxRect(const RECT *rect) override;
    HRESULT get_AWBAuxRect(RECT *rect) override;
    HRESULT put_AEAuxRect(const RECT *rect) override;
    HRESULT get_AEAuxRect(RECT *rect) override;
    HRESULT get_MonoMode() override;
    HRESULT put_MaxAutoExpoTimeAGain(unsigned maxTimeUs, unsigned short maxAGain) override;
    HRESULT get_EffectiveExpoTime(unsigned *us) override;
    int get_MaxBitDepth() override;
    HRESULT get_HighBitDepth(int *on) override;
    HRESULT put_HighBitDepth(int on) override;
    HRESULT get_Temperature(short *temp) override;
    HRESULT put_Temperature(short temp) override;
    HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override;
    HRESULT get_Roi(unsigned *x, unsigned *y, unsigned *width, unsigned *height) override;
    HRESULT get_FanSpeed(unsigned short *speed) override;
    HRESULT put_FanSpeed(unsigned short speed) override;
    HRESULT get_CoolerEnable(int *on) override;
    HRESULT put_CoolerEnable(int on) override;
    HRESULT get_ResolutionRatio(unsigned index, int *num, int *den) override;
    HRESULT get_CoolerTarget(int *target) override;
    HRESULT put_CoolerTarget(int target) override;
    int get_Field() override;
    HRESULT get_PixelSize(unsigned index, float *x, float *y) override;
    int get_FanMaxSpeed() override;

    HRESULT Start(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider, void *ctx,
                  EventCallback event, void *eventCtx, int startPaused) override;
    HRESULT Snap(unsigned index) override;
    HRESULT Trigger(unsigned short count) override;
    HRESULT Pause(int pause) override;
    HRESULT Flush() override;
    HRESULT PullImage(void *buf, int bits, unsigned *width, unsigned *height) override;
    HRESULT PullStillImage(void *buf, int bits, unsigned *width, unsigned *height) override;
    HRESULT put_RealTime(int on) override;
    HRESULT get_RealTime(int *on) override;
    HRESULT Stop() override;
    void Close() override;
    void BeginCall() override;
    void EndCall() override;
    // The rest of a Close, on a thread that stands in the way of nothing of the camera: stops
    // it and waits for its calls to return; false where the stop was refused.
    bool FinishClose();
    // For a close that no thread can finish yet: the camera's stream ends now, without waiting
    // for anything (no more reads, no processing); FinishClose joins its threads later.
    void HaltStream() { stream_.Halt(); }

    HRESULT put_MinimalProcessing(int on) override;
    HRESULT get_MinimalProcessing(int *on) override;
    HRESULT put_RoiMode(int mode, int xOffset, int yOffset) override;
    HRESULT get_RoiMode(int *mode, int *xOffset, int *yOffset) override;
    HRESULT put_Negative(int on) override;
    HRESULT get_Negative(int *on) override;
    HRESULT put_LEDState(unsigned short index, unsigned short state, unsigned short period) override;
    HRESULT put_Option(unsigned option, unsigned value) override;
    HRESULT get_Option(unsigned option, int *value) override;
    HRESULT read_EEPROM(unsigned address, unsigned char *buf, unsigned len) override;
    HRESULT write_EEPROM(unsigned address, const unsigned char *buf, unsigned len) override;
    HRESULT read_UART(unsigned char *buf, unsigned len) override;
    HRESULT write_UART(const unsigned char *buf, unsigned len) override;
    HRESULT get_RawFormat(unsigned *fourcc, unsigned *bitDepth) override;
    HRESULT get_ColorMatrix(double matrix[9]) override;
    void get_ColorOffset(int offset[3]) override;
    HRESULT put_RawCallback(RawCallback fn, void *ctx) override;
    void put_FullHistogramCallback(FullHistogramCallback fn, void *ctx) override;
    HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) override;
    int ST4PlusGuideState() override;

    // IKestrioStillImage
    HRESULT put_StillSize(int width, int height) override;
    HRESULT get_StillSize(int *width, int *height) override;
    HRESULT put_eStillSize(unsigned index) override;
    HRESULT get_eStillSize(unsigned *index) override;
    int get_StillResolutionNumber() override;
    HRESULT get_StillResolution(unsigned index, int *width, int *height) override;
    // IKestrioSerialNumber
    HRESULT get_SerialNumber(char sn[32]) override;
    HRESULT SerialNumberReserved1() override;
    // IKestrioInternal
    int get_StreamError() override;
    int get_MaxFrameRate() override;
    int get_ResolutionMaxFrameRate(unsigned index) override;
    HRESULT GetHistogramWithMode(HistogramCallback fn, void *ctx, int mode) override;
    HRESULT put_ModeExpoTime(int triggerMode, unsigned us) override;
    HRESULT get_ModeExpoTime(int triggerMode, unsigned *us) override;
    // IKestrioProcessFlag
    HRESULT put_ProcessFlag(int flags) override;
    HRESULT get_ProcessFlag(int *flags) override;
    // IKestrioPgt
    int get_ParameterGroupNumber() override;
    HRESULT get_ParameterGroupKey(char key[32]) override;
    HRESULT get_ParameterGroup(unsigned index, ParameterGroupV4T *group) override;
    HRESULT SaveParameterGroup(const char *name) override;
    HRESULT ApplyParameterGroup(unsigned index) override;
    HRESULT UpdateParameterGroup(unsigned index) override;
    HRESULT ImportParameterGroups(const ParameterGroupV4T *groups, unsigned count) override;
    // IKestrioInternalInternal
    HRESULT put_HwEventCallback(HwEventCallback fn, void *ctx) override;
    HRESULT SetEventFlag(int code) override;
    HRESULT ClearEventFlag(int code) override;
    HRESULT RecoverDevice(int code) override;
    HRESULT get_ModelRecord(const ModelRecord **record) override;
    // KestrioImplCallback
    HRESULT NotifyExpoChanged() override;
    HRESULT NotifyTempTintChanged(int temp, int tint) override;
    HRESULT NotifyWhiteBalanceGainChanged(const int gain[3]) override;
    HRESULT NotifyChromeChanged() override;
    // IDfc
    HRESULT get_DfcEnable() override;
    HRESULT get_DfcDarkFrameReady() override;
    HRESULT CaptureDfcDarkFrame(unsigned frames, DfcCallback fn, void *ctx) override;
    HRESULT put_DfcEnable(int on) override;
    HRESULT ImportDfcDarkFrame(unsigned char *rgb, int width, int height) override;
    HRESULT ExportDfcDarkFrame(unsigned char **rgb, int *width, int *height) override;
    HRESULT DfcSetSize(int width, int height) override;
    HRESULT DfcReserved1() override;
    HRESULT DfcReserved2() override;
    // IKestrioVersion
    HRESULT get_FwVersion(char version[16]) override;
    HRESULT get_HwVersion(char version[16]) override;
    HRESULT get_ProductionDate(char date[10]) override;
    // IKestrioST4
    HRESULT ST4Guide(unsigned direction, unsigned durationMs) override;
    HRESULT ST4GuideState() override;

    StreamCore &stream() { return stream_; }
    StreamDevice &device() { return *device_; }
    PLHlper &settings() { return device_->Settings(); }
    const ModelRecord *model() const { return model_; }
    const CameraTables &tables() const { return tables_; }

protected:
    // The fan, cooler and target slots of a model with a four-level fan and a cooler: settings
    // kept in the holder (they reach the device at every start), the fan never off under a
    // running cooler, the same cooler state again refused (E_NOTIMPL), the target within
    // -30.0 .. 30.0 degrees C. A model's own slots forward to these.
    HRESULT CooledGetFanSpeed(unsigned short *speed);
    HRESULT CooledPutFanSpeed(unsigned short speed);
    int CooledGetFanMaxSpeed();
    HRESULT CooledGetCoolerEnable(int *on);
    HRESULT CooledPutCoolerEnable(int on);
    HRESULT CooledPutCoolerTarget(int target);
    // ApplyParameterGroup of such a model: an index past the list is E_INVALIDARG, and the
    // group's fan, cooler and target go through the slots above.
    HRESULT CooledApplyParameterGroup(unsigned index);
    // The fan slots of a model whose fan is only on or off (maximum 1) and that has no cooler:
    // the setting kept in the holder (it reaches the device at every start), a group's fan
    // through the same rule (reading goes through CooledGetFanSpeed).
    HRESULT SwitchedPutFanSpeed(unsigned short speed);
    int SwitchedGetFanMaxSpeed();
    HRESULT SwitchedApplyParameterGroup(unsigned index);
    // ApplyParameterGroup of a model without fan or cooler whose index past the list is the
    // caller's error (E_INVALIDARG) rather than an empty success.
    HRESULT CheckedApplyParameterGroup(unsigned index);

    // Speed change, restarting a running stream on devices that need it.
    HRESULT SetSpeedWithRestart(unsigned short speed, bool force);
    bool mono() const { return (model_->flags & ModelFlagMono) != 0; }
    bool started() const { return stream_.started(); }

private:
    // The bus and address of the camera's device, from its identifier.
    DeviceIdentifier Place() const;
    // Waits for the closes of this camera's device under way (WaitForCloses); false where the
    // caller stands in the way of one.
    bool WaitForDevice() const;
    // Opens the device for a call that needs it without a stream, once a close of the device under
    // way has finished: S_OK, or the call's answer (StreamCore::OpenDeviceUnlessClosed; also
    // E_UNEXPECTED where the caller stands in the way of such a close).
    HRESULT OpenOnDemand();

    // The fan levels of a model with a fan and a cooler, of a switched fan, and the cooler
    // target's limit (0.1 degree C).
    static constexpr unsigned short kFanLevels = 4;
    static constexpr unsigned short kSwitchedFanLevels = 1;
    static constexpr int kCoolerTargetLimit = 300;
    // put_FanSpeed's steps for a fan of `levels` levels, with the cooling lock held.
    HRESULT SetFanSpeedLocked(unsigned short speed, unsigned short levels = kFanLevels);

    // Host callbacks stored as (function, context) pairs; read whole under the lock, called
    // without it.
    template <class Fn>
    struct CallbackPair {
        Fn fn = nullptr;
        void *ctx = nullptr;
    };
    // A pair is written and read whole under the lock; the host is called with the copy.
    template <class Fn>
    void StoreCallback(CallbackPair<Fn> &slot, Fn fn, void *ctx)
    {
        std::lock_guard<std::mutex> lock(callbackLock_);
        slot = {fn, ctx};
    }
    // Raises the event, then calls the host's callback for it, if any, with args and its context.
    template <class Fn, class... Args>
    HRESULT NotifyHost(unsigned event, const CallbackPair<Fn> &slot, Args... args)
    {
        stream().RaiseEvent(event);
        CallbackPair<Fn> callback;
        {
            std::lock_guard<std::mutex> lock(callbackLock_);
            callback = slot;
        }
        // The event's callback may have closed the camera.
        if (callback.fn != nullptr && !settings().CallbacksSilenced())
            callback.fn(args..., callback.ctx);
        return S_OK;
    }

    // One engine call under the engine reference: noEngine without a context, refused when
    // the engine returns 0, S_OK otherwise.
    template <class Call, class... Args>
    HRESULT CallEngine(HRESULT noEngine, HRESULT refused, Call call, Args... args)
    {
        PLHlper::EngineRef engine = settings().Engine();
        if (!engine)
            return noEngine;
        return call(engine.get(), args...) != 0 ? S_OK : refused;
    }
    // The same on whichever context is in use: the 8-bit one (call) or the high-bit-depth one
    // (call16) of a model with a high-bit-depth output.
    template <class Call, class Call16, class... Args>
    HRESULT CallEngines(HRESULT noEngine, HRESULT refused, Call call, Call16 call16, Args... args)
    {
        PLHlper::EngineRef engine = settings().Engine();
        if (engine)
            return call(engine.get(), args...) != 0 ? S_OK : refused;
        if (engine.get16() != nullptr)
            return call16(engine.get16(), args...) != 0 ? S_OK : refused;
        return noEngine;
    }
    // The same for slots that fall back to a default of their own: true when the engine answered.
    template <class Call, class... Args>
    bool EngineAnswers(Call call, Args... args)
    {
        PLHlper::EngineRef engine = settings().Engine();
        return engine && call(engine.get(), args...) != 0;
    }
    template <class Call, class Call16, class... Args>
    bool EnginesAnswer(Call call, Call16 call16, Args... args)
    {
        PLHlper::EngineRef engine = settings().Engine();
        if (engine)
            return call(engine.get(), args...) != 0;
        return engine.get16() != nullptr && call16(engine.get16(), args...) != 0;
    }
    // The dark-field slots hand back the engine's own result.
    template <class Call, class... Args>
    HRESULT EngineResult(Call call, Args... args)
    {
        PLHlper::EngineRef engine = settings().Engine();
        return engine ? call(engine.get(), args...) : E_UNEXPECTED;
    }
    template <class Call, class Call16, class... Args>
    HRESULT EngineResults(Call call, Call16 call16, Args... args)
    {
        PLHlper::EngineRef engine = settings().Engine();
        if (engine)
            return call(engine.get(), args...);
        return engine.get16() != nullptr ? call16(engine.get16(), args...) : E_UNEXPECTED;
    }

    static void ExposureNotifier(void *camera);
    static void ChromeNotifier(void *camera);
    static void TempTintNotifierFn(int temp, int tint, void *camera);
    HRESULT PutSize(int width, int height, unsigned rows, HRESULT (StreamingCamera::*put)(unsigned));
    HRESULT GetSize(HRESULT (StreamingCamera::*getIndex)(unsigned *),
                    HRESULT (StreamingCamera::*getResolution)(unsigned, int *, int *), int *width, int *height);
    HRESULT PutVignet(const double *amount, const double *midPoint);
    HRESULT PutHueSaturationBrightness(int slot, int value);
    HRESULT GetHueSaturationBrightness(int slot, int fallback, int *value);
    HRESULT PutContrastGamma(const int *contrast, const int *gamma);
    HRESULT PutFlip(int bit, int on);
    HRESULT GetFlip(int bit, int *on);
    HRESULT PutProcessBit(uint8_t bit, unsigned value);
    HRESULT PutTriggerMode(unsigned mode);
    // The engine's option bit in a stored group against the option in force.
    bool GroupChangesBitDepth(unsigned index);
    // A group applied, with the stream restarted around it when it changes the output depth;
    // fanLevels non-zero: the fan (of that many levels), cooler and target through the rules of
    // the Cooled slots; 0: straight to the device.
    HRESULT ApplyGroup(unsigned index, unsigned short fanLevels);
    HRESULT ApplyGroupAndDevice(unsigned index, unsigned short fanLevels);

    // First: counted live until every other member, its threads and USB session among them, is
    // gone.
    const LiveScope live_;
    const ModelRecord *const model_;
    const CameraTables tables_;
    std::unique_ptr<StreamDevice> device_;
    StreamCore stream_;  // after the device: stopped before the device goes

    // A region is validated against the resolution and stored while the resolution cannot
    // change: put_Roi and put_eSize hold it.
    std::mutex geometryLock_;
    std::mutex callbackLock_;
    CallbackPair<ExpoCallback> expoCallback_;
    CallbackPair<TempTintCallback> tempTintCallback_;
    CallbackPair<ChromeCallback> chromeCallback_;
    CallbackPair<WbGainCallback> wbGainCallback_;

    std::atomic<bool> histogramEveryFrame_{false};
    std::atomic<unsigned> stillIndex_{0};
    unsigned calls_ = 0;  // exports' calls in progress, under the closing registry's lock
    CloseEntry closeEntry_;  // what its close registers
};

}  // namespace kestrio
