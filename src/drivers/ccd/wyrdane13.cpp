// Wyrdane13, shown to the host as "Holvane04    ": Wyrdane12's 748 x 578 monochrome triggered
// PAL camera under its own product ID and display name.
#include "drivers/ccd/wyrdane13.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane13_local {

constexpr KestrioResolution kResolutions[] = {{748, 578}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane04    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced | ModelFlagMono | ModelFlagTriggerSoftware, 1, 1, 0,
                            kResolutions, {ids::kWyrdane13, 0, 0}};

constexpr double kNoColorMatrix[9] = {};

}  // namespace wyrdane13_local

const ModelTraits &CommUsbWyrdane13::Traits()
{
    static const ModelTraits traits = ccd::PalTriggerMonoTraits(eSizeWyrdane13::kRows);
    return traits;
}

namespace wyrdane13_local {

// Frame buffer: the frame (748 x 578) plus 25,196 bytes.
class ImplWyrdane13
    : public KestrioImpl<ImplWyrdane13, CommUsbWyrdane13, CameraBufferT<457540>, eSizeWyrdane13, 1, 0, 1, false> {
public:
    static constexpr char kClassName[] = "Holvane04    ";
    static constexpr float kPixelSize = 8.6f;
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kPalExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kPalGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane13_local

KESTRIO_DEFINE_MODEL(wyrdane13_local, Wyrdane13, kRow)

}  // namespace kestrio::drivers
