// Image measures outside any engine context: the library's luma tables and the sharpness
// figure a host focuses with.
#pragma once

#include <cstdint>

namespace kestrio::engine {

// 0.299 i, 0.587 i and 0.114 i for i = 0 … 255, as doubles and truncated to bytes; built once
// while the library loads.
struct LumaTables {
    double red[256], green[256], blue[256];
    uint8_t redByte[256], greenByte[256], blueByte[256];
};
const LumaTables &LibraryLumaTables();

// Variance of the luma over the central fifth of each dimension of an 8-, 24- or 32-bit image
// (bitmap-padded rows, red in byte 0 and blue in byte 2, as the library delivers them); 0 for
// anything else.
double CalcClarityFactor(const void *image, int bits, unsigned width, unsigned height);

}  // namespace kestrio::engine
