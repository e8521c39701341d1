// Zorvell04: Zorvell02's board with the colour CCD (RGGB), Yvarin02's colour matrix, pre-gains and
// raw curve.
#include "drivers/ccd/zorvell04.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace zorvell04_local {

// The single size, matching the row in eSizeZorvell04.
constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
// There is no mono flag because this is the colour sensor.
constexpr ModelRowSpec kRow{"Zorvell04", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kZorvell04, 0, 0}};

// Uses the same table, gain and exposure set as Zorvell02, with no form set, because the board
// class always takes the short form.
constexpr ccd::CcdModel kModel{&ccd::CcdInitShortA, &ccd::kZorvellGainShort, &ccd::kZorvellShortOnlySet};
// Unlike Zorvell02's entry, the colour fields are filled here. The exposure range is the
// short-only one, since the board has a single form.
const ccd::Ccd1360Model kOwn{ccd::kZorvellShortOnlyExpoRange, ccd::CcdColorMatrixB, ccd::kYvarin02PreGains,
                               ccd::CcdRawCurveB, 1, false, ccd::kZorvellFrameDeadlineMs};

}  // namespace zorvell04_local

const ModelTraits &CommUsbZorvell04::Traits()
{
    static const ModelTraits traits =
        Ccd1360Traits(zorvell04_local::kOwn, ccd::CcdSensorOps<zorvell04_local::kModel>::With());
    return traits;
}

namespace zorvell04_local {

class ImplZorvell04 : public KestrioImpl<ImplZorvell04, CommUsbZorvell04, CameraBufferT<ccd::kCcd1360FrameBuffer>,
                                  eSizeZorvell04, 1, 0, 1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Zorvell04";
    static constexpr float kPixelSize = 4.65f;
    static constexpr int kMaxFrameRates[1] = {12};
    // Must name the same matrix, pre-gains and ranges as kOwn above; otherwise the camera class
    // reports values other than those the traits hold.
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrixB;
    static constexpr int kColorOffset[3] = {ccd::kYvarin02PreGains[0], ccd::kYvarin02PreGains[1],
                                            ccd::kYvarin02PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kZorvellShortOnlyExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell04_local

KESTRIO_DEFINE_MODEL(zorvell04_local, Zorvell04, kRow)

}  // namespace kestrio::drivers
