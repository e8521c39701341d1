// Wyrdane11, shown to the host as "Holvane02    ": Wyrdane08 on the board with a software
// trigger: the board sends as many frames as its trigger-count register allows; each frame is
// woven from its two fields and converted into an RGGB mosaic as Wyrdane08's.
#include "drivers/ccd/wyrdane11.h"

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

constexpr ccd::CcdModel kModel{&ccd::kPal576TriggerInitTable, &ccd::kWyrdane11Gain, nullptr, &ccd::kPal576Fpga,
                               &ccd::kPalLines};

}  // namespace wyrdane11_local

const ModelTraits &CommUsbWyrdane11::Traits()
{
    static const ModelTraits traits =
        ccd::PalColourTraits(eSizeWyrdanePal::kRows, ccd::TriggeredCcdSensorOps<wyrdane11_local::kModel>::With());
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
    static constexpr const double *kColorMatrix = ccd::kPalColourMatrix;
    static constexpr int kColorOffset[3] = {ccd::kPalColourPreGains[0], ccd::kPalColourPreGains[1],
                                            ccd::kPalColourPreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kPalExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kPalGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane11_local

KESTRIO_DEFINE_MODEL(wyrdane11_local, Wyrdane11, kRow)

}  // namespace kestrio::drivers
