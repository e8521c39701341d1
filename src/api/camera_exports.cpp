// The exports that take a camera handle. Each checks the handle, makes the few argument
// substitutions of the C API and returns the camera operation's result unchanged; they hold no
// state and take no lock but the camera's count of calls in progress.
#include "kestrio.h"

#include "api/camera_exports.h"
#include "base/forced_unwind.h"
#include "base/live.h"
#include "camera/interfaces.h"

using namespace kestrio;

namespace kestrio {

// Does nothing with either argument. Kestrio_StartPullModeWithCallback passes it when the host
// gives no event callback, so the camera always receives one it can call.
void NullEventCallback(unsigned event, void *ctx)
{
    (void)event, (void)ctx;
}

}  // namespace kestrio

namespace {

// A flashing LED (state 2) gets a period of at least 500 ms.
constexpr unsigned short kLedFlashing = 2;
constexpr unsigned short kMinLedFlashPeriod = 500;

// The camera is in use for the length of an export's call: a Close made meanwhile, from a
// callback that the call raises, frees it only once the call has returned. The call is live until
// it has left the closing registry, which a camera freed meanwhile no longer counts.
class CameraCall {
public:
    // The camera pointer must be non-null: the constructor and destructor both call through it
    // unchecked, which is why every user looks the handle up and checks it first.
    explicit CameraCall(KestrioImplBase *camera) : camera_(camera) { camera_->BeginCall(); }
    ~CameraCall() { camera_->EndCall(); }
    // Copying is deleted because each copy's destructor would call EndCall again for a single
    // BeginCall.
    CameraCall(const CameraCall &) = delete;
    CameraCall &operator=(const CameraCall &) = delete;

private:
    const LiveScope live_;  // first: made before the call begins, gone after it ends
    KestrioImplBase *camera_;
};

// Calls an operation of the object behind the handle. An exception from the camera must not
// cross the C boundary: it ends here as E_FAIL, the code for a failed device, engine or
// allocation. Count operations return their number the same way, a failure read as a number.
// Forced unwinding goes through, here as in every export: a setter's exposure or chrome notice
// runs the host's callback on the caller's thread, inside the call, and a callback that ends the
// thread (pthread_exit) unwinds it to its end.
template <class Result, class Interface, class... Params, class... Args>
KESTRIO_RETHROWS_FORCED_UNWIND Result Forward(HKestrio h, Result (Interface::*operation)(Params...), Args... args)
{
    // Params come from the operation and Args from the export's own arguments, deduced apart, so
    // an argument only has to convert to its parameter at the call, as DataCallbackEx{} or the
    // literal 0 do in Kestrio_StartPushMode. A null camera from the handle ends here with
    // E_INVALIDARG, before any call is counted.
    KestrioImplBase *camera = CameraFromHandle(h);
    if (camera == nullptr)
        return E_INVALIDARG;
    // Made outside the try, so the call stays counted through the operation and the catch
    // handlers, and EndCall runs as the result leaves, whether on a return, an E_FAIL or a forced
    // unwind.
    const CameraCall call(camera);
    try {
        return (camera->*operation)(args...);
    } catch (const abi::__forced_unwind &) {
        // Forced unwinding must be rethrown: glibc aborts the process when a handler ends one
        // without rethrowing, so this clause has to come before the catch (...) below.
        throw;
    } catch (...) {
        // Any other exception becomes E_FAIL; its type and message are not kept.
        return E_FAIL;
    }
}

// The same through a secondary interface, asked for by its identifier. An object without it
// answers E_NOTIMPL. QueryInterface takes no reference, so none is released.
template <class Result, class Interface, class... Params, class... Args>
KESTRIO_RETHROWS_FORCED_UNWIND Result ForwardToInterface(HKestrio h, Result (Interface::*operation)(Params...),
                                                         Args... args)
{
    // Same lookup and counting as Forward. The interface is asked for only once the call is
    // counted, so a Close made meanwhile frees the object only after both the query and the
    // operation are done.
    KestrioImplBase *camera = CameraFromHandle(h);
    if (camera == nullptr)
        return E_INVALIDARG;
    const CameraCall call(camera);
    try {
        // part starts null so that a QueryInterface that reports success without filling it still
        // ends in E_NOTIMPL.
        void *part = nullptr;
        // The query is inside the try, so an exception from it also becomes E_FAIL.
        if (camera->QueryInterface(InterfaceId<Interface>(), &part) < 0 || part == nullptr)
            return E_NOTIMPL;
        // The secondary operation's result returns unchanged, as in Forward.
        return (static_cast<Interface *>(part)->*operation)(args...);
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

extern "C" {

// Camera life and streaming

// Not a call in the sense above: it ends the camera, at once or once the calls in its way return.
KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND void Kestrio_Close(HKestrio h)
{
    // Live until the close has left the registry, after the camera it frees.
    const LiveScope live;
    // Unlike the other exports, no CameraCall is made here; Close itself frees the camera at once
    // or after the counted calls return. A null camera returns quietly, as there is no result to
    // report it in.
    KestrioImplBase *camera = CameraFromHandle(h);
    if (camera == nullptr)
        return;
    try {
        // Exceptions from Close are swallowed, with forced unwinding rethrown for the same reason
        // as in Forward.
        camera->Close();
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        // Nothing to report through a function without a result.
    }
}

KESTRIO_API HRESULT Kestrio_StartPushMode(HKestrio h, DataCallback fn, void *ctx)
{
    // Push mode cannot run without a data callback. The null check comes before the handle lookup,
    // so a bad handle with a null fn also answers E_INVALIDARG.
    if (fn == nullptr)
        return E_INVALIDARG;
    // fn becomes the data callback and ctx its context; the extended data callback, the buffer
    // provider and the event callback stay empty, with a null event context.
    return Forward(h, &KestrioImplBase::Start, fn, DataCallbackEx{}, BufferProviderCallback{}, ctx,
                   EventCallback{}, static_cast<void *>(nullptr), 0);
}

KESTRIO_API HRESULT Kestrio_StartPullModeWithCallback(HKestrio h, EventCallback fn, void *ctx)
{
    // Pull mode hands no data callback; ctx goes with the event callback instead, and a null fn is
    // replaced by NullEventCallback rather than refused.
    return Forward(h, &KestrioImplBase::Start, DataCallback{}, DataCallbackEx{},
                   BufferProviderCallback{}, static_cast<void *>(nullptr),
                   fn != nullptr ? fn : NullEventCallback, ctx, 0);
}

KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND HRESULT Kestrio_Stop(HKestrio h)
{
    // Written out instead of through Forward because Stop's result is remapped: E_UNEXPECTED
    // passes through, and every other answer, success or failure, becomes S_OK.
    KestrioImplBase *camera = CameraFromHandle(h);
    if (camera == nullptr)
        return E_INVALIDARG;
    // The call is counted for Stop as for every forwarded operation, so a Close made from a
    // callback during the stop frees the camera only after Stop returns.
    const CameraCall call(camera);
    try {
        // Stopping a camera that was not running is no failure for the host; a Stop refused
        // inside a stream callback (it would join its own thread) did not stop anything, and
        // the host must hear so.
        return camera->Stop() == E_UNEXPECTED ? E_UNEXPECTED : S_OK;
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return E_FAIL;
    }
}

// A size query must have somewhere to put the size; the bit count is the camera's to judge.
KESTRIO_API HRESULT Kestrio_PullImage(HKestrio h, void *buf, int bits, unsigned *width,
                                      unsigned *height)
{
    // A null buf is a size query and needs both width and height. With a buffer, either may be
    // null, and the bit count is not checked here.
    if (buf == nullptr && (width == nullptr || height == nullptr))
        return E_INVALIDARG;
    // Argument checks come first, so a malformed call is refused without the camera's call count
    // being touched.
    return Forward(h, &KestrioImplBase::PullImage, buf, bits, width, height);
}

// 48 bits pass to the camera, which accepts them only with 48-bit output on; refusing them
// here would leave 48-bit stills unreachable.
KESTRIO_API HRESULT Kestrio_PullStillImage(HKestrio h, void *buf, int bits, unsigned *width,
                                           unsigned *height)
{
    // Bits are checked only when a buffer is given. With buf set, bits 16 returns E_INVALIDARG
    // without reaching the camera, while a size query with any bits goes on.
    if (buf != nullptr && bits != 8 && bits != 24 && bits != 32 && bits != 48)
        return E_INVALIDARG;
    // As in Kestrio_PullImage, a size query needs both out pointers.
    if (buf == nullptr && (width == nullptr || height == nullptr))
        return E_INVALIDARG;
    return Forward(h, &KestrioImplBase::PullStillImage, buf, bits, width, height);
}

KESTRIO_API HRESULT Kestrio_Pause(HKestrio h, int pause)
{
    return Forward(h, &KestrioImplBase::Pause, pause);
}

KESTRIO_API HRESULT Kestrio_Snap(HKestrio h, unsigned index)
{
    return Forward(h, &KestrioImplBase::Snap, index);
}

KESTRIO_API HRESULT Kestrio_Trigger(HKestrio h, unsigned short count)
{
    return Forward(h, &KestrioImplBase::Trigger, count);
}

KESTRIO_API HRESULT Kestrio_Flush(HKestrio h)
{
    return Forward(h, &KestrioImplBase::Flush);
}

KESTRIO_API HRESULT Kestrio_put_RealTime(HKestrio h, int on)
{
    return Forward(h, &KestrioImplBase::put_RealTime, on);
}

KESTRIO_API HRESULT Kestrio_get_RealTime(HKestrio h, int *on)
{
    return Forward(h, &KestrioImplBase::get_RealTime, on);
}

// Resolution and geometry

KESTRIO_API HRESULT Kestrio_put_Size(HKestrio h, int width, int height)
{
    // Width and height pass with no check here; the answer, success or refusal, comes back
    // unchanged from put_Size.
    return Forward(h, &KestrioImplBase::put_Size, width, height);
}

KESTRIO_API HRESULT Kestrio_get_Size(HKestrio h, int *width, int *height)
{
    return Forward(h, &KestrioImplBase::get_Size, width, height);
}

KESTRIO_API HRESULT Kestrio_put_eSize(HKestrio h, unsigned index)
{
    return Forward(h, &KestrioImplBase::put_eSize, index);
}

KESTRIO_API HRESULT Kestrio_get_eSize(HKestrio h, unsigned *index)
{
    return Forward(h, &KestrioImplBase::get_eSize, index);
}

KESTRIO_API HRESULT Kestrio_get_ResolutionNumber(HKestrio h)
{
    // The result is the count itself, returned in an HRESULT. An invalid handle or a thrown
    // exception yields E_INVALIDARG or E_FAIL in the same value, so a caller must tell codes from
    // counts.
    return Forward(h, &KestrioImplBase::get_ResolutionNumber);
}

KESTRIO_API HRESULT Kestrio_get_Resolution(HKestrio h, unsigned index, int *width, int *height)
{
    return Forward(h, &KestrioImplBase::get_Resolution, index, width, height);
}

KESTRIO_API HRESULT Kestrio_get_ResolutionRatio(HKestrio h, unsigned index, int *num, int *den)
{
    return Forward(h, &KestrioImplBase::get_ResolutionRatio, index, num, den);
}

KESTRIO_API HRESULT Kestrio_get_PixelSize(HKestrio h, unsigned index, float *x, float *y)
{
    return Forward(h, &KestrioImplBase::get_PixelSize, index, x, y);
}

KESTRIO_API HRESULT Kestrio_get_Field(HKestrio h)
{
    return Forward(h, &KestrioImplBase::get_Field);
}

KESTRIO_API HRESULT Kestrio_put_Roi(HKestrio h, unsigned x, unsigned y, unsigned width,
                                    unsigned height)
{
    // x, y, width and height go unchanged to put_Roi; as everywhere here, an exception from it
    // becomes E_FAIL.
    return Forward(h, &KestrioImplBase::put_Roi, x, y, width, height);
}

KESTRIO_API HRESULT Kestrio_get_Roi(HKestrio h, unsigned *x, unsigned *y, unsigned *width,
                                    unsigned *height)
{
    return Forward(h, &KestrioImplBase::get_Roi, x, y, width, height);
}

KESTRIO_API HRESULT Kestrio_put_RoiMode(HKestrio h, int mode, int xOffset, int yOffset)
{
    return Forward(h, &KestrioImplBase::put_RoiMode, mode, xOffset, yOffset);
}

KESTRIO_API HRESULT Kestrio_get_RoiMode(HKestrio h, int *mode, int *xOffset, int *yOffset)
{
    return Forward(h, &KestrioImplBase::get_RoiMode, mode, xOffset, yOffset);
}

KESTRIO_API HRESULT Kestrio_put_Mode(HKestrio h, int mode)
{
    return Forward(h, &KestrioImplBase::put_Mode, mode);
}

KESTRIO_API HRESULT Kestrio_get_Mode(HKestrio h, int *mode)
{
    return Forward(h, &KestrioImplBase::get_Mode, mode);
}

KESTRIO_API HRESULT Kestrio_put_Speed(HKestrio h, unsigned short speed)
{
    return Forward(h, &KestrioImplBase::put_Speed, speed);
}

KESTRIO_API HRESULT Kestrio_get_Speed(HKestrio h, unsigned short *speed)
{
    return Forward(h, &KestrioImplBase::get_Speed, speed);
}

KESTRIO_API HRESULT Kestrio_get_MaxSpeed(HKestrio h)
{
    // Returns the operation's value as is, in the HRESULT a status would use, as do
    // get_MaxBitDepth and get_MonoMode below.
    return Forward(h, &KestrioImplBase::get_MaxSpeed);
}

KESTRIO_API HRESULT Kestrio_get_MaxBitDepth(HKestrio h)
{
    return Forward(h, &KestrioImplBase::get_MaxBitDepth);
}

KESTRIO_API HRESULT Kestrio_get_MonoMode(HKestrio h)
{
    return Forward(h, &KestrioImplBase::get_MonoMode);
}

KESTRIO_API HRESULT Kestrio_get_RawFormat(HKestrio h, unsigned *fourcc, unsigned *bitDepth)
{
    return Forward(h, &KestrioImplBase::get_RawFormat, fourcc, bitDepth);
}

// Exposure

KESTRIO_API HRESULT Kestrio_get_AutoExpoEnable(HKestrio h, int *on)
{
    return Forward(h, &KestrioImplBase::get_AutoExpoEnable, on);
}

KESTRIO_API HRESULT Kestrio_put_AutoExpoEnable(HKestrio h, int on)
{
    return Forward(h, &KestrioImplBase::put_AutoExpoEnable, on);
}

KESTRIO_API HRESULT Kestrio_get_AutoExpoTarget(HKestrio h, unsigned short *target)
{
    return Forward(h, &KestrioImplBase::get_AutoExpoTarget, target);
}

KESTRIO_API HRESULT Kestrio_put_AutoExpoTarget(HKestrio h, unsigned short target)
{
    return Forward(h, &KestrioImplBase::put_AutoExpoTarget, target);
}

KESTRIO_API HRESULT Kestrio_get_ExpoTime(HKestrio h, unsigned *us)
{
    return Forward(h, &KestrioImplBase::get_ExpoTime, us);
}

KESTRIO_API HRESULT Kestrio_put_ExpoTime(HKestrio h, unsigned us)
{
    // An exposure notice from this setter reaches the host's callback while the call is still
    // counted, so the camera survives a Close made from that callback until this export returns.
    return Forward(h, &KestrioImplBase::put_ExpoTime, us);
}

KESTRIO_API HRESULT Kestrio_get_ExpTimeRange(HKestrio h, unsigned *minUs, unsigned *maxUs,
                                             unsigned *defUs)
{
    return Forward(h, &KestrioImplBase::get_ExpTimeRange, minUs, maxUs, defUs);
}

KESTRIO_API HRESULT Kestrio_get_ExpoAGain(HKestrio h, unsigned short *percent)
{
    return Forward(h, &KestrioImplBase::get_ExpoAGain, percent);
}

KESTRIO_API HRESULT Kestrio_put_ExpoAGain(HKestrio h, unsigned short percent)
{
    return Forward(h, &KestrioImplBase::put_ExpoAGain, percent);
}

KESTRIO_API HRESULT Kestrio_get_ExpoAGainRange(HKestrio h, unsigned short *minPercent,
                                               unsigned short *maxPercent,
                                               unsigned short *defPercent)
{
    return Forward(h, &KestrioImplBase::get_ExpoAGainRange, minPercent, maxPercent, defPercent);
}

KESTRIO_API HRESULT Kestrio_put_MaxAutoExpoTimeAGain(HKestrio h, unsigned maxTimeUs,
                                                     unsigned short maxAGain)
{
    return Forward(h, &KestrioImplBase::put_MaxAutoExpoTimeAGain, maxTimeUs, maxAGain);
}

KESTRIO_API HRESULT Kestrio_put_ExpoCallback(HKestrio h, ExpoCallback fn, void *ctx)
{
    // fn and ctx pass unchanged; unlike pull-mode start, a null fn is not replaced here.
    return Forward(h, &KestrioImplBase::put_ExpoCallback, fn, ctx);
}

KESTRIO_API HRESULT Kestrio_put_AEAuxRect(HKestrio h, const RECT *rect)
{
    // The rect pointer is forwarded without a null check here.
    return Forward(h, &KestrioImplBase::put_AEAuxRect, rect);
}

KESTRIO_API HRESULT Kestrio_get_AEAuxRect(HKestrio h, RECT *rect)
{
    return Forward(h, &KestrioImplBase::get_AEAuxRect, rect);
}

KESTRIO_API HRESULT Kestrio_put_HZ(HKestrio h, int hz)
{
    return Forward(h, &KestrioImplBase::put_HZ, hz);
}

KESTRIO_API HRESULT Kestrio_get_HZ(HKestrio h, int *hz)
{
    return Forward(h, &KestrioImplBase::get_HZ, hz);
}

// White balance and colour

KESTRIO_API HRESULT Kestrio_put_TempTint(HKestrio h, int temp, int tint)
{
    return Forward(h, &KestrioImplBase::put_TempTint, temp, tint);
}

KESTRIO_API HRESULT Kestrio_get_TempTint(HKestrio h, int *temp, int *tint)
{
    return Forward(h, &KestrioImplBase::get_TempTint, temp, tint);
}

KESTRIO_API HRESULT Kestrio_AwbOnePush(HKestrio h, TempTintCallback fn, void *ctx)
{
    return Forward(h, &KestrioImplBase::AwbOnePush, fn, ctx);
}

KESTRIO_API HRESULT Kestrio_AwbInit(HKestrio h, WbGainCallback fn, void *ctx)
{
    return Forward(h, &KestrioImplBase::AwbInit, fn, ctx);
}

KESTRIO_API HRESULT Kestrio_put_WhiteBalanceGain(HKestrio h, const int gain[3])
{
    // An array parameter such as gain[3] is a plain pointer in C, so the three entries are not
    // checked here and only the pointer is forwarded.
    return Forward(h, &KestrioImplBase::put_WhiteBalanceGain, gain);
}

KESTRIO_API HRESULT Kestrio_get_WhiteBalanceGain(HKestrio h, int gain[3])
{
    return Forward(h, &KestrioImplBase::get_WhiteBalanceGain, gain);
}

KESTRIO_API HRESULT Kestrio_put_AWBAuxRect(HKestrio h, const RECT *rect)
{
    return Forward(h, &KestrioImplBase::put_AWBAuxRect, rect);
}

KESTRIO_API HRESULT Kestrio_get_AWBAuxRect(HKestrio h, RECT *rect)
{
    return Forward(h, &KestrioImplBase::get_AWBAuxRect, rect);
}

KESTRIO_API HRESULT Kestrio_put_Hue(HKestrio h, int hue)
{
    return Forward(h, &KestrioImplBase::put_Hue, hue);
}

KESTRIO_API HRESULT Kestrio_get_Hue(HKestrio h, int *hue)
{
    return Forward(h, &KestrioImplBase::get_Hue, hue);
}

KESTRIO_API HRESULT Kestrio_put_Saturation(HKestrio h, int saturation)
{
    return Forward(h, &KestrioImplBase::put_Saturation, saturation);
}

KESTRIO_API HRESULT Kestrio_get_Saturation(HKestrio h, int *saturation)
{
    return Forward(h, &KestrioImplBase::get_Saturation, saturation);
}

KESTRIO_API HRESULT Kestrio_put_Brightness(HKestrio h, int brightness)
{
    return Forward(h, &KestrioImplBase::put_Brightness, brightness);
}

KESTRIO_API HRESULT Kestrio_get_Brightness(HKestrio h, int *brightness)
{
    return Forward(h, &KestrioImplBase::get_Brightness, brightness);
}

KESTRIO_API HRESULT Kestrio_get_Contrast(HKestrio h, int *contrast)
{
    return Forward(h, &KestrioImplBase::get_Contrast, contrast);
}

KESTRIO_API HRESULT Kestrio_put_Contrast(HKestrio h, int contrast)
{
    return Forward(h, &KestrioImplBase::put_Contrast, contrast);
}

KESTRIO_API HRESULT Kestrio_get_Gamma(HKestrio h, int *gamma)
{
    return Forward(h, &KestrioImplBase::get_Gamma, gamma);
}

KESTRIO_API HRESULT Kestrio_put_Gamma(HKestrio h, int gamma)
{
    return Forward(h, &KestrioImplBase::put_Gamma, gamma);
}

KESTRIO_API HRESULT Kestrio_get_Chrome(HKestrio h, int *grey)
{
    return Forward(h, &KestrioImplBase::get_Chrome, grey);
}

KESTRIO_API HRESULT Kestrio_put_Chrome(HKestrio h, int grey)
{
    return Forward(h, &KestrioImplBase::put_Chrome, grey);
}

KESTRIO_API HRESULT Kestrio_put_ChromeCallback(HKestrio h, ChromeCallback fn, void *ctx)
{
    return Forward(h, &KestrioImplBase::put_ChromeCallback, fn, ctx);
}

// Image

KESTRIO_API HRESULT Kestrio_get_VFlip(HKestrio h, int *on)
{
    return Forward(h, &KestrioImplBase::get_VFlip, on);
}

KESTRIO_API HRESULT Kestrio_put_VFlip(HKestrio h, int on)
{
    return Forward(h, &KestrioImplBase::put_VFlip, on);
}

KESTRIO_API HRESULT Kestrio_get_HFlip(HKestrio h, int *on)
{
    return Forward(h, &KestrioImplBase::get_HFlip, on);
}

KESTRIO_API HRESULT Kestrio_put_HFlip(HKestrio h, int on)
{
    return Forward(h, &KestrioImplBase::put_HFlip, on);
}

KESTRIO_API HRESULT Kestrio_put_Negative(HKestrio h, int on)
{
    return Forward(h, &KestrioImplBase::put_Negative, on);
}

KESTRIO_API HRESULT Kestrio_get_Negative(HKestrio h, int *on)
{
    return Forward(h, &KestrioImplBase::get_Negative, on);
}

KESTRIO_API HRESULT Kestrio_put_LevelRange(HKestrio h, const unsigned short low[4],
                                           const unsigned short high[4])
{
    // Likewise, low[4] and high[4] arrive as pointers and are forwarded as they are.
    return Forward(h, &KestrioImplBase::put_LevelRange, low, high);
}

KESTRIO_API HRESULT Kestrio_get_LevelRange(HKestrio h, unsigned short low[4],
                                           unsigned short high[4])
{
    return Forward(h, &KestrioImplBase::get_LevelRange, low, high);
}

KESTRIO_API HRESULT Kestrio_LevelRangeAuto(HKestrio h)
{
    return Forward(h, &KestrioImplBase::LevelRangeAuto);
}

KESTRIO_API HRESULT Kestrio_GetHistogram(HKestrio h, HistogramCallback fn, void *ctx)
{
    return Forward(h, &KestrioImplBase::GetHistogram, fn, ctx);
}

KESTRIO_API HRESULT Kestrio_put_VignetEnable(HKestrio h, int on)
{
    return Forward(h, &KestrioImplBase::put_VignetEnable, on);
}

KESTRIO_API HRESULT Kestrio_get_VignetEnable(HKestrio h, int *on)
{
    return Forward(h, &KestrioImplBase::get_VignetEnable, on);
}

KESTRIO_API HRESULT Kestrio_put_VignetAmountInt(HKestrio h, int amount)
{
    return Forward(h, &KestrioImplBase::put_VignetAmountInt, amount);
}

KESTRIO_API HRESULT Kestrio_get_VignetAmountInt(HKestrio h, int *amount)
{
    return Forward(h, &KestrioImplBase::get_VignetAmountInt, amount);
}

KESTRIO_API HRESULT Kestrio_put_VignetMidPointInt(HKestrio h, int midPoint)
{
    return Forward(h, &KestrioImplBase::put_VignetMidPointInt, midPoint);
}

KESTRIO_API HRESULT Kestrio_get_VignetMidPointInt(HKestrio h, int *midPoint)
{
    return Forward(h, &KestrioImplBase::get_VignetMidPointInt, midPoint);
}

// Device services

KESTRIO_API HRESULT Kestrio_read_EEPROM(HKestrio h, unsigned addr, unsigned char *buf, unsigned len)
{
    // addr, buf and len go to the camera with no check here.
    return Forward(h, &KestrioImplBase::read_EEPROM, addr, buf, len);
}

KESTRIO_API HRESULT Kestrio_write_EEPROM(HKestrio h, unsigned addr, const unsigned char *buf,
                                         unsigned len)
{
    return Forward(h, &KestrioImplBase::write_EEPROM, addr, buf, len);
}

KESTRIO_API HRESULT Kestrio_read_UART(HKestrio h, unsigned char *buf, unsigned len)
{
    // buf and len go to read_UART with no check here.
    return Forward(h, &KestrioImplBase::read_UART, buf, len);
}

KESTRIO_API HRESULT Kestrio_write_UART(HKestrio h, const unsigned char *buf, unsigned len)
{
    return Forward(h, &KestrioImplBase::write_UART, buf, len);
}

KESTRIO_API HRESULT Kestrio_put_LEDState(HKestrio h, unsigned short index, unsigned short state,
                                         unsigned short period)
{
    // Only the flashing state gets the floor: state 2 with period 100 or 0 is sent as 500, while
    // state 1 with period 100 keeps 100.
    if (state == kLedFlashing && period < kMinLedFlashPeriod)
        period = kMinLedFlashPeriod;
    return Forward(h, &KestrioImplBase::put_LEDState, index, state, period);
}

KESTRIO_API HRESULT Kestrio_ST4PlusGuide(HKestrio h, unsigned direction, unsigned ms)
{
    return Forward(h, &KestrioImplBase::ST4PlusGuide, direction, ms);
}

KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND HRESULT Kestrio_ST4PlusGuideState(HKestrio h)
{
    KestrioImplBase *camera = CameraFromHandle(h);
    if (camera == nullptr)
        return E_INVALIDARG;
    const CameraCall call(camera);
    try {
        // Written out for the same reason as Kestrio_Stop: any non-zero answer becomes S_OK and
        // zero becomes S_FALSE.
        return camera->ST4PlusGuideState() != 0 ? S_OK : S_FALSE;
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return E_FAIL;
    }
}

KESTRIO_API HRESULT Kestrio_get_Temperature(HKestrio h, short *temp)
{
    return Forward(h, &KestrioImplBase::get_Temperature, temp);
}

KESTRIO_API HRESULT Kestrio_put_Temperature(HKestrio h, short temp)
{
    return Forward(h, &KestrioImplBase::put_Temperature, temp);
}

KESTRIO_API HRESULT Kestrio_get_FanMaxSpeed(HKestrio h)
{
    return Forward(h, &KestrioImplBase::get_FanMaxSpeed);
}

KESTRIO_API HRESULT Kestrio_put_Option(HKestrio h, unsigned option, unsigned value)
{
    return Forward(h, &KestrioImplBase::put_Option, option, value);
}

KESTRIO_API HRESULT Kestrio_get_Option(HKestrio h, unsigned option, int *value)
{
    // value is an int pointer here while put_Option takes an unsigned; both are forwarded
    // unchanged.
    return Forward(h, &KestrioImplBase::get_Option, option, value);
}

// Stills, identity and versions, through the secondary interfaces

KESTRIO_API HRESULT Kestrio_get_StillResolutionNumber(HKestrio h)
{
    // A camera without IKestrioStillImage answers E_NOTIMPL here rather than failing.
    return ForwardToInterface(h, &IKestrioStillImage::get_StillResolutionNumber);
}

KESTRIO_API HRESULT Kestrio_get_StillResolution(HKestrio h, unsigned index, int *width, int *height)
{
    // The index passes unchecked here; a camera without IKestrioStillImage answers E_NOTIMPL
    // whatever the index.
    return ForwardToInterface(h, &IKestrioStillImage::get_StillResolution, index, width, height);
}

KESTRIO_API HRESULT Kestrio_get_SerialNumber(HKestrio h, char sn[32])
{
    // sn[32] is a plain pointer; the 32 bytes are the caller's to provide.
    return ForwardToInterface(h, &IKestrioSerialNumber::get_SerialNumber, sn);
}

KESTRIO_API HRESULT Kestrio_get_FwVersion(HKestrio h, char version[16])
{
    // The firmware version, the hardware version and the production date share IKestrioVersion, so
    // a camera lacking it answers E_NOTIMPL to all three.
    return ForwardToInterface(h, &IKestrioVersion::get_FwVersion, version);
}

KESTRIO_API HRESULT Kestrio_get_HwVersion(HKestrio h, char version[16])
{
    return ForwardToInterface(h, &IKestrioVersion::get_HwVersion, version);
}

KESTRIO_API HRESULT Kestrio_get_ProductionDate(HKestrio h, char date[10])
{
    // date[10] is a plain pointer like the version buffers, and only the pointer is forwarded.
    return ForwardToInterface(h, &IKestrioVersion::get_ProductionDate, date);
}

}  // extern "C"
