// Zorvell16: its full readout sends two fields of 960 lines, the first to the odd rows, in 60
// transfers of 81,920 bytes and a zero-length one; its second readout 960 lines in 30 and a
// zero-length one, in GRBG order. Both count lines of 2926 clocks. A still is taken at the
// preview's exposure, traded for gain, and rendered in its own readout's order.
#include "drivers/ccd/zorvell16.h"

#include <algorithm>

#include "camera/kestrio_impl.h"
#include "drivers/ccd/second_board.h"
#include "drivers/ccd/zorvell08.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

namespace zorvell16_local {

using kestrio::ccd::kZorvell16Readouts;

constexpr int kGbrg = 0, kGrbg = 3;
constexpr uint32_t kRange[3] = {203, 60000000, 50000};
constexpr CcdReadoutTables kTables = LongFormTables(kZorvell16Readouts);

}  // namespace zorvell16_local

const TwoResolutionModel kZorvell16 = SecondBoardModel(
    &zorvell16_local::kTables,
    InBayerOrder(FpgaFramedReadout({2560, 1920}, {2560, 1920, 2, 1, 0, {0, 0, 0}, 81920, false},
                                   kZorvell16Readouts[0], 2926, zorvell16_local::kRange),
                 zorvell16_local::kGbrg),
    InBayerOrder(FpgaFramedReadout({2560, 960}, {2560, 960, 1, 0, 0, {0, 0, 0}, 81920, false}, kZorvell16Readouts[1],
                                   2926, zorvell16_local::kRange),
                 zorvell16_local::kGrbg),
    {{495, 273, 5}, {203, 60000000, 50000}, 1, 1, {0, 0}, true});

}  // namespace ccd

namespace zorvell16_local {

constexpr KestrioResolution kResolutions[] = {{2560, 1920}, {1280, 960}};
constexpr ModelRowSpec kRow{"Zorvell08", ModelFlagCcdInterlaced, 1, 2, 2, kResolutions, {ids::kZorvell16, 0, 0}};

// Zorvell08's colour data and raw curve with this board's exposure range and limits.
ccd::TwoResolutionColour Colour()
{
    ccd::TwoResolutionColour colour = ccd::Zorvell08Colour();
    const uint32_t range[3] = {203, 60000000, 50000};
    std::copy(range, range + 3, colour.expoRange);
    colour.aeTimeLimit = 350000;
    colour.aeGainLimit = 500;
    return colour;
}

}  // namespace zorvell16_local

const ModelTraits &CommUsbZorvell16::Traits()
{
    static const ModelTraits traits =
        ccd::TwoResolutionTraits(ccd::kZorvell16, eSizeZorvell16::kRows, eSizeZorvell16::kReadSizes,
                                 ccd::TwoResolutionDefaults(zorvell16_local::Colour()));
    return traits;
}

namespace zorvell16_local {

class ImplZorvell16 : public KestrioImpl<ImplZorvell16, CommUsbZorvell16, CameraBufferT<5000192>, eSizeZorvell16, 2,
                                         2, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell16";
    static constexpr float kPixelSize = 3.4f;
    static constexpr int kMaxFrameRates[2] = {5, 9};
    static constexpr int kOutsideFrameRate = 9;
    static inline const double *const kColorMatrix = ccd::Zorvell08Colour().colorMatrix;
    static constexpr int kColorOffset[3] = {379, 256, 343};
    static constexpr uint32_t kExpoRange[3] = {203, 60000000, 50000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell16_local

KESTRIO_DEFINE_MODEL(zorvell16_local, Zorvell16, kRow)

}  // namespace kestrio::drivers
