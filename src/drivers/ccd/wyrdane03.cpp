// Wyrdane03: 1360 x 1024 colour progressive CCD on the FX2 board without an FPGA, in either write
// form, the Bayer order following the form.
#include "drivers/ccd/wyrdane03.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane03_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Wyrdane03", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kWyrdane03, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::CcdInitTableShort, &ccd::kCcd1360GainShort, &ccd::kCcd1360ShortSet, nullptr, nullptr, &ccd::kWyrdane03Forms};
const ccd::Ccd1360Model kOwn{ccd::kCcd1360ExpoRange, ccd::CcdColorMatrix, ccd::kCcd1360PreGains, ccd::CcdRawCurve, 0, false};

}  // namespace wyrdane03_local

const ModelTraits &CommUsbWyrdane03::Traits()
{
    using namespace wyrdane03_local;
    static const ModelTraits traits = Ccd1360Traits(kOwn, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace wyrdane03_local {

class ImplWyrdane03 : public KestrioImpl<ImplWyrdane03, CommUsbWyrdane03, CameraBufferT<ccd::kCcd1360FrameBuffer>, eSizeWyrdane03, 1, 0,
                                  1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Wyrdane03";
    static constexpr float kPixelSize = 6.45f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrix;
    static constexpr int kColorOffset[3] = {ccd::kCcd1360PreGains[0], ccd::kCcd1360PreGains[1], ccd::kCcd1360PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kCcd1360ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane03_local

KESTRIO_DEFINE_MODEL(wyrdane03_local, Wyrdane03, kRow)

}  // namespace kestrio::drivers
