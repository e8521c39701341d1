// Wyrdane08, shown to the host as "Holvane02    ": 748 x 576 colour interlaced CCD on the PAL
// board with an FPGA; its frames are converted from their two fields into an RGGB mosaic by the
// process thread, with its own colour matrix and white-balance pre-gains.
#include "drivers/ccd/wyrdane08.h"

#include <algorithm>
#include <iterator>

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

constexpr uint32_t kWyrdane08ExpoRange[3] = {203, 3600000000u, 50000};
constexpr uint16_t kWyrdane08GainRange[3] = {100, 500, 100};
constexpr double kWyrdane08ColorMatrix[9] = {
    1.003128,  -0.281329, 0.278201,   //
    -0.165548, 1.248416,  -0.082868,  //
    -0.074785, -0.279399, 1.354184,
};
constexpr int kWyrdane08PreGains[3] = {298, 256, 480};
constexpr int kBayerRggb = 1;

constexpr ccd::CcdModel kModel{&ccd::kPal576InitTable, &ccd::kWyrdane08Gain, nullptr, &ccd::kPal576Fpga,
                               &ccd::kPalLines};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kWyrdane08GainRange, kWyrdane08ExpoRange, 748, 576);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    std::copy(std::begin(kWyrdane08ColorMatrix), std::end(kWyrdane08ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kWyrdane08PreGains), std::end(kWyrdane08PreGains), defaults.wbPreGain);
    // Each frame is converted from its two fields into a mosaic before processing.
    defaults.rawKind = kRawKindInterline;
    defaults.handsOutputTone = false;
    return defaults;
}

ModelTraits Traits()
{
    ModelTraits traits = ccd::CcdTraits(eSizeWyrdane08::kRows, Defaults(), ccd::kPalTransferBytes,
                                        ccd::kPalFrameDeadlineMs, ccd::CcdSensorOps<kModel>::With());
    traits.bayerOrder = kBayerRggb;
    return traits;
}

}  // namespace wyrdane08_local

const ModelTraits &CommUsbWyrdane08::Traits()
{
    static const ModelTraits traits = wyrdane08_local::Traits();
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
    static constexpr const double *kColorMatrix = kWyrdane08ColorMatrix;
    static constexpr int kColorOffset[3] = {kWyrdane08PreGains[0], kWyrdane08PreGains[1], kWyrdane08PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kWyrdane08ExpoRange;
    static constexpr const uint16_t *kGainRange = kWyrdane08GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane08_local

KESTRIO_DEFINE_MODEL(wyrdane08_local, Wyrdane08, kRow)

}  // namespace kestrio::drivers
