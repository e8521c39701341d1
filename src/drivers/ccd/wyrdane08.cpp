// Wyrdane08, shown to the host as "Holvane02    ": 748 x 576 colour interlaced CCD on the PAL
// board with an FPGA; its frames are converted from their two fields into an RGGB mosaic by the
// process thread, with its own colour matrix and white-balance pre-gains.
#include "drivers/ccd/wyrdane08.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

const GainCode kWyrdane08Gain = {495, 273, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace wyrdane08_local {

constexpr KestrioResolution kResolutions[] = {{748, 576}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane02    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced, 1, 1, 0, kResolutions, {ids::kWyrdane08, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::kPal576InitTable, &ccd::kWyrdane08Gain, nullptr, &ccd::kPal576Fpga,
                               &ccd::kPalLines};

}  // namespace wyrdane08_local

const ModelTraits &CommUsbWyrdane08::Traits()
{
    static const ModelTraits traits =
        ccd::PalColourTraits(eSizeWyrdane08::kRows, ccd::CcdSensorOps<wyrdane08_local::kModel>::With());
    return traits;
}

namespace wyrdane08_local {

// Frame buffer: the frame (748 x 576) plus 25,196 bytes.
class ImplWyrdane08
    : public KestrioImpl<ImplWyrdane08, CommUsbWyrdane08, CameraBufferT<456044>, eSizeWyrdane08, 1, 0, 1, false> {
public:
    static constexpr char kClassName[] = "Holvane02    ";
    static constexpr float kPixelSize = 8.6f;
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = ccd::kPalColourMatrix;
    static constexpr int kColorOffset[3] = {ccd::kPalColourPreGains[0], ccd::kPalColourPreGains[1],
                                            ccd::kPalColourPreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kPalExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kPalGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane08_local

KESTRIO_DEFINE_MODEL(wyrdane08_local, Wyrdane08, kRow)

}  // namespace kestrio::drivers
