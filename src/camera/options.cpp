#include "camera/streaming_camera.h"

namespace kestrio {

// Not built yet.
HRESULT StreamingCamera::put_Option(unsigned, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_Option(unsigned, int *) { return E_NOTIMPL; }
HRESULT StreamingCamera::put_ModeExpoTime(int, unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ModeExpoTime(int, unsigned *) { return E_NOTIMPL; }

}  // namespace kestrio
