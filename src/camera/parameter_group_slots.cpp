#include "camera/streaming_camera.h"

namespace kestrio {

// Not built yet.
int StreamingCamera::get_ParameterGroupNumber() { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ParameterGroupKey(char *) { return E_NOTIMPL; }
HRESULT StreamingCamera::get_ParameterGroup(unsigned, ParameterGroupV4T *) { return E_NOTIMPL; }
HRESULT StreamingCamera::SaveParameterGroup(const char *) { return E_NOTIMPL; }
HRESULT StreamingCamera::ApplyParameterGroup(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::UpdateParameterGroup(unsigned) { return E_NOTIMPL; }
HRESULT StreamingCamera::ImportParameterGroups(const ParameterGroupV4T *, unsigned) { return E_NOTIMPL; }

}  // namespace kestrio
