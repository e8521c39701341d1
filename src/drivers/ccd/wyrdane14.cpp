// Wyrdane14, shown to the host as "Holvane05    ": the 748 x 576 colour camera of the triggered
// PAL board's second series: frames as its trigger-count register allows, each woven from its
// two fields and converted into an RGGB mosaic before processing, as Wyrdane11's.
#include "drivers/ccd/wyrdane14.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane14_local {

constexpr KestrioResolution kResolutions[] = {{748, 576}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane05    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced | ModelFlagTriggerSoftware, 1, 1, 0, kResolutions,
                            {ids::kWyrdane14, 0, 0}};

constexpr ccd::CcdModel kModel{&ccd::kPalTriggerColourInitTable, &ccd::kPalTriggerGain, nullptr, &ccd::kPal576Fpga,
                               &ccd::kPalLines};

}  // namespace wyrdane14_local

const ModelTraits &CommUsbWyrdane14::Traits()
{
    static const ModelTraits traits =
        ccd::PalColourTraits(eSizeWyrdanePal::kRows, ccd::TriggeredCcdSensorOps<wyrdane14_local::kModel>::With());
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
    static constexpr const double *kColorMatrix = ccd::kPalColourMatrix;
    static constexpr int kColorOffset[3] = {ccd::kPalColourPreGains[0], ccd::kPalColourPreGains[1],
                                            ccd::kPalColourPreGains[2]};
    static constexpr const uint32_t *kExpoRange = ccd::kPalExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kPalGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane14_local

KESTRIO_DEFINE_MODEL(wyrdane14_local, Wyrdane14, kRow)

}  // namespace kestrio::drivers
