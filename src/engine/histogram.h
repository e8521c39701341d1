// Histograms of the processed image: the four 256-bin histograms (luma and the three channels)
// and the full-depth histogram of every channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrio {
namespace engine {

// Count sets in the order luma, channel 0, channel 1, channel 2.
using HistogramCounts = uint32_t[4][256];

// Adds rows [rowBegin, rowEnd) of an engine RGB image to the counts. Above 8 bits every index,
// luma included, is the value shifted down to 8 bits; at 8 bits the luma keeps its low 8 bits.
template <class T>
void CountHistogramRows(int bitDepth, int width, int rowBegin, int rowEnd, const T *image,
                        std::size_t stride, HistogramCounts &counts);

// 2^bitDepth counts of channel 0 (grey) or of each channel in turn; counts has room for them.
// Values above the depth are masked to it.
template <class T>
void CountFullHistogram(int bitDepth, bool grey, int width, int height, const T *image,
                        std::size_t stride, int32_t *counts);

}  // namespace engine
}  // namespace kestrio
