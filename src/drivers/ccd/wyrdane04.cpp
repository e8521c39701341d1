// Wyrdane04, shown to the host as "Wyrdane02": the monochrome 1360 x 1024 CCD on the board with
// an FPGA.
#include "drivers/ccd/wyrdane04.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane04_local {

constexpr KestrioResolution kResolutions[] = {{1360, 1024}};
constexpr ModelRowSpec kRow{"Wyrdane02", ModelFlagCcdProgressive | ModelFlagMono, 1, 1, 0, kResolutions, {ids::kWyrdane04, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::CcdInitTableLongFpga, &ccd::kCcd1360GainLong, nullptr, &ccd::kCcd1360Fpga, &ccd::kCcd1360FpgaLines};
const ccd::Ccd1360Model kOwn{ccd::kCcd1360ExpoRange, nullptr, nullptr, nullptr, 0, false};

}  // namespace wyrdane04_local

const ModelTraits &CommUsbWyrdane04::Traits()
{
    using namespace wyrdane04_local;
    static const ModelTraits traits = Ccd1360Traits(kOwn, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace wyrdane04_local {

class ImplWyrdane04 : public KestrioImpl<ImplWyrdane04, CommUsbWyrdane04, CameraBufferT<ccd::kCcd1360FrameBuffer>, eSizeWyrdane04, 1, 0,
                                  1, false> {
public:
    // The parameter store keeps this model under its own name.
    static constexpr char kClassName[] = "Wyrdane04";
    static constexpr float kPixelSize = 6.45f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = ccd::kCcd1360NoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kCcd1360ExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kCcd1360GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane04_local

KESTRIO_DEFINE_MODEL(wyrdane04_local, Wyrdane04, kRow)

}  // namespace kestrio::drivers
