// Zorvell11: the full readout 2448 x 2040 in 64 transfers (the last 58,752 bytes), the binned one
// 2448 x 875 in 28 (the last 26,928 bytes) with the image the 816 x 680 window at column 816,
// row 90. Both boards count the exposure in frames and lines; the full readout's table carries
// the exposure and gain, so a still's go into its walk.
#include "drivers/ccd/zorvell11.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_2448.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

// Lines of 3196 (short-form board) or 3226 (long-form board) clocks; frames of 2060 lines in
// full, 938 or 1066 binned.
const TwoResolutionModel kZorvell11 = {
    &kestrio::ccd::kZorvell11Tables,
    {
        {{2448, 2040},
         {2448, 2040, 1, 0, 0, {0, 0, 0}, 78336, false},
         2,
         1,
         0,
         {{2060 * 3196, 98, 0, 99, 2059, 3196, 0, 230, 60000000},
          {2060 * 3226, 99, 4096, 100, 2059, 3226, 0, 230, 60000000}},
         {{230, 60000000, 12000}, {230, 60000000, 12000}}},
        {{2448, 875},
         {2448, 875, 1, 0, 0, {0, 0, 0}, 78336, false},
         1,
         1,
         0,
         {{938 * 3196, 98, 0, 99, 937, 3196, 0, 230, 60000000},
          {1066 * 3226, 99, 4096, 100, 1065, 3226, 0, 230, 60000000}},
         {{230, 60000000, 12000}, {230, 60000000, 12000}},
         {816, 680, 816, 90}},
    },
    {{1050, 308, 1}, {1050, 308, 5}},
    {230, 60000000, 12000},
    1,
    {false, false},
    64000,
    false,
    true,
};

}  // namespace ccd

namespace zorvell11_local {

constexpr KestrioResolution kResolutions[] = {{2448, 2040}, {816, 680}};
constexpr ModelRowSpec kRow{"Zorvell11", ModelFlagCcdProgressive, 1, 2, 1, kResolutions, {ids::kZorvell11, 0, 0}};

constexpr double kColorMatrix[9] = {
    1.035416,  -0.201492, 0.166076,   //
    -0.241309, 1.310634,  -0.069325,  //
    -0.048737, -0.257595, 1.306332,
};

const ccd::TwoResolutionColour kColour{
    {100, 500, 100}, {230, 60000000, 12000}, 2448, 2040, kColorMatrix, {78, 50, 87}, nullptr, 350000, 500};

}  // namespace zorvell11_local

const ccd::TwoResolutionColour &ccd::Zorvell11Colour()
{
    return zorvell11_local::kColour;
}

const ModelTraits &CommUsbZorvell11::Traits()
{
    using namespace zorvell11_local;
    static const ModelTraits traits =
        ccd::TwoResolutionTraits(ccd::kZorvell11, eSizeZorvell11::kRows, nullptr, ccd::TwoResolutionDefaults(kColour));
    return traits;
}

namespace zorvell11_local {

class ImplZorvell11 : public KestrioImpl<ImplZorvell11, CommUsbZorvell11, CameraBufferT<4996880>, eSizeZorvell11, 2,
                                         1, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell11";
    static constexpr float kPixelSize = 3.45f;
    static constexpr int kMaxFrameRates[2] = {4, 30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = zorvell11_local::kColorMatrix;
    static constexpr int kColorOffset[3] = {78, 50, 87};
    static constexpr uint32_t kExpoRange[3] = {230, 60000000, 12000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell11_local

KESTRIO_DEFINE_MODEL(zorvell11_local, Zorvell11, kRow)

}  // namespace kestrio::drivers
