// Zorvell07: the reference two-resolution CCD camera. Its full readout sends two fields of 809
// lines (41 of them before the image) in 13 transfers each, the frame's last one byte longer; its
// binned readout 240 lines in 4 transfers, the last one byte longer. The long-form board counts
// the exposure in frames and lines, the short-form board in lines of one frame.
#include "drivers/ccd/zorvell07.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_2048.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

// Each readout carries a short-form and a long-form timing and range. In the long form a frame is
// 818 x 2218 = 1,814,324 clocks full and 252 x 2300 = 579,600 clocks binned, with a range up to
// 60,000,000. In the short form the range stops at one frame: 77,376 full and 23,000 binned, with
// the maximum also serving as the default. The two gain codes differ only in register (1 and 5),
// like Zorvell06's short and long codes. The range after them is the long-form one again.
const TwoResolutionModel kZorvell07 = {
    &kestrio::ccd::kZorvell07Tables,
    {
        // Full: two fields, the first on the even rows; 818 lines of 2218 clocks a frame.
        {{2048, 1536},
         {2048, 1536, 2, 0, 41, {0, 1, 0}, 131072, true},
         2,
         2,
         0,
         {{0, 0, 0, 99, 871, 2544, 0, 178, 77376}, {818 * 2218, 99, 4096, 100, 817, 2288, 1251, 200, 60000000}},
         {{178, 77376, 77376}, {200, 60000000, 50000}}},
        // Binned: progressive; 252 lines of 2300 clocks a frame.
        {{2048, 240},
         {2048, 240, 1, 0, 0, {1, 0, 0}, 131072, true},
         1,
         1,
         0,
         {{0, 0, 0, 99, 259, 5248, 0, 184, 23000}, {252 * 2300, 99, 4096, 100, 251, 2300, 1251, 200, 60000000}},
         {{184, 23000, 23000}, {200, 60000000, 50000}}},
    },
    {{495, 225, 1}, {495, 225, 5}},
    {200, 60000000, 50000},
    2,
    {true, false},
    64000,
};

}  // namespace ccd

namespace zorvell07_local {

// Two sizes; kMaxFrameRates in the camera class holds one rate for each.
constexpr KestrioResolution kResolutions[] = {{2048, 1536}, {640, 480}};
constexpr ModelRowSpec kRow{"Zorvell07", ModelFlagCcdInterlaced, 1, 2, 1, kResolutions, {ids::kZorvell07, 0, 0}};

// Shared by kColour and by the camera class's kColorMatrix.
constexpr double kColorMatrix[9] = {
    1.34701,   -0.322637, -0.031562,  //
    -0.103847, 1.356682,  -0.277828,  //
    0.087038,  -0.516015, 1.340615,
};

constexpr uint8_t kRawCurve[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,
      1,   1,   2,   2,   2,   4,   5,   6,   8,   9,  10,  11,  11,  13,  14,  15,
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  28,  29,  30,  32,  33,
     34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  48,  49,  50,
     52,  53,  54,  55,  57,  58,  59,  60,  61,  61,  62,  63,  64,  65,  66,  67,
     68,  69,  70,  71,  72,  73,  74,  75,  77,  78,  79,  80,  81,  82,  84,  85,
     86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99, 100, 101,
    102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118,
    119, 120, 121, 122, 123, 124, 126, 127, 128, 129, 130, 131, 133, 134, 135, 136,
    137, 138, 139, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152,
    153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168,
    169, 170, 171, 172, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 183, 184,
    185, 186, 187, 189, 190, 191, 192, 193, 195, 196, 197, 198, 199, 201, 202, 203,
    204, 205, 207, 208, 209, 210, 211, 213, 214, 215, 216, 217, 219, 220, 221, 222,
    223, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

// The exposure range is the long-form one and equals kExpoRange. The pre-gains 368, 256, 371 are
// repeated as literals in kColorOffset, so change both together.
const ccd::TwoResolutionColour kColour{
    {100, 500, 100}, {200, 60000000, 50000}, 2048, 1536, kColorMatrix, {368, 256, 371}, kRawCurve, 350000, 500};

}  // namespace zorvell07_local

// Returns the file-local constant itself, so the reference stays valid for the whole program.
const ccd::TwoResolutionColour &ccd::Zorvell07Colour()
{
    return zorvell07_local::kColour;
}

const ModelTraits &CommUsbZorvell07::Traits()
{
    using namespace zorvell07_local;
    // Built once, on the first call, from the model, the size rows, the read sizes and the
    // defaults derived from kColour.
    static const ModelTraits traits = ccd::TwoResolutionTraits(ccd::kZorvell07, eSizeZorvell07::kRows,
                                                               eSizeZorvell07::kReadSizes,
                                                               ccd::TwoResolutionDefaults(kColour));
    return traits;
}

namespace zorvell07_local {

// The buffer is 3,316,224 bytes, which is 170,496 more than the 2048 x 1536 = 3,145,728 image.
class ImplZorvell07 : public KestrioImpl<ImplZorvell07, CommUsbZorvell07, CameraBufferT<3316224>, eSizeZorvell07, 2,
                                         1, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell07";
    static constexpr float kPixelSize = 3.45f;
    // 6 is the rate for the full readout and 41 for the binned one; kOutsideFrameRate repeats the
    // binned value.
    static constexpr int kMaxFrameRates[2] = {6, 41};
    static constexpr int kOutsideFrameRate = 41;
    static constexpr const double *kColorMatrix = zorvell07_local::kColorMatrix;
    static constexpr int kColorOffset[3] = {368, 256, 371};
    // This is the long-form range; the short-form ranges are far narrower.
    static constexpr uint32_t kExpoRange[3] = {200, 60000000, 50000};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    // Reports through ReportTwoResolutionRange, which is given the whole camera, rather than from
    // kExpoRange. The model holds a different range for each readout and form, for example a
    // short-form maximum of 77,376 full against 23,000 binned.
    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell07_local

// Registers ImplZorvell07 from zorvell07_local with the row kRow.
KESTRIO_DEFINE_MODEL(zorvell07_local, Zorvell07, kRow)

}  // namespace kestrio::drivers
