// Zorvell15: its full readout sends two fields of 768 lines, the first to the odd rows, in 24
// transfers of 131,072 bytes and a zero-length one; its binned readout 240 lines in 65,536-byte
// transfers, the eighth half of one. The FPGA stretches the frame to the exposure.
#include "drivers/ccd/zorvell15.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/second_board.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

namespace zorvell15_local {

using kestrio::ccd::kZorvell15Readouts;

constexpr uint32_t kRange[3] = {200, 60000000, 50000};
constexpr CcdReadoutTables kTables = LongFormTables(kZorvell15Readouts);

}  // namespace zorvell15_local

// Full: two fields running on through the frame's transfers, the first to the odd rows; lines
// of 2288 clocks for the exposure (the FPGA's line is 2308). Binned: progressive, 2300 clocks.
const TwoResolutionModel kZorvell15 = SecondBoardModel(
    &zorvell15_local::kTables,
    FpgaFramedReadout({2048, 1536}, {2048, 1536, 2, 1, 0, {0, 0, 0}, 131072, false}, kZorvell15Readouts[0], 2288,
                      zorvell15_local::kRange),
    FpgaFramedReadout({2048, 240}, {2048, 240, 1, 0, 0, {0, 0, 0}, 65536, false}, kZorvell15Readouts[1], 2300,
                      zorvell15_local::kRange),
    {{495, 225, 5}, {200, 60000000, 50000}, 2, 2, {0, 0}});

}  // namespace ccd

namespace zorvell15_local {

constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {640, 480}};
constexpr ModelRowSpec kRow{"Zorvell07", ModelFlagCcdInterlaced, 1, 2, 2, kResolutions, {ids::kZorvell15, 0, 0}};

}  // namespace zorvell15_local

const ModelTraits &CommUsbZorvell15::Traits()
{
    static const ModelTraits traits =
        ccd::TwoResolutionTraits(ccd::kZorvell15, eSizeZorvell15::kRows, eSizeZorvell15::kReadSizes,
                                 ccd::TwoResolutionDefaults(ccd::Zorvell07Colour()));
    return traits;
}

namespace zorvell15_local {

class ImplZorvell15 : public KestrioImpl<ImplZorvell15, CommUsbZorvell15, CameraBufferT<3316224>, eSizeZorvell15, 2,
                                         2, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell15";
    static constexpr float kPixelSize = 3.45f;
    static constexpr int kMaxFrameRates[2] = {6, 41};
    static constexpr int kOutsideFrameRate = 41;
    static inline const double *const kColorMatrix = ccd::Zorvell07Colour().colorMatrix;
    static constexpr int kColorOffset[3] = {368, 256, 371};
    static constexpr uint32_t kExpoRange[3] = {200, 60000000, 50000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell15_local

KESTRIO_DEFINE_MODEL(zorvell15_local, Zorvell15, kRow)

}  // namespace kestrio::drivers
