// The engine context: settings, the tables built from them, and the per-frame pipeline with its
// worker thread. One implementation serves both sample widths; ImgEngineCtx and ImgEngineCtx16
// are its two instances, reached through the flat operations of engine/engine.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/sync_event.h"
#include "engine/auto_exposure.h"
#include "engine/bayer.h"
#include "engine/dark_field.h"
#include "engine/histogram.h"
#include "engine/simd.h"
#include "engine/engine_types.h"
#include "engine/tone.h"
#include "engine/vignetting.h"

namespace kestrio {
namespace engine {

// One table of a set, shared between sets: a rebuild fills a fresh table, so a table that a
// frame already holds is never written again.
template <class T>
class SharedTable {
public:
    const T *data() const { return values_ ? values_->data() : nullptr; }
    const T &operator[](std::size_t i) const { return (*values_)[i]; }
    T *fresh(std::size_t n)
    {
        auto values = std::make_shared<std::vector<T>>(n);
        T *p = values->data();
        values_ = std::move(values);
        return p;
    }

private:
    std::shared_ptr<std::vector<T>> values_;
};

// Everything built from the settings. A setter builds a new set and swaps it in; a frame keeps
// the set it started with, so a rebuild never tears a frame in progress.
template <class S>
struct EngineTables {
    int bitDepth = 8;
    bool wbActive = false;
    SharedTable<S> wb[3];
    double wbFactor[3] = {1.0, 1.0, 1.0};  // the factors the wb tables were built from
    // 16-bit samples: the wb tables' integer forms, where all three have one.
    bool wbIntegerExact = false;
    WbInteger wbInteger[3];
    bool toneNeutral = true;
    SharedTable<S> tone;
    int toneFrom[3] = {};  // the contrast, brightness and gamma tone was built from
    SharedTable<S> level[4];
    bool hueSatActive = false;
    double hue[9] = {};
    int32_t combined[9] = {};
    SharedTable<ProductT<S>> products[9];
};

// What the host passes at creation besides the sizes.
struct EngineCreateArgs {
    int rawKind = 0;
    int resolutionIndex = 0;
    int imageWidth = 0, imageHeight = 0, frameWidth = 0, frameHeight = 0;
    void *store = nullptr;
    uint16_t gainRange[3] = {100, 100, 100};    // min, max, default
    uint32_t expoRange[3] = {1000, 1000, 1000};  // µs
    bool perResolutionKey = false;
    const ImgEngineSettings *snapshot = nullptr;
    int bitDepth = 8;
    bool tempTintMode = true, colour = true, aeCapable = true, hbdCapable = false,
         hbdDefault = false, usb3 = false, matrixNotify = false, rgb48 = false;
};

// Overrides the online-processor count that decides on the worker thread (0: ask the system).
void SetOnlineProcessorsForTesting(int count);

// The worker names itself so its presence can be seen from outside (debuggers, tests).
constexpr const char *kWorkerThreadName = "kx-engine";

template <class S>
class EngineContext {
public:
    static constexpr int kMaxDefects = 2047;

    ImgEngineSettings settings;  // first: the context begins with the stored block

    // Null on a non-positive size or when memory or the worker's events cannot be had.
    static EngineContext *Create(const EngineCreateArgs &args);
    ~EngineContext();
    EngineContext(const EngineContext &) = delete;
    EngineContext &operator=(const EngineContext &) = delete;

    // Settings (Part of the flat operations; the names say which).
    void putProcessFlag(uint8_t flags);
    uint8_t getProcessFlag();
    int putHZ(uint32_t mode);
    uint32_t getHZ();
    int autoExpoCapable() const { return aeCapable_; }
    void putMaxAutoExpoTimeAGain(uint32_t maxTime, uint16_t maxGain);
    void putExpoRange(const uint32_t range[3]);
    int imageWidth() const { return imageW_; }
    int imageHeight() const { return imageH_; }
    int resolutionIndex() const { return resolutionIndex_; }
    void putRawLut(const S *table);
    void putOutputLut(const S *table);
    void putBayerPattern(int order);
    uint32_t getBayerPattern();
    void getAutoExpo(int *on, uint8_t *target, uint32_t *time, uint16_t *gain);
    void putAutoExpoEnable(int on, ImgEngineExpoCallback fn, void *user);
    void putAutoExpoTarget(uint8_t target);
    void putExpoTime(uint32_t us);
    void putExpoAGain(uint16_t gain);
    // Arms the one-push white balance with the callback of one kind (gains or temperature/tint).
    int armOnePush(bool gainKind, ImgEngineTempTintCallback tempTint, ImgEngineWbGainCallback gains,
                   void *user);
    // Reports a finished one-push white balance: temperature and tint in temperature/tint
    // mode, otherwise the user gains (stored − 128).
    void notifyWbDone();
    // Stores a measured gain triple (256 = unity) in the context's white-balance mode and
    // rebuilds the tables.
    void applyWbMeasurement(const int measured[3]);
    void putShowAERect(int on);
    int getShowAERect();
    void putVignetEnable(int on);
    void putVignetAmountMidPoint(double amount, double midPoint);
    void getVignet(int *on, double *amount, double *midPoint);
    int putTempTint(int temp, int tint);
    void getTempTint(int *temp, int *tint);
    int putWhiteBalanceGain(const int gain[3]);
    int getWhiteBalanceGain(int gain[3]);
    void putWhiteBalancePreGain(const int gain[3]);
    int putHueSaturationBrightness(const int v[3]);
    void getHueSaturationBrightness(int v[3]);
    void putContrastGamma(int contrast, int gamma);
    void getContrastGamma(int *contrast, int *gamma);
    void putLevelRange(const uint8_t low[4], const uint8_t high[4]);
    void getLevelRange(uint8_t low[4], uint8_t high[4]);
    int putChrome(int grey);
    int getChrome();
    void putColorMatrix(const double m[9]);
    void putColorMatrixCallback(ImgEngineColorMatrixCallback fn, void *user, int callNow);
    void putOption(uint32_t bit, int on);
    int getOption(uint32_t bit);
    int putHighBitDepth(int on);
    int getHighBitDepth();
    void putFlip(int bits);
    int getFlip();
    void putHistogramCallback(ImgEngineHistogramCallback fn, void *user, int mode);
    void putFullHistogramCallback(ImgEngineFullHistogramCallback fn, void *user);
    void getHistogram(float *h0, float *h1, float *h2, float *h3);
    // which: 1 exposure, 2 white balance, 3 both. Rows top-down in raw-frame pixels.
    int putAuxRect(const RECT &rect, int which);
    void getAuxRect(RECT *rect, int which);
    uint32_t effectiveExpoTime();
    void putDefectList(int count, const TDeadpos *list);
    void fixDefectPixels(int count, const TDeadpos *list, int width, int height, void *raw,
                         const RECT *roi);
    void updateAutoExpo(const void *raw, const RECT *roi);

    // Save, snapshot and restore.
    void saveParameters();
    void getParameterSnapshot(ImgEngineSettings *out);
    void loadParameters(const ImgEngineSettings &in);

    // Frames.
    void processRaw(S *raw, uint8_t *out, const RECT *roi);
    void processMono(S *raw, uint8_t *out, const RECT *roi);
    void processRgb(S *rgb, const RECT *roi);
    int processStill(S *raw, uint8_t *out, int outWidth, int outHeight, int rawWidth,
                     int rawHeight, int order);

    IDfcBaseImpl &dfc() { return dfc_; }

    bool hasWorker() const { return worker_.joinable(); }
    bool hasResizeBuffer() const { return resizeBuffer_ != nullptr; }
    int defectCount() const { return defectCount_; }
    void getAutoExpoLimits(uint32_t *maxTime, uint16_t *maxGain)
    {
        std::lock_guard<std::recursive_mutex> expo(exposureLock_);
        *maxTime = aeTimeMax_;
        *maxGain = aeGainMax_;
    }
    int bitDepth() const { return bitDepth_; }

    // Fraction rectangles against the frame size.
    void rectToFraction(const RECT &rect, int32_t fraction[4]) const;
    void fractionToRect(const int32_t fraction[4], RECT *rect) const;

private:
    // The state of one frame that the worker shares: taken under the settings lock when the
    // frame starts, read by both threads without a lock.
    struct FrameJob {
        ImgEngineSettings settings;
        std::shared_ptr<const EngineTables<S>> tables;
        const S *outputLut = nullptr;
        ColorToneParams<S> tone;
        const S *levels[4] = {};
        bool colorTone = false, levels_on = false, outputLutOn = false;
        // Colour frames run the per-pixel stages fused; the composed tables live here so that
        // a video frame allocates nothing.
        FusedParams<S> fused;
        bool fusedIdentity = true;
        std::vector<S> fusedTables[3];
        std::vector<uint64_t> packed01;  // 8-bit fast path: 3 × 256
        std::vector<uint8_t> extended;   // 8-bit fast path: 3 × kExtendedSpan
        int width = 0, height = 0;
        S *work = nullptr;
        std::size_t stride = 0;  // elements
        // What the rows of the current phase do, and which rows the worker takes.
        enum class Phase { Stages, RawPrepare, DemosaicAndStages } phase = Phase::Stages;
        S *raw = nullptr;
        int order = 0;
        const S *wb[3] = {};
        const double *wbFactors = nullptr;  // those of the wb tables
        const WbInteger *wbInteger = nullptr;  // their integer forms, null where they have none
        const S *rawLut = nullptr;
        // Two rings of three raw rows (caller, worker) in which white balance and the raw
        // table are applied just before the demosaic reads them; null: applied to the frame.
        S *preparedRows = nullptr;
        int workerRowBegin = 0, workerRowEnd = 0;
        // Histograms of this frame: counted after colour and tone, one count set per thread.
        bool histogram = false;
        HistogramCounts *counts = nullptr;  // [2]: caller, worker
        // Stages that fall between those the fused pass composes run one by one.
        bool staged = false;
        // Mono and RGB frames deliver their histograms before the levels: finishOutput then
        // does not deliver them again.
        bool delivered = false;
        // 16-bit raw frames delivered as bytes at their own size without an overlay: each row is
        // shifted into the output as soon as its stages are done, while it is in cache (null:
        // finishOutput shifts the whole frame).
        uint8_t *shiftOut = nullptr;
        // With shiftOut, the composed tables shifted to bytes, each byte in the high half of a
        // word (see DemosaicMatrixBytesRow16Fn), when the demosaic with the matrix writes the
        // interior of its rows straight into the output (null: it does not). The working frame
        // then holds nothing of those rows.
        const uint16_t *bytes[3] = {};
        std::vector<uint16_t> byteTables[3];
        // Lens shading of this frame, null when off or not built for the frame's size.
        std::shared_ptr<const VignetMap> vignet;
    };

    enum Rebuild : unsigned { kLevels = 1, kWb = 2, kMatrix = 4, kTone = 8, kAll = 15 };

    EngineContext() = default;
    bool init(const EngineCreateArgs &args);
    void startWorker();
    void workerMain();

    // Builds a new table set from the settings; the caller holds settingsLock_. Returns true
    // when the colour-matrix callback is due, with its arguments in matrixOut.
    bool rebuildLocked(unsigned what, int16_t matrixOut[9]);
    void notifyMatrix(bool due, const int16_t matrix[9]);
    void applyDefaultSettingsLocked();
    bool applyRestoredSettingsLocked(bool decodeGains, int16_t matrixOut[9]);

    void beginFrame(FrameJob &job, int width, S *work, bool forGrey);
    // slot: the count set of the thread, 0 the caller, 1 the worker.
    void runRowStages(const FrameJob &job, int rowBegin, int rowEnd, int slot) const;
    void shiftRows(const FrameJob &job, int rowBegin, int rowEnd) const;
    void prepareByteTables(FrameJob &job);
    void runPhase(const FrameJob &job, int rowBegin, int rowEnd, int slot) const;
    void demosaicWithMatrix(const FrameJob &job, int rowBegin, int rowEnd, int slot) const;
    void prepareRawRows(const FrameJob &job, S *rows, int rowBegin, int count,
                        const S *from = nullptr) const;
    void prepareRowsAround(const FrameJob &job, int y, int rowBegin, int slot,
                           const S *around[3]) const;
    void takeHistogramMode(FrameJob &job);
    void deliverHistograms(const FrameJob &job, const S *work, int w, int h);
    void runStagesDeliveringBeforeLevels(FrameJob &job, int h);
    void runSplit(FrameJob &job, int rows);
    void finishOutput(const FrameJob &job, S *work, uint8_t *out, int w, int h, int W, int H,
                      const RECT *roi);
    void drawOverlay(S *work, int w, int h, const RECT *roi);
    void applyRawLut(S *raw, std::size_t count);
    // An armed one-push white balance served by this frame: measured between the pre-gains and
    // the gains, reported, and the frame balanced. False when not armed (or switched off).
    template <class Apply, class Measure>
    bool serveOnePush(const FrameJob &job, const RECT *roi, Apply applyTables, Measure measure);
    bool serveOnePushRaw(const FrameJob &job, S *raw, int w, int h, int order, const RECT *roi);
    bool serveOnePushRgb(const FrameJob &job, S *rgb, int w, int h, const RECT *roi);
    // Fills three tables of the context's depth from a gain triple; false when all are equal.
    bool buildTempWbTables(const int64_t gains[3], std::vector<S> tables[3]);
    // Keeps the frame's lens-shading map only for a whole frame of the size it was built for.
    static void fitVignet(FrameJob &job, int w, int h, const RECT *roi);
    // Rebuilds the lens-shading map for the frame size when vignetting is on; the caller holds
    // settingsLock_.
    void rebuildVignetLocked();

    // Worker.
    std::atomic<bool> workerRun_{false};
    std::thread worker_;
    SyncEvent *startEvent_ = nullptr;
    SyncEvent *doneEvent_ = nullptr;
    // What the worker's part of a frame threw, for the caller once it has waited for the part.
    std::exception_ptr workerError_;
    FrameJob job_;

    int bitDepth_ = 8;
    int rawKind_ = 0;
    bool usb3_ = false, matrixNotify_ = false, rgb48_ = false, colour_ = true, aeCapable_ = true,
         hbdCapable_ = false, tempTintMode_ = true;
    int bayerOrder_ = 0;
    bool perResolutionKey_ = false;
    void *store_ = nullptr;
    int resolutionIndex_ = 0;
    int imageW_ = 0, imageH_ = 0, frameW_ = 0, frameH_ = 0;
    // init completed: only a made context has parameters to save when it goes.
    bool made_ = false;

    const S *rawLut_ = nullptr;
    const S *outputLut_ = nullptr;
    double model_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool matrixSet_ = false;
    std::atomic<int> onePushArmed_{0};
    const RECT *lastRoi_ = nullptr;
    RECT aeRect_ = {}, wbRect_ = {};
    int showAeRect_ = 0;
    int gains_[3] = {256, 256, 256};
    int preGains_[3] = {256, 256, 256};

    uint16_t gainRange_[3] = {};
    uint16_t lastGain_ = 0, aeGainMin_ = 0, aeGainMax_ = 0;
    uint32_t expoRange_[3] = {};
    uint32_t lastTime_ = 0, aeTimeMin_ = 0, aeTimeMax_ = 0;
    AeState ae_;
    unsigned overlayCounter_ = 0;  // process thread only

    std::recursive_mutex exposureLock_;
    std::recursive_mutex histogramLock_;
    // Guards the settings block and the table pointer against the frame start; never held
    // while a callback runs or a frame is processed.
    std::mutex settingsLock_;

    std::array<TDeadpos, kMaxDefects> defects_{};
    int defectCount_ = 0;

    int histogramMode_ = 0;
    float histograms_[4][256] = {};
    HistogramCounts histogramCounts_[2] = {};  // process thread and worker
    std::vector<int32_t> fullHistogram_;       // process thread only

    ImgEngineColorMatrixCallback matrixFn_ = nullptr;
    void *matrixUser_ = nullptr;
    ImgEngineExpoCallback expoFn_ = nullptr;
    void *expoUser_ = nullptr;
    ImgEngineTempTintCallback tempTintFn_ = nullptr;
    ImgEngineWbGainCallback wbGainFn_ = nullptr;
    void *wbUser_ = nullptr;
    ImgEngineHistogramCallback histogramFn_ = nullptr;
    void *histogramUser_ = nullptr;
    ImgEngineFullHistogramCallback fullHistogramFn_ = nullptr;
    void *fullHistogramUser_ = nullptr;

    std::shared_ptr<const EngineTables<S>> tables_;
    std::shared_ptr<const VignetMap> vignet_;
    IDfcBaseImpl dfc_;
    std::unique_ptr<S[]> resizeBuffer_;
    std::unique_ptr<S[]> preparedRows_;  // FrameJob::preparedRows: 2 × 3 rows of the frame width
};

extern template class EngineContext<uint8_t>;
extern template class EngineContext<uint16_t>;

}  // namespace engine

using ImgEngineCtx = engine::EngineContext<uint8_t>;
using ImgEngineCtx16 = engine::EngineContext<uint16_t>;

}  // namespace kestrio
