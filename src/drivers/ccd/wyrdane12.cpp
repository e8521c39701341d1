// Wyrdane12, shown to the host as "Holvane03    ": 748 x 578 monochrome interlaced CCD on the
// triggered PAL board's second series: the board sends as many frames as its trigger-count
// register allows, each woven from its two fields of 289 lines.
#include "drivers/ccd/wyrdane12.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace wyrdane12_local {

constexpr ccd::CcdModel kModel{&ccd::kPalTriggerMonoInitTable, &ccd::kPalTriggerGain, nullptr, &ccd::kPalFpga,
                               &ccd::kPalLines};

}  // namespace wyrdane12_local

ModelTraits ccd::PalTriggerMonoTraits(const ResolutionRow *rows)
{
    using namespace wyrdane12_local;
    HolderDefaults defaults = ccd::PalDefaults(578, false);
    return ccd::CcdTraits(rows, defaults, ccd::kPalTransferBytes, ccd::kPalFrameDeadlineMs,
                          ccd::TriggeredCcdSensorOps<kModel>::With());
}

namespace wyrdane12_local {

constexpr KestrioResolution kResolutions[] = {{748, 578}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane03    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced | ModelFlagMono | ModelFlagTriggerSoftware, 1, 1, 0,
                            kResolutions, {ids::kWyrdane12, 0, 0}};

constexpr double kNoColorMatrix[9] = {};

}  // namespace wyrdane12_local

const ModelTraits &CommUsbWyrdane12::Traits()
{
    static const ModelTraits traits = ccd::PalTriggerMonoTraits(eSizeWyrdane12::kRows);
    return traits;
}

namespace wyrdane12_local {

// Frame buffer: the frame (748 x 578) plus 25,196 bytes.
class ImplWyrdane12
    : public KestrioImpl<ImplWyrdane12, CommUsbWyrdane12, CameraBufferT<457540>, eSizeWyrdane12, 1, 0, 1, false> {
public:
    static constexpr char kClassName[] = "Holvane03    ";
    static constexpr float kPixelSize = 8.6f;
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = ccd::kPalExpoRange;
    static constexpr const uint16_t *kGainRange = ccd::kPalGainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane12_local

KESTRIO_DEFINE_MODEL(wyrdane12_local, Wyrdane12, kRow)

}  // namespace kestrio::drivers
