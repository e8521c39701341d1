// Yvarin04: Zorvell11's readouts and colour on the 5.2 MP tables' second set, with exposures up
// to 240 s counted in frames and lines: lines of 3196 (short-form board) or 3226 (long-form board)
// clocks, frames of 2060 lines in full, 938 or 1066 in the one-third readout. A still at the full
// readout takes the preview's exposure and gain into the full table's walk.
#include "drivers/ccd/yvarin04.h"

#include <algorithm>

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_2448.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

// A remainder held at 224 us .. 240 s before it becomes lines; lines past the frame's last
// write the lines register as 0, never as a negative count.
const TwoResolutionModel kYvarin04 = {
    &kestrio::ccd::kYvarin04Tables,
    {
        {{2448, 2040},
         {2448, 2040, 1, 0, 0, {0, 0, 0}, 78336, false},
         1,
         1,
         0,
         {{2060 * 3196, 98, 0, 99, 2059, 3196, 0, 224, 240000000},
          {2060 * 3226, 99, 4096, 100, 2059, 3226, 0, 224, 240000000}},
         {{224, 240000000, 12000}, {224, 240000000, 12000}}},
        {{2448, 875},
         {2448, 875, 1, 0, 0, {0, 0, 0}, 78336, false},
         1,
         1,
         0,
         {{938 * 3196, 98, 0, 99, 937, 3196, 0, 224, 240000000},
          {1066 * 3226, 99, 4096, 100, 1065, 3226, 0, 224, 240000000}},
         {{224, 240000000, 12000}, {224, 240000000, 12000}},
         {816, 680, 816, 90}},
    },
    {{1050, 308, 1}, {1050, 308, 5}},
    {224, 240000000, 12000},
    1,
    {false, false},
    244000,
    false,
    true,
};

}  // namespace ccd

namespace yvarin04_local {

constexpr KestrioResolution kResolutions[] = {{2448, 2040}, {816, 680}};
constexpr ModelRowSpec kRow{"Yvarin04", ModelFlagCcdProgressive | ModelFlagCooledSensor, 1, 2, 1, kResolutions,
                            {ids::kYvarin04, 0, 0}};

HolderDefaults Defaults()
{
    ccd::TwoResolutionColour colour = ccd::Zorvell11Colour();
    const uint32_t range[3] = {224, 240000000, 12000};
    std::copy(range, range + 3, colour.expoRange);
    HolderDefaults defaults = ccd::TwoResolutionDefaults(colour);
    // A cooled-sensor row: its saved groups carry the cooler byte set, with no cooler to switch.
    defaults.coolerOn = 1;
    return defaults;
}

}  // namespace yvarin04_local

const ModelTraits &CommUsbYvarin04::Traits()
{
    static const ModelTraits traits =
        ccd::TwoResolutionTraits(ccd::kYvarin04, eSizeYvarin04::kRows, nullptr, yvarin04_local::Defaults());
    return traits;
}

namespace yvarin04_local {

class ImplYvarin04 : public KestrioImpl<ImplYvarin04, CommUsbYvarin04, CameraBufferT<4996880>, eSizeYvarin04, 2, 1,
                                        1, false> {
public:
    static constexpr char kClassName[] = "Yvarin04";
    static constexpr float kPixelSize = 3.45f;
    static constexpr int kMaxFrameRates[2] = {4, 30};
    static constexpr int kOutsideFrameRate = 30;
    static inline const double *const kColorMatrix = ccd::Zorvell11Colour().colorMatrix;
    static constexpr int kColorOffset[3] = {78, 50, 87};
    static constexpr uint32_t kExpoRange[3] = {224, 240000000, 12000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace yvarin04_local

KESTRIO_DEFINE_MODEL(yvarin04_local, Yvarin04, kRow)

}  // namespace kestrio::drivers
