#include "camera/settings_holder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/tone.h"

namespace kestrio {

PLHlper::PLHlper(StreamDevice &device, const HolderDefaults &defaults, const char *storePath, uint8_t wbMode)
    : ParameterGroup(storePath, wbMode), device_(device), defaults_(defaults),
      aeTimeLimit_(std::min(defaults.aeTimeLimit, defaults.expoRange[1])), aeGainLimit_(defaults.aeGainLimit),
      coolerTarget_(defaults.coolerTarget), fanSpeed_(defaults.fanSpeed), coolerOn_(defaults.coolerOn),
      triggerExpoTime_(std::min<uint32_t>(5000000, defaults.expoRange[1])),
      videoExpoTime_(defaults.expoRange[2]), openWidth_(defaults.width), openHeight_(defaults.height),
      openFrameWidth_(defaults.width), openFrameHeight_(defaults.height),
      deviceData_(defaults.defectTableCount, defaults.defectTablesByMode)
{
    std::copy(defaults.gainRange, defaults.gainRange + 3, gainRange_);
    std::copy(defaults.expoRange, defaults.expoRange + 3, expoRange_);
    engine_ = CreateEngine(0, defaults.width, defaults.height, defaults.width, defaults.height, nullptr);
    if (engine_ != nullptr) {
        ImgEngine_put_ColorMatrixCallback(engine_, ColorMatrixToFpga, this, 0);
        HandOverTables();
    }
}

PLHlper::~PLHlper()
{
    std::unique_lock<std::shared_mutex> lock(engineLock_);
    DestroyContexts();
}

void PLHlper::DestroyContexts()
{
    ImgEngine_Destroy(engine_);
    engine_ = nullptr;
    ImgEngine16_Destroy(engine16_);
    engine16_ = nullptr;
}

ImgEngineCtx *PLHlper::CreateEngine(int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth,
                                    unsigned frameHeight, const ImgEngineSettings *snapshot)
{
    // The 8-bit context of a model with a high-bit-depth output keeps the option bit that asks
    // for the other kind, whichever device makes it.
    uint8_t aeCapable = 1, hbdCapable = defaults_.highBitDepth != 0 ? 1 : 0, usb3 = 0;
    device_.AdjustEngineFlags(&aeCapable, &hbdCapable, &usb3);
    const std::array<uint32_t, 3> expoRange = this->expoRange();
    ImgEngineCtx *engine = ImgEngine_Create(
        defaults_.rawKind, resolutionIndex, static_cast<int>(width), static_cast<int>(height), static_cast<int>(frameWidth),
        static_cast<int>(frameHeight), const_cast<char *>(storePath()), gainRange_, expoRange.data(), 0, snapshot,
        whiteBalanceMode(), defaults_.colour ? 1 : 0, aeCapable, hbdCapable, defaults_.startsInHighBitDepth ? 1 : 0,
        usb3, defaults_.colorMatrixToBoard ? 1 : 0, rgb48_ ? 1 : 0);
    if (engine != nullptr)
        ImgEngine_put_MaxAutoExpoTimeAGain(engine, aeTimeLimit_, aeGainLimit_);
    return engine;
}

ImgEngineCtx16 *PLHlper::CreateEngine16(int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth,
                                        unsigned frameHeight, const ImgEngineSettings *snapshot)
{
    uint8_t aeCapable = 1, hbdCapable = 0, usb3 = 0;
    device_.AdjustEngineFlags(&aeCapable, &hbdCapable, &usb3);
    const std::array<uint32_t, 3> expoRange = this->expoRange();
    ImgEngineCtx16 *engine = ImgEngine16_Create(
        defaults_.rawKind, resolutionIndex, static_cast<int>(width), static_cast<int>(height), static_cast<int>(frameWidth),
        static_cast<int>(frameHeight), const_cast<char *>(storePath()), gainRange_, expoRange.data(), 0, snapshot,
        defaults_.highBitDepth, whiteBalanceMode(), defaults_.colour ? 1 : 0, aeCapable,
        defaults_.startsInHighBitDepth ? 1 : 0, usb3, defaults_.colorMatrixToBoard ? 1 : 0, rgb48_ ? 1 : 0);
    if (engine != nullptr)
        ImgEngine16_put_MaxAutoExpoTimeAGain(engine, aeTimeLimit_, aeGainLimit_);
    return engine;
}

// The tables a new context is handed: colour matrix, raw lookup table, output tone table.
void PLHlper::HandOverTables()
{
    ApplyWbPreGainTo(engine_);
    ApplyColorMatrixTo(engine_);
    if (defaults_.rawLut != nullptr)
        ImgEngine_put_RawLut(engine_, defaults_.rawLut);
    // A grey context's output goes out untoned unless its model says otherwise.
    if ((defaults_.colour && defaults_.handsOutputTone) || defaults_.greyOutputTone)
        ImgEngine_put_OutputLut(engine_, engine::kOutputCurve8);
}

// The same for a high-bit-depth context, whose output curve has the samples' depth. The
// model's raw table is one of 8-bit samples and is not handed.
void PLHlper::HandOverTables16()
{
    static constexpr int kUnity[3] = {256, 256, 256};
    if (defaults_.hasWbPreGain)
        ImgEngine16_put_WhiteBalancePreGain(engine16_, wbPreGainFlag_ ? defaults_.wbPreGain : kUnity);
    if (HandsColorMatrix()) {
        double matrix[9];
        ColorMatrixFor(matrix);
        ImgEngine16_put_ColorMatrix(engine16_, matrix);
    }
    if ((defaults_.colour && defaults_.handsOutputTone) || defaults_.greyDeepOutputTone)
        ImgEngine16_put_OutputLut(engine16_,
                                  defaults_.highBitDepth > 12 ? engine::OutputCurve14() : engine::OutputCurve12());
}

void PLHlper::CreateContext(bool highBitDepth, int resolutionIndex, unsigned width, unsigned height,
                            unsigned frameWidth, unsigned frameHeight, const ImgEngineSettings *snapshot)
{
    if (highBitDepth && defaults_.highBitDepth != 0) {
        engine16_ = CreateEngine16(resolutionIndex, width, height, frameWidth, frameHeight, snapshot);
        if (engine16_ != nullptr) {
            HandOverTables16();
            ImgEngine16_put_HighBitDepth(engine16_, 1);
        }
        return;
    }
    engine_ = CreateEngine(resolutionIndex, width, height, frameWidth, frameHeight, snapshot);
    if (engine_ != nullptr)
        HandOverTables();
}

bool PLHlper::ReplaceContext(bool highBitDepth, int resolutionIndex, unsigned width, unsigned height,
                             unsigned frameWidth, unsigned frameHeight, const ImgEngineSettings *snapshot)
{
    ImgEngineCtx *const oldEngine = engine_;
    ImgEngineCtx16 *const oldEngine16 = engine16_;
    engine_ = nullptr;
    engine16_ = nullptr;
    CreateContext(highBitDepth, resolutionIndex, width, height, frameWidth, frameHeight, snapshot);
    if (engine_ == nullptr && engine16_ == nullptr) {
        engine_ = oldEngine;
        engine16_ = oldEngine16;
        return false;
    }
    ImgEngine_Destroy(oldEngine);
    ImgEngine16_Destroy(oldEngine16);
    return true;
}

bool PLHlper::HighBitDepthRequested()
{
    std::shared_lock<std::shared_mutex> lock(engineLock_);
    int on = 0;
    if (engine_ != nullptr)
        ImgEngine_get_HighBitDepth(engine_, &on);
    else if (engine16_ != nullptr)
        ImgEngine16_get_HighBitDepth(engine16_, &on);
    return on != 0;
}

bool PLHlper::HighBitDepthContext()
{
    std::shared_lock<std::shared_mutex> lock(engineLock_);
    return engine16_ != nullptr;
}

bool PLHlper::SwitchEngineBitDepth()
{
    {
        std::unique_lock<std::shared_mutex> lock(engineLock_);
        // The option as it stands now: a set since the caller looked is the one that counts, and
        // the new context carries it as it is rather than as the caller saw it.
        int on = 0;
        if (engine_ != nullptr)
            ImgEngine_get_HighBitDepth(engine_, &on);
        else if (engine16_ != nullptr)
            ImgEngine16_get_HighBitDepth(engine16_, &on);
        const bool highBitDepth = on != 0;
        if (highBitDepth ? engine16_ != nullptr || engine_ == nullptr : engine_ != nullptr || engine16_ == nullptr)
            return false;
        ImgEngineSettings snapshot{};
        int showRect = 1;
        uint32_t bayerOrder = 0;
        bool haveSnapshot;
        const int index = openResolution_;
        const unsigned width = openWidth_, height = openHeight_;
        const unsigned frameWidth = openFrameWidth_, frameHeight = openFrameHeight_;
        if (highBitDepth) {
            ImgEngine_get_ShowAERect(engine_, &showRect);
            ImgEngine_get_BayerPattern(engine_, &bayerOrder);
            haveSnapshot = ImgEngine_get_ParameterSnapshot(engine_, &snapshot) != 0;
        } else {
            ImgEngine16_get_ShowAERect(engine16_, &showRect);
            ImgEngine16_get_BayerPattern(engine16_, &bayerOrder);
            haveSnapshot = ImgEngine16_get_ParameterSnapshot(engine16_, &snapshot) != 0;
        }
        // Without the new context the camera keeps the old one and its depth, rather than
        // streaming with no context at all.
        if (!ReplaceContext(highBitDepth, index, width, height, frameWidth, frameHeight,
                            haveSnapshot ? &snapshot : nullptr))
            return false;
        // The sensor's Bayer order goes over with the rest: a frame of the old width delivered
        // meanwhile reports its FourCC from the new context.
        ImgEngine_put_BayerPattern(engine_, static_cast<int>(bayerOrder));
        ImgEngine16_put_BayerPattern(engine16_, static_cast<int>(bayerOrder));
        ImgEngine_put_HighBitDepth(engine_, on);
        ImgEngine16_put_HighBitDepth(engine16_, on);
        if (engine_ != nullptr) {
            ImgEngine_put_ShowAERect(engine_, showRect);
            ImgEngine_put_ColorMatrixCallback(engine_, ColorMatrixToFpga, this, 1);
        } else {
            ImgEngine16_put_ShowAERect(engine16_, showRect);
            ImgEngine16_put_ColorMatrixCallback(engine16_, ColorMatrixToFpga, this, 1);
        }
    }
    RestoreCallbacks();
    return true;
}

bool PLHlper::RebuildEngine(int resolutionIndex, unsigned width, unsigned height, unsigned frameWidth,
                            unsigned frameHeight)
{
    if (frameWidth == 0 || frameHeight == 0) {
        frameWidth = width;
        frameHeight = height;
    }
    {
        std::unique_lock<std::shared_mutex> lock(engineLock_);
        bool keepLevels = false;
        uint8_t low[4], high[4];
        ImgEngineSettings snapshot{};
        bool haveSnapshot = false;
        // The new context is of the kind the option asks for.
        int highBitDepth = 0;
        if (engine_ != nullptr) {
            ImgEngine_get_HighBitDepth(engine_, &highBitDepth);
            if (storePath() != nullptr)
                keepLevels = ImgEngine_get_LevelRange(engine_, low, high) != 0;
            else
                haveSnapshot = ImgEngine_get_ParameterSnapshot(engine_, &snapshot) != 0;
        } else if (engine16_ != nullptr) {
            ImgEngine16_get_HighBitDepth(engine16_, &highBitDepth);
            if (storePath() != nullptr)
                keepLevels = ImgEngine16_get_LevelRange(engine16_, low, high) != 0;
            else
                haveSnapshot = ImgEngine16_get_ParameterSnapshot(engine16_, &snapshot) != 0;
        }
        // Without the new context the old one, whose settings the next attempt takes over, is
        // kept.
        if (!ReplaceContext(highBitDepth != 0, resolutionIndex, width, height, frameWidth, frameHeight,
                            haveSnapshot ? &snapshot : nullptr))
            return false;
        if (keepLevels) {
            ImgEngine_put_LevelRange(engine_, low, high);
            ImgEngine16_put_LevelRange(engine16_, low, high);
        }
        if (highBitDepth != 0)
            ImgEngine_put_HighBitDepth(engine_, 1);
    }
    SetOpenResolution(resolutionIndex, width, height, frameWidth, frameHeight);
    RestoreCallbacks();
    return true;
}

void PLHlper::RestoreCallbacks()
{
    FullHistogramCallback fn;
    void *ctx;
    bool histogram;
    int histogramMode;
    {
        std::lock_guard<std::mutex> lock(notifierLock_);
        fn = fullHistogram_;
        ctx = fullHistogramCtx_;
        histogram = histogram_ != nullptr;
        histogramMode = histogramMode_;
    }
    SetFullHistogramCallback(fn, ctx);
    // A histogram every frame goes on with the new context; a single one asked for earlier
    // has been delivered by the old one (bit 0 is the one-shot request).
    EngineRef engine = Engine();
    const ImgEngineHistogramCallback trampoline = histogram ? HistogramTrampoline : nullptr;
    ImgEngine_put_HistogramCallback(engine.get(), trampoline, this, histogramMode & ~1);
    ImgEngine16_put_HistogramCallback(engine.get16(), trampoline, this, histogramMode & ~1);
}

void PLHlper::SetOpenResolution(int index, unsigned width, unsigned height, unsigned frameWidth,
                                unsigned frameHeight)
{
    openResolution_ = index;
    openWidth_ = width;
    openHeight_ = height;
    openFrameWidth_ = frameWidth != 0 ? frameWidth : width;
    openFrameHeight_ = frameHeight != 0 ? frameHeight : height;
}

void PLHlper::OpenFrameSize(unsigned *width, unsigned *height) const
{
    *width = openFrameWidth_;
    *height = openFrameHeight_;
}

void PLHlper::UpdateExposure(bool force)
{
    uint32_t effective = 0;
    {
        EngineRef engine = Engine();
        effective = engine ? ImgEngine_get_EffectiveExpoTime(engine.get())
                           : ImgEngine16_get_EffectiveExpoTime(engine.get16());
    }
    WriteExposure(effective, force);
}

void PLHlper::WriteExposure(uint32_t effective, bool force)
{
    if (force || effective != lastExposure_) {
        lastExposure_ = effective;
        device_.ApplyExposure(effective);
    }
    NotifyExposure();
}

void PLHlper::UpdateGain(uint16_t gain, bool force)
{
    if (force || gain != lastGain_) {
        lastGain_ = gain;
        device_.SetGain(gain);
    }
    NotifyExposure();
}

std::array<uint32_t, 3> PLHlper::expoRange() const
{
    std::lock_guard<std::mutex> lock(expoRangeLock_);
    return {expoRange_[0], expoRange_[1], expoRange_[2]};
}

void PLHlper::SetExpoRange(const uint32_t range[3])
{
    std::unique_lock<std::shared_mutex> lock(engineLock_);
    {
        std::lock_guard<std::mutex> guard(expoRangeLock_);
        std::copy(range, range + 3, expoRange_);
    }
    if (aeTimeLimit_ > range[1])
        aeTimeLimit_ = range[1];
    // The context in use clamps exposures and limits automatic exposure by the range: the one
    // the setters check, until a new context comes with it.
    ImgEngine_put_ExpoRange(engine_, range);
    ImgEngine16_put_ExpoRange(engine16_, range);
    ImgEngine_put_MaxAutoExpoTimeAGain(engine_, aeTimeLimit_, aeGainLimit_);
    ImgEngine16_put_MaxAutoExpoTimeAGain(engine16_, aeTimeLimit_, aeGainLimit_);
}

HRESULT PLHlper::SetExpoTime(uint32_t us)
{
    const std::array<uint32_t, 3> range = expoRange();
    if (us < range[0] || us > range[1])
        return E_INVALIDARG;
    bool accepted = false;
    {
        EngineRef engine = Engine();
        accepted = (engine ? ImgEngine_put_ExpoTime(engine.get(), us) : ImgEngine16_put_ExpoTime(engine.get16(), us)) != 0;
    }
    if (device_.IsOpen())
        UpdateExposure(false);
    return accepted ? S_OK : E_FAIL;
}

HRESULT PLHlper::ApplyAutoExpoEnable(int on)
{
    bool capable;
    {
        EngineRef engine = Engine();
        if (engine) {
            ImgEngine_put_AutoExpoEnable(engine.get(), on, AutoExpoStep, this);
            capable = ImgEngine_get_AutoExpoCapable(engine.get()) != 0;
        } else if (engine.get16() != nullptr) {
            ImgEngine16_put_AutoExpoEnable(engine.get16(), on, AutoExpoStep, this);
            capable = ImgEngine16_get_AutoExpoCapable(engine.get16()) != 0;
        } else {
            return E_UNEXPECTED;
        }
    }
    if (capable)
        UpdateExposure(false);
    return S_OK;
}

void PLHlper::AutoExpoStep(uint32_t time, uint16_t gain, void *holder)
{
    (void)time;  // the engine's effective time is what reaches the sensor
    if (holder == nullptr)
        return;
    auto *self = static_cast<PLHlper *>(holder);
    // The engine calls this from inside ImgEngine_UpdateAutoExpo, whose caller holds the engine
    // reference: the context cannot go, and taking the reference again would nest the shared
    // lock under a rebuild waiting for it.
    const uint32_t effective = self->engine_ != nullptr ? ImgEngine_get_EffectiveExpoTime(self->engine_)
                                                        : ImgEngine16_get_EffectiveExpoTime(self->engine16_);
    std::lock_guard<std::mutex> lock(self->autoExpoStepLock_);
    self->autoExpoStepDue_ = true;
    self->autoExpoStepExposure_ = effective;
    self->autoExpoStepGain_ = gain;
}

void PLHlper::WriteAutoExpoStep()
{
    uint32_t effective;
    uint16_t gain;
    {
        std::lock_guard<std::mutex> lock(autoExpoStepLock_);
        if (!autoExpoStepDue_)
            return;
        autoExpoStepDue_ = false;
        effective = autoExpoStepExposure_;
        gain = autoExpoStepGain_;
    }
    WriteExposure(effective, false);
    UpdateGain(gain, false);
}

void PLHlper::ApplyColorMatrix()
{
    EngineRef engine = Engine();
    ApplyColorMatrixTo(engine.get());
    if (engine.get16() != nullptr && HandsColorMatrix()) {
        double matrix[9];
        ColorMatrixFor(matrix);
        ImgEngine16_put_ColorMatrix(engine.get16(), matrix);
    }
}

// The rebuild calls this with the engine lock held exclusively, so it takes no lock itself.
void PLHlper::ApplyColorMatrixTo(ImgEngineCtx *engine)
{
    // A grey context has no colours to correct (unless its model hands it a matrix all the
    // same); some colour models keep the engine's own matrix.
    if (engine == nullptr || !HandsColorMatrix())
        return;
    double matrix[9];
    ColorMatrixFor(matrix);
    ImgEngine_put_ColorMatrix(engine, matrix);
}

void PLHlper::ColorMatrixFor(double matrix[9]) const
{
    std::fill(matrix, matrix + 9, 0.0);
    matrix[0] = matrix[4] = matrix[8] = 1.0;
    if (colorMatrixFlag_) {
        std::copy(defaults_.colorMatrix, defaults_.colorMatrix + 9, matrix);
        for (int row = 0; row < 3; row++) {
            const double sum = matrix[3 * row] + matrix[3 * row + 1] + matrix[3 * row + 2];
            if (std::fabs(sum - 1.0) > 0.01 && sum != 0.0) {
                for (int c = 0; c < 3; c++)
                    matrix[3 * row + c] /= sum;
            }
        }
    }
}

void PLHlper::PutWbPreGainFlag(bool on)
{
    if (wbPreGainFlag_.exchange(on) == on)
        return;
    EngineRef engine = Engine();
    ApplyWbPreGainTo(engine.get());
    if (engine.get16() != nullptr && defaults_.hasWbPreGain) {
        static constexpr int kUnity[3] = {256, 256, 256};
        ImgEngine16_put_WhiteBalancePreGain(engine.get16(), wbPreGainFlag_ ? defaults_.wbPreGain : kUnity);
    }
}

// Like ApplyColorMatrixTo: no lock of its own.
void PLHlper::ApplyWbPreGainTo(ImgEngineCtx *engine)
{
    if (engine == nullptr || !defaults_.hasWbPreGain)
        return;
    static constexpr int kUnity[3] = {256, 256, 256};
    ImgEngine_put_WhiteBalancePreGain(engine, wbPreGainFlag_ ? defaults_.wbPreGain : kUnity);
}

void PLHlper::ColorMatrixToFpga(const int16_t matrix[9], void *holder)
{
    if (holder != nullptr)
        static_cast<PLHlper *>(holder)->device_.WriteFpgaBlock(matrix);
}

namespace {

// The share of a channel's pixels the automatic level range leaves outside each end.
constexpr long double kLevelCutShare = 0.006;

// The first bin, walking from `first` towards `last`, whose addition moves the running share
// further from the cut share than it was; `none` when every bin brings it closer.
int LevelCut(const float histogram[256], int first, int last, int none)
{
    const int step = first < last ? 1 : -1;
    long double share = histogram[first];
    for (int k = first + step; k != last + step; k += step) {
        const long double next = share + histogram[k];
        if (std::fabs(next - kLevelCutShare) > std::fabs(share - kLevelCutShare))
            return k;
        share = next;
    }
    return none;
}

}  // namespace

void PLHlper::LevelRangeAuto()
{
    float histograms[4][256] = {};
    Engine().Call(ImgEngine_get_Histogram, ImgEngine16_get_Histogram, histograms[0], histograms[1], histograms[2],
                  histograms[3]);
    int low = 255, high = 0;
    for (const auto &histogram : histograms) {
        low = std::min(low, LevelCut(histogram, 0, 255, 0));
        high = std::max(high, LevelCut(histogram, 255, 0, 255));
    }
    uint8_t lows[4], highs[4];
    std::fill(lows, lows + 4, static_cast<uint8_t>(low));
    std::fill(highs, highs + 4, static_cast<uint8_t>(high));
    Engine().Call(ImgEngine_put_LevelRange, ImgEngine16_put_LevelRange, static_cast<const uint8_t *>(lows),
                  static_cast<const uint8_t *>(highs));
}

uint8_t PLHlper::ProcessFlags()
{
    return Engine().Call(ImgEngine_get_ProcessFlag, ImgEngine16_get_ProcessFlag);
}

bool PLHlper::PutProcessFlags(uint8_t flags)
{
    EngineRef engine = Engine();
    if (engine.get() != nullptr)
        ImgEngine_put_ProcessFlag(engine.get(), flags);
    else if (engine.get16() != nullptr)
        ImgEngine16_put_ProcessFlag(engine.get16(), flags);
    else
        return false;
    return true;
}

bool PLHlper::PutProcessBit(uint8_t bit, bool on)
{
    EngineRef engine = Engine();
    uint8_t flags = engine.Call(ImgEngine_get_ProcessFlag, ImgEngine16_get_ProcessFlag);
    flags = on ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
    if (engine.get() != nullptr)
        ImgEngine_put_ProcessFlag(engine.get(), flags);
    else if (engine.get16() != nullptr)
        ImgEngine16_put_ProcessFlag(engine.get16(), flags);
    else
        return false;
    return true;
}

OpenResult PLHlper::MakeReady()
{
    if (device_.IsReady())
        return OpenResult::Ready;
    const OpenResult result = device_.EnsureOpen();
    if (device_.IsReady())
        return OpenResult::Ready;
    // An open that reports success on a device still not ready has failed all the same.
    return result == OpenResult::Ready ? OpenResult::Failed : result;
}

void PLHlper::LoadDeviceData(const uint8_t *block, size_t length)
{
    std::lock_guard<std::mutex> lock(deviceDataLock_);
    deviceData_.Load(block, length);
}

void PLHlper::SelectDefectTable(int resolution, int mode, unsigned width, unsigned height)
{
    std::lock_guard<std::mutex> lock(deviceDataLock_);
    deviceData_.SelectActiveTable(resolution, mode, width, height);
}

const TDeadpos *PLHlper::ActiveDefectTable(int *count) const
{
    // The active table changes only while the read thread is stopped or on the read thread.
    *count = deviceData_.activeCount();
    return deviceData_.activeTable();
}

void PLHlper::SetNotifiers(ExpoNotifier exposure, ExpoNotifier chrome)
{
    std::lock_guard<std::mutex> lock(notifierLock_);
    exposureNotifier_ = exposure;
    chromeNotifier_ = chrome;
}

void PLHlper::NotifyExposure()
{
    if (HeldNotices::Held(this, true))
        return;
    ExpoNotifier notifier;
    {
        std::lock_guard<std::mutex> lock(notifierLock_);
        notifier = exposureNotifier_;
    }
    if (notifier.fn != nullptr && !silenced_)
        notifier.fn(notifier.ctx);
}

void PLHlper::NotifyChrome()
{
    if (HeldNotices::Held(this, false))
        return;
    ExpoNotifier notifier;
    {
        std::lock_guard<std::mutex> lock(notifierLock_);
        notifier = chromeNotifier_;
    }
    if (notifier.fn != nullptr && !silenced_)
        notifier.fn(notifier.ctx);
}

namespace {
// The innermost hold of this thread, the others behind it.
thread_local PLHlper::HeldNotices *tHeldNotices = nullptr;
}  // namespace

PLHlper::HeldNotices::HeldNotices(PLHlper &holder) : holder_(holder), outer_(tHeldNotices)
{
    tHeldNotices = this;
}

PLHlper::HeldNotices::~HeldNotices()
{
    if (tHeldNotices == this)  // not raised
        tHeldNotices = outer_;
}

bool PLHlper::HeldNotices::Held(const PLHlper *holder, bool exposure)
{
    for (HeldNotices *hold = tHeldNotices; hold != nullptr; hold = hold->outer_) {
        if (&hold->holder_ == holder) {
            (exposure ? hold->exposure_ : hold->chrome_)++;
            return true;
        }
    }
    return false;
}

void PLHlper::HeldNotices::Raise()
{
    tHeldNotices = outer_;
    for (; exposure_ > 0; exposure_--)
        holder_.NotifyExposure();
    for (; chrome_ > 0; chrome_--)
        holder_.NotifyChrome();
}

void PLHlper::ArmTempTint(TempTintNotifier notifier)
{
    std::lock_guard<std::mutex> lock(notifierLock_);
    tempTintOnce_ = notifier;
}

void PLHlper::TempTintTrampoline(int temp, int tint, void *holder)
{
    if (holder == nullptr)
        return;
    auto *self = static_cast<PLHlper *>(holder);
    TempTintNotifier notifier;
    {
        std::lock_guard<std::mutex> lock(self->notifierLock_);
        notifier = self->tempTintOnce_;
        self->tempTintOnce_ = {};
    }
    if (notifier.fn != nullptr && !self->silenced_)
        notifier.fn(temp, tint, notifier.ctx);
}

void PLHlper::ArmWbGain(WbGainCallback fn, void *ctx)
{
    std::lock_guard<std::mutex> lock(notifierLock_);
    wbGainOnce_ = fn;
    wbGainOnceCtx_ = ctx;
}

void PLHlper::WbGainTrampoline(const int gain[3], void *holder)
{
    if (holder == nullptr)
        return;
    auto *self = static_cast<PLHlper *>(holder);
    WbGainCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(self->notifierLock_);
        fn = self->wbGainOnce_;
        ctx = self->wbGainOnceCtx_;
        self->wbGainOnce_ = nullptr;
        self->wbGainOnceCtx_ = nullptr;
    }
    if (fn != nullptr && !self->silenced_)
        fn(gain, ctx);
}

void PLHlper::HistogramTrampoline(const float *luma, const float *ch0, const float *ch1, const float *ch2,
                                  void *holder)
{
    auto *self = static_cast<PLHlper *>(holder);
    HistogramCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(self->notifierLock_);
        fn = self->histogram_;
        ctx = self->histogramCtx_;
    }
    if (fn != nullptr && !self->silenced_)
        fn(luma, ch0, ch1, ch2, ctx);
}

void PLHlper::SetHistogramCallback(HistogramCallback fn, void *ctx, int mode)
{
    {
        std::lock_guard<std::mutex> lock(notifierLock_);
        histogram_ = fn;
        histogramCtx_ = ctx;
        histogramMode_ = mode;
    }
    // Through the trampoline, which a closing camera silences.
    Engine().Call(ImgEngine_put_HistogramCallback, ImgEngine16_put_HistogramCallback,
                  fn != nullptr ? HistogramTrampoline : nullptr, static_cast<void *>(this), mode);
}

void PLHlper::SetFullHistogramCallback(FullHistogramCallback fn, void *ctx)
{
    {
        std::lock_guard<std::mutex> lock(notifierLock_);
        fullHistogram_ = fn;
        fullHistogramCtx_ = ctx;
    }
    EngineRef engine = Engine();
    ImgEngine_put_FullHistogramCallback(engine.get(), fn != nullptr ? FullHistogramTrampoline : nullptr, this);
    ImgEngine16_put_FullHistogramCallback(engine.get16(), fn != nullptr ? FullHistogramTrampoline : nullptr, this);
}

// The host's callback takes signed counts and an unsigned depth; the engine hands unsigned
// counts and a 16-bit depth word.
void PLHlper::FullHistogramTrampoline(const uint32_t *counts, uint16_t depthAndGrey, void *holder)
{
    auto *self = static_cast<PLHlper *>(holder);
    FullHistogramCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(self->notifierLock_);
        fn = self->fullHistogram_;
        ctx = self->fullHistogramCtx_;
    }
    if (fn != nullptr && !self->silenced_)
        fn(reinterpret_cast<const int *>(counts), depthAndGrey, ctx);
}

void PLHlper::put_MaxAutoExpoTimeAGain(uint32_t maxTimeUs, uint16_t maxGain)
{
    const uint32_t longest = expoRange()[1];
    aeTimeLimit_ = maxTimeUs != 0 && maxTimeUs > longest ? longest : maxTimeUs;
    aeGainLimit_ = maxGain != 0 && maxGain >= gainRange_[1] ? gainRange_[1] : maxGain;
    EngineRef engine = Engine();
    if (engine.get() != nullptr)
        ImgEngine_put_MaxAutoExpoTimeAGain(engine.get(), aeTimeLimit_, aeGainLimit_);
    else if (engine.get16() != nullptr)
        ImgEngine16_put_MaxAutoExpoTimeAGain(engine.get16(), aeTimeLimit_, aeGainLimit_);
}

ParameterGroupCapture PLHlper::Capture(uint8_t *settingsBuffer)
{
    ParameterGroupCapture capture;
    if (settingsBuffer != nullptr) {
        EngineRef engine = Engine();
        ImgEngineSettings snapshot;
        if (engine.Call(ImgEngine_get_ParameterSnapshot, ImgEngine16_get_ParameterSnapshot, &snapshot) != 0) {
            std::memcpy(settingsBuffer, &snapshot, kEngineSettingsBytes);
            capture.settings = settingsBuffer;
        }
    }
    capture.speed = device_.Speed();
    capture.mode = device_.Mode();
    capture.coolerTarget = coolerTarget_;
    // A model without a cooler keeps its own constant there; a cooled one's slot replaces it.
    capture.coolerState = coolerOn_.load() != 0 ? 1 : 0;
    capture.triggerExpoTime = triggerExpoTime_;
    capture.videoExpoTime = videoExpoTime_;
    return capture;
}

bool PLHlper::ApplyGroup(unsigned index, int maxSpeed, ParameterGroupV4T *applied)
{
    ParameterGroupV4T group;
    bool frequencyAccepted = false;
    uint32_t lightFrequency = UINT32_MAX;
    {
        EngineRef engine = Engine();
        if (!engine.any() || !ParameterGroupToApply(index, {maxSpeed, tempTintMode()}, &group))
            return false;
        ImgEngineSettings settings;
        std::memcpy(&settings, group.settings, kEngineSettingsBytes);
        // An imported or zeroed group may carry any exposure and gain: the drivers get them
        // within the model's ranges, as from the setters.
        const std::array<uint32_t, 3> range = expoRange();
        settings.expoTime = std::clamp(settings.expoTime, range[0], range[1]);
        settings.gain = std::clamp(settings.gain, gainRange_[0], gainRange_[1]);
        // The option bits travel with the block: a changed high-bit-depth bit is carried out by
        // the read thread's swap at its next frame (a running stream is restarted around it).
        engine.Call(ImgEngine_LoadParameters, ImgEngine16_LoadParameters, static_cast<const ImgEngineSettings *>(&settings));
        if (engine.get() != nullptr)
            ImgEngine_SaveParameters(engine.get());
        else
            ImgEngine16_SaveParameters(engine.get16());
        lightFrequency = settings.hz;
        frequencyAccepted = settings.hz <= 2 &&
                            engine.Call(ImgEngine_put_HZ, ImgEngine16_put_HZ, settings.hz) != 0;
    }
    // The engine reference is dropped before each holder or driver call below: they take it
    // themselves or may wait on the read thread.
    if (frequencyAccepted)
        UpdateExposure(false);
    // A sensor that keeps its own light frequency is told the group's too.
    if (lightFrequency <= 2)
        device_.SetHZ(static_cast<int>(lightFrequency));

    // The loaded block may carry the same time as before with another gain or frequency
    // rounding: the sensor is written again, not compared.
    uint32_t exposure = 0;
    uint16_t gain = 0;
    bool haveGain = false;
    {
        EngineRef engine = Engine();
        exposure = engine.Call(ImgEngine_get_EffectiveExpoTime, ImgEngine16_get_EffectiveExpoTime);
        haveGain = engine.Call(ImgEngine_get_ExpoAGain, ImgEngine16_get_ExpoAGain, &gain) != 0;
    }
    lastExposure_ = exposure;
    device_.ApplyExposure(exposure);
    NotifyExposure();
    if (haveGain) {
        lastGain_ = gain;
        device_.SetGain(gain);
        NotifyExposure();
    }

    device_.SetSpeed(group.speed, false);
    if ((group.mode == 0) != (device_.Mode() == 0))
        device_.SetMode(group.mode);
    triggerExpoTime_ = group.triggerExpoTime;
    videoExpoTime_ = group.videoExpoTime;
    if (applied != nullptr)
        *applied = group;
    return true;
}

}  // namespace kestrio
