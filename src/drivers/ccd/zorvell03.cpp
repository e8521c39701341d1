// Zorvell03: 1360 x 1024 monochrome progressive CCD on the FX2 board whose revision byte chooses
// the write form at each open, with twice the gain base of the others.
#include "drivers/ccd/zorvell03.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace zorvell03_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Zorvell03", ModelFlagCcdProgressive | ModelFlagMono,
                            1, 1, 0, kResolutions, {ids::kZorvell03, 0, 0}};

constexpr ccd::CcdModel kModel{nullptr, nullptr, nullptr, nullptr, nullptr, &ccd::kZorvell03Forms};
const ccd::Ccd1360Model kOwn{ccd::kZorvellExpoRange, nullptr, nullptr, nullptr, 1, false,
                               ccd::kZorvellFrameDeadlineMs};

}  // namespace zorvell03_local

const ModelTraits &CommUsbZorvell03::Traits()
{
    static const ModelTraits traits =
        Ccd1360Traits(zorvell03_local::kOwn, ccd::CcdSensorOps<zorvell03_local::kModel>::With());
    return traits;
}

namespace zorvell03_local {

class ImplZorvell03 : public KestrioImpl<ImplZorvell03, CommUsbZorvell03, CameraBufferT<ccd::kCcd1360FrameBuffer>,
                                  eSizeZorvell03, 1, 0, 1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Zorvell03";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {12};
    static constexpr const double *kColorMatrix = ccd::kCcd1360NoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kZorvellExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell03_local

KESTRIO_DEFINE_MODEL(zorvell03_local, Zorvell03, kRow)

}  // namespace kestrio::drivers
