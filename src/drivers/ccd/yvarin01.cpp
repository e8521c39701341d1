// Yvarin01: 1360 x 1024 colour progressive CCD, short write form only, register 54 following the
// readout speed.
#include "drivers/ccd/yvarin01.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace yvarin01_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Yvarin01", ModelFlagCcdProgressive | ModelFlagCooledSensor, 1, 1, 0, kResolutions, {ids::kYvarin01, 0, 0}};

// The model carries only a timing table, a gain code and a set. No FPGA or line-timing entries are
// given, unlike the PAL models' five-field form.
constexpr ccd::CcdModel kModel{&ccd::kYvarin01InitTable, &ccd::kCcd1360GainShort, &ccd::kYvarin01Set};
// Colour matrix, pre-gains and raw curve are handed to the shared 1360 traits here. The camera
// class below repeats the same matrix, pre-gains and exposure range, so a change to one must be
// made to the other.
const ccd::Ccd1360Model kOwn{ccd::kCcd1360ExpoRange, ccd::CcdColorMatrix, ccd::kCcd1360PreGains, ccd::CcdRawCurve, 0, true};

}  // namespace yvarin01_local

const ModelTraits &CommUsbYvarin01::Traits()
{
    using namespace yvarin01_local;
    // The function-local static builds the traits once, on the first call, with C++'s guarded
    // initialisation. Every later call returns that same object.
    static const ModelTraits traits = Ccd1360Traits(kOwn, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace yvarin01_local {

class ImplYvarin01 : public KestrioImpl<ImplYvarin01, CommUsbYvarin01, CameraBufferT<ccd::kCcd1360FrameBuffer>, eSizeYvarin01, 1, 0,
                                  1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Yvarin01";
    static constexpr float kPixelSize = 6.45f;
    // One rate per resolution row: eSizeYvarin01 has a single row, so the array has one entry.
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrix;
    // The offsets are copied element by element from the pre-gains given to kOwn, so both paths
    // see the same three values.
    static constexpr int kColorOffset[3] = {ccd::kCcd1360PreGains[0], ccd::kCcd1360PreGains[1], ccd::kCcd1360PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kCcd1360ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace yvarin01_local

KESTRIO_DEFINE_MODEL(yvarin01_local, Yvarin01, kRow)

}  // namespace kestrio::drivers
