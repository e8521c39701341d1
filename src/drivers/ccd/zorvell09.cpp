// Zorvell09: three fields of 670 lines (22 of them before the image) in 21 transfers of 82,944
// bytes each, the second field one byte longer and the third two; the binned readout 210 lines of
// 2240 bytes in 7 transfers of 71,680, the last one byte longer. Both boards count the exposure in
// lines of one field; a still at the full readout trades gain into exposure up to 77,503 us.
#include "drivers/ccd/zorvell09.h"

#include "camera/kestrio_impl.h"
#include "drivers/ccd/tables_2592.h"
#include "drivers/models.h"

namespace kestrio::drivers {

namespace ccd {

// BGGR in both readouts.
const TwoResolutionModel kZorvell09 = {
    &kestrio::ccd::kZorvell09Tables,
    {
        {{2592, 1944},
         {2592, 1944, 3, 1, 22, {0, 1, 2}, 82944, true},
         3,
         3,
         2,
         {{0, 0, 0, 99, 733, 3032, 0, 212, 77503}, {0, 0, 0, 100, 733, 3032, 0, 212, 77503}},
         {{212, 77503, 77503}, {212, 77503, 77503}}},
        {{2240, 210},
         {2240, 210, 1, 0, 0, {1, 0, 0}, 71680, true},
         1,
         1,
         2,
         {{0, 0, 0, 99, 219, 3632, 0, 254, 27649}, {0, 0, 0, 100, 250, 3632, 0, 254, 27649}},
         {{254, 27649, 27649}, {254, 27649, 27649}}},
    },
    {{495, 225, 1}, {495, 225, 5}},
    {212, 77503, 77503},
    1,
    {true, true},
    4077,
};

}  // namespace ccd

namespace zorvell09_local {

// The full readout and the image made from the binned readout. 560 is the binned readout's 2240
// columns divided by eSizeZorvell09's 4, and 420 is twice its 210 lines.
constexpr KestrioResolution kResolutions[] = {{2592, 1944}, {560, 420}};
// zorvell10.cpp's row also uses the name "Zorvell09", with ids::kZorvell10. The name alone does
// not tell the two boards apart.
constexpr ModelRowSpec kRow{"Zorvell09", ModelFlagCcdInterlaced, 1, 2, 1, kResolutions, {ids::kZorvell09, 0, 0}};

// A 3 x 3 matrix, one row per line. Zorvell10 reads it through Zorvell09Colour().colorMatrix, so
// an edit here changes both cameras.
constexpr double kColorMatrix[9] = {
    1.493814,  -0.469627, -0.066095,  //
    -0.185461, 1.452483,  -0.345314,  //
    0.060192,  -0.581342, 1.465509,
};

// One output value for each 8-bit raw value, starting at 0 and ending at 255. Zorvell10 inherits
// it through the copy in its Colour().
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

// Positional fields: gain range, exposure range, full size, matrix, colour offsets, raw curve,
// then two limits. The gain range, exposure range and offsets repeat ImplZorvell09's constants by
// hand, so change them together. Zorvell10's Colour() copies this whole object and replaces its
// exposure range and automatic-exposure time limit, so every other field here also sets that
// camera.
const ccd::TwoResolutionColour kColour{
    {100, 500, 100}, {212, 77503, 77503}, 2592, 1944, kColorMatrix, {397, 256, 371}, kRawCurve, 77503, 500};

}  // namespace zorvell09_local

// Returns a reference to a namespace-scope const object, so the reference stays valid for the
// program's life.
const ccd::TwoResolutionColour &ccd::Zorvell09Colour()
{
    return zorvell09_local::kColour;
}

const ModelTraits &CommUsbZorvell09::Traits()
{
    using namespace zorvell09_local;
    // A function-local static, built once on the first call. Later calls return the same object.
    static const ModelTraits traits = ccd::TwoResolutionTraits(ccd::kZorvell09, eSizeZorvell09::kRows,
                                                               eSizeZorvell09::kReadSizes,
                                                               ccd::TwoResolutionDefaults(kColour));
    return traits;
}

namespace zorvell09_local {

// Frame buffer: the full frame (2592 x 1944 = 5,038,848 bytes) plus 174,176 bytes.
class ImplZorvell09 : public KestrioImpl<ImplZorvell09, CommUsbZorvell09, CameraBufferT<5213024>, eSizeZorvell09, 2,
                                         1, 1, false> {
public:
    static constexpr char kClassName[] = "Zorvell09";
    static constexpr float kPixelSize = 2.775f;
    // One rate per row of eSizeZorvell09::kRows: the full readout first, then the binned.
    static constexpr int kMaxFrameRates[2] = {4, 30};
    static constexpr int kOutsideFrameRate = 30;
    static constexpr const double *kColorMatrix = zorvell09_local::kColorMatrix;
    static constexpr int kColorOffset[3] = {397, 256, 371};
    // Minimum, maximum and default, as in the model and kColour. Here the default equals the
    // maximum.
    static constexpr uint32_t kExpoRange[3] = {212, 77503, 77503};
    static constexpr uint16_t kGainRange[3] = {100, 500, 100};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        // Passes the camera itself and the three output pointers on unchanged, so the reported
        // range comes from the shared two-resolution code.
        return ccd::ReportTwoResolutionRange(*this, minUs, maxUs, defUs);
    }
};

}  // namespace zorvell09_local

KESTRIO_DEFINE_MODEL(zorvell09_local, Zorvell09, kRow)

}  // namespace kestrio::drivers
