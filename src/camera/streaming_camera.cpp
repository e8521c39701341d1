#include "camera/streaming_camera.h"

#include <cstdio>
#include <utility>

#include "camera/kestrio_impl.h"

#include "base/log.h"
#include "base/wait_graph.h"

namespace kestrio {

namespace {
constexpr char kCloseInCallbackLine[] = "kestrio: Close refused inside a stream callback\n";
constexpr char kCloseWaitsForCallerLine[] = "kestrio: Close refused, the camera's callbacks wait for the caller\n";
}  // namespace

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
    // Destroying the object under the thread that runs the callback would join that thread
    // from itself and free the frame it is delivering.
    if (stream_.OnStreamThread()) {
        WriteLog(kCloseInCallbackLine);
        return;
    }
    // Nor may a thread close a camera whose callbacks wait, through other cameras' calls or the
    // hot-plug thread, for this thread to return (a callback of camera A closing B while B's
    // callback closes A): the first of the two goes through, the second does nothing.
    const WaitIntent wait(&stream_, WaitDepth::Threads);
    if (wait.refused()) {
        WriteLog(kCloseWaitsForCallerLine);
        return;
    }
    stream_.Stop();
    delete this;
}

}  // namespace kestrio
