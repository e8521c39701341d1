#include "camera/streaming_camera.h"

namespace kestrio {

// Not built yet.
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
HRESULT StreamingCamera::put_HZ(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_HZ(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ChromeCallback(ChromeCallback, void *) { return E_NOTIMPL; }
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
HRESULT StreamingCamera::get_HighBitDepth(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_HighBitDepth(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_MinimalProcessing(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_MinimalProcessing(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Negative(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Negative(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ColorMatrix(double *) { return E_NOTIMPL; }
void StreamingCamera::get_ColorOffset(int *) {}
HRESULT StreamingCamera::put_RawCallback(RawCallback, void *) { return E_NOTIMPL; }
void StreamingCamera::put_FullHistogramCallback(FullHistogramCallback, void *) {}
HRESULT StreamingCamera::GetHistogramWithMode(HistogramCallback, void *, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ProcessFlag(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ProcessFlag(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::NotifyExpoChanged() { return E_NOTIMPL; }
HRESULT StreamingCamera::NotifyTempTintChanged(int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::NotifyWhiteBalanceGainChanged(const int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::NotifyChromeChanged() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_DfcEnable() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_DfcDarkFrameReady() { return E_NOTIMPL; }
HRESULT StreamingCamera::CaptureDfcDarkFrame(unsigned, DfcCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_DfcEnable(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::ImportDfcDarkFrame(unsigned char *, int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::ExportDfcDarkFrame(unsigned char **, int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::DfcSetSize(int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::DfcReserved1() { return E_NOTIMPL; }
HRESULT StreamingCamera::DfcReserved2() { return E_NOTIMPL; }

}  // namespace kestrio
