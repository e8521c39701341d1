// Yvarin02: 1360 x 1024 colour progressive CCD with 4.65 um pixels, short write form only.
#include "drivers/ccd/yvarin02.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace yvarin02_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Yvarin02", ModelFlagCcdProgressive | ModelFlagCooledSensor, 1, 1, 0, kResolutions, {ids::kYvarin02, 0, 0}};

// Unlike Yvarin01's model, this one takes its own gain code and set, not the shared short-form
// gain.
constexpr ccd::CcdModel kModel{&ccd::kYvarin02InitTable, &ccd::kYvarin02Gain, &ccd::kYvarin02Set};
// The B matrix, B curve and 1 in the fifth field are where this differs from Yvarin01's kOwn. The
// exposure range is this model's own as well.
const ccd::Ccd1360Model kOwn{ccd::kYvarin02ExpoRange, ccd::CcdColorMatrixB, ccd::kYvarin02PreGains, ccd::CcdRawCurveB, 1, true};

}  // namespace yvarin02_local

const ModelTraits &CommUsbYvarin02::Traits()
{
    using namespace yvarin02_local;
    // Built once, on the first call, and shared by every later caller.
    static const ModelTraits traits = Ccd1360Traits(kOwn, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace yvarin02_local {

class ImplYvarin02 : public KestrioImpl<ImplYvarin02, CommUsbYvarin02, CameraBufferT<ccd::kCcd1360FrameBuffer>, eSizeYvarin02, 1, 0,
                                  1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Yvarin02";
    static constexpr float kPixelSize = 4.65f;
    // Twelve frames per second at the single 1360 x 1024 row, against Yvarin01's fifteen.
    static constexpr int kMaxFrameRates[1] = {12};
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrixB;
    // These must stay in step with the pre-gains passed in kOwn above.
    static constexpr int kColorOffset[3] = {ccd::kYvarin02PreGains[0], ccd::kYvarin02PreGains[1], ccd::kYvarin02PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kYvarin02ExpoRange;
    // The exposure range is Yvarin02's own, but the gain range stays the shared 1360 one.
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace yvarin02_local

KESTRIO_DEFINE_MODEL(yvarin02_local, Yvarin02, kRow)

}  // namespace kestrio::drivers
