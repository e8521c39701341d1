// Wyrdane14, shown to the host as "Holvane05    ": the 748 x 576 colour camera of the triggered
// PAL board's second series: frames as its trigger-count register allows, each woven from its
// two fields and converted into an RGGB mosaic before processing, as Wyrdane11's.
#include "drivers/ccd/wyrdane14.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane14_local {

constexpr KestrioResolution kResolutions[] = {{748, 576}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane05    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 1, 1, 0, kResolutions,
                            {ids::kWyrdane14, 0, 0}};

constexpr uint32_t kWyrdane14ExpoRange[3] = {203, 3600000000u, 50000};
constexpr uint16_t kWyrdane14GainRange[3] = {100, 500, 100};
constexpr double kWyrdane14ColorMatrix[9] = {
    1.003128,  -0.281329, 0.278201,   //
    -0.165548, 1.248416,  -0.082868,  //
    -0.074785, -0.279399, 1.354184,
};
constexpr int kWyrdane14PreGains[3] = {298, 256, 480};
constexpr int kBayerRggb = 1;

constexpr ccd::CcdModel kModel{&ccd::kPalTriggerColourInitTable, &ccd::kPalTriggerGain, nullptr, &ccd::kPal576Fpga,
                               &ccd::kPalLines};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kWyrdane14GainRange, kWyrdane14ExpoRange, 748, 576);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    std::copy(std::begin(kWyrdane14ColorMatrix), std::end(kWyrdane14ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kWyrdane14PreGains), std::end(kWyrdane14PreGains), defaults.wbPreGain);
    // Each frame is converted from its two fields into a mosaic before processing.
    defaults.rawKind = kRawKindInterline;
    defaults.handsOutputTone = false;
    return defaults;
}

ModelTraits Traits()
{
    ModelTraits traits = ccd::CcdTraits(eSizeWyrdanePal::kRows, Defaults(), ccd::kPalTransferBytes,
                                        ccd::kPalFrameDeadlineMs, ccd::TriggeredCcdSensorOps<kModel>::With());
    traits.bayerOrder = kBayerRggb;
    return traits;
}

}  // namespace wyrdane14_local

const ModelTraits &CommUsbWyrdane14::Traits()
{
    static const ModelTraits traits = wyrdane14_local::Traits();
    return traits;
}

namespace wyrdane14_local {

// Frame buffer: the frame (748 x 576) plus 25,196 bytes.
class ImplWyrdane14
    : public KestrioImpl<ImplWyrdane14, CommUsbWyrdane14, CameraBufferT<456044>, eSizeWyrdanePal, 1, 0, 1, false> {
public:
    static constexpr char kClassName[] = "Holvane05    ";
    static constexpr float kPixelSize = 8.6f;
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = kWyrdane14ColorMatrix;
    static constexpr int kColorOffset[3] = {kWyrdane14PreGains[0], kWyrdane14PreGains[1], kWyrdane14PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kWyrdane14ExpoRange;
    static constexpr const uint16_t *kGainRange = kWyrdane14GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane14_local

KESTRIO_DEFINE_MODEL(wyrdane14_local, Wyrdane14, kRow)

}  // namespace kestrio::drivers
