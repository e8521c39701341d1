// Zorvell08: two fields of 986 lines (26 of them before the image) in 31 transfers each, the
// frame's last one byte longer; the binned readout 960 lines in 31 transfers, the last of them
// the extra byte alone. Both boards count the exposure in frames and lines, each with its own
// registers; within the range no exposure reaches a whole frame. A still at the full readout
// keeps the preview's exposure and gain and is rendered in the full readout's order.
#include "drivers/ccd/zorvell08.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_2560.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

namespace zorvell08_orders {
constexpr int kGbrg = 0, kGrbg = 3;
}  // namespace zorvell08_orders
using namespace zorvell08_orders;

const TwoResolutionModel kZorvell08 = {
    &kestrio::ccd::kZorvell08Tables,
    {
        // Full: two fields, the first on the even rows; 1049 lines of 2894 clocks a frame.
        {{2560, 1920},
         {2560, 1920, 2, 0, 26, {0, 1, 0}, 81920, true},
         2,
         2,
         kGbrg,
         {{1049 * 2894, 98, 0, 99, 1048, 2894, 0, 203, 103000}, {1049 * 2894, 99, 4096, 100, 1048, 2894, 1530, 203, 103000}},
         {{203, 103000, 50000}, {203, 103000, 50000}}},
        // Binned: progressive; 1023 lines of 2894 clocks a frame.
        {{2560, 960},
         {2560, 960, 1, 0, 0, {1, 0, 0}, 81920, true},
         1,
         1,
         kGrbg,
         {{1023 * 2894, 98, 0, 99, 1022, 2894, 0, 203, 103000}, {1023 * 2894, 99, 4096, 100, 1022, 2894, 1530, 203, 103000}},
         {{203, 103000, 50000}, {203, 103000, 50000}}},
    },
    {{495, 273, 1}, {495, 273, 5}},
    {203, 103000, 50000},
    1,
    {false, false},
    4103,
    true,
};

}  // namespace ccd

namespace zorvell08_local {

constexpr KestrioResolution kResolutions[] = {{2560, 1920}, {1280, 960}};
constexpr ModelRowSpec kRow{"Zorvell08", ModelFlagCcdInterlaced, 1, 2, 1, kResolutions, {ids::kZorvell08, 0, 0}};

constexpr double kColorMatrix[9] = {
    1.65185,     -0.591291, -0.0605603,  //
    -0.194473,   1.6106,    -0.416127,   //
    -0.00247032, -0.797703, 1.80017,
};

constexpr uint8_t kRawCurve[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,
      1,   2,   2,   3,   4,   5,   7,   8,   9,  10,  10,  11,  12,  14,  15,  16,
     17,  18,  19,  20,  21,  22,  23,  25,  26,  27,  28,  29,  30,  32,  34,  35,
     36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  47,  48,  49,  50,  51,  52,
     53,  55,  56,  57,  58,  59,  60,  61,  63,  64,  65,  66,  67,  68,  69,  70,
     71,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,
     88,  90,  91,  91,  92,  93,  94,  95,  96,  97,  98,  99, 100, 101, 102, 103,
    104, 105, 106, 107, 108, 109, 110, 111, 112, 112, 114, 115, 116, 117, 119, 120,
    121, 123, 124, 125, 126, 128, 129, 130, 132, 133, 134, 135, 137, 138, 139, 140,
    142, 143, 144, 145, 146, 147, 148, 149, 149, 150, 151, 152, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171,
    172, 173, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 186, 187,
    188, 189, 190, 191, 192, 193, 195, 196, 197, 198, 199, 200, 201, 202, 203, 205,
    206, 207, 208, 209, 210, 211, 212, 214, 215, 216, 217, 218, 219, 220, 221, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

const ccd::TwoResolutionColour kColour{
    {100, 500, 100}, {203, 103000, 50000}, 2560, 1920, kColorMatrix, {379, 256, 343}, kRawCurve, 103000, 500};

}  // namespace zorvell08_local

const ccd::TwoResolutionColour &ccd::Zorvell08Colour()
{
    return zorvell08_local::kColour;
}

const ModelTraits &CommUsbZorvell08::Traits()
{
    using namespace zorvell08_local;
    static const ModelTraits traits = ccd::TwoResolutionTraits(ccd::kZorvell08, eSizeZorvell08::kRows,
                                                               eSizeZorvell08::kReadSizes,
                                                               ccd::TwoResolutionDefaults(kColour));
    return traits;
}

namespace zorvell08_local {

class ImplZorvell08 : public KestrioImpl<ImplZorvell08, CommUsbZorvell08, CameraBufferT<5000192>, eSizeZorvell08, 2,
                                         1, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell08";
    static constexpr float kPixelSize = 3.4f;
    static constexpr int kMaxFrameRates[2] = {5, 9};
    static constexpr int kOutsideFrameRate = 9;
    static constexpr const double *kColorMatrix = zorvell08_local::kColorMatrix;
    static constexpr int kColorOffset[3] = {379, 256, 343};
    static constexpr uint32_t kExpoRange[3] = {203, 103000, 50000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell08_local

KESTRIO_DEFINE_MODEL(zorvell08_local, Zorvell08, kRow)

}  // namespace kestrio::drivers
