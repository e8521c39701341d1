/*
 * Counts the values of an image with three interleaved values per pixel into histograms, for
 * uint8_t and uint16_t samples. CountHistogramRows adds a range of rows into the four 256-bin sets
 * and folds deeper samples down to 8 bits. CountFullHistogram clears and then fills one set of
 * 2^bitDepth bins per channel. Both mask every sample with SampleTop before it indexes a bin.
 */
#include "engine/histogram.h"

#include <algorithm>

#include "engine/image.h"
#include "engine/tone.h"

namespace kestrio {
namespace engine {

// Counts are only added to, never cleared, so the caller zeroes them first and can then add
// several row ranges into one set.
template <class T>
void CountHistogramRows(int bitDepth, int width, int rowBegin, int rowEnd, const T *image,
                        std::size_t stride, HistogramCounts &counts)
{
    // At 12 bits the shift is 4, so a channel value of 4095 lands in bin 255 and 16 lands in bin
    // 1; at 8 bits nothing is shifted.
    const int shift = bitDepth > 8 ? bitDepth - 8 : 0;
    // Values above the depth would index past the bins: masked like raw samples.
    const uint32_t top = SampleTop(bitDepth);
    for (int y = rowBegin; y < rowEnd; ++y) {
        const T *px = image + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, px += 3) {
            const uint32_t q0 = px[0] & top, q1 = px[1] & top, q2 = px[2] & top;
            const uint32_t luma = static_cast<uint32_t>(Luma(q0, q1, q2));
            // The min caps the luma bin at 255 even when Luma returns more than the masked
            // channels' top.
            ++counts[0][shift ? std::min<uint32_t>(luma >> shift, 255) : (luma & 0xFF)];
            ++counts[1][q0 >> shift];
            ++counts[2][q1 >> shift];
            ++counts[3][q2 >> shift];
        }
    }
}

template <class T>
void CountFullHistogram(int bitDepth, bool grey, int width, int height, const T *image,
                        std::size_t stride, int32_t *counts)
{
    const std::size_t bins = std::size_t{1} << bitDepth;
    const int channels = grey ? 1 : 3;
    // Channel c's counts start at c * bins; at 10 bits in colour that is 3072 entries, and a
    // channel 2 value of 1023 lands at index 3071.
    std::fill(counts, counts + bins * channels, 0);
    const uint32_t top = SampleTop(bitDepth);
    for (int y = 0; y < height; ++y) {
        const T *px = image + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, px += 3)
            for (int c = 0; c < channels; ++c)
                ++counts[c * bins + (px[c] & top)];
    }
}

template void CountHistogramRows<uint8_t>(int, int, int, int, const uint8_t *, std::size_t,
                                          HistogramCounts &);
template void CountHistogramRows<uint16_t>(int, int, int, int, const uint16_t *, std::size_t,
                                           HistogramCounts &);
template void CountFullHistogram<uint8_t>(int, bool, int, int, const uint8_t *, std::size_t,
                                          int32_t *);
template void CountFullHistogram<uint16_t>(int, bool, int, int, const uint16_t *, std::size_t,
                                           int32_t *);

}  // namespace engine
}  // namespace kestrio
