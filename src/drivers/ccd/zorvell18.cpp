// Zorvell18: Zorvell17's monochrome twin (shown as Zorvell19): the same board, tables, readouts
// and timing; grey engine contexts, no pre-gains and no colour matrix.
#include "camera/kestrio_impl.h"
#include "drivers/ccd/zorvell17.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace zorvell18_local {

constexpr KestrioResolution kResolutions[] = {{2448, 2040}, {816, 680}};
// Shown to the host as Zorvell19 with the mono flag, under its own id, while it shares Zorvell17's
// resolutions.
constexpr ModelRowSpec kRow{"Zorvell19", ModelFlagCcdProgressive | ModelFlagMono, 1, 2, 2, kResolutions,
                            {ids::kZorvell18, 0, 0}};
// Nine zeros, given to the camera class in place of a colour matrix.
constexpr double kNoColorMatrix[9] = {};

// Built by hand rather than from a colour set, with Zorvell17's ranges and the same auto-exposure
// limits as zorvell16.cpp: at most 350,000 us and gain 500.
HolderDefaults Defaults()
{
    const uint16_t gainRange[3] = {100, 500, 100};
    const uint32_t expoRange[3] = {230, 60000000, 12000};
    HolderDefaults defaults = SensorDefaults(gainRange, expoRange, 2448, 2040);
    defaults.aeTimeLimit = 350000;
    defaults.aeGainLimit = 500;
    // Two defect tables, not split by readout mode.
    defaults.defectTableCount = 2;
    defaults.defectTablesByMode = false;
    // Colour is off, and neither the colour matrix nor the output tone is handled; the grey output
    // tone is set instead.
    defaults.colour = false;
    defaults.handsColorMatrix = false;
    defaults.handsOutputTone = false;
    defaults.greyOutputTone = true;
    return defaults;
}

}  // namespace zorvell18_local

const ModelTraits &CommUsbZorvell18::Traits()
{
    // Uses kZorvell17, the colour camera's model, so the readouts and timing are the same and only
    // the defaults differ.
    static const ModelTraits traits = ccd::TwoResolutionTraits(
        ccd::kZorvell17, eSizeZorvell18::kRows, eSizeZorvell18::kReadSizes, zorvell18_local::Defaults());
    return traits;
}

namespace zorvell18_local {

// The same buffer size as ImplZorvell17.
class ImplZorvell18 : public KestrioImpl<ImplZorvell18, CommUsbZorvell18, CameraBufferT<4996880>, eSizeZorvell18, 2,
                                         2, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell18";
    static constexpr float kPixelSize = 3.45f;
    static constexpr int kMaxFrameRates[2] = {4, 30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr uint32_t kExpoRange[3] = {230, 60000000, 12000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell18_local

KESTRIO_DEFINE_MODEL(zorvell18_local, Zorvell18, kRow)

}  // namespace kestrio::drivers
