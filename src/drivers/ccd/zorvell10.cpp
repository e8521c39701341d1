// Zorvell10: the FPGA sends exactly the image, the full readout's three fields of 648 lines
// running through 61 transfers of 82,944 bytes (the last 62,208; rows 2, 5, ... first), the binned
// one 210 lines of 2240 bytes in 7 of 71,680 (the last 40,320). The exposure is a line count that
// stretches the FPGA's frame; stills at either readout trade gain into exposure up to 60 s.
#include "drivers/ccd/zorvell10.h"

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

constexpr double kColorMatrix[9] = {
    1.493814,  -0.469627, -0.066095,  //
    -0.185461, 1.452483,  -0.345314,  //
    0.060192,  -0.581342, 1.465509,
};

// The first board's raw curve.
constexpr uint8_t kRawCurve[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   2,
      2,   2,   2,   3,   3,   4,   5,   6,   8,   9,  10,  11,  12,  13,  14,  15,
     16,  18,  19,  20,  20,  21,  22,  23,  24,  25,  26,  27,  28,  30,  31,  33,
     34,  36,  37,  38,  39,  39,  40,  41,  42,  43,  44,  45,  46,  47,  49,  50,
     51,  53,  54,  56,  57,  58,  59,  60,  61,  62,  62,  63,  64,  65,  66,  67,
     68,  69,  70,  70,  71,  73,  74,  75,  76,  77,  78,  79,  80,  82,  83,  84,
     85,  86,  87,  88,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99, 100, 101,
    102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
    119, 120, 121, 122, 123, 124, 125, 127, 128, 129, 130, 131, 132, 134, 135, 136,
    137, 138, 139, 140, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 151, 152,
    153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168,
    169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184,
    185, 187, 188, 189, 190, 191, 193, 194, 195, 196, 197, 199, 200, 201, 202, 203,
    205, 206, 207, 208, 209, 210, 212, 213, 214, 215, 216, 218, 219, 220, 221, 222,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

const ccd::TwoResolutionColour kColour{
    {100, 500, 100}, {212, 60000000, 50000}, 2592, 1944, kColorMatrix, {397, 256, 371}, kRawCurve, 350000, 500};

}  // namespace zorvell10_local

const ModelTraits &CommUsbZorvell10::Traits()
{
    using namespace zorvell10_local;
    static const ModelTraits traits = ccd::TwoResolutionTraits(ccd::kZorvell10, eSizeZorvell10::kRows,
                                                               eSizeZorvell10::kReadSizes,
                                                               ccd::TwoResolutionDefaults(kColour));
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
    static constexpr const double *kColorMatrix = zorvell10_local::kColorMatrix;
    static constexpr int kColorOffset[3] = {397, 256, 371};
    static constexpr uint32_t kExpoRange[3] = {212, 60000000, 50000};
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
