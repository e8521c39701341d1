// Yvarin05: 1360 x 1024 monochrome cooled progressive CCD on Zorvell03's board, with the common
// gain base.
#include "drivers/ccd/yvarin05.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace yvarin05_local {

// The only size, the same as the single row in eSizeYvarin05.
constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
// The flags mark a monochrome, cooled progressive sensor, so kOwn below sets no colour matrix,
// pre-gains or raw curve.
constexpr ModelRowSpec kRow{"Yvarin05", ModelFlagCcdProgressive | ModelFlagMono | ModelFlagCooledSensor,
                            1, 1, 0, kResolutions, {ids::kYvarin05, 0, 0}};

// Only the form set is given, here the shared Zorvell one. The board class picks a form by the
// revision byte. Zorvell03 has the same layout but names a form set of its own.
constexpr ccd::CcdModel kModel{nullptr, nullptr, nullptr, nullptr, nullptr, &ccd::kZorvellForms};
// This is the same as Zorvell03's entry except for the sixth field, which is true here and false
// there.
const ccd::Ccd1360Model kOwn{ccd::kZorvellExpoRange, nullptr, nullptr, nullptr, 1, true,
                               ccd::kZorvellFrameDeadlineMs};

}  // namespace yvarin05_local

const ModelTraits &CommUsbYvarin05::Traits()
{
    // Built once, on the first call; every later call returns the same object.
    static const ModelTraits traits =
        Ccd1360Traits(yvarin05_local::kOwn, ccd::CcdSensorOps<yvarin05_local::kModel>::With());
    return traits;
}

namespace yvarin05_local {

class ImplYvarin05 : public KestrioImpl<ImplYvarin05, CommUsbYvarin05, CameraBufferT<ccd::kCcd1360FrameBuffer>,
                                  eSizeYvarin05, 1, 0, 1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Yvarin05";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {12};
    static constexpr const double *kColorMatrix = ccd::kCcd1360NoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kZorvellExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace yvarin05_local

KESTRIO_DEFINE_MODEL(yvarin05_local, Yvarin05, kRow)

}  // namespace kestrio::drivers
