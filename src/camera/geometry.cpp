// Image geometry: preview and still resolutions, the region of interest, readout speed and
// bin/skip mode, and the fixed descriptions derived from the model.
#include "camera/streaming_camera.h"

namespace kestrio {

namespace {

constexpr int kMinRoiSide = 16;

// The sensor reads another size than the resolution's: no raw frame or window of the
// resolution's size exists.
bool ReadSizeDiffers(const CameraTables &tables, unsigned index)
{
    if (tables.readSizes == nullptr)
        return false;
    const ResolutionRow &row = tables.resolutions[index];
    const KestrioResolution &read = tables.readSizes[index];
    return static_cast<int32_t>(read.width) != row.width || static_cast<int32_t>(read.height) != row.height;
}

}  // namespace

// --- Resolution -------------------------------------------------------------------------------

int StreamingCamera::get_ResolutionNumber()
{
    return static_cast<int>(tables_.previewCount);
}

HRESULT StreamingCamera::get_Resolution(unsigned index, int *width, int *height)
{
    // Either output may be left out, not both: a query that returns nothing is the host's error.
    if (width == nullptr && height == nullptr)
        return E_POINTER;
    if (index >= tables_.previewCount)
        return E_INVALIDARG;
    if (width != nullptr)
        *width = tables_.resolutions[index].width;
    if (height != nullptr)
        *height = tables_.resolutions[index].height;
    return S_OK;
}

HRESULT StreamingCamera::get_ResolutionRatio(unsigned index, int *num, int *den)
{
    if (num == nullptr && den == nullptr)
        return E_POINTER;
    if (index >= tables_.previewCount)
        return E_INVALIDARG;
    if (num != nullptr)
        *num = tables_.resolutions[index].ratioNum;
    if (den != nullptr)
        *den = tables_.resolutions[index].ratioDen;
    return S_OK;
}

HRESULT StreamingCamera::put_eSize(unsigned index)
{
    if (index >= tables_.previewCount)
        return E_INVALIDARG;
    if (stream_.busy())
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> geometry(geometryLock_);
    if (index == stream_.previewIndex())
        return S_OK;
    // A region belongs to the resolution it was set in.
    device_->ResetRoi();
    return stream_.put_PreviewIndex(index);
}

HRESULT StreamingCamera::get_eSize(unsigned *index)
{
    if (index == nullptr)
        return E_POINTER;
    *index = stream_.previewIndex();
    return S_OK;
}

// The first of the first `rows` rows with the size; a zero width or height matches any.
HRESULT StreamingCamera::PutSize(int width, int height, unsigned rows, HRESULT (StreamingCamera::*put)(unsigned))
{
    if (width == 0 && height == 0)
        return E_INVALIDARG;
    for (unsigned i = 0; i < rows; i++) {
        const ResolutionRow &row = tables_.resolutions[i];
        if ((width == 0 || row.width == width) && (height == 0 || row.height == height))
            return (this->*put)(i);
    }
    return E_INVALIDARG;
}

HRESULT StreamingCamera::put_Size(int width, int height)
{
    return PutSize(width, height, tables_.previewCount, &StreamingCamera::put_eSize);
}

// The size of the row a slot's index getter names.
HRESULT StreamingCamera::GetSize(HRESULT (StreamingCamera::*getIndex)(unsigned *),
                                 HRESULT (StreamingCamera::*getResolution)(unsigned, int *, int *), int *width,
                                 int *height)
{
    if (width == nullptr && height == nullptr)
        return E_POINTER;
    unsigned index = 0;
    const HRESULT hr = (this->*getIndex)(&index);
    if (hr != S_OK)
        return hr;
    return (this->*getResolution)(index, width, height);
}

HRESULT StreamingCamera::get_Size(int *width, int *height)
{
    return GetSize(&StreamingCamera::get_eSize, &StreamingCamera::get_Resolution, width, height);
}

// --- Still resolution -------------------------------------------------------------------------

int StreamingCamera::get_StillResolutionNumber()
{
    return static_cast<int>(tables_.stillCount);
}

HRESULT StreamingCamera::get_StillResolution(unsigned index, int *width, int *height)
{
    if (width == nullptr && height == nullptr)
        return E_POINTER;
    if (index >= tables_.stillCount)
        return E_INVALIDARG;
    return get_Resolution(index, width, height);
}

HRESULT StreamingCamera::put_eStillSize(unsigned index)
{
    if (index >= tables_.stillCount)
        return E_INVALIDARG;
    stillIndex_ = index;
    return S_OK;
}

HRESULT StreamingCamera::get_eStillSize(unsigned *index)
{
    // A model without still resolutions has no still index to report.
    if (tables_.stillCount == 0)
        return E_INVALIDARG;
    if (index == nullptr)
        return E_POINTER;
    *index = stillIndex_;
    return S_OK;
}

HRESULT StreamingCamera::put_StillSize(int width, int height)
{
    return PutSize(width, height, tables_.stillCount, &StreamingCamera::put_eStillSize);
}

HRESULT StreamingCamera::get_StillSize(int *width, int *height)
{
    return GetSize(&StreamingCamera::get_eStillSize, &StreamingCamera::get_StillResolution, width, height);
}

// --- Region of interest -----------------------------------------------------------------------

HRESULT StreamingCamera::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height)
{
    std::unique_lock<std::mutex> geometry(geometryLock_);
    const unsigned preview = stream_.previewIndex();
    if (ReadSizeDiffers(tables_, preview))
        return E_NOTIMPL;
    // Even coordinates keep the Bayer phase of the region's origin, and a 4:2:2 frame's pixel
    // pairs, which share their chroma samples, whole.
    if ((x | y) % 2 != 0 || (width | height) % 2 != 0)
        return E_INVALIDARG;
    const unsigned fullWidth = static_cast<unsigned>(tables_.resolutions[preview].width);
    const unsigned fullHeight = static_cast<unsigned>(tables_.resolutions[preview].height);
    RECT roi{};
    unsigned areaWidth = fullWidth, areaHeight = fullHeight;
    if (x != 0 || y != 0 || width != 0 || height != 0) {
        if (width < kMinRoiSide || height < kMinRoiSide)
            return E_INVALIDARG;
        // Each term is below the full size before the sums are formed: they cannot wrap.
        if (x >= fullWidth || y >= fullHeight || width > fullWidth || height > fullHeight ||
            x + width > fullWidth || y + height > fullHeight)
            return E_INVALIDARG;
        if (x != 0 || y != 0 || width != fullWidth || height != fullHeight) {
            roi = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
                   static_cast<int32_t>(y + height)};
            areaWidth = width;
            areaHeight = height;
        }
    }
    if (!device_->put_DeviceRoi(&roi))
        return S_OK;
    device_->OnRoiChanged();
    {
        settings().Engine().Call(ImgEngine_DfcSetSize, ImgEngine16_DfcSetSize, static_cast<int>(areaWidth),
                                 static_cast<int>(areaHeight));
    }
    // The hand-over below may wait for the read thread.
    geometry.unlock();
    if (device_->TriggerMode() != 0 && started())
        stream_.WaitRoiTaken();
    return S_OK;
}

HRESULT StreamingCamera::get_Roi(unsigned *x, unsigned *y, unsigned *width, unsigned *height)
{
    const unsigned preview = stream_.previewIndex();
    if (ReadSizeDiffers(tables_, preview))
        return E_NOTIMPL;
    if (x == nullptr && y == nullptr && width == nullptr && height == nullptr)
        return E_POINTER;
    RECT roi = device_->get_DeviceRoi();
    if (IsEmptyRect(roi))
        roi = {0, 0, tables_.resolutions[preview].width, tables_.resolutions[preview].height};
    if (x != nullptr)
        *x = static_cast<unsigned>(roi.left);
    if (y != nullptr)
        *y = static_cast<unsigned>(roi.top);
    if (width != nullptr)
        *width = static_cast<unsigned>(roi.right - roi.left);
    if (height != nullptr)
        *height = static_cast<unsigned>(roi.bottom - roi.top);
    return S_OK;
}

HRESULT StreamingCamera::put_RoiMode(int, int, int)
{
    return E_NOTIMPL;
}

HRESULT StreamingCamera::get_RoiMode(int *, int *, int *)
{
    return E_NOTIMPL;
}

// --- Speed and mode ---------------------------------------------------------------------------

int StreamingCamera::get_MaxSpeed()
{
    return tables_.maxSpeed;
}

HRESULT StreamingCamera::get_Speed(unsigned short *speed)
{
    if (get_MaxSpeed() <= 0)
        return E_UNEXPECTED;
    if (speed == nullptr)
        return E_POINTER;
    *speed = device_->Speed();
    return S_OK;
}

HRESULT StreamingCamera::put_Speed(unsigned short speed)
{
    return SetSpeedWithRestart(speed, false);
}

HRESULT StreamingCamera::SetSpeedWithRestart(unsigned short speed, bool force)
{
    const int maxSpeed = get_MaxSpeed();
    if (maxSpeed <= 0)
        return E_UNEXPECTED;
    if (speed > maxSpeed)
        speed = static_cast<unsigned short>(maxSpeed);
    // Refused where the restart would wait for a thread that waits for the caller.
    const auto hold = stream_.HoldForRestart();
    if (hold.refused())
        return E_UNEXPECTED;
    if (!started())
        return device_->SetSpeed(speed, false) ? S_OK : E_FAIL;
    const bool restart = device_->SpeedNeedsRestart();
    if (restart) {
        if (!force && speed == device_->Speed())
            return S_OK;
        // E_UNEXPECTED from a stream callback: the restart would join the caller's thread.
        const HRESULT hr = stream_.StopStream();
        if (hr != S_OK)
            return hr;
        device_->StopCamera();
    }
    if (!device_->SetSpeed(speed, false)) {
        if (restart)
            stream_.FailRestart();
        return E_FAIL;
    }
    return restart ? stream_.RestartStream(true) : S_OK;
}

HRESULT StreamingCamera::put_Mode(int mode)
{
    if ((model_->flags & ModelFlagBinSkip) == 0)
        return E_NOTIMPL;
    // The device stores it only when zero/non-zero changes and has the read thread take it
    // over at the next frame when a reduced resolution runs.
    device_->SetMode(mode);
    return S_OK;
}

HRESULT StreamingCamera::get_Mode(int *mode)
{
    if ((model_->flags & ModelFlagBinSkip) == 0)
        return E_NOTIMPL;
    if (mode == nullptr)
        return E_POINTER;
    *mode = device_->Mode();
    return S_OK;
}

// --- Fixed descriptions -----------------------------------------------------------------------

HRESULT StreamingCamera::get_PixelSize(unsigned index, float *x, float *y)
{
    if (index >= tables_.previewCount)
        return E_INVALIDARG;
    if (x == nullptr && y == nullptr)
        return E_POINTER;
    const ResolutionRow &row = tables_.resolutions[index];
    const auto scaled = [&row](float size) {
        return size * static_cast<float>(row.ratioNum) / static_cast<float>(row.ratioDen);
    };
    if (x != nullptr)
        *x = scaled(tables_.pixelSize);
    if (y != nullptr)
        *y = scaled(tables_.pixelSizeY != 0 ? tables_.pixelSizeY : tables_.pixelSize);
    return S_OK;
}

int StreamingCamera::get_Field()
{
    return device_->GetField();
}

int StreamingCamera::get_MaxBitDepth()
{
    const uint32_t flags = model_->flags;
    if ((flags & ModelFlagBitDepth10) != 0)
        return 10;
    if ((flags & ModelFlagBitDepth12) != 0)
        return 12;
    if ((flags & ModelFlagBitDepth14) != 0)
        return 14;
    if ((flags & ModelFlagBitDepth16) != 0)
        return 16;
    return 8;
}

HRESULT StreamingCamera::get_RawFormat(unsigned *fourcc, unsigned *bitDepth)
{
    if (ReadSizeDiffers(tables_, stream_.previewIndex()))
        return E_NOTIMPL;
    if (fourcc == nullptr && bitDepth == nullptr)
        return E_POINTER;
    if (fourcc != nullptr)
        *fourcc = stream_.FourCC(0, 0);
    if (bitDepth != nullptr)
        *bitDepth = tables_.packed422                                                     ? kPacked422Bits
                    : settings().highBitDepth() != 0 && settings().HighBitDepthRequested() ? settings().highBitDepth()
                                                                                            : 8;
    return S_OK;
}

}  // namespace kestrio
