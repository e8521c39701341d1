// Zorvell15: its full readout sends two fields of 768 lines, the first to the odd rows, in 24
// transfers of 131,072 bytes and a zero-length one; its binned readout 240 lines in 65,536-byte
// transfers, the eighth half of one. The FPGA stretches the frame to the exposure.
#include "drivers/ccd/zorvell15.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_second_board.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

namespace zorvell15_local {

using kestrio::ccd::kZorvell15Readouts;

// Pixel clocks per 10,000 µs: 14.3182 MHz at speed 0, 28.6364 MHz at speed 1.
constexpr uint32_t kSlowClock = 143182, kFastClock = 286364;
constexpr uint32_t kRange[3] = {200, 60000000, 50000};

const CcdReadoutTables kTables{&kZorvell15Readouts[0].table, &kZorvell15Readouts[0].table,
                               &kZorvell15Readouts[1].table, &kZorvell15Readouts[1].table};

}  // namespace zorvell15_local

const TwoResolutionModel kZorvell15 = {
    &zorvell15_local::kTables,
    {
        // Full: two fields running on through the frame's transfers; lines of 2288 clocks for
        // the exposure (the FPGA's line is 2308).
        {{2048, 1536},
         {2048, 1536, 2, 1, 0, {0, 0, 0}, 131072, false},
         1,
         2,
         0,
         {},
         {{200, 60000000, 50000}, {200, 60000000, 50000}},
         &kestrio::ccd::kZorvell15Readouts[0].fpga,
         {zorvell15_local::kSlowClock, zorvell15_local::kFastClock, 2288, {200, 60000000, 50000}}},
        // Binned: progressive, lines of 2300 clocks.
        {{2048, 240},
         {2048, 240, 1, 0, 0, {0, 0, 0}, 65536, false},
         1,
         1,
         0,
         {},
         {{200, 60000000, 50000}, {200, 60000000, 50000}},
         &kestrio::ccd::kZorvell15Readouts[1].fpga,
         {zorvell15_local::kSlowClock, zorvell15_local::kFastClock, 2300, {200, 60000000, 50000}}},
    },
    {{495, 225, 5}, {495, 225, 5}},
    {200, 60000000, 50000},
    2,
    {true, true},
    64000,
    2,
};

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
