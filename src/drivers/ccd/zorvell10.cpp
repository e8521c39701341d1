// Zorvell10: the FPGA sends exactly the image, the full readout's three fields of 648 lines
// running through 61 transfers of 82,944 bytes (the last 62,208; rows 2, 5, ... first), the binned
// one 210 lines of 2240 bytes in 7 of 71,680 (the last 40,320). The exposure is a line count that
// stretches the FPGA's frame; stills at either readout trade gain into exposure up to 60 s.
#include "drivers/ccd/zorvell10.h"

#include <algorithm>
#include <iterator>

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_2592.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

namespace zorvell10_fpga {

// Frame length, readout geometry (registers 0 to 7) and run value (the fields) of each readout.
const FpgaBoard kFull = {729, {729, 0, 480, 3072, 81, 729, 480, 3072}, 3};
const FpgaBoard kBinned = {219, {219, 0, 1080, 3672, 9, 219, 1080, 3320}, 1};

}  // namespace zorvell10_fpga

// BGGR in both readouts; the exposure sets of the first board are not used.
const TwoResolutionModel kZorvell10 = {
    &kestrio::ccd::kZorvell10Tables,
    {
        {{2592, 1944},
         {2592, 1944, 3, 2, 0, {0, 0, 0}, 82944, false},
         1,
         3,
         2,
         {},
         {{212, 60000000, 50000}, {212, 60000000, 50000}},
         {0, 0, 0, 0},
         &zorvell10_fpga::kFull,
         {143182, 286364, 3072, {212, 60000000, 50000}}},
        {{2240, 210},
         {2240, 210, 1, 0, 0, {0, 0, 0}, 71680, false},
         1,
         1,
         2,
         {},
         {{212, 60000000, 50000}, {212, 60000000, 50000}},
         {0, 0, 0, 0},
         &zorvell10_fpga::kBinned,
         {143182, 286364, 3672, {212, 60000000, 50000}}},
    },
    {{495, 225, 5}, {495, 225, 5}},
    {212, 60000000, 50000},
    1,
    {true, true},
    64000,
};

}  // namespace ccd

namespace zorvell10_local {

constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {560, 420}};
constexpr ModelRowSpec kRow{"Zorvell09", ModelFlagCcdInterlaced, 1, 2, 2, kResolutions, {ids::kZorvell10, 0, 0}};

constexpr uint32_t kExpoRange[3] = {212, 60000000, 50000};

// The first board's colour data and raw curve, with this board's exposure range and
// automatic-exposure time limit.
ccd::TwoResolutionColour Colour()
{
    ccd::TwoResolutionColour colour = ccd::Zorvell09Colour();
    std::copy(std::begin(kExpoRange), std::end(kExpoRange), colour.expoRange);
    colour.aeTimeLimit = 350000;
    return colour;
}

}  // namespace zorvell10_local

const ModelTraits &CommUsbZorvell10::Traits()
{
    using namespace zorvell10_local;
    static const ModelTraits traits = ccd::TwoResolutionTraits(ccd::kZorvell10, eSizeZorvell10::kRows,
                                                               eSizeZorvell10::kReadSizes,
                                                               ccd::TwoResolutionDefaults(Colour()));
    return traits;
}

namespace zorvell10_local {

class ImplZorvell10 : public KestrioImpl<ImplZorvell10, CommUsbZorvell10, CameraBufferT<5213024>, eSizeZorvell10, 2,
                                         2, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell10";
    static constexpr float kPixelSize = 2.775f;
    static constexpr int kMaxFrameRates[2] = {5, 30};
    static constexpr int kOutsideFrameRate = 30;
    static inline const double *const kColorMatrix = ccd::Zorvell09Colour().colorMatrix;
    static constexpr int kColorOffset[3] = {397, 256, 371};
    static constexpr const uint32_t *kExpoRange = zorvell10_local::kExpoRange;
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell10_local

KESTRIO_DEFINE_MODEL(zorvell10_local, Zorvell10, kRow)

}  // namespace kestrio::drivers
