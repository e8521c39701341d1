// Wyrdane06, shown to the host as "Holvane05    ": 748 x 578 colour interlaced CCD (GBRG Bayer,
// its own colour matrix and white-balance pre-gains) on the PAL board with an FPGA.
#include "drivers/ccd/wyrdane06.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/models.h"

namespace kestrio::ccd {

// The gain code this model's CcdModel hands to the sensor operations; Wyrdane07 and Wyrdane08
// define the same three values under their own names.
const GainCode kWyrdane06Gain = {495, 273, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace wyrdane06_local {

constexpr KestrioResolution kResolutions[] = {{748, 578}};
// The display name keeps its four trailing blanks; no mono flag is set, so the model is listed as
// colour.
constexpr ModelRowSpec kRow{"Holvane05    ", ModelFlagCcdInterlaced, 1, 1, 0, kResolutions,
                            {ids::kWyrdane06, 0, 0}};

// Minimum 203 µs, maximum 3,600,000,000 µs (one hour, still within uint32_t), default 50,000 µs.
constexpr uint32_t kWyrdane06ExpoRange[3] = {203, 3600000000u, 50000};
constexpr uint16_t kWyrdane06GainRange[3] = {100, 500, 100};
constexpr double kWyrdane06ColorMatrix[9] = {
    1.568119,  -0.439574, -0.128545,  //
    -0.016967, 1.17203,   -0.155063,  //
    0.051713,  -0.836313, 1.7846,
};
constexpr int kWyrdane06PreGains[3] = {310, 256, 454};

// The short set is null: with an FPGA, the PAL FPGA set-up and line timing frame the readout.
constexpr ccd::CcdModel kModel{&ccd::kPalInitTable, &ccd::kWyrdane06Gain, nullptr, &ccd::kPalFpga, &ccd::kPalLines};

// Starts from the sensor defaults for these ranges at 748 x 578, then overrides the
// automatic-exposure limits, the defect tables and the colour values.
HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kWyrdane06GainRange, kWyrdane06ExpoRange, 748, 578);
    // Automatic exposure stops at 350,000 µs (0.35 s) and at gain 500, the top of the gain range.
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    // The nine matrix entries are copied row by row as stored, the same array kColorMatrix points
    // to.
    std::copy(std::begin(kWyrdane06ColorMatrix), std::end(kWyrdane06ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kWyrdane06PreGains), std::end(kWyrdane06PreGains), defaults.wbPreGain);
    defaults.handsOutputTone = false;
    return defaults;
}

}  // namespace wyrdane06_local

const ModelTraits &CommUsbWyrdane06::Traits()
{
    using namespace wyrdane06_local;
    // A function-local static, so Defaults() runs once, on the first call.
    static const ModelTraits traits = ccd::CcdTraits(eSizeWyrdane06::kRows, Defaults(), ccd::kPalTransferBytes,
                                                     ccd::kPalFrameDeadlineMs, ccd::CcdSensorOps<kModel>::With());
    return traits;
}

namespace wyrdane06_local {

// Frame buffer: the frame (748 x 578) plus 25,196 bytes.
class ImplWyrdane06 : public KestrioImpl<ImplWyrdane06, CommUsbWyrdane06, CameraBufferT<457540>, eSizeWyrdane06, 1,
                                         0, 1, false> {
public:
    // Matches the display name, trailing blanks included, so the parameter store keys this model
    // by that exact string.
    static constexpr char kClassName[] = "Holvane05    ";
    static constexpr float kPixelSize = 8.6f;
    static constexpr float kPixelSizeY = 8.3f;
    static constexpr int kMaxFrameRates[1] = {25};
    static constexpr const double *kColorMatrix = kWyrdane06ColorMatrix;
    // The same pre-gains the holder defaults copy into wbPreGain.
    static constexpr int kColorOffset[3] = {kWyrdane06PreGains[0], kWyrdane06PreGains[1], kWyrdane06PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kWyrdane06ExpoRange;
    static constexpr const uint16_t *kGainRange = kWyrdane06GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace wyrdane06_local

KESTRIO_DEFINE_MODEL(wyrdane06_local, Wyrdane06, kRow)

}  // namespace kestrio::drivers
