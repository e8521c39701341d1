// Zorvell02: 1360 x 1024 monochrome progressive CCD on the FX2 board that always takes the short
// write form, at 16 or 8 MHz.
#include "drivers/ccd/zorvell02.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace zorvell02_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Zorvell02", ModelFlagCcdProgressive | ModelFlagMono,
                            1, 1, 0, kResolutions, {ids::kZorvell02, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::CcdInitShortA, &ccd::kZorvellGainShort, &ccd::kZorvellShortOnlySet};
const ccd::Ccd1360Model kOwn{ccd::kZorvellShortOnlyExpoRange, nullptr, nullptr, nullptr, 1, false,
                               ccd::kZorvellFrameDeadlineMs};

}  // namespace zorvell02_local

const ModelTraits &CommUsbZorvell02::Traits()
{
    static const ModelTraits traits =
        Ccd1360Traits(zorvell02_local::kOwn, ccd::CcdSensorOps<zorvell02_local::kModel>::With());
    return traits;
}

namespace zorvell02_local {

class ImplZorvell02 : public KestrioImpl<ImplZorvell02, CommUsbZorvell02, CameraBufferT<ccd::kCcd1360FrameBuffer>,
                                  eSizeZorvell02, 1, 0, 1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Zorvell02";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {12};
    static constexpr const double *kColorMatrix = ccd::kCcd1360NoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kZorvellShortOnlyExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell02_local

KESTRIO_DEFINE_MODEL(zorvell02_local, Zorvell02, kRow)

}  // namespace kestrio::drivers
