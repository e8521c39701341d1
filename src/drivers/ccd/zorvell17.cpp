// Zorvell17: its full readout sends 2040 lines of 2448 bytes in 64 transfers of 78,336 bytes,
// the last 58,752; its one-third readout 875 lines in 28, the last 26,928, of which the image
// keeps 816 x 680 at column 816, row 90. Both readouts count lines of 3260 clocks. A still is
// taken at the preview's exposure (both readouts have the same scale), 250 ms (450 ms at the slow
// speed) after the switch.
#include "drivers/ccd/zorvell17.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/second_board.h"
#include "drivers/ccd/zorvell11.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

namespace zorvell17_local {

using kestrio::ccd::kZorvell17Readouts;

constexpr uint32_t kRange[3] = {230, 60000000, 12000};
constexpr CcdReadoutTables kTables = LongFormTables(kZorvell17Readouts);

}  // namespace zorvell17_local

const TwoResolutionModel kZorvell17 = SecondBoardModel(
    &zorvell17_local::kTables,
    FpgaFramedReadout({2448, 2040}, {2448, 2040, 1, 0, 0, {0, 0, 0}, 78336, false}, kZorvell17Readouts[0], 3260,
                      zorvell17_local::kRange),
    CroppedTo(FpgaFramedReadout({2448, 875}, {2448, 875, 1, 0, 0, {0, 0, 0}, 78336, false}, kZorvell17Readouts[1],
                                3260, zorvell17_local::kRange),
              816, 680, 816, 90),
    {{1050, 308, 5}, {230, 60000000, 12000}, 1, 1, {450, 250}});

}  // namespace ccd

namespace zorvell17_local {

constexpr KestrioResolution kResolutions[] = {{2448, 2040}, {816, 680}};
constexpr ModelRowSpec kRow{"Zorvell11", ModelFlagCcdProgressive, 1, 2, 2, kResolutions, {ids::kZorvell17, 0, 0}};

}  // namespace zorvell17_local

const ModelTraits &CommUsbZorvell17::Traits()
{
    static const ModelTraits traits =
        ccd::TwoResolutionTraits(ccd::kZorvell17, eSizeZorvell17::kRows, eSizeZorvell17::kReadSizes,
                                 ccd::TwoResolutionDefaults(ccd::Zorvell11Colour()));
    return traits;
}

namespace zorvell17_local {

class ImplZorvell17 : public KestrioImpl<ImplZorvell17, CommUsbZorvell17, CameraBufferT<4996880>, eSizeZorvell17, 2,
                                         2, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell17";
    static constexpr float kPixelSize = 3.45f;
    static constexpr int kMaxFrameRates[2] = {4, 30};
    static constexpr int kOutsideFrameRate = 30;
    static inline const double *const kColorMatrix = ccd::Zorvell11Colour().colorMatrix;
    static constexpr int kColorOffset[3] = {78, 50, 87};
    static constexpr uint32_t kExpoRange[3] = {230, 60000000, 12000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell17_local

KESTRIO_DEFINE_MODEL(zorvell17_local, Zorvell17, kRow)

}  // namespace kestrio::drivers
