// Tone curve, level range, hue/saturation and colour matrix: the builders run when a setting
// changes, the stages run per frame on a range of rows of an engine RGB image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kestrio {
namespace engine {

// T = gamma ∘ brightness ∘ contrast, 2^bitDepth entries.
template <class T>
void BuildToneLut(int contrast, int brightness, int gamma, int bitDepth, T *tone);
// One level table of 2^bitDepth entries for a range low < high given on the 8-bit scale.
template <class T>
void BuildLevelLut(int low, int high, int bitDepth, T *level);

// Row-major hue/saturation matrix H.
void BuildHueSaturationMatrix(int hue, int saturation, double h[9]);
// C = trunc(16384 · H·M): the model matrix acts first.
void CombineColorMatrix(const double h[9], const double model[9], int32_t combined[9]);
// Rows scaled to sum 512 exactly: entries rounded to nearest, a miss by one given back at the
// entry rounded furthest; a row that sums to 0 gives 0s.
void NormalizeColorMatrix512(const int32_t combined[9], int16_t out[9]);

// Entry type of the product tables: i·C[k] passes 2^31 at 16 bits with strong saturation.
template <class T>
using ProductT = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

// Everything the colour-and-tone stage decides per frame, taken once from the settings.
template <class T>
struct ColorToneParams {
    bool grey = false;           // render in grey
    bool notify = false;         // the device applies the matrix: the engine does not
    bool matrixSet = false;      // a model matrix was installed
    bool toneNeutral = true;     // contrast 0, gamma 100, brightness 0
    bool hueSatActive = false;   // hue ≠ 0 or saturation ≠ 128
    double hRow0Sum = 1.0;       // H[0][0] + H[0][1] + H[0][2]
    const T *tone = nullptr;     // 2^bitDepth entries
    const ProductT<T> *products[9] = {};  // P_k[i] = i·C[k]; null: the products of combined
    int32_t combined[9] = {};             // C
    int bitDepth = 8;
};

// Stages over rows [rowBegin, rowEnd) of an image of the given width; stride in elements.
template <class T>
void ApplyColorTone(const ColorToneParams<T> &p, int width, int rowBegin, int rowEnd, T *image,
                    std::size_t stride);
template <class T>
void ApplyLevels(bool grey, const T *const levels[4], int bitDepth, int width, int rowBegin,
                 int rowEnd, T *image, std::size_t stride);
// The colour-and-tone, level and output-table stages of a colour (not grey) image fused into
// one pass: the optional matrix, then one composed table per channel. Same bytes as the three
// stages run one after the other.
template <class T>
struct FusedParams {
    bool matrix = false;
    const ProductT<T> *products[9] = {};  // P_k[i] = i·combined[k]; null: computed from it
    int32_t combined[9] = {};
    const T *channel[3] = {};  // output ∘ levels ∘ tone, 2^bitDepth entries each
    int bitDepth = 8;
    // The 8-bit fast path, set by PrepareFusedMatrix8: rows 0 and 1 of the products packed
    // into one 64-bit entry per input value, and the composed tables extended over every value
    // a row's sum >> 14 can take, the clamp built in.
    const uint64_t *packed01[3] = {};
    const T *extended[3] = {};
    int extendedFirst[3] = {};  // the sum >> 14 that entry 0 of each extended table stands for
};

// Room for one extended table: a coefficient below 2^17 keeps sum >> 14 within 3·255·8 steps.
constexpr int kExtendedSpan = 3 * 255 * 8 + 8;
// Fills packed (3 × 256) and extended (3 × kExtendedSpan) and points p at them; false (and
// nothing set) when a coefficient is too large for the packing.
bool PrepareFusedMatrix8(FusedParams<uint8_t> &p, uint64_t *packed, uint8_t *extended);
template <class T>
void ApplyFused(const FusedParams<T> &p, int width, int rowBegin, int rowEnd, T *image,
                std::size_t stride);

// Values are masked to the table's depth before the lookup.
template <class T>
void ApplyOutputLut(const T *table, int bitDepth, int width, int rowBegin, int rowEnd, T *image,
                    std::size_t stride);

// The luma of a pixel, truncated: 0.299·q0 + 0.587·q1 + 0.114·q2.
inline int Luma(uint32_t q0, uint32_t q1, uint32_t q2)
{
    return static_cast<int>(q0 * 0.299 + q1 * 0.587 + q2 * 0.114);
}

// The standard output tone curves installed by the camera object: 256 bytes for 8-bit contexts
// and the same curve at 12 bits (4096 entries) and 14 bits (16,384 entries).
extern const uint8_t kOutputCurve8[256];
const uint16_t *OutputCurve12();
const uint16_t *OutputCurve14();

}  // namespace engine
}  // namespace kestrio
