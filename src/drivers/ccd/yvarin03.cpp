// Yvarin03: 1360 x 1024 monochrome cooled progressive CCD on the Yvarin01 board (short write form
// only, register 54 following the readout speed); its grey engine is handed Yvarin01's colour
// matrix and pre-gains all the same.
#include "drivers/ccd/yvarin03.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace yvarin03_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Yvarin03", ModelFlagCcdProgressive | ModelFlagMono | ModelFlagCooledSensor,
                            1, 1, 0, kResolutions, {ids::kYvarin03, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::kYvarin01InitTable, &ccd::kCcd1360GainShort, &ccd::kYvarin01Set};
const ccd::Ccd1360Model kOwn{ccd::kCcd1360ExpoRange, ccd::CcdColorMatrix, ccd::kCcd1360PreGains, nullptr, 0,
                               true, ccd::kCcd1360FrameDeadlineMs, true};

}  // namespace yvarin03_local

const ModelTraits &CommUsbYvarin03::Traits()
{
    static const ModelTraits traits =
        Ccd1360Traits(yvarin03_local::kOwn, ccd::CcdSensorOps<yvarin03_local::kModel>::With());
    return traits;
}

namespace yvarin03_local {

class ImplYvarin03 : public KestrioImpl<ImplYvarin03, CommUsbYvarin03, CameraBufferT<ccd::kCcd1360FrameBuffer>,
                                  eSizeYvarin03, 1, 0, 1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Yvarin03";
    static constexpr float kPixelSize = 6.45f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrix;
    static constexpr int kColorOffset[3] = {ccd::kCcd1360PreGains[0], ccd::kCcd1360PreGains[1],
                                            ccd::kCcd1360PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kCcd1360ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace yvarin03_local

KESTRIO_DEFINE_MODEL(yvarin03_local, Yvarin03, kRow)

}  // namespace kestrio::drivers
