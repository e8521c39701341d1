// Shapes shared by every engine stage: the bitmap row stride, the Bayer layout and the sample
// ranges of the two context kinds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrio {
namespace engine {

// Row stride of a bottom-up 24-bit bitmap of the given width; a 48-bit image uses twice this.
// 64-bit so that a large width cannot overflow before the division.
inline std::size_t DibStride(int width)
{
    return static_cast<std::size_t>((24 * static_cast<int64_t>(width) + 31) / 32) * 4;
}

// Largest sample value at a bit depth (8 … 16).
constexpr uint32_t SampleTop(int bitDepth) { return (1u << bitDepth) - 1u; }

// Colour of the raw site at (x, y) for each Bayer order, indexed [order][y & 1][x & 1]:
// 0 red, 1 green, 2 blue. The orders read as their FourCC names, top row first.
constexpr uint8_t kBayerLayout[4][2][2] = {
    {{1, 2}, {0, 1}},  // 0 "GBRG"
    {{0, 1}, {1, 2}},  // 1 "RGGB"
    {{2, 1}, {1, 0}},  // 2 "BGGR"
    {{1, 0}, {2, 1}},  // 3 "GRBG"
};

inline int BayerColour(int order, int x, int y) { return kBayerLayout[order & 3][y & 1][x & 1]; }

}  // namespace engine
}  // namespace kestrio
