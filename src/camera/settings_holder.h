// The settings holder `PLHlper`: the camera's settings that are not image-engine state
// (exposure and gain ranges and the values last written, limits of automatic exposure, output
// flags, trigger exposure times, cooler target), the image-engine context, the notifiers
// through which engine and driver report back to the camera object, the serial trailer and
// defect tables read from the camera, and the parameter groups. One per device object;
// compiled once. Speed, bin/skip mode and resolution index are the device object's and are
// read through it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include "kestrio.h"

#include "camera/device_data.h"
#include "camera/parameter_group.h"
#include "camera/stream_device.h"
#include "engine/engine.h"

namespace kestrio {

// The engine's raw kind of frames woven from two interline fields.
constexpr int kRawKindInterline = 2;

// What a model's constructor sets in its holder.
struct HolderDefaults {
    uint16_t gainRange[3] = {100, 300, 100};        // minimum, maximum, default, percent
    uint32_t expoRange[3] = {100, 2000000, 150000};  // minimum, maximum, default, microseconds
    uint32_t aeTimeLimit = 350000;                  // lowered to the exposure maximum
    uint16_t aeGainLimit = 300;
    int32_t coolerTarget = -100;  // tenths of a degree Celsius
    // Fan level (0 off) and cooler switch of a model with a fan and a cooler.
    uint16_t fanSpeed = 0;
    int32_t coolerOn = 0;
    double colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    unsigned defectTableCount = 3;
    bool defectTablesByMode = true;  // else one table per resolution
    // White-balance pre-gains (red, green, blue; 256 = 1.0) of a model that has them.
    bool hasWbPreGain = false;
    int wbPreGain[3] = {256, 256, 256};
    const uint8_t *rawLut = nullptr;  // the model's raw lookup table, or none
    unsigned width = 0, height = 0;   // resolution 0
    bool colour = true;
    // The engine's raw kind: 0 Bayer (or grey) frames, 1 packed 4:2:2 frames, 2 frames woven
    // from two interline fields, which the process thread converts into a mosaic first.
    int rawKind = 0;
    // What a colour model hands its engine contexts: the colour matrix above, and the library's
    // output tone table. A grey model hands neither.
    bool handsColorMatrix = true;
    bool handsOutputTone = true;
    // A grey model that hands the output tone table all the same (to its 8-bit contexts; to its
    // high-bit-depth ones as well with greyDeepOutputTone).
    bool greyOutputTone = false;
    // A grey model that hands its colour matrix (and the option's identity) all the same.
    bool greyColorMatrix = false;
    bool greyDeepOutputTone = false;
    // Bits of a sample in the model's high-bit-depth output (12 or 14); 0 on models with 8-bit
    // samples only.
    uint8_t highBitDepth = 0;
    // A model whose contexts start in high bit depth where the port allows it, and whose
    // engine hands its colour matrix to the board (ColorMatrixToFpga).
    bool startsInHighBitDepth = false;
    bool colorMatrixToBoard = false;
};

// Plain function + context pairs; the holder calls them, the camera object sets them.
struct ExpoNotifier {
    void (*fn)(void *ctx) = nullptr;
    void *ctx = nullptr;
};
struct TempTintNotifier {
    void (*fn)(int temp, int tint, void *ctx) = nullptr;
    void *ctx = nullptr;
};

class PLHlper : public ParameterGroup {
public:
    // storePath: the camera's parameter-store path or null; wbMode 1 temperature/tint, 0 RGB
    // gains. Creates the engine context for resolution 0.
    PLHlper(StreamDevice &device, const HolderDefaults &defaults, const char *storePath, uint8_t wbMode);
    virtual ~PLHlper();
    PLHlper(const PLHlper &) = delete;
    PLHlper &operator=(const PLHlper &) = delete;

    // The engine context, held against a rebuild for as long as the reference lives. Null when
    // none exists. Never held across a host callback that could Start or Stop (those are
    // refused inside callbacks), so a rebuild never waits on a callback.
    class EngineRef {
    public:
        EngineRef(std::shared_mutex &lock, ImgEngineCtx *const &engine, ImgEngineCtx16 *const &engine16)
            : lock_(lock), engine_(engine), engine16_(engine16)
        {
        }
        // The 8-bit context; null while the high-bit-depth one is in use.
        ImgEngineCtx *get() const { return engine_; }
        ImgEngineCtx16 *get16() const { return engine16_; }
        explicit operator bool() const { return engine_ != nullptr; }
        // Either context exists.
        bool any() const { return engine_ != nullptr || engine16_ != nullptr; }
        // One engine operation on the context in use: op on the 8-bit one when it exists, else
        // op16 on the high-bit-depth one (which answers 0 and does nothing when there is none).
        // A read and the write that follows it thus reach the same context.
        template <class Op, class Op16, class... Args>
        std::invoke_result_t<Op, ImgEngineCtx *, Args...> Call(Op op, Op16 op16, Args... args) const
        {
            using Result = std::invoke_result_t<Op, ImgEngineCtx *, Args...>;
            if (engine_ != nullptr)
                return op(engine_, args...);
            return static_cast<Result>(op16(engine16_, args...));
        }

    private:
        std::shared_lock<std::shared_mutex> lock_;
        ImgEngineCtx *engine_;
        ImgEngineCtx16 *engine16_;
    };
    EngineRef Engine() { return EngineRef(engineLock_, engine_, engine16_); }

    // On models with a high-bit-depth output the holder owns an 8-bit or a high-bit-depth
    // context, never both. The engine's high-bit-depth option asks for one; the read thread
    // swaps to it between two frames (SwitchEngineBitDepth), so a context is replaced only
    // under the exclusive engine lock and never while a reference to it lives.
    bool HighBitDepthRequested();
    bool HighBitDepthContext();
    // Replaces the context in use by one of the kind the option asks for, read under the
    // exclusive engine lock, that carries its settings and the option; true once replaced. False
    // where the kind asked for is in use already, or where the new context cannot be had: the old
    // one stays in use, with its settings, for a later attempt.
    bool SwitchEngineBitDepth();
    uint8_t highBitDepth() const { return defaults_.highBitDepth; }
    int rawKind() const { return defaults_.rawKind; }

    // Recreates the engine context for a resolution (the sensor-open sequence): the settings
    // carry over through the engine's snapshot; colour matrix, raw and output tables, level
    // range, limits and the full-histogram callback are handed to the new one. A sensor that reads
    // another size than the output (frameWidth x frameHeight; 0: the output size) has the engine
    // turn its frames into images of the output size. False when the new context cannot be
    // had: the old one stays, with its settings, for the next attempt.
    bool RebuildEngine(int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth = 0,
                       unsigned frameHeight = 0);

    // Exposure and gain paths.
    void UpdateExposure(bool force);
    void UpdateGain(uint16_t gain, bool force);
    HRESULT SetExpoTime(uint32_t us);
    HRESULT ApplyAutoExpoEnable(int on);
    // The automatic-exposure step the engine calls with (time, gain, holder), from inside
    // ImgEngine_UpdateAutoExpo: it is kept, and written by WriteAutoExpoStep.
    static void AutoExpoStep(uint32_t time, uint16_t gain, void *holder);
    // Writes the step the last update kept, if any; by the update's caller once its engine
    // reference is released, so that no device request waits under the engine lock (a trigger
    // holds the device's group while it reads the engine).
    void WriteAutoExpoStep();
    // The colour matrix of the model (normalised rows) or the identity, to the engine. Takes
    // the engine reference itself: not for callers that hold one.
    void ApplyColorMatrix();
    // Each channel cut where about 0.6 % of the pixels lie outside; the widest range to all.
    void LevelRangeAuto();
    // The process flags of the context in use (0 without one); false when there is none to set.
    uint8_t ProcessFlags();
    bool PutProcessFlags(uint8_t flags);
    // Sets or clears one process-flag bit by a read and a write on the same context.
    bool PutProcessBit(uint8_t bit, bool on);
    // Writes nine coefficients to FPGA registers 7..15 for the engine.
    static void ColorMatrixToFpga(const int16_t matrix[9], void *holder);

    // Opens the device on demand (and loads its data block once): Ready when it is ready, else
    // why not.
    OpenResult MakeReady();
    // Decodes the data block the device returned; only the first call acts.
    void LoadDeviceData(const uint8_t *block, size_t length);
    DeviceData &deviceData() { return deviceData_; }
    // Selects the defect table of (resolution, mode), fitted to the frame, as the active one.
    void SelectDefectTable(int resolution, int mode, unsigned width, unsigned height);

    // Notifiers.
    void NotifyExposure();
    void NotifyChrome();
    void SetNotifiers(ExpoNotifier exposure, ExpoNotifier chrome);
    // Holds the exposure and chrome notices raised on this thread from its making until Raise,
    // which raises them in number: for a step that holds the device's request group across a
    // sensor's reprogramming, so that the host's callback runs once the group is released (a
    // Stop from it waits for a read thread that may wait for the group). Notices still held when
    // it ends (an exception) are dropped. Each thread holds its own: a trigger from a stream
    // thread may run beside the host's.
    class HeldNotices {
    public:
        explicit HeldNotices(PLHlper &holder);
        ~HeldNotices();
        HeldNotices(const HeldNotices &) = delete;
        HeldNotices &operator=(const HeldNotices &) = delete;
        void Raise();

    private:
        friend class PLHlper;
        // Counts the notice if this thread holds this holder's: true where it does.
        static bool Held(const PLHlper *holder, bool exposure);

        PLHlper &holder_;
        HeldNotices *outer_;
        unsigned exposure_ = 0;
        unsigned chrome_ = 0;
    };
    // One-shot temperature/tint: armed by AwbOnePush, cleared when fired.
    void ArmTempTint(TempTintNotifier notifier);
    static void TempTintTrampoline(int temp, int tint, void *holder);
    // One-shot white-balance gains: armed by AwbInit, cleared when fired; calls the host.
    void ArmWbGain(WbGainCallback fn, void *ctx);
    static void WbGainTrampoline(const int gain[3], void *holder);
    static void HistogramTrampoline(const float *luma, const float *ch0, const float *ch1, const float *ch2,
                                    void *holder);
    // Histogram callbacks handed to every new engine.
    void SetHistogramCallback(HistogramCallback fn, void *ctx, int mode);
    void SetFullHistogramCallback(FullHistogramCallback fn, void *ctx);
    // The camera is closing: no host callback of it starts from now on, whichever thread would
    // call it. Every place that calls one asks first.
    void SilenceCallbacks() { silenced_ = true; }
    bool CallbacksSilenced() const { return silenced_; }

    // Parameter groups: what a save captures (settingsBuffer: room for the engine's settings
    // block), and applying one (false: nothing applied; applied receives the record as it was
    // applied, for what the camera object applies itself).
    ParameterGroupCapture Capture(uint8_t *settingsBuffer);
    bool ApplyGroup(unsigned index, int maxSpeed, ParameterGroupV4T *applied = nullptr);

    // Fields, read and written by the camera object's slots and the driver.
    const uint16_t *gainRange() const { return gainRange_; }
    // A copy: a start or a resolution change may replace the range while a setter reads it.
    std::array<uint32_t, 3> expoRange() const;
    // A model whose exposure range depends on the resolution sets it when its sensor opens
    // (before the engine context for that resolution is made) and when the resolution is
    // selected while stopped; the context in use takes it too. No stream thread runs then.
    void SetExpoRange(const uint32_t range[3]);
    uint32_t storedExpoTime() const { return expoRange()[2]; }
    uint16_t storedGain() const { return gainRange_[2]; }
    uint32_t aeTimeLimit() const { return aeTimeLimit_; }
    uint16_t aeGainLimit() const { return aeGainLimit_; }
    // Stores the limits of automatic exposure (0 stays 0, others capped at the maxima).
    void put_MaxAutoExpoTimeAGain(uint32_t maxTimeUs, uint16_t maxGain);
    uint32_t lastExposure() const { return lastExposure_; }
    uint16_t lastGain() const { return lastGain_; }
    void setLastExposure(uint32_t us) { lastExposure_ = us; }
    void setLastGain(uint16_t gain) { lastGain_ = gain; }
    int32_t coolerTarget() const { return coolerTarget_; }
    void setCoolerTarget(int32_t target) { coolerTarget_ = target; }
    uint16_t fanSpeed() const { return fanSpeed_; }
    void setFanSpeed(uint16_t speed) { fanSpeed_ = speed; }
    int32_t coolerOn() const { return coolerOn_; }
    void setCoolerOn(int32_t on) { coolerOn_ = on; }
    // Held while the fan and cooler settings change together with their device writes, by the
    // camera's setters and by the device's start and stop sequences: whatever their order, the
    // cooler never runs without the fan and the device ends as the settings say.
    std::mutex &coolingLock() { return coolingLock_; }
    uint32_t triggerExpoTime() const { return triggerExpoTime_; }
    uint32_t videoExpoTime() const { return videoExpoTime_; }
    void setTriggerExpoTime(uint32_t us) { triggerExpoTime_ = us; }
    void setVideoExpoTime(uint32_t us) { videoExpoTime_ = us; }
    bool rgb48() const { return rgb48_; }
    void setRgb48(bool on) { rgb48_ = on; }
    bool wbPreGainFlag() const { return wbPreGainFlag_; }
    // Stores the pre-gain option; on a model with pre-gains a change reaches the engine at once.
    void PutWbPreGainFlag(bool on);
    bool colorMatrixFlag() const { return colorMatrixFlag_; }
    void setColorMatrixFlag(bool on) { colorMatrixFlag_ = on; }
    bool tempTintMode() const { return whiteBalanceMode() != 0; }
    // The resolution the sensor is opened with: its output and raw frame sizes.
    int openResolution() const { return openResolution_; }
    // The size of the frames the sensor sends at it.
    void OpenFrameSize(unsigned *width, unsigned *height) const;
    void SetOpenResolution(int index, unsigned width, unsigned height, unsigned frameWidth = 0,
                           unsigned frameHeight = 0);
    // The table the read thread corrects with; count 0 when none.
    const TDeadpos *ActiveDefectTable(int *count) const;

private:
    ImgEngineCtx *CreateEngine(int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth,
                               unsigned frameHeight, const ImgEngineSettings *snapshot);
    ImgEngineCtx16 *CreateEngine16(int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth,
                                   unsigned frameHeight, const ImgEngineSettings *snapshot);
    // The new context of a kind with the option, limits, tables and callbacks; the engine lock is
    // held exclusively.
    void CreateContext(bool highBitDepth, int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth,
                       unsigned frameHeight, const ImgEngineSettings *snapshot);
    void DestroyContexts();
    // The context in use replaced by a new one (CreateContext), made before the old one goes:
    // false, the old one kept, where the new one cannot be had. The engine lock is held
    // exclusively.
    bool ReplaceContext(bool highBitDepth, int resolutionIndex, unsigned width, unsigned height,
                        unsigned frameWidth, unsigned frameHeight, const ImgEngineSettings *snapshot);
    void HandOverTables16();
    // The model's matrix with rows normalised, or the identity when the matrix is switched off.
    void ColorMatrixFor(double matrix[9]) const;
    // Whether the model hands its engine contexts a colour matrix.
    bool HandsColorMatrix() const
    {
        return (defaults_.colour || defaults_.greyColorMatrix) && defaults_.handsColorMatrix;
    }
    // The histogram callbacks handed to a new context.
    void RestoreCallbacks();
    // The sensor write of UpdateExposure for an effective time already read, then the notifier.
    void WriteExposure(uint32_t effective, bool force);
    void HandOverTables();
    void ApplyColorMatrixTo(ImgEngineCtx *engine);
    void ApplyWbPreGainTo(ImgEngineCtx *engine);
    static void FullHistogramTrampoline(const uint32_t *counts, uint16_t depthAndGrey, void *holder);

    StreamDevice &device_;
    const HolderDefaults defaults_;
    uint16_t gainRange_[3];
    // Written under both the exclusive engine lock and this one; read under either.
    mutable std::mutex expoRangeLock_;
    uint32_t expoRange_[3];
    std::atomic<uint32_t> aeTimeLimit_;
    std::atomic<uint16_t> aeGainLimit_;
    std::atomic<uint32_t> lastExposure_{0};
    std::atomic<uint16_t> lastGain_{0};
    // The automatic-exposure step kept for WriteAutoExpoStep.
    std::mutex autoExpoStepLock_;
    bool autoExpoStepDue_ = false;
    uint32_t autoExpoStepExposure_ = 0;
    uint16_t autoExpoStepGain_ = 0;
    std::atomic<int32_t> coolerTarget_;
    std::atomic<uint16_t> fanSpeed_;
    std::atomic<int32_t> coolerOn_;
    std::mutex coolingLock_;
    std::atomic<uint32_t> triggerExpoTime_;
    std::atomic<uint32_t> videoExpoTime_;
    std::atomic<bool> rgb48_{false};
    std::atomic<bool> wbPreGainFlag_{true};
    std::atomic<bool> colorMatrixFlag_{true};

    std::atomic<int> openResolution_{0};
    std::atomic<unsigned> openWidth_, openHeight_;
    std::atomic<unsigned> openFrameWidth_, openFrameHeight_;

    // Guards the notifier pairs: each is read as a whole and called without the lock.
    mutable std::mutex notifierLock_;
    ExpoNotifier exposureNotifier_;
    ExpoNotifier chromeNotifier_;
    TempTintNotifier tempTintOnce_;
    WbGainCallback wbGainOnce_ = nullptr;
    void *wbGainOnceCtx_ = nullptr;
    HistogramCallback histogram_ = nullptr;
    void *histogramCtx_ = nullptr;
    int histogramMode_ = 0;
    FullHistogramCallback fullHistogram_ = nullptr;
    void *fullHistogramCtx_ = nullptr;
    std::atomic<bool> silenced_{false};

    std::mutex deviceDataLock_;
    DeviceData deviceData_;

    std::shared_mutex engineLock_;
    ImgEngineCtx *engine_ = nullptr;
    ImgEngineCtx16 *engine16_ = nullptr;
};

}  // namespace kestrio
