/*
 * Implements the per-camera engine context, built for 8-bit or 16-bit samples, which keeps the
 * user's settings, turns them into lookup tables, runs auto exposure from metered raw frames, and
 * saves and restores its state. Create checks the sizes and calls init, which sizes the tables,
 * may start a worker thread, builds every table, and then applies either defaults or a snapshot.
 * Each setter clamps its input under settingsLock_ and calls rebuildLocked with a mask of what
 * changed; that call publishes a new shared table set. Callbacks are copied under the lock and run
 * after it is released. Where both locks are held, exposureLock_ is always taken before
 * settingsLock_.
 */
#include "engine/context.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/image.h"
#include "engine/one_push.h"
#include "engine/simd.h"
#include "engine/white_balance.h"

namespace kestrio {
namespace engine {

namespace {

// Processor count forced for tests; zero or less means the system's own count is used.
std::atomic<int> g_processorsOverride{0};

// A failing sysconf returns -1, which init then treats like a machine too small for the worker.
int OnlineProcessors()
{
    const int forced = g_processorsOverride.load();
    return forced > 0 ? forced : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

// Default metering rectangles as left, top, right, bottom in units of 1/10,000,000 of the frame.
// On a 1920-wide frame, 4000000 gives (7680000000 + 5000000) / 10000000 = 768 and 6000000 gives
// 1152.
constexpr int32_t kDefaultFraction[4] = {4000000, 4000000, 6000000, 6000000};

// The parameter store is inert on this platform: keys and values go nowhere.
void WriteEngineParameter(void * /*store*/, const char * /*key*/, int32_t /*value*/) {}

}  // namespace

// Read only in init, so it affects contexts created after the call.
void SetOnlineProcessorsForTesting(int count) { g_processorsOverride.store(count); }

// Returns null for a non-positive size, a failed allocation, an init that fails, or a bad_alloc
// from a table resize. A context that is only partly made is deleted by the unique_ptr: its
// destructor joins any worker already started and skips the save, because made_ is still false.
template <class S>
EngineContext<S> *EngineContext<S>::Create(const EngineCreateArgs &args)
{
    // Frame sizes are checked as well as image sizes: every per-frame size derives from them.
    if (args.imageWidth <= 0 || args.imageHeight <= 0 || args.frameWidth <= 0 ||
        args.frameHeight <= 0)
        return nullptr;
    // The nothrow new gives null on failure, which the check below catches before init runs.
    std::unique_ptr<EngineContext> ctx(new (std::nothrow) EngineContext());
    try {
        if (!ctx || !ctx->init(args))
            return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;  // a table or the worker could not be had
    }
    // The kernels' levels are chosen by timing them the first time they are asked for: here,
    // as the camera opens, rather than in its first frame.
    ActiveSimdKernels();
    // The caller takes ownership.
    return ctx.release();
}

// The order matters: sample depth and table sizes come first, then the worker, so that the flag
// byte holds the worker bit before any restore; then sizes and buffers, defaults, the first table
// build, and finally the restore or the snapshot.
template <class S>
bool EngineContext<S>::init(const EngineCreateArgs &a)
{
    std::memset(&settings, 0, sizeof settings);
    rawKind_ = a.rawKind;
    usb3_ = a.usb3;
    matrixNotify_ = a.matrixNotify;
    rgb48_ = a.rgb48;
    colour_ = a.colour;
    aeCapable_ = a.aeCapable;
    // The 16-bit context always counts as high-bit-depth capable; the 8-bit one takes the flag
    // from the arguments.
    hbdCapable_ = sizeof(S) == 2 ? true : a.hbdCapable;
    tempTintMode_ = a.tempTintMode;
    settings.processFlags = kDefaultProcessFlags;
    // The 8-bit context is always 8 bits. The 16-bit one clamps to 9 … 16, so a request for 8
    // becomes 9, and a 12-bit depth gives tables of 1 << 12 = 4096 entries.
    bitDepth_ = sizeof(S) == 1 ? 8 : std::clamp(a.bitDepth, 9, 16);
    // Here, not on the first frame.
    for (auto &table : job_.fusedTables)
        table.resize(std::size_t{1} << bitDepth_);
    if (sizeof(S) == 1) {
        job_.packed01.resize(3 * 256);
        job_.extended.resize(3 * kExtendedSpan);
    } else {
        for (auto &table : job_.byteTables)
            table.resize(std::size_t{1} << bitDepth_);
    }
    // The worker starts before any restore, so a restored flag byte meets the real worker bit.
    if (OnlineProcessors() > 3)
        startWorker();
    bayerOrder_ = 0;
    store_ = a.store;
    perResolutionKey_ = a.perResolutionKey;
    resolutionIndex_ = a.resolutionIndex;
    imageW_ = a.imageWidth;
    imageH_ = a.imageHeight;
    frameW_ = a.frameWidth;
    frameH_ = a.frameHeight;
    dfc_.setSize(imageW_, imageH_);

    // The working frame of a resampled image, or in the 16-bit context always (48-bit). Zeroed:
    // its row padding reaches the host in the 16-to-8-bit step.
    const bool sameSize = imageW_ == frameW_ && imageH_ == frameH_;
    if (sizeof(S) == 2 || !sameSize) {
        // The buffer is sized for the larger of the frame and the image, because the same buffer
        // holds either one.
        const std::size_t n = std::max(DibStride(frameW_) * frameH_, DibStride(imageW_) * imageH_);
        // The trailing () value-initialises the array, which zeroes it; a failed allocation fails
        // init.
        resizeBuffer_.reset(new (std::nothrow) S[n]());
        if (!resizeBuffer_)
            return false;
    }
    // Without them, white balance and the raw table take a pass over the frame instead.
    if (frameW_ > 0)
        preparedRows_.reset(new (std::nothrow) S[6 * static_cast<std::size_t>(frameW_)]);

    settings.hue = 0;
    settings.saturation = 128;
    settings.gamma = 100;
    for (int k = 0; k < 4; ++k)
        settings.levelHigh[k] = 255;
    settings.autoExpoTarget = 120;
    std::copy(a.gainRange, a.gainRange + 3, gainRange_);
    std::copy(a.expoRange, a.expoRange + 3, expoRange_);
    // Each range is {min, max, default}. The default is the starting value, and min and max are
    // the first auto exposure limits.
    settings.gain = lastGain_ = gainRange_[2];
    aeGainMin_ = gainRange_[0];
    aeGainMax_ = gainRange_[1];
    settings.expoTime = lastTime_ = expoRange_[2];
    aeTimeMin_ = expoRange_[0];
    aeTimeMax_ = expoRange_[1];
    settings.temp = kDefaultTemp;
    settings.tint = kDefaultTint;
    settings.vignetMidPoint = 0.125;
    settings.hz = 2;

    // matrix is filled only when rebuildLocked normalises the colour matrix, and due records
    // whether that happened.
    int16_t matrix[9];
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        // tables_ is still null, so this first build makes identity white-balance tables and
        // forces every group.
        rebuildLocked(kAll, matrix);
        if (!a.snapshot) {
            // High bit depth is on by default only when the camera is capable, the arguments ask
            // for it and the link is usb3.
            if (hbdCapable_ && a.hbdDefault && a.usb3)
                settings.options |= OptionHighBitDepth;
            applyDefaultSettingsLocked();
            // false: in gain mode the gains are not decoded from the temp and tint fields, so
            // gains_ keeps the defaults set just before.
            due = applyRestoredSettingsLocked(false, matrix);
        }
    }
    if (a.snapshot)
        loadParameters(*a.snapshot);  // takes the lock itself
    else
        notifyMatrix(due, matrix);
    // Lets the destructor save parameters; a context that failed before this point never saves.
    made_ = true;
    return true;
}

// Any failure leaves the worker and split flags clear, so the frame path works without a worker.
// An event created before a failure is freed by the destructor.
template <class S>
void EngineContext<S>::startWorker()
{
    startEvent_ = SyncEvent::Create(false);
    doneEvent_ = SyncEvent::Create(false);
    if (!startEvent_ || !doneEvent_)
        return;
    // Set before the thread exists so that workerMain sees it as true from the start; it is reset
    // if the thread cannot be made.
    workerRun_.store(true);
    try {
        worker_ = std::thread([this] { workerMain(); });
    } catch (...) {
        workerRun_.store(false);
        return;
    }
    std::lock_guard<std::mutex> lock(settingsLock_);
    // The flags are set only after the thread is running.
    settings.processFlags |= ProcessFlagWorker | ProcessFlagSplit;
}

template <class S>
EngineContext<S>::~EngineContext()
{
    // The run flag is cleared before both events are set, so the worker wakes from either wait,
    // sees the flag and exits before join.
    if (worker_.joinable()) {
        workerRun_.store(false);
        SetSyncEvent(startEvent_);
        SetSyncEvent(doneEvent_);
        worker_.join();
    }
    DestroySyncEvent(startEvent_);
    DestroySyncEvent(doneEvent_);
    // A context whose making failed part-way has no sizes to convert its rectangles with.
    if (made_)
        saveParameters();
}

// ---- tables ----

template <class S>
bool EngineContext<S>::rebuildLocked(unsigned what, int16_t matrixOut[9])
{
    auto t = tables_ ? std::make_shared<EngineTables<S>>(*tables_)
                     : std::make_shared<EngineTables<S>>();
    const std::size_t n = std::size_t{1} << bitDepth_;
    // First build: the white-balance tables start as identity, so they are valid even while
    // balancing is off.
    if (!tables_) {
        t->bitDepth = bitDepth_;
        for (auto &table : t->wb) {
            S *p = table.fresh(n);
            for (std::size_t i = 0; i < n; ++i)
                p[i] = static_cast<S>(i);
        }
        what = kAll;
    }
    const ImgEngineSettings &s = settings;
    if (what & kLevels)
        for (int k = 0; k < 4; ++k)
            BuildLevelLut(s.levelLow[k], s.levelHigh[k], bitDepth_, t->level[k].fresh(n));
    if (what & kWb) {
        int64_t p[3];
        // Each channel's factor is user gain times pre-gain. With gains 128, 128, 128 and equal
        // pre-gains the three products match, so balancing is switched off and the existing tables
        // are left as they are.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<int64_t>(gains_[c]) * preGains_[c];
        if (p[0] == p[1] && p[1] == p[2]) {
            t->wbActive = false;
        } else {
            S *l0 = t->wb[0].fresh(n), *l1 = t->wb[1].fresh(n), *l2 = t->wb[2].fresh(n);
            WbFactors(p, t->wbFactor);
            if constexpr (sizeof(S) == 1)
                BuildWbLut8(p, l0, l1, l2, bitDepth_);
            else
                BuildWbLut16(p, l0, l1, l2, bitDepth_);
            // Checked against every entry: the frames then balance in integer vectors.
            const S *built[3] = {l0, l1, l2};
            t->wbIntegerExact = true;
            // The loop stops at the first channel whose table has no exact integer factor;
            // wbIntegerExact then stays false for the whole set.
            for (int c = 0; c < 3 && t->wbIntegerExact; ++c)
                t->wbIntegerExact = FindWbInteger(built[c], t->wbFactor[c], bitDepth_,
                                                  &t->wbInteger[c]);
            t->wbActive = true;
        }
    }
    bool due = false;
    if (what & kMatrix) {
        BuildHueSaturationMatrix(s.hue, s.saturation, t->hue);
        CombineColorMatrix(t->hue, model_, t->combined);
        // The 8-bit stages look the products up; at more bits the tables would take megabytes
        // to build on every change, and the stages multiply instead.
        if constexpr (sizeof(S) == 1) {
            // Nine tables of 256 entries, where products[k][i] = i · combined[k], so the 8-bit
            // matrix stage only has to look values up.
            for (int k = 0; k < 9; ++k) {
                ProductT<S> *p = t->products[k].fresh(n);
                for (std::size_t i = 0; i < n; ++i)
                    p[i] = static_cast<ProductT<S>>(i) * t->combined[k];
            }
        }
        // 128 and 0 are the neutral saturation and hue; with both neutral the hue and saturation
        // stage counts as inactive.
        t->hueSatActive = s.saturation != 128 || s.hue != 0;
        // The matrix is normalised only when notification is enabled and a callback is set;
        // otherwise matrixOut is left untouched and due stays false.
        if (matrixNotify_ && matrixFn_) {
            NormalizeColorMatrix512(t->combined, matrixOut);
            due = true;
        }
    }
    // A change of hue or saturation alone leaves the tone table as it is.
    const int toneFrom[3] = {s.contrast, s.brightness, s.gamma};
    // Example: putHueSaturationBrightness always asks for kTone, but when contrast, brightness and
    // gamma equal the values the existing table was built from, that rebuild is dropped.
    if ((what & kTone) && t->tone.data() && std::equal(toneFrom, toneFrom + 3, t->toneFrom))
        what &= ~kTone;
    if (what & kTone) {
        BuildToneLut(s.contrast, s.brightness, s.gamma, bitDepth_, t->tone.fresh(n));
        std::copy(toneFrom, toneFrom + 3, t->toneFrom);
        // The neutral tone values are contrast 0, brightness 0 and gamma 100.
        t->toneNeutral = s.contrast == 0 && s.gamma == 100 && s.brightness == 0;
    }
    tables_ = std::move(t);
    return due;
}

// The callback and its user pointer are copied under the lock and called outside it, so the
// callback can call back into the setters without deadlocking.
template <class S>
void EngineContext<S>::notifyMatrix(bool due, const int16_t matrix[9])
{
    ImgEngineColorMatrixCallback fn;
    void *user;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        fn = matrixFn_;
        user = matrixUser_;
    }
    if (due && fn)
        fn(matrix, user);
}

// ---- setters and getters ----

template <class S>
void EngineContext<S>::putProcessFlag(uint8_t flags)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.processFlags = (settings.processFlags & ProcessFlagWorker)
                                ? static_cast<uint8_t>(flags | ProcessFlagWorker)
                                : static_cast<uint8_t>(flags & 0x3F);
}

template <class S>
uint8_t EngineContext<S>::getProcessFlag()
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return settings.processFlags;
}

// Returns 1 only when a valid mode changed while auto exposure is off. It returns 0 for a mode
// above 2, a camera without auto exposure, an unchanged mode, or a change made with auto exposure
// on.
template <class S>
int EngineContext<S>::putHZ(uint32_t mode)
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (mode > 2 || !aeCapable_ || mode == settings.hz)
        return 0;
    settings.hz = mode;
    return settings.autoExpoOn ? 0 : 1;
}

template <class S>
uint32_t EngineContext<S>::getHZ()
{
    // Without auto exposure this reports 2 whatever value is stored.
    if (!aeCapable_)
        return 2;
    std::lock_guard<std::mutex> lock(settingsLock_);
    return settings.hz;
}

// A zero argument leaves that limit unchanged, and a limit not above the minimum is ignored.
// Example: maxTime 50000 with a range maximum of 100000 and a minimum of 100 sets aeTimeMax_ to
// 50000.
template <class S>
void EngineContext<S>::putMaxAutoExpoTimeAGain(uint32_t maxTime, uint16_t maxGain)
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    if (maxTime) {
        const uint32_t limit = std::min(maxTime, expoRange_[1]);
        if (limit > aeTimeMin_)
            aeTimeMax_ = limit;
    }
    if (maxGain) {
        const uint16_t limit = std::min(maxGain, gainRange_[1]);
        if (limit > aeGainMin_)
            aeGainMax_ = limit;
    }
}

// Copies min, max and default, and resets both time limits to the full new range, which discards
// any earlier putMaxAutoExpoTimeAGain limit. The current exposure time is not clamped here.
template <class S>
void EngineContext<S>::putExpoRange(const uint32_t range[3])
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::copy(range, range + 3, expoRange_);
    aeTimeMin_ = expoRange_[0];
    aeTimeMax_ = expoRange_[1];
}

// Only the pointer is kept, so the table must stay valid for as long as it is in use.
template <class S>
void EngineContext<S>::putRawLut(const S *table)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    rawLut_ = table;
}

template <class S>
void EngineContext<S>::putOutputLut(const S *table)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    outputLut_ = table;
}

template <class S>
void EngineContext<S>::putBayerPattern(int order)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    bayerOrder_ = order;
}

template <class S>
uint32_t EngineContext<S>::getBayerPattern()
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return static_cast<uint32_t>(bayerOrder_);
}

template <class S>
void EngineContext<S>::getAutoExpo(int *on, uint8_t *target, uint32_t *time, uint16_t *gain)
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (on)
        *on = settings.autoExpoOn;
    if (target)
        *target = settings.autoExpoTarget;
    if (time)
        *time = settings.expoTime;
    if (gain)
        *gain = settings.gain;
}

// Enabling restarts the controller at state 0 with counter 2. Disabling leaves the controller's
// state alone. The callback is stored in both cases.
template <class S>
void EngineContext<S>::putAutoExpoEnable(int on, ImgEngineExpoCallback fn, void *user)
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    if (on) {
        ae_.state = 0;
        ae_.counter = 2;
    }
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.autoExpoOn = on;
    expoFn_ = fn;
    expoUser_ = user;
}

template <class S>
void EngineContext<S>::putAutoExpoTarget(uint8_t target)
{
    // Clamped before the comparison, so 250 becomes 235 and counts as unchanged if the target is
    // already 235.
    target = std::clamp<uint8_t>(target, 16, 235);
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (target == settings.autoExpoTarget)
        return;
    ae_.state = 0;
    ae_.counter = 2;
    settings.autoExpoTarget = target;
}

template <class S>
void EngineContext<S>::putExpoTime(uint32_t us)
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    // The upper bound is max(min, max), which keeps clamp's lo ≤ hi precondition when the range is
    // inverted: with {100, 50, …} every time becomes 100.
    us = std::clamp(us, expoRange_[0], std::max(expoRange_[0], expoRange_[1]));
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.expoTime = lastTime_ = us;
    ae_.state = ae_.counter = 0;
}

template <class S>
void EngineContext<S>::putExpoAGain(uint16_t gain)
{
    // Same clamp as for time; gainRange_ is written only in init, so it is read before the locks
    // are taken.
    gain = std::clamp(gain, gainRange_[0], std::max(gainRange_[0], gainRange_[1]));
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.gain = lastGain_ = gain;
    ae_.state = ae_.counter = 0;
}

// Always returns 1, and a mono camera changes nothing. Only the callback of the requested kind is
// replaced, but both kinds share wbUser_.
template <class S>
int EngineContext<S>::armOnePush(bool gainKind, ImgEngineTempTintCallback tempTint,
                                 ImgEngineWbGainCallback gains, void *user)
{
    if (!colour_)
        return 1;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        // Each arming stores the callback of its own kind, null included.
        if (gainKind)
            wbGainFn_ = gains;
        else
            tempTintFn_ = tempTint;
        wbUser_ = user;
    }
    onePushArmed_.store(1);
    return 1;
}

// The callback is chosen by tempTintMode_, not by which kind was armed. Gains are reported as
// gains_ − 128, so a stored 128 is reported as 0.
template <class S>
void EngineContext<S>::notifyWbDone()
{
    ImgEngineTempTintCallback tempTint;
    ImgEngineWbGainCallback gains;
    void *user;
    int temp, tint, user3[3];
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        tempTint = tempTintFn_;
        gains = wbGainFn_;
        user = wbUser_;
        temp = settings.temp;
        tint = settings.tint;
        for (int c = 0; c < 3; ++c)
            user3[c] = gains_[c] - 128;
    }
    if (tempTintMode_) {
        if (tempTint)
            tempTint(temp, tint, user);
    } else if (gains) {
        gains(user3, user);
    }
}

// Only kWb is rebuilt, so matrix is never filled and no colour-matrix callback follows.
template <class S>
void EngineContext<S>::applyWbMeasurement(const int g[3])
{
    int16_t matrix[9];
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (tempTintMode_) {
        int temp, tint;
        GainsToTempTint(g, &temp, &tint);
        // Measured gains whose temp and tint fall in range are kept exactly. Otherwise the clamped
        // temp and tint are converted back into gains, so the stored gains always match the stored
        // temp and tint.
        if (temp >= kTempMin && temp <= kTempMax && tint >= kTintMin && tint <= kTintMax) {
            std::copy(g, g + 3, gains_);
        } else {
            temp = std::clamp(temp, kTempMin, kTempMax);
            tint = std::clamp(tint, kTintMin, kTintMax);
            TempTintToGains(temp, tint, gains_);
        }
        settings.temp = temp;
        settings.tint = tint;
        rebuildLocked(kWb, matrix);
        WriteEngineParameter(store_, "WhiteBalanceTemp", temp);
        WriteEngineParameter(store_, "WhiteBalanceTint", tint);
        return;
    }
    MeasuredToUserGains(g, gains_);
    rebuildLocked(kWb, matrix);
    WriteEngineParameter(store_, "WBGainR", gains_[0] - 128);
    WriteEngineParameter(store_, "WBGainG", gains_[1] - 128);
    WriteEngineParameter(store_, "WBGainB", gains_[2] - 128);
}

template <class S>
void EngineContext<S>::putShowAERect(int on)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    showAeRect_ = on;
}

template <class S>
int EngineContext<S>::getShowAERect()
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return showAeRect_;
}

// When vignetting is off, the current map is kept rather than dropped. A map that fails to build
// clears vignet_.
template <class S>
void EngineContext<S>::rebuildVignetLocked()
{
    if (!settings.vignetOn)
        return;
    // Built for the frame size: that is the size of the working frame it is applied to.
    auto map = std::make_shared<VignetMap>();
    const double amount = settings.vignetAmount, midPoint = settings.vignetMidPoint;
    if (BuildVignetMap(frameW_, frameH_, amount, midPoint, map.get()))
        vignet_ = std::move(map);
    else
        vignet_.reset();
}

template <class S>
void EngineContext<S>::putVignetEnable(int on)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.vignetOn = on;
    rebuildVignetLocked();
}

template <class S>
void EngineContext<S>::putVignetAmountMidPoint(double amount, double midPoint)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    // A NaN becomes the default, 0 for the amount and 0.125 for the mid point; other values are
    // clamped to ±100 and 0 … 0.25.
    settings.vignetAmount = std::isnan(amount) ? 0.0 : std::clamp(amount, -100.0, 100.0);
    settings.vignetMidPoint = std::isnan(midPoint) ? 0.125 : std::clamp(midPoint, 0.0, 0.25);
    rebuildVignetLocked();
}

template <class S>
void EngineContext<S>::getVignet(int *on, double *amount, double *midPoint)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (on)
        *on = settings.vignetOn;
    if (amount)
        *amount = settings.vignetAmount;
    if (midPoint)
        *midPoint = settings.vignetMidPoint;
}

// Returns 1 even on a mono camera, where nothing changes.
template <class S>
int EngineContext<S>::putTempTint(int temp, int tint)
{
    if (!colour_)
        return 1;
    int16_t matrix[9];
    std::lock_guard<std::mutex> lock(settingsLock_);
    temp = std::clamp(temp, kTempMin, kTempMax);
    tint = std::clamp(tint, kTintMin, kTintMax);
    settings.temp = temp;
    settings.tint = tint;
    TempTintToGains(temp, tint, gains_);
    rebuildLocked(kWb, matrix);
    WriteEngineParameter(store_, "WhiteBalanceTemp", temp);
    WriteEngineParameter(store_, "WhiteBalanceTint", tint);
    return 1;
}

template <class S>
void EngineContext<S>::getTempTint(int *temp, int *tint)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (temp)
        *temp = settings.temp;
    if (tint)
        *tint = settings.tint;
}

template <class S>
int EngineContext<S>::putWhiteBalanceGain(const int gain[3])
{
    if (!colour_)
        return 1;
    int16_t matrix[9];
    std::lock_guard<std::mutex> lock(settingsLock_);
    // The user range −128 … 128 is stored offset by 128 as 0 … 256: for example, −200 is clamped
    // to −128 and stored as 0.
    for (int c = 0; c < 3; ++c)
        gains_[c] = std::clamp(gain[c], -128, 128) + 128;
    rebuildLocked(kWb, matrix);
    WriteEngineParameter(store_, "WBGainR", gains_[0] - 128);
    WriteEngineParameter(store_, "WBGainG", gains_[1] - 128);
    WriteEngineParameter(store_, "WBGainB", gains_[2] - 128);
    return 1;
}

template <class S>
int EngineContext<S>::getWhiteBalanceGain(int gain[3])
{
    if (!colour_)
        return 1;
    std::lock_guard<std::mutex> lock(settingsLock_);
    for (int c = 0; c < 3; ++c)
        gain[c] = gains_[c] - 128;
    return 1;
}

// Pre-gains are neither clamped nor saved, and they multiply the user gains in rebuildLocked.
template <class S>
void EngineContext<S>::putWhiteBalancePreGain(const int gain[3])
{
    int16_t matrix[9];
    std::lock_guard<std::mutex> lock(settingsLock_);
    std::copy(gain, gain + 3, preGains_);
    rebuildLocked(kWb, matrix);
}

template <class S>
int EngineContext<S>::putHueSaturationBrightness(const int v[3])
{
    if (!colour_)
        return 1;
    int16_t matrix[9];
    bool due;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        settings.hue = std::clamp(v[0], -180, 180);
        settings.saturation = std::clamp(v[1], 0, 255);
        settings.brightness = std::clamp(v[2], -64, 64);
        // Brightness feeds the tone table, so both the matrix and the tone tables are asked for;
        // the matrix callback then runs outside the lock.
        due = rebuildLocked(kMatrix | kTone, matrix);
    }
    notifyMatrix(due, matrix);
    return 1;
}

template <class S>
void EngineContext<S>::getHueSaturationBrightness(int v[3])
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    v[0] = settings.hue;
    v[1] = settings.saturation;
    v[2] = settings.brightness;
}

template <class S>
void EngineContext<S>::putContrastGamma(int contrast, int gamma)
{
    int16_t matrix[9];
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.contrast = std::clamp(contrast, -100, 100);
    // Gamma 100 and contrast 0 are neutral (see toneNeutral).
    settings.gamma = std::clamp(gamma, 20, 180);
    rebuildLocked(kTone, matrix);
}

template <class S>
void EngineContext<S>::getContrastGamma(int *contrast, int *gamma)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    *contrast = settings.contrast;
    *gamma = settings.gamma;
}

template <class S>
void EngineContext<S>::putLevelRange(const uint8_t low[4], const uint8_t high[4])
{
    int16_t matrix[9];
    std::lock_guard<std::mutex> lock(settingsLock_);
    for (int k = 0; k < 4; ++k) {
        // A channel with low ≥ high gets the full range back: low 200 and high 100 become 0 and
        // 255.
        const bool valid = low[k] < high[k];
        settings.levelLow[k] = valid ? low[k] : 0;
        settings.levelHigh[k] = valid ? high[k] : 255;
    }
    rebuildLocked(kLevels, matrix);
}

template <class S>
void EngineContext<S>::getLevelRange(uint8_t low[4], uint8_t high[4])
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    std::copy(settings.levelLow, settings.levelLow + 4, low);
    std::copy(settings.levelHigh, settings.levelHigh + 4, high);
}

template <class S>
int EngineContext<S>::putChrome(int grey)
{
    if (!colour_)
        return 1;
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.chrome = grey;
    return 1;
}

template <class S>
int EngineContext<S>::getChrome()
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return settings.chrome;
}

// model_ feeds CombineColorMatrix together with the hue and saturation matrix. matrixSet_ records
// that a model was given.
template <class S>
void EngineContext<S>::putColorMatrix(const double m[9])
{
    int16_t matrix[9];
    bool due;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        std::copy(m, m + 9, model_);
        matrixSet_ = true;
        due = rebuildLocked(kMatrix, matrix);
    }
    notifyMatrix(due, matrix);
}

template <class S>
void EngineContext<S>::putColorMatrixCallback(ImgEngineColorMatrixCallback fn, void *user,
                                              int callNow)
{
    // Does nothing unless the context was created with matrix notification enabled.
    if (!matrixNotify_)
        return;
    int16_t matrix[9];
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        matrixFn_ = fn;
        matrixUser_ = user;
        // tables_ is set by init's first rebuild, so the current combined matrix is always there
        // to normalise.
        NormalizeColorMatrix512(tables_->combined, matrix);
    }
    if (callNow && fn)
        fn(matrix, user);
}

template <class S>
void EngineContext<S>::putOption(uint32_t bit, int on)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.options = on ? (settings.options | bit) : (settings.options & ~bit);
}

template <class S>
int EngineContext<S>::getOption(uint32_t bit)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return (settings.options & bit) ? 1 : 0;
}

// Returns 1 only when the option bit actually changed, and 0 on a camera that is not capable.
template <class S>
int EngineContext<S>::putHighBitDepth(int on)
{
    if (!hbdCapable_)
        return 0;
    std::lock_guard<std::mutex> lock(settingsLock_);
    const uint32_t before = settings.options;
    settings.options = on ? (before | OptionHighBitDepth) : (before & ~OptionHighBitDepth);
    return settings.options != before ? 1 : 0;
}

template <class S>
int EngineContext<S>::getHighBitDepth()
{
    if (!hbdCapable_)
        return 0;
    return getOption(OptionHighBitDepth);
}

template <class S>
void EngineContext<S>::putFlip(int bits)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings.flip = bits;
}

template <class S>
int EngineContext<S>::getFlip()
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return settings.flip;
}

template <class S>
void EngineContext<S>::putHistogramCallback(ImgEngineHistogramCallback fn, void *user, int mode)
{
    // The histogram state has its own recursive lock, separate from the settings lock.
    std::lock_guard<std::recursive_mutex> lock(histogramLock_);
    histogramFn_ = fn;
    histogramUser_ = user;
    histogramMode_ = mode;
}

template <class S>
void EngineContext<S>::putFullHistogramCallback(ImgEngineFullHistogramCallback fn, void *user)
{
    std::lock_guard<std::recursive_mutex> lock(histogramLock_);
    fullHistogramFn_ = fn;
    fullHistogramUser_ = user;
}

template <class S>
void EngineContext<S>::getHistogram(float *h0, float *h1, float *h2, float *h3)
{
    std::lock_guard<std::recursive_mutex> lock(histogramLock_);
    // All four outputs must be non-null with room for 256 floats each.
    float *out[4] = {h0, h1, h2, h3};
    for (int k = 0; k < 4; ++k)
        std::copy(histograms_[k], histograms_[k] + 256, out[k]);
}

// Takes a frame-space rectangle lying wholly inside the frame (right < width, bottom < height) and
// stores it in image space, flipped vertically. Bit 0 of which selects auto exposure and bit 1
// white balance. Example with a 1920×1080 frame, a 960×540 image and (100, 100, 300, 200): left
// 50, top 879·540/1080 = 439, right 150, bottom 979·540/1080 = 489.
template <class S>
int EngineContext<S>::putAuxRect(const RECT &r, int which)
{
    if (!(0 <= r.left && r.left < r.right && r.right < frameW_ && 0 <= r.top && r.top < r.bottom &&
          r.bottom < frameH_))
        return 0;
    // 64-bit: a large frame times a large coordinate passes 2^31.
    const int64_t fw = frameW_, fh = frameH_, iw = imageW_, ih = imageH_;
    RECT e;
    e.left = static_cast<int32_t>(r.left * iw / fw);
    e.top = static_cast<int32_t>((fh - r.bottom - 1) * ih / fh);
    e.right = static_cast<int32_t>(r.right * iw / fw);
    e.bottom = static_cast<int32_t>((fh - r.top - 1) * ih / fh);
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (which & 1)
        aeRect_ = e;
    if (which & 2)
        wbRect_ = e;
    return 1;
}

// The inverse of putAuxRect, for auto exposure when bit 0 is set and white balance otherwise. The
// earlier example maps back to left 100, top 1080 − 978 − 1 = 101, right 300 and bottom 1080 − 878
// − 1 = 201, because of the truncating divisions.
template <class S>
void EngineContext<S>::getAuxRect(RECT *rect, int which)
{
    RECT e;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        e = (which & 1) ? aeRect_ : wbRect_;
    }
    const int64_t fw = frameW_, fh = frameH_, iw = imageW_, ih = imageH_;
    const int64_t l = fw * e.left / iw, r = fw * e.right / iw;
    const int64_t a = fh * e.top / ih, c = fh * e.bottom / ih;
    rect->left = static_cast<int32_t>(l);
    rect->top = static_cast<int32_t>(fh - c - 1);
    rect->right = static_cast<int32_t>(r);
    rect->bottom = static_cast<int32_t>(fh - a - 1);
}

// In mode 1 the time is rounded to the nearest multiple of 10000 µs, and in mode 0 to the nearest
// multiple of 25000/3 µs. A result above the range maximum drops one step. Example: mode 1 with
// 23000 gives n = 2, so 20000 (or 10000 if the maximum is below 20000). Mode 0 with 20000 gives 3t
// = 60000 and n = 2, so 16666.
template <class S>
uint32_t EngineContext<S>::effectiveExpoTime()
{
    uint32_t us;
    uint32_t mode;
    int aeOn;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        us = settings.expoTime;
        mode = settings.hz;
        aeOn = settings.autoExpoOn;
    }
    if (!aeCapable_ || aeOn || mode >= 2)
        return us;
    // 64-bit: 3·us passes 2^32 above 23 minutes of exposure.
    const uint64_t t = us;
    uint64_t r, below;
    if (mode == 1) {
        uint64_t n = t / 10000 + (t % 10000 > 4999 ? 1 : 0);
        // A time that rounds to zero steps returns one step instead.
        if (n == 0)
            return 10000;
        r = n * 10000;
        below = r - 10000;
    } else {
        uint64_t n = 3 * t / 25000 + ((3 * t) % 25000 > 12499 ? 1 : 0);
        if (n == 0)
            return 8333;
        r = n * 25000 / 3;
        below = (n * 25000 - 25000) / 3;
    }
    return static_cast<uint32_t>(r > expoRange_[1] ? below : r);
}

// Lists longer than kMaxDefects are cut to that many entries; a null list or a count of zero or
// less clears the list.
template <class S>
void EngineContext<S>::putDefectList(int count, const TDeadpos *list)
{
    // Only the read thread corrects with the context's own table, between frames.
    if (count <= 0 || !list) {
        defectCount_ = 0;
        return;
    }
    defectCount_ = std::min(count, kMaxDefects);
    std::copy(list, list + defectCount_, defects_.begin());
}

// Dispatches on the raw kind: kinds 0 and 2 use Bayer repair at the context's depth, and kind 1
// uses the two-byte form. Any other kind, like a null buffer, is left untouched.
template <class S>
void EngineContext<S>::fixDefectPixels(int count, const TDeadpos *list, int width, int height,
                                       void *raw, const RECT *roi)
{
    if (!raw)
        return;
    if (rawKind_ == 0 || rawKind_ == 2) {
        if constexpr (sizeof(S) == 1)
            FixBayerDefects8(count, list, width, height, static_cast<uint8_t *>(raw), roi);
        else
            FixBayerDefects16(count, list, width, height, static_cast<uint16_t *>(raw), roi,
                              bitDepth_);
    } else if (rawKind_ == 1) {
        FixDefects8(count, list, width, height, static_cast<uint8_t *>(raw));
    }
}

// Works in two locked phases. The first checks that auto exposure is on and copies the rectangle;
// then the frame is metered unlocked. The second phase rechecks the flag, because auto exposure
// may have been switched off in between.
template <class S>
void EngineContext<S>::updateAutoExpo(const void *raw, const RECT *roi)
{
    if (!raw)
        return;
    RECT aeRect;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        if (!settings.autoExpoOn)
            return;
        aeRect = aeRect_;
    }
    // Metering needs no lock: the raw frame belongs to the read thread.
    RECT r;
    int w, h;
    if (!AuxRectInFrame(aeRect, roi, imageW_, imageH_, frameW_, frameH_, &r, &w, &h))
        return;
    int m;
    if (rawKind_ == 1)
        m = MeterRect16Lut(w, h, r, static_cast<const uint8_t *>(raw), LumaTable());
    else if (rawKind_ == 2)
        m = MeterBayer8(w, h, r, static_cast<const uint8_t *>(raw));
    else if constexpr (sizeof(S) == 1)
        m = MeterRect8(w, h, r, static_cast<const uint8_t *>(raw));
    else
        m = MeterRect16(w, h, r, bitDepth_, static_cast<const uint16_t *>(raw));
    // A negative meter value skips this frame without touching the controller.
    if (m < 0)
        return;

    ImgEngineExpoCallback fn = nullptr;
    void *user = nullptr;
    uint32_t time = 0;
    uint16_t gain = 0;
    {
        std::lock_guard<std::recursive_mutex> expo(exposureLock_);
        std::lock_guard<std::mutex> lock(settingsLock_);
        if (!settings.autoExpoOn)
            return;
        const int before = ae_.state;
        const AeLimits limits{expoRange_[0], expoRange_[1], aeTimeMin_,
                              aeTimeMax_,    aeGainMin_,    aeGainMax_};
        uint32_t newTime = settings.expoTime;
        uint16_t newGain = settings.gain;
        // Gain is adjusted too, unless the time-only option is set.
        AutoExpoControl(ae_, limits, settings.autoExpoTarget, m,
                        !(settings.options & OptionAutoExpoTimeOnly), &newTime, &newGain);
        settings.expoTime = newTime;
        settings.gain = newGain;
        // A changed exposure restarts the counter and fires the callback with the new time and
        // gain once both locks are released.
        if (settings.expoTime != lastTime_ || settings.gain != lastGain_) {
            // The new exposure gets two frames to reach the sensor before it is judged.
            lastTime_ = settings.expoTime;
            lastGain_ = settings.gain;
            ae_.counter = 0;
            fn = expoFn_;
            user = expoUser_;
            time = lastTime_;
            gain = lastGain_;
        } else if (ae_.state == 0 && before != 0) {
            ae_.counter = 2;
        }
    }
    if (fn)
        fn(time, gain, user);
}

// ---- save, snapshot, restore ----

template <class S>
void EngineContext<S>::rectToFraction(const RECT &r, int32_t f[4]) const
{
    const int64_t W = frameW_, H = frameH_;
    f[0] = static_cast<int32_t>((r.left * int64_t{10000000} + W / 2) / W);
    f[1] = static_cast<int32_t>((r.top * int64_t{10000000} + H / 2) / H);
    f[2] = static_cast<int32_t>((r.right * int64_t{10000000} + W / 2) / W);
    f[3] = static_cast<int32_t>((r.bottom * int64_t{10000000} + H / 2) / H);
}

// Rounds to whole pixels, clamps into 0 … size − 1, and swaps reversed edges, so any four stored
// values give an ordered rectangle inside the frame.
template <class S>
void EngineContext<S>::fractionToRect(const int32_t f[4], RECT *r) const
{
    const int64_t W = frameW_, H = frameH_;
    int64_t l = (f[0] * W + 5000000) / 10000000, t = (f[1] * H + 5000000) / 10000000;
    int64_t rt = (f[2] * W + 5000000) / 10000000, b = (f[3] * H + 5000000) / 10000000;
    l = std::clamp<int64_t>(l, 0, W - 1);
    rt = std::clamp<int64_t>(rt, 0, W - 1);
    t = std::clamp<int64_t>(t, 0, H - 1);
    b = std::clamp<int64_t>(b, 0, H - 1);
    if (rt < l)
        std::swap(l, rt);
    if (b < t)
        std::swap(t, b);
    *r = RECT{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(rt),
              static_cast<int32_t>(b)};
}

// Also writes the current rectangles back into settings as fractions, and holds both locks for the
// whole save.
template <class S>
void EngineContext<S>::saveParameters()
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    rectToFraction(aeRect_, settings.aeRect);
    rectToFraction(wbRect_, settings.wbRect);
    const ImgEngineSettings &s = settings;
    void *st = store_;
    WriteEngineParameter(st, "AutoExposureEnable", s.autoExpoOn);
    WriteEngineParameter(st, "AutoExposureTarget", s.autoExpoTarget);
    // With a per-resolution key, resolution index 2 saves to "ExposureTime2".
    if (perResolutionKey_) {
        char key[32];
        std::snprintf(key, sizeof key, "ExposureTime%d", resolutionIndex_);
        WriteEngineParameter(st, key, static_cast<int32_t>(s.expoTime));
    } else {
        WriteEngineParameter(st, "ExposureTime", static_cast<int32_t>(s.expoTime));
    }
    WriteEngineParameter(st, "ExposureAGain", s.gain);
    if (colour_) {
        if (tempTintMode_) {
            WriteEngineParameter(st, "WhiteBalanceTemp", s.temp);
            WriteEngineParameter(st, "WhiteBalanceTint", s.tint);
        } else {
            WriteEngineParameter(st, "WBGainR", gains_[0] - 128);
            WriteEngineParameter(st, "WBGainG", gains_[1] - 128);
            WriteEngineParameter(st, "WBGainB", gains_[2] - 128);
        }
        WriteEngineParameter(st, "Hue", s.hue);
        WriteEngineParameter(st, "Saturation", s.saturation);
        WriteEngineParameter(st, "Brightness", s.brightness);
    }
    WriteEngineParameter(st, "Contrast", s.contrast);
    WriteEngineParameter(st, "Gamma", s.gamma);
    if (colour_)
        WriteEngineParameter(st, "MonochromeEnable", s.chrome);
    WriteEngineParameter(st, "MirrorDirection", s.flip);
    static const char *const kAeKeys[4] = {"AERectLeft", "AERectTop", "AERectRight",
                                           "AERectBottom"};
    static const char *const kWbKeys[4] = {"AWBRectLeft", "AWBRectTop", "AWBRectRight",
                                           "AWBRectBottom"};
    for (int k = 0; k < 4; ++k)
        WriteEngineParameter(st, kAeKeys[k], s.aeRect[k]);
    for (int k = 0; k < 4; ++k)
        WriteEngineParameter(st, kWbKeys[k], s.wbRect[k]);
    if (aeCapable_)
        WriteEngineParameter(st, "HZ50", static_cast<int32_t>(s.hz));
    WriteEngineParameter(st, "Negative", (s.options & OptionNegative) ? 1 : 0);
    WriteEngineParameter(st, "AGain", (s.options & OptionAutoExpoTimeOnly) ? 1 : 0);
    // The key name depends on the link type.
    if (hbdCapable_)
        WriteEngineParameter(st, usb3_ ? "BitDepth30" : "BitDepth20",
                             (s.options & OptionHighBitDepth) ? 1 : 0);
}

// In gain mode, the temp and tint fields of the copy carry the packed user gains; loadParameters
// decodes them with PackGainTriple.
template <class S>
void EngineContext<S>::getParameterSnapshot(ImgEngineSettings *out)
{
    std::lock_guard<std::recursive_mutex> expo(exposureLock_);
    std::lock_guard<std::mutex> lock(settingsLock_);
    *out = settings;
    rectToFraction(aeRect_, out->aeRect);
    rectToFraction(wbRect_, out->wbRect);
    if (!tempTintMode_)
        UnpackGainTriple(gains_, &out->temp, &out->tint);
}

template <class S>
void EngineContext<S>::loadParameters(const ImgEngineSettings &in)
{
    int16_t matrix[9];
    bool due;
    {
        std::lock_guard<std::recursive_mutex> expo(exposureLock_);
        std::lock_guard<std::mutex> lock(settingsLock_);
        // Every field is clamped to its setter's range before the whole block replaces settings at
        // once.
        ImgEngineSettings s = in;
        // The worker bit comes from this context: a restored byte cannot claim a worker that
        // does not exist, nor drop one that does.
        s.processFlags = (settings.processFlags & ProcessFlagWorker)
                             ? static_cast<uint8_t>(in.processFlags | ProcessFlagWorker)
                             : static_cast<uint8_t>(in.processFlags & 0x3F);
        s.autoExpoTarget = std::clamp<uint8_t>(in.autoExpoTarget, 16, 235);
        if (colour_) {
            s.hue = std::clamp(in.hue, -180, 180);
            s.saturation = std::clamp(in.saturation, 0, 255);
            s.brightness = std::clamp(in.brightness, -64, 64);
            if (tempTintMode_) {
                s.temp = std::clamp(in.temp, kTempMin, kTempMax);
                s.tint = std::clamp(in.tint, kTintMin, kTintMax);
            }
        } else {
            s.hue = 0;
            s.saturation = 128;
            s.brightness = 0;
            s.chrome = 1;
            s.temp = kDefaultTemp;
            s.tint = kDefaultTint;
        }
        s.contrast = std::clamp(in.contrast, -100, 100);
        s.gamma = std::clamp(in.gamma, 20, 180);
        // Copies first: the packed block's doubles are not 8-byte aligned for a reference.
        const double amount = in.vignetAmount, midPoint = in.vignetMidPoint;
        s.vignetAmount = std::isnan(amount) ? 0.0 : std::clamp(amount, -100.0, 100.0);
        s.vignetMidPoint = std::isnan(midPoint) ? 0.125 : std::clamp(midPoint, 0.0, 0.25);
        // The setters' rules: an empty level range is the full one, the mode has three values.
        for (int k = 0; k < 4; ++k)
            if (s.levelLow[k] >= s.levelHigh[k]) {
                s.levelLow[k] = 0;
                s.levelHigh[k] = 255;
            }
        s.hz = std::min<uint32_t>(in.hz, 2);
        settings = s;
        // true: in gain mode, gains_ is decoded from the restored temp and tint fields.
        due = applyRestoredSettingsLocked(true, matrix);
    }
    notifyMatrix(due, matrix);
}

// Auto exposure is on by default only in temp/tint mode. In gain mode the gains start at 128,
// which is user value 0; in temp/tint mode, applyRestoredSettingsLocked derives them from the
// default temp and tint.
template <class S>
void EngineContext<S>::applyDefaultSettingsLocked()
{
    ImgEngineSettings &s = settings;
    s.autoExpoTarget = 120;
    s.autoExpoOn = tempTintMode_ ? 1 : 0;
    s.expoTime = lastTime_ = expoRange_[2];
    s.gain = lastGain_ = gainRange_[2];
    s.temp = kDefaultTemp;
    s.tint = kDefaultTint;
    if (colour_ && !tempTintMode_)
        gains_[0] = gains_[1] = gains_[2] = 128;
    s.hue = 0;
    s.saturation = 128;
    s.brightness = 0;
    s.chrome = colour_ ? 0 : 1;
    s.contrast = 0;
    s.gamma = 100;
    s.flip = 0;
    std::copy(kDefaultFraction, kDefaultFraction + 4, s.aeRect);
    std::copy(kDefaultFraction, kDefaultFraction + 4, s.wbRect);
}

// Turns the stored fractions, vignette settings and white balance into live state, then rebuilds
// every table group. Its return value says whether a matrix callback is due.
template <class S>
bool EngineContext<S>::applyRestoredSettingsLocked(bool decodeGains, int16_t matrix[9])
{
    fractionToRect(settings.aeRect, &aeRect_);
    fractionToRect(settings.wbRect, &wbRect_);
    rebuildVignetLocked();
    if (tempTintMode_) {
        TempTintToGains(settings.temp, settings.tint, gains_);
    } else {
        if (decodeGains)
            PackGainTriple(settings.temp, settings.tint, gains_);
        // Whatever was decoded, the gains are kept within the stored range 0 … 256.
        for (int &g : gains_)
            g = std::clamp(g, 0, 256);
    }
    return rebuildLocked(kLevels | kWb | kMatrix | kTone, matrix);
}

// Explicit instantiations: the members are defined only in this file, so both sample sizes are
// built here.
template class EngineContext<uint8_t>;
template class EngineContext<uint16_t>;

}  // namespace engine
}  // namespace kestrio
