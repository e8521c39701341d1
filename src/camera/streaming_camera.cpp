#include "camera/streaming_camera.h"

#include <utility>

#include "api/log.h"

namespace kestrio {

namespace {
constexpr char kCloseInCallbackLine[] = "kestrio: Close refused inside a stream callback\n";
}  // namespace

StreamingCamera::StreamingCamera(const StreamTraits &traits, std::unique_ptr<StreamDevice> device)
    : device_(std::move(device)), stream_(traits, *device_)
{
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
    stream_.Stop();
    delete this;
}

// Not built yet.
HRESULT StreamingCamera::put_Size(int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Size(int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_eSize(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_eSize(unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::LevelRangeAuto() { return E_NOTIMPL; }
HRESULT StreamingCamera::GetHistogram(HistogramCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ExpoCallback(ExpoCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_AutoExpoEnable(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_AutoExpoEnable(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_AutoExpoTarget(unsigned short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_AutoExpoTarget(unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::AwbInit(WbGainCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_AuxRect(const RECT *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_AuxRect(RECT *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ShowAERect(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ShowAERect(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_VignetEnable(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_VignetEnable(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_VignetAmount(double) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_VignetAmount(double *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_VignetMidPoint(double) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_VignetMidPoint(double *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_WhiteBalanceGain(const int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_WhiteBalanceGain(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Hue(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Hue(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Saturation(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Saturation(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Brightness(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Brightness(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ExpoTime(unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ExpoTime(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ExpoAGain(unsigned short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ExpoAGain(unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_LevelRange(const unsigned short *, const unsigned short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_LevelRange(unsigned short *, unsigned short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Contrast(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Contrast(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Gamma(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Gamma(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Chrome(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Chrome(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_VFlip(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_VFlip(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_HFlip(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_HFlip(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Speed(unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Speed(unsigned short *) { return E_NOTIMPL; }
int StreamingCamera::get_MaxSpeed() { return E_NOTIMPL; }
HRESULT StreamingCamera::put_HZ(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_HZ(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Mode(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Mode(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ChromeCallback(ChromeCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ExpTimeRange(unsigned *, unsigned *, unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ExpoAGainRange(unsigned short *, unsigned short *, unsigned short *) { return E_NOTIMPL; }
int StreamingCamera::get_ResolutionNumber() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Resolution(unsigned, int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_TempTint(int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_TempTint(int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_VignetAmountInt(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_VignetAmountInt(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_VignetMidPointInt(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_VignetMidPointInt(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::AwbOnePush(TempTintCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_AWBAuxRect(const RECT *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_AWBAuxRect(RECT *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_AEAuxRect(const RECT *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_AEAuxRect(RECT *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_MonoMode() { return E_NOTIMPL; }
HRESULT StreamingCamera::put_MaxAutoExpoTimeAGain(unsigned, unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_EffectiveExpoTime(unsigned *) { return E_NOTIMPL; }
int StreamingCamera::get_MaxBitDepth() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_HighBitDepth(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_HighBitDepth(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Temperature(short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Temperature(short) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Roi(unsigned, unsigned, unsigned, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Roi(unsigned *, unsigned *, unsigned *, unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_FanSpeed(unsigned short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_FanSpeed(unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_CoolerEnable(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_CoolerEnable(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ResolutionRatio(unsigned, int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_CoolerTarget(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_CoolerTarget(int) { return E_NOTIMPL; }
int StreamingCamera::get_Field() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_PixelSize(unsigned, float *, float *) { return E_NOTIMPL; }
int StreamingCamera::get_FanMaxSpeed() { return E_NOTIMPL; }
HRESULT StreamingCamera::put_MinimalProcessing(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_MinimalProcessing(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_RoiMode(int, int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_RoiMode(int *, int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Negative(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Negative(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_LEDState(unsigned short, unsigned short, unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Option(unsigned, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Option(unsigned, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::read_EEPROM(unsigned, unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::write_EEPROM(unsigned, const unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::read_UART(unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::write_UART(const unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_RawFormat(unsigned *, unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ColorMatrix(double *) { return E_NOTIMPL; }
void StreamingCamera::get_ColorOffset(int *) {}
HRESULT StreamingCamera::put_RawCallback(RawCallback, void *) { return E_NOTIMPL; }
void StreamingCamera::put_FullHistogramCallback(FullHistogramCallback, void *) {}
HRESULT StreamingCamera::ST4PlusGuide(unsigned, unsigned) { return E_NOTIMPL; }
int StreamingCamera::ST4PlusGuideState() { return E_NOTIMPL; }

}  // namespace kestrio
