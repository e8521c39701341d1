#include "camera/stream_core.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "api/log.h"
#include "camera/settings_holder.h"
#include "engine/bayer.h"
#include "engine/sharpness.h"

namespace kestrio {

namespace {

constexpr char kOpenCameraLine[] = "kestrio: OpenCamera, %s\n";
constexpr uint32_t kMonoFourCC = KESTRIO_FOURCC('Y', 'Y', 'Y', 'Y');
constexpr unsigned kPullBufferCount = 3;
constexpr uint32_t kParkedSleepMs = 100;
constexpr int kUnlimitedBudget = 0x7FFFFFFF;
constexpr unsigned short kTriggerWithoutLimit = 0xFFFF;
constexpr unsigned kCurrentStillIndex = 0xFFFFFFFF;

// The camera whose stream thread this is; Stop and the restarts refuse to join themselves.
thread_local const StreamCore *tStreamOwner = nullptr;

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

}  // namespace

uint32_t NoFrameLimitMs(uint32_t maxExposureUs)
{
    const uint32_t limit = static_cast<uint32_t>(2u * maxExposureUs) / 1000u + 2000u;
    return limit < 10000u ? 10000u : limit;
}

void CopyPulledImage(const uint8_t *image, unsigned width, unsigned height, int bits, bool mono, uint8_t *out)
{
    const uint32_t rowBytes = BitmapRowBytes(width, 24);
    if (bits == 0) {
        std::memcpy(out, image, size_t{width} * height);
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
                const uint8_t *pixel = src + 3 * x;  // B, G, R
                dst[x] = mono ? pixel[0]
                              : static_cast<uint8_t>(luma.redByte[pixel[2]] + luma.greenByte[pixel[1]] +
                                                     luma.blueByte[pixel[0]]);
            }
        }
    }
}

StreamCore::StreamCore(const StreamTraits &traits, StreamDevice &device)
    : model_(traits.model), device_(device), tables_(traits.tables), frameBytes_(traits.tables->frameBytes),
      clock_(traits.clock != nullptr ? traits.clock : MonotonicMs),
      freeBufferEvent_(SyncEvent::Create(true)), frameReadyEvent_(SyncEvent::Create(false)),
      triggerEvent_(SyncEvent::Create(false))
{
    for (FrameNode &node : nodes_)
        node.data.resize(frameBytes_);
    RebuildFrameLists();
}

StreamCore::~StreamCore()
{
    {
        std::lock_guard<std::mutex> control(controlLock_);
        StopThreads();
    }
    DestroySyncEvent(freeBufferEvent_);
    DestroySyncEvent(frameReadyEvent_);
    DestroySyncEvent(triggerEvent_);
}

bool StreamCore::OnStreamThread() const
{
    return tStreamOwner == this;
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
    SetSyncEvent(freeBufferEvent_);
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

void StreamCore::ResetStream()
{
    {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        snapQueue_.clear();
    }
    RebuildFrameLists();
    snapPending_ = false;
    frameBudget_ = 0;
    lastReadTime_ = 0;
    noFrameSince_ = 0;
    streamError_ = StreamErrorNone;
    SetSyncEvent(freeBufferEvent_);
    ClearAndWakeSyncEvent(frameReadyEvent_);
    ClearAndWakeSyncEvent(triggerEvent_);
    readEnable_ = 1;
}

HRESULT StreamCore::Start(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider, void *ctx,
                          EventCallback event, void *eventCtx, int startPaused)
{
    if (OnStreamThread())
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> control(controlLock_);
    if (started_)
        return E_UNEXPECTED;
    started_ = true;
    pauseState_ = startPaused != 0 ? PausePaused : PauseNone;

    data_ = data;
    dataEx_ = dataEx;
    provider_ = provider;
    ctx_ = ctx;
    event_ = event;
    eventCtx_ = eventCtx;
    if (event != nullptr) {
        const KestrioResolution &size = model_->resolution[previewIndex_];
        const size_t bytes = size_t{BitmapRowBytes(size.width, 24)} * size.height;
        std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
        // A buffer that cannot be had only means fewer images can wait.
        for (unsigned i = 0; i < kPullBufferCount; i++) {
            auto *buffer = static_cast<uint8_t *>(std::calloc(bytes, 1));
            if (buffer != nullptr)
                freePool_.push_back({buffer, 0, 0, 0});
        }
    }

    ResetStream();
    if (!device_.OpenCamera(previewIndex_)) {
        WriteLog(kOpenCameraLine, "failed");
        StopThreads();
        return E_FAIL;
    }
    WriteLog(kOpenCameraLine, "ok");

    runState_ = RunStreaming;
    lastReadResult_ = 1;
    try {
        readThread_ = std::thread(&StreamCore::ReadThread, this);
        if (data_ != nullptr || dataEx_ != nullptr || event_ != nullptr)
            processThread_ = std::thread(&StreamCore::ProcessThread, this);
    } catch (const std::system_error &) {
        StopThreads();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT StreamCore::Stop()
{
    // Joining the thread we run on would never return.
    if (OnStreamThread())
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> control(controlLock_);
    StopThreads();
    return S_OK;
}

// Everything Stop does once the caller holds the control lock.
void StreamCore::StopThreads()
{
    runState_ = RunStopped;
    frameBudget_ = 0;
    readEnable_ = 0;
    SetSyncEvent(freeBufferEvent_);
    SetSyncEvent(frameReadyEvent_);
    SetSyncEvent(triggerEvent_);
    if (readThread_.joinable())
        readThread_.join();
    if (processThread_.joinable())
        processThread_.join();
    RebuildFrameLists();
    FreePullBuffers();
    if (started_)
        device_.StopCamera();
    previewBuffer_ = std::vector<uint8_t>();
    {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        snapQueue_.clear();
    }
    snapPending_ = false;
    started_ = false;
}

void StreamCore::FreePullBuffers()
{
    std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
    for (std::deque<FrameBuffer> *queue : {&freePool_, &readyImages_, &stills_}) {
        for (const FrameBuffer &buffer : *queue)
            std::free(buffer.data);
        queue->clear();
    }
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
    if (fn != nullptr)
        fn(ctx, code);
}

void StreamCore::ReadThread()
{
    tStreamOwner = this;
    if (runState_ == RunStreaming) {
        device_.SetDeviceState(3);
        device_.OnStreamStarted();
    }
    while (ReadOnce()) {
    }
}

// One iteration of the read loop; false ends the thread.
bool StreamCore::ReadOnce()
{
    if (runState_ == RunStopped)
        return false;
    int expected = RunStillRequested;
    if (runState_.compare_exchange_strong(expected, RunParked)) {
        SleepMs(kParkedSleepMs);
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
        SleepMs(kParkedSleepMs);
        return true;
    }

    bool unitTaken = false;
    if (SoftwareTriggered()) {
        unitTaken = true;
        if (frameBudget_.fetch_sub(1) - 1 < 0) {
            WaitSyncEvent(triggerEvent_);
            return true;
        }
    }
    FrameNode *node = PopFree();
    if (node == nullptr) {
        // A trigger is not used up while every node is busy.
        if (unitTaken)
            frameBudget_.fetch_add(1);
        WaitSyncEvent(freeBufferEvent_);
        return true;
    }
    node->highBitDepth = 0;
    const uint32_t t = clock_();
    device_.OnFrame();

    unsigned width = 0, height = 0;
    device_.Settings().OpenFrameSize(&width, &height);
    int result;
    // A frame larger than the node would overrun it: refuse it like a failed read.
    if (uint64_t{width} * height > frameBytes_)
        result = FrameReadError;
    else
        result = device_.GrabFrame(node->data.data(), width, height, readEnable_, true);

    PLHlper::EngineRef engine = device_.Settings().Engine();
    if (result > 0 && node->highBitDepth == 0 && engine) {
        int count = 0;
        const TDeadpos *defects = device_.Settings().ActiveDefectTable(&count);
        if (count > 0 && defects != nullptr)
            ImgEngine_FixDefectPixels(engine.get(), count, defects, static_cast<int>(width), static_cast<int>(height),
                                      node->data.data(), nullptr);
        if (device_.TriggerMode() == 0)
            ImgEngine_UpdateAutoExpo(engine.get(), node->data.data(), nullptr);
    }

    auto endStream = [this](int r) {
        lastReadResult_ = r;
        SetSyncEvent(frameReadyEvent_);
        return false;
    };
    if (result > 0) {
        streamError_ = StreamErrorNone;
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
        SetSyncEvent(frameReadyEvent_);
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
    return true;
}

void StreamCore::ProcessThread()
{
    tStreamOwner = this;
    bool wait = false;
    while (ProcessOnce(&wait)) {
        if (wait)
            WaitSyncEvent(frameReadyEvent_);
    }
}

// One iteration of the process loop; false ends the thread. *wait tells whether there is
// nothing to do until the read thread signals: two queued frames never wait on one signal.
bool StreamCore::ProcessOnce(bool *wait)
{
    *wait = true;
    if (runState_ == RunStopped)
        return false;
    if (lastReadResult_ < 0) {
        ReportStreamEnd();
        return false;
    }

    bool snapTaken = false;
    unsigned snapIndex = 0;
    if (snapPending_) {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        if (!snapQueue_.empty()) {
            snapIndex = snapQueue_.front();
            snapQueue_.pop_front();
            snapTaken = true;
        }
        snapPending_ = !snapQueue_.empty();
    }

    bool snapServed = false;
    if (pauseState_ == PausePaused) {
        ReadyToFree();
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
            DeliverPreview(node, snapTaken);
            snapServed = snapTaken;
            PushFree(node);
        }
    }

    if (snapTaken && !snapServed) {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        snapQueue_.push_front(snapIndex);
        snapPending_ = true;
    }
    std::lock_guard<std::recursive_mutex> lock(frameListLock_);
    *wait = readyList_ == nullptr;
    return true;
}

void StreamCore::ReportStreamEnd()
{
    const int result = lastReadResult_;
    if (data_ != nullptr)
        data_(nullptr, nullptr, 0, ctx_);
    if (dataEx_ != nullptr)
        dataEx_(nullptr, nullptr, 0, nullptr, 0, 0, 0, ctx_);
    if (event_ != nullptr)
        event_(result == FrameReadDeviceGone ? EventDisconnected : EventError, eventCtx_);
}

unsigned StreamCore::FourCC()
{
    if ((model_->flags & ModelFlagMono) != 0)
        return kMonoFourCC;
    uint32_t order = 0;
    ImgEngine_get_BayerPattern(device_.Settings().Engine().get(), &order);
    switch (engine::RemapBayerPattern(static_cast<int>(order), 0, 0)) {
    case 0: return KESTRIO_FOURCC('G', 'B', 'R', 'G');
    case 1: return KESTRIO_FOURCC('R', 'G', 'G', 'B');
    case 2: return KESTRIO_FOURCC('B', 'G', 'G', 'R');
    default: return KESTRIO_FOURCC('G', 'R', 'B', 'G');
    }
}

void StreamCore::DeliverPreview(FrameNode *node, bool isSnap)
{
    const KestrioResolution &size = model_->resolution[previewIndex_];
    const unsigned width = size.width, height = size.height;
    const bool raw = rawOutput_;
    const bool push = data_ != nullptr || dataEx_ != nullptr;

    uint8_t *destination = nullptr;
    void *rawCopy = nullptr;
    uint32_t userValue = 0;
    bool fromPool = false;
    // In pull mode the image is queued and later freed by the library, so it must be one of the
    // library's pool buffers, never a host-provided one.
    if (provider_ != nullptr && push) {
        void *image = nullptr;
        provider_(0, &image, &rawCopy, &userValue, ctx_);
        destination = static_cast<uint8_t *>(image);
    } else if (push) {
        const size_t bytes = size_t{BitmapRowBytes(width, 24)} * height;
        if (previewBuffer_.size() < bytes) {
            try {
                previewBuffer_.resize(bytes);
            } catch (const std::bad_alloc &) {
                streamError_ = StreamErrorRead;
                lastReadResult_ = FrameReadError;
                return;
            }
        }
        destination = previewBuffer_.data();
    } else {
        std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
        if (!freePool_.empty()) {
            destination = freePool_.back().data;
            freePool_.pop_back();
            fromPool = true;
        }
    }
    if (destination == nullptr)
        return;  // no buffer: the frame is dropped

    BITMAPINFOHEADER header;
    if (raw) {
        header = MakeHeader(width, height, 8, FourCC(), width * height);
        std::memcpy(destination, node->data.data(), size_t{width} * height);
    } else {
        header = MakeHeader(width, height, 24, 0, BitmapRowBytes(width, 24) * height);
        if (rawCopy != nullptr)
            std::memcpy(rawCopy, node->data.data(), size_t{width} * height);
        PLHlper::EngineRef engine = device_.Settings().Engine();
        if (engine && node->highBitDepth == 0)
            ImgEngine_ProcessRaw(engine.get(), node->data.data(), destination, nullptr);
    }

    if (data_ != nullptr)
        data_(destination, &header, isSnap ? 1 : 0, ctx_);
    if (dataEx_ != nullptr)
        dataEx_(destination, &header, isSnap ? 1 : 0, rawCopy, userValue, node->highBitDepth, FourCC(), ctx_);
    if (push || !fromPool)
        return;
    if (!isSnap) {
        {
            std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
            readyImages_.push_back({destination, width, height, 0});
        }
        event_(EventImage, eventCtx_);
    } else {
        QueueStill(destination, width, height);
        {
            std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
            freePool_.push_back({destination, 0, 0, 0});
        }
        event_(EventStillImage, eventCtx_);
    }
}

void StreamCore::QueueStill(const uint8_t *image, unsigned width, unsigned height)
{
    const size_t bytes = rawOutput_ ? size_t{width} * height : size_t{BitmapRowBytes(width, 24)} * height;
    auto *copy = static_cast<uint8_t *>(std::malloc(bytes));
    if (copy == nullptr)
        return;
    std::memcpy(copy, image, bytes);
    std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
    stills_.push_back({copy, width, height, 0});
}

HRESULT StreamCore::Snap(unsigned index)
{
    if (device_.TriggerMode() != 0 || !started_)
        return E_UNEXPECTED;
    if (index == kCurrentStillIndex)
        index = 0;  // the still index; no still size can be chosen yet
    if (index != previewIndex_) {
        if (index >= model_->stillCount)
            return E_INVALIDARG;
        return E_NOTIMPL;  // stills at another resolution are not built yet
    }
    {
        std::lock_guard<std::recursive_mutex> lock(snapQueueLock_);
        snapQueue_.push_back(index);
    }
    snapPending_ = true;
    return S_OK;
}

HRESULT StreamCore::Trigger(unsigned short count)
{
    if ((model_->flags & ModelFlagTriggerSingle) != 0 && count >= 2)
        return E_INVALIDARG;
    if (!started_ || device_.TriggerMode() == 0)
        return E_UNEXPECTED;
    if ((model_->flags & (ModelFlagTriggerSoftware | ModelFlagTriggerExternal)) != 0)
        return device_.HardwareTrigger(count);
    // Replaced, not added to: Trigger(0) stops further reads.
    frameBudget_ = count == kTriggerWithoutLimit ? kUnlimitedBudget : count;
    SetSyncEvent(triggerEvent_);
    return S_OK;
}

HRESULT StreamCore::Pause(int pause)
{
    pauseState_ = pause != 0 ? PausePaused : PauseResumed;
    return S_OK;
}

HRESULT StreamCore::Flush()
{
    ReadyToFree();
    std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
    for (const FrameBuffer &image : readyImages_)
        freePool_.push_back({image.data, 0, 0, 0});
    readyImages_.clear();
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
    (void)fn, (void)ctx;
    return E_NOTIMPL;  // delivery of the raw callback comes with regions of interest
}

void StreamCore::RaiseEvent(unsigned code)
{
    if (event_ != nullptr)
        event_(code, eventCtx_);
}

HRESULT StreamCore::StopStream()
{
    return E_NOTIMPL;
}

HRESULT StreamCore::RestartStream(bool reopen)
{
    (void)reopen;
    return E_NOTIMPL;
}

HRESULT StreamCore::put_PreviewIndex(unsigned index)
{
    if (index >= model_->previewCount)
        return E_INVALIDARG;
    if (started_)
        return E_UNEXPECTED;
    previewIndex_ = index;
    return S_OK;
}

void StreamCore::RealTimeDrop(std::deque<FrameBuffer> &queue, bool still)
{
    if (!realTime_ || device_.TriggerMode() != 0)
        return;
    while (queue.size() > 1) {
        FrameBuffer old = queue.front();
        queue.pop_front();
        if (still)
            std::free(old.data);
        else
            freePool_.push_back({old.data, 0, 0, 0});
    }
}

HRESULT StreamCore::PullImage(void *buf, int bits, unsigned *width, unsigned *height)
{
    return Pull(readyImages_, false, buf, bits, width, height);
}

HRESULT StreamCore::PullStillImage(void *buf, int bits, unsigned *width, unsigned *height)
{
    return Pull(stills_, true, buf, bits, width, height);
}

HRESULT StreamCore::Pull(std::deque<FrameBuffer> &queue, bool still, void *buf, int bits, unsigned *width,
                         unsigned *height)
{
    if (buf == nullptr) {
        std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
        if (queue.empty())
            return E_FAIL;
        RealTimeDrop(queue, still);
        if (width != nullptr)
            *width = queue.front().width;
        if (height != nullptr)
            *height = queue.front().height;
        return S_OK;
    }
    const bool raw = rawOutput_;
    // 48-bit output exists only on high-bit-depth models; in this build it is always off.
    if (!raw && bits != 8 && bits != 24 && bits != 32)
        return E_INVALIDARG;

    FrameBuffer image;
    {
        std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
        if (queue.empty())
            return E_FAIL;
        RealTimeDrop(queue, still);
        image = queue.front();
        queue.pop_front();
    }

    HRESULT hr = S_OK;
    if (image.width == 0 || image.height == 0) {
        hr = E_FAIL;
    } else {
        if (width != nullptr)
            *width = image.width;
        if (height != nullptr)
            *height = image.height;
        CopyPulledImage(image.data, image.width, image.height, raw ? 0 : bits,
                        (model_->flags & ModelFlagMono) != 0, static_cast<uint8_t *>(buf));
    }

    if (still) {
        std::free(image.data);
    } else {
        std::lock_guard<std::recursive_mutex> lock(pullQueueLock_);
        freePool_.push_back({image.data, 0, 0, 0});
    }
    return hr;
}

}  // namespace kestrio
