// Dervale02: the 3.1 MP colour camera on the FX2 board with 102,400-byte transfers, reading a
// centred 1600 x 1200 window whole, or at 800 x 600 every second pixel or cropped at an offset
// the host chooses.
#include "drivers/cmos8/dervale02.h"

#include <algorithm>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace dervale02_local {

constexpr KestrioResolution kResolutions[] = {{1600, 1200}, {800, 600}};

constexpr ModelRowSpec kRow{"Dervale02", ModelFlagSensorCmos, cmos8::fx2_3mp_second::kMaxSpeed, 2, 2, kResolutions,
                            {ids::kDervale02, 0, 0}};

constexpr int kCropMaxX = 800, kCropMaxY = 600;

}  // namespace dervale02_local

namespace cmos8 {

void PutCropMode(CropMode &crop, int mode, int x, int y)
{
    using namespace dervale02_local;
    crop.on = mode != 0 ? 1 : 0;
    crop.x = std::clamp(x, 0, kCropMaxX);
    crop.y = std::clamp(y, 0, kCropMaxY);
}

}  // namespace cmos8

const ModelTraits &CommUsbDervale02::Traits()
{
    static const ModelTraits traits = cmos8::fx2_3mp_second::CentredTraits();
    return traits;
}

namespace dervale02_local {

// Frame buffer: the full frame (1600 x 1200) plus 2112 bytes.
class ImplDervale02 : public KestrioImpl<ImplDervale02, CommUsbDervale02, CameraBufferT<1922112>, eSizeDervale02, 2,
                                         2, 5, true> {
public:
    static constexpr char kClassName[] = "Dervale02";
    static constexpr float kPixelSize = 3.2f;
    static constexpr int kMaxFrameRates[2] = {12, 30};
    static constexpr const uint32_t *kExpoRange = cmos8::fx2_3mp_second::kCentredExpoRange;
    static constexpr const uint16_t *kGainRange = cmos8::fx2_3mp_second::kCentredGainRange;
    static constexpr const double *kColorMatrix = cmos8::fx2_3mp_second::kColorMatrixA;
    static constexpr int kColorOffset[3] = {cmos8::fx2_3mp_second::kPreGains[0], cmos8::fx2_3mp_second::kPreGains[1],
                                            cmos8::fx2_3mp_second::kPreGains[2]};
    static constexpr unsigned kDefaultPreviewIndex = 1;

    using KestrioImpl::KestrioImpl;

    HRESULT put_RoiMode(int mode, int xOffset, int yOffset) override
    {
        cmos8::PutCropMode(Crop(), mode, xOffset, yOffset);
        return S_OK;
    }
    HRESULT get_RoiMode(int *mode, int *xOffset, int *yOffset) override
    {
        // Any output may be left out, not all three.
        if (mode == nullptr && xOffset == nullptr && yOffset == nullptr)
            return E_POINTER;
        const CropMode &crop = Crop();
        if (mode != nullptr)
            *mode = crop.on;
        if (xOffset != nullptr)
            *xOffset = crop.x;
        if (yOffset != nullptr)
            *yOffset = crop.y;
        return S_OK;
    }

private:
    CropMode &Crop() { return dynamic_cast<CropMode &>(device()); }
};

}  // namespace dervale02_local

KESTRIO_DEFINE_MODEL(dervale02_local, Dervale02, kRow)

}  // namespace kestrio::drivers
