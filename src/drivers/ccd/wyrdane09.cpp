// Wyrdane09, shown to the host as "Holvane04    ": 748 x 578 monochrome interlaced CCD on the
// PAL board with an FPGA.
#include "drivers/ccd/wyrdane09.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

const GainCode kWyrdane09Gain = {495, 273, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace wyrdane09_local {

constexpr KestrioResolution kResolutions[] = {{748, 578}};
// The display string keeps its four trailing blanks (also in the parameter-store path).
constexpr char kDisplayName[] = "Holvane04    ";
constexpr ModelRowSpec kRow{kDisplayName, ModelFlagCcdInterlaced | ModelFlagMono, 1, 1, 0, kResolutions,
                            {ids::kWyrdane09, 0, 0}};

constexpr double kNoColorMatrix[9] = {};

constexpr ccd::CcdModel kModel{&ccd::kPal578InitTable, &ccd::kWyrdane09Gain, nullptr, &ccd::kPalFpga,
                               &ccd::kPalLines};

HolderDefaults Defaults()
{
    return ccd::PalDefaults(578, false);
}

ModelTraits Traits()
{
    ModelTraits traits = ccd::CcdTraits(eSizeWyrdane09::kRows, Defaults(), ccd::kPalTransferBytes,
                                        ccd::kPalFrameDeadlineMs, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

}  // namespace wyrdane09_local

const ModelTraits &CommUsbWyrdane09::Traits()
{
    static const ModelTraits traits = wyrdane09_local::Traits();
    return traits;
}

namespace wyrdane09_local {

// Frame buffer: the frame (748 x 578) plus 25,196 bytes.
class ImplWyrdane09
    : public KestrioImpl<ImplWyrdane09, CommUsbWyrdane09, CameraBufferT<457540>, eSizeWyrdane09, 1, 0, 1, false> {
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

}  // namespace wyrdane09_local

KESTRIO_DEFINE_MODEL(wyrdane09_local, Wyrdane09, kRow)

}  // namespace kestrio::drivers
