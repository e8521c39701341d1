// Wyrdane11, shown to the host as "Holvane02    ": Wyrdane08 on the board with a software
// trigger: the board sends as many frames as its trigger-count register allows; each frame is
// woven from its two fields and converted into an RGGB mosaic as Wyrdane08's.
#include "drivers/ccd/wyrdane11.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

const GainCode kWyrdane11Gain = {495, 273, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace wyrdane11_local {

constexpr KestrioResolution kResolutions[] = {{748, 576}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane02    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 1, 1, 0, kResolutions,
                            {ids::kWyrdane11, 0, 0}};

constexpr uint32_t kWyrdane11ExpoRange[3] = {203, 3600000000u, 50000};
constexpr uint16_t kWyrdane11GainRange[3] = {100, 500, 100};
constexpr double kWyrdane11ColorMatrix[9] = {
    1.003128,  -0.281329, 0.278201,   //
    -0.165548, 1.248416,  -0.082868,  //
    -0.074785, -0.279399, 1.354184,
};
constexpr int kWyrdane11PreGains[3] = {298, 256, 480};
constexpr int kBayerRggb = 1;

constexpr ccd::CcdModel kModel{&ccd::kPal576TriggerInitTable, &ccd::kWyrdane11Gain, nullptr, &ccd::kPal576Fpga,
                               &ccd::kPalLines};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kWyrdane11GainRange, kWyrdane11ExpoRange, 748, 576);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    std::copy(std::begin(kWyrdane11ColorMatrix), std::end(kWyrdane11ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kWyrdane11PreGains), std::end(kWyrdane11PreGains), defaults.wbPreGain);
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

}  // namespace wyrdane11_local

const ModelTraits &CommUsbWyrdane11::Traits()
{
    static const ModelTraits traits = wyrdane11_local::Traits();
    return traits;
}

namespace wyrdane11_local {

// Frame buffer: the frame (748 x 576) plus 25,196 bytes.
class ImplWyrdane11
    : public KestrioImpl<ImplWyrdane11, CommUsbWyrdane11, CameraBufferT<456044>, eSizeWyrdanePal, 1, 0, 1, false> {
public:
    static constexpr char kClassName[] = "Holvane02    ";
    static constexpr float kPixelSize = 8.6f;
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = kWyrdane11ColorMatrix;
    static constexpr int kColorOffset[3] = {kWyrdane11PreGains[0], kWyrdane11PreGains[1], kWyrdane11PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kWyrdane11ExpoRange;
    static constexpr const uint16_t *kGainRange = kWyrdane11GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane11_local

KESTRIO_DEFINE_MODEL(wyrdane11_local, Wyrdane11, kRow)

}  // namespace kestrio::drivers
