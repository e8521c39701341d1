// Lens-shading correction: a gain per ring of distance from the image centre, applied to the
// luma of each pixel so that the colour differences stay as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrio {
namespace engine {

struct VignetMap {
    int width = 0, height = 0;
    std::vector<int32_t> index;  // ring of each pixel, raster order
    std::vector<double> gain;    // gain of each ring
};

// Gains above this are capped: near a quarter turn 1/cos⁴ is unbounded, and any gain this large
// already saturates every pixel.
constexpr double kMaxVignetGain = 65536.0;

double RadialDistance(double x0, double y0, double x1, double y1);

// False (map emptied) when the memory cannot be had.
bool BuildVignetMap(int width, int height, double amount, double midPoint, VignetMap *map);

// Rows [rowBegin, rowEnd) of an engine RGB image the map was built for; buffer row k uses map
// row k.
template <class T>
void ApplyVignetting(const VignetMap &map, int bitDepth, int rowBegin, int rowEnd, T *image,
                     std::size_t stride);

}  // namespace engine
}  // namespace kestrio
