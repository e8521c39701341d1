#include "camera/stream_core.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/forced_unwind.h"
#include "base/log.h"
#include "engine/raw_conversion.h"
#include "camera/settings_holder.h"
#include "engine/bayer.h"
#include "engine/sharpness.h"

namespace kestrio {

namespace {

constexpr char kOpenCameraLine[] = "kestrio: OpenCamera, %s\n";
constexpr char kNoPullBuffersLine[] = "kestrio: Start, no memory for the pull images\n";
constexpr char kStreamThreadFailedLine[] = "kestrio: %s thread failed, stream ended\n";
constexpr char kHeldTriggerLine[] = "kestrio: Trigger from the open refused\n";
constexpr char kRetakeRefusedLine[] = "kestrio: Trigger after a region change refused\n";
constexpr char kReadThreadName[] = "kx-read";
constexpr char kProcessThreadName[] = "kx-process";
constexpr uint32_t kMonoFourCC = KESTRIO_FOURCC('Y', 'Y', 'Y', 'Y');
constexpr unsigned kPullBufferCount = 3;
constexpr uint32_t kParkedSleepMs = 100;
constexpr uint32_t kParkedSliceMs = 10;
constexpr uint32_t kStillPollMs = 50;
constexpr uint32_t kRoiPollMs = 10;
constexpr uint32_t kFlagDownPauseMs = 1;
constexpr int kUnlimitedBudget = 0x7FFFFFFF;
constexpr unsigned short kTriggerWithoutLimit = 0xFFFF;
constexpr unsigned kCurrentStillIndex = 0xFFFFFFFF;
// Frames in a row whose region does not fit before the stream ends with an error.
constexpr unsigned kMisfitFrameLimit = 3;

// The camera whose stream thread this is; Stop and the restarts refuse to join themselves.
thread_local const StreamCore *tStreamOwner = nullptr;
// The camera whose event callback this thread is inside through RaiseEvent, and how deep.
thread_local const StreamCore *tRaisingCore = nullptr;
thread_local unsigned tRaisingDepth = 0;

BITMAPINFOHEADER MakeHeader(unsigned width, unsigned height, uint16_t bits, uint32_t compression,
                            uint32_t imageBytes)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = static_cast<int32_t>(width);
    header.biHeight = static_cast<int32_t>(height);
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = compression;
    header.biSizeImage = imageBytes;
    return header;
}

// A parked or paused read thread's sleep, cut short by the stream stopping: Stop joins it.
void SleepUnlessStopped(const std::atomic<int> &runState)
{
    for (uint32_t slept = 0; slept < kParkedSleepMs && runState != RunStopped; slept += kParkedSliceMs)
        SleepMs(kParkedSliceMs);
}

// Raises the notices a step held; one that throws ends them, and the step answers its own
// result all the same.
KESTRIO_RETHROWS_FORCED_UNWIND void RaiseHeldNotices(PLHlper::HeldNotices &notices)
{
    try {
        notices.Raise();
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
    }
}

// Pixels of a rectangle; 0 for one without area.
uint64_t RectArea(const RECT &r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return 0;
    return uint64_t(int64_t{r.right} - r.left) * uint64_t(int64_t{r.bottom} - r.top);
}

}  // namespace

// The control lock, held as one of the camera's lock holders in the wait graph: a thread
// waiting for the camera's locks waits for whoever holds it.
class StreamCore::ControlLock {
public:
    enum Taking { Take, Defer };
    explicit ControlLock(StreamCore &core, Taking taking = Take)
        : lock_(core.controlLock_, std::defer_lock), core_(&core)
    {
        if (taking == Take)
            lock();
    }
    ~ControlLock()
    {
        if (lock_.owns_lock())
            unlock();
    }
    ControlLock(const ControlLock &) = delete;
    ControlLock &operator=(const ControlLock &) = delete;
    void lock()
    {
        lock_.lock();
        Held();
    }
    bool try_lock()
    {
        if (!lock_.try_lock())
            return false;
        Held();
        return true;
    }
    void unlock()
    {
        LeaveWaitGraph(core_, WaitRole::Holder);
        core_->controlOwner_ = std::thread::id();
        lock_.unlock();
    }

private:
    void Held()
    {
        core_->controlOwner_ = std::this_thread::get_id();
        JoinWaitGraph(core_, WaitRole::Holder);
    }

    std::unique_lock<std::mutex> lock_;
    StreamCore *core_;
};

uint32_t BayerFourCC(int order)
{
    switch (order) {
    case 0: return KESTRIO_FOURCC('G', 'B', 'R', 'G');
    case 1: return KESTRIO_FOURCC('R', 'G', 'G', 'B');
    case 2: return KESTRIO_FOURCC('B', 'G', 'G', 'R');
    default: return KESTRIO_FOURCC('G', 'R', 'B', 'G');
    }
}

void Packed422ToBitmap(const uint8_t *frame, uint8_t *bitmap, unsigned width, unsigned height)
{
    const size_t stride = BitmapRowBytes(width, 24), rowBytes = size_t{width} * kPacked422Bytes;
    // The bitmap's first row is the frame's last.
    for (unsigned y = 0; y < height; y++)
        Yuy2ToRgb24(frame + y * rowBytes, bitmap + (height - 1 - y) * stride, static_cast<int>(width), 1);
}

uint32_t NoFrameLimitMs(uint32_t maxExposureUs)
{
    // Twice an exposure of over 2147 s does not fit 32 bits of microseconds.
    const uint32_t limit = static_cast<uint32_t>(2u * uint64_t{maxExposureUs} / 1000u) + 2000u;
    return limit < 10000u ? 10000u : limit;
}

void CopyPulledImage(const uint8_t *image, unsigned width, unsigned height, int bits, bool mono, uint8_t *out)
{
    const uint32_t rowBytes = BitmapRowBytes(width, 24);
    if (bits == 0) {
        std::memcpy(out, image, size_t{width} * height);
    } else if (bits == 48) {
        std::memcpy(out, image, size_t{BitmapRowBytes(width, 48)} * height);
    } else if (bits == 24) {
        std::memcpy(out, image, size_t{rowBytes} * height);
    } else if (bits == 32) {
        for (unsigned y = 0; y < height; y++) {
            const uint8_t *src = image + size_t{y} * rowBytes;
            uint8_t *dst = out + size_t{y} * 4 * width;
            for (unsigned x = 0; x < width; x++) {
                dst[4 * x] = src[3 * x];
                dst[4 * x + 1] = src[3 * x + 1];
                dst[4 * x + 2] = src[3 * x + 2];
                dst[4 * x + 3] = 0;
            }
        }
    } else {
        const uint32_t greyRowBytes = BitmapRowBytes(width, 8);
        const engine::LumaTables &luma = engine::LibraryLumaTables();
        for (unsigned y = 0; y < height; y++) {
            const uint8_t *src = image + size_t{y} * rowBytes;
            uint8_t *dst = out + size_t{y} * greyRowBytes;
            for (unsigned x = 0; x < width; x++) {
                const uint8_t *pixel = src + 3 * x;  // R, G, B, as every delivered image
                dst[x] = mono ? pixel[0]
                              : static_cast<uint8_t>(luma.redByte[pixel[0]] + luma.greenByte[pixel[1]] +
                                                     luma.blueByte[pixel[2]]);
            }
        }
    }
}

void FrameBytes::allocate(size_t bytes)
{
    uint8_t *fresh = static_cast<uint8_t *>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (fresh == nullptr)
        throw std::bad_alloc();  // the bytes held so far stay
    bytes_.reset(fresh);
    size_ = bytes;
}

StreamCore::StreamCore(const StreamTraits &traits, StreamDevice &device)
    : model_(traits.model), device_(device), tables_(traits.tables), frameBytes_(traits.tables->frameBytes),
      clock_(traits.clock != nullptr ? traits.clock : MonotonicMs),
      freeBufferEvent_(SyncEvent::Create(true)), frameReadyEvent_(SyncEvent::Create(false)),
      triggerEvent_(SyncEvent::Create(false)), stillIndex_(traits.stillIndex), pull_(traits.allocateImages)
{
    // Without its events a stream thread's waits would return at once and spin.
    if (!freeBufferEvent_ || !frameReadyEvent_ || !triggerEvent_)
        throw std::bad_alloc();
    for (FrameNode &node : nodes_)
        node.data.allocate(frameBytes_);
    RebuildFrameLists();
    device_.WatchStreamEnding(&streamEnding_);
}

StreamCore::~StreamCore()
{
    {
        ControlLock control(*this);
        StopThreads();
    }
    device_.WatchStreamEnding(nullptr);
    WaitEventCallsEnded();
}

bool StreamCore::OnStreamThread() const
{
    return tStreamOwner == this;
}

template <class Step>
HRESULT StreamCore::HostStepUnderControl(Step step)
{
    // A holder of the lock may be joining a stream thread.
    if (OnStreamThread())
        return E_UNEXPECTED;
    // Inside a callback that a start or restart raised on this thread: the step is already one
    // with theirs, and runs without the lock (its own checks answer for a started stream).
    if (OwnStepHere())
        return step(true);
    // The lock's holders may wait for the caller (a Stop joining a stream thread whose callback
    // waits for it through another camera).
    const WaitIntent wait(this, WaitDepth::Locks);
    if (wait.refused())
        return E_UNEXPECTED;
    ControlLock control(*this);
    return step(false);
}

HRESULT StreamCore::OpenDeviceUnlessClosed()
{
    return HostStepUnderControl([this](bool nested) {
        if (Silenced())
            return E_UNEXPECTED;
        // Inside a start or restart's own notice the device is being opened, or was closed for
        // the restart, on this thread: only one already open is had, without opening it there.
        if (nested)
            return device_.IsReady() ? S_OK : E_UNEXPECTED;
        switch (device_.Settings().MakeReady()) {
        case OpenResult::Ready:
            return S_OK;
        case OpenResult::Gone:
            // A camera no longer attached is the handle's state, as a closed one is, not a fault.
            return E_UNEXPECTED;
        case OpenResult::Failed:
            break;
        }
        // Attached and would not open: as a start answers.
        return E_FAIL;
    });
}

void StreamCore::Halt()
{
    readEnable_ = 0;
    runState_ = RunStopped;
    frameBudget_ = 0;
    SetSyncEvent(freeBufferEvent_.get());
    SetSyncEvent(frameReadyEvent_.get());
    SetSyncEvent(triggerEvent_.get());
}

bool StreamCore::Silenced() const
{
    return device_.Settings().CallbacksSilenced();
}

uint16_t StreamCore::OutputBits() const
{
    return device_.Settings().rgb48() ? 48 : 24;
}

void StreamCore::RebuildFrameLists()
{
    std::lock_guard<std::recursive_mutex> lock(frameListLock_);
    // Node 1 first on the free list, then 2, then 3.
    nodes_[2].next = nullptr;
    nodes_[1].next = &nodes_[2];
    nodes_[0].next = &nodes_[1];
    freeList_ = &nodes_[0];
    readyList_ = nullptr;
}

FrameNode *StreamCore::PopFree()
{
    std::lock_guard<std::recursive_mutex> lock(frameListLock_);
    FrameNode *node = freeList_;
    if (node != nullptr) {
        freeList_ = node->next;
        node->next = nullptr;
    }
    return node;
}

void StreamCore::PushFree(FrameNode *node)
{
    {
        std::lock_guard<std::recursive_mutex> lock(frameListLock_);
        node->next = freeList_;
        freeList_ = node;
    }
    SetSyncEvent(freeBufferEvent_.get());
}

void StreamCore::ReadyToFree()
{
    std::lock_guard<std::recursive_mutex> lock(frameListLock_);
    while (readyList_ != nullptr) {
        FrameNode *node = readyList_;
        readyList_ = node->next;
        PushFree(node);
    }
}

// A restart keeps the snapshot requests: they are the host's, not the stream's.
void StreamCore::ResetStream(bool keepSnapQueue)
{
    bool pending;
    {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        if (!keepSnapQueue)
            snapQueue_.clear();
        pending = !snapQueue_.empty();
    }
    RebuildFrameLists();
    snapPending_ = pending;
    frameBudget_ = 0;
    {
        std::lock_guard<std::mutex> lock(triggerSendLock_);
        owedFrames_ = 0;
    }
    triggerHeld_ = false;
    retakeDue_ = false;
    lastReadTime_ = 0;
    noFrameSince_ = 0;
    readRegion_ = RECT{};
    readWindow_ = RECT{};
    misfitFrames_ = 0;
    streamError_ = StreamErrorNone;
    streamEnded_ = false;
    SetSyncEvent(freeBufferEvent_.get());
    ClearAndWakeSyncEvent(frameReadyEvent_.get());
    ClearAndWakeSyncEvent(triggerEvent_.get());
    readEnable_ = 1;
}

KESTRIO_RETHROWS_FORCED_UNWIND HRESULT StreamCore::Start(DataCallback data, DataCallbackEx dataEx,
                                                         BufferProviderCallback provider, void *ctx,
                                                         EventCallback event, void *eventCtx, int startPaused)
{
    if (OnStreamThread() || OwnStepHere())
        return E_UNEXPECTED;
    // A restart under way on another thread reprograms the sensor: its bring-up ends first,
    // unless its thread waits for the caller (a callback of this camera's restart calling into
    // a camera whose callback makes this call).
    const WaitIntent wait(this, WaitDepth::Locks);
    if (wait.refused())
        return E_UNEXPECTED;
    const RestartHold restart = TakeRestartLock(false);
    ControlLock control(*this);
    // A closing camera starts nothing: its close may have begun while this start waited.
    if (started_ || Silenced())
        return E_UNEXPECTED;
    const KestrioResolution &size = model_->resolution[previewIndex_];
    // Raw frames go out as the sensor reads them; a sensor that reads another size than the
    // resolution's has no raw frame of that size to give.
    if (rawOutput_ && tables_->readSizes != nullptr) {
        const KestrioResolution &read = tables_->readSizes[previewIndex_];
        if (read.width != size.width || read.height != size.height)
            return E_INVALIDARG;
    }
    started_ = true;
    try {
        return StartLocked(data, dataEx, provider, ctx, event, eventCtx, startPaused);
    } catch (const abi::__forced_unwind &) {
        // The exposure notice's callback, on this thread, ended it: the camera is left stopped.
        StopThreads();
        throw;
    } catch (...) {
        // No memory for a step: the camera is left stopped, and Start works again.
        StopThreads();
        return E_FAIL;
    }
}

// Start's steps once the camera counts as started; under the control lock.
HRESULT StreamCore::StartLocked(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider, void *ctx,
                                 EventCallback event, void *eventCtx, int startPaused)
{
    const KestrioResolution &size = model_->resolution[previewIndex_];
    if (event != nullptr) {
        // Sized for the bit count in force; 48-bit output cannot change while started. A buffer
        // that cannot be had only means fewer images can wait; with none, no image could ever
        // reach the host, and the start fails, touching nothing, rather than stream into nothing.
        const size_t bytes = size_t{BitmapRowBytes(size.width, OutputBits())} * size.height;
        if (pull_.MakePool(bytes, kPullBufferCount) == 0) {
            WriteLog(kNoPullBuffersLine);
            started_ = false;
            return E_FAIL;
        }
    }
    streamGeneration_++;
    pauseState_ = startPaused != 0 ? PausePaused : PauseNone;
    device_.Settings().Engine().Call(ImgEngine_put_ShowAERect, ImgEngine16_put_ShowAERect, 0);
    if (startHook_.fn != nullptr)
        startHook_.fn(startHook_.ctx, event != nullptr);

    data_ = data;
    dataEx_ = dataEx;
    provider_ = provider;
    ctx_ = ctx;
    {
        std::lock_guard<std::mutex> lock(eventLock_);
        event_ = event;
        eventCtx_ = eventCtx;
    }

    ResetStream(false);
    if (!OpenSensor()) {
        WriteLog(kOpenCameraLine, "failed");
        StopThreads();
        return E_FAIL;
    }
    WriteLog(kOpenCameraLine, "ok");
    // A trigger answered S_OK from the open's notice: a board that refuses it fails the start,
    // which would otherwise stream without the image the host waits for.
    HRESULT hr = SendHeldTrigger();
    if (hr != S_OK) {
        WriteLog(kHeldTriggerLine);
        StopThreads();
        return E_FAIL;
    }
    hr = LaunchStream();
    if (hr != S_OK)
        StopThreads();
    return hr;
}

bool StreamCore::OpenSensor()
{
    // Back to false however the open ends, a notice's thread ended inside it included.
    struct Opening {
        bool &flag;
        explicit Opening(bool &f) : flag(f) { flag = true; }
        ~Opening() { flag = false; }
        Opening(const Opening &) = delete;
        Opening &operator=(const Opening &) = delete;
    } const opening(openingSensor_);
    return device_.OpenCamera(previewIndex_);
}

HRESULT StreamCore::SendHeldTrigger()
{
    if (!triggerHeld_)
        return S_OK;
    triggerHeld_ = false;
    // A trigger from this send's own notice goes to the board in the usual way, after it.
    PLHlper::HeldNotices notices(device_.Settings());
    const HRESULT result = SendTriggerCount(heldCount_);
    RaiseHeldNotices(notices);
    return result;
}

// The steps Start and RestartStream share once the sensor is open: the region of interest is
// programmed with the first frame, then the threads start.
HRESULT StreamCore::LaunchStream()
{
    const RECT roi = device_.get_DeviceRoi();
    if (!IsEmptyRect(roi)) {
        device_.MarkRoiChanged();
        device_.Settings().Engine().Call(ImgEngine_DfcSetSize, ImgEngine16_DfcSetSize, roi.right - roi.left,
                                         roi.bottom - roi.top);
    }
    runState_ = RunStreaming;
    // A close that no thread can finish halts the stream once the camera is silenced: whichever
    // of the two comes first, no stream runs on. A start or restart already past here is halted
    // by the close; one that comes after it starts nothing, and answers as a call on a closing
    // handle does: no device failed.
    if (Silenced()) {
        runState_ = RunStopped;
        return E_UNEXPECTED;
    }
    lastReadResult_ = 1;
    threadsAlive_ = true;
    {
        std::lock_guard<std::mutex> lock(threadEndLock_);
        readEnded_ = processEnded_ = false;
    }
    try {
        readAlive_ = true;
        readThread_ = std::thread(&StreamCore::ReadThread, this);
    } catch (...) {
        // No thread, or no memory for one.
        readAlive_ = false;
        runState_ = RunStopped;
        return E_FAIL;
    }
    try {
        if (data_ != nullptr || dataEx_ != nullptr || event_ != nullptr)
            processThread_ = std::thread(&StreamCore::ProcessThread, this);
    } catch (...) {
        runState_ = RunStopped;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT StreamCore::Stop()
{
    // Joining the thread we run on would never return; nor would waiting for a stream thread
    // or callback that waits, through another camera or the hot-plug thread, for this one; nor
    // waiting for the start or restart this thread is in the middle of (its notice).
    if (OnStreamThread() || OwnStepHere())
        return E_UNEXPECTED;
    const WaitIntent wait(this, WaitDepth::Callers);
    if (wait.refused())
        return E_UNEXPECTED;
    // Ends a still's read or a region hand-over now, so that the control lock comes free.
    readEnable_ = 0;
    {
        // The count and the flag below come back on every path, an exception's too: a Stop made
        // again afterwards (a close's) must find no stop waiting and the stream not ending.
        const StopWaiting waiting(*this);
        // A restart under way finishes first; the stream it started is then stopped here. The
        // event callback may be waited for only without it: a callback may restart.
        const RestartHold restart = TakeRestartLock(false);
        readEnable_ = 0;
        // Nothing restarts the stream before it ends now: a still's switch under way stops
        // between two writes and the board is not switched back.
        const StreamEndingMark ending(streamEnding_);
        ControlLock control(*this);
        StopThreads();
    }
    WaitEventCallsEnded();
    return S_OK;
}

// Asked: a setter that keeps restarting the stream begins no new restart while a Stop waits.
StreamCore::StopWaiting::StopWaiting(StreamCore &core) : core_(core)
{
    std::lock_guard<std::mutex> lock(core_.stopWaitLock_);
    core_.stopsWaiting_++;
}

StreamCore::StopWaiting::~StopWaiting()
{
    {
        std::lock_guard<std::mutex> lock(core_.stopWaitLock_);
        core_.stopsWaiting_--;
    }
    core_.stopsDone_.notify_all();
}

HRESULT StreamCore::StopStream()
{
    if (OnStreamThread() || OwnStepHere())
        return E_UNEXPECTED;
    {
        // From here a trigger from a stream thread would be dropped with the stream's frames.
        std::lock_guard<std::mutex> lock(triggerLock_);
        restarter_ = std::this_thread::get_id();
    }
    readEnable_ = 0;
    ControlLock control(*this);
    EndThreads();
    restartGeneration_ = streamGeneration_;
    return S_OK;
}

RestartHold StreamCore::HoldForRestart()
{
    // Stop holds it while joining the stream threads: one of them waiting for it would never
    // be joined.
    if (OnStreamThread())
        return RestartHold();
    WaitIntent wait(this, WaitDepth::Threads);
    if (wait.refused())
        return RestartHold(nullptr, std::move(wait));
    return TakeRestartLock(true, std::move(wait));
}

RestartHold StreamCore::TakeRestartLock(bool yieldToStop, WaitIntent wait)
{
    const std::thread::id self = std::this_thread::get_id();
    if (restartOwner_.load() == self) {
        // Held further up this thread: waiting for a Stop that waits for it would never end.
        restartDepth_++;
        return RestartHold(this, std::move(wait));
    }
    for (;;) {
        if (yieldToStop) {
            std::unique_lock<std::mutex> lock(stopWaitLock_);
            const uint64_t triggersBefore = triggersAsked_;
            stopsDone_.wait(lock, [&] {
                return stopsWaiting_ == 0 && triggersServed_ >= triggersBefore;
            });
        }
        restartLock_.lock();
        // A Stop that asked in between goes first as well.
        if (!yieldToStop || !StopAsked())
            break;
        restartLock_.unlock();
    }
    restartOwner_ = self;
    restartDepth_ = 1;
    // Whoever waits for this lock waits for this thread.
    JoinWaitGraph(this, WaitRole::Holder);
    return RestartHold(this, std::move(wait));
}

RestartHold StreamCore::TakeRestartLockInTurn(WaitIntent wait)
{
    if (wait.refused())
        return RestartHold(nullptr, std::move(wait));
    {
        std::lock_guard<std::mutex> lock(stopWaitLock_);
        triggersAsked_++;
    }
    // Served once the lock is had, after the hold below is made.
    struct Served {
        StreamCore *core;
        ~Served()
        {
            {
                std::lock_guard<std::mutex> lock(core->stopWaitLock_);
                core->triggersServed_++;
            }
            core->stopsDone_.notify_all();
        }
    } served{this};
    return TakeRestartLock(false, std::move(wait));
}

void StreamCore::ReleaseRestartLock()
{
    if (--restartDepth_ != 0)
        return;
    // A setter that left between its StopStream and RestartStream (its thread ended in a notice).
    EndRestartHere();
    restartOwner_ = std::thread::id();
    LeaveWaitGraph(this, WaitRole::Holder);
    restartLock_.unlock();
}

bool StreamCore::StopAsked()
{
    std::lock_guard<std::mutex> lock(stopWaitLock_);
    return stopsWaiting_ != 0;
}

RestartHold::~RestartHold()
{
    if (core_ != nullptr)
        core_->ReleaseRestartLock();
}

void StreamCore::EndRestartHere()
{
    std::thread::id self = std::this_thread::get_id();
    restarter_.compare_exchange_strong(self, std::thread::id());
}

HRESULT StreamCore::RestartStream(bool reopen)
{
    // From here the restart is a start under the control lock: its reopen's notice answers as a
    // start's does.
    EndRestartHere();
    if (OnStreamThread() || ControlHeldHere())
        return E_UNEXPECTED;
    ControlLock control(*this);
    // The host stopped the stream meanwhile: it stays stopped (and one it started again runs
    // as that Start made it).
    if (!started_ || streamGeneration_ != restartGeneration_)
        return S_OK;
    // Starting threads over joinable ones would end the process.
    if (threadsAlive_)
        EndThreads();
    // A close has silenced the camera meanwhile: nothing is reopened, and the restart answers as
    // a call on a closing handle does, without telling the host of a lost stream.
    if (Silenced()) {
        EndFailedRestart(control);
        return E_UNEXPECTED;
    }
    ResetStream(true);
    HRESULT hr = S_OK;
    if (reopen) {
        const bool opened = OpenSensor();
        WriteLog(kOpenCameraLine, opened ? "ok" : "failed");
        if (!opened)
            hr = E_FAIL;
        else if (SendHeldTrigger() != S_OK) {
            WriteLog(kHeldTriggerLine);
            hr = E_FAIL;
        }
    }
    if (hr == S_OK)
        hr = LaunchStream();
    if (hr != S_OK)
        EndFailedRestart(control);
    return hr;
}

void StreamCore::FailRestart()
{
    EndRestartHere();
    if (OnStreamThread() || ControlHeldHere())
        return;
    ControlLock control(*this);
    if (started_ && streamGeneration_ == restartGeneration_)
        EndFailedRestart(control);
}

// A started camera without threads would refuse Start until the host thought to Stop: the
// stream that could not come back ends as Stop ends it, and its host hears of it as of a stream
// lost to a read error. The callbacks are called without the control lock (they may Start or
// Stop); the restart lock the setter holds keeps other threads' Stop waiting until they return.
void StreamCore::EndFailedRestart(ControlLock &control)
{
    const DataCallback data = data_;
    const DataCallbackEx dataEx = dataEx_;
    void *const ctx = ctx_;
    EventCallback event;
    void *eventCtx;
    {
        std::lock_guard<std::mutex> lock(eventLock_);
        event = event_;
        eventCtx = eventCtx_;
    }
    if (streamError_ == StreamErrorNone)
        streamError_ = StreamErrorRead;
    StopThreads();
    control.unlock();
    if (Silenced())
        return;
    if (data != nullptr)
        data(nullptr, nullptr, 0, ctx);
    if (dataEx != nullptr)
        dataEx(nullptr, nullptr, 0, nullptr, nullptr, 0, 0, ctx);
    if (event != nullptr)
        event(EventError, eventCtx);
}

// Stop's first steps, which a restart shares: the threads end, the frames and the queued
// images go back, queued stills are dropped. Device, buffers and snapshot requests stay.
void StreamCore::EndThreads()
{
    runState_ = RunStopped;
    frameBudget_ = 0;
    readEnable_ = 0;
    SetSyncEvent(freeBufferEvent_.get());
    SetSyncEvent(frameReadyEvent_.get());
    SetSyncEvent(triggerEvent_.get());
    JoinStreamThreads();
    threadsAlive_ = false;
    RebuildFrameLists();
    // Needs no memory: each image's block carries its own link.
    pull_.ThreadsEnded();
}

// Whichever thread ends first is joined first, not the two in a fixed order: where a callback
// on one called exit(), that thread never returns, and a join of it first would leave the other,
// ended, unjoined for the rest of the process (a thread leak at exit). The test that guards this
// fails only under ThreadSanitizer: the plain build passes with either order.
void StreamCore::JoinStreamThreads()
{
    std::unique_lock<std::mutex> lock(threadEndLock_);
    for (;;) {
        const bool readDue = readThread_.joinable();
        const bool processDue = processThread_.joinable();
        if (!readDue && !processDue)
            return;
        threadEnded_.wait(lock, [&] { return (readDue && readEnded_) || (processDue && processEnded_); });
        std::thread &ended = readDue && readEnded_ ? readThread_ : processThread_;
        lock.unlock();
        ended.join();
        lock.lock();
    }
}

StreamCore::EndMark::~EndMark()
{
    std::lock_guard<std::mutex> lock(core->threadEndLock_);
    ended = true;
    core->threadEnded_.notify_all();
}

// Everything Stop does once the caller holds the control lock.
void StreamCore::StopThreads()
{
    EndThreads();
    if (started_)
        device_.StopCamera();
    previewBuffer_ = FrameBytes();
    stillBuffer_ = FrameBytes();
    pull_.FreeAll();
    {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        snapQueue_.clear();
    }
    snapPending_ = false;
    ForgetCallbacks();
    started_ = false;
    streamGeneration_++;
}

void StreamCore::ForgetCallbacks()
{
    std::unique_lock<std::mutex> lock(eventLock_);
    data_ = nullptr;
    dataEx_ = nullptr;
    provider_ = nullptr;
    ctx_ = nullptr;
    event_ = nullptr;
    eventCtx_ = nullptr;
}

void StreamCore::WaitEventCallsEnded()
{
    std::unique_lock<std::mutex> lock(eventLock_);
    // Stop may be called from inside the event callback: those calls are the caller's own.
    const unsigned own = tRaisingCore == this ? tRaisingDepth : 0;
    eventIdle_.wait(lock, [&] { return eventCalls_ <= own; });
}

bool StreamCore::SoftwareTriggered()
{
    return (model_->flags & (ModelFlagTriggerSoftware | ModelFlagTriggerExternal)) == 0 &&
           device_.TriggerMode() != 0;
}

void StreamCore::RaiseHwEvent(int code)
{
    HwEventCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(hwEventLock_);
        fn = hwEvent_;
        ctx = hwEventCtx_;
    }
    if (fn != nullptr && !Silenced())
        fn(ctx, code);
}

KESTRIO_RETHROWS_FORCED_UNWIND void StreamCore::ReadThread()
{
    const EndMark end{this, readEnded_};
    tStreamOwner = this;
    pthread_setname_np(pthread_self(), kReadThreadName);
    const WaitMembership member(this, WaitRole::Thread);
    try {
        // Unless the stream stopped before this thread ran. A still asked for at once may have
        // asked the thread to park already: the board must be streaming before the still's
        // switch all the same, or the still's read waits for a board told nothing.
        if (runState_ != RunStopped) {
            device_.SetDeviceState(3);
            device_.OnStreamStarted();
        }
        while (ReadOnce()) {
        }
    } catch (const abi::__forced_unwind &) {
        // A callback that ended its thread (pthread_exit): the thread must unwind to its end.
        readAlive_ = false;
        throw;
    } catch (...) {
        // No memory for a step of a frame (an engine context swapped at a frame boundary, say):
        // the stream ends as a failed read ends it, never the process.
        WriteLog(kStreamThreadFailedLine, "read");
        streamError_ = StreamErrorRead;
        lastReadResult_ = FrameReadError;
        SetSyncEvent(frameReadyEvent_.get());
    }
    readAlive_ = false;
}

// One iteration of the read loop; false ends the thread.
bool StreamCore::ReadOnce()
{
    if (runState_ == RunStopped)
        return false;
    int expected = RunStillRequested;
    if (runState_.compare_exchange_strong(expected, RunParked)) {
        SleepUnlessStopped(runState_);
        return true;
    }
    expected = PauseResumed;
    if (pauseState_.compare_exchange_strong(expected, PauseNone)) {
        // A pause is no missing frame: measure from zero again.
        lastReadTime_ = 0;
        noFrameSince_ = 0;
        return true;
    }
    if (pauseState_ == PausePaused || runState_ == RunParked) {
        SleepUnlessStopped(runState_);
        return true;
    }

    bool unitTaken = false;
    if (SoftwareTriggered()) {
        unitTaken = true;
        if (frameBudget_.fetch_sub(1) - 1 < 0) {
            // Nothing touches the device during this wait: a still may go ahead meanwhile.
            awaitingTrigger_ = true;
            WaitSyncEvent(triggerEvent_.get());
            awaitingTrigger_ = false;
            return true;
        }
    }
    FrameNode *node = PopFree();
    if (node == nullptr) {
        // A trigger is not used up while every node is busy.
        if (unitTaken)
            frameBudget_.fetch_add(1);
        WaitSyncEvent(freeBufferEvent_.get());
        return true;
    }
    node->highBitDepth = 0;
    node->hasRegion = 0;
    node->hasWindow = 0;
    const uint32_t t = clock_();
    device_.OnFrame();

    // The device keeps the rectangles; without a change it reports the ones in force. A region's
    // hand-over begun before the take has its region in this pass.
    const uint64_t handOversBefore = roiHandOversBegun_.load();
    device_.TakeRoiChange(&readRegion_, &readWindow_, false);
    {
        std::lock_guard<std::mutex> lock(roiHandOverLock_);
        handOversTaken_ = handOversBefore;
        // The pass the hand-overs under way wait for has begun: its read waits for its frame
        // again at once, rather than end as the flag is still down, perhaps with the frame asked
        // for again in it. Not where a later hand-over dropped the flag after the take.
        if (roiHandOvers_ != 0 && handOversBefore == roiHandOversBegun_.load() && runState_ == RunStreaming)
            readEnable_ = 1;
    }
    if (retakeDue_) {
        retakeDue_ = false;
        RetakeTriggeredFrames();
    }
    unsigned width = 0, height = 0;
    device_.Settings().OpenFrameSize(&width, &height);
    node->highBitDepth = TakeBitDepth();
    RECT engineRect{};
    uint64_t readBytes = uint64_t{width} * height;
    if (!IsEmptyRect(readRegion_)) {
        node->hasRegion = 1;
        node->region = readRegion_;
        node->window = readWindow_;
        if (!IsEmptyRect(readWindow_)) {
            node->hasWindow = 1;
            // The window seen bottom-up, as the engine counts rows.
            const int32_t h = static_cast<int32_t>(height);
            engineRect = {readWindow_.left, h - readWindow_.bottom, readWindow_.right, h - readWindow_.top};
            readBytes = RectArea(readWindow_);
        }
    }
    if (node->highBitDepth != 0)
        readBytes *= 2;
    int result;
    // A frame larger than the node would overrun it: refuse it like a failed read.
    if (readBytes > frameBytes_ || readBytes == 0)
        result = FrameReadError;
    else if (node->hasWindow)
        result = device_.GrabWindow(node->data.data(), node->data.size(), width, height, &node->window, readEnable_,
                                        true);
    else
        result = device_.GrabFrame(node->data.data(), node->data.size(), width, height, readEnable_, true);

    if (result > 0 && node->highBitDepth != 0) {
        MaskSamples(node->data.data(), static_cast<size_t>(readBytes / 2));
        PLHlper::EngineRef engine = device_.Settings().Engine();
        if (engine.get16() != nullptr) {
            const RECT *rect = node->hasWindow ? &engineRect : nullptr;
            int count = 0;
            const TDeadpos *defects = device_.Settings().ActiveDefectTable(&count);
            if (count > 0 && defects != nullptr)
                ImgEngine16_FixDefectPixels(engine.get16(), count, defects, static_cast<int>(width),
                                            static_cast<int>(height), node->data.data(), rect);
            if (device_.TriggerMode() == 0)
                ImgEngine16_UpdateAutoExpo(engine.get16(), node->data.data(), rect);
        }
    } else if (result > 0) {
        if (PLHlper::EngineRef engine = device_.Settings().Engine()) {
            const RECT *rect = node->hasWindow ? &engineRect : nullptr;
            int count = 0;
            const TDeadpos *defects = device_.Settings().ActiveDefectTable(&count);
            if (count > 0 && defects != nullptr)
                ImgEngine_FixDefectPixels(engine.get(), count, defects, static_cast<int>(width),
                                          static_cast<int>(height), node->data.data(), rect);
            if (device_.TriggerMode() == 0)
                ImgEngine_UpdateAutoExpo(engine.get(), node->data.data(), rect);
        }
    }
    // Automatic exposure's step reaches the sensor outside the engine reference.
    if (result > 0)
        device_.Settings().WriteAutoExpoStep();

    auto endStream = [this](int r) {
        lastReadResult_ = r;
        SetSyncEvent(frameReadyEvent_.get());
        return false;
    };
    if (result > 0 && device_.TriggerMode() != 0) {
        TriggeredFrameCame();
        // Where the library cuts the region out of whole frames, a region changed while the frame
        // was awaited did not end the read (WaitRoiTaken): the frame takes the region in force
        // now that it has come, as a read begun after the change would have. The next pass reads
        // with it too.
        if (node->hasWindow == 0 && (model_->flags & ModelFlagHwRoi) == 0 &&
            device_.TakeRoiChange(&readRegion_, &readWindow_, false) && IsEmptyRect(readWindow_)) {
            node->hasRegion = IsEmptyRect(readRegion_) ? 0 : 1;
            node->region = readRegion_;
            node->window = RECT{};
        }
    }
    if (result > 0) {
        // Every stream error ends the stream; a frame this thread was still reading when the
        // process thread failed the stream must not clear it (the host may be asking for it).
        lastReadTime_ = t;
        noFrameSince_ = t;
        {
            std::lock_guard<std::recursive_mutex> lock(frameListLock_);
            FrameNode **tail = &readyList_;
            while (*tail != nullptr)
                tail = &(*tail)->next;
            node->next = nullptr;
            *tail = node;
        }
        SetSyncEvent(frameReadyEvent_.get());
        return true;
    }
    switch (result) {
    case FrameReadTimeout:
        lastReadTime_ = t;
        if (noFrameSince_ == 0)
            noFrameSince_ = t;
        if (frameTimeout_ && device_.TriggerMode() == 0 &&
            lastReadTime_ - noFrameSince_ > NoFrameLimitMs(device_.Settings().expoRange()[1])) {
            streamError_ = StreamErrorNoFrame;
            return endStream(FrameReadError);
        }
        break;
    case FrameReadError:
        streamError_ = StreamErrorRead;
        return endStream(result);
    case FrameReadRestart:
        lastReadResult_ = 0;
        break;
    case FrameReadDeviceGone:
        streamError_ = StreamErrorDeviceGone;
        return endStream(result);
    case FrameReadHwEvent:
        PushFree(node);
        if (unitTaken)
            frameBudget_.fetch_add(1);
        RaiseHwEvent(FrameReadHwEvent);
        return true;
    default:
        return endStream(result);
    }
    PushFree(node);
    if (unitTaken)
        frameBudget_.fetch_add(1);
    // A region's hand-over ended the read: a frame the board owed may have been cut short, or will
    // come at the old window. The next pass asks the board for it again, once the new window is in.
    if (result == FrameReadTimeout && BoardCountsTriggers()) {
        std::lock_guard<std::mutex> lock(roiHandOverLock_);
        if (roiHandOvers_ != 0 && handOverRetaken_ != roiHandOversBegun_.load()) {
            handOverRetaken_ = roiHandOversBegun_.load();
            retakeDue_ = true;
        }
    }
    // With the flag down a read returns at once: wait for the hand-over or Stop without spinning.
    if (result == FrameReadTimeout && readEnable_ == 0)
        SleepMs(kFlagDownPauseMs);
    return true;
}

KESTRIO_RETHROWS_FORCED_UNWIND void StreamCore::ProcessThread()
{
    const EndMark end{this, processEnded_};
    tStreamOwner = this;
    pthread_setname_np(pthread_self(), kProcessThreadName);
    const WaitMembership member(this, WaitRole::Thread);
    try {
        bool wait = false;
        while (ProcessOnce(&wait)) {
            if (wait)
                WaitSyncEvent(frameReadyEvent_.get());
        }
    } catch (const abi::__forced_unwind &) {
        // A callback that ended its thread (pthread_exit): the thread must unwind to its end.
        throw;
    } catch (...) {
        // A frame or still that could not be made for want of memory is dropped where it is made;
        // what fails beyond that ends the stream as a failed read does, with its report.
        WriteLog(kStreamThreadFailedLine, "process");
        try {
            FailStream(FrameReadError);
        } catch (const abi::__forced_unwind &) {
            throw;
        } catch (...) {
            // A host callback that throws: the stream has ended all the same.
        }
    }
}

// A still at another resolution waits at the front of the queue; it needs no frame.
bool StreamCore::StillQueued()
{
    if (!snapPending_)
        return false;
    std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
    return !snapQueue_.empty() && snapQueue_.front() != previewIndex_;
}

// One iteration of the process loop; false ends the thread. *wait tells whether there is
// nothing to do until the read thread signals: two queued frames never wait on one signal,
// nor does a still that needs no frame.
bool StreamCore::ProcessOnce(bool *wait)
{
    *wait = true;
    if (runState_ == RunStopped)
        return false;
    if (lastReadResult_ < 0) {
        ReportStreamEnd();
        return false;
    }

    // The request stays at the front of the queue until it is served: only this thread takes
    // requests off, and Stop and the restarts empty the queue only once this thread has ended.
    unsigned snapIndex = 0;
    const auto snapAsked = [&] {
        if (!snapPending_)
            return false;
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        if (snapQueue_.empty())
            return false;
        snapIndex = snapQueue_.front();
        return true;
    };
    const bool still = snapAsked() && snapIndex != previewIndex_;

    bool snapServed = false;
    if (pauseState_ == PausePaused || still) {
        ReadyToFree();
        if (still) {
            snapServed = StillAtResolution(snapIndex);
            if (!snapServed)
                WaitForStopUnderWay();
        }
    } else {
        FrameNode *node = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(frameListLock_);
            if (realTime_ && device_.TriggerMode() == 0) {
                // Only the newest frame counts; the older ones go back to the reader.
                while (readyList_ != nullptr && readyList_->next != nullptr) {
                    FrameNode *old = readyList_;
                    readyList_ = old->next;
                    PushFree(old);
                }
            }
            node = readyList_;
            if (node != nullptr) {
                readyList_ = node->next;
                node->next = nullptr;
            }
        }
        if (node != nullptr) {
            // Looked at once the frame is taken: a request made before then, since this pass began
            // too, is served by this frame rather than by the next, which may never come (a
            // trigger's only frame).
            const bool snapTaken = snapAsked() && snapIndex == previewIndex_;
            // A still asked for after a region change shows the new region: a frame read before
            // the change goes out as a preview image and the still waits for the next frame.
            const RECT nodeRegion = node->hasRegion != 0 ? node->region : RECT{};
            const RECT region = device_.get_DeviceRoi();
            const bool regionInForce = nodeRegion.left == region.left && nodeRegion.top == region.top &&
                                       nodeRegion.right == region.right && nodeRegion.bottom == region.bottom;
            const bool snapHere = snapTaken && regionInForce;
            // A dropped frame carries no still: the request waits for the next frame.
            snapServed = DeliverPreview(node, snapHere);
            PushFree(node);
        }
    }

    if (snapServed)
        PopSnapRequest();
    {
        std::lock_guard<std::recursive_mutex> lock(frameListLock_);
        *wait = readyList_ == nullptr;
    }
    if (*wait && StillQueued())
        *wait = false;
    return true;
}

int StreamCore::DepthShown()
{
    PLHlper &holder = device_.Settings();
    if (holder.highBitDepth() == 0 || !(rawOutput_ || holder.rgb48()))
        return kAnyDepth;
    return holder.HighBitDepthRequested() ? 1 : 0;
}

// A Stop or restart under way drops the read flag, then waits for the control lock and ends this
// thread: retrying the still meanwhile would only take the lock from it, over and over.
void StreamCore::WaitForStopUnderWay()
{
    while (readEnable_ == 0 && runState_ != RunStopped)
        SleepMs(kParkedSliceMs);
}

void StreamCore::ReportStreamEnd()
{
    const int result = lastReadResult_;
    // Before the report: a snapshot or trigger asked for from it, or after it, would never be
    // served.
    streamEnded_ = true;
    if (Silenced())
        return;
    if (data_ != nullptr)
        data_(nullptr, nullptr, 0, ctx_);
    if (dataEx_ != nullptr)
        dataEx_(nullptr, nullptr, 0, nullptr, nullptr, 0, 0, ctx_);
    if (event_ != nullptr)
        event_(result == FrameReadDeviceGone ? EventDisconnected : EventError, eventCtx_);
}

void WidenTo48(uint8_t *image, unsigned width, unsigned height)
{
    // In place from the end: every 16-bit value lands at or after the byte it comes from.
    const size_t in = BitmapRowBytes(width, 24), out = BitmapRowBytes(width, 48), values = size_t{width} * 3;
    for (size_t y = height; y-- > 0;) {
        uint8_t *row = image + y * out;
        const uint8_t *from = image + y * in;
        std::memset(row + 2 * values, 0, out - 2 * values);
        for (size_t i = values; i-- > 0;) {
            const uint16_t value = from[i];
            std::memcpy(row + 2 * i, &value, 2);
        }
    }
}

uint8_t StreamCore::TakeBitDepth()
{
    PLHlper &holder = device_.Settings();
    if (holder.highBitDepth() == 0)
        return 0;
    // Between two frames: the context of the kind the option asks for, and the sensor
    // re-programmed for it before the next read. Where the new context cannot be had, the frames
    // go on at the old depth with the old one and the next frame tries again: the sensor is
    // re-programmed only once the context is made. The look here is only a cheap first one: the
    // swap reads the option again under its lock, so a set that comes in between is not undone.
    if (holder.HighBitDepthRequested() != holder.HighBitDepthContext()) {
        device_.BitDepthSwapDue();
        if (holder.SwitchEngineBitDepth())
            device_.PutHighBitDepth(holder.HighBitDepthContext() ? 1 : 0);
    }
    return holder.HighBitDepthContext() ? 1 : 0;
}

void StreamCore::MaskSamples(uint8_t *data, size_t samples) const
{
    // Two-byte little-endian samples: bits past the model's depth never reach a table lookup.
    const unsigned depth = device_.Settings().highBitDepth();
    if (depth == 0 || depth >= 16)
        return;
    const uint8_t highMask = static_cast<uint8_t>((1u << (depth - 8)) - 1);
    for (size_t i = 0; i < samples; i++)
        data[2 * i + 1] &= highMask;
}

size_t StreamCore::RawSampleBytes(uint8_t highBitDepth) const
{
    return highBitDepth != 0 || tables_->packed422 ? 2 : 1;
}

unsigned StreamCore::FourCC(int x, int y)
{
    if (tables_->packed422)
        return kFourCCYuyv;
    if ((model_->flags & ModelFlagMono) != 0)
        return kMonoFourCC;
    uint32_t order = 0;
    {
        PLHlper::EngineRef engine = device_.Settings().Engine();
        if (engine)
            ImgEngine_get_BayerPattern(engine.get(), &order);
        else
            ImgEngine16_get_BayerPattern(engine.get16(), &order);
    }
    return BayerFourCC(engine::RemapBayerPattern(static_cast<int>(order), x, y));
}

bool StreamCore::EngineFitsPreview(const KestrioResolution &size)
{
    PLHlper::EngineRef engine = device_.Settings().Engine();
    if (engine.get16() != nullptr)
        return ImgEngine16_get_RawWidth(engine.get16()) == static_cast<int>(size.width) &&
               ImgEngine16_get_RawHeight(engine.get16()) == static_cast<int>(size.height);
    return !engine || (ImgEngine_get_RawWidth(engine.get()) == static_cast<int>(size.width) &&
                       ImgEngine_get_RawHeight(engine.get()) == static_cast<int>(size.height));
}

// Frames woven from two interline fields become the mosaic the engine and the host take: the
// whole stored frame, before a region is cut from it. The read thread's defect repair and
// automatic exposure have seen the woven frame.
void StreamCore::ConvertInterline(FrameNode *node)
{
    if (device_.Settings().rawKind() != kRawKindInterline || node->highBitDepth != 0 || node->hasWindow != 0)
        return;
    const KestrioResolution &size = model_->resolution[previewIndex_];
    const size_t bytes = size_t{size.width} * size.height;
    uint8_t *converted = device_.InterlineBuffer(bytes);
    if (converted == nullptr || bytes > node->data.size())
        return;
    engine::InterpolateInterlineRaw8(node->data.data(), converted, static_cast<int>(size.width),
                                     static_cast<int>(size.height));
    std::memcpy(node->data.data(), converted, bytes);
}

bool StreamCore::DeliverPreview(FrameNode *node, bool isSnap)
{
    const KestrioResolution &size = model_->resolution[previewIndex_];
    const int32_t previewHeight = static_cast<int32_t>(size.height);
    const bool raw = rawOutput_;
    const bool push = data_ != nullptr || dataEx_ != nullptr;
    const size_t sampleBytes = RawSampleBytes(node->highBitDepth);

    // The delivered area: the whole preview, or the region inside the frame the window read.
    unsigned width = size.width, height = size.height;
    int frameWidth = static_cast<int>(size.width), frameHeight = static_cast<int>(size.height);
    int areaX = 0, areaY = 0;
    bool cut = false;
    RECT engineRect{};
    const RECT *roi = nullptr;
    if (node->hasRegion != 0) {
        const RECT &region = node->region;
        RECT window = node->window;
        if (IsEmptyRect(window))
            window = {0, 0, frameWidth, frameHeight};
        frameWidth = window.right - window.left;
        frameHeight = window.bottom - window.top;
        areaX = region.left - window.left;
        areaY = region.top - window.top;
        const int areaWidth = region.right - region.left, areaHeight = region.bottom - region.top;
        // A driver window that does not hold the region, or a frame the node cannot hold,
        // would read outside the frame: the frame is dropped.
        if (areaWidth <= 0 || areaHeight <= 0 || areaX < 0 || areaY < 0 || areaX + areaWidth > frameWidth ||
            areaY + areaHeight > frameHeight || RectArea(window) * sampleBytes > node->data.size()) {
            // A geometry that drops every frame would leave the host waiting in silence.
            if (++misfitFrames_ >= kMisfitFrameLimit)
                FailStream(FrameReadError);
            return false;
        }
        width = static_cast<unsigned>(areaWidth);
        height = static_cast<unsigned>(areaHeight);
        cut = areaX != 0 || areaY != 0 || areaWidth != frameWidth || areaHeight != frameHeight;
        engineRect = {region.left, previewHeight - region.bottom, region.right, previewHeight - region.top};
        roi = &engineRect;
    }
    misfitFrames_ = 0;
    const uint16_t bits = OutputBits();
    if (!raw && !EngineFitsPreview(size)) {
        // The engine writes an image of its own size: one made for another resolution would
        // overrun the destination. That is the driver's fault; the stream ends with a report.
        FailStream(FrameReadError);
        return false;
    }
    uint8_t *destination = nullptr;
    void *rawCopy = nullptr;
    void *userValue = nullptr;
    // Back to the pool on every way out, unless queued.
    PullQueues::Lease pooled;
    // A closing camera delivers nothing more.
    if (Silenced())
        return false;
    // In pull mode the image is queued and later freed by the library, so it must be one of the
    // library's pool buffers, never a host-provided one.
    if (provider_ != nullptr && push) {
        void *image = nullptr;
        provider_(0, &image, &rawCopy, &userValue, ctx_);
        destination = static_cast<uint8_t *>(image);
    } else if (push) {
        // Room for raw samples widened at the hand-over too: three bytes a pixel or more.
        const size_t bytes = size_t{BitmapRowBytes(size.width, bits)} * size.height;
        if (previewBuffer_.size() < bytes) {
            try {
                previewBuffer_.allocate(bytes);
            } catch (const std::bad_alloc &) {
                streamError_ = StreamErrorRead;
                lastReadResult_ = FrameReadError;
                return false;
            }
        }
        destination = previewBuffer_.data();
    } else {
        const size_t bytes = raw ? size_t{width} * height * sampleBytes : size_t{BitmapRowBytes(width, bits)} * height;
        pooled = pull_.TakeFree(bytes);
        if (pooled)
            destination = pooled.data();
        // A snapshot is copied to the still queue anyway: with every pool buffer waiting for
        // the host it goes through the own still buffer rather than being lost.
        if (destination == nullptr && isSnap) {
            const size_t bytes = std::max(size_t{BitmapRowBytes(size.width, bits)} * size.height,
                                          size_t{size.width} * size.height * sampleBytes);
            try {
                if (stillBuffer_.size() < bytes)
                    stillBuffer_.allocate(bytes);
                destination = stillBuffer_.data();
            } catch (const std::bad_alloc &) {
                destination = nullptr;
            }
        }
    }
    if (destination == nullptr)
        return false;  // no buffer: the frame is dropped
    ConvertInterline(node);

    BITMAPINFOHEADER header;
    // The sample width the image is made at: the raw frame's as read, else the context's that
    // processed it. It goes out at the one in force when it is handed over or pulled.
    uint8_t imageDepth = node->highBitDepth;
    const unsigned fourcc = FourCC(node->hasRegion != 0 ? node->region.left : 0,
                                   node->hasRegion != 0 ? node->region.top : 0);
    if (raw) {
        // Packed 4:2:2 pixels and high-bit-depth samples take two bytes each.
        const uint16_t rawBits = sampleBytes == 2 ? 16 : 8;
        header = MakeHeader(width, height, rawBits, fourcc, width * height * static_cast<uint32_t>(sampleBytes));
        if (cut)
            engine::CopyRoi(node->data.data(), destination, frameWidth, frameHeight, static_cast<int>(width),
                            static_cast<int>(height), areaX, areaY, sampleBytes == 2);
        else
            std::memcpy(destination, node->data.data(), size_t{width} * height * sampleBytes);
    } else {
        header = MakeHeader(width, height, bits, 0, BitmapRowBytes(width, bits) * height);
        if (cut)
            engine::CropRoiInPlace(node->data.data(), frameWidth, frameHeight, static_cast<int>(width),
                                   static_cast<int>(height), areaX, areaY, sampleBytes == 2);
        RawCallback rawFn;
        void *rawCtx;
        {
            std::lock_guard<std::mutex> lock(rawCallbackLock_);
            rawFn = raw_;
            rawCtx = rawCtx_;
        }
        if (rawFn != nullptr && !Silenced())
            rawFn(node->data.data(), roi, node->highBitDepth, rawCtx);
        if (rawCopy != nullptr)
            std::memcpy(rawCopy, node->data.data(), size_t{width} * height * sampleBytes);
        if (!ProcessPreview(node, width, height, roi, bits, destination, &imageDepth))
            return false;
    }

    if (push) {
        // A snapshot dropped at its hand-over stays asked for: the next frame serves it.
        const bool handed = HandOver(
            {destination, header, isSnap ? 1 : 0, rawCopy, userValue, imageDepth, node->highBitDepth, fourcc},
            previewBuffer_);
        return isSnap && handed;
    }
    if (Silenced())
        return false;
    if (isSnap) {
        // The still is a copy; the pool buffer goes back before the host hears of it.
        const bool queued = QueueStill(destination, width, height, imageDepth);
        pooled.reset();
        if (!queued)
            return false;
        if (!Silenced())
            event_(EventStillImage, eventCtx_);
    } else if (pooled) {
        pull_.QueueImage(std::move(pooled), width, height, imageDepth);
        if (!Silenced())
            event_(EventImage, eventCtx_);
    }
    return isSnap;
}

bool StreamCore::HandOver(PushImage pushed, FrameBytes &ownBuffer)
{
    device_.HandOverDue();
    uint8_t handedDepth = pushed.depth;
    {
        // The depth is read and the image taken to it in one step against the depth's setter:
        // either the set comes first and this image has the new depth, or this image goes out at
        // the depth before, the last to. Nothing here waits for a host callback.
        std::lock_guard<std::mutex> lock(handOverLock_);
        const int shown = DepthShown();
        if (shown != kAnyDepth && shown != pushed.depth) {
            const unsigned width = static_cast<unsigned>(pushed.header.biWidth);
            const unsigned height = static_cast<unsigned>(pushed.header.biHeight);
            if (rawOutput_) {
                const size_t samples = size_t{width} * height;
                const bool widen = shown != 0;
                // The host sized its buffer before the depth was known: wider samples go out in
                // the library's own buffer, converted in place where the image is there with room.
                if (widen && (pushed.image != ownBuffer.data() || ownBuffer.size() < samples * 2)) {
                    FrameBytes wider;
                    try {
                        wider.allocate(samples * 2);
                    } catch (const std::bad_alloc &) {
                        return false;  // dropped, as a frame without a buffer is
                    }
                    ConvertSamples(pushed.image, wider.data(), samples, true);
                    ownBuffer = std::move(wider);
                    pushed.image = ownBuffer.data();
                } else {
                    ConvertSamples(pushed.image, pushed.image, samples, widen);
                }
                pushed.header.biBitCount = widen ? 16 : 8;
                pushed.header.biSizeImage = static_cast<uint32_t>(samples * (widen ? 2 : 1));
            } else {
                ConvertValues48(pushed.image, width, height, shown != 0);
            }
            handedDepth = static_cast<uint8_t>(shown);
        }
    }
    device_.HandOverCalling();
    if (Silenced())
        return true;
    if (data_ != nullptr)
        data_(pushed.image, &pushed.header, pushed.isSnap, ctx_);
    if (dataEx_ != nullptr)
        dataEx_(pushed.image, &pushed.header, pushed.isSnap, pushed.rawCopy, pushed.userValue,
                rawOutput_ ? handedDepth : pushed.frameDepth, pushed.fourcc, ctx_);
    return true;
}

// Waits for nothing but the library's own work on the locks it takes (a hand-over's conversion,
// the read thread's swap of the engine context for a depth set before): never for another thread
// to run on, which a caller of higher priority would starve, nor for a host callback.
void StreamCore::SetShownDepth(void (*set)(void *ctx), void *ctx)
{
    std::lock_guard<std::mutex> lock(handOverLock_);
    set(ctx);
}

// Under one reference to the context from the check of its kind to the image: the read thread's
// swap of the context waits for it.
bool StreamCore::ProcessPreview(FrameNode *node, unsigned width, unsigned height, const RECT *roi, uint16_t bits,
                                uint8_t *destination, uint8_t *processedDepth)
{
    PLHlper::EngineRef engine = device_.Settings().Engine();
    if (!engine.any())
        return false;
    const bool deep = engine.get16() != nullptr;
    const size_t samples = size_t{width} * height;
    if ((node->highBitDepth != 0) != deep) {
        // Read before the swap: taken to the context's width rather than dropped, so that a
        // trigger's frames all reach the host across a change of depth.
        if (deep && samples * 2 > node->data.size())
            return false;
        ConvertSamples(node->data.data(), node->data.data(), samples, deep);
    }
    *processedDepth = deep ? 1 : 0;
    if (deep) {
        auto *values = reinterpret_cast<uint16_t *>(node->data.data());
        // A grey sensor's samples are never demosaiced, at either depth.
        if ((model_->flags & ModelFlagMono) != 0)
            ImgEngine16_ProcessMono(engine.get16(), values, destination, roi);
        else
            ImgEngine16_ProcessRaw(engine.get16(), values, destination, roi);
        return true;
    }
    if (tables_->packed422) {
        // The processor's frames are colour already: converted, then only the engine's RGB stages.
        Packed422ToBitmap(node->data.data(), destination, width, height);
        ImgEngine_ProcessRgb(engine.get(), destination, roi);
    } else if ((model_->flags & ModelFlagMono) != 0) {
        ImgEngine_ProcessMono(engine.get(), node->data.data(), destination, roi);
    } else {
        ImgEngine_ProcessRaw(engine.get(), node->data.data(), destination, roi);
    }
    if (bits == 48)
        WidenTo48(destination, width, height);
    return true;
}

void StreamCore::ConvertSamples(const uint8_t *from, uint8_t *to, size_t samples, bool toTwoBytes) const
{
    const unsigned shift = device_.Settings().highBitDepth() - 8u;
    if (toTwoBytes) {
        // From the end: every two-byte sample lands at or after the byte it comes from.
        for (size_t i = samples; i-- > 0;) {
            const uint16_t value = static_cast<uint16_t>(from[i] << shift);
            std::memcpy(to + 2 * i, &value, 2);
        }
        return;
    }
    for (size_t i = 0; i < samples; i++) {
        uint16_t value;
        std::memcpy(&value, from + 2 * i, 2);
        to[i] = static_cast<uint8_t>(value >> shift);
    }
}

void StreamCore::ConvertValues48(uint8_t *image, unsigned width, unsigned height, bool toDeep) const
{
    const unsigned shift = device_.Settings().highBitDepth() - 8u;
    const size_t rowBytes = BitmapRowBytes(width, 48), values = size_t{width} * 3;
    for (unsigned y = 0; y < height; y++) {
        uint8_t *row = image + y * rowBytes;
        for (size_t i = 0; i < values; i++) {
            uint16_t value;
            std::memcpy(&value, row + 2 * i, 2);
            value = static_cast<uint16_t>(toDeep ? value << shift : value >> shift);
            std::memcpy(row + 2 * i, &value, 2);
        }
    }
}

bool StreamCore::QueueStill(const uint8_t *image, unsigned width, unsigned height, uint8_t highBitDepth)
{
    const size_t bytes = rawOutput_ ? size_t{width} * height * RawSampleBytes(highBitDepth)
                                    : size_t{BitmapRowBytes(width, OutputBits())} * height;
    return pull_.QueueStill(image, bytes, width, height, highBitDepth);
}

// A still at a resolution other than the preview's: the read thread parks, the sensor is
// switched, one frame is read and processed, and the preview resumes.
bool StreamCore::StillAtResolution(unsigned index)
{
    const KestrioResolution &size = model_->resolution[index];
    const unsigned width = size.width, height = size.height;
    const bool raw = rawOutput_;
    const uint16_t bits = OutputBits();

    // The destination first: the provider is a host callback and runs without any lock held.
    uint8_t *destination = nullptr;
    void *rawCopy = nullptr;
    void *userValue = nullptr;
    if (Silenced())
        return true;
    if (provider_ != nullptr) {
        void *image = nullptr;
        provider_(1, &image, &rawCopy, &userValue, ctx_);
        destination = static_cast<uint8_t *>(image);
    }
    if (destination == nullptr) {
        const KestrioResolution &largest = model_->resolution[0];
        const size_t bytes = std::max<size_t>(size_t{BitmapRowBytes(largest.width, bits)} * largest.height,
                                              size_t{frameBytes_} * 2);
        try {
            if (stillBuffer_.size() < bytes)
                stillBuffer_.allocate(bytes);
        } catch (const std::bad_alloc &) {
            FailStream(FrameReadError);
            return true;
        }
        destination = stillBuffer_.data();
        rawCopy = nullptr;
    }

    // Serialised with Start, Stop, the restarts and put_Roi's hand-over; those end a still in
    // progress by dropping the read-enable flag before they wait for the lock.
    ControlLock control(*this, ControlLock::Defer);
    while (!control.try_lock()) {
        if (runState_ == RunStopped || readEnable_ == 0)
            return false;
        SleepMs(1);
    }
    // With the lock had, a dropped read flag is a Stop or a restart waiting for it, and a stream
    // that is not streaming is one they are ending (or parked by an attempt they cut short): the
    // request stays queued for the restarted stream, and they go first.
    int expected = RunStreaming;
    if (readEnable_ == 0 || !runState_.compare_exchange_strong(expected, RunStillRequested))
        return false;
    SetSyncEvent(freeBufferEvent_.get());
    while (runState_ == RunStillRequested) {
        if (!readAlive_)
            break;
        if (awaitingTrigger_) {
            // The read thread waits for a trigger and leaves the device alone until then; it
            // parks when it wakes.
            expected = RunStillRequested;
            runState_.compare_exchange_strong(expected, RunParked);
            break;
        }
        SleepMs(kStillPollMs);
    }
    if (runState_ != RunParked) {
        control.unlock();
        // The read thread ended the stream meanwhile: that is the still's failure too.
        if (runState_ != RunStopped)
            FailStream(lastReadResult_ < 0 ? lastReadResult_.load() : FrameReadError);
        return true;
    }

    // The read thread is parked at a frame's boundary, where it would swap the context and the
    // sensor's sample width for a change of depth: the still does that first, so that it has the
    // depth the host asked for last. Nothing can swap them until the still is done.
    const uint8_t highBitDepth = TakeBitDepth();
    const uint32_t rawBytes = width * height * (highBitDepth != 0 ? 2 : 1);
    BITMAPINFOHEADER delivered = raw ? MakeHeader(width, height, highBitDepth != 0 ? 16 : 8, FourCC(0, 0), rawBytes)
                                     : MakeHeader(width, height, bits, 0, BitmapRowBytes(width, bits) * height);
    // A device whose still readout has an order of its own: a still it cannot render fails.
    const int stillOrder = device_.StillBayerOrder(index);
    bool rendered = true;
    if (device_.RenderStill(index, destination, &delivered) != S_OK) {
        unsigned readWidth = width, readHeight = height;
        if (tables_->readSizes != nullptr) {
            readWidth = tables_->readSizes[index].width;
            readHeight = tables_->readSizes[index].height;
        }
        device_.SwitchResolution(index, true);
        const size_t sampleBytes = highBitDepth != 0 ? 2 : 1;
        FrameBytes node;
        int result = FrameReadError;
        const uint64_t needed = std::max(uint64_t{width} * height, uint64_t{readWidth} * readHeight) * sampleBytes;
        try {
            node.allocate(std::max<size_t>(frameBytes_, static_cast<size_t>(needed)));
        } catch (const std::bad_alloc &) {
            node = FrameBytes();
        }
        bool interrupted = false;
        if (node.size() != 0 && uint64_t{width} * height * sampleBytes <= node.size()) {
            // Bounded like the preview's reads: a still that never comes fails as a read error.
            const uint32_t limit = NoFrameLimitMs(device_.Settings().expoRange()[1]);
            const uint32_t begin = clock_();
            for (;;) {
                result = device_.GrabFrame(node.data(), node.size(), width, height, readEnable_, false);
                if (result != 0)
                    break;
                if (readEnable_ == 0) {
                    interrupted = true;  // Stop or a restart is waiting for the control lock
                    break;
                }
                if (clock_() - begin > limit) {
                    streamError_ = StreamErrorNoFrame;
                    result = FrameReadError;
                    break;
                }
            }
        }
        if (result <= 0) {
            device_.SwitchResolution(previewIndex_, false);
            control.unlock();
            if (interrupted)
                return false;
            FailStream(result);
            return true;
        }

        DeviceData &deviceData = device_.Settings().deviceData();
        const unsigned table = static_cast<unsigned>(deviceData.TableIndex(static_cast<int>(index), device_.Mode()));
        deviceData.ClampDeadposTable(table, readWidth, readHeight);
        if (highBitDepth != 0)
            MaskSamples(node.data(), size_t{readWidth} * readHeight);
        PLHlper::EngineRef engine = device_.Settings().Engine();
        if (engine.get16() != nullptr && highBitDepth != 0 && deviceData.deadposCount(table) > 0)
            ImgEngine16_FixDefectPixels(engine.get16(), deviceData.deadposCount(table), deviceData.deadpos(table),
                                        static_cast<int>(readWidth), static_cast<int>(readHeight), node.data(),
                                        nullptr);
        if (engine && highBitDepth == 0 && deviceData.deadposCount(table) > 0)
            ImgEngine_FixDefectPixels(engine.get(), deviceData.deadposCount(table), deviceData.deadpos(table),
                                      static_cast<int>(readWidth), static_cast<int>(readHeight), node.data(),
                                      nullptr);
        // Without a context of the frame's kind nothing would write the destination.
        rendered = false;
        if (raw) {
            std::memcpy(destination, node.data(), size_t{readWidth} * readHeight * sampleBytes);
            rendered = true;
        } else if (engine && highBitDepth == 0) {
            if (rawCopy != nullptr)
                std::memcpy(rawCopy, node.data(), size_t{readWidth} * readHeight);
            rendered = ImgEngine_ProcessStill(engine.get(), node.data(), destination, static_cast<int>(width),
                                              static_cast<int>(height), static_cast<int>(readWidth),
                                              static_cast<int>(readHeight), stillOrder >= 0 ? stillOrder : 4) != 0 ||
                       stillOrder < 0;
            if (bits == 48)
                WidenTo48(destination, width, height);
        } else if (engine.get16() != nullptr && highBitDepth != 0) {
            if (rawCopy != nullptr)
                std::memcpy(rawCopy, node.data(), size_t{readWidth} * readHeight * 2);
            rendered = ImgEngine16_ProcessStill(engine.get16(), reinterpret_cast<uint16_t *>(node.data()),
                                                destination, static_cast<int>(width), static_cast<int>(height),
                                                static_cast<int>(readWidth), static_cast<int>(readHeight),
                                                stillOrder >= 0 ? stillOrder : 4) != 0 ||
                       stillOrder < 0;
        }
    }
    device_.SwitchResolution(previewIndex_, false);
    if (!rendered) {
        control.unlock();
        FailStream(FrameReadError);
        return true;
    }
    // A stream that is ending reads no further frame through the window.
    if ((model_->flags & ModelFlagHwRoi) != 0 && !streamEnding_) {
        // The sensor window was lost with the switch; programme the one in force again.
        RECT region{}, window{};
        device_.TakeRoiChange(&region, &window, true);
    }
    expected = RunParked;
    runState_.compare_exchange_strong(expected, RunStreaming);
    control.unlock();
    // A still that could not be queued is asked for again rather than lost.
    return DeliverStill(destination, delivered, rawCopy, userValue, highBitDepth);
}

void StreamCore::PopSnapRequest()
{
    std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
    if (!snapQueue_.empty())
        snapQueue_.pop_front();
    snapPending_ = !snapQueue_.empty();
}

// Ends the stream after a frame or a still that could not be made and tells the host as a
// failed read would.
void StreamCore::FailStream(int result)
{
    if (result == FrameReadDeviceGone)
        streamError_ = StreamErrorDeviceGone;
    else if (streamError_ == StreamErrorNone)
        streamError_ = StreamErrorRead;
    lastReadResult_ = result;
    runState_ = RunStopped;
    ReportStreamEnd();
}

bool StreamCore::DeliverStill(uint8_t *image, BITMAPINFOHEADER header, void *rawCopy, void *userValue,
                              uint8_t highBitDepth)
{
    if (Silenced())
        return false;
    if (data_ != nullptr || dataEx_ != nullptr) {
        if (!HandOver({image, header, 1, rawCopy, userValue, highBitDepth, highBitDepth, FourCC(0, 0)}, stillBuffer_))
            return false;
    } else if (event_ != nullptr) {
        // Queued at the depth it was made at; a pull takes it to the one in force.
        if (!QueueStill(image, static_cast<unsigned>(header.biWidth), static_cast<unsigned>(header.biHeight),
                        highBitDepth))
            return false;
        if (!Silenced())
            event_(EventStillImage, eventCtx_);
    }
    return true;
}

HRESULT StreamCore::Snap(unsigned index)
{
    if (device_.TriggerMode() != 0 || !started_ || streamEnded_)
        return E_UNEXPECTED;
    if (index == kCurrentStillIndex)
        index = stillIndex_ != nullptr ? stillIndex_->load() : 0;
    if (index != previewIndex_) {
        // A model without still resolutions takes its stills from the preview stream only.
        if (model_->stillCount == 0)
            return E_NOTIMPL;
        if (index >= model_->stillCount)
            return E_INVALIDARG;
        // As at Start: a resolution whose sensor frame is not its image has no raw still of the
        // size the host is told (the whole frame would overrun a buffer of that size).
        if (rawOutput_ && tables_->readSizes != nullptr) {
            const KestrioResolution &size = model_->resolution[index];
            const KestrioResolution &read = tables_->readSizes[index];
            if (read.width != size.width || read.height != size.height)
                return E_INVALIDARG;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        snapQueue_.push_back(index);
    }
    snapPending_ = true;
    // A still at another resolution needs no frame: the process thread must not wait for one.
    if (index != previewIndex_)
        SetSyncEvent(frameReadyEvent_.get());
    return S_OK;
}

HRESULT StreamCore::Trigger(unsigned short count)
{
    if ((model_->flags & ModelFlagTriggerSingle) != 0 && count >= 2)
        return E_INVALIDARG;
    // A board that reprograms its sensor for a trigger gives exposure notices: they reach the
    // host once every lock this call takes is released, so that a notice that triggers again,
    // stops or restarts waits for nothing the trigger holds.
    PLHlper::HeldNotices notices(device_.Settings());
    const HRESULT result = TriggerInTurn(count);
    RaiseHeldNotices(notices);
    return result;
}

HRESULT StreamCore::TriggerInTurn(unsigned short count)
{
    // Inside a callback of this thread's own restart: the trigger would wait for the restart,
    // which waits for the caller, and a board between its stop and its reopen would lose it.
    if (RestartUnderWayHere())
        return E_UNEXPECTED;
    if (OnStreamThread()) {
        // A restart on another thread joins this thread: once it has begun, a trigger would be
        // dropped with the stream's frames.
        std::lock_guard<std::mutex> lock(triggerLock_);
        if (restarter_.load() != std::thread::id())
            return E_UNEXPECTED;
        return TriggerStream(count);
    }
    // A setter's restart closes and reopens the board of a started camera: the trigger waits
    // for it and reaches the reopened board. Not where the restart's thread waits for the
    // caller, through another camera's call.
    const RestartHold restart = TakeRestartLockInTurn(WaitIntent(this, WaitDepth::Locks));
    if (restart.refused())
        return E_UNEXPECTED;
    return TriggerStream(count);
}

HRESULT StreamCore::TriggerStream(unsigned short count)
{
    if (!started_ || device_.TriggerMode() == 0 || streamEnded_)
        return E_UNEXPECTED;
    if (BoardCountsTriggers()) {
        // From the sensor's open (its notice, on the opening thread): held until the open has
        // set the board's count for the stream, then sent. A later one replaces it.
        if (ControlHeldHere() && openingSensor_) {
            triggerHeld_ = true;
            heldCount_ = count;
            return S_OK;
        }
        return SendTriggerCount(count);
    }
    // Replaced, not added to: Trigger(0) stops further reads.
    frameBudget_ = count == kTriggerWithoutLimit ? kUnlimitedBudget : count;
    SetSyncEvent(triggerEvent_.get());
    return S_OK;
}

bool StreamCore::BoardCountsTriggers() const
{
    return (model_->flags & (ModelFlagTriggerSoftware | ModelFlagTriggerExternal)) != 0;
}

HRESULT StreamCore::SendTriggerCount(unsigned short count)
{
    std::lock_guard<std::mutex> lock(triggerSendLock_);
    const HRESULT result = device_.HardwareTrigger(count);
    if (result == S_OK)
        owedFrames_ = count;
    return result;
}

void StreamCore::TriggeredFrameCame()
{
    if (!BoardCountsTriggers())
        return;
    std::lock_guard<std::mutex> lock(triggerSendLock_);
    if (owedFrames_ != 0 && owedFrames_ != kTriggerWithoutLimit)
        owedFrames_--;
}

void StreamCore::RetakeTriggeredFrames()
{
    // On the read thread, which raises the notices of the board's reprogramming itself, once the
    // send is done.
    PLHlper::HeldNotices notices(device_.Settings());
    {
        std::lock_guard<std::mutex> lock(triggerSendLock_);
        if (owedFrames_ != 0 && device_.TriggerMode() != 0 && device_.RetakeTriggeredFrames(owedFrames_) != S_OK)
            WriteLog(kRetakeRefusedLine);
    }
    RaiseHeldNotices(notices);
}

HRESULT StreamCore::Pause(int pause)
{
    pauseState_ = pause != 0 ? PausePaused : PauseResumed;
    return S_OK;
}

HRESULT StreamCore::Flush()
{
    ReadyToFree();
    pull_.Flush();
    return S_OK;
}

HRESULT StreamCore::put_RealTime(int on)
{
    realTime_ = on != 0;
    return S_OK;
}

HRESULT StreamCore::get_RealTime(int *on)
{
    if (on == nullptr)
        return E_POINTER;
    *on = realTime_ ? 1 : 0;
    return S_OK;
}

HRESULT StreamCore::put_HwEventCallback(HwEventCallback fn, void *ctx)
{
    std::lock_guard<std::mutex> lock(hwEventLock_);
    hwEvent_ = fn;
    hwEventCtx_ = ctx;
    return S_OK;
}

HRESULT StreamCore::put_RawCallback(RawCallback fn, void *ctx)
{
    std::lock_guard<std::mutex> lock(rawCallbackLock_);
    raw_ = fn;
    rawCtx_ = ctx;
    return S_OK;
}

void StreamCore::RaiseEvent(unsigned code)
{
    EventCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(eventLock_);
        fn = event_;
        ctx = eventCtx_;
        if (fn == nullptr || Silenced())
            return;
        eventCalls_++;
    }
    // The call is over however the callback leaves, its thread ended (pthread_exit) included:
    // Stop waits for the count.
    struct CallEnd {
        StreamCore *core;
        const StreamCore *outerCore;
        unsigned outerDepth;
        ~CallEnd()
        {
            tRaisingCore = outerCore;
            tRaisingDepth = outerDepth;
            {
                std::lock_guard<std::mutex> lock(core->eventLock_);
                core->eventCalls_--;
            }
            core->eventIdle_.notify_all();
        }
    } const end{this, tRaisingCore, tRaisingDepth};
    tRaisingDepth = end.outerCore == this ? end.outerDepth + 1 : 1;
    tRaisingCore = this;
    // Stop waits this call out.
    const WaitMembership caller(this, WaitRole::Caller);
    fn(code, ctx);
}

void StreamCore::WaitRoiTaken()
{
    // Without a sensor window the library cuts the region out of whole frames: the read under
    // way is left to finish, and its frame takes the region in force when it has come (ReadOnce).
    // Ending the read would lose a frame a trigger let through.
    if ((model_->flags & ModelFlagHwRoi) == 0)
        return;
    // A stream callback must not wait for the control lock: Stop may hold it while joining
    // the very thread the callback runs on. Nor may a thread that a stream thread waits for,
    // through another camera's call: the read thread takes the rectangle at its next frame.
    const WaitIntent wait(this, WaitDepth::Threads);
    if (wait.refused())
        return;
    // Inside a callback of a start or restart on this thread (its notice): no read is under way
    // that the hand-over could end, and the first read takes the rectangle.
    if (OwnStepHere())
        return;
    ControlLock control(*this, ControlLock::Defer);
    if (!OnStreamThread())
        control.lock();
    if (!started_ || runState_ != RunStreaming || device_.TriggerMode() == 0)
        return;
    // In trigger mode a read can wait for its frame indefinitely; ending it lets the read
    // thread take the rectangle before the next one. The read under way has ended once the
    // thread has begun another pass: a trigger that took the change for the sensor meanwhile
    // (a board that programs the window itself) leaves none pending, but the read under way was
    // sized for the old window all the same.
    uint64_t handOver;
    {
        std::lock_guard<std::mutex> lock(roiHandOverLock_);
        handOver = ++roiHandOversBegun_;
        roiHandOvers_++;
        readEnable_ = 0;
    }
    while (runState_ == RunStreaming && TakenBefore(handOver) && readAlive_ && !awaitingTrigger_ &&
           pauseState_ != PausePaused)
        SleepMs(kRoiPollMs);
    std::lock_guard<std::mutex> lock(roiHandOverLock_);
    // Another hand-over still waits for its pass with the flag down.
    if (--roiHandOvers_ == 0 && runState_ == RunStreaming)
        readEnable_ = 1;
}

bool StreamCore::TakenBefore(uint64_t handOver)
{
    std::lock_guard<std::mutex> lock(roiHandOverLock_);
    return handOversTaken_ < handOver;
}

HRESULT StreamCore::SetWhileStopped(void (*set)(void *ctx), void *ctx)
{
    // The threads of a started stream size their buffers by it.
    return HostStepUnderControl([&](bool) {
        if (started_)
            return E_UNEXPECTED;
        set(ctx);
        return S_OK;
    });
}

HRESULT StreamCore::put_PreviewIndex(unsigned index)
{
    if (index >= model_->previewCount)
        return E_INVALIDARG;
    if (OnStreamThread() || OwnStepHere() || busy())
        return E_UNEXPECTED;
    const WaitIntent wait(this, WaitDepth::Locks);
    if (wait.refused())
        return E_UNEXPECTED;
    ControlLock control(*this);
    if (busy())
        return E_UNEXPECTED;
    previewIndex_ = index;
    // Under the control lock: a Start cannot open the device in between.
    device_.PreviewSelected(index);
    return S_OK;
}

HRESULT StreamCore::PullImage(void *buf, int bits, unsigned *width, unsigned *height)
{
    return Pull(PullQueues::Images, buf, bits, width, height);
}

HRESULT StreamCore::PullStillImage(void *buf, int bits, unsigned *width, unsigned *height)
{
    return Pull(PullQueues::Stills, buf, bits, width, height);
}

HRESULT StreamCore::Pull(PullQueues::Queue queue, void *buf, int bits, unsigned *width, unsigned *height)
{
    const bool dropOld = realTime_ && device_.TriggerMode() == 0;
    const bool raw = rawOutput_;
    if (buf == nullptr)
        return pull_.Query(queue, dropOld, width, height);
    if (!raw && (device_.Settings().rgb48() ? bits != 48 : bits != 8 && bits != 24 && bits != 32))
        return E_INVALIDARG;
    PulledImage *image = pull_.Take(queue, dropOld);
    if (image == nullptr)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (image->width == 0 || image->height == 0) {
        hr = E_FAIL;
    } else {
        if (width != nullptr)
            *width = image->width;
        if (height != nullptr)
            *height = image->height;
        // Raw bytes and 48-bit values have the width OptionHighBitDepth gives when the host pulls:
        // it sizes its buffer, and reads the values, by that. An image queued at the other width
        // (before a change of the option) is taken to it, not dropped.
        const int shown = DepthShown();
        const bool convert = shown != kAnyDepth && shown != image->highBitDepth;
        const size_t samples = size_t{image->width} * image->height;
        auto *out = static_cast<uint8_t *>(buf);
        if (raw && convert)
            ConvertSamples(image->bytes(), out, samples, shown != 0);
        else if (raw && RawSampleBytes(image->highBitDepth) == 2)
            std::memcpy(out, image->bytes(), samples * 2);
        else
            CopyPulledImage(image->bytes(), image->width, image->height, raw ? 0 : bits,
                            (model_->flags & ModelFlagMono) != 0, out);
        if (!raw && convert)
            ConvertValues48(out, image->width, image->height, shown != 0);
    }
    pull_.Release(image);
    return hr;
}

}  // namespace kestrio
