// Zorvell14, shown to the host as "Zorvell06": 1600 x 1200 colour progressive CCD on the FX2
// board whose FPGA frames the read-out and stretches the frame for long exposures.
#include "drivers/ccd/zorvell14.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_1600.h"
#include "drivers/models.h"

namespace kestrio::ccd {

// A line is 1958 clocks of 28.6364 or 14.3182 MHz.
const LineTiming kZorvell14Lines = {143182, 286364, 1958, {135, 60000000, 100000}};
// 28 leading and 1200 active lines, the active pixels 358 to 1958 of a line.
const FpgaBoard kZorvell14Fpga = {1228, {1228, 0, 358, 1958, 28, 1228, 358, 1958}, 1};
const GainCode kZorvell14Gain = {561, 256, 0x05};

}  // namespace kestrio::ccd

namespace kestrio::drivers {

namespace zorvell14_local {

constexpr KestrioResolution kResolutions[] = {{1600, 1200}};
constexpr ModelRowSpec kRow{"Zorvell06", ModelFlagCcdProgressive, 1, 1, 0, kResolutions, {ids::kZorvell14, 0, 0}};

// Minimum and maximum exposure in microseconds, 135 us to 60 s, then a third value; the triple
// matches the one inside kZorvell14Lines and must be kept equal to it.
constexpr uint32_t kZorvell14ExpoRange[3] = {135, 60000000, 100000};
// Gains run from 100 to 500; Defaults sets the auto-exposure gain limit to this maximum.
constexpr uint16_t kZorvell14GainRange[3] = {100, 500, 100};
// Row-major 3 x 3; each row sums to 1 (1.52735 - 0.588822 + 0.0614695 = 1.0000), so a grey input
// stays grey.
constexpr double kZorvell14ColorMatrix[9] = {
    1.52735,   -0.588822, 0.0614695,  //
    -0.255836, 1.67844,   -0.422601,  //
    0.031961,  -0.795947, 1.76398,
};
// Also copied into the camera class's kColorOffset, so both see the same three values.
constexpr int kZorvell14PreGains[3] = {360, 220, 278};
// 64 s, which is 4 s above the longest exposure of 60 s.
constexpr uint32_t kFrameDeadlineMs = 64000;
// The same value that zorvell16.cpp names GBRG.
constexpr int kBayerGbrg = 0;

constexpr ccd::CcdModel kModel{&ccd::CcdInitTable1600LongFpga, &ccd::kZorvell14Gain, nullptr, &ccd::kZorvell14Fpga,
                               &ccd::kZorvell14Lines};

HolderDefaults Defaults()
{
    HolderDefaults defaults = SensorDefaults(kZorvell14GainRange, kZorvell14ExpoRange, 1600, 1200);
    // Auto-exposure caps the time at 350,000 us (0.35 s), well below the 60 s maximum, and the
    // gain at the top of the range.
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    defaults.defectTableCount = 1;
    defaults.defectTablesByMode = false;
    // The same matrix and pre-gains that the camera class exposes are copied into the defaults.
    std::copy(std::begin(kZorvell14ColorMatrix), std::end(kZorvell14ColorMatrix), defaults.colorMatrix);
    defaults.hasWbPreGain = true;
    std::copy(std::begin(kZorvell14PreGains), std::end(kZorvell14PreGains), defaults.wbPreGain);
    defaults.rawLut = ccd::kRawLut1600;
    return defaults;
}

ModelTraits Traits()
{
    // The transfer size comes from the device class, 102,400 bytes per transfer.
    ModelTraits traits = ccd::CcdTraits(eSizeZorvell14::kRows, Defaults(), CdtusbZorvell14::kTransferBytes, kFrameDeadlineMs,
                                        ccd::CcdSensorOps<kModel>::With());
    // Set after CcdTraits, so it overrides any order CcdTraits filled in.
    traits.bayerOrder = kBayerGbrg;
    return traits;
}

}  // namespace zorvell14_local

const ModelTraits &CommUsbZorvell14::Traits()
{
    // A function-local static, built once on the first call and shared by every later caller.
    static const ModelTraits traits = zorvell14_local::Traits();
    return traits;
}

namespace zorvell14_local {

// Frame buffer: the frame (1600 x 1200) plus 2112 bytes.
class ImplZorvell14 : public KestrioImpl<ImplZorvell14, CommUsbZorvell14, CameraBufferT<1922112>, eSizeZorvell14, 1,
                                         0, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell14";
    static constexpr float kPixelSize = 4.4f;
    static constexpr int kMaxFrameRates[1] = {10};
    static constexpr const double *kColorMatrix = kZorvell14ColorMatrix;
    static constexpr int kColorOffset[3] = {kZorvell14PreGains[0], kZorvell14PreGains[1], kZorvell14PreGains[2]};
    static constexpr const uint32_t *kExpoRange = kZorvell14ExpoRange;
    static constexpr const uint16_t *kGainRange = kZorvell14GainRange;

    using KestrioImpl::KestrioImpl;
};

}  // namespace zorvell14_local

KESTRIO_DEFINE_MODEL(zorvell14_local, Zorvell14, kRow)

}  // namespace kestrio::drivers
