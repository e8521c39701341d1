// Wyrdane05, shown to the host as "Wyrdane03": the colour 1360 x 1024 CCD on the board with an
// FPGA.
#include "drivers/ccd/wyrdane05.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane05_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Wyrdane03", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kWyrdane05, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::CcdInitTableLongFpga, &ccd::kCcd1360GainLong, nullptr, &ccd::kCcd1360Fpga, &ccd::kCcd1360FpgaLines};
const ccd::Ccd1360Model kOwn{ccd::kCcd1360ExpoRange, ccd::CcdColorMatrix, ccd::kCcd1360PreGains, ccd::CcdRawCurve, 1, false};

}  // namespace wyrdane05_local

const ModelTraits &CommUsbWyrdane05::Traits()
{
    using namespace wyrdane05_local;
    static const ModelTraits traits = Ccd1360Traits(kOwn, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace wyrdane05_local {

class ImplWyrdane05 : public KestrioImpl<ImplWyrdane05, CommUsbWyrdane05, CameraBufferT<ccd::kCcd1360FrameBuffer>, eSizeWyrdane05, 1, 0,
                                  1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Wyrdane05";
    static constexpr float kPixelSize = 6.45f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = ccd::CcdColorMatrix;
    static constexpr int kColorOffset[3] = {ccd::kCcd1360PreGains[0], ccd::kCcd1360PreGains[1], ccd::kCcd1360PreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kCcd1360ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane05_local

KESTRIO_DEFINE_MODEL(wyrdane05_local, Wyrdane05, kRow)

}  // namespace kestrio::drivers
