// Zorvell06: 1600 x 1200 colour progressive CCD on an FX2 board without an FPGA, at two pixel
// clocks (28.6364 and 14.3182 MHz), on either board variant: RGGB frames in the short write form,
// GBRG in the long one.
#include "drivers/ccd/zorvell06.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_1600.h"
#include "drivers/models.h"

namespace kestrio::ccd {

// 1100 clocks before the first line of a period.
const FrameLineTiming kZorvell06ShortTiming = {143182, 286364, 1100, 1920, 1228, 0x62, 0,
                                               0x63,   1227,   {135, 60000000, 100000}};
const FrameLineTiming kZorvell06LongTiming = {143182, 286364, 1100, 1920, 1228, 0x63, 0x1000,
                                              0x64,   1227,   {135, 60000000, 100000}};
const GainCode kZorvell06GainShort = {561, 256, 0x01};
const GainCode kZorvell06GainLong = {561, 256, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

namespace zorvell06_local {
constexpr int kBayerGbrg = 0, kBayerRggb = 1;
}  // namespace zorvell06_local

const CcdFormVariants kZorvell06Forms = {
    {&CcdInitTable1600Short, &kZorvell06GainShort, &kZorvell06ShortTiming, zorvell06_local::kBayerRggb},
    {&CcdInitTable1600Long, &kZorvell06GainLong, &kZorvell06LongTiming, zorvell06_local::kBayerGbrg},
};

}  // namespace kestrio::drivers::ccd

namespace kestrio::drivers {

namespace zorvell06_local {

constexpr KestrioResolution kResolutions[] = {{1600, 1200}};
constexpr ModelRowSpec kRow{"Zorvell06", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kZorvell06, 0, 0}};

constexpr uint32_t kZorvell06ExpoRange[3] = {135, 60000000, 100000};
constexpr uint16_t kZorvell06GainRange[3] = {100, 500, 100};
constexpr double kZorvell06ColorMatrix[9] = {
    1.52735,   -0.588822, 0.0614695,  //
    -0.255836, 1.67844,   -0.422601,  //
    0.031961,  -0.795947, 1.76398,
};
constexpr int kZorvell06PreGains[3] = {360, 220, 278};
constexpr uint32_t kFrameDeadlineMs = 64000;

constexpr ccd::CcdModel kModel{&ccd::CcdInitTable1600Short, &ccd::kZorvell06GainShort, &ccd::kZorvell06ShortTiming,
                               nullptr, nullptr, &ccd::kZorvell06Forms};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kZorvell06GainRange, kZorvell06ExpoRange, 1600, 1200);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    std::copy(std::begin(kZorvell06ColorMatrix), std::end(kZorvell06ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kZorvell06PreGains), std::end(kZorvell06PreGains), defaults.wbPreGain);
    defaults.rawLut = ccd::kRawLut1600;
    return defaults;
}

ModelTraits Traits()
{
    // The Bayer order is the open board's form's (RGGB until a board has said otherwise).
    ModelTraits traits = ccd::CcdTraits(eSizeZorvell06::kRows, Defaults(), CdtusbZorvell06::kTransferBytes, kFrameDeadlineMs,
                                        ccd::CcdSensorOps<kModel>::With());
    traits.bayerOrder = ccd::kZorvell06Forms.shortForm.bayerOrder;
    return traits;
}

}  // namespace zorvell06_local

const ModelTraits &CommUsbZorvell06::Traits()
{
    static const ModelTraits traits = zorvell06_local::Traits();
    return traits;
}

namespace zorvell06_local {

// Frame buffer: the frame (1600 x 1200) plus 2112 bytes.
class ImplZorvell06 : public KestrioImpl<ImplZorvell06, CommUsbZorvell06, CameraBufferT<1922112>, eSizeZorvell06, 1,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell06";
    static constexpr float kPixelSize = 4.4f;
    static constexpr int kMaxFrameRates[1] = {10};
    static constexpr const double *kColorMatrix = kZorvell06ColorMatrix;
    static constexpr int kColorOffset[3] = {kZorvell06PreGains[0], kZorvell06PreGains[1], kZorvell06PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kZorvell06ExpoRange;
    static constexpr const uint16_t *kGainRange = kZorvell06GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell06_local

KESTRIO_DEFINE_MODEL(zorvell06_local, Zorvell06, kRow)

}  // namespace kestrio::drivers
