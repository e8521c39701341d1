#include "camera/streaming_camera.h"

namespace kestrio {

// Not built yet.
HRESULT StreamingCamera::put_Size(int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Size(int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_eSize(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_eSize(unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Speed(unsigned short) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Speed(unsigned short *) { return E_NOTIMPL; }
int StreamingCamera::get_MaxSpeed() { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Mode(int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Mode(int *) { return E_NOTIMPL; }
int StreamingCamera::get_ResolutionNumber() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Resolution(unsigned, int *, int *) { return E_NOTIMPL; }
int StreamingCamera::get_MaxBitDepth() { return E_NOTIMPL; }
HRESULT StreamingCamera::put_Roi(unsigned, unsigned, unsigned, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Roi(unsigned *, unsigned *, unsigned *, unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ResolutionRatio(unsigned, int *, int *) { return E_NOTIMPL; }
int StreamingCamera::get_Field() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_PixelSize(unsigned, float *, float *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_RoiMode(int, int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_RoiMode(int *, int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_RawFormat(unsigned *, unsigned *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_StillSize(int, int) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_StillSize(int *, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_eStillSize(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_eStillSize(unsigned *) { return E_NOTIMPL; }
int StreamingCamera::get_StillResolutionNumber() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_StillResolution(unsigned, int *, int *) { return E_NOTIMPL; }

}  // namespace kestrio
