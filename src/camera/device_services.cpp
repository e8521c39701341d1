#include "camera/streaming_camera.h"

namespace kestrio {

// Not built yet.
HRESULT StreamingCamera::get_Temperature(short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Temperature(short) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_FanSpeed(unsigned short *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_FanSpeed(unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_CoolerEnable(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_CoolerEnable(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_CoolerTarget(int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_CoolerTarget(int) { return E_NOTIMPL; }
int StreamingCamera::get_FanMaxSpeed() { return E_NOTIMPL; }
HRESULT StreamingCamera::put_LEDState(unsigned short, unsigned short, unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::read_EEPROM(unsigned, unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::write_EEPROM(unsigned, const unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::read_UART(unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::write_UART(const unsigned char *, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::ST4PlusGuide(unsigned, unsigned) { return E_NOTIMPL; }
int StreamingCamera::ST4PlusGuideState() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_SerialNumber(char *) { return E_NOTIMPL; }
HRESULT StreamingCamera::SerialNumberReserved1() { return E_NOTIMPL; }
int StreamingCamera::get_StreamError() { return E_NOTIMPL; }
int StreamingCamera::get_MaxFrameRate() { return E_NOTIMPL; }
int StreamingCamera::get_ResolutionMaxFrameRate(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_HwEventCallback(HwEventCallback, void *) { return E_NOTIMPL; }
HRESULT StreamingCamera::SetEventFlag(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::ClearEventFlag(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::RecoverDevice(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ModelRecord(const ModelRecord **) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_FwVersion(char *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_HwVersion(char *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ProductionDate(char *) { return E_NOTIMPL; }
HRESULT StreamingCamera::ST4Guide(unsigned, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::ST4GuideState() { return E_NOTIMPL; }

}  // namespace kestrio
