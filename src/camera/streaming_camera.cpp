#include "camera/streaming_camera.h"

#include <cstdio>
#include <utility>

#include "camera/kestrio_impl.h"

#include "base/wait_graph.h"
#include "camera/closing.h"

namespace kestrio {

std::string FormatStorePath(const char *storeRoot, const char *className)
{
    if (storeRoot == nullptr || storeRoot[0] == '\0')
        return {};
    char path[4096];
    std::snprintf(path, sizeof path, "%s\\%s", storeRoot, className);
    return path;
}

namespace {
template <class T, class Out>
HRESULT ReportRangeOf(const T range[3], Out *min, Out *max, Out *def)
{
    // Any of the three may be left out, not all: a query that returns nothing is the host's error.
    if (min == nullptr && max == nullptr && def == nullptr)
        return E_POINTER;
    if (min != nullptr)
        *min = range[0];
    if (max != nullptr)
        *max = range[1];
    if (def != nullptr)
        *def = range[2];
    return S_OK;
}
}  // namespace

HRESULT ReportRange(const uint32_t range[3], unsigned *min, unsigned *max, unsigned *def)
{
    return ReportRangeOf(range, min, max, def);
}

HRESULT ReportRange(const uint16_t range[3], unsigned short *min, unsigned short *max, unsigned short *def)
{
    return ReportRangeOf(range, min, max, def);
}

StreamingCamera::StreamingCamera(const ModelRecord *model, const CameraTables &tables,
                                 std::unique_ptr<StreamDevice> device, uint32_t (*clock)())
    : model_(model), tables_(tables), device_(std::move(device)),
      stream_({model, &tables_, clock, &stillIndex_}, *device_)
{
    if (tables_.defaultPreviewIndex != 0)
        (void)stream_.put_PreviewIndex(tables_.defaultPreviewIndex);
    // Before the sensor opens, each Start re-arms the notifications: a one-shot white balance
    // must be asked for again, and in pull mode the event callback carries exposure and chrome.
    stream_.SetStartHook({[](void *ctx, bool pullMode) {
                              auto *camera = static_cast<StreamingCamera *>(ctx);
                              {
                                  std::lock_guard<std::mutex> lock(camera->callbackLock_);
                                  camera->tempTintCallback_ = {};
                                  camera->wbGainCallback_ = {};
                                  if (pullMode) {
                                      camera->expoCallback_ = {};
                                      camera->chromeCallback_ = {};
                                  }
                              }
                              camera->settings().SetNotifiers({&StreamingCamera::ExposureNotifier, camera},
                                                              {&StreamingCamera::ChromeNotifier, camera});
                          },
                          this});
}

StreamingCamera::~StreamingCamera() = default;

HRESULT StreamingCamera::QueryInterface(const IID &iid, void **out)
{
    return QueryCameraInterface(PartsOf(this), iid, out);
}

uint32_t StreamingCamera::AddRef()
{
    return kFixedReferenceCount;
}

uint32_t StreamingCamera::Release()
{
    return kFixedReferenceCount;
}

HRESULT StreamingCamera::Start(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider, void *ctx,
                               EventCallback event, void *eventCtx, int startPaused)
{
    // What refuses at once does so whatever close is under way.
    if (stream_.OnStreamThread() || stream_.started() || settings().CallbacksSilenced())
        return E_UNEXPECTED;
    // A close of this device may still hold it. Where the caller is what that close waits for,
    // the device stays held for as long as the call lasts.
    const bool deviceFree = WaitForDevice();
    // A callback of the closing camera may have closed this handle meanwhile; the stream core
    // checks again under its lock.
    if (settings().CallbacksSilenced())
        return E_UNEXPECTED;
    if (!deviceFree)
        return E_FAIL;
    return stream_.Start(data, dataEx, provider, ctx, event, eventCtx, startPaused);
}
HRESULT StreamingCamera::Snap(unsigned index) { return stream_.Snap(index); }
HRESULT StreamingCamera::Trigger(unsigned short count) { return stream_.Trigger(count); }
HRESULT StreamingCamera::Pause(int pause) { return stream_.Pause(pause); }
HRESULT StreamingCamera::Flush() { return stream_.Flush(); }
HRESULT StreamingCamera::PullImage(void *buf, int bits, unsigned *width, unsigned *height)
{
    return stream_.PullImage(buf, bits, width, height);
}
HRESULT StreamingCamera::PullStillImage(void *buf, int bits, unsigned *width, unsigned *height)
{
    return stream_.PullStillImage(buf, bits, width, height);
}
HRESULT StreamingCamera::put_RealTime(int on) { return stream_.put_RealTime(on); }
HRESULT StreamingCamera::get_RealTime(int *on) { return stream_.get_RealTime(on); }
HRESULT StreamingCamera::Stop() { return stream_.Stop(); }

void StreamingCamera::Close()
{
    // From here on no callback of the camera starts, whichever thread finishes the close.
    settings().SilenceCallbacks();
    const DeviceIdentifier place = Place();
    // An Open or a start of the device waits for the close from here on, however it finishes.
    const uint64_t close = BeginClose(this, closeEntry_, place.bus, place.address);
    if (close == 0)
        return;  // another callback of the camera is closing it
    // Finished at once only by a thread that runs none of the camera's code further up (its stream
    // threads, its callbacks, a call on it whose callback this is) and whose wait for the camera's
    // threads, callbacks and calls could not wait for the caller (a callback of camera B closing
    // A while A's callback closes B, or a hot-plug callback closing a camera whose callback ends
    // notification).
    // Nothing thrown from here on may leave the close begun and unended: every later wait for
    // the device would wait for ever.
    bool stopped = false;
    {
        const WaitIntent wait(&stream_, WaitDepth::Calls);
        try {
            stopped = !wait.refused() && stream_.Stop() != E_UNEXPECTED;
        } catch (...) {
            // The close's own thread stops it again.
        }
        if (stopped)
            WaitCameraCallsEnded(calls_);
    }
    if (stopped)
        FreeClosedCamera(this, close);
    else
        FinishCloseLater(this, close);
}

DeviceIdentifier StreamingCamera::Place() const
{
    DeviceIdentifier place{};
    (void)ParseIdentifier(device_->Identifier(), &place);
    return place;
}

bool StreamingCamera::WaitForDevice() const
{
    const DeviceIdentifier place = Place();
    return WaitForCloses(place.bus, place.address);
}

HRESULT StreamingCamera::OpenOnDemand()
{
    if (device_->IsReady())
        return S_OK;
    // From a thread in the way of a close of this device the device is still held: nothing is
    // sent, whatever the close has come to.
    if (!WaitForDevice())
        return E_UNEXPECTED;
    // A callback of the closing camera may have closed this handle meanwhile: its device is not
    // opened again for it.
    return stream_.OpenDeviceUnlessClosed();
}

bool StreamingCamera::FinishClose()
{
    // The close's own thread belongs to no object of the wait graph, and its stop is never
    // refused. A waiter that took the close over may belong to other objects, and its stop may
    // be refused: the camera's threads are then not joined, and it must not be freed under them;
    // the close goes back to the next waiter.
    if (stream_.Stop() == E_UNEXPECTED)
        return false;
    WaitCameraCallsEnded(calls_);
    return true;
}

void StreamingCamera::BeginCall()
{
    JoinWaitGraph(&stream_, WaitRole::Call);
    BeginCameraCall(calls_);
}

void StreamingCamera::EndCall()
{
    LeaveWaitGraph(&stream_, WaitRole::Call);
    EndCameraCall(calls_);
}

}  // namespace kestrio
