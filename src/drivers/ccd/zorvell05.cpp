// Zorvell05: Zorvell03's board with the colour CCD (RGGB) and a short-form table of its own;
// Yvarin02's colour matrix, pre-gains and raw curve.
#include "drivers/ccd/zorvell05.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace zorvell05_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Zorvell05", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kZorvell05, 0, 0}};

constexpr ccd::CcdModel kModel{nullptr, nullptr, nullptr, nullptr, nullptr, &ccd::kZorvell05Forms};
const ccd::Ccd1360Model kOwn{ccd::kZorvellExpoRange, ccd::CcdColorMatrixB, ccd::kYvarin02PreGains,
                               ccd::CcdRawCurveB, 1, false, ccd::kZorvellFrameDeadlineMs};

}  // namespace zorvell05_local

const ModelTraits &CommUsbZorvell05::Traits()
{
    static const ModelTraits traits =
        Ccd1360Traits(zorvell05_local::kOwn, ccd::CcdSensorOps<zorvell05_local::kModel>::With());
    return traits;
}

namespace zorvell05_local {

class ImplZorvell05 : public KestrioImpl<ImplZorvell05, CommUsbZorvell05, CameraBufferT<ccd::kCcd1360FrameBuffer>,
                                  eSizeZorvell05, 1, 0, 1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Zorvell05";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {12};
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrixB;
    static constexpr int kColorOffset[3] = {ccd::kYvarin02PreGains[0], ccd::kYvarin02PreGains[1],
                                            ccd::kYvarin02PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kZorvellExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell05_local

KESTRIO_DEFINE_MODEL(zorvell05_local, Zorvell05, kRow)

}  // namespace kestrio::drivers
