// Wyrdane02: 1360 x 1024 monochrome progressive CCD on the FX2 board without an FPGA, in either
// write form.
#include "drivers/ccd/wyrdane02.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane02_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Wyrdane02", ModelFlagCcdProgressive | ModelFlagMono, 1, 1, 0, kResolutions, {ids::kWyrdane02, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::CcdInitTableShort, &ccd::kCcd1360GainShort, &ccd::kCcd1360ShortSet, nullptr, nullptr, &ccd::kWyrdane02Forms};
const ccd::Ccd1360Model kOwn{ccd::kCcd1360ExpoRange, nullptr, nullptr, nullptr, 0, false};

}  // namespace wyrdane02_local

const ModelTraits &CommUsbWyrdane02::Traits()
{
    using namespace wyrdane02_local;
    static const ModelTraits traits = Ccd1360Traits(kOwn, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace wyrdane02_local {

class ImplWyrdane02 : public KestrioImpl<ImplWyrdane02, CommUsbWyrdane02, CameraBufferT<ccd::kCcd1360FrameBuffer>, eSizeWyrdane02, 1, 0,
                                  1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Wyrdane02";
    static constexpr float kPixelSize = 6.45f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = ccd::kCcd1360NoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kCcd1360ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane02_local

KESTRIO_DEFINE_MODEL(wyrdane02_local, Wyrdane02, kRow)

}  // namespace kestrio::drivers
