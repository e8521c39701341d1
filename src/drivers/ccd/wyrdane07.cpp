// Wyrdane07, shown to the host as "Holvane03    ": 748 x 578 monochrome interlaced CCD on the
// PAL board with an FPGA.
#include "drivers/ccd/wyrdane07.h"

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

// Same gain code values as Wyrdane06's.
const GainCode kWyrdane07Gain = {495, 273, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace wyrdane07_local {

constexpr KestrioResolution kResolutions[] = {{748, 578}};
// Unlike Wyrdane06's row, this one carries the mono flag; the frame size and PAL tables are the
// same.
constexpr ModelRowSpec kRow{"Holvane03    ", ModelFlagCcdInterlaced | ModelFlagMono, 1, 1, 0, kResolutions,
                            {ids::kWyrdane07, 0, 0}};

// The same exposure and gain ranges as Wyrdane06: 203 µs to one hour with a default of 50,000 µs,
// and gain 100 to 500.
constexpr uint32_t kWyrdane07ExpoRange[3] = {203, 3600000000u, 50000};
constexpr uint16_t kWyrdane07GainRange[3] = {100, 500, 100};
// All nine entries are zero; the model never hands a colour matrix.
constexpr double kNoColorMatrix[9] = {};

constexpr ccd::CcdModel kModel{&ccd::kPalInitTable, &ccd::kWyrdane07Gain, nullptr, &ccd::kPalFpga, &ccd::kPalLines};

// Unlike Wyrdane06, the defaults mark the model as not colour and hand neither a colour matrix nor
// pre-gains.
HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kWyrdane07GainRange, kWyrdane07ExpoRange, 748, 578);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    // One defect table, shared by every mode.
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    return defaults;
}

}  // namespace wyrdane07_local

const ModelTraits &CommUsbWyrdane07::Traits()
{
    using namespace wyrdane07_local;
    // Built once on the first call; it uses the same PAL transfer size and frame deadline as
    // Wyrdane06.
    static const ModelTraits traits = ccd::CcdTraits(eSizeWyrdane07::kRows, Defaults(), ccd::kPalTransferBytes,
                                                     ccd::kPalFrameDeadlineMs, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace wyrdane07_local {

// Frame buffer: the frame (748 x 578) plus 25,196 bytes.
class ImplWyrdane07 : public KestrioImpl<ImplWyrdane07, CommUsbWyrdane07, CameraBufferT<457540>, eSizeWyrdane07, 1,
                                         0, 1, false> {
public:
    // Matches the display name, trailing blanks included.
    static constexpr char kClassName[] = "Holvane03    ";
    static constexpr float kPixelSize = 8.6f;
    // Pixels are not square: 8.6 µm wide and 8.3 µm high.
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint32_t *kExpoRange = kWyrdane07ExpoRange;
    static constexpr const uint16_t *kGainRange = kWyrdane07GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane07_local

KESTRIO_DEFINE_MODEL(wyrdane07_local, Wyrdane07, kRow)

}  // namespace kestrio::drivers
